#pragma once

#include <mutex>

namespace platform {

// A critical section: the owning thread may enter it again. A thread that
// finds it taken tries again for a few microseconds before it sleeps: the
// sections guarded are short, and a sleep and wake-up cost far more than
// the wait (the chain's producer and consumer meet here at every block).
class RecursiveLock {
public:
    void lock();
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

using LockHolder = std::lock_guard<RecursiveLock>;

} // namespace platform
