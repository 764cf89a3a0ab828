// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; each showing loads the file the File page names then.
//
// The window holds the memo and the "Salvar" button and shows the
// questions asked of the user; which file the text belongs to, where a save
// goes and when a save must ask first are ShownFile's. Loads and saves run
// beside the window and nothing here waits for them: a question is a box
// that answers by a call, and one whose cause has gone (the save it asks
// about has ended) closes by itself. A close asked for while a save is
// under way happens once it has ended, or, should the disk be slow to
// answer, when the user chooses not to wait. Edits that were not saved are
// not thrown away without asking.
#pragma once

#include "filedialog.h"
#include "messages.h"
#include "shownfile.h"
#include "ui_Unit2.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QMessageBox;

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

    // "Ver Arquivo": shows the window, or brings it to the front with the
    // text it shows, whatever file the File page names meanwhile.
    void showFile();

    // From "Ver Arquivo" until the window is shown with the file's text in
    // the memo, or with the reason it could not be read told.
    bool isLoading() const { return m_showing || m_file.isLoading(); }
    // While a save is being written; the memo is read-only and "Salvar"
    // disabled meanwhile.
    bool isSaving() const { return m_file.isSaving(); }
    // While the text is being copied out or written, rather than a question
    // of the save waiting for the user.
    bool isWriting() const { return m_file.isWriting(); }

    // Edits not saved yet: whether the text was changed since it was read
    // or written, a save under way notwithstanding.
    bool hasUnsavedEdits() const;
    // Those edits as the bytes of the file they belong to, and where to
    // keep them when the program must end before they are saved: beside that
    // file (or, for a text of no file yet, beside the file the File page
    // names), else in the user's own folders.
    struct Edits {
        std::string bytes;
        std::string fileName;             // the file's name, UTF-8
        std::vector<std::string> folders; // UTF-8, in the order to try
    };
    Edits unsavedEdits() const;
    // The question about unsaved edits that closing asks, and what its
    // "Sim" does: saves to the file the File page names, or, with none, to
    // one the Save dialog names.
    QString editsQuestionText() const;
    void saveEdits();
    // The program is ending without the user: whatever is open goes
    // unanswered, nothing more is asked, and the text is dropped.
    void end();

Q_SIGNALS:
    // A close asked for has happened (true) or been given up (false): the
    // user kept the window, or its save did not write the text.
    void closeSettled(bool closed);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void Button1Click();

private:
    void FormShow();
    void FormHide();
    void FormClose();
    void load();
    void showNow();
    void opened();
    void loadFailed(const QString &message);
    void showDocument(QTextDocument *document);
    void forgetText();
    void setEditable(bool editable);
    // Starts writing the memo's text to name; then, when given, runs with
    // whether it was written.
    void saveTo(const QString &name, std::function<void(bool written)> then = {});
    void saveAsks(ShownFile::Question question, const QString &text);
    void saveEnded(ShownFile::Saved outcome);
    // Settles unsaved edits, as the user answers: saves them (to the name
    // nameIt gives, which may ask the user and give none) and then runs
    // settled, drops them and runs settled, or keeps them and runs kept.
    void settleEdits(const QString &target, std::function<QString()> nameIt, std::function<void()> settled,
                     std::function<void()> kept);
    void closeNow();
    // The file unsaved edits are saved to: the one the File page names, or
    // one the Save dialog names there; empty when the user named none.
    QString nameForEdits();
    bool nameByDialog();
    void askWhetherToWait();
    QString namedFile() const;
    bool isModified() const;

    QPointer<QLineEdit> m_fileName;
    FileDialog SaveDialog1{FileDialog::Kind::Save};
    ShownFile m_file{this};
    // "Ver Arquivo" has started a load and the window appears once the
    // file is opened, or found unreadable, or the disk has been given time.
    bool m_showing = false;
    bool m_loadedForShowing = false;
    QTimer m_openPatience;
    bool m_shownBefore = false;
    // The questions open, each closed once its cause has gone.
    QPointer<QMessageBox> m_saveQuestion;
    QPointer<QMessageBox> m_waitQuestion;
    QPointer<QMessageBox> m_editsQuestion;
    // What the save under way was started for.
    std::function<void(bool written)> m_afterThisSave;
    // A close waits for the save under way.
    bool m_closeWaits = false;
    // The program ends: nothing more is asked.
    bool m_ending = false;
};
