#include "messages.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace messages {
namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, kApplicationTitle, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Wide enough for the title bar to show the whole caption beside its
    // icon and buttons, however short the message.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int width = QFontMetrics(box.font()).horizontalAdvance(kApplicationTitle) * 2 + 120;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // No parent: the box is application modal and Qt centres it on the
    // screen rather than over whichever window is active.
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

} // namespace messages
