#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QWidget;

namespace vcl {

// The designs give outer window sizes with a frame of 4 pixels on each side
// and a 19-pixel caption; Qt sizes the client area. Converted once, here.
constexpr int kDesignFrameWidth = 8;
constexpr int kDesignFrameHeight = 27;
constexpr QSize clientSizeFromOuter(QSize outer)
{
    return QSize(outer.width() - kDesignFrameWidth, outer.height() - kDesignFrameHeight);
}
constexpr QSize outerSizeFromClient(QSize client)
{
    return QSize(client.width() + kDesignFrameWidth, client.height() + kDesignFrameHeight);
}

// The top-left corner that centres a box of `size` over `owner` (outer
// rectangles): owner.left + (owner.width - width) / 2, the same with the
// heights; the division truncates towards zero.
QPoint centeredOver(const QRect &owner, QSize size);
// Moves `form` so it is centred over `owner`, both as outer frames.
void centerOver(QWidget *form, const QWidget *owner);
// Raises the visible dialogs `window` opened (its child dialogs, each after
// the one that opened it) above it: a window manager that does not keep
// transients on top would leave them under the window it activated.
void raiseOpenDialogs(QWidget *window);

// Keeps a window at `topLeft` (outer size `size`) when its caption strip
// lies on one of the screens' available areas; otherwise the window is
// centred on the first screen. No screens: the position as given.
QPoint keepOnScreen(QPoint topLeft, QSize size, const std::vector<QRect> &screens);
// Moves `form` to a top-left corner read from a settings file, kept there
// by keepOnScreen against the screens' available areas. A stored value may
// lie anywhere in the integer range, so it is brought onto a screen before
// any geometry arithmetic of Qt's sees it.
void moveToStoredPosition(QWidget *form, QPoint stored);
// The available areas of the connected screens, the primary one first.
std::vector<QRect> availableScreenAreas();

} // namespace vcl
