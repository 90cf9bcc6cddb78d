/*
 * Hands out standard icons from a cache that holds those of one style at a time.
 */
#include "platform/vcl/StyleIcons.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace vcl {

QIcon styleIcon(const QWidget *control, QStyle::StandardPixmap which)
{
    static QPointer<QStyle> cachedFor;
    static QHash<int, QIcon> icons;
    QStyle *style = control->style();
    // The QPointer turns null when its style is destroyed, so a new style at the same address does
    // not inherit old icons.
    if (cachedFor != style) {
        icons.clear();
        cachedFor = style;
    }
    auto it = icons.constFind(which);
    if (it == icons.constEnd())
        it = icons.insert(which, style->standardIcon(which, nullptr, control));
    return *it;
}

} // namespace vcl
