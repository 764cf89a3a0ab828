// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; each showing loads the file the File page names then.
//
// The text shown belongs to the file it was loaded from: every save writes
// there, and every question names it, whatever the File page names
// meanwhile. A text that belongs to no file yet (nothing was loaded) is
// saved under the File page's name. Before a save the file on disk is
// looked at: one that another program changed since it was loaded or saved
// here is not overwritten without asking.
//
// A file is opened at once, so that one that cannot be opened is told
// before the window appears; it is read and made into the memo's document
// on a worker thread, and saved on one, so that a large file freezes
// nothing. Edits that were not saved are not thrown away without asking.
#pragma once

#include "filedialog.h"
#include "memotext.h"
#include "messages.h"
#include "textfile.h"
#include "ui_Unit2.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // "Ver Arquivo": shows the window, or brings it to the front; when it
    // shows another file than the File page now names, loads that one,
    // asking first what to do with unsaved edits.
    void showFile();

    // From the moment a file is opened until its text is in the memo.
    bool isLoading() const { return m_loadGeneration == m_generation; }
    // While a save is being written; the memo is read-only and "Salvar"
    // disabled meanwhile.
    bool isSaving() const { return m_saving; }
    // Runs action once the save under way has ended (at once when none is),
    // from the event loop.
    void afterSave(std::function<void()> action);

    struct Loaded {
        std::shared_ptr<QTextDocument> document;
        memotext::FileForm form;
        QString error;
    };
    struct Saved {
        std::optional<files::Stamp> stamp;
        QString error;
        // The text has characters the file's encoding cannot hold; nothing
        // was written.
        bool doesNotFit = false;
    };

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void Button1Click();

private:
    void FormShow();
    void FormHide();
    void FormClose();
    void load();
    void loaded();
    void forgetText();
    bool saveTo(const QString &target);
    Saved write(const memotext::FileForm &form, const std::string &path);
    bool saveBeforeClosing();
    bool settleEdits(const QString &target);
    messages::Answer askAboutEdits(const QString &target) const;
    QString namedFile() const;
    QString saveTarget() const;
    bool isModified() const;

    QPointer<QLineEdit> m_fileName;
    FileDialog SaveDialog1{FileDialog::Kind::Save};
    // The file whose text the memo holds (loaded, or saved last), in full,
    // and its stamp then.
    QString m_shownFile;
    std::optional<files::Stamp> m_shownStamp;
    // How that file was stored, so that it is saved back the same way.
    memotext::FileForm m_form;
    QFutureWatcher<Loaded> m_loading;
    // Counts the texts shown, so that a load overtaken by a later showing,
    // a close or another file is dropped; the load under way belongs to
    // m_loadGeneration (-1 when none is).
    int m_generation = 0;
    int m_loadGeneration = -1;
    bool m_saving = false;
    std::vector<std::function<void()>> m_afterSave;
    bool m_shownBefore = false;
};
