#pragma once

#include "platform/engines/playback/PlaybackEngine.h"

namespace pnen {

// True when every codec file is in the system folder (any case of its name)
// and starts with the codec signature. Read afresh on every call.
bool codecFilesPresent();

} // namespace pnen
