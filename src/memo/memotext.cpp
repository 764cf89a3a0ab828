#include "memotext.h"

#include "memomap.h"
#include "textfile.h"

#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>

namespace memotext {
namespace {

// The characters a document takes for its own.
constexpr char32_t kTaken[] = {u'\r', 0x2028, 0x2029, 0xFDD0, 0xFDD1};
// The private-use characters of planes 15 and 16, from which stand-ins are
// taken.
constexpr char32_t kFirstPrivate = 0xF0000;
constexpr char32_t kPastPrivate = 0x110000;

bool isPrivateHigh(char16_t unit) { return unit >= 0xDB80 && unit <= 0xDBFF; }

char32_t codePointAt(QStringView text, qsizetype i)
{
    if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

void appendCharacter(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

} // namespace

void unifyLineBreaks(QString &text)
{
    const qsizetype first = text.indexOf(u'\r');
    if (first < 0)
        return;
    QChar *data = text.data();
    qsizetype to = first;
    for (qsizetype from = first; from < text.size(); ++from) {
        if (data[from] == u'\r') {
            data[to++] = u'\n';
            if (from + 1 < text.size() && data[from + 1] == u'\n')
                ++from;
        } else {
            data[to++] = data[from];
        }
    }
    text.truncate(to);
}

Text fromFile(const std::string &bytes)
{
    Text loaded;
    files::Decoded decoded = files::decode(bytes);
    loaded.form.encoding = decoded.encoding;
    loaded.form.byteOrderMark = decoded.byteOrderMark;
    loaded.form.asBytes = decoded.asBytes;
    loaded.form.settled = decoded.byteOrderMark || decoded.asBytes || !files::isAscii(bytes);
    // A byte-order mark after the file's own is a character of the text
    // (QString::fromUtf8 would drop it).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    loaded.text = utf8(QByteArrayView(decoded.utf8.data(), qsizetype(decoded.utf8.size())));
    decoded.utf8 = std::string();
    if (!loaded.form.asBytes)
        unifyLineBreaks(loaded.text);
    return loaded;
}

QString fromListing(const std::string &bytes)
{
    const std::string utf8 = files::decodeEachSequence(bytes);
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (files::kLineBreak != "\n")
        unifyLineBreaks(text);
    return text;
}

std::string toFile(const QString &text, const FileForm &form)
{
    QByteArray utf8;
    if (form.asBytes || files::kLineBreak == "\n") {
        utf8 = text.toUtf8();
    } else {
        const QString lineBreak =
            QString::fromLatin1(files::kLineBreak.data(), qsizetype(files::kLineBreak.size()));
        utf8 = QString(text).replace(u'\n', lineBreak).toUtf8();
    }
    std::string bytes = files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), form.encoding);
    if (form.byteOrderMark)
        bytes.insert(0, files::byteOrderMark(form.encoding));
    return bytes;
}

bool fits(const QString &text, files::Encoding encoding)
{
    if (encoding == files::Encoding::Utf8)
        return true;
    const QByteArray utf8 = text.toUtf8();
    return files::fits(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

StandIns::StandIns(QStringView text) : m_next(kFirstPrivate) { note(text); }

void StandIns::note(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x2028 && unit != u'\r')
            continue;
        if (unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1)
            m_anyNeeded = true;
        if (!isPrivateHigh(unit))
            continue;
        const char32_t c = codePointAt(text, i);
        if (c < kFirstPrivate)
            continue;
        if (m_held.empty())
            m_held.resize(kPastPrivate - kFirstPrivate);
        m_held[c - kFirstPrivate] = true;
        ++i;
    }
}

bool StandIns::takes(char32_t c) const
{
    if (std::find(std::begin(kTaken), std::end(kTaken), c) != std::end(kTaken))
        return true;
    return c >= kFirstPrivate && originalOf(c) != 0;
}

char32_t StandIns::originalOf(char32_t c) const
{
    for (const auto &[original, standIn] : m_pairs) {
        if (standIn == c)
            return original;
    }
    return 0;
}

int StandIns::unitsAt(QStringView text, qsizetype i) const
{
    if (m_pairs.empty() || !isPrivateHigh(text[i].unicode()))
        return 0;
    const char32_t original = originalOf(codePointAt(text, i));
    return original == 0 ? 0 : QChar::requiresSurrogates(original) ? 2 : 1;
}

bool StandIns::needed(QStringView text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x2028 && unit != u'\r')
            continue;
        if (unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1)
            return true;
        // A private-use character that is no stand-in yet must not become
        // one: shown() notes it.
        if (isPrivateHigh(unit) && codePointAt(text, i) >= kFirstPrivate)
            return true;
    }
    return false;
}

char32_t StandIns::standInFor(char32_t c)
{
    for (const auto &[original, standIn] : m_pairs) {
        if (original == c)
            return standIn;
    }
    // The next private-use character that the text holds not, and that is
    // no character at all (U+FFFFE, U+FFFFF, U+10FFFE, U+10FFFF) neither.
    while (m_next < kPastPrivate &&
           ((m_next & 0xFFFE) == 0xFFFE || (!m_held.empty() && m_held[m_next - kFirstPrivate])))
        ++m_next;
    // Every one taken: a text that holds all 131,068 of them. The character
    // then stays as it is, as it did before stand-ins.
    if (m_next >= kPastPrivate)
        return c;
    m_pairs.emplace_back(c, m_next);
    return m_next++;
}

QString StandIns::shown(QStringView text)
{
    note(text);
    if (!needed(text))
        return text.toString();
    QString shown;
    shown.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (QChar::requiresSurrogates(c))
            ++i;
        appendCharacter(shown, takes(c) ? standInFor(c) : c);
    }
    return shown;
}

void StandIns::restore(QString &text) const
{
    if (m_pairs.empty())
        return;
    QChar *data = text.data();
    qsizetype to = 0;
    for (qsizetype from = 0; from < text.size(); ++from) {
        if (unitsAt(text, from) > 0) {
            // Two units make way for one, or two: the text never grows.
            const char32_t original = originalOf(codePointAt(text, from));
            if (QChar::requiresSurrogates(original)) {
                data[to++] = QChar(QChar::highSurrogate(original));
                data[to++] = QChar(QChar::lowSurrogate(original));
            } else {
                data[to++] = QChar(char16_t(original));
            }
            ++from;
        } else {
            data[to++] = data[from];
        }
    }
    text.truncate(to);
}

void BlockCutter::beginLine(qsizetype length, QString &shown)
{
    // The line break before this line: inside the block while it has room,
    // else between blocks. A line whose length is not known yet (it goes on
    // in the next part) is longer than a block, so it never joins.
    if (!m_first) {
        const bool joins = length >= 0 && m_inBlock > 0 && m_inBlock + 1 + length <= m_blockLength;
        shown.append(joins ? QChar(QChar::LineSeparator) : QChar(u'\n'));
        if (joins) {
            m_inBlock += 1;
        } else {
            ++m_block;
            m_inBlock = 0;
        }
    }
    m_first = false;
    m_atLineStart = false;
}

void BlockCutter::add(QStringView part, bool last, QString &shown)
{
    qsizetype start = 0;
    while (true) {
        const qsizetype lineBreak = part.indexOf(u'\n', start);
        const qsizetype end = lineBreak < 0 ? part.size() : lineBreak;
        if (m_atLineStart) {
            // A line with nothing in this part begins with the next one.
            if (lineBreak < 0 && end == start && !last)
                return;
            beginLine(lineBreak < 0 && !last ? -1 : end - start, shown);
        }
        qsizetype from = start;
        while (end - from > m_blockLength - m_inBlock) {
            // After a blank near the end of the piece, so that the cut falls
            // where word wrap would break the line anyway; never inside a
            // character.
            qsizetype at = from + m_blockLength - m_inBlock;
            for (qsizetype k = at; k > std::max(from, at - m_blockLength / 8); --k) {
                if (part[k - 1] == u' ' || part[k - 1] == u'\t') {
                    at = k;
                    break;
                }
            }
            if (at > from + 1 && part[at - 1].isHighSurrogate())
                --at;
            shown.append(part.sliced(from, at - from));
            shown.append(u'\n');
            m_continuing.push_back(++m_block);
            m_inBlock = 0;
            from = at;
        }
        shown.append(part.sliced(from, end - from));
        m_inBlock += end - from;
        if (lineBreak < 0)
            return;
        m_atLineStart = true;
        start = lineBreak + 1;
    }
}

Pieces blocksOf(const QString &text, int blockLength)
{
    Pieces pieces;
    pieces.shown.reserve(text.size() + text.size() / blockLength + 1);
    BlockCutter cutter(blockLength);
    cutter.add(text, true, pieces.shown);
    pieces.continuing = cutter.continuing();
    return pieces;
}

Look lookOf(const QPlainTextEdit *memo)
{
    return {memo->font(), memo->document()->defaultTextOption().wrapMode()};
}

namespace {

// About this many characters go into the document at a time; between two
// slices the work looks whether it is still wanted.
constexpr qsizetype kSlice = qsizetype(1) << 18;

void checkStop(const StopFlag *stop)
{
    if (stop && stop->load(std::memory_order_relaxed))
        throw Stopped{};
}

// Builds a memo's document from text given a part at a time (parts as
// BlockCutter takes them), holding no more than a slice of it besides the
// document.
class DocumentBuilder {
public:
    DocumentBuilder(const Look &look, const StopFlag *stop, StandIns standIns)
        : m_document(std::make_unique<QTextDocument>()), m_standIns(std::move(standIns)), m_stop(stop)
    {
        m_document->setUndoRedoEnabled(false);
        // Font and wrapping as the memo has them, so that taking the
        // document in changes neither, each a pass over every block.
        m_document->setDefaultFont(look.font);
        QTextOption option = m_document->defaultTextOption();
        option.setWrapMode(look.wrap);
        m_document->setDefaultTextOption(option);
        m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document.get()));
        m_cursor = QTextCursor(m_document.get());
        m_pending.reserve(kSlice + kBlockLength);
    }

    void add(QStringView part, bool last)
    {
        if (m_standIns.anyNeeded())
            m_cutter.add(m_standIns.shown(part), last, m_pending);
        else
            m_cutter.add(part, last, m_pending);
        if (m_pending.size() >= kSlice)
            flush();
    }

    std::unique_ptr<QTextDocument> finish()
    {
        flush();
        QTextBlockFormat continuing;
        continuing.setProperty(kContinuesLine, true);
        int done = 0;
        for (const int number : m_cutter.continuing()) {
            if (++done % 1024 == 0)
                checkStop(m_stop);
            QTextCursor(m_document->findBlockByNumber(number)).setBlockFormat(continuing);
        }
        // The memo lays every block out afresh when it takes the document
        // in; the layouts it works with are made here.
        done = 0;
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            if (++done % 1024 == 0)
                checkStop(m_stop);
            block.layout();
        }
        // Made last: it follows every change of the document from now on.
        new TextMap(m_document.get(), std::move(m_standIns));
        return std::move(m_document);
    }

private:
    void flush()
    {
        checkStop(m_stop);
        // A line break in the text makes a block in the document.
        m_cursor.insertText(m_pending);
        m_pending.clear();
    }

    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
    StandIns m_standIns;
    BlockCutter m_cutter;
    QString m_pending;
    const StopFlag *m_stop;
};

// Hands text to part a slice at a time, telling the last: each other part
// ends after a line break, or inside a line longer than a block, never
// inside a character.
template <typename Part>
void forEachPart(QStringView text, Part &&part)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(text.size(), start + kSlice);
        if (end < text.size()) {
            const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
            if (lineBreak >= start)
                end = lineBreak + 1;
            else if (text[end - 1].isHighSurrogate())
                --end;
        }
        part(text.sliced(start, end - start), end == text.size());
        start = end;
    }
}

// Hands a listing's bytes to part a slice at a time, read as fromListing()
// reads them, telling the last. A slice ends after a line break, or inside
// a line of at least half a slice before a byte below 128, which is no part
// of a sequence of several bytes nor of a run of stray ones, and which
// parts no CR LF.
template <typename Part>
void forEachListingPart(std::string_view bytes, const StopFlag *stop, Part &&part)
{
    const std::size_t slice = std::size_t(kSlice);
    std::size_t start = 0;
    while (start < bytes.size()) {
        checkStop(stop);
        std::size_t end = std::min(bytes.size(), start + slice);
        if (end < bytes.size()) {
            const std::size_t lineBreak = bytes.substr(start, end - start).rfind('\n');
            if (lineBreak != std::string_view::npos) {
                end = start + lineBreak + 1;
            } else {
                std::size_t at = end;
                while (at > start + slice / 2 && (static_cast<unsigned char>(bytes[at]) >= 0x80 ||
                                                  bytes[at - 1] == '\r'))
                    --at;
                end = at;
            }
        }
        const QString text = fromListing(std::string(bytes.substr(start, end - start)));
        part(QStringView(text), end == bytes.size());
        start = end;
    }
}

} // namespace

std::unique_ptr<QTextDocument> documentOf(const QString &text, const Look &look, const StopFlag *stop)
{
    DocumentBuilder builder(look, stop, StandIns(text));
    forEachPart(text, [&](QStringView part, bool last) { builder.add(part, last); });
    return builder.finish();
}

std::unique_ptr<QTextDocument> listingDocument(std::string_view bytes, const Look &look,
                                               const StopFlag *stop)
{
    // A listing is only shown: what it holds is taken as the document takes
    // it, a line separator as a line break.
    DocumentBuilder builder(look, stop, StandIns());
    forEachListingPart(bytes, stop, [&](QStringView part, bool last) { builder.add(part, last); });
    return builder.finish();
}

std::shared_ptr<QTextDocument> handOver(std::unique_ptr<QTextDocument> document, QThread *gui)
{
    document->moveToThread(gui);
    return std::shared_ptr<QTextDocument>(document.release(), [](QTextDocument *unadopted) {
        if (!unadopted->parent())
            unadopted->deleteLater();
    });
}

void adopt(QPlainTextEdit *memo, QTextDocument *document)
{
    // The memo's first document belongs to the memo's inner parts, which
    // delete it themselves; later ones are the memo's own.
    QTextDocument *previous = memo->document();
    const bool previousIsOwn = previous->parent() == memo;
    if (document->defaultFont() != memo->font())
        document->setDefaultFont(memo->font());
    document->setParent(memo);
    memo->setDocument(document);
    if (previousIsOwn) {
        previous->setParent(nullptr);
        // No longer tied to the GUI thread, it may go on any other.
        previous->moveToThread(nullptr);
        QThreadPool::globalInstance()->start([previous] { delete previous; });
    }
}

SnapshotTaker::SnapshotTaker(const QTextDocument *document) : m_next(document->begin())
{
    m_snapshot.standIns = TextMap::of(document)->standIns();
    m_snapshot.blocks.reserve(std::size_t(document->blockCount()));
    m_snapshot.continuing.reserve(std::size_t(document->blockCount()));
}

bool SnapshotTaker::takeFor(std::chrono::milliseconds time)
{
    QElapsedTimer clock;
    clock.start();
    for (int taken = 0; m_next.isValid(); m_next = m_next.next(), ++taken) {
        // The clock is looked at now and then only; a block is a few
        // thousand characters at most.
        if (taken % 64 == 63 && clock.hasExpired(time.count()))
            return false;
        m_snapshot.blocks.push_back(m_next.text());
        m_snapshot.continuing.push_back(continuesLine(m_next));
    }
    return true;
}


QString textOf(const Snapshot &snapshot)
{
    qsizetype length = 0;
    for (const QString &block : snapshot.blocks)
        length += block.size() + 1;
    QString text;
    text.reserve(length);
    for (std::size_t i = 0; i < snapshot.blocks.size(); ++i) {
        if (i > 0 && !snapshot.continuing[i])
            text.append(u'\n');
        text.append(snapshot.blocks[i]);
    }
    text.replace(QChar::LineSeparator, u'\n');
    snapshot.standIns.restore(text);
    return text;
}

QString textOf(const QTextDocument *document)
{
    SnapshotTaker taker(document);
    while (!taker.takeFor(std::chrono::hours(1))) {
    }
    return textOf(taker.result());
}

QString textOf(const QPlainTextEdit *memo) { return textOf(memo->document()); }

} // namespace memotext
