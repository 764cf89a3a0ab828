#include "Unit2.h"

#include "designmetrics.h"
#include "memoaccessible.h"
#include "memotext.h"
#include "messages.h"
#include "utf8.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>

namespace {

constexpr QSize kClientSize(600, 386);
// How long an open may take before the window appears all the same, its
// text to follow.
constexpr std::chrono::milliseconds kOpenPatience{300};

QString fullPathOf(const QString &name) { return utf8::toQString(files::fullPath(utf8::from(name))); }

// What to do with unsaved edits, which a "Sim" saves to target (a file
// yet to be named when empty).
messages::Answer askAboutEdits(const QString &target)
{
    const QString question =
        target.isEmpty()
            ? QStringLiteral("O texto foi alterado. Deseja salvar as alterações?")
            : QStringLiteral("O texto foi alterado. Deseja salvar as alterações em \"%1\"?").arg(target);
    return messages::ask(question, messages::Choices::YesNoCancel);
}

} // namespace

TForm2::TForm2(QLineEdit *fileName, std::optional<qreal> scale, QWidget *parent)
    : QWidget(parent), m_fileName(fileName)
{
    memoaccessible::install();
    setFont(designmetrics::windowFont());
    setupUi(this);
    setWindowFlags(designmetrics::kFixedWindowFlags);
    // The main window's captions tell how the font compares with the
    // design's; the viewer has no caption of its own to tell.
    designmetrics::apply(this, kClientSize, scale);
    // As in Windows' edit control, Tab moves on to "Salvar" rather than
    // typing a tab character into the file.
    Memo1->setTabChangesFocus(true);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(&m_file, &ShownFile::opened, this, &TForm2::opened);
    connect(&m_file, &ShownFile::loadFailed, this, &TForm2::loadFailed);
    connect(&m_file, &ShownFile::loaded, this, &TForm2::showDocument);
    m_openPatience.setSingleShot(true);
    m_openPatience.setInterval(kOpenPatience);
    connect(&m_openPatience, &QTimer::timeout, this, &TForm2::showNow);
    connect(&m_file, &ShownFile::writingWaits, this, &TForm2::askWhetherToWait);
}

TForm2::~TForm2() = default;

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from the task bar is no new showing.
    if (!event->spontaneous())
        FormShow();
}

void TForm2::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The text is being written: the window goes once it is.
    if (isSaving()) {
        event->ignore();
        afterSave([this] { close(); }, [this] {
            FormClose();
            hide();
        });
        return;
    }
    if (isModified()) {
        const messages::Answer answer = askAboutEdits(namedFile());
        if (answer == messages::Answer::Cancel ||
            (answer == messages::Answer::Yes && !saveBeforeClosing())) {
            event->ignore();
            return;
        }
    }
    FormClose();
    event->accept();
}

void TForm2::showFile()
{
    if (!isVisible()) {
        // Already on its way.
        if (m_showing)
            return;
        m_showing = true;
        m_loadedForShowing = true;
        load();
        // The window appears once the file has been opened, or its error
        // told; at once when there is nothing to open.
        if (m_file.isLoading() && !m_file.isReading())
            m_openPatience.start();
        else
            showNow();
        return;
    }
    // Shown already: it comes to the front and keeps its text. A "Salvar"
    // to another name the File page gives meanwhile asks before it
    // replaces that file.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TForm2::showNow()
{
    m_openPatience.stop();
    if (!m_showing)
        return;
    m_showing = false;
    if (!m_shownBefore) {
        m_shownBefore = true;
        designmetrics::centreOnDesktop(this);
    }
    show();
}

// A window shown other than by "Ver Arquivo" loads as it appears.
void TForm2::FormShow()
{
    if (!std::exchange(m_loadedForShowing, false))
        load();
}

void TForm2::FormHide() { forgetText(); }

void TForm2::FormClose() { forgetText(); }

void TForm2::load()
{
    forgetText();
    const QString name = m_fileName ? m_fileName->text() : QString();
    if (name.isEmpty())
        return;
    // Nothing to edit or save until the text is in.
    setEditable(false);
    m_file.load(name, memotext::lookOf(Memo1));
}

void TForm2::opened()
{
    if (m_showing)
        showNow();
}

// The error first, then the window, empty.
void TForm2::loadFailed(const QString &message)
{
    m_openPatience.stop();
    setEditable(true);
    messages::showError(message);
    if (m_showing)
        showNow();
}

// The memo shows document as the user's own text: unchanged, with undo,
// open to edits.
void TForm2::showDocument(QTextDocument *document)
{
    memotext::adopt(Memo1, document);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    setEditable(true);
}

// The memo empty and unchanged, and any load under way dropped. A large
// text is taken apart on a worker thread, not here.
void TForm2::forgetText()
{
    m_file.forget();
    showDocument(memotext::documentOf(QString(), memotext::lookOf(Memo1)).release());
}

void TForm2::setEditable(bool editable)
{
    Memo1->setReadOnly(!editable);
    Button1->setEnabled(editable);
}

void TForm2::Button1Click()
{
    if (!m_fileName)
        return;
    if (m_fileName->text().isEmpty()) {
        // Only names the file; the next "Salvar" writes it.
        nameByDialog();
        return;
    }
    saveTo(m_fileName->text());
}

bool TForm2::nameByDialog()
{
    if (!SaveDialog1.execute(this))
        return false;
    m_fileName->setText(SaveDialog1.fileName);
    return true;
}

// Writes the memo's text to the file name names. Nothing can be edited or
// saved again until it is written; whatever waited for the save runs then.
bool TForm2::saveTo(const QString &name)
{
    setEditable(false);
    const ShownFile::Saved saved =
        m_file.save(name, Memo1->document(), [](ShownFile::Question, const QString &question) {
            return messages::ask(question, messages::Choices::YesNo) == messages::Answer::Yes;
        });
    if (saved == ShownFile::Saved::Dropped)
        return false;
    setEditable(true);
    if (saved == ShownFile::Saved::Failed)
        messages::showError(m_file.error());
    return saved == ShownFile::Saved::Written;
}

// The user may go on waiting on a disk that is slow to answer, or go
// without the save; the file is then left as the save's own safety leaves
// a save cut short, its previous text kept. The question goes by itself
// once the save ends meanwhile.
void TForm2::askWhetherToWait()
{
    const QString question =
        QStringLiteral("O texto ainda está sendo salvo em \"%1\": o disco está demorando a "
                       "responder. Deseja continuar esperando?\n\nSe não, as alterações que não foram "
                       "salvas se perdem, e o texto anterior do arquivo fica nele ou numa cópia de "
                       "segurança.")
            .arg(m_file.savingTo());
    const messages::Answer answer =
        messages::ask(question, messages::Choices::YesNo, [this](QMessageBox &box) {
            connect(&m_file, &ShownFile::saveEnded, &box, &QMessageBox::reject);
        });
    if (isSaving() && answer != messages::Answer::Yes)
        m_file.stopWaiting();
}

// "Sim" to the question on closing: saves as "Salvar" does; with no name
// yet, the Save dialog names the file and the text is written at once,
// since the user asked for it to be saved.
bool TForm2::saveBeforeClosing()
{
    if (!m_fileName)
        return false;
    if (m_fileName->text().isEmpty() && !nameByDialog())
        return false;
    return saveTo(m_fileName->text());
}

// The file the File page names, in full; empty when it names none.
QString TForm2::namedFile() const
{
    return m_fileName && !m_fileName->text().isEmpty() ? fullPathOf(m_fileName->text()) : QString();
}

bool TForm2::isModified() const { return Memo1->document()->isModified(); }
