/*
 * Turns frame counts, progress and elapsed times into sizes, speeds and remaining times. Zero
 * divisors are caught before dividing, and large products are formed in 64 bits or as doubles. The
 * figures for one track feed OverallProgress, which adds the other tracks; nothing is stored
 * between calls.
 */
#include "mainwindow/StreamEstimates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int64_t RoundHalfEven(double value)
{
    return int64_t(std::nearbyint(value)); // the default rounding mode is to even
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t product = int64_t(a) * b;
    int64_t q = product / c;
    const int64_t r = product % c;
    // Division truncates toward zero, so a remainder of at least half the divisor moves q one away
    // from zero: 5 * 1 / 2 gives q 2, r 1, result 3, and -5 gives -3.
    if (r != 0 && 2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        q += ((product < 0) != (c < 0)) ? -1 : 1;
    return int32_t(q);
}

std::string MillisecondsText(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    const int64_t seconds = ms / 1000;
    char text[48];
    if (ms >= 3600000)
        std::snprintf(text, sizeof text, "%lld:%2.2lld:%2.2lld", (long long)(seconds / 3600),
                      (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%2.2lld", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

int32_t TrackKBFromFrames(uint32_t frames)
{
    return int32_t(int64_t(frames) * 2352 / 1024);
}

int32_t RemainingMBFromFrames(const std::vector<uint32_t> &frameCounts)
{
    int64_t bytes = 0;
    for (uint32_t frames : frameCounts)
        bytes += int64_t(frames) * 2352;
    return int32_t(RoundHalfEven(double(bytes) / 1048576.0));
}

CopyFigures CopyProgressFigures(int32_t trackKB, int32_t progress, int32_t maximum, int32_t elapsedMs)
{
    CopyFigures f;
    f.speedText = "0.0 X";
    if (progress <= 0 || elapsedMs <= 0 || maximum <= 0)
        return f;
    // With 17226 KB, 3750 of 7500 frames and 10000 ms: 8613 KB in 10 s is 861 KB/s, 882000 bytes
    // per second is "5.0 X", and 20000 - 10000 leaves 10000 ms.
    f.kbps = int32_t(RoundHalfEven(double(trackKB) * (double(progress) / maximum) * 1000.0 / elapsedMs));
    const double bytesPerSecond = double(progress) * 2352.0 / (elapsedMs * 0.001);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f X", bytesPerSecond / 176400.0);
    f.speedText = text;
    f.remainingMs = MulDiv(elapsedMs, maximum, progress) - elapsedMs;
    return f;
}

int32_t EncodeRemainingMs(int32_t v, int32_t elapsedMs)
{
    if (v <= 0)
        return 0;
    return int32_t(int64_t(500 - v) * elapsedMs / v);
}

int32_t MeasuredEncodeKBPS(int32_t v, int64_t wavBytes, int32_t elapsedMs)
{
    if (v <= 0 || elapsedMs <= 0)
        return 0;
    // v * 0.002 is the share done, and bytes per millisecond equal KB of 1000 bytes per second.
    return int32_t(RoundHalfEven(v * 0.002 * double(wavBytes) / elapsedMs));
}

int32_t SmoothedKBPS(int32_t measured, int32_t old)
{
    // The stored rate may be any positive 32-bit value.
    return measured > 0 ? int32_t((int64_t(measured) + 4 * int64_t(old)) / 5) : old;
}

OverallFigures OverallProgress(const OverallInput &in)
{
    OverallFigures f;
    f.encodeRemainingMs = in.encodeRemainingMs;
    // -1 means no measurement yet; without a stored speed either, it falls to 0 below.
    if (f.encodeRemainingMs == -1 && in.raKBPS > 0)
        f.encodeRemainingMs = int32_t(int64_t(in.trackKB) * 1000 / in.raKBPS);
    if (f.encodeRemainingMs < 0)
        f.encodeRemainingMs = 0;
    const int64_t current = std::max<int64_t>(in.trackRemainingMs, 0) + f.encodeRemainingMs;
    const int64_t doneMs = std::max<int64_t>(in.elapsedMs - in.trackElapsedMs, 0);
    int64_t later = 0;
    if (in.tracksDone > 0) {
        const int64_t after = std::max<int64_t>(int64_t(in.trackCount) - in.tracksDone - 1, 0);
        // Multiplies before dividing to keep precision: 2 of 5 tracks done in 600000 ms leave 2
        // after the current one, so 600000 ms.
        later = doneMs * after / in.tracksDone;
    } else {
        // Copy and encode times add up, and an unknown speed adds nothing. 300 MB at 1500 KB/s is
        // 200000 ms.
        later = (in.cddaKBPS > 0 ? int64_t(in.remainingMB) * 1000000 / in.cddaKBPS : 0)
                + (in.raKBPS > 0 ? int64_t(in.remainingMB) * 1000000 / in.raKBPS : 0);
    }
    f.totalRemainingMs = current + later;
    if (in.trackCount > 0) {
        const int64_t trackWhole = std::max<int64_t>(in.trackElapsedMs, 0) + current;
        const double share = trackWhole > 0 ? double(std::max<int64_t>(in.trackElapsedMs, 0)) / double(trackWhole) : 0.0;
        // Two of 4 tracks done and the current one half through give 2.5 / 4, truncated to 62
        // percent.
        const double done = (std::clamp(in.tracksDone, 0, in.trackCount) + share) / in.trackCount;
        f.percent = std::clamp(int32_t(done * 100.0), 0, 100);
    }
    return f;
}
