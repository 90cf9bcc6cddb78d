#pragma once

#include <functional>
#include <thread>

namespace platform {

// One worker thread, owned by the object that started it: it is joined,
// never detached, so nothing it uses can be freed under it. The destructor
// joins a running thread (the body must have been told to end before).
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the body on a new thread; false when the system refuses one or
    // a thread is still running.
    [[nodiscard]] bool start(std::function<void()> body);
    // Waits for the body to return; does nothing when called by the worker
    // itself or when no thread runs.
    void join();
    bool running() const { return m_thread.joinable(); }
    // True when the calling thread is this worker.
    bool isCurrent() const;
    std::thread::id id() const { return m_thread.get_id(); }

private:
    std::thread m_thread;
};

} // namespace platform
