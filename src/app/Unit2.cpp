#include "Unit2.h"

#include "designmetrics.h"
#include "filework.h"
#include "memoaccessible.h"
#include "memotext.h"
#include "messages.h"
#include "recovery.h"
#include "sessionblock.h"
#include "utf8.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

constexpr QSize kClientSize(600, 386);
// How long a copy of unsaved edits may take in one folder before the next is
// tried, and in all: beside the window, where the program goes on, and as
// the program or the session ends, where the end waits for it.
constexpr std::chrono::milliseconds kKeepTurn{1500};
constexpr std::chrono::milliseconds kKeepPatience{4000};
// How long the session's end waits for the text to be written: Windows
// gives a program five seconds before it says the program holds it up.
constexpr std::chrono::milliseconds kSessionSave{4000};

QString fullPathOf(const QString &name) { return utf8::toQString(files::fullPath(utf8::from(name))); }

viewer::Life::Time now() { return std::chrono::steady_clock::now(); }

viewer::Life::Answer lifeAnswer(messages::Answer answer)
{
    using Answer = viewer::Life::Answer;
    return answer == messages::Answer::Yes ? Answer::Yes : answer == messages::Answer::No ? Answer::No : Answer::Cancel;
}

viewer::Life::SaveEnd lifeSaveEnd(ShownFile::Saved saved)
{
    using End = viewer::Life::SaveEnd;
    return saved == ShownFile::Saved::Written    ? End::Written
           : saved == ShownFile::Saved::Declined ? End::Declined
           : saved == ShownFile::Saved::Failed   ? End::Failed
                                                 : End::Dropped;
}

// The question about unsaved edits, which a "Sim" saves to target (a file
// yet to be named when empty).
QString editsQuestion(const QString &target)
{
    return target.isEmpty()
               ? QStringLiteral("O texto foi alterado. Deseja salvar as alterações?")
               : QStringLiteral("O texto foi alterado. Deseja salvar as alterações em \"%1\"?").arg(target);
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
    connect(&m_file, &ShownFile::opened, this, [this] { run(m_life.opened()); });
    connect(&m_file, &ShownFile::loadFailed, this, [this](const QString &message) {
        m_loadError = message;
        setEditable(true);
        run(m_life.loadFailed());
    });
    connect(&m_file, &ShownFile::loaded, this, [this](QTextDocument *document) {
        showDocument(document);
        run(m_life.loaded());
    });
    connect(&m_file, &ShownFile::saveAsks, this, [this](ShownFile::Question, const QString &text) {
        m_saveQuestion = text;
        run(m_life.saveAsks());
    });
    connect(&m_file, &ShownFile::saveEnded, this, [this](ShownFile::Saved outcome) {
        m_saveEnd = lifeSaveEnd(outcome);
        if (outcome != ShownFile::Saved::Dropped)
            setEditable(true);
        run(m_life.saveEnded(*m_saveEnd, now()));
    });
    m_clock.setSingleShot(true);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, [this] { run(m_life.tick(now())); });
    // The Save dialog looks at its folder beside the window first.
    connect(&SaveDialog1, &FileDialog::finished, this, [this](bool chosen) {
        const bool named = chosen && m_fileName;
        if (named)
            m_fileName->setText(SaveDialog1.fileName);
        run(m_life.namedByDialog(named, now()));
    });
    connect(&SaveDialog1, &FileDialog::folderWaits, this, &TForm2::folderWaits);
}

TForm2::~TForm2() = default;

void TForm2::keepInBackground(const files::kept::Places &places, files::KeepTiming timing)
{
    m_places = places;
    m_keeper = std::make_unique<EditsKeeper>(places, [this] { return editsNow(); }, filework::pool(), timing);
    connect(m_keeper.get(), &EditsKeeper::found, this, &TForm2::copiesFound);
    connect(m_keeper.get(), &EditsKeeper::failed, this, [this](const QString &message) {
        m_keepError = message;
        run(m_life.keepFailed());
    });
    m_keeper->prune();
}

EditsKeeper::Edits TForm2::editsNow() const
{
    filetext::FileForm form;
    if (m_file.source())
        form = m_file.source()->form;
    else
        form.encoding = files::encodingForNewText();
    return {editsFile(), QString(), form, Memo1->document()};
}

bool TForm2::isLoading() const
{
    return m_life.phase() == Life::Phase::Loading || (m_life.phase() != Life::Phase::Hidden && !m_life.onScreen());
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from the task bar is no new showing.
    if (!event->spontaneous())
        run(m_life.appeared(utf8::from(namedFile())));
}

void TForm2::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        run(m_life.disappeared());
}

void TForm2::closeEvent(QCloseEvent *event)
{
    Life::Actions actions;
    const Life::Close close = m_life.close(Life::Closer::Viewer, now(), actions);
    run(actions);
    event->setAccepted(close == Life::Close::Closed);
}

bool TForm2::programMayEnd()
{
    Life::Actions actions;
    const Life::Close close = m_life.close(Life::Closer::Program, now(), actions);
    run(actions);
    return close == Life::Close::Closed;
}

void TForm2::endNow() { run(m_life.signal(), Keeping::AtOnce); }

void TForm2::showFile() { run(m_life.showPressed(now(), utf8::from(namedFile()))); }

// A copy of the program's own in the state folder, opened to see the edits
// it holds, is no place to save them: that folder is pruned. Its "Salvar"
// asks for a name, as a text of no file does.
void TForm2::Button1Click()
{
    run(m_life.savePressed(named() && !files::kept::isStateCopy(utf8::from(namedFile()), m_places.state)));
}

// --- What the life asks for --------------------------------------------------

void TForm2::run(const Life::Actions &actions, Keeping keeping)
{
    for (const Life::Action &action : actions)
        carryOut(action, keeping);
    const std::optional<Life::Time> wake = m_life.wakeAt();
    if (!wake) {
        m_clock.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now());
    m_clock.start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
}

void TForm2::carryOut(const Life::Action &action, Keeping keeping)
{
    switch (action.what) {
    case Life::Do::Load:
        load();
        return;
    case Life::Do::ShowWindow:
        if (!std::exchange(m_shownBefore, true))
            designmetrics::centreOnDesktop(this);
        show();
        return;
    case Life::Do::RaiseWindow:
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
        return;
    case Life::Do::HideWindow:
        forgetText();
        hide();
        return;
    case Life::Do::ShowLoadError:
        // The error first, then the window, empty.
        messages::showErrorLater(m_loadError, this, [this] { run(m_life.errorSeen()); });
        return;
    case Life::Do::Ask:
        ask(action.question, action.yes);
        return;
    case Life::Do::Withdraw:
        messages::withdraw(m_question);
        return;
    case Life::Do::RaiseQuestion:
        if (m_question) {
            m_question->raise();
            m_question->activateWindow();
        }
        return;
    case Life::Do::OpenNaming:
        // Once its folder has answered; the life goes on when it has named
        // a file, or none (finished()). Nothing here waits for it, the
        // session's end included.
        SaveDialog1.open(this);
        return;
    case Life::Do::StartSave:
        // Nothing can be edited or saved again until the save has ended.
        setEditable(false);
        m_saveEnd.reset();
        m_file.save(m_fileName ? m_fileName->text() : QString(), Memo1->document());
        return;
    case Life::Do::AnswerSave:
        m_file.answerSave(action.yes);
        return;
    case Life::Do::DropSave:
        m_file.dropSave();
        return;
    case Life::Do::KeepEdits:
        keepEdits(action.besideTheFile, keeping);
        return;
    case Life::Do::TellSaveFailed:
        messages::showErrorLater(m_file.error());
        return;
    case Life::Do::TellKept:
        // Said in keptEdits(), which knows where.
        return;
    case Life::Do::TellNotKept:
        setEditable(true);
        return;
    case Life::Do::Settled:
        Q_EMIT closeSettled(action.yes);
        return;
    case Life::Do::EndProgram:
        Q_EMIT programCanEnd();
        return;
    case Life::Do::FindCopies:
        if (m_keeper)
            m_keeper->find(utf8::toQString(m_life.file()));
        return;
    case Life::Do::OpenCopy:
        if (m_fileName)
            m_fileName->setText(utf8::toQString(m_life.file()));
        return;
    case Life::Do::NoteEdits:
        if (m_keeper)
            m_keeper->edited();
        return;
    case Life::Do::ForgetKept:
        if (m_keeper)
            action.yes ? m_keeper->saved() : m_keeper->dropped();
        return;
    case Life::Do::TellKeepFailed:
        messages::showErrorLater(m_keepError);
        return;
    }
}

void TForm2::load()
{
    forgetText();
    const QString name = m_fileName ? m_fileName->text() : QString();
    if (name.isEmpty()) {
        run(m_life.loaded());
        return;
    }
    // Nothing to edit or save until the text is in.
    setEditable(false);
    m_file.load(name, memotext::lookOf(Memo1));
}

void TForm2::ask(Life::Question question, bool canOpen)
{
    QString text;
    messages::Choices choices = messages::Choices::YesNo;
    switch (question) {
    case Life::Question::UnsavedEdits:
        text = editsQuestion(namedFile());
        choices = messages::Choices::YesNoCancel;
        break;
    case Life::Question::KeepWaiting:
        text = QStringLiteral("O texto ainda está sendo salvo em \"%1\": o disco está demorando a responder. "
                              "Deseja continuar esperando?\n\nSe não, as alterações que não foram salvas são "
                              "guardadas numa cópia na sua pasta pessoal (ou na pasta temporária), e o texto "
                              "anterior do arquivo fica nele ou numa cópia de segurança.")
                   .arg(m_file.savingTo());
        break;
    case Life::Question::OfTheSave:
        text = m_saveQuestion;
        break;
    case Life::Question::CopyExists:
        text = m_offers.value(utf8::toQString(m_life.file()));
        if (!canOpen) {
            // Only told: closing the box answers it.
            m_question = messages::showMessageLater(text);
            connect(m_question, &QMessageBox::finished, this, [this] {
                run(m_life.answer(Life::Question::CopyExists, Life::Answer::No, named(), now()));
            });
            return;
        }
        break;
    case Life::Question::None:
    case Life::Question::Naming:
        return;
    }
    m_question = messages::askLater(text, choices, this, [this, question](messages::Answer answer) {
        run(m_life.answer(question, lifeAnswer(answer), named(), now()));
    });
}

// Beside the file, else in the home or temporary folder, with a record in
// the state folder that lets the next showing of the file find the copy.
void TForm2::keepEdits(bool besideTheFile, Keeping keeping)
{
    const std::string bytes = m_file.editsOf(Memo1->document(), namedFile(), besideTheFile).bytes;
    const std::string file = utf8::from(editsFile());
    const files::kept::Places places = this->places();
    const auto keep = [bytes, file, places, besideTheFile] {
        return recovery::keepAtEnd(bytes, file, places, kKeepTurn, kKeepPatience, besideTheFile);
    };
    if (keeping == Keeping::AtOnce) {
        const recovery::Kept kept = keep();
        std::fputs(recovery::report(kept).c_str(), stderr);
        std::fflush(stderr);
        run(m_life.kept(kept.path.has_value()), keeping);
        return;
    }
    m_keeping = std::make_unique<QFutureWatcher<recovery::Kept>>();
    connect(m_keeping.get(), &QFutureWatcher<recovery::Kept>::finished, this,
            [this] { keptEdits(std::exchange(m_keeping, {})->result()); });
    m_keeping->setFuture(QtConcurrent::run(&filework::pool(), keep));
}

// What was found is said once the life asks about it.
void TForm2::copiesFound(const QString &file, const std::vector<files::kept::Copy> &copies)
{
    if (copies.empty())
        return;
    const recovery::Offer offer = recovery::offerFor(file, copies, QDateTime::currentDateTime());
    m_offers.insert(file, offer.text);
    run(m_life.copiesFound(utf8::from(file), utf8::from(offer.copyToOpen)));
}

// The viewer has no status bar of its own, and covers the main window's
// where both stand centred on the desktop: what happened to the Save
// dialog is said in a box, whose later word (the home folder did not
// answer either) takes the place of the first.
void TForm2::folderWaits(const QString &text)
{
    messages::withdraw(m_folderNote);
    if (!m_life.isEnding())
        m_folderNote = messages::showMessageLater(text);
}

// Where a given-up save's edits went: in a box while the program goes on,
// on the error output as it ends; when nowhere, the text stays in the
// window and the box says why.
void TForm2::keptEdits(const recovery::Kept &kept)
{
    const Life::Actions actions = m_life.kept(kept.path.has_value());
    for (const Life::Action &action : actions) {
        if (action.what == Life::Do::TellKept && action.yes) {
            messages::showMessageLater(
                QStringLiteral("O texto não foi salvo em \"%1\", que não responde. As alterações foram "
                               "guardadas em \"%2\".")
                    .arg(m_file.source() ? m_file.source()->path : namedFile(), utf8::toQString(*kept.path)));
        } else if (action.what == Life::Do::TellKept || action.what == Life::Do::TellNotKept) {
            std::fputs(recovery::report(kept).c_str(), stderr);
            std::fflush(stderr);
        }
        if (action.what == Life::Do::TellNotKept)
            messages::showErrorLater(QString::fromStdString(recovery::report(kept)).trimmed() +
                                     QStringLiteral("\nO texto continua nesta janela."));
    }
    run(actions);
}

// --- The session's end ---------------------------------------------------------

TForm2::SessionEnd TForm2::sessionEnds(bool interactive)
{
    Life::Actions actions;
    Life::Session step = m_life.sessionEnds(interactive, actions);
    for (;;) {
        run(std::exchange(actions, {}), Keeping::AtOnce);
        switch (step) {
        case Life::Session::Ends:
        case Life::Session::KeepEdits:
            return {};
        case Life::Session::Cancel:
            return {true, sessionWhy(m_life.reason())};
        case Life::Session::AskEdits:
            // Windows wants the answer before it goes on: the question waits
            // here, as Windows programs ask.
            step = m_life.sessionAnswer(
                lifeAnswer(messages::ask(editsQuestion(namedFile()), messages::Choices::YesNoCancel)), named(),
                actions);
            break;
        case Life::Session::WaitForSave: {
            const SessionEndBlock block(this, QStringLiteral("Salvando o texto do visualizador"));
            m_file.finishSaveWithin(QDeadlineTimer(kSessionSave));
            step = m_life.sessionSaved(m_file.isSaving() ? std::nullopt : m_saveEnd, actions);
            break;
        }
        }
    }
}

QString TForm2::sessionWhy(Life::Reason reason) const
{
    const QString stopped = QStringLiteral("O Torvane GUI impediu o fim da sessão: ");
    switch (reason) {
    case Life::Reason::None:
    case Life::Reason::UserCancelled:
        break;
    case Life::Reason::QuestionOpen:
        return stopped + QStringLiteral("uma pergunta sobre o texto do visualizador espera resposta.");
    case Life::Reason::SaveAsks:
        return stopped + QStringLiteral("para salvar o texto, é preciso responder à pergunta que o salvamento fez.");
    case Life::Reason::SaveFailed:
        return stopped + QStringLiteral("o texto não pôde ser salvo, e as alterações continuam no visualizador.");
    case Life::Reason::DiskSlow:
        return stopped + QStringLiteral("o disco está demorando a responder, e o texto ainda está sendo salvo "
                                        "em \"%1\".")
                             .arg(m_file.savingTo());
    case Life::Reason::NeedsName:
        return stopped + QStringLiteral("escolha um nome de arquivo para salvar o texto.");
    }
    return {};
}

// --- The text ------------------------------------------------------------------

// The memo shows document as the user's own text: unchanged, with undo,
// open to edits, its changes told to the life.
void TForm2::showDocument(QTextDocument *document)
{
    memotext::adopt(Memo1, document);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    connect(document, &QTextDocument::modificationChanged, this,
            [this](bool changed) { run(m_life.edited(changed)); });
    // Every change, for the copy kept in the background.
    connect(document, &QTextDocument::contentsChanged, this,
            [this, document] { run(m_life.edited(document->isModified())); });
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

QString TForm2::editsFile() const { return m_file.source() ? m_file.source()->path : namedFile(); }

// Without a keeper, the state folder is none of the program's: a copy kept
// away from its file is not recorded.
files::kept::Places TForm2::places() const
{
    if (m_keeper)
        return m_places;
    files::kept::Places places = files::kept::userPlaces();
    places.state.clear();
    return places;
}

// The file the File page names, in full; empty when it names none.
QString TForm2::namedFile() const { return named() ? fullPathOf(m_fileName->text()) : QString(); }

bool TForm2::named() const { return m_fileName && !m_fileName->text().isEmpty(); }
