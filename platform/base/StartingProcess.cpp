#include "platform/base/StartingProcess.h"

#include <unistd.h>

namespace platform {

StartingProcess::StartingProcess() : m_parent(::getppid()) {}

bool StartingProcess::gone() const
{
    return m_parent > 1 && ::getppid() != m_parent;
}

} // namespace platform
