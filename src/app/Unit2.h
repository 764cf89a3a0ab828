// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; each showing loads the file the File page names then.
//
// The window holds the memo and the "Salvar" button, shows the questions
// its life (viewerlife.h) asks and hands back the answers; what to do when,
// and whether a close may happen, is the life's. Which file the text
// belongs to, the loads and the saves are ShownFile's, beside the window:
// nothing here waits for them, except the session's end, which Windows
// wants answered before it goes on.
#pragma once

#include "filedialog.h"
#include "shownfile.h"
#include "viewerlife.h"
#include "ui_Unit2.h"

#include <QFutureWatcher>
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
    void ask(Life::Question question);
    void keepEdits(bool besideTheFile, Keeping keeping);
    void keptEdits(const recovery::Kept &kept);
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
    QString m_loadError;
    QString m_saveQuestion;
    std::optional<Life::SaveEnd> m_saveEnd;
    std::unique_ptr<QFutureWatcher<recovery::Kept>> m_keeping;
};
