#pragma once

// Looks into the engine for its own tests; not exported from the library.

#include "platform/engines/playback/PlaybackEngine.h"

#include <cstddef>

namespace pnen::testing {

// Notifications queued for the engine and not yet delivered.
size_t pendingNotifications(RaHandle handle);

} // namespace pnen::testing
