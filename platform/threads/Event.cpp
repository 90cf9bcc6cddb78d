#include "platform/threads/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// One lock and one condition for every event of the process: a wait on
// several events then needs no registration, and the few threads of a
// process make the shared wake-ups cheap.
std::mutex &eventMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable &eventCondition()
{
    static std::condition_variable condition;
    return condition;
}

template<typename Ready>
bool waitFor(std::unique_lock<std::mutex> &lock, int timeoutMs, Ready ready)
{
    if (timeoutMs < 0) {
        eventCondition().wait(lock, ready);
        return true;
    }
    return eventCondition().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

Event::Event(Reset mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

void Event::set()
{
    {
        std::lock_guard lock(eventMutex());
        m_signalled = true;
    }
    eventCondition().notify_all();
}

void Event::reset()
{
    std::lock_guard lock(eventMutex());
    m_signalled = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(eventMutex());
    return m_signalled;
}

bool Event::wait(int timeoutMs)
{
    return waitAny({this}, timeoutMs) == 0;
}

int waitAny(std::initializer_list<Event *> events, int timeoutMs)
{
    std::unique_lock lock(eventMutex());
    int found = -1;
    auto ready = [&] {
        int i = 0;
        for (Event *event : events) {
            if (event->m_signalled) {
                found = i;
                return true;
            }
            ++i;
        }
        return false;
    };
    if (!waitFor(lock, timeoutMs, ready))
        return -1;
    Event *event = *(events.begin() + found);
    if (event->m_mode == Event::Reset::Auto)
        event->m_signalled = false;
    return found;
}

} // namespace platform
