#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace winmsg {

// A per-desktop lock on a window class, for programs that run once per
// desktop: whoever holds it is the one instance, and holds it for its life.
// Taking it, looking for the class's window and creating that window are
// thus one step among processes that all take the lock first, however close
// together they start. The lock goes with its object, and with the process
// at the latest; programs this process starts do not inherit it.
class InstanceLock {
public:
    enum class Outcome {
        Taken, // this process is the instance
        Held,  // another process holds it
        Busy,  // the desktop folder is locked by another program just now: try again later
        Failed // no lock can be had here (the desktop folder or the lock file is unusable)
    };

    // Tries once, without waiting. `lock` is set only for Taken; `error`
    // says why for Busy and Failed. Whatever else stands under the lock
    // file's name (a link, a folder, a pipe) is replaced by a file of its
    // own, never followed, under the desktop folder's lock; Busy while
    // another program holds that lock, Failed when the replacing cannot be
    // done.
    static Outcome tryTake(std::string_view className, std::unique_ptr<InstanceLock> &lock,
                           std::string *error = nullptr);

    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace winmsg
