#include "platform/vcl/FormGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

QPoint keepOnScreen(QPoint topLeft, QSize size, const std::vector<QRect> &screens)
{
    if (screens.empty())
        return topLeft;
    // The caption strip is what the user needs to grab the window again.
    const QRect caption(topLeft, QSize(size.width(), kDesignFrameHeight));
    for (const QRect &screen : screens) {
        const QRect common = screen.intersected(caption);
        if (common.width() >= 40 && common.height() >= kDesignFrameHeight / 2)
            return topLeft;
    }
    return centeredOver(screens.front(), size);
}

std::vector<QRect> availableScreenAreas()
{
    std::vector<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    return areas;
}

} // namespace vcl
