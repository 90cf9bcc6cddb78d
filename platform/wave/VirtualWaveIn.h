#pragma once

#include "platform/wave/WaveIn.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace platform::wave {

// Wave-in on the virtual card: a thread of its own wakes every 10 ms of
// real time and records the card's recording source up to the card's
// clock (virtualcard::clockFrames), converted to the open format. What it
// records of a line is what the line carried at those card frames, so a
// CD played into the CD line is recorded sample for sample at 44100 Hz.
class VirtualWaveIn final : public WaveIn {
public:
    VirtualWaveIn();
    ~VirtualWaveIn() override;
    const char *backendName() const override { return "virtual"; }

protected:
    WaveResult doOpen(const WaveFormat &format) override;
    void doClose() override;
    void doAddBuffer(WaveInBuffer &buffer) override;
    WaveResult doStart() override;
    void doStop() override;
    void doReset() override;
    std::uint64_t doRecordedFrames() const override;

private:
    void run();
    // Records what the clock has run past since the last look.
    void recordDue();
    std::uint64_t lineFrameOf(std::uint64_t frame) const;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::deque<WaveInBuffer *> m_queue;
    bool m_started = false;
    bool m_stop = false;
    std::uint64_t m_startLine = 0; // card frame where output frame 0 lies
    std::uint64_t m_done = 0;      // output frames taken since the start
    std::uint64_t m_recorded = 0;  // frames that went into blocks
    std::vector<std::int16_t> m_line;
};

} // namespace platform::wave
