#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Checks `done` over and over for up to `limit` and returns its last
// answer. For a thread whose peer is about to deliver (a block every few
// microseconds): a short spin is far cheaper than a sleep and a wake-up.
// Spin only where the peer runs on another core and the wait is short.
bool spinUntil(const std::function<bool()> &done, std::chrono::microseconds limit);

} // namespace platform
