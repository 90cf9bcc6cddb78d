/*
 * Reads the environment on each call; an unset or unrecognised value gives NT4, just as "nt4"
 * does.
 */
#include "platform/base/WindowsVersion.h"

#include "platform/base/Text.h"

#include <cstdlib>

namespace platform {

WindowsVersion windowsVersion()
{
    const char *value = std::getenv("TUNEMILL_WINVER");
    if (value && equalsNoCase(value, "95"))
        return WindowsVersion::Win95;
    return WindowsVersion::NT4;
}

} // namespace platform
