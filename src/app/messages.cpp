#include "messages.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace messages {
namespace {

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

// No parent: the box is application modal and Qt centres it on the screen
// rather than over whichever window is active.
void showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, kApplicationTitle, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    widenForCaption(box);
    box.exec();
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
    QMessageBox box(QMessageBox::Question, kApplicationTitle, question, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    QPushButton *cancel = choices == Choices::YesNoCancel
                              ? box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole)
                              : nullptr;
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel ? cancel : no);
    widenForCaption(box);
    if (prepare)
        prepare(box);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
        return Answer::No;
    return cancel ? Answer::Cancel : Answer::No;
}

} // namespace messages
