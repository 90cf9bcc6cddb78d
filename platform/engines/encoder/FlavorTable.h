#pragma once

#include "platform/engines/encoder/EncoderEngine.h"

#include <span>

namespace pnc {

// One codec flavor of the engine: "<rate> - <description>", its channel
// count and the Opus bitrate it encodes at. A name holds "Stereo" exactly
// when the flavor has two channels.
struct Flavor {
    const char *name;
    PncFlavorFormat format;
    uint16_t channels() const { return format.channels; }
    uint32_t bitrate() const { return format.bitrate; }
};

std::span<const Flavor> flavorTable();

} // namespace pnc
