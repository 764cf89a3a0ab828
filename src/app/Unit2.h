// The viewer window: shows the file named on the File page, lets the user
// edit it and saves it back. It is created once, hidden, and hidden again
// when closed; every load and save reads the File page's name at that moment.
#pragma once

#include "filedialog.h"
#include "memotext.h"
#include "ui_Unit2.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;

class TForm2 : public QWidget, private Ui::TForm2 {
    Q_OBJECT

public:
    // fileName is the File page's file-name field, which this window reads
    // and, from its Save dialog, writes.
    explicit TForm2(QLineEdit *fileName, QWidget *parent = nullptr);
    ~TForm2() override;

    FileDialog &saveDialog() { return SaveDialog1; }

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

    QPointer<QLineEdit> m_fileName;
    FileDialog SaveDialog1{FileDialog::Kind::Save};
    // How the file shown was stored, so that it is saved back the same way.
    memotext::FileForm m_form;
    bool m_shownBefore = false;
};
