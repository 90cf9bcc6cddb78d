#include "platform/engines/encoder/FlavorTable.h"

namespace pnc {

// Ordered from the slowest line to the fastest. "Dual ISDN Music, Stereo" is
// the only flavor naming both Dual ISDN and Stereo: the callers' default.
static const Flavor kFlavors[] = {
    {"12 Kbps - 14.4 Modem Voice, Mono", {12000, 48000, 1, 0}},
    {"16 Kbps - 28.8 Modem Voice, Mono", {16000, 48000, 1, 0}},
    {"20 Kbps - 28.8 Modem Music, Mono", {20000, 48000, 1, 0}},
    {"20 Kbps - 28.8 Modem Music, Stereo", {20000, 48000, 2, 0}},
    {"32 Kbps - 56K Modem Music, Mono", {32000, 48000, 1, 0}},
    {"32 Kbps - 56K Modem Music, Stereo", {32000, 48000, 2, 0}},
    {"48 Kbps - Single ISDN Music, Mono", {48000, 48000, 1, 0}},
    {"48 Kbps - Single ISDN Music, Stereo", {48000, 48000, 2, 0}},
    {"64 Kbps - Dual ISDN Music, Mono", {64000, 48000, 1, 0}},
    {"96 Kbps - Dual ISDN Music, Stereo", {96000, 48000, 2, 0}},
    {"128 Kbps - LAN Music, Stereo", {128000, 48000, 2, 0}},
};

std::span<const Flavor> flavorTable()
{
    return kFlavors;
}

} // namespace pnc
