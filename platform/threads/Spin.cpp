#include "platform/threads/Spin.h"
#include "platform/threads/RecursiveLock.h"

#include <sched.h>

namespace platform {

namespace {

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

bool spinUntil(const std::function<bool()> &done, std::chrono::microseconds limit)
{
    // With one core to run on, spinning would only delay the peer.
    static const bool single = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2;
    }();
    if (done())
        return true;
    if (single)
        return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i)
            relax();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

void RecursiveLock::lock()
{
    for (int i = 0; i < 200; ++i) {
        if (m_mutex.try_lock())
            return;
        relax();
    }
    m_mutex.lock();
}

} // namespace platform
