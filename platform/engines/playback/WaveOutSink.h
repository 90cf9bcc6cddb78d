#pragma once

#include "platform/engines/playback/SoundSink.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::wave {
class WaveOut;
struct WaveBuffer;
} // namespace platform::wave

namespace pnen {

// The engine's device on wave-out: a ring of blocks written in turn, each
// reused once the device has handed it back.
class WaveOutSink final : public SoundSink {
public:
    WaveOutSink();
    ~WaveOutSink() override;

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
    static constexpr size_t kBlocks = 4;
    // 50 ms a block: four of them keep the device fed without queueing
    // so much that a seek or pause waits.
    static constexpr size_t kBlockFrames = 2400;

    struct Block;
    bool blockFree(size_t index) const;

    std::unique_ptr<platform::wave::WaveOut> m_out;
    std::array<std::unique_ptr<Block>, kBlocks> m_blocks;
    int m_channels = 2;
    size_t m_next = 0;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

} // namespace pnen
