// A file's bytes as the user's text and back: a save of the text as read
// writes the bytes read, whatever they are; a line the user typed or
// changed takes the file's most common line break, and the lines around it
// keep their own. Proven against a plain model of the file, a list of lines
// each with its break, over random files and random edits.
#include "filetext.h"
#include "testmain.h"
#include "textcodec.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using filetext::Break;
using files::Encoding;

Q_DECLARE_METATYPE(Encoding)

namespace {

QByteArray shown(const std::string &bytes) { return QByteArray::fromStdString(bytes); }

QString breakText(Break kind)
{
    switch (kind) {
    case Break::CrLf:
        return QStringLiteral("\r\n");
    case Break::Cr:
        return QStringLiteral("\r");
    case Break::Lf:
        break;
    }
    return QStringLiteral("\n");
}

// The model: a file's lines, each with the break after it. The last line's
// break is not written; it is the one it gets should a line follow it.
struct Line {
    QString text;
    Break lineBreak;
};
using Lines = std::vector<Line>;

// The user's text: lines parted by "\n".
QString userText(const Lines &lines)
{
    QStringList texts;
    for (const Line &line : lines)
        texts << line.text;
    return texts.join(u'\n');
}

// The file's text: each line but the last with its own break.
QString fileText(const Lines &lines)
{
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size())
            text += breakText(lines[i].lineBreak);
    }
    return text;
}

std::string encoded(const QString &text, Encoding encoding, bool mark)
{
    const QByteArray utf8 = text.toUtf8();
    std::string bytes(mark ? files::byteOrderMark(encoding) : std::string_view());
    return bytes + files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

// The break most of the lines read end in (the last has none): on a tie
// the platform's, then CR LF, LF, CR; the platform's when there is none.
Break mostCommonBreak(const Lines &lines)
{
    std::array<int, 3> counts{};
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        ++counts[std::size_t(lines[i].lineBreak)];
    Break best = filetext::platformBreak();
    int most = 0;
    for (const Break kind : {filetext::platformBreak(), Break::CrLf, Break::Lf, Break::Cr}) {
        if (counts[std::size_t(kind)] > most) {
            most = counts[std::size_t(kind)];
            best = kind;
        }
    }
    return best;
}

// A file's form, as the tests make files in it.
struct Form {
    Encoding encoding;
    bool mark;
};

// Characters files are made of: each encoding's own, and those that take
// care (astral characters in UTF-16, a mark in the middle, a tab, a line
// separator, which the memo holds as a stand-in). None is a NUL or a
// control character, which would make UTF-16 and UTF-32 without a mark
// bytes rather than text.
QList<char32_t> charactersFor(Encoding encoding)
{
    QList<char32_t> characters;
    for (char32_t c = u'a'; c <= u'z'; ++c)
        characters << c;
    characters << u' ' << u' ' << u'0' << u'.' << u'\t';
    if (files::isUnicode(encoding)) {
        characters << 0xE7 << 0xE3 << 0x416 << 0x65E5 << 0x1F600 << 0x1F1E7 << 0x2028 << 0xFEFF << 0x301;
        return characters;
    }
    // Letters that the code page holds in bytes from C0 on: between ASCII,
    // those are never UTF-8, so the file is read in the code page.
    for (const char32_t c : {0xE7, 0xE3, 0xE9, 0xF5, 0xC0, 0x436, 0x416, 0x44F, 0x430}) {
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
        if (files::fits(view, encoding) && std::uint8_t(files::encode(view, encoding)[0]) >= 0xC0)
            characters << c;
    }
    return characters;
}

class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T &pick(const QList<T> &list) { return list[below(int(list.size()))]; }
    std::mt19937 &engine() { return m_engine; }

private:
    std::mt19937 m_engine;
};

// Lines of random characters, each of them different (a number of its own
// at the end): a line the user typed is never one read.
class LineMaker {
public:
    LineMaker(Random &random, Encoding encoding)
        : m_random(random), m_encoding(encoding), m_characters(charactersFor(encoding))
    {
    }

    QString text()
    {
        QString text;
        const int length = m_random.below(12);
        for (int i = 0; i < length; ++i) {
            const char32_t c = m_random.pick(m_characters);
            text += QString::fromUcs4(&c, 1);
        }
        return text + QString::number(m_made++);
    }

    // A file's lines: its breaks all alike, or of every kind in any mix,
    // with or without a break after the last line. As many as count, and
    // two at least where the encoding has no mark to tell it (decode()'s
    // rule for UTF-16 and UTF-32 without one).
    Lines file(int count, bool mark)
    {
        if (!mark && files::isUnicode(m_encoding) && m_encoding != Encoding::Utf8)
            count = std::max(count, 2);
        const int mix = m_random.below(3); // one kind, two kinds, three
        const QList<Break> kinds = {Break(m_random.below(3)), Break(m_random.below(3)), Break(m_random.below(3))};
        Lines lines;
        for (int i = 0; i < count; ++i)
            lines.push_back({text(), kinds[m_random.below(mix + 1)]});
        if (m_random.chance(40))
            lines.push_back({QString(), kinds[0]});
        // A mark at the start would be taken for the file's own.
        if (lines[0].text.startsWith(QChar(0xFEFF)))
            lines[0].text.prepend(u'x');
        // One character of the code page's own, so that the file is read in
        // it rather than as ASCII.
        if (!files::isUnicode(m_encoding))
            lines[0].text += QString::fromUcs4(&m_characters.back(), 1);
        return lines;
    }

private:
    Random &m_random;
    Encoding m_encoding;
    QList<char32_t> m_characters;
    int m_made = 0;
};

// Edits as a user makes them, each a few lines long: a line changed, lines
// typed, removed, or two lines joined. Lines the user typed or changed
// take the break given; the others keep theirs.
void edit(Lines &lines, Random &random, LineMaker &maker, Break typed)
{
    const std::size_t at = std::size_t(random.below(int(lines.size())));
    const std::size_t run = std::size_t(1 + random.below(3));
    switch (random.below(4)) {
    case 0: // changed
        for (std::size_t i = at; i < std::min(lines.size(), at + run); ++i)
            lines[i] = {maker.text(), typed};
        break;
    case 1: // typed after the line at
        for (std::size_t i = 0; i < run; ++i)
            lines.insert(lines.begin() + std::ptrdiff_t(at + 1), Line{maker.text(), typed});
        break;
    case 2: // removed, one line left at least
        lines.erase(lines.begin() + std::ptrdiff_t(at),
                    lines.begin() + std::ptrdiff_t(std::min(lines.size(), at + std::min(run, lines.size() - 1))));
        break;
    default: // the break after the line at removed
        if (at + 1 < lines.size()) {
            lines[at] = {lines[at].text + lines[at + 1].text + QString::number(random.below(1000)) + u'j', typed};
            lines.erase(lines.begin() + std::ptrdiff_t(at + 1));
        }
        break;
    }
}

// The text made into bytes through the encoder, given in parts of random
// sizes, so that parts end between the halves of characters.
std::string inParts(const QString &text, const filetext::FileForm &form, Random &random,
                    filetext::FileForm *written = nullptr)
{
    filetext::Encoder encoder(form);
    while (!encoder.done()) {
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype length = std::min<qsizetype>(1 + random.below(9), text.size() - at);
            encoder.add(QStringView(text).sliced(at, length));
            at += length;
        }
        encoder.end();
    }
    if (written)
        *written = encoder.writtenForm();
    std::string bytes;
    for (const std::string &part : encoder.takeBytes())
        bytes += part;
    return bytes;
}

// Random bytes from those that make files hard to tell: line breaks, NUL,
// byte-order marks' bytes, UTF-8 lead and continuation bytes, surrogates'
// high bytes.
std::string randomBytes(Random &random)
{
    static const QList<char> alphabet = {'\r', '\n', '\0', '\xFF', '\xFE', '\xEF', '\xBB', '\xBF', 'a', ' ',
                                         '\xC3', '\xA7', '\xD8', '\xDC', '\x80', '\x98', '\x0B', '\x01'};
    std::string bytes;
    const int length = random.below(48);
    for (int i = 0; i < length; ++i)
        bytes += random.chance(80) ? random.pick(alphabet) : char(random.below(256));
    return bytes;
}

constexpr int kRounds = 300;

} // namespace

class FileTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Any bytes at all, and files of every form the viewer reads, saved as
    // read: the same bytes, whole or made a few characters at a time, and
    // again from the form the save says it wrote.
    void unchangedTextSavesTheBytesRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("mark");
        QTest::newRow("any bytes") << "bytes" << Encoding::Utf8 << false;
        QTest::newRow("bytes that only begin as UTF-16 LE does") << "broken" << Encoding::Utf16LE << true;
        QTest::newRow("NUL-interleaved text (UTF-16 LE cut short)") << "broken" << Encoding::Utf16LE << false;
        QTest::newRow("UTF-32 BE cut short") << "broken" << Encoding::Utf32BE << true;
        const QList<std::pair<const char *, Form>> forms = {
            {"UTF-8", {Encoding::Utf8, false}},
            {"UTF-8 with its mark", {Encoding::Utf8, true}},
            {"the system's code page", {files::systemCodePage(), false}},
            {"UTF-16 LE with its mark", {Encoding::Utf16LE, true}},
            {"UTF-16 BE with its mark", {Encoding::Utf16BE, true}},
            {"UTF-16 LE without a mark", {Encoding::Utf16LE, false}},
            {"UTF-16 BE without a mark", {Encoding::Utf16BE, false}},
            {"UTF-32 LE with its mark", {Encoding::Utf32LE, true}},
            {"UTF-32 BE with its mark", {Encoding::Utf32BE, true}},
            {"UTF-32 LE without a mark", {Encoding::Utf32LE, false}},
            {"UTF-32 BE without a mark", {Encoding::Utf32BE, false}},
        };
        for (const auto &[name, form] : forms)
            QTest::newRow(name) << "lines" << form.encoding << form.mark;
    }

    void unchangedTextSavesTheBytesRead()
    {
        QFETCH(QString, kind);
        QFETCH(Encoding, encoding);
        QFETCH(bool, mark);
        for (unsigned seed = 1; seed <= kRounds; ++seed) {
            Random random(seed);
            LineMaker maker(random, encoding);
            std::string bytes;
            if (kind == "bytes") {
                bytes = randomBytes(random);
            } else {
                bytes = encoded(fileText(maker.file(1 + random.below(8), mark)), encoding, mark);
                if (kind == "broken") {
                    // A byte lost or a NUL put in: no longer that encoding.
                    const std::size_t at = std::size_t(random.below(int(bytes.size())) + (mark ? 4 : 0));
                    if (random.chance(50) && at < bytes.size())
                        bytes.erase(at, 1);
                    else
                        bytes.insert(std::min(at, bytes.size()), 1, '\0');
                }
            }
            const filetext::Text loaded = filetext::fromFile(bytes);
            if (kind == "lines") {
                QVERIFY2(loaded.form.encoding == encoding && loaded.form.byteOrderMark == mark,
                         qPrintable(QStringLiteral("seed %1: read as %2").arg(seed).arg(
                             QString::fromStdString(files::nameOf(loaded.form.encoding)))));
            }
            const QByteArray expected = shown(bytes);
            const QByteArray context = "seed " + QByteArray::number(seed) + ": " + expected.toHex(' ');
            QVERIFY2(shown(filetext::toFile(loaded.text, loaded.form)) == expected, context);
            filetext::FileForm written;
            QVERIFY2(shown(inParts(loaded.text, loaded.form, random, &written)) == expected, context);
            QVERIFY2(shown(filetext::toFile(loaded.text, written)) == expected, context);
        }
    }

    // Files read, edited as users do, and saved: the text saved is the
    // text edited; each line read that the user left alone keeps its
    // break, each line typed or changed takes the file's most common one
    // (the platform's where the file had none), and the file keeps its
    // encoding and mark. Saved once more, unedited, nothing changes.
    void editedTextKeepsTheBreaksOfLinesLeftAlone_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("mark");
        QTest::newRow("UTF-8") << Encoding::Utf8 << false;
        QTest::newRow("UTF-8 with its mark") << Encoding::Utf8 << true;
        QTest::newRow("the system's code page") << files::systemCodePage() << false;
        QTest::newRow("UTF-16 LE with its mark") << Encoding::Utf16LE << true;
        QTest::newRow("UTF-16 BE without a mark") << Encoding::Utf16BE << false;
        QTest::newRow("UTF-32 LE without a mark") << Encoding::Utf32LE << false;
    }

    void editedTextKeepsTheBreaksOfLinesLeftAlone()
    {
        QFETCH(Encoding, encoding);
        QFETCH(bool, mark);
        for (unsigned seed = 1; seed <= kRounds; ++seed) {
            Random random(seed);
            LineMaker maker(random, encoding);
            Lines lines = maker.file(1 + random.below(40), mark);
            const std::string bytes = encoded(fileText(lines), encoding, mark);
            const filetext::Text loaded = filetext::fromFile(bytes);
            const QByteArray context = "seed " + QByteArray::number(seed);
            QVERIFY2(loaded.text == userText(lines), context);
            QVERIFY2(loaded.form.encoding == encoding && loaded.form.byteOrderMark == mark, context);
            const Break typed = lines.size() > 1 ? mostCommonBreak(lines) : filetext::platformBreak();
            QVERIFY2(loaded.form.breaks.forNewLines() == typed, context);
            // Should a line follow the last one read, it gets a break typed.
            lines.back().lineBreak = typed;

            const int edits = 1 + random.below(4);
            for (int i = 0; i < edits; ++i)
                edit(lines, random, maker, typed);
            const QString text = userText(lines);
            const QByteArray expected = shown(encoded(fileText(lines), encoding, mark));
            QVERIFY2(shown(filetext::toFile(text, loaded.form)) == expected,
                     context + ": " + shown(filetext::toFile(text, loaded.form)).toHex(' ') + " against " +
                         expected.toHex(' '));
            filetext::FileForm written;
            QVERIFY2(shown(inParts(text, loaded.form, random, &written)) == expected, context);
            QVERIFY2(shown(filetext::toFile(text, written)) == expected, context);
        }
    }

    // The break a typed line takes, in files of each kind: the file's own
    // where it has one kind, the most common where it has several, the
    // platform's where it has none. The user types a line after the line
    // numbered "after" (Enter at its end, then the text).
    void typedLineTakesTheFilesBreak_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("saved"); // "<>" stands for the platform's break
        const Encoding utf8 = Encoding::Utf8;
        QTest::newRow("Windows breaks") << utf8 << false << "a\r\nb\r\nc" << 1 << "a\r\nb\r\nnovo\r\nc";
        QTest::newRow("Linux breaks") << utf8 << false << "a\nb\nc\n" << 1 << "a\nb\nnovo\nc\n";
        QTest::newRow("old Mac breaks") << utf8 << false << "a\rb" << 1 << "a\rb\rnovo";
        QTest::newRow("no break") << utf8 << false << "a" << 0 << "a<>novo";
        QTest::newRow("empty") << utf8 << false << "" << 0 << "<>novo";
        QTest::newRow("mostly Windows") << utf8 << false << "a\r\nb\nc\r\nd\re" << 3
                                        << "a\r\nb\nc\r\nd\rnovo\r\ne";
        QTest::newRow("mostly Linux, a final break") << utf8 << false << "a\nb\r\nc\n" << 2
                                                     << "a\nb\r\nc\nnovo\n";
        QTest::newRow("after the last line, of another break")
            << utf8 << false << "a\nb\nc\r\nd" << 3 << "a\nb\nc\r\nd\nnovo";
        QTest::newRow("UTF-16 LE without a mark") << Encoding::Utf16LE << false << "a\r\nb" << 1
                                                  << "a\r\nb\r\nnovo";
        QTest::newRow("UTF-16 BE, its mark") << Encoding::Utf16BE << true << "a\rb\r" << 0 << "a\rnovo\rb\r";
        QTest::newRow("UTF-32 LE, its mark") << Encoding::Utf32LE << true << "a\r\nb" << 0
                                             << "a\r\nnovo\r\nb";
        QTest::newRow("UTF-32 BE without a mark") << Encoding::Utf32BE << false << "\u00e1\nb\n" << 1
                                                  << "\u00e1\nb\nnovo\n";
    }

    void typedLineTakesTheFilesBreak()
    {
        QFETCH(Encoding, encoding);
        QFETCH(bool, mark);
        QFETCH(QString, file);
        QFETCH(int, after);
        QFETCH(QString, saved);
        const std::string bytes = encoded(file, encoding, mark);
        const filetext::Text loaded = filetext::fromFile(bytes);
        QCOMPARE(loaded.form.encoding, encoding);
        QCOMPARE(shown(filetext::toFile(loaded.text, loaded.form)), shown(bytes));
        QString text = loaded.text;
        qsizetype lineEnd = -1;
        for (int line = 0; line <= after; ++line)
            lineEnd = text.indexOf(u'\n', lineEnd + 1);
        text.insert(lineEnd < 0 ? text.size() : lineEnd, QStringLiteral("\nnovo"));
        saved.replace(QStringLiteral("<>"), breakText(filetext::platformBreak()));
        QCOMPARE(shown(filetext::toFile(text, loaded.form)), shown(encoded(saved, encoding, mark)));
    }
};

TORVANE_TEST_MAIN(FileTextTest)
#include "tst_filetext.moc"
