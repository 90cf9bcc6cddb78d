#pragma once

#include <sys/types.h>

namespace platform {

// The process that started this one. For a helper program that must not
// outlive the program that started it.
class StartingProcess {
public:
    // `starter` is the process id the starting program handed over; 0 when
    // it handed none, and then the parent as it stands now counts.
    explicit StartingProcess(pid_t starter = 0);
    // True once that process has ended (this one has been handed to another
    // parent, which may be a subreaper rather than process 1). With no id
    // handed over, never true when this process was an orphan already when
    // the object was made: then nobody is known to watch.
    bool gone() const;

private:
    pid_t m_parent;
};

} // namespace platform
