#include "Unit2.h"

#include "designmetrics.h"
#include "messages.h"
#include "utf8.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr QSize kClientSize(600, 386);

QString fullPathOf(const QString &name) { return utf8::toQString(files::fullPath(utf8::from(name))); }

// Runs on a worker thread: the whole file into a document for the memo.
TForm2::Loaded read(std::shared_ptr<files::OpenFile> file, const std::string &path,
                    const memotext::Look &look, QThread *gui)
{
    TForm2::Loaded loaded;
    try {
        memotext::Text text = memotext::fromFile(files::readText(*file, path));
        file.reset();
        loaded.document = memotext::handOver(memotext::documentOf(text.text, look), gui);
        loaded.form = std::move(text.form);
    } catch (const std::exception &error) {
        loaded.error = QString::fromUtf8(error.what());
    }
    return loaded;
}

// Runs on a worker thread: the memo's text into the file, in its form.
TForm2::Saved store(const memotext::Snapshot &snapshot, const memotext::FileForm &form,
                    const std::string &path)
{
    TForm2::Saved saved;
    try {
        std::string bytes;
        {
            const QString text = memotext::textOf(snapshot);
            if (!memotext::fits(text, form.encoding)) {
                saved.doesNotFit = true;
                return saved;
            }
            bytes = memotext::toFile(text, form);
        }
        saved.stamp = files::replaceText(path, bytes);
    } catch (const std::exception &error) {
        saved.error = QString::fromUtf8(error.what());
    }
    return saved;
}

} // namespace

TForm2::TForm2(QLineEdit *fileName, std::optional<qreal> scale, QWidget *parent)
    : QWidget(parent), m_fileName(fileName)
{
    setFont(designmetrics::windowFont());
    setupUi(this);
    setWindowFlags(designmetrics::kFixedWindowFlags);
    // The main window's captions tell how the font compares with the
    // design's; the viewer has no caption of its own to tell.
    designmetrics::apply(this, kClientSize, scale);
    // As in Windows' edit control, Tab moves on to "Salvar" rather than
    // typing a tab character into the file.
    Memo1->setTabChangesFocus(true);
    Memo1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(&m_loading, &QFutureWatcher<Loaded>::finished, this, &TForm2::loaded);
}

TForm2::~TForm2() { m_loading.waitForFinished(); }

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from the task bar is no new showing.
    if (event->spontaneous())
        return;
    if (!m_shownBefore) {
        m_shownBefore = true;
        designmetrics::centreOnDesktop(this);
    }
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
        afterSave([this] { close(); });
        return;
    }
    if (isModified()) {
        const messages::Answer answer = askAboutEdits(saveTarget());
        if (answer == messages::Answer::Cancel ||
            (answer == messages::Answer::Yes && !saveBeforeClosing())) {
            event->ignore();
            return;
        }
    }
    FormClose();
    event->accept();
}

// A new line is always a line of its own, also inside a long line held in
// pieces, whose continuing format a new block would otherwise inherit; and
// Shift+Enter makes a line break as in Windows' edit control, not a line
// separator character.
bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress && !Memo1->isReadOnly()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::InsertParagraphSeparator) ||
            key->matches(QKeySequence::InsertLineSeparator)) {
            QTextCursor cursor = Memo1->textCursor();
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            cursor.insertBlock(QTextBlockFormat(), cursor.charFormat());
            cursor.endEditBlock();
            Memo1->setTextCursor(cursor);
            Memo1->ensureCursorVisible();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::showFile()
{
    if (!isVisible()) {
        show();
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    const QString named = namedFile();
    if (isSaving() || named.isEmpty() || named == m_shownFile)
        return;
    // The edits belong to the file shown, if any.
    if (!settleEdits(saveTarget()))
        return;
    load();
}

// Runs before the window appears, so a file that cannot be opened shows its
// error first and then the window, empty.
void TForm2::FormShow() { load(); }

void TForm2::FormHide() { forgetText(); }

void TForm2::FormClose() { forgetText(); }

void TForm2::load()
{
    forgetText();
    const QString name = m_fileName ? m_fileName->text() : QString();
    if (name.isEmpty())
        return;
    const std::string path = utf8::from(name);
    std::shared_ptr<files::OpenFile> file;
    if (!messages::guarded([&] { file = std::make_shared<files::OpenFile>(files::openForReading(path)); }))
        return;
    m_shownFile = fullPathOf(name);
    m_shownStamp = files::stampOf(*file);
    // Nothing to edit or save until the text is in.
    Memo1->setReadOnly(true);
    Button1->setEnabled(false);
    m_loadGeneration = m_generation;
    m_loading.setFuture(
        QtConcurrent::run(read, std::move(file), path, memotext::lookOf(Memo1), thread()));
}

void TForm2::loaded()
{
    if (!isLoading())
        return;
    const Loaded loaded = m_loading.result();
    m_loadGeneration = -1;
    Memo1->setReadOnly(false);
    Button1->setEnabled(true);
    if (!loaded.error.isEmpty()) {
        m_shownFile.clear();
        m_shownStamp.reset();
        messages::showError(loaded.error);
        return;
    }
    QTextDocument *document = loaded.document.get();
    memotext::adopt(Memo1, document);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    m_form = loaded.form;
}

// The memo empty and unchanged, and any load under way dropped.
void TForm2::forgetText()
{
    ++m_generation;
    m_shownFile.clear();
    m_shownStamp.reset();
    m_form = {};
    Memo1->setReadOnly(false);
    Button1->setEnabled(true);
    Memo1->clear();
    Memo1->document()->setModified(false);
}

void TForm2::Button1Click()
{
    if (!m_fileName)
        return;
    const QString target = saveTarget();
    if (target.isEmpty()) {
        // Only names the file; the next "Salvar" writes it.
        if (SaveDialog1.execute(this))
            m_fileName->setText(SaveDialog1.fileName);
        return;
    }
    saveTo(target);
}

// Writes the memo's text to the target (a full path) in the shown file's
// form. A file that another program changed since the text was loaded or
// saved here is not overwritten without asking; one that is gone is written
// again. A character the form cannot store is not written as "?" behind the
// user's back: saving as UTF-8 is offered instead.
bool TForm2::saveTo(const QString &target)
{
    const std::string path = utf8::from(target);
    if (target == m_shownFile && m_shownStamp) {
        const std::optional<files::Stamp> now = files::stampOf(path);
        if (now && !now->sameContentAs(*m_shownStamp)) {
            const QString question =
                QStringLiteral("O arquivo \"%1\" foi alterado por outro programa depois de aberto "
                               "aqui. Deseja substituí-lo pelo texto mostrado?")
                    .arg(target);
            if (messages::ask(question, messages::Choices::YesNo) != messages::Answer::Yes)
                return false;
        }
    }
    // Nothing to edit or save again until the text is written; whatever
    // waited for the save runs after it.
    m_saving = true;
    Memo1->setReadOnly(true);
    Button1->setEnabled(false);
    const auto done = qScopeGuard([this] {
        m_saving = false;
        Memo1->setReadOnly(false);
        Button1->setEnabled(true);
        for (std::function<void()> &action : std::exchange(m_afterSave, {}))
            QTimer::singleShot(0, this, std::move(action));
    });
    memotext::FileForm form = m_form;
    Saved saved = write(form, path);
    if (saved.doesNotFit) {
        const QString question =
            QStringLiteral("O texto tem caracteres que a codificação do arquivo (%1) não pode "
                           "guardar. Salvar o arquivo em UTF-8?")
                .arg(QString::fromStdString(files::nameOf(form.encoding)));
        if (messages::ask(question, messages::Choices::YesNo) != messages::Answer::Yes)
            return false;
        form.encoding = files::Encoding::Utf8;
        saved = write(form, path);
    }
    if (!saved.error.isEmpty()) {
        messages::showError(saved.error);
        return false;
    }
    m_form = form;
    m_shownFile = target;
    m_shownStamp = saved.stamp;
    Memo1->document()->setModified(false);
    return true;
}

// Writes on a worker thread while the window goes on answering; the memo
// cannot be edited meanwhile, so the text written is the text shown. Even
// copying the text out of the memo is done a slice at a time.
TForm2::Saved TForm2::write(const memotext::FileForm &form, const std::string &path)
{
    QEventLoop untilWritten;
    QFutureWatcher<Saved> writing;
    connect(&writing, &QFutureWatcher<Saved>::finished, &untilWritten, &QEventLoop::quit);
    memotext::SnapshotTaker taker(Memo1->document());
    QTimer copying;
    connect(&copying, &QTimer::timeout, this, [&] {
        if (!taker.takeFor(std::chrono::milliseconds(20)))
            return;
        copying.stop();
        writing.setFuture(QtConcurrent::run(store, std::move(taker.result()), form, path));
    });
    copying.start(0);
    untilWritten.exec();
    return writing.result();
}

void TForm2::afterSave(std::function<void()> action)
{
    if (isSaving())
        m_afterSave.push_back(std::move(action));
    else
        QTimer::singleShot(0, this, std::move(action));
}

// "Sim" to the question on closing: saves as "Salvar" does; with no name
// yet, the Save dialog names the file and the text is written at once,
// since the user asked for it to be saved.
bool TForm2::saveBeforeClosing()
{
    if (!m_fileName)
        return false;
    QString target = saveTarget();
    if (target.isEmpty()) {
        if (!SaveDialog1.execute(this))
            return false;
        m_fileName->setText(SaveDialog1.fileName);
        target = namedFile();
    }
    return saveTo(target);
}

// Before the text is replaced: unsaved edits are saved to target, dropped,
// or kept (false) as the user answers.
bool TForm2::settleEdits(const QString &target)
{
    if (!isModified())
        return true;
    switch (askAboutEdits(target)) {
    case messages::Answer::Yes:
        return saveTo(target);
    case messages::Answer::No:
        return true;
    case messages::Answer::Cancel:
        break;
    }
    return false;
}

// Asks what to do with unsaved edits that would be saved to target (none
// named yet when empty).
messages::Answer TForm2::askAboutEdits(const QString &target) const
{
    const QString question =
        target.isEmpty()
            ? QStringLiteral("O texto foi alterado. Deseja salvar as alterações?")
            : QStringLiteral("O texto foi alterado. Deseja salvar as alterações em \"%1\"?").arg(target);
    return messages::ask(question, messages::Choices::YesNoCancel);
}

// The file the File page names, in full; empty when it names none.
QString TForm2::namedFile() const
{
    return m_fileName && !m_fileName->text().isEmpty() ? fullPathOf(m_fileName->text()) : QString();
}

// Where the text is saved: the file it belongs to, else the one the File
// page names; empty when there is neither.
QString TForm2::saveTarget() const { return m_shownFile.isEmpty() ? namedFile() : m_shownFile; }

bool TForm2::isModified() const { return Memo1->document()->isModified(); }
