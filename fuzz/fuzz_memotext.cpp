// Any edits of any text, made through the map to a memo's document, leave
// the user's text a plain string would hold after the same edits: its
// length, every part of it, its lines, and undo and redo going back and
// forth between texts it had; and where the document is laid out at a
// width, every piece of a long line begins where a row of the whole line
// would, none empty. The input is read as a script: a width, a text (long
// lines in pieces, the characters the document takes for its own,
// private-use characters, surrogate pairs), then edits.
#include "memomap.h"
#include "memotext.h"
#include "require.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class Script {
public:
    Script(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool done() const { return m_at >= m_size; }

    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    int number(int below) { return below <= 1 ? 0 : int((byte() << 8 | byte()) % unsigned(below)); }

    // A few characters, now and then a run long enough to fill pieces.
    // Beyond the first plane: an emoji, a flag, emoji joined into one, a
    // skin tone, and the private-use characters stand-ins are made of.
    QString text()
    {
        static const char16_t *const kinds[] = {
            u"a", u" ", u"\n", u"\r", u"\u2028", u"\u2029", u"\uFDD0", u"\uFDD1", u"\0", u"ç",
            u"\U000F0000", u"\U000F0001", u"\U00100000", u"😀", u"\u0301", u"\t", u"🇧🇷",
            u"👨\u200D👩\u200D👧", u"👍🏽", u"\u200D"};
        QString text;
        const int count = number(6);
        for (int i = 0; i < count; ++i) {
            const char16_t *const kind = kinds[byte() % std::size(kinds)];
            // u"\0" is one character, NUL.
            const QString one = kind[0] == 0 ? QString(QChar(0)) : QString::fromUtf16(kind);
            // Now and then a run that fills a piece and goes on in the next.
            const int repeat = byte() % 8 == 0 ? (memotext::kBlockLength - 8 + number(16)) / int(one.size()) : 1;
            text += one.repeated(repeat);
        }
        return text;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// An offset of the user's text that parts no surrogate pair.
int offsetIn(const QString &text, int offset)
{
    offset = std::clamp(offset, 0, int(text.size()));
    if (offset > 0 && offset < text.size() && text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate())
        --offset;
    return offset;
}

// Characters (code points) in the text before offset; a unit that parts a
// pair counts its character as begun.
int charactersBefore(const QString &text, int offset) { return int(QStringView(text).first(offset).toUcs4().size()); }

void check(const QTextDocument &document, memotext::TextMap &map, const QString &model, Script &script)
{
    require(map.length() == model.size());
    require(memotext::textOf(&document) == model);
    const int from = script.number(int(model.size()) + 1);
    const int to = from + script.number(int(model.size()) - from + 1);
    require(map.textBetween(from, to) == model.mid(from, to - from));
    const int at = offsetIn(model, from);
    require(map.offsetAt(map.positionOf(at)) == at);
    require(map.offsetAt(map.positionOf(at, memotext::TextMap::Side::EndOfPiece)) == at);
    require(map.lineStart(at) == (at == 0 ? 0 : model.lastIndexOf(u'\n', at - 1) + 1));
    const qsizetype lineEnd = model.indexOf(u'\n', at);
    require(map.lineEnd(at) == (lineEnd < 0 ? model.size() : lineEnd));
    // In characters, as assistive programs count.
    require(map.characters() == charactersBefore(model, int(model.size())));
    require(map.characterAt(at) == charactersBefore(model, at));
    require(map.offsetOfCharacter(map.characterAt(at)) == at);
    require(map.characterAt(from) == charactersBefore(model, from));
}

// A change of the document as an assistive program is told it, in
// characters: where, how many went, and what came, read through the map as
// it came; with the user's text the document held once it was made.
struct Told {
    int at = 0;
    int removed = 0;
    std::u32string added;
    std::u32string after;
};

Told toldOf(const QTextDocument &document, const memotext::TextMap &map)
{
    const memotext::TextMap::CharacterChange change = map.lastCharacterChange();
    const memotext::TextMap::Change &units = map.lastChange();
    const std::u32string added = map.textBetween(units.offset, units.offset + units.added).toStdU32String();
    require(change.at >= 0 && change.removed >= 0 && std::size_t(change.added) == added.size());
    return {change.at, change.removed, added, memotext::textOf(&document).toStdU32String()};
}

// The changes told one by one, as the document makes them, make the text
// before them the text after them, each the text the document then held: an
// edit may be more than one change (a removal, then the line's format
// mended after it, the pieces around it cut again), and an assistive
// program that follows each ends with the user's text.
void checkChanges(const std::vector<Told> &changes, const QString &before, const QString &after)
{
    std::u32string text = before.toStdU32String();
    for (const Told &change : changes) {
        require(std::size_t(change.at + change.removed) <= text.size());
        text.replace(std::size_t(change.at), std::size_t(change.removed), change.added);
        require(text == change.after);
    }
    require(text == after.toStdU32String());
}

// The row starts of text laid out as one block at the width.
QSet<qsizetype> rowsOf(const QString &text, const QTextDocument &document, int width)
{
    QTextLayout layout(text, document.defaultFont());
    layout.setTextOption(document.defaultTextOption());
    QSet<qsizetype> rows;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width - 2 * document.documentMargin());
        rows.insert(row.textStart());
    }
    layout.endLayout();
    return rows;
}

// Each piece after a long line's first begins at a row the line would begin
// laid out as one block at the width, and holds something. The rows after
// a row start are those of the text from there on, but where Qt's own
// layout of the whole line breaks that: it shapes a block's text in items
// of at most 4096 units, each alone, so a character whose units straddle an
// item's end is drawn in two halves and its row holds fewer characters. A
// piece, a block of its own, begins its items afresh: the rows from such a
// piece's start on are those of the text from there.
void checkPieces(const QTextDocument &document, int width)
{
    if (width <= 0)
        return;
    for (QTextBlock block = document.begin(); block.isValid();) {
        QString line = block.text();
        line.remove(0, line.lastIndexOf(QChar::LineSeparator) + 1);
        std::vector<qsizetype> meetings;
        QTextBlock next = block.next();
        for (; next.isValid() && next.blockFormat().boolProperty(memotext::kContinuesLine); next = next.next()) {
            meetings.push_back(line.size());
            line += next.text();
        }
        block = next;
        if (meetings.empty())
            continue;
        qsizetype origin = 0;
        QSet<qsizetype> rows = rowsOf(line, document, width);
        qsizetype previous = 0;
        for (const qsizetype meeting : meetings) {
            require(meeting > previous && meeting < line.size());
            if (!rows.contains(meeting - origin) && previous > origin) {
                // Only where the whole line's rows up to the meeting are
                // not those of the text from the piece before.
                const QSet<qsizetype> fromPrevious = rowsOf(line.mid(previous), document, width);
                for (const qsizetype row : fromPrevious) {
                    if (row <= meeting - previous && !rows.contains(row + previous - origin)) {
                        origin = previous;
                        rows = fromPrevious;
                        break;
                    }
                }
            }
            require(rows.contains(meeting - origin));
            previous = meeting;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives as long as the process: the fonts the documents lay out with.
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script script(data, size);
    // No width (pieces cut after blanks), or a memo's of some width.
    memotext::Look look;
    look.width = script.byte() % 4 == 0 ? 0 : 60 + script.number(900);
    QString model = script.text();
    const std::unique_ptr<QTextDocument> document = memotext::documentOf(model, look);
    document->setUndoRedoEnabled(true);
    memotext::TextMap &map = *memotext::TextMap::of(document.get());
    QSet<QString> history{model};
    // After the map's own connection, so the map has followed each change.
    std::vector<Told> told;
    QObject::connect(document.get(), &QTextDocument::contentsChange,
                     [&](int, int, int) { told.push_back(toldOf(*document, map)); });
    check(*document, map, model, script);
    checkPieces(*document, look.width);
    for (int step = 0; step < 24 && !script.done(); ++step) {
        const QString before = model;
        told.clear();
        QTextCursor cursor(document.get());
        const int from = offsetIn(model, script.number(int(model.size()) + 1));
        const int to = offsetIn(model, from + script.number(int(model.size()) - from + 1));
        switch (script.number(5)) {
        case 0: {
            const QString text = script.text();
            map.select(cursor, from, to);
            map.insert(cursor, text);
            model.replace(from, to - from, text);
            break;
        }
        case 1:
            map.remove(cursor, from, to);
            model.remove(from, to - from);
            break;
        case 2: {
            // Qt's own removal of a part of the document, as a selection
            // typed over or cut: the user's text between its ends goes.
            // Its ends lie between characters, as the cursor's do.
            const auto between = [&](int position) {
                return position > 0 && document->characterAt(position - 1).isHighSurrogate() ? position - 1
                                                                                            : position;
            };
            const int start = between(script.number(document->characterCount()));
            const int end = between(start + script.number(document->characterCount() - start));
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            const int first = map.offsetAt(start);
            const int last = map.offsetAt(end);
            cursor.removeSelectedText();
            model.remove(first, last - first);
            break;
        }
        case 3:
            document->undo();
            model = memotext::textOf(document.get());
            require(history.contains(model));
            break;
        default:
            document->redo();
            model = memotext::textOf(document.get());
            require(history.contains(model));
            break;
        }
        // The rest of a long line the edit's recut left is cut again as the
        // event loop comes back, each time a few pieces further.
        for (int turns = 0; map.cutsLeft(); ++turns) {
            require(turns < 100000);
            QCoreApplication::sendPostedEvents(&map, QEvent::MetaCall);
        }
        checkChanges(told, before, model);
        history.insert(model);
        check(*document, map, model, script);
        checkPieces(*document, look.width);
    }
    return 0;
}
