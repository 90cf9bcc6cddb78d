/*
 * Looks for a session bus through two environment variables and one stat() call, and changes the
 * environment only when neither an address nor a socket is found.
 */
#include "platform/vcl/SessionBus.h"

#include <cstdlib>
#include <sys/stat.h>

namespace vcl {

std::string keepFromStartingASessionBus()
{
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return {};
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    return kNoSessionBus;
}

} // namespace vcl
