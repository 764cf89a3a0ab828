#include "Unit2.h"

#include "designmetrics.h"
#include "memoaccessible.h"
#include "filetext.h"
#include "memotext.h"
#include "messages.h"
#include "utf8.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>

namespace {

constexpr QSize kClientSize(600, 386);
// How long an open may take before the window appears all the same, its
// text to follow.
constexpr std::chrono::milliseconds kOpenPatience{300};

QString fullPathOf(const QString &name) { return utf8::toQString(files::fullPath(utf8::from(name))); }

// The question about unsaved edits, which a "Sim" saves to target (a file
// yet to be named when empty).
QString editsQuestion(const QString &target)
{
    return target.isEmpty()
               ? QStringLiteral("O texto foi alterado. Deseja salvar as alterações?")
               : QStringLiteral("O texto foi alterado. Deseja salvar as alterações em \"%1\"?").arg(target);
}

std::string folderOf(const std::string &path)
{
    return utf8::from(QFileInfo(utf8::toQString(path)).absolutePath());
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
    connect(&m_file, &ShownFile::saveAsks, this, &TForm2::saveAsks);
    connect(&m_file, &ShownFile::saveEnded, this, &TForm2::saveEnded);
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
    if (m_ending) {
        FormClose();
        event->accept();
        return;
    }
    event->ignore();
    // The text is being written: the window goes once it is, or once the
    // user would rather not wait on a disk that does not answer.
    if (isSaving()) {
        if (std::exchange(m_closeWaits, true))
            return;
        m_file.afterSave(
            [this] {
                m_closeWaits = false;
                close();
            },
            [this] {
                m_closeWaits = false;
                closeNow();
            });
        return;
    }
    if (!isModified()) {
        FormClose();
        event->accept();
        Q_EMIT closeSettled(true);
        return;
    }
    // "Sim" saves as "Salvar" does; with no name yet, the Save dialog names
    // the file and the text is written at once, since the user asked for it
    // to be saved.
    settleEdits(
        namedFile(), [this] { return nameForEdits(); }, [this] { closeNow(); },
        [this] { Q_EMIT closeSettled(false); });
}

QString TForm2::nameForEdits()
{
    return m_fileName && (!m_fileName->text().isEmpty() || nameByDialog()) ? m_fileName->text() : QString();
}

QString TForm2::editsQuestionText() const { return editsQuestion(namedFile()); }

void TForm2::saveEdits()
{
    const QString name = nameForEdits();
    if (!name.isEmpty())
        saveTo(name);
}

// Closes without a question: the text goes unsaved.
void TForm2::closeNow()
{
    FormClose();
    hide();
    Q_EMIT closeSettled(true);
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
    if (m_ending)
        return;
    messages::showErrorLater(message, this, [this] {
        if (m_showing)
            showNow();
    });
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
    if (!m_fileName || isSaving())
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

// Starts writing the memo's text to the file name names. Nothing can be
// edited or saved again until the save has ended.
void TForm2::saveTo(const QString &name, std::function<void(bool written)> then)
{
    if (isSaving())
        return;
    setEditable(false);
    m_afterThisSave = std::move(then);
    m_file.save(name, Memo1->document());
}

void TForm2::saveAsks(ShownFile::Question, const QString &text)
{
    if (m_ending) {
        m_file.answerSave(false);
        return;
    }
    m_saveQuestion = messages::askLater(text, messages::Choices::YesNo, this, [this](messages::Answer answer) {
        m_file.answerSave(answer == messages::Answer::Yes);
    });
}

// Whatever was asked about the save has settled; what the save was started
// for goes on.
void TForm2::saveEnded(ShownFile::Saved outcome)
{
    messages::withdraw(m_saveQuestion);
    messages::withdraw(m_waitQuestion);
    if (outcome != ShownFile::Saved::Dropped)
        setEditable(true);
    if (outcome == ShownFile::Saved::Failed && !m_ending)
        messages::showErrorLater(m_file.error());
    if (const auto then = std::exchange(m_afterThisSave, {}))
        then(outcome == ShownFile::Saved::Written);
}

// The user may go on waiting on a disk that is slow to answer, or go
// without the save; the file is then left as the save's own safety leaves
// a save cut short, its previous text kept. The question goes by itself
// once the save ends meanwhile, and the close goes on.
void TForm2::askWhetherToWait()
{
    if (m_ending || (m_waitQuestion && m_waitQuestion->isVisible()))
        return;
    const QString question =
        QStringLiteral("O texto ainda está sendo salvo em \"%1\": o disco está demorando a "
                       "responder. Deseja continuar esperando?\n\nSe não, as alterações que não foram "
                       "salvas se perdem, e o texto anterior do arquivo fica nele ou numa cópia de "
                       "segurança.")
            .arg(m_file.savingTo());
    m_waitQuestion = messages::askLater(question, messages::Choices::YesNo, this, [this](messages::Answer answer) {
        if (isSaving() && answer != messages::Answer::Yes)
            m_file.stopWaiting();
    });
}

void TForm2::settleEdits(const QString &target, std::function<QString()> nameIt, std::function<void()> settled,
                         std::function<void()> kept)
{
    if (m_ending)
        return;
    // Asked already: the question in front again, and the first asker's
    // answer stands.
    if (m_editsQuestion && m_editsQuestion->isVisible()) {
        m_editsQuestion->raise();
        m_editsQuestion->activateWindow();
        return;
    }
    m_editsQuestion = messages::askLater(
        editsQuestion(target), messages::Choices::YesNoCancel, this,
        [this, nameIt = std::move(nameIt), settled = std::move(settled), kept = std::move(kept)](messages::Answer answer) {
            switch (answer) {
            case messages::Answer::Yes: {
                const QString name = nameIt();
                if (name.isEmpty()) {
                    kept();
                    return;
                }
                saveTo(name, [settled, kept](bool written) { written ? settled() : kept(); });
                return;
            }
            case messages::Answer::No:
                settled();
                return;
            case messages::Answer::Cancel:
                kept();
                return;
            }
        });
}

bool TForm2::hasUnsavedEdits() const { return isModified(); }

TForm2::Edits TForm2::unsavedEdits() const
{
    Edits edits;
    const QString text = memotext::textOf(Memo1->document());
    filetext::FileForm form;
    if (m_file.source())
        form = m_file.source()->form;
    else
        form.encoding = files::encodingForNewText();
    // The copy keeps every character the user typed, whatever the file's
    // encoding could store.
    if (!filetext::fits(text, form.encoding))
        form.encoding = files::Encoding::Utf8;
    edits.bytes = filetext::toFile(text, form);
    const QString own = m_file.source() ? m_file.source()->path : namedFile();
    edits.fileName = own.isEmpty() ? std::string("texto sem nome.txt") : utf8::from(QFileInfo(own).fileName());
    if (!own.isEmpty())
        edits.folders.push_back(folderOf(utf8::from(own)));
    for (const std::string &folder : files::recoveryFolders())
        edits.folders.push_back(folder);
    return edits;
}

void TForm2::end()
{
    m_ending = true;
    messages::withdraw(m_saveQuestion);
    messages::withdraw(m_waitQuestion);
    messages::withdraw(m_editsQuestion);
    m_afterThisSave = {};
    hide();
}

// The file the File page names, in full; empty when it names none.
QString TForm2::namedFile() const
{
    return m_fileName && !m_fileName->text().isEmpty() ? fullPathOf(m_fileName->text()) : QString();
}

bool TForm2::isModified() const { return Memo1->document()->isModified(); }
