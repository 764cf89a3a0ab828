#include "Unit2.h"

#include "designmetrics.h"
#include "memotext.h"
#include "messages.h"
#include "textfile.h"

#include <QCloseEvent>
#include <QLineEdit>

namespace {

constexpr QSize kClientSize(600, 386);

std::string local8Bit(const QString &text) { return text.toLocal8Bit().toStdString(); }

} // namespace

TForm2::TForm2(QLineEdit *fileName, QWidget *parent) : QWidget(parent), m_fileName(fileName)
{
    setFont(designmetrics::windowFont());
    setupUi(this);
    setWindowFlags(designmetrics::kFixedWindowFlags);
    designmetrics::apply(this, kClientSize);
    // As in the original memo, Tab moves on to "Salvar" rather than typing
    // a tab character into the file.
    Memo1->setTabChangesFocus(true);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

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
    FormClose();
    event->accept();
}

// Runs before the window appears, so a failed load shows its error first
// and then the window, empty.
void TForm2::FormShow()
{
    messages::guarded([this] {
        m_form = {};
        if (!m_fileName || m_fileName->text().isEmpty())
            return;
        memotext::Text loaded = memotext::fromFile(files::loadText(local8Bit(m_fileName->text())));
        Memo1->setPlainText(loaded.text);
        m_form = loaded.form;
    });
}

void TForm2::FormHide() { Memo1->clear(); }

void TForm2::FormClose() { Memo1->clear(); }

void TForm2::Button1Click()
{
    messages::guarded([this] {
        if (!m_fileName)
            return;
        if (m_fileName->text().isEmpty()) {
            // Only names the file; the next "Salvar" writes it.
            if (SaveDialog1.execute(this))
                m_fileName->setText(SaveDialog1.fileName);
            return;
        }
        files::replaceText(local8Bit(m_fileName->text()),
                           memotext::toFile(memotext::textOf(Memo1), m_form));
    });
}
