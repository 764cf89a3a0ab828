#include "memotext.h"

#include "textfile.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace memotext {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char32_t kTakenForBreaks[] = {0x2029, 0xFDD0, 0xFDD1};
// The first code point of the supplementary private use area A.
constexpr char32_t kFirstStandIn = 0xF0000;

QString character(char32_t c) { return QString::fromUcs4(&c, 1); }

QString withPlatformBreaks(QString text)
{
    if (files::kLineBreak != "\n")
        text.replace(u'\n', QString::fromLatin1(files::kLineBreak.data(),
                                                qsizetype(files::kLineBreak.size())));
    return text;
}

QString withMemoBreaks(QString text)
{
    if (files::kLineBreak != "\n")
        text.replace(QString::fromLatin1(files::kLineBreak.data(), qsizetype(files::kLineBreak.size())),
                     QStringLiteral("\n"));
    return text;
}

bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

} // namespace

Text fromFile(const std::string &bytes)
{
    Text loaded;
    std::string_view content = bytes;
    // QString drops a leading byte-order mark; the file keeps it.
    if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark && files::isValidUtf8(content)) {
        loaded.form.byteOrderMark = true;
        content.remove_prefix(kByteOrderMark.size());
    }
    const files::Decoded decoded = files::decode(content);
    loaded.form.encoding = decoded.encoding;
    loaded.text = withMemoBreaks(QString::fromUtf8(decoded.utf8.data(), qsizetype(decoded.utf8.size())));

    char32_t next = kFirstStandIn;
    for (const char32_t taken : kTakenForBreaks) {
        const QString original = character(taken);
        if (!loaded.text.contains(original))
            continue;
        while (loaded.text.contains(character(next)))
            ++next;
        loaded.text.replace(original, character(next));
        loaded.form.standIns.emplace_back(taken, next++);
    }
    return loaded;
}

QString fromListing(const std::string &bytes)
{
    const std::string utf8 = files::decodeEachSequence(bytes);
    return withMemoBreaks(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::string toFile(const QString &text, const FileForm &form)
{
    QString restored = text;
    for (const auto &[original, standIn] : form.standIns)
        restored.replace(character(standIn), character(original));
    const QByteArray utf8 = withPlatformBreaks(std::move(restored)).toUtf8();
    std::string bytes = form.byteOrderMark ? std::string(kByteOrderMark) : std::string();
    bytes += files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), form.encoding);
    return bytes;
}

bool fits(const QString &text, files::Encoding encoding)
{
    const QByteArray utf8 = text.toUtf8();
    return files::fits(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

Pieces cutLongLines(const QString &text, int pieceLength)
{
    Pieces pieces;
    int block = 0;
    qsizetype start = 0;
    bool cut = false;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        qsizetype from = start;
        while (end - from > pieceLength) {
            if (!cut) {
                pieces.shown.reserve(text.size() + text.size() / pieceLength + 1);
                pieces.shown.append(QStringView(text).first(from));
                cut = true;
            }
            // After a blank near the end of the piece, so that the cut falls
            // where word wrap would break the line anyway.
            qsizetype at = from + pieceLength;
            for (qsizetype k = at; k > at - pieceLength / 8; --k) {
                if (text[k - 1] == u' ' || text[k - 1] == u'\t') {
                    at = k;
                    break;
                }
            }
            if (text[at - 1].isHighSurrogate())
                --at;
            pieces.shown.append(QStringView(text).sliced(from, at - from));
            pieces.shown.append(u'\n');
            pieces.continuing.push_back(++block);
            from = at;
        }
        if (cut)
            pieces.shown.append(QStringView(text).sliced(from, std::min(end + 1, text.size()) - from));
        ++block;
        start = end + 1;
    }
    if (!cut)
        pieces.shown = text;
    return pieces;
}

std::unique_ptr<QTextDocument> documentOf(const QString &text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    const Pieces pieces = cutLongLines(text);
    document->setPlainText(pieces.shown);
    QTextBlockFormat continuing;
    continuing.setProperty(kContinuesLine, true);
    for (const int number : pieces.continuing)
        QTextCursor(document->findBlockByNumber(number)).setBlockFormat(continuing);
    return document;
}

void adopt(QPlainTextEdit *memo, QTextDocument *document)
{
    // The memo's first document belongs to the memo's inner parts, which
    // delete it themselves; later ones are the memo's own.
    QTextDocument *previous = memo->document();
    const bool previousIsOwn = previous->parent() == memo;
    document->setDefaultFont(memo->font());
    document->setParent(memo);
    memo->setDocument(document);
    if (previousIsOwn)
        previous->deleteLater();
}

QString textOf(const QTextDocument *document)
{
    const QString raw = document->toRawText();
    QString text;
    text.reserve(raw.size());
    qsizetype from = 0;
    for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next()) {
        const qsizetype separator = block.position() - 1;
        text.append(QStringView(raw).sliced(from, separator - from));
        if (!continuesLine(block))
            text.append(u'\n');
        from = separator + 1;
    }
    text.append(QStringView(raw).sliced(from));
    return text;
}

QString textOf(const QPlainTextEdit *memo) { return textOf(memo->document()); }

} // namespace memotext
