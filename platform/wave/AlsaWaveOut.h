#pragma once

#include "platform/wave/WaveOut.h"

#include <condition_variable>
#include <deque>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace platform::wave {

// Whether the ALSA playback device wave-out would use (TUNEMILL_ALSA_DEVICE,
// else "default") opens now; it is closed again at once. Any thread.
bool alsaOutputOpens();

// Wave-out on an ALSA PCM. One thread makes every call on the open device
// (non-blocking writes, woken every 10 ms while sound is queued), so
// pause and reset are requests it carries out before they return. A block
// is done when snd_pcm_delay says the device has played past its end.
// Pause drops what the device holds and later writes it again from the
// played position, which works on devices that cannot pause.
class AlsaWaveOut final : public WaveOut {
public:
    explicit AlsaWaveOut(std::string device);
    ~AlsaWaveOut() override;
    const char *backendName() const override { return "alsa"; }

protected:
    WaveResult doOpen(const WaveFormat &format) override;
    void doClose() override;
    WaveResult doWrite(WaveBuffer &buffer) override;
    void doPause() override;
    void doRestart() override;
    void doReset() override;
    std::uint64_t doPlayedFrames() const override;

private:
    struct Entry {
        WaveBuffer *buffer;
        std::uint64_t start; // stream frames
        std::uint64_t end;
    };
    enum class Request { None, Pause, Reset };

    void run();
    void request(Request what);
    bool feed();
    void updatePlayed();
    void finishPlayed();
    void finishAll();
    void fail();

    std::string m_device;
    snd_pcm_t *m_pcm = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_answered;
    std::thread m_thread;
    std::deque<Entry> m_queue;
    std::uint64_t m_queuedEnd = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_played = 0;
    bool m_paused = false;
    bool m_stop = false;
    bool m_failed = false;
    Request m_request = Request::None;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace platform::wave
