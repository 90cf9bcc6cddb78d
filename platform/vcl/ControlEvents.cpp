/*
 * Hooks mouse handlers onto controls through event filters, so the controls need no subclasses.
 * Presses and moves go on to the control, while a left release stops at ClickFilter. Handlers run
 * through guard, which keeps their exceptions out of Qt's event delivery.
 */
#include "platform/vcl/ControlEvents.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vcl {

// Unlike ClickFilter, this installs itself nowhere: the caller puts it on each control it should
// watch.
PressFilter::PressFilter(QObject *parent, std::function<void()> action)
    : QObject(parent), m_action(std::move(action))
{
}

bool PressFilter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        guard(m_action);
    return false;
}

ClickFilter::ClickFilter(QWidget *control, std::function<void()> onClick)
    : QObject(control), m_onClick(std::move(onClick))
{
    control->installEventFilter(this);
}

bool ClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        guard(m_onClick);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MouseMoveTexts::add(QWidget *control, std::function<void(QPoint)> handler)
{
    if (!control)
        return;
    // Without tracking, Qt sends moves only while a button is held.
    control->setMouseTracking(true);
    control->installEventFilter(this);
    m_handlers[control] = std::move(handler);
    // Drops the entry with its control, so no later object at the same address can inherit the
    // handler.
    connect(control, &QObject::destroyed, this, [this, control] { m_handlers.erase(control); });
}

bool MouseMoveTexts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto found = m_handlers.find(watched);
        if (found != m_handlers.end()) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
            guard([&] { found->second(pos); });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vcl
