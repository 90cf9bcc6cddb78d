/*
 * Declares a SoundSink that needs no sound hardware: frame counters and a steady-clock time point
 * take the place of a device's queue and clock. It overrides the interface's whole set of calls,
 * so a factory given to setSoundSinkFactory can return it for new titles.
 */
#pragma once

#include "platform/engines/playback/SoundSink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pnen {

// A sink that plays nothing but takes samples in real time.
class ClockedSink final : public SoundSink {
public:
    bool open(int rate, int channels) override;
    Outcome write(const int16_t *samples, size_t frames) override;
    Outcome drain() override;
    void pause() override;
    void resume() override;
    void interrupt() override;
    void reset() override;
    uint64_t playedFrames() override;
    void close() override;

private:
    void advanceLocked();
    Outcome waitUntilQueuedAtMost(std::unique_lock<std::mutex> &lock, uint64_t limit);

    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_rate = 48000;
    uint64_t m_queued = 0;
    uint64_t m_played = 0;
    bool m_running = false;
    bool m_interrupted = false;
    std::chrono::steady_clock::time_point m_tick;
};

} // namespace pnen
