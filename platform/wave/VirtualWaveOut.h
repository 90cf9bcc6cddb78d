#pragma once

#include "platform/wave/WaveOut.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace platform::wave {

// Wave-out into the virtual card. A thread of its own plays the queue in
// slices of 10 ms of real time (longer in sound when the clock is sped
// up), each counted as played when the card's clock has run past its end; at clock rate 0 whole blocks play as soon as they
// come. Per sample it only scales (when the recorder is on) and measures.
class VirtualWaveOut final : public WaveOut {
public:
    VirtualWaveOut();
    ~VirtualWaveOut() override;
    const char *backendName() const override { return "virtual"; }

protected:
    WaveResult doOpen(const WaveFormat &format) override;
    void doClose() override;
    WaveResult doWrite(WaveBuffer &buffer) override;
    void doPause() override;
    void doRestart() override;
    void doReset() override;
    std::uint64_t doPlayedFrames() const override;

private:
    void run();
    void playSlice(WaveBuffer &buffer, std::uint32_t frames);

    using Clock = std::chrono::steady_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::deque<WaveBuffer *> m_queue;
    std::uint32_t m_headFrames = 0; // frames of the head block played
    std::uint64_t m_played = 0;
    bool m_paused = false;
    bool m_stop = false;
    bool m_running = false; // the clock runs from m_anchor
    Clock::time_point m_anchor;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace platform::wave
