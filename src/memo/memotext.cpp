#include "memotext.h"

#include "memomap.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>

namespace memotext {
namespace {

bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

} // namespace

Look lookOf(const QPlainTextEdit *memo)
{
    return {memo->font(), memo->document()->defaultTextOption().wrapMode(), rowsWidthOf(memo)};
}

int rowsWidthOf(const QPlainTextEdit *memo)
{
    if (memo->lineWrapMode() != QPlainTextEdit::WidgetWidth)
        return 0;
    // The memo wraps at its viewport's width, which it hands the document's
    // layout as the width of its rows. A memo not shown yet has laid no
    // viewport out: its width is what the frame and the vertical scroll bar,
    // always there, leave of the memo's own.
    if (memo->isVisible())
        return memo->viewport()->width();
    const QScrollBar *bar = memo->verticalScrollBar();
    const int barWidth = memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? bar->sizeHint().width() : 0;
    return std::max(0, memo->contentsRect().width() - barWidth);
}

namespace {

bool isFlagLetterAt(QStringView text, qsizetype i)
{
    // U+1F1E6 to U+1F1FF: the high surrogate D83C, a low one DDE6 to DDFF.
    return i >= 0 && i + 1 < text.size() && text[i].unicode() == 0xD83C && text[i + 1].unicode() >= 0xDDE6 &&
           text[i + 1].unicode() <= 0xDDFF;
}

bool betweenFlagLetters(QStringView text, qsizetype at) { return isFlagLetterAt(text, at - 2) && isFlagLetterAt(text, at); }

} // namespace

RowCut rowCutOf(const Look &look, const QTextDocument *document)
{
    if (look.width <= 0 || look.wrap == QTextOption::NoWrap || look.wrap == QTextOption::ManualWrap)
        return {};
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(look.wrap);
    // The width QPlainTextDocumentLayout gives each row of a block.
    qreal rowWidth = look.width - 2 * document->documentMargin();
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        rowWidth -= QFontMetrics(look.font).horizontalAdvance(QChar(0x21B5));
    if (rowWidth <= 0)
        return {};
    return [font = look.font, option, rowWidth](QStringView piece) -> qsizetype {
        QTextLayout layout(piece.toString(), font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        std::vector<qsizetype> rows;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(rowWidth);
            rows.push_back(line.textStart());
        }
        layout.endLayout();
        // The last row tells nothing sure: it may have begun otherwise had
        // the piece gone on. Nor does a row that begins between two flag
        // letters (regional indicators), which pair from the start of
        // their run: a piece that began there would pair them otherwise.
        for (std::size_t k = rows.size() >= 2 ? rows.size() - 2 : 0; k >= 1; --k) {
            if (!betweenFlagLetters(piece, rows[k]))
                return rows[k];
        }
        return 0;
    };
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

} // namespace

DocumentBuilder::DocumentBuilder(const Look &look, const StopFlag *stop, StandIns standIns)
    : m_document(std::make_unique<QTextDocument>()), m_standIns(std::move(standIns)),
      m_rowCut(rowCutOf(look, m_document.get())), m_cutter(kBlockLength, budgeted(m_rowCut)), m_stop(stop)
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

DocumentBuilder::~DocumentBuilder() = default;

namespace {

bool holdsSurrogate(QStringView text)
{
    // Or-ed over the whole part, which the compiler does many at a time.
    bool found = false;
    for (const QChar c : text)
        found |= (c.unicode() & 0xF800) == 0xD800;
    return found;
}

} // namespace

void DocumentBuilder::add(QStringView part, bool last)
{
    m_mayHoldPairs = m_mayHoldPairs || holdsSurrogate(part);
    if (m_standIns.anyNeeded())
        m_cutter.add(m_standIns.shown(part), last, m_pending);
    else
        m_cutter.add(part, last, m_pending);
    if (m_pending.size() >= kSlice)
        flush();
}

std::unique_ptr<QTextDocument> DocumentBuilder::finish()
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
    new TextMap(m_document.get(), std::move(m_standIns), m_mayHoldPairs, m_rowCut);
    return std::move(m_document);
}

void DocumentBuilder::flush()
{
    checkStop(m_stop);
    // A line break in the text makes a block in the document.
    m_cursor.insertText(m_pending);
    m_pending.clear();
}

std::unique_ptr<QTextDocument> documentOf(const QString &text, const Look &look, const StopFlag *stop)
{
    DocumentBuilder builder(look, stop, StandIns(text));
    forEachPart(text, [&](QStringView part, bool last) { builder.add(part, last); });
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
