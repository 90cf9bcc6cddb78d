/*
 * Tries the mutex up to 200 times, pausing between tries, before blocking on it.
 */
#include "platform/threads/Spin.h"
#include "platform/threads/RecursiveLock.h"

namespace platform {

void RecursiveLock::lock()
{
    for (int i = 0; i < 200; ++i) {
        if (m_mutex.try_lock())
            return;
        cpuRelax();
    }
    m_mutex.lock();
}

} // namespace platform
