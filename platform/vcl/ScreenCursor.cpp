/*
 * Holds Qt's stack of override cursors to one shape, remembered in g_shape. Scopes save and
 * restore that shape, so nested ones must end in reverse order.
 */
#include "platform/vcl/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace vcl {

namespace {
Qt::CursorShape g_shape = Qt::ArrowCursor;
}

void setScreenCursor(Qt::CursorShape shape)
{
    // An equal shape is not enough to return early: Qt's override must also be present or absent
    // to match it.
    if (shape == g_shape && (shape == Qt::ArrowCursor) == (QGuiApplication::overrideCursor() == nullptr))
        return;
    g_shape = shape;
    if (shape == Qt::ArrowCursor) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
}

Qt::CursorShape screenCursor()
{
    return g_shape;
}

ScreenCursorScope::ScreenCursorScope(Qt::CursorShape shape)
    : m_saved(screenCursor())
{
    setScreenCursor(shape);
}

ScreenCursorScope::~ScreenCursorScope()
{
    setScreenCursor(m_saved);
}

} // namespace vcl
