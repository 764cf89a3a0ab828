// The windows' places and sizes are designed for a font 13 pixels high.
// Fonts differ across systems and settings, so when the window's font is of
// another height every place, size and the client area grow or shrink with
// it, and captions keep fitting.
#pragma once

#include <QFont>
#include <QSize>

#include <optional>

class QWidget;

namespace designmetrics {

inline constexpr int kDesignTextHeight = 13;

// The windows' font: 8 points of the classic dialog face, or the closest
// sans-serif face this system has. A form sets it before creating its
// controls, which then take it on as they are made.
QFont windowFont();

// A window of fixed size that can be minimized but not maximized.
inline constexpr Qt::WindowFlags kFixedWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Scales the controls laid out on form (and on its tab pages) to the form's
// font, or by the factor given, and fixes the client area at designClient,
// scaled the same way. Its fields take text of any length.
void apply(QWidget *form, QSize designClient, std::optional<qreal> factor = std::nullopt);

// A text box's length (width or height) as apply() gives it: the nearest
// one, at most two pixels off, that covers a whole number of device pixels
// or rounds down to one. At a fractional screen scale (125 % on Windows at
// 120 pixels per inch) Windows' theme draws the box's frame into a buffer
// of its length in device pixels rounded, then fits that into the box:
// rounded up by half a pixel, the frame's last line is squeezed out.
int frameSafeLength(int length, qreal devicePixelRatio);

// The factor apply() scaled the form's layout by.
qreal scaleOf(const QWidget *form);

// Places a window that is about to be shown in the middle of the desktop.
void centreOnDesktop(QWidget *window);

} // namespace designmetrics
