#pragma once

#include <atomic>
#include <initializer_list>
#include <vector>

namespace platform {

// A kernel-style event: auto-reset (a successful wait consumes the signal)
// or manual-reset (stays set until reset). Any thread may set, reset or
// wait. Timeouts are in milliseconds; Infinite waits without limit.
// Setting an event that is set already, testing and resetting take no lock,
// so a producer may signal at every block for next to nothing.
class Event {
public:
    enum class Reset { Auto, Manual };
    static constexpr int Infinite = -1;

    explicit Event(Reset mode, bool signalled = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when the event was signalled within the timeout.
    bool wait(int timeoutMs = Infinite);

private:
    friend int waitAny(std::initializer_list<Event *> events, int timeoutMs);
    struct Waiter;
    Reset m_mode;
    std::atomic<bool> m_signalled;
    std::vector<Waiter *> m_waiters;
};

// Waits until one of the events is signalled and returns its position in
// the list (the first signalled one wins, so put the most urgent first);
// -1 on time-out. An auto-reset event that is returned is consumed.
int waitAny(std::initializer_list<Event *> events, int timeoutMs = Event::Infinite);

} // namespace platform
