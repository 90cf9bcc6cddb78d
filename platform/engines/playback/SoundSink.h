#pragma once

// What the playback engine needs of a sound device: a stream of 16-bit
// interleaved samples at a fixed rate, paced by the device's clock.
//
// Threads: the engine's play thread calls write(), drain() and reset();
// the caller's thread calls pause(), resume(), interrupt() and
// playedFrames() at any time. open() and close() are called while no other
// call runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pnen {

class SoundSink {
public:
    enum class Outcome { Done, Interrupted, Failed };

    virtual ~SoundSink() = default;

    // Opens the device for `channels` (1 or 2) at `rate` Hz, paused.
    [[nodiscard]] virtual bool open(int rate, int channels) = 0;
    // Hands `frames` frames to the device, blocking while its queue is full.
    // Interrupted when interrupt() was called and reset() has not been since.
    [[nodiscard]] virtual Outcome write(const int16_t *samples, size_t frames) = 0;
    // Blocks until everything written has played (interruptible likewise).
    [[nodiscard]] virtual Outcome drain() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Makes a running or later write or drain return Interrupted until reset().
    virtual void interrupt() = 0;
    // Drops what is queued; the played count starts again at 0; clears the
    // interruption; leaves pause as it was.
    virtual void reset() = 0;
    // Frames the device has played since open or the last reset.
    virtual uint64_t playedFrames() = 0;
    virtual void close() = 0;
};

// The device for a new title. Replaceable for tests (an empty function
// restores the default).
using SoundSinkFactory = std::function<std::unique_ptr<SoundSink>()>;
std::unique_ptr<SoundSink> createSoundSink();
void setSoundSinkFactory(SoundSinkFactory factory);

} // namespace pnen
