#pragma once

// The main window's record of the disc in the drive, in the form the CDDB
// lookup needs: track starts and the disc's total as minutes, seconds and
// frames, the track offsets in frames, the playing time, and the CDDB disc
// id computed from them. Pure functions; no device is touched here.

#include <cstdint>
#include <string>
#include <vector>

struct TMSF {
    int32_t Minutes = 0;
    int32_t Seconds = 0;
    int32_t Frames = 0; // 75 a second
};

// Entries 0..TrackCount-1 hold the track starts as the drive reports them
// (2-second lead-in included); entry TrackCount holds 0:00 and 1 frame plus
// the lengths of all tracks; the rest stay zero.
struct TCddbToc {
    uint8_t TrackCount = 0;
    TMSF Entries[256] = {};
};

// Sum of the decimal digits of n (0 for 0).
int CddbDigitSum(int n);
// ((digit sums of the starts in whole seconds) mod 255) << 24
// | (whole seconds of the total entry) << 8 | track count.
uint32_t CddbDiscId(const TCddbToc &toc);
// a + b with one carry from frames into seconds and one from seconds into
// minutes.
TMSF AddMSF(const TMSF &a, const TMSF &b);
// Packed MSF: minutes in byte 0, seconds in byte 1, frames in byte 2.
TMSF UnpackMSF(uint32_t packed);

// One track as the table of contents gives it: start and length in packed MSF.
struct TTocTrack {
    uint32_t Start = 0;
    uint32_t Length = 0;
};

// Everything the CD page derives from a table of contents for the CDDB
// lookup: CDToc, TrackOffsets (starts in frames as decimal texts), DiscSeconds
// (sum of the tracks' whole seconds) and CddbDiscIdText (eight upper-case
// hexadecimal digits). A disc with more than 255 tracks keeps the first 255,
// the most the count byte holds.
struct TDiscSummary {
    TCddbToc Toc;
    std::vector<std::string> TrackOffsets;
    int64_t DiscSeconds = 0;
    std::string CddbDiscIdText;
};
TDiscSummary SummariseDisc(const std::vector<TTocTrack> &tracks);
