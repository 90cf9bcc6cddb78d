#pragma once

// One open title: its Ogg Opus file, the device it plays on, and the thread
// that decodes it into the device.

#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/engines/playback/SoundSink.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct OggOpusFile;

namespace pnen {

class TitlePlayer {
public:
    // Called on the play thread when play ends or fails (RA_NOTIFY_*).
    using Notify = std::function<void(int32_t kind, const std::string &text)>;

    // Opens `path` (relative to the current folder) on a new device, paused
    // at the start. RA_OK, or RA_E_NOFILE, RA_E_FORMAT, RA_E_DEVICE.
    [[nodiscard]] static RaResult open(const std::string &path, Notify notify, std::unique_ptr<TitlePlayer> &player);
    // Stops the play thread and closes the device and the file.
    ~TitlePlayer();
    TitlePlayer(const TitlePlayer &) = delete;
    TitlePlayer &operator=(const TitlePlayer &) = delete;

    // Any one caller thread.
    void begin();
    void pause();
    void seek(int32_t tenths);
    // Tenths of a second; the position is the length once the end played,
    // and below length - 1 while any of the title is still to sound.
    void status(int32_t &position, int32_t &length);
    void setVolume(int percent);

    static constexpr int kRate = 48000;

private:
    TitlePlayer(OggOpusFile *file, std::unique_ptr<SoundSink> sink, Notify notify);
    void run();
    void failLocked(const char *text);

    OggOpusFile *m_file;
    std::unique_ptr<SoundSink> m_sink;
    Notify m_notify;
    int m_channels = 2;
    int64_t m_totalFrames = 0;
    int32_t m_lengthTenths = 1;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_playing = false;   // begun and not paused
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_stop = false;
    std::optional<int64_t> m_seekTo; // a seek the play thread has yet to make
    bool m_seeking = false;          // the device's count is not yet from m_base
    int64_t m_base = 0;              // title frame at the device's frame 0
    int m_volume = 100;
    std::thread m_thread;
};

} // namespace pnen
