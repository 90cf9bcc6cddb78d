#pragma once

#include <cstdint>

// Decides, tick by tick, when the CD playback a recording follows has
// ended. A drive that starts to play, or seeks, may answer "not playing"
// for a moment; one such answer must not end the recording and leave a
// truncated track. The end needs two answers in a row, or one once the
// recording holds the whole track (less one tick).
class PlaybackEndWatch {
public:
    static constexpr int64_t TickMs = 500;

    void Reset() { m_notPlaying = 0; }
    // `playing`: the drive's status at this tick. True when the track has ended.
    bool Ended(bool playing, int64_t recordedMs, int64_t trackMs)
    {
        if (playing) {
            m_notPlaying = 0;
            return false;
        }
        ++m_notPlaying;
        return m_notPlaying >= 2 || recordedMs + TickMs >= trackMs;
    }

private:
    int m_notPlaying = 0;
};
