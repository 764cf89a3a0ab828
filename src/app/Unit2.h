// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; each showing loads the file the File page names then.
//
// The window holds the memo and the "Salvar" button and asks the user what
// must be asked; which file the text belongs to, where a save goes and when
// a save must ask first are ShownFile's. Loads and saves run beside the
// window: a file that cannot be opened is told before the window appears,
// unless the disk takes too long to answer, and a close asked for while a
// save cannot finish says so and lets the user choose to wait or not.
// Edits that were not saved are not thrown away without asking.
#pragma once

#include "filedialog.h"
#include "messages.h"
#include "shownfile.h"
#include "ui_Unit2.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLineEdit;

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

    // Runs done once the save under way has ended (at once when none is);
    // should the writing wait on the disk for a while, the user is asked
    // whether to go on waiting, and if not, giveUp runs instead.
    void afterSave(std::function<void()> done, std::function<void()> giveUp = {})
    {
        m_file.afterSave(std::move(done), std::move(giveUp));
    }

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
    bool saveTo(const QString &name);
    bool saveBeforeClosing();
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
};
