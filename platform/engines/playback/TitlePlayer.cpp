/*
 * Plays one Ogg Opus file on a thread of its own. The caller's methods only change state under
 * m_lock and wake that thread; run() acts on the state, and releases the lock to decode, seek in
 * the file or write to the device, so callers don't wait for those. A seek or the destructor also
 * interrupts the device, which frees a blocked write or drain. Notifications are sent with m_lock
 * held, so the receiver must not call back into the player.
 */
#include "platform/engines/playback/TitlePlayer.h"

#include "platform/base/Paths.h"

#include <opusfile.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pnen {

namespace {

constexpr int64_t kFramesPerTenth = TitlePlayer::kRate / 10;
// The longest packet Opus has: 120 ms.
constexpr int kChunkFrames = 5760;

} // namespace

RaResult TitlePlayer::open(const std::string &path, Notify notify, std::unique_ptr<TitlePlayer> &player)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec)
        return RA_E_NOFILE;
    // Only a regular file plays: a pipe would hold the open up and a device
    // never ends.
    const int fd = platform::openRegularFile(full, O_RDONLY);
    if (fd < 0)
        return RA_E_NOFILE;
    OpusFileCallbacks callbacks {};
    void *stream = op_fdopen(&callbacks, fd, "rb");
    if (!stream) {
        ::close(fd);
        return RA_E_NOFILE;
    }
    int error = 0;
    OggOpusFile *file = op_open_callbacks(stream, &callbacks, nullptr, 0, &error);
    if (!file) {
        // A failed open leaves the stream to its caller.
        (void)callbacks.close(stream);
        return error == OP_EFAULT ? RA_E_NOFILE : RA_E_FORMAT;
    }
    const int channels = op_channel_count(file, -1);
    const ogg_int64_t total = op_pcm_total(file, -1);
    // A negative total means the length cannot be told. More than one link is refused because each
    // link may have its own channel count, while the device is opened for one.
    if (total < 0 || channels < 1 || channels > 2 || op_link_count(file) != 1) {
        op_free(file);
        return RA_E_FORMAT;
    }
    std::unique_ptr<SoundSink> sink = createSoundSink();
    if (!sink || !sink->open(kRate, channels)) {
        op_free(file);
        return RA_E_DEVICE;
    }
    std::unique_ptr<TitlePlayer> made(new TitlePlayer(file, std::move(sink), std::move(notify)));
    made->m_channels = channels;
    made->m_totalFrames = total;
    // Rounded to the nearest tenth, and at least 1 so that a very short
    // title still shows an end.
    made->m_lengthTenths = int32_t(std::max<int64_t>(1, (total + kFramesPerTenth / 2) / kFramesPerTenth));
    // Started last, since run() reads m_channels without the lock.
    made->m_thread = std::thread([p = made.get()] { p->run(); });
    player = std::move(made);
    return RA_OK;
}

TitlePlayer::TitlePlayer(OggOpusFile *file, std::unique_ptr<SoundSink> sink, Notify notify)
    : m_file(file), m_sink(std::move(sink)), m_notify(std::move(notify))
{
}

TitlePlayer::~TitlePlayer()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock so it cannot fall between run()'s test and its wait, where the
        // wake-up would be lost.
        m_stop = true;
        m_sink->interrupt();
    }
    m_wake.notify_all();
    // The thread uses both the device and the file, so it must have ended before either is closed.
    if (m_thread.joinable())
        m_thread.join();
    m_sink->close();
    op_free(m_file);
}

void TitlePlayer::begin()
{
    {
        std::lock_guard lock(m_lock);
        // Only a seek clears these two flags.
        if (m_atEnd || m_failed)
            return;
        m_playing = true;
        m_sink->resume();
    }
    m_wake.notify_all();
}

void TitlePlayer::pause()
{
    std::lock_guard lock(m_lock);
    m_playing = false;
    m_sink->pause();
}

void TitlePlayer::seek(int32_t tenths)
{
    {
        std::lock_guard lock(m_lock);
        // Widened to 64 bits before multiplying, as a large count of tenths times 4800 overflows
        // 32 bits. Negative positions become 0.
        const int64_t target = std::clamp<int64_t>(int64_t(tenths) * kFramesPerTenth, 0, m_totalFrames);
        m_seekTo = target;
        // Set at once, so status() shows the target before the play thread has moved.
        m_base = target;
        m_seeking = true;
        m_atEnd = false;
        m_failed = false;
        // Under the lock, so the play thread's reset always follows it.
        m_sink->interrupt();
    }
    m_wake.notify_all();
}

void TitlePlayer::status(int32_t &position, int32_t &length)
{
    std::lock_guard lock(m_lock);
    length = m_lengthTenths;
    if (m_atEnd) {
        position = m_lengthTenths;
        return;
    }
    // During a seek the device's count still belongs to the old position and must not be added. In
    // a title of 480000 frames, or 100 tenths, frame 475200 is tenth 99 but is reported as 98.
    const int64_t frames = m_seeking ? m_base : m_base + int64_t(m_sink->playedFrames());
    // Callers take length - 1 as the end and close the title, so a title
    // still sounding stays below that; only the end itself shows the length.
    position = frames >= m_totalFrames
                   ? m_lengthTenths
                   : int32_t(std::clamp<int64_t>(frames / kFramesPerTenth, 0, std::max(0, m_lengthTenths - 2)));
}

void TitlePlayer::setVolume(int percent)
{
    std::lock_guard lock(m_lock);
    m_volume = std::clamp(percent, 0, 100);
}

// The caller must hold m_lock.
void TitlePlayer::failLocked(const char *text)
{
    m_failed = true;
    m_playing = false;
    m_notify(RA_NOTIFY_ERROR, text);
}

void TitlePlayer::run()
{
    std::vector<int16_t> samples(size_t(kChunkFrames) * size_t(m_channels));
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        // Looked at before the playing test, so a seek is also carried out while paused.
        if (m_seekTo) {
            const int64_t target = *m_seekTo;
            m_seekTo.reset();
            lock.unlock();
            m_sink->reset();
            const int rc = op_pcm_seek(m_file, target);
            lock.lock();
            // A newer seek arrived while the lock was free; m_seeking stays set and the next round
            // goes to the newer target.
            if (m_seekTo)
                continue;
            m_seeking = false;
            if (rc < 0)
                failLocked("The title's data is damaged: seeking failed.");
            continue;
        }
        if (!m_playing || m_atEnd || m_failed) {
            // Needs no condition of its own: the loop tests everything again after any wake-up.
            m_wake.wait(lock);
            continue;
        }
        const int volume = m_volume;
        lock.unlock();
        const int frames = op_read(m_file, samples.data(), int(samples.size()), nullptr);
        SoundSink::Outcome outcome = SoundSink::Outcome::Done;
        if (frames > 0) {
            // At volume 50 a sample of -1001 becomes -500; the division drops the fraction.
            if (volume < 100)
                for (int i = 0; i < frames * m_channels; ++i)
                    samples[size_t(i)] = int16_t(samples[size_t(i)] * volume / 100);
            outcome = m_sink->write(samples.data(), size_t(frames));
        } else if (frames == 0) {
            outcome = m_sink->drain();
        }
        lock.lock();
        // The chunk is given up; the next round finds the stop or the seek that caused this.
        if (outcome == SoundSink::Outcome::Interrupted)
            continue;
        if (frames < 0) {
            failLocked("The title's data is damaged.");
        } else if (outcome == SoundSink::Outcome::Failed) {
            failLocked("The sound device failed.");
        } else if (frames == 0) {
            // Reached only after drain() has finished, so the end is not reported while samples
            // are still queued.
            m_atEnd = true;
            m_playing = false;
            m_notify(RA_NOTIFY_ENDED, "");
        }
    }
}

} // namespace pnen
