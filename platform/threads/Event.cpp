#include "platform/threads/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// One lock for every event of the process keeps a wait on several events
// simple; each waiter has its own condition, so a set wakes only the
// threads that wait on that event.
std::mutex &eventMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

struct Event::Waiter {
    std::condition_variable condition;
};

Event::Event(Reset mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

Event::~Event() = default;

void Event::set()
{
    // Waiters were woken when it became set; a waiter that came later saw
    // it set and did not sleep.
    if (m_signalled.load())
        return;
    std::lock_guard lock(eventMutex());
    m_signalled = true;
    for (Waiter *waiter : m_waiters)
        waiter->condition.notify_one();
}

void Event::reset()
{
    m_signalled = false;
}

bool Event::isSet() const
{
    return m_signalled.load();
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
    if (!ready()) {
        if (timeoutMs == 0)
            return -1;
        Event::Waiter waiter;
        for (Event *event : events)
            event->m_waiters.push_back(&waiter);
        bool signalled = true;
        if (timeoutMs < 0)
            waiter.condition.wait(lock, ready);
        else
            signalled = waiter.condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        for (Event *event : events)
            std::erase(event->m_waiters, &waiter);
        if (!signalled)
            return -1;
    }
    Event *event = *(events.begin() + found);
    if (event->m_mode == Event::Reset::Auto)
        event->m_signalled = false;
    return found;
}

} // namespace platform
