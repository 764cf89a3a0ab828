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

Pieces blocksOf(const QString &text, int blockLength)
{
    Pieces pieces;
    pieces.shown.reserve(text.size() + text.size() / blockLength + 1);
    int block = 0;
    qsizetype inBlock = 0; // characters in the block being filled
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const qsizetype length = end - start;
        if (start > 0) {
            // The line break before this line: inside the block while it
            // has room, else between blocks.
            const bool joins = inBlock > 0 && inBlock + 1 + length <= blockLength;
            pieces.shown.append(joins ? QChar(QChar::LineSeparator) : QChar(u'\n'));
            if (joins) {
                inBlock += 1;
            } else {
                ++block;
                inBlock = 0;
            }
        }
        qsizetype from = start;
        while (end - from > blockLength - inBlock) {
            // After a blank near the end of the piece, so that the cut falls
            // where word wrap would break the line anyway; never inside a
            // character.
            qsizetype at = from + blockLength - inBlock;
            for (qsizetype k = at; k > std::max(from, at - blockLength / 8); --k) {
                if (text[k - 1] == u' ' || text[k - 1] == u'\t') {
                    at = k;
                    break;
                }
            }
            if (at > from + 1 && text[at - 1].isHighSurrogate())
                --at;
            pieces.shown.append(QStringView(text).sliced(from, at - from));
            pieces.shown.append(u'\n');
            pieces.continuing.push_back(++block);
            inBlock = 0;
            from = at;
        }
        pieces.shown.append(QStringView(text).sliced(from, end - from));
        inBlock += end - from;
        start = end + 1;
    }
    return pieces;
}

Look lookOf(const QPlainTextEdit *memo)
{
    return {memo->font(), memo->document()->defaultTextOption().wrapMode()};
}

std::unique_ptr<QTextDocument> documentOf(const QString &text, const Look &look)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    // Font and wrapping as the memo has them, so that taking the document in
    // changes neither, each a pass over every block.
    document->setDefaultFont(look.font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(look.wrap);
    document->setDefaultTextOption(option);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    const Pieces pieces = blocksOf(text);
    document->setPlainText(pieces.shown);
    QTextBlockFormat continuing;
    continuing.setProperty(kContinuesLine, true);
    for (const int number : pieces.continuing)
        QTextCursor(document->findBlockByNumber(number)).setBlockFormat(continuing);
    // The memo lays every block out afresh when it takes the document in;
    // the layouts it works with are made here.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout();
    return document;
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
