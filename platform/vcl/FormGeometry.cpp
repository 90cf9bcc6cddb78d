/*
 * Places windows: centred over an owner, brought back from a stored corner, or raised above the
 * window that opened them. A stored corner goes from moveToStoredPosition to keepOnScreen, which
 * tests it against the rectangles of availableScreenAreas and falls back to centeredOver on the
 * first of them. Nothing is remembered between calls.
 */
#include "platform/vcl/FormGeometry.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace vcl {

QPoint centeredOver(const QRect &owner, QSize size)
{
    return QPoint(owner.left() + (owner.width() - size.width()) / 2,
                  owner.top() + (owner.height() - size.height()) / 2);
}

void centerOver(QWidget *form, const QWidget *owner)
{
    if (!form || !owner)
        return;
    form->move(centeredOver(owner->frameGeometry(), form->frameGeometry().size()));
}

void raiseOpenDialogs(QWidget *window)
{
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isWindow() && dialog->isVisible())
            dialog->raise();
}

QPoint keepOnScreen(QPoint topLeft, QSize size, const std::vector<QRect> &screens)
{
    if (screens.empty())
        return topLeft;
    // The caption strip is what the user needs to grab the window again.
    // Stored positions may be anything: measured in 64 bits, so one near the
    // ends of the integer range cannot wrap round onto a screen.
    const int64_t left = topLeft.x(), top = topLeft.y();
    for (const QRect &screen : screens) {
        const int64_t width = std::min<int64_t>(left + size.width(), int64_t(screen.left()) + screen.width())
                              - std::max<int64_t>(left, screen.left());
        const int64_t height = std::min<int64_t>(top + kDesignFrameHeight, int64_t(screen.top()) + screen.height())
                               - std::max<int64_t>(top, screen.top());
        // One screen alone must show 40 pixels across and 13 rows (27 / 2, truncated) of the
        // strip; parts on two screens are not added up. With a screen from 0 to 1920, a wide
        // window at left 1880 overlaps by 40 and stays, at 1881 by 39 and is centred.
        if (width >= 40 && height >= kDesignFrameHeight / 2)
            return topLeft;
    }
    return centeredOver(screens.front(), size);
}

void moveToStoredPosition(QWidget *form, QPoint stored)
{
    form->move(keepOnScreen(stored, outerSizeFromClient(form->size()), availableScreenAreas()));
}

std::vector<QRect> availableScreenAreas()
{
    std::vector<QRect> areas;
    // The order matters: keepOnScreen centres a lost window on the first entry.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    return areas;
}

} // namespace vcl
