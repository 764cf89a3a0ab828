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

#include <QGuiApplication>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
#include <string>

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

// The document's last change in characters makes the text before it the
// text after it.
void checkChange(const memotext::TextMap::CharacterChange &change, const QString &before, const QString &after)
{
    const std::u32string old = before.toStdU32String();
    const std::u32string now = after.toStdU32String();
    require(change.at >= 0 && change.removed >= 0 && change.added >= 0);
    require(std::size_t(change.at + change.removed) <= old.size() && std::size_t(change.at + change.added) <= now.size());
    require(old.substr(0, std::size_t(change.at)) + now.substr(std::size_t(change.at), std::size_t(change.added)) +
                old.substr(std::size_t(change.at + change.removed)) ==
            now);
}

// Each piece after a long line's first begins at a row the line would begin
// laid out as one block at the width, and holds something.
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
        QTextLayout layout(line, document.defaultFont());
        layout.setTextOption(document.defaultTextOption());
        QSet<qsizetype> rows;
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(width - 2 * document.documentMargin());
            rows.insert(row.textStart());
        }
        layout.endLayout();
        qsizetype previous = 0;
        for (const qsizetype meeting : meetings) {
            require(meeting > previous && meeting < line.size() && rows.contains(meeting));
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
    // Each change as assistive programs are told it, as it happens, with
    // the text it left: the edit's own, a mended line break, the pieces
    // around it cut again (no change of the user's text).
    std::vector<std::pair<memotext::TextMap::CharacterChange, QString>> told;
    QObject::connect(document.get(), &QTextDocument::contentsChange, &map, [&] {
        told.emplace_back(map.lastCharacterChange(), memotext::textOf(document.get()));
    });
    const auto checkTold = [&](const QString &before, const QString &after) {
        QString text = before;
        for (const auto &[change, now] : told) {
            checkChange(change, text, now);
            text = now;
        }
        require(text == after);
    };
    QSet<QString> history{model};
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
            checkTold(before, model);
            break;
        }
        case 1:
            map.remove(cursor, from, to);
            model.remove(from, to - from);
            checkTold(before, model);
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
            checkTold(before, model);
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
        history.insert(model);
        check(*document, map, model, script);
        checkPieces(*document, look.width);
    }
    return 0;
}
