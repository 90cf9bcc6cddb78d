/*
 * Holds at most one Qt timer id; both setters pass real changes to update(), which drops the old
 * id and asks for a new one if needed, and ticks come back through timerEvent.
 */
#include "platform/vcl/VclTimer.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QTimerEvent>

namespace vcl {

Timer::Timer(QObject *parent, int interval)
    : QObject(parent)
    , m_interval(interval)
{
}

Timer::~Timer()
{
    if (m_timerId)
        killTimer(m_timerId);
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    update();
}

void Timer::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    update();
}

void Timer::update()
{
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // 500 while enabled starts a timer; 0 or less leaves m_timerId at 0, so running() is false.
    if (m_enabled && m_interval > 0)
        m_timerId = startTimer(m_interval, Qt::PreciseTimer);
}

void Timer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId)
        return;
    if (onTimer)
        guard(onTimer);
}

} // namespace vcl
