#include "messages.h"

#include <QMessageBox>

namespace messages {
namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, kApplicationTitle, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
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
