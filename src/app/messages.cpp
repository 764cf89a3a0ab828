#include "messages.h"

#include "applicationwindow.h"
#include "designmetrics.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>

namespace messages {
namespace {

// An application-modal box, centred on the desktop however large its text
// makes it. It belongs to the application's window where the platform has
// one, as the program's windows do, so it adds no task bar button of its
// own; elsewhere it has no parent, and Qt makes it a dialog of the
// application rather than of whichever window is active.
class Box : public QMessageBox {
public:
    Box(Icon icon, const QString &text, StandardButtons buttons)
        : QMessageBox(icon, kApplicationTitle, text, buttons)
    {
        setTextFormat(Qt::PlainText);
        if (QWindow *owner = ApplicationWindow::find()) {
            winId();
            windowHandle()->setTransientParent(owner);
        }
    }

protected:
    // The box takes its final size as it is shown; Qt would centre it on
    // the window it belongs to.
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            designmetrics::centreOnDesktop(this);
    }
};

// Wide enough for the title bar to show the whole caption beside its icon
// and buttons, however short the message.
void widenForCaption(QMessageBox &box)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int width = QFontMetrics(box.font()).horizontalAdvance(kApplicationTitle) * 2 + 120;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void prepareBox(QMessageBox &box)
{
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    widenForCaption(box);
}

void showBox(QMessageBox::Icon icon, const QString &text)
{
    Box box(icon, text, QMessageBox::Ok);
    prepareBox(box);
    box.exec();
}

// The buttons of a question, in the order of Answer.
struct QuestionButtons {
    QPushButton *yes;
    QPushButton *no;
    QPushButton *cancel;

    Answer answerOf(const QMessageBox &box) const
    {
        if (box.clickedButton() == yes)
            return Answer::Yes;
        if (box.clickedButton() == no)
            return Answer::No;
        return cancel ? Answer::Cancel : Answer::No;
    }
};

QuestionButtons addQuestionButtons(QMessageBox &box, Choices choices)
{
    QuestionButtons buttons{box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole),
                            box.addButton(QStringLiteral("Não"), QMessageBox::NoRole),
                            choices == Choices::YesNoCancel
                                ? box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole)
                                : nullptr};
    box.setDefaultButton(buttons.yes);
    box.setEscapeButton(buttons.cancel ? buttons.cancel : buttons.no);
    widenForCaption(box);
    return buttons;
}

// A box that opens without waiting, modal to the application, and goes
// once it has been answered.
template <typename Prepare>
QMessageBox *openBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons standard,
                     Prepare &&prepare)
{
    auto *box = new Box(icon, text, standard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    prepare(*box);
    box->show();
    return box;
}

} // namespace

QString withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void showMessage(const QString &text) { showBox(QMessageBox::NoIcon, text); }

void showError(const QString &text) { showBox(QMessageBox::Critical, withFullStop(text)); }

Answer ask(const QString &question, Choices choices, const std::function<void(QMessageBox &)> &prepare)
{
    Box box(QMessageBox::Question, question, QMessageBox::NoButton);
    const QuestionButtons buttons = addQuestionButtons(box, choices);
    if (prepare)
        prepare(box);
    box.exec();
    return buttons.answerOf(box);
}

QMessageBox *askLater(const QString &question, Choices choices, const QObject *context,
                      std::function<void(Answer)> answered)
{
    return openBox(QMessageBox::Question, question, QMessageBox::NoButton, [&](QMessageBox &box) {
        const QuestionButtons buttons = addQuestionButtons(box, choices);
        QObject::connect(&box, &QMessageBox::finished, context,
                         [&box, buttons, answered = std::move(answered)] { answered(buttons.answerOf(box)); });
    });
}

QMessageBox *showErrorLater(const QString &text, const QObject *context, std::function<void()> closed)
{
    return openBox(QMessageBox::Critical, withFullStop(text), QMessageBox::Ok, [&](QMessageBox &box) {
        prepareBox(box);
        if (context && closed)
            QObject::connect(&box, &QMessageBox::finished, context, std::move(closed));
    });
}

QMessageBox *showMessageLater(const QString &text)
{
    return openBox(QMessageBox::NoIcon, text, QMessageBox::Ok, [](QMessageBox &box) { prepareBox(box); });
}

void withdraw(QMessageBox *box)
{
    if (!box)
        return;
    QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
    box->done(QDialog::Rejected);
}

} // namespace messages
