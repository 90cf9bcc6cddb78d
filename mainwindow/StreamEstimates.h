#pragma once

// The numbers a stream run shows: copy and encoding speed, remaining times
// and the overall estimate. Pure functions on numbers (milliseconds, KB of
// 1024 bytes for a track, KB of 1000 bytes for the encoder's speed).

#include <cstdint>
#include <string>
#include <vector>

// Rounds half to the even neighbour.
int64_t RoundHalfEven(double value);
// a * b / c rounded half away from zero; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// A duration as "m:ss" or, from one hour on, "h:mm:ss" (negative counts 0).
std::string MillisecondsText(int64_t ms);

// The size of a track of `frames` 2352-byte frames in KB.
int32_t TrackKBFromFrames(uint32_t frames);
// MB (2^20 bytes) of the given tracks' frames, summed exactly and rounded
// half to even once.
int32_t RemainingMBFromFrames(const std::vector<uint32_t> &frameCounts);

// Copy progress of a digital extraction: `progress` of `maximum` frames in
// `elapsedMs`.
struct CopyFigures {
    int32_t kbps = 0;          // measured extraction speed, KB per second
    std::string speedText;     // "%.1f X", 1.0 X being real time
    int32_t remainingMs = 0;   // MulDiv(elapsed, maximum, progress) - elapsed
};
// Needs progress > 0 and elapsedMs > 0; otherwise everything is 0 / "0.0 X".
CopyFigures CopyProgressFigures(int32_t trackKB, int32_t progress, int32_t maximum, int32_t elapsedMs);

// Encoding progress `v` of 500 after `elapsedMs`: the remaining time.
int32_t EncodeRemainingMs(int32_t v, int32_t elapsedMs);
// The encoder's measured speed (KB/s) from v of 500 of `wavBytes`; 0 when
// it cannot be measured.
int32_t MeasuredEncodeKBPS(int32_t v, int64_t wavBytes, int32_t elapsedMs);
// The smoothed speed: (measured + 4 old) div 5, or old when nothing measured.
int32_t SmoothedKBPS(int32_t measured, int32_t old);

struct OverallInput {
    int32_t trackRemainingMs = 0;   // the current track's capture
    int32_t encodeRemainingMs = -1; // -1: expected from the track's size
    int64_t elapsedMs = 0;          // since the run started
    int64_t trackElapsedMs = 0;     // since the current track started
    int32_t tracksDone = 0;         // selected tracks before the current one
    int32_t trackCount = 0;         // selected tracks of the run
    int32_t trackKB = 0;
    int32_t remainingMB = 0;        // the tracks after the current one
    int32_t cddaKBPS = 0;
    int32_t raKBPS = 0;
};
struct OverallFigures {
    int32_t encodeRemainingMs = 0;
    int64_t totalRemainingMs = 0;
    int32_t percent = 0; // 0..100
};
// The gauge follows the tracks: each selected track is an equal share, the
// current one counted by how far its capture and encode have come. The
// tracks after it take as long as the finished ones did on average; before
// any is finished, as long as the stored speeds say.
OverallFigures OverallProgress(const OverallInput &in);
