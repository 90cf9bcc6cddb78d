#pragma once

#include "platform/threads/Mailbox.h"

#include <functional>

namespace testsupport {

// Runs the Qt event loop until `done` says so or `timeoutMs` (10 seconds
// unless told) has passed; returns whether `done` said so. For waiting,
// never for timing. Blocks while no event comes and looks again at every
// self-wake, so the processes under test keep the processors.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return platform::processEventsUntil(done, timeoutMs);
}

} // namespace testsupport
