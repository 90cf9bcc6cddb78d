#pragma once

// Brief spinning before a sleep, for hand-offs where the other thread is
// usually a few microseconds from delivering: a sleep and a wake-up cost
// far more than that, and far more again on a busy machine where the woken
// thread waits for a processor. Header-only, so libraries without Qt
// (PITREEL.DLL) use it too.

#include <chrono>
#include <sched.h>

namespace platform {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Whether spinning can pay off: with one processor to run on, the thread
// waited for cannot run meanwhile.
inline bool spinningHelps()
{
    static const bool helps = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
    }();
    return helps;
}

// Checks `done` over and over for up to `limit` and returns its last
// answer. Spin only where the peer runs on another core and the wait is
// short.
template <class Done>
bool spinUntil(Done done, std::chrono::microseconds limit)
{
    if (done())
        return true;
    if (!spinningHelps())
        return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (unsigned n = 1;; ++n) {
        cpuRelax();
        if (done())
            return true;
        if (n % 32 == 0 && std::chrono::steady_clock::now() >= end)
            return false;
    }
}

} // namespace platform
