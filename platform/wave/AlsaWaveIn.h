#pragma once

#include "platform/wave/WaveIn.h"

#include <condition_variable>
#include <deque>
#include <string>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace platform::wave {

// Whether the ALSA capture device wave-in would use (TUNEMILL_ALSA_CAPTURE,
// else "default") opens now; it is closed again at once. Any thread.
bool alsaCaptureOpens();

// Wave-in on an ALSA capture PCM. One thread makes every call on the open
// device: it reads what the device has captured into the head block,
// waiting on the device up to 10 ms at a time; start, stop and reset are
// requests it carries out before they return.
class AlsaWaveIn final : public WaveIn {
public:
    explicit AlsaWaveIn(std::string device);
    ~AlsaWaveIn() override;
    const char *backendName() const override { return "alsa"; }
    bool supports(const WaveFormat &format) const override;
    std::optional<std::uint32_t> formatBits() const override;

protected:
    WaveResult doOpen(const WaveFormat &format) override;
    void doClose() override;
    void doAddBuffer(WaveInBuffer &buffer) override;
    WaveResult doStart() override;
    void doStop() override;
    void doReset() override;
    std::uint64_t doRecordedFrames() const override;

private:
    enum class Request { None, Start, Stop, Reset };
    void run();
    void request(Request what);
    // Reads what the device holds into queued blocks; false on a failure
    // the device could not recover from.
    bool capture(std::unique_lock<std::mutex> &lock);
    void finishHead(bool evenEmpty);

    std::string m_device;
    snd_pcm_t *m_pcm = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_answered;
    std::thread m_thread;
    std::deque<WaveInBuffer *> m_queue;
    std::uint64_t m_recorded = 0;
    bool m_running = false;
    bool m_stop = false;
    Request m_request = Request::None;
    WaveResult m_answer = WaveResult::Ok;
};

} // namespace platform::wave
