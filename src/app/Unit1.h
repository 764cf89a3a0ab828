// The main window: eight pages that each compose one script command from
// their fields and start it, the about page, and the relay file that
// carries the hidden listings' output into the page on top.
#pragma once

#include "filedialog.h"
#include "launch.h"
#include "launches.h"
#include "listingmonitor.h"
#include "Unit2.h"
#include "relaymirror.h"
#include "ui_Unit1.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QSessionManager;
class ListingFailureNote;

class TForm1 : public QWidget, private Ui::TForm1 {
    Q_OBJECT

public:
    // Starts a command in the folder given; a hidden one ends the listing
    // given, which it supersedes. Runs on a file thread, beside the window.
    using Launcher = Launches::Launcher;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The viewer window that "Ver Arquivo" shows.
    void setViewer(TForm2 *viewer);
    // How commands are started; tests capture them here.
    void setLauncher(Launcher launcher) { m_launches.setLauncher(std::move(launcher)); }
    FileDialog &openDialog() { return OpenDialog1; }
    // The File page's file name, which the viewer loads and saves.
    QLineEdit *fileNameField() const { return Edit3; }

Q_SIGNALS:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // Url page
    void Button1Click();
    void CheckBox1Click();
    void Button2Click();
    // File page
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void CheckBox3Click();
    void Button6Click();
    // Listing pages
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Timer1Timer();
    void TabSheet4Exit();
    void TabSheet5Exit();
    void TabSheet6Exit();
    void TabSheet7Exit();
    void TabSheet8Exit();

private:
    void FormCreate();
    void FormClose();
    // Asked by the system to end (SIGTERM, SIGHUP): unsaved edits are kept
    // in a copy beside their file first, then the listings end; nothing is
    // asked.
    void endNow();
    // The session ends (Windows logs off or shuts down): the viewer says
    // whether it may, and why not.
    void sessionEnds(QSessionManager &manager);
    // Asked by the system to end: nothing more starts or is said.
    bool ending() const { return m_viewer && m_viewer->programEnds(); }
    void connectHandlers();
    void addPageKeys();
    void turnPage(int step);
    void focusMoved(QWidget *now);
    // Composes a command and starts it beside the window, in the working
    // folder as it is now, once the launches asked before have started;
    // tells the user when it could not start, or when a field holds what
    // the script could not receive. A listing is known to the user by name
    // (the caption of its button); a status line is written into the relay
    // file once the command has started.
    void start(const std::function<script::Command()> &compose, const QString &listing = {},
               std::string statusLine = {});
    // The folder the program works in, as a press or a tick finds it.
    std::string workingFolder() const;
    void showListingStatus();
    std::string valueOf(const QLineEdit *field) const;
    QString fieldName(const QLineEdit *field) const;
    script::Advanced advanced(const QCheckBox *box, const QLineEdit *folder, const QCheckBox *hd) const;
    void showAdvanced(QCheckBox *box, std::initializer_list<QWidget *> advanced);
    void putCurrentFolder(QLineEdit *field);
    void saveScratchList();
    QPlainTextEdit *outputMemoOnTop() const;

    QTimer Timer1{this};
    FileDialog OpenDialog1{FileDialog::Kind::Open};
    QPointer<TForm2> m_viewer;
    QPointer<QWidget> m_lastFocus;
    RelayMirror m_relay{[this] { return script::pathIn(workingFolder(), script::kRelayFile); }, this};
    // The hidden listing started last: a new one supersedes it, closing ends
    // it; while it runs the status bar says so, and a failure is told in a
    // note below the output memo on top.
    ListingMonitor m_listings{this};
    // The commands asked for, started beside the window in the order asked.
    Launches m_launches{m_relay, m_listings, this};
    QLabel *m_listingState;
    ListingFailureNote *m_note;
    bool m_shownBefore = false;
};
