#pragma once

#include "platform/wave/PeakLevels.h"

namespace platform::wave {

// The peaks of what every wave-out of this process delivered since the
// previous call, whatever its back end: the wave line's peak meter where
// the card has none to read. Any thread.
PeakLevels takeOutputPeaks();

// Adds a delivered block's peaks to what takeOutputPeaks() reports. For
// the wave-out back ends. Any thread.
void addOutputPeaks(const PeakLevels &peaks);

} // namespace platform::wave
