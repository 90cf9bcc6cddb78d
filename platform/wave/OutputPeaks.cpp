/*
 * Keeps the highest left and right peak in two process-wide atomics; addOutputPeaks raises them,
 * takeOutputPeaks reads and zeroes each in one step.
 */
#include "platform/wave/OutputPeaks.h"

#include <atomic>

namespace platform::wave {

namespace {

std::atomic<int> g_left{0};
std::atomic<int> g_right{0};

void raise(std::atomic<int> &peak, int value)
{
    int seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so a higher peak from another thread ends the loop.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void addOutputPeaks(const PeakLevels &peaks)
{
    raise(g_left, peaks.left);
    raise(g_right, peaks.right);
}

PeakLevels takeOutputPeaks()
{
    return {g_left.exchange(0), g_right.exchange(0)};
}

} // namespace platform::wave
