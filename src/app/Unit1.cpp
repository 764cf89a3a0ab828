#include "Unit1.h"

#include "Unit2.h"
#include "designmetrics.h"
#include "endrequest.h"
#include "listingfailurenote.h"
#include "memoaccessible.h"
#include "filetext.h"
#include "memotext.h"
#include "messages.h"
#include "scripttext.h"
#include "textfile.h"
#include "utf8.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QSessionManager>
#include <QLabel>
#include <QRegularExpression>
#include <QShortcut>
#include <QTabBar>

#include <array>

namespace {

constexpr QSize kClientSize(562, 269);
constexpr int kTimerInterval = 500;
// How long the status bar says why a file dialog went elsewhere, or did
// not open.
constexpr int kFolderNoteTime = 15000;

// A field whose text the script could not receive as typed.
struct NotCarried {
    const QLineEdit *field;
};

// A memo's lines as the relay file holds them: nothing when there are none.
std::string relayBytes(const QPlainTextEdit *memo) { return filetext::toFile(memotext::textOf(memo)); }

bool isInside(const QWidget *widget, const QWidget *page)
{
    return widget && (widget == page || page->isAncestorOf(widget));
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    memoaccessible::install();
    setFont(designmetrics::windowFont());
    setupUi(this);
    setWindowFlags(designmetrics::kFixedWindowFlags);
    designmetrics::apply(this, kClientSize);
    // Task bars that name a window by its icon name show the application,
    // not the long caption.
    setWindowIconText(messages::kApplicationTitle);
    // Screen readers name the list that drops down as the list it belongs to.
    for (QComboBox *list : findChildren<QComboBox *>())
        list->view()->setAccessibleName(list->accessibleName());

    auto *coder = new QLabel(QStringLiteral("Coder: Equipe Torvane GUI"), StatusBar1);
    coder->setMinimumWidth(50);
    StatusBar1->addWidget(coder, 1);
    m_listingState = new QLabel(StatusBar1);
    m_listingState->setObjectName(QStringLiteral("ListingState"));
    StatusBar1->addPermanentWidget(m_listingState);
    m_listingState->hide();
    m_note = new ListingFailureNote(this);

    // A click on a tab gives the tab strip the focus, which is what tells
    // that the user has left the page below it.
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    // Pages change by a click or by the page keys only, not by the wheel.
    PageControl1->tabBar()->installEventFilter(this);
    addPageKeys();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kTimerInterval);
    connectHandlers();
    Timer1.start();
    FormCreate();
}

TForm1::~TForm1()
{
    // Destroying the controls moves the focus; this window is no longer
    // there to hear of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TForm1::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // Saves of the relay file that fail are told as the error handler
    // tells them, once they have been tried beside the window.
    connect(&m_relay, &RelayMirror::saveFailed, this, [this](const QString &message) {
        if (!ending())
            messages::showErrorLater(message);
    });
    connect(&m_listings, &ListingMonitor::changed, this, &TForm1::showListingStatus);
    connect(&m_launches, &Launches::changed, this, &TForm1::showListingStatus);
    connect(&m_launches, &Launches::notStarted, this, [this](const QString &message) {
        if (!ending())
            messages::showMessage(message);
    });
    connect(&OpenDialog1, &FileDialog::folderWaits, this,
            [this](const QString &text) { StatusBar1->showMessage(text, kFolderNoteTime); });
    connect(&OpenDialog1, &FileDialog::finished, this, [this](bool chosen) {
        if (chosen) {
            Edit3->setText(OpenDialog1.fileName);
            OpenDialog1.fileName.clear();
        }
    });
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::showListingStatus);
    connect(m_note, &ListingFailureNote::dismissed, &m_listings, &ListingMonitor::dismiss);
    connect(m_note, &ListingFailureNote::dismissed, &m_relay, &RelayMirror::dismissTooLarge);
    connect(&m_relay, &RelayMirror::tooLargeChanged, this, &TForm1::showListingStatus);
    connect(new EndRequest(this), &EndRequest::requested, this, &TForm1::endNow);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::sessionEnds);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { focusMoved(now); });
}

// Ctrl+Tab and Ctrl+Shift+Tab from anywhere on the page control. As
// shortcuts they come before any control inside a page can take the keys
// for itself (a drop-down list would search its items for a tab).
void TForm1::addPageKeys()
{
    const auto pageKey = [this](QList<QKeySequence> keys, int step) {
        auto *shortcut = new QShortcut(PageControl1);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { turnPage(step); });
    };
    pageKey({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
    pageKey({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
            -1);
}

// The tab strip takes the focus before the page changes, so that the focus
// leaves the page for the strip as it does on a click, and never wanders
// into the next page on the way.
void TForm1::turnPage(int step)
{
    PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    const int count = PageControl1->count();
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
}

// --- Start and close -------------------------------------------------------

void TForm1::FormCreate()
{
    // An empty relay file from the start, so no listing of an earlier run shows.
    Memo2->clear();
    m_relay.save(relayBytes(Memo2), true);
    Memo2->clear();
}

void TForm1::FormClose()
{
    // The listings this window started go with it, and so does their
    // output; one that someone else still writes keeps its file. What was
    // asked and has not started is dropped.
    m_launches.end();
    m_listings.endWithWindow();
    m_relay.removeAtEnd();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownBefore || event->spontaneous())
        return;
    m_shownBefore = true;
    designmetrics::centreOnDesktop(this);
    // No control has been made the active one: the focus rests on the tab
    // strip, not inside a page.
    PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The viewer goes with the program: it may ask about unsaved edits, or
    // wait for its save, first, and tells once the program may end.
    if (m_viewer && !m_viewer->programMayEnd()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    Q_EMIT closed();
}

void TForm1::setViewer(TForm2 *viewer)
{
    m_viewer = viewer;
    // The main window closes from the event loop, once the viewer's close
    // has returned.
    connect(viewer, &TForm2::programCanEnd, this, [this] { QTimer::singleShot(0, this, [this] { close(); }); });
}

// Nothing here waits on a disk for long: the user's text comes first, its
// copy given a few seconds at most, then the listings end, and the program
// ends whether or not the disk answered.
void TForm1::endNow()
{
    if (ending())
        return;
    if (m_viewer)
        m_viewer->endNow();
    m_listings.endWithWindow();
    Timer1.stop();
    // Whatever box of Qt's own is still open goes unanswered.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    }
    FormClose();
    hide();
    Q_EMIT closed();
}

// Windows asks whether the session may end, and waits for the answer: the
// viewer's edits are asked about, and a "Sim" writes them before the
// session goes on; a question left open or a disk that does not answer
// stops the end, and a box says why.
void TForm1::sessionEnds(QSessionManager &manager)
{
    if (!m_viewer)
        return;
    const TForm2::SessionEnd end = m_viewer->sessionEnds(manager.allowsInteraction());
    manager.release();
    if (!end.stop)
        return;
    manager.cancel();
    if (!end.why.isEmpty())
        messages::showMessageLater(end.why);
}

// --- Shared by the pages ---------------------------------------------------

void TForm1::start(const std::function<script::Command()> &compose, const QString &listing,
                   std::string statusLine)
{
    script::Command command;
    try {
        command = compose();
    } catch (const NotCarried &notCarried) {
        messages::showMessage(
            QStringLiteral("O campo \"%1\" tem caracteres que o script não pode receber na "
                           "codificação do sistema (%2); o comando não foi iniciado.")
                .arg(fieldName(notCarried.field),
                     utf8::toQString(script::argumentEncodingName())));
        return;
    }
    if (ending())
        return;
    m_launches.press({std::move(command), workingFolder(), listing, std::move(statusLine)});
}

std::string TForm1::workingFolder() const { return OpenDialog1.workingFolder(); }

// A field's text as the script receives it.
std::string TForm1::valueOf(const QLineEdit *field) const
{
    std::string value = utf8::from(field->text());
    if (!script::reachesScriptExactly(value))
        throw NotCarried{field};
    return value;
}

// What the user calls a field: the caption of the label that names it.
QString TForm1::fieldName(const QLineEdit *field) const
{
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == field)
            return label->text().remove(QRegularExpression(QStringLiteral(":$")));
    }
    return field->objectName();
}

void TForm1::showAdvanced(QCheckBox *box, std::initializer_list<QWidget *> advanced)
{
    const bool ticked = box->isChecked();
    for (QWidget *control : advanced) {
        control->setEnabled(ticked);
        control->setVisible(ticked);
    }
}

void TForm1::putCurrentFolder(QLineEdit *field)
{
    messages::guarded([this, field] { field->setText(utf8::toQString(workingFolder())); });
}

// What the download pages' "Avançado" options give a command: the folder
// only while the box is ticked, when it is read at all.
script::Advanced TForm1::advanced(const QCheckBox *box, const QLineEdit *folder, const QCheckBox *hd) const
{
    if (!box->isChecked())
        return {};
    return {true, valueOf(folder), hd->isChecked()};
}

// --- Url page --------------------------------------------------------------

void TForm1::Button1Click()
{
    messages::guarded([this] {
        if (Edit1->text().isEmpty()) {
            messages::showMessage(QStringLiteral("url vazia"));
            return;
        }
        start([this] {
            // Fields are read, and refused, in the order the command names them.
            const std::string address = valueOf(Edit1);
            return script::urlDownload(address, ComboBox1->currentIndex(),
                                       advanced(CheckBox1, Edit2, CheckBox2));
        });
    });
}

void TForm1::CheckBox1Click() { showAdvanced(CheckBox1, {Label2, Edit2, Button2, CheckBox2}); }

void TForm1::Button2Click() { putCurrentFolder(Edit2); }

// --- File page -------------------------------------------------------------

// The dialog opens once its folder has answered; what it gives lands in
// Edit3 when it closes.
void TForm1::Button3Click()
{
    messages::guarded([this] { OpenDialog1.open(this); });
}

void TForm1::Button4Click()
{
    messages::guarded([this] {
        if (m_viewer)
            m_viewer->showFile();
    });
}

void TForm1::Button5Click()
{
    messages::guarded([this] {
        if (Edit3->text().isEmpty()) {
            messages::showMessage(QStringLiteral("nenhum arquivo"));
            return;
        }
        start([this] {
            const std::string file = valueOf(Edit3);
            return script::fileDownload(file, ComboBox2->currentIndex(),
                                        advanced(CheckBox3, Edit4, CheckBox4));
        });
    });
}

void TForm1::CheckBox3Click() { showAdvanced(CheckBox3, {Label4, Edit4, Button6, CheckBox4}); }

void TForm1::Button6Click() { putCurrentFolder(Edit4); }

// --- Listing pages ---------------------------------------------------------

void TForm1::Button7Click()
{
    messages::swallowed(
        [this] { start([this] { return script::recentReleases(valueOf(Edit5)); }, Button7->text()); });
}

void TForm1::Button8Click()
{
    messages::swallowed([this] {
        start([this] {
            const std::string words = valueOf(Edit6);
            return script::search(words, valueOf(Edit7));
        }, Button8->text());
    });
}

void TForm1::Button9Click()
{
    messages::swallowed(
        [this] { start([this] { return script::categoryIndex(valueOf(Edit8)); }, Button9->text()); });
}

void TForm1::Button10Click()
{
    messages::swallowed([this] {
        start([this] {
            const std::string category = valueOf(Edit9);
            return script::categoryListing(category, valueOf(Edit10));
        }, Button10->text());
    });
}

void TForm1::Button11Click()
{
    messages::swallowed([this] {
        if (Edit11->text().isEmpty())
            return;
        using Compose = script::Command (*)(const std::string &);
        constexpr std::array<Compose, 4> kinds = {script::urlInformation, script::urlLinks,
                                                  script::fileInformation, script::fileLinks};
        const int kind = ComboBox3->currentIndex();
        if (kind >= 0 && kind < int(kinds.size()))
            start([&] { return kinds[std::size_t(kind)](valueOf(Edit11)); }, Button11->text());
    });
}

void TForm1::Button12Click()
{
    messages::swallowed([this] {
        // The status line is written once the download has started, before
        // whatever is asked of the relay file after this press; it goes out
        // whether or not it can be saved: left in the scratch list, it
        // would be written again at every page exit.
        Memo4->setPlainText(memotext::textOf(Memo4) + QStringLiteral("Baixando categoria\n"));
        std::string statusLine = relayBytes(Memo4);
        Memo4->clear();
        start(
            [this] {
                const std::string category = valueOf(Edit9);
                return script::categoryDownload(category, valueOf(Edit10), ComboBox4->currentIndex());
            },
            {}, std::move(statusLine));
    });
}

QPlainTextEdit *TForm1::outputMemoOnTop() const
{
    const std::array<QPlainTextEdit *, 5> memos = {Memo2, Memo3, Memo5, Memo6, Memo7};
    const int index = PageControl1->currentIndex() - 3;
    return index >= 0 && index < int(memos.size()) ? memos[std::size_t(index)] : nullptr;
}

// What the watch of the last listing says: in the status bar while it runs,
// in the note on the listing page on top when it failed. A listing too
// large to be shown is said in both.
void TForm1::showListingStatus()
{
    const QString waiting = m_launches.waitingText();
    const QString running = waiting.isEmpty() ? m_listings.runningText() : waiting;
    const QString tooLarge = m_relay.tooLarge() ? m_relay.tooLargeText() : QString();
    const QString status = running.isEmpty() ? tooLarge : running;
    m_listingState->setText(status);
    m_listingState->setVisible(!status.isEmpty());
    const QString failure = m_listings.failureText();
    const QString gap = failure.isEmpty() || tooLarge.isEmpty() ? QString() : QStringLiteral("\n\n");
    m_note->showBelow(failure + gap + tooLarge, outputMemoOnTop());
}

void TForm1::Timer1Timer()
{
    messages::swallowed([this] {
        if (QPlainTextEdit *memo = outputMemoOnTop())
            m_relay.showIn(memo);
    });
}

void TForm1::saveScratchList() { m_relay.save(relayBytes(Memo4), true); }

void TForm1::TabSheet4Exit() { saveScratchList(); }
void TForm1::TabSheet5Exit() { saveScratchList(); }
void TForm1::TabSheet6Exit() { saveScratchList(); }
void TForm1::TabSheet7Exit() { saveScratchList(); }
void TForm1::TabSheet8Exit() { saveScratchList(); }

// A listing page is left when the focus moves from it, or from a control on
// it, to a control of this window outside it. The focus going to another
// window and coming back is no move at all.
void TForm1::focusMoved(QWidget *now)
{
    if (!now || now->window() != this)
        return;
    const QPointer<QWidget> previous = std::exchange(m_lastFocus, now);
    const std::array<std::pair<QWidget *, void (TForm1::*)()>, 5> exits = {{
        {TabSheet4, &TForm1::TabSheet4Exit},
        {TabSheet5, &TForm1::TabSheet5Exit},
        {TabSheet6, &TForm1::TabSheet6Exit},
        {TabSheet7, &TForm1::TabSheet7Exit},
        {TabSheet8, &TForm1::TabSheet8Exit},
    }};
    for (const auto &[page, exit] : exits) {
        if (isInside(previous, page) && !isInside(now, page))
            (this->*exit)();
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PageControl1->tabBar() && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(watched, event);
}
