#pragma once

namespace platform::wave {

// Peak sample magnitude per channel, 0 to 32767 on the 16-bit scale (8-bit
// samples are scaled up). Mono fills both.
struct PeakLevels {
    int left = 0;
    int right = 0;
};

} // namespace platform::wave
