#pragma once

// Brief spinning before a sleep, for hand-offs where the other thread is
// usually a few microseconds from done: a futex sleep and wake costs more
// than that, and far more on a busy machine where the woken thread waits for
// a processor.

#include <chrono>
#include <sched.h>

namespace cdda {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Whether spinning can pay off: with one processor the thread spun on cannot
// run meanwhile.
inline bool spinningHelps()
{
    static const bool helps = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
    }();
    return helps;
}

// Spins while busy() holds, at most `limit`.
template <class Busy>
void spinWhile(Busy busy, std::chrono::microseconds limit)
{
    if (!spinningHelps())
        return;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned n = 1; busy(); ++n) {
        cpuRelax();
        if (n % 32 == 0 && std::chrono::steady_clock::now() >= until)
            return;
    }
}

} // namespace cdda
