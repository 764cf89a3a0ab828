// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; each showing loads the file the File page names then.
//
// The window holds the memo and the "Salvar" button, shows the questions
// its life (viewerlife.h) asks and hands back the answers; what to do when,
// and whether a close may happen, is the life's. Which file the text
// belongs to, the loads and the saves are ShownFile's, beside the window:
// nothing here waits for them, except the session's end, which Windows
// wants answered before it goes on. The unsaved edits are kept in the
// background by an EditsKeeper, once the program gives the window places
// to keep them in.
#pragma once

#include "editskeeper.h"
#include "filedialog.h"
#include "keptcopies.h"
#include "shownfile.h"
#include "viewerlife.h"
#include "ui_Unit2.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QMessageBox;
namespace recovery {
struct Kept;
}

class TForm2 : public QWidget, private Ui::TForm2 {
    Q_OBJECT

public:
    // fileName is the File page's file-name field, which this window reads
    // and, from its Save dialog, writes. The layout is scaled by scale (the
    // main window's, so that both grow alike), else by this window's font.
    explicit TForm2(QLineEdit *fileName, std::optional<qreal> scale = std::nullopt,
                    QWidget *parent = nullptr);
    ~TForm2() override;

    FileDialog &saveDialog() { return SaveDialog1; }

    // How soon edits are kept in the background: once typing has paused
    // for two seconds, and every five seconds while it goes on, so that a
    // crash loses those seconds at most (and the time a write takes).
    static constexpr files::KeepTiming kKeepTiming{std::chrono::milliseconds(2000),
                                                   std::chrono::milliseconds(5000),
                                                   std::chrono::milliseconds(30000)};
    // From now on, the unsaved edits are kept in the background in the
    // state folder of places, copies of a file's edits left by an earlier
    // run are looked for in places when the file is shown, and a copy kept
    // as the program ends is recorded there, so that the next showing finds
    // it. Copies older than 30 days are removed from the state folder once.
    // Until then nothing is kept in the background, and a copy kept at the
    // end goes beside the file, else in the home or temporary folder.
    void keepInBackground(const files::kept::Places &places, files::KeepTiming timing = kKeepTiming);
    // The edits as the background copy keeps them.
    EditsKeeper::Edits editsNow() const;

    // "Ver Arquivo": shows the window, or brings it to the front with the
    // text it shows, whatever file the File page names meanwhile.
    void showFile();

    // From "Ver Arquivo" until the window is shown with the file's text in
    // the memo, or with the reason it could not be read told.
    bool isLoading() const;
    // While a save is under way; the memo is read-only and "Salvar"
    // disabled meanwhile.
    bool isSaving() const { return m_file.isSaving(); }
    // While the text is being copied out or written, rather than a question
    // of the save waiting for the user.
    bool isWriting() const { return m_file.isWriting(); }

    // The main window's close: whether the program may end now. When not,
    // the viewer asks or waits, and programCanEnd() follows once it has
    // closed.
    bool programMayEnd();
    // Asked by the system to end: edits not saved are kept in a copy of
    // their own (waited for a few seconds at most), nothing is asked, the
    // window goes. Nothing is asked or said afterwards.
    void endNow();
    bool programEnds() const { return m_life.isEnding(); }
    // Windows' session end: whether it must be stopped, and the words that
    // say why (none when the user chose so).
    struct SessionEnd {
        bool stop = false;
        QString why;
    };
    SessionEnd sessionEnds(bool interactive);

Q_SIGNALS:
    // A close asked for has happened (true) or been given up (false).
    void closeSettled(bool closed);
    void programCanEnd();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void Button1Click();

private:
    using Life = viewer::Life;
    // How KeepEdits is carried out: beside the window, or at once (a
    // bounded wait) as the program or the session ends.
    enum class Keeping { Beside, AtOnce };

    void run(const Life::Actions &actions, Keeping keeping = Keeping::Beside);
    void carryOut(const Life::Action &action, Keeping keeping);
    void load();
    // canOpen: a copy found is offered to open, rather than only told of.
    void ask(Life::Question question, bool canOpen);
    void keepEdits(bool besideTheFile, Keeping keeping);
    void keptEdits(const recovery::Kept &kept);
    void copiesFound(const QString &file, const std::vector<files::kept::Copy> &copies);
    void folderWaits(const QString &text);
    // The file the edits belong to, in full: the one they were read from,
    // else the one the File page names; empty for none.
    QString editsFile() const;
    files::kept::Places places() const;
    void showDocument(QTextDocument *document);
    void forgetText();
    void setEditable(bool editable);
    QString namedFile() const;
    bool named() const;
    QString sessionWhy(Life::Reason reason) const;

    QPointer<QLineEdit> m_fileName;
    FileDialog SaveDialog1{FileDialog::Kind::Save};
    ShownFile m_file{this};
    Life m_life;
    // Wakes the life when it asked to be.
    QTimer m_clock;
    bool m_shownBefore = false;
    // The question on screen.
    QPointer<QMessageBox> m_question;
    // What the Save dialog's folder came to, when it did not answer.
    QPointer<QMessageBox> m_folderNote;
    QString m_loadError;
    QString m_saveQuestion;
    std::optional<Life::SaveEnd> m_saveEnd;
    std::unique_ptr<QFutureWatcher<recovery::Kept>> m_keeping;
    // What is said of the copies found, by the file they belong to.
    QHash<QString, QString> m_offers;
    // Why the background copy failed last.
    QString m_keepError;
    files::kept::Places m_places;
    std::unique_ptr<EditsKeeper> m_keeper;
};
