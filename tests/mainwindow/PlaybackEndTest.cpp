/*
 * Feeds PlaybackEndWatch scripted progress ticks and checks its verdict after each one. The
 * verdict depends on earlier ticks, so every case gets a fresh watch: not playing at 20500 ms
 * gives false, and not playing again at 21000 ms gives true. Near the track's length one such tick
 * is enough, as 59500 of 60000 shows.
 */
#include "mainwindow/PlaybackEnd.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Read {
    bool playing;
    int64_t recordedMs;
    bool ended;
};

struct Case {
    const char *name;
    std::vector<Read> reads; // one per progress tick of a 60-second track
};

} // namespace

TEST(PlaybackEndWatch, OneStrayStatusDoesNotEndTheRecording)
{
    const int64_t track = 60000;
    const Case cases[] = {
        {"a play that runs to its end", {{true, 500, false}, {true, 30000, false}, {false, 60200, true}}},
        {"a moment of 'not playing' as the play starts",
         {{false, 100, false}, {true, 600, false}, {true, 1100, false}}},
        {"a seek in the middle", {{true, 20000, false}, {false, 20500, false}, {true, 21000, false}}},
        {"a drive that stops early, read twice", {{true, 20000, false}, {false, 20500, false}, {false, 21000, true}}},
        {"the recording holds the track less one tick", {{true, 59000, false}, {false, 59500, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackEndWatch watch;
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(watch.Ended(c.reads[i].playing, c.reads[i].recordedMs, track), c.reads[i].ended) << "tick " << i;
    }
    // A new track starts with a clean count.
    PlaybackEndWatch watch;
    EXPECT_FALSE(watch.Ended(false, 100, track));
    // Without this the next read would be the second 'not playing' in a row, which ends the
    // recording in the table above.
    watch.Reset();
    EXPECT_FALSE(watch.Ended(false, 100, track));
}
