#include "platform/threads/WorkerThread.h"

#include <system_error>

namespace platform {

WorkerThread::~WorkerThread()
{
    join();
}

bool WorkerThread::start(std::function<void()> body)
{
    // A body that has returned still counts as running until join(); assigning over a joinable
    // std::thread would terminate the program.
    if (m_thread.joinable())
        return false;
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void WorkerThread::join()
{
    // A thread that joined itself would wait for its own end.
    if (m_thread.joinable() && !isCurrent())
        m_thread.join();
}

bool WorkerThread::isCurrent() const
{
    return m_thread.get_id() == std::this_thread::get_id();
}

} // namespace platform
