#include "platform/base/StartingProcess.h"

#include <unistd.h>

namespace platform {

// A handed-over id is the starter's own; the parent read now may already be
// whoever took this process over when the starter ended first.
StartingProcess::StartingProcess(pid_t starter) : m_parent(starter > 1 ? starter : ::getppid()) {}

bool StartingProcess::gone() const
{
    return m_parent > 1 && ::getppid() != m_parent;
}

} // namespace platform
