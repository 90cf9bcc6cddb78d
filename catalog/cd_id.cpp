/*
 * Turns a track list with packed times into the data for a CDDB lookup. SummariseDisc fills the
 * track starts and adds up the lengths in the entry after the last track; CddbDiscId reads that
 * entry, so it can run only once all tracks are in.
 */
#include "catalog/cd_id.h"

#include <cstdio>

namespace {

int64_t wholeSeconds(const TMSF &msf) { return int64_t(msf.Minutes) * 60 + msf.Seconds; }

int64_t frameCount(const TMSF &msf) { return wholeSeconds(msf) * 75 + msf.Frames; }

} // namespace

int CddbDigitSum(int n)
{
    int sum = 0;
    // Negative values do not occur (seconds of a disc); count their digits too.
    int64_t rest = n < 0 ? -int64_t(n) : n;
    // Takes digits from the right: 305 gives 5 + 0 + 3 = 8.
    while (rest > 0) {
        sum += int(rest % 10);
        rest /= 10;
    }
    return sum;
}

uint32_t CddbDiscId(const TCddbToc &toc)
{
    // Starts at 2 and 225 seconds have digit sums 2 and 9, together 11; with a total of 400
    // seconds and 2 tracks the id is 0B019002.
    const int n = toc.TrackCount;
    uint32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += uint32_t(CddbDigitSum(int(wholeSeconds(toc.Entries[i]))));
    const uint32_t t = uint32_t(wholeSeconds(toc.Entries[n]));
    return ((s % 255) << 24) | (t << 8) | uint32_t(n);
}

TMSF AddMSF(const TMSF &a, const TMSF &b)
{
    TMSF result = a;
    result.Frames += b.Frames;
    // One carry is enough while both inputs are below 75: 74 + 74 = 148 leaves 73.
    if (result.Frames >= 75) {
        result.Frames -= 75;
        ++result.Seconds;
    }
    result.Seconds += b.Seconds;
    if (result.Seconds >= 60) {
        result.Seconds -= 60;
        ++result.Minutes;
    }
    result.Minutes += b.Minutes;
    return result;
}

TMSF UnpackMSF(uint32_t packed)
{
    TMSF msf;
    msf.Minutes = int32_t(packed & 0xFF);
    msf.Seconds = int32_t((packed >> 8) & 0xFF);
    msf.Frames = int32_t((packed >> 16) & 0xFF);
    return msf;
}

TDiscSummary SummariseDisc(const std::vector<TTocTrack> &tracks)
{
    TDiscSummary disc;
    // The cap of 255 leaves index 255 free for the total.
    const size_t n = tracks.size() < 255 ? tracks.size() : 255;
    disc.Toc.TrackCount = uint8_t(n);
    TMSF &total = disc.Toc.Entries[n];
    total.Frames = 1;
    for (size_t i = 0; i < n; ++i) {
        const TMSF start = UnpackMSF(tracks[i].Start);
        const TMSF length = UnpackMSF(tracks[i].Length);
        disc.Toc.Entries[i] = start;
        total = AddMSF(total, length);
        disc.TrackOffsets.push_back(std::to_string(frameCount(start)));
        disc.DiscSeconds += wholeSeconds(length);
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(CddbDiscId(disc.Toc)));
    disc.CddbDiscIdText = text;
    return disc;
}
