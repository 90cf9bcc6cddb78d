/*
 * Records from an ALSA device on one thread that fills queued blocks in the order they were added.
 * The calling side changes the queue and flags under m_lock and wakes run(), which carries out
 * requests first and otherwise alternates capture() with short waits on the device. The lock is
 * released around device reads and waits, so blocks can be added meanwhile. Only that thread takes
 * blocks off the queue while it runs, and doClose joins it before the device is closed.
 */
#include "platform/wave/AlsaWaveIn.h"

#include "platform/base/Environment.h"
#include "platform/wave/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform::wave {

namespace {

// Longest single wait on the device, and so about how long a request can go unnoticed while
// recording runs.
constexpr int WaitMs = 10;

} // namespace

bool alsaCaptureOpens()
{
    return alsaPcmOpens(env::alsaCaptureDevice(), PcmStream::Capture);
}

AlsaWaveIn::AlsaWaveIn(std::string device) : m_device(std::move(device)) {}

AlsaWaveIn::~AlsaWaveIn()
{
    (void)close();
}

bool AlsaWaveIn::supports(const WaveFormat &format) const
{
    const std::vector<bool> takes = alsaPcmTakes(m_device, PcmStream::Capture, {format});
    return !takes.empty() && takes.front();
}

std::optional<std::uint32_t> AlsaWaveIn::formatBits() const
{
    std::vector<WaveFormat> formats;
    for (int bit = 0; bit < StandardFormats; ++bit)
        formats.push_back(standardFormat(bit));
    const std::vector<bool> takes = alsaPcmTakes(m_device, PcmStream::Capture, formats);
    if (takes.empty())
        return std::nullopt;
    // Bit n stands for standardFormat(n): if only formats 0 and 2 are taken, the result is 1 | 4 =
    // 5. A device that opens but takes none gives 0, unlike the nullopt above.
    std::uint32_t bits = 0;
    for (int bit = 0; bit < StandardFormats; ++bit)
        if (takes[std::size_t(bit)])
            bits |= 1u << bit;
    return bits;
}

WaveResult AlsaWaveIn::doOpen(const WaveFormat &format)
{
    const WaveResult result = openAlsaPcm(m_device, PcmStream::Capture, format, m_pcm);
    if (result != WaveResult::Ok)
        return result;
    m_queue.clear();
    m_recorded = 0;
    m_running = m_stop = false;
    m_request = Request::None;
    // If the thread cannot be made, the device is closed before the exception goes on, so it is
    // not left open without a reader.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        throw;
    }
    return WaveResult::Ok;
}

void AlsaWaveIn::doClose()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread must be gone before the device is closed, since it may still be waiting on or
    // reading from m_pcm.
    m_thread.join();
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
}

void AlsaWaveIn::doAddBuffer(WaveInBuffer &buffer)
{
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(&buffer);
    }
    m_wake.notify_all();
}

// Hands one request to the thread and blocks until run() has set it back to None. Called from that
// thread itself, it would wait forever.
void AlsaWaveIn::request(Request what)
{
    std::unique_lock lock(m_lock);
    m_request = what;
    m_wake.notify_all();
    m_answered.wait(lock, [this] { return m_request == Request::None; });
}

WaveResult AlsaWaveIn::doStart()
{
    request(Request::Start);
    std::lock_guard guard(m_lock);
    return m_answer;
}

void AlsaWaveIn::doStop()
{
    request(Request::Stop);
}

void AlsaWaveIn::doReset()
{
    request(Request::Reset);
}

std::uint64_t AlsaWaveIn::doRecordedFrames() const
{
    std::lock_guard guard(m_lock);
    return m_recorded;
}

void AlsaWaveIn::finishHead(bool evenEmpty)
{
    // Stop passes false, so an untouched head block stays queued for the next start; full blocks
    // and reset pass true.
    if (m_queue.empty() || (!evenEmpty && m_queue.front()->bytesRecorded == 0))
        return;
    WaveInBuffer *head = m_queue.front();
    m_queue.pop_front();
    finishBuffer(*head);
}

bool AlsaWaveIn::capture(std::unique_lock<std::mutex> &lock)
{
    const auto bytesPerFrame = std::uint32_t(deviceFormat().bytesPerFrame());
    std::vector<std::uint8_t> spill;
    // A few reads per look at most, so requests are seen between them even
    // on a device that always has more.
    for (int pass = 0; pass < 16 && m_request == Request::None; ++pass) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
        if (avail < 0) {
            // After an overrun, recover only prepares the stream again; capture has to be started
            // by hand before more data arrives.
            if (snd_pcm_recover(m_pcm, int(avail), 1) < 0 || snd_pcm_start(m_pcm) < 0)
                return false;
            continue;
        }
        if (avail == 0)
            return true;
        std::uint8_t *to = nullptr;
        snd_pcm_uframes_t room = 0;
        if (m_queue.empty()) {
            // No block to record into: the device is drained all the same.
            spill.resize(std::size_t(avail) * bytesPerFrame);
            to = spill.data();
            room = snd_pcm_uframes_t(avail);
        } else {
            WaveInBuffer &head = *m_queue.front();
            to = head.data + head.bytesRecorded;
            // With 4-byte frames, a 1000-byte block holding 900 has room for 25 frames; if 100 are
            // available, 25 are read, the block is full and finished, and later passes take the
            // rest.
            room = (head.length - head.bytesRecorded) / bytesPerFrame;
        }
        const snd_pcm_uframes_t want = std::min<snd_pcm_uframes_t>(room, snd_pcm_uframes_t(avail));
        lock.unlock();
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, to, want);
        lock.lock();
        if (got == -EAGAIN)
            return true;
        if (got < 0) {
            if (snd_pcm_recover(m_pcm, int(got), 1) < 0 || snd_pcm_start(m_pcm) < 0)
                return false;
            continue;
        }
        if (to == spill.data())
            continue;
        // Still the same block as before the unlock: other threads only append to the queue.
        WaveInBuffer &head = *m_queue.front();
        head.bytesRecorded += std::uint32_t(got) * bytesPerFrame;
        m_recorded += std::uint64_t(got);
        if (head.length - head.bytesRecorded < bytesPerFrame)
            finishHead(true);
    }
    return true;
}

void AlsaWaveIn::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_request != Request::None) {
            switch (m_request) {
            case Request::Start:
                m_answer = (snd_pcm_prepare(m_pcm) == 0 && snd_pcm_start(m_pcm) == 0) ? WaveResult::Ok
                                                                                      : WaveResult::DeviceError;
                m_running = m_answer == WaveResult::Ok;
                break;
            case Request::Stop:
                snd_pcm_drop(m_pcm);
                m_running = false;
                finishHead(false);
                break;
            case Request::Reset:
                snd_pcm_drop(m_pcm);
                m_running = false;
                while (!m_queue.empty())
                    finishHead(true);
                m_recorded = 0;
                break;
            case Request::None:
                break;
            }
            m_request = Request::None;
            m_answered.notify_all();
            continue;
        }
        if (!m_running) {
            m_wake.wait(lock);
            continue;
        }
        if (!capture(lock)) {
            // A device that failed for good records nothing more; the
            // blocks stay queued until stop, reset or close hands them back.
            m_running = false;
            continue;
        }
        lock.unlock();
        snd_pcm_wait(m_pcm, WaitMs);
        lock.lock();
    }
}

} // namespace platform::wave
