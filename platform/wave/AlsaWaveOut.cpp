/*
 * Plays queued blocks on an ALSA device by treating them as one run of frames. doWrite gives each
 * block a start and end position; one thread writes frames with feed(), asks the device how far it
 * has played, and finishes the blocks that lie behind that point. Under m_lock, m_played <=
 * m_written <= m_queuedEnd holds. Pause and reset are handed to that thread and waited for, while
 * restart only clears a flag and wakes it.
 */
#include "platform/wave/AlsaWaveOut.h"

#include "platform/base/Environment.h"
#include "platform/wave/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <mutex>

namespace platform::wave {

namespace {

// How often the thread looks.
constexpr auto Tick = std::chrono::milliseconds(10);
constexpr snd_pcm_uframes_t MaxChunk = 4096;

} // namespace

bool alsaOutputOpens()
{
    return alsaPcmOpens(env::alsaDevice(), PcmStream::Playback);
}

AlsaWaveOut::AlsaWaveOut(std::string device) : m_device(std::move(device)) {}

AlsaWaveOut::~AlsaWaveOut()
{
    (void)close();
}

WaveResult AlsaWaveOut::doOpen(const WaveFormat &format)
{
    const WaveResult result = openAlsaPcm(m_device, PcmStream::Playback, format, m_pcm);
    if (result != WaveResult::Ok)
        return result;
    m_queue.clear();
    m_queuedEnd = m_written = m_played = 0;
    m_paused = m_stop = m_failed = false;
    m_request = Request::None;
    m_thread = std::thread([this] { run(); });
    return WaveResult::Ok;
}

void AlsaWaveOut::doClose()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // run() leaves only through m_stop, even when paused or idle, and the device may be closed
    // only once it has left.
    m_thread.join();
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    m_scratch = {};
}

WaveResult AlsaWaveOut::doWrite(WaveBuffer &buffer)
{
    {
        std::lock_guard guard(m_lock);
        if (m_failed)
            return WaveResult::DeviceError;
        // Whole frames only: 4410 bytes at 4 bytes a frame count as 1102 frames, and the last 2
        // bytes are not played.
        const std::uint64_t frames = buffer.length / std::uint32_t(deviceFormat().bytesPerFrame());
        m_queue.push_back({&buffer, m_queuedEnd, m_queuedEnd + frames});
        m_queuedEnd += frames;
    }
    m_wake.notify_all();
    return WaveResult::Ok;
}

// Waits until run() sets the request back to None, so calling it from that thread would never
// return.
void AlsaWaveOut::request(Request what)
{
    std::unique_lock lock(m_lock);
    m_request = what;
    m_wake.notify_all();
    m_answered.wait(lock, [this] { return m_request == Request::None; });
}

void AlsaWaveOut::doPause()
{
    request(Request::Pause);
}

void AlsaWaveOut::doRestart()
{
    {
        std::lock_guard guard(m_lock);
        m_paused = false;
    }
    m_wake.notify_all();
}

void AlsaWaveOut::doReset()
{
    request(Request::Reset);
}

std::uint64_t AlsaWaveOut::doPlayedFrames() const
{
    std::lock_guard guard(m_lock);
    return m_played;
}

void AlsaWaveOut::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_request != Request::None) {
            if (m_request == Request::Pause) {
                // The position must be read before the drop, which discards what the delay is
                // measured from. If 9000 frames are written and 7000 played, m_written goes back
                // to 7000 and feed() resumes there.
                updatePlayed();
                finishPlayed();
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
                // What the device held but had not played goes again.
                m_written = m_played;
                m_paused = true;
            } else {
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
                finishAll();
            }
            m_request = Request::None;
            m_answered.notify_all();
            continue;
        }
        if (m_stop)
            return;
        if (m_paused || m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const bool more = feed();
        updatePlayed();
        finishPlayed();
        if (!more)
            m_wake.wait_for(lock, Tick);
    }
}

// Writes what the device has room for; true when it should be called again
// at once (it took a chunk and more is waiting).
bool AlsaWaveOut::feed()
{
    if (m_failed)
        return false;
    if (m_written >= m_queuedEnd) {
        // Less than the start threshold may be all there is: start by hand.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && m_written > m_played)
            snd_pcm_start(m_pcm);
        return false;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
    if (avail < 0) {
        if (snd_pcm_recover(m_pcm, int(avail), 1) < 0)
            fail();
        return !m_failed;
    }
    if (avail == 0)
        return false;
    const auto entry = std::find_if(m_queue.begin(), m_queue.end(),
                                    [this](const Entry &e) { return e.end > m_written; });
    if (entry == m_queue.end())
        return false;
    const auto bytesPerFrame = std::size_t(deviceFormat().bytesPerFrame());
    // For a block at 1000 to 5000 with m_written at 1500 and 3000 frames of room, 3000 are offered
    // from 500 frames into the block.
    const std::uint64_t frames = std::min<std::uint64_t>({std::uint64_t(avail), entry->end - m_written, MaxChunk});
    const std::uint8_t *from = entry->buffer->data + (m_written - entry->start) * bytesPerFrame;
    const void *data = from;
    // At unity the device gets the block's own samples; scaleAndMeasure still runs, with no
    // destination.
    if (volumeIsUnity()) {
        scaleAndMeasure(from, nullptr, std::uint32_t(frames));
    } else {
        m_scratch.resize(frames * bytesPerFrame);
        scaleAndMeasure(from, m_scratch.data(), std::uint32_t(frames));
        data = m_scratch.data();
    }
    const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, data, snd_pcm_uframes_t(frames));
    if (written == -EAGAIN)
        return false;
    if (written < 0) {
        if (snd_pcm_recover(m_pcm, int(written), 1) < 0)
            fail();
        return !m_failed;
    }
    // ALSA may take fewer frames than offered; counting what it took makes the next call continue
    // from there.
    m_written += std::uint64_t(written);
    return true;
}

void AlsaWaveOut::updatePlayed()
{
    if (m_failed)
        return;
    switch (snd_pcm_state(m_pcm)) {
    case SND_PCM_STATE_RUNNING:
    case SND_PCM_STATE_DRAINING: {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) == 0) {
            const std::uint64_t held = std::uint64_t(std::max<snd_pcm_sframes_t>(delay, 0));
            // With 9000 written and a delay of 2000, 7000 have played. The clamp keeps the
            // position from running backwards when the delay is reported larger than before.
            const std::uint64_t played = m_written > held ? m_written - held : 0;
            m_played = std::clamp(played, m_played, m_written);
        }
        break;
    }
    case SND_PCM_STATE_XRUN:
        // The device ran dry: it played all it was given.
        m_played = m_written;
        // Prepared again so that later writes are accepted. The end of the sound is normally seen
        // here: once all is written, feed() returns early and the device runs dry.
        snd_pcm_prepare(m_pcm);
        break;
    default:
        break;
    }
}

void AlsaWaveOut::finishPlayed()
{
    while (!m_queue.empty() && m_queue.front().end <= m_played) {
        WaveBuffer &buffer = *m_queue.front().buffer;
        m_queue.pop_front();
        finishBuffer(buffer);
    }
}

void AlsaWaveOut::finishAll()
{
    while (!m_queue.empty()) {
        WaveBuffer &buffer = *m_queue.front().buffer;
        m_queue.pop_front();
        finishBuffer(buffer);
    }
    // Positions start again at 0; the queue is empty, so no entry still uses the old ones.
    m_queuedEnd = m_written = m_played = 0;
}

// A device that cannot recover hands its blocks back, so no player waits
// for sound that will not come; later writes report the failure.
void AlsaWaveOut::fail()
{
    m_failed = true;
    // Moving m_played to the end makes finishPlayed() hand back every queued block. m_failed stays
    // set until the next doOpen.
    m_played = m_written = m_queuedEnd;
    finishPlayed();
}

} // namespace platform::wave
