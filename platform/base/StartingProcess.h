#pragma once

#include <sys/types.h>

namespace platform {

// The process that started this one, as it stood when this object was made.
// For a helper program that must not outlive the program that started it.
class StartingProcess {
public:
    StartingProcess();
    // True once that process has ended (this one has been handed to another
    // parent). Never true when this process was an orphan already when the
    // object was made: then nobody is known to watch.
    bool gone() const;

private:
    pid_t m_parent;
};

} // namespace platform
