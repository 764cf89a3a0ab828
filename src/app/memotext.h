// A memo's text as the bytes of a file and back, losing no byte: files keep
// their encoding and their line breaks are the platform's own.
//
// Very long lines are held in the memo as several blocks, each after the
// first marked as continuing the line before: laying out one block of
// megabytes would hold the window up for seconds or minutes, pieces of a
// few thousand characters take a moment. The pieces wrap like the rest of
// the line (word wrap is on), and the memo's text, as textOf() reads it, is
// the line whole again.
#pragma once

#include "textcodec.h"

#include <QString>
#include <QTextFormat>

#include <memory>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTextDocument;

namespace memotext {

// How a file's text was stored, so that a save writes it back the same way.
struct FileForm {
    files::Encoding encoding = files::Encoding::Utf8;
    bool byteOrderMark = false;
    // Characters a memo would take for line breaks (U+2029, and U+FDD0 and
    // U+FDD1, which mark frames in a document) are shown as private-use
    // stand-ins that the file does not hold, and turned back on saving:
    // pairs of (character, stand-in).
    std::vector<std::pair<char32_t, char32_t>> standIns;
};

struct Text {
    QString text;
    FileForm form;
};

// File content as loaded (line breaks already the platform's) into memo
// text, in the one encoding the whole file fits.
Text fromFile(const std::string &bytes);

// Listing output into memo text, for display only: valid UTF-8 as such and
// each stray byte on its own, so one bad byte garbles nothing around it.
QString fromListing(const std::string &bytes);

// Memo text into file content in the file's form, lines separated by the
// platform's line break.
std::string toFile(const QString &text, const FileForm &form = {});

// Whether every character of text can be stored in the encoding.
bool fits(const QString &text, files::Encoding encoding);

// Lines are held in pieces of at most this many characters.
inline constexpr int kPieceLength = 4096;

// The block format property of a block that continues the line before.
inline constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

// Where text is cut into blocks: the text with a line break at each cut,
// and the numbers of the blocks that continue a line. A line is cut after
// a blank where one is near the piece's end, never inside a character.
struct Pieces {
    QString shown;
    std::vector<int> continuing;
};
Pieces cutLongLines(const QString &text, int pieceLength = kPieceLength);

// A memo's document holding text, long lines in pieces. Safe to build on
// a worker thread; undo is off.
std::unique_ptr<QTextDocument> documentOf(const QString &text);

// Gives the memo a document made by documentOf(), which the memo then owns,
// in the memo's font; the document it showed before goes.
void adopt(QPlainTextEdit *memo, QTextDocument *document);

// The memo's text exactly as it holds it, each line whole; unlike
// toPlainText(), no-break spaces stay what they are.
QString textOf(const QPlainTextEdit *memo);
QString textOf(const QTextDocument *document);

} // namespace memotext
