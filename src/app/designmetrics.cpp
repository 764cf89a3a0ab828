#include "designmetrics.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace designmetrics {
namespace {

constexpr const char *kScaleProperty = "designScale";

// Edges are scaled, not sizes, so that controls that meet in the design
// still meet, and a control flush with the client area's edge stays so.
QRect scaled(const QRect &r, qreal factor)
{
    const auto s = [factor](int v) { return qRound(v * factor); };
    return QRect(QPoint(s(r.x()), s(r.y())), QPoint(s(r.x() + r.width()) - 1, s(r.y() + r.height()) - 1));
}

// The controls that a layout places by hand: the form's own children and
// those of its tab pages, not the parts Qt's composite widgets are made of.
QList<QWidget *> placedControls(QWidget *form)
{
    QList<QWidget *> controls;
    for (QWidget *child : form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        controls.append(child);
        if (auto *pages = qobject_cast<QTabWidget *>(child)) {
            for (int i = 0; i < pages->count(); ++i)
                controls += pages->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        }
    }
    return controls;
}

// How much larger than the design face this one is. On Windows the text
// height alone tells, since its dialog faces share the design face's
// proportions; elsewhere a face of the same height may be a fifth wider.
// The labels, which the layout sizes exactly to their captions in the
// design face, tell how much wider.
qreal scaleFactor(const QFont &font, const QList<QWidget *> &controls)
{
    const QFontMetrics metrics(font);
    const qreal byHeight = qreal(metrics.height()) / kDesignTextHeight;
    int designWidth = 0;
    int width = 0;
    for (const QWidget *control : controls) {
        if (const auto *label = qobject_cast<const QLabel *>(control)) {
            designWidth += label->width();
            width += metrics.horizontalAdvance(label->text());
        }
    }
    const qreal byWidth = designWidth > 0 ? qreal(width) / designWidth : 0.0;
    return std::max(byHeight, byWidth);
}

} // namespace

int frameSafeLength(int length, qreal devicePixelRatio)
{
    for (const int step : {0, -1, 1, -2, 2}) {
        const qreal device = (length + step) * devicePixelRatio;
        if (device - std::floor(device) < 0.5 - 1e-6)
            return length + step;
    }
    return length;
}

QFont windowFont()
{
    // The classic dialog face, or its TrueType successor, or the dialog face
    // of later Windows; elsewhere whatever sans-serif face the system has.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void apply(QWidget *form, QSize designClient, std::optional<qreal> given)
{
    const QList<QWidget *> controls = placedControls(form);
    const qreal factor = given ? *given : scaleFactor(form->font(), controls);
    const qreal ratio = form->devicePixelRatioF();
    for (QWidget *control : controls) {
        control->setGeometry(scaled(control->geometry(), factor));
        // Labels size themselves to their caption, whatever the face.
        if (auto *label = qobject_cast<QLabel *>(control))
            label->resize(label->sizeHint().expandedTo(label->size()));
        if (qobject_cast<QAbstractScrollArea *>(control))
            control->resize(frameSafeLength(control->width(), ratio), frameSafeLength(control->height(), ratio));
    }
    // Fields take text of any length, as Windows' edit controls do; Qt's
    // would cut a paste at 32,767 characters.
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        field->setMaxLength(std::numeric_limits<int>::max());
    form->setFixedSize(qRound(designClient.width() * factor),
                       qRound(designClient.height() * factor));
    form->setProperty(kScaleProperty, factor);
}

qreal scaleOf(const QWidget *form) { return form->property(kScaleProperty).toReal(); }

void centreOnDesktop(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace designmetrics
