#pragma once

#include <mutex>

namespace platform {

// A critical section: the owning thread may enter it again.
using RecursiveLock = std::recursive_mutex;
using LockHolder = std::lock_guard<std::recursive_mutex>;

} // namespace platform
