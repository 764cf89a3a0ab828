#include "memotext.h"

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

constexpr char32_t kTakenForBreaks[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1};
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
    const files::Decoded decoded = files::decode(bytes);
    loaded.form.encoding = decoded.encoding;
    loaded.form.settled = !files::isAscii(bytes);
    // A leading byte-order mark stays in the text as a character of its
    // own (QString::fromUtf8 would drop it), so that a save writes it back.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    loaded.text = withMemoBreaks(utf8(QByteArrayView(decoded.utf8.data(), qsizetype(decoded.utf8.size()))));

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
    return files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), form.encoding);
}

bool fits(const QString &text, files::Encoding encoding)
{
    if (encoding == files::Encoding::Utf8)
        return true;
    const QByteArray utf8 = text.toUtf8();
    return files::fits(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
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
    DocumentBuilder(const Look &look, const StopFlag *stop)
        : m_document(std::make_unique<QTextDocument>()), m_stop(stop)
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
    DocumentBuilder builder(look, stop);
    forEachPart(text, [&](QStringView part, bool last) { builder.add(part, last); });
    return builder.finish();
}

std::unique_ptr<QTextDocument> listingDocument(std::string_view bytes, const Look &look,
                                               const StopFlag *stop)
{
    DocumentBuilder builder(look, stop);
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

void insertTyped(QTextCursor &cursor, const QString &text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), cursor.charFormat());
        if (!lines[i].isEmpty())
            cursor.insertText(lines[i].toString());
    }
}

SnapshotTaker::SnapshotTaker(const QTextDocument *document) : m_next(document->begin())
{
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
