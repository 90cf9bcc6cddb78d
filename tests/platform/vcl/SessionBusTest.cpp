/*
 * Checks when the session bus address is replaced by a placeholder and when it is left alone. Each
 * case sets or unsets the two environment variables, calls keepFromStartingASessionBus() and
 * compares both its return value and the variable afterwards. The runtime folders differ in what
 * stands under the name bus: a socket, a plain file or nothing.
 */
#include "platform/vcl/SessionBus.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening-capable socket file at `path`, as a running bus leaves it.
int bindSocketAt(const std::string &path)
{
    // bind alone creates the socket file; nothing listens on it, so the cases can only depend on
    // the file and its type. The caller closes the descriptor.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; addr starts zeroed, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << path;
    return s;
}

} // namespace

TEST(SessionBus, OnlyAMissingBusIsReplacedByAnAddressWithNothingBehindIt)
{
    testsupport::TempDir withBus, withoutBus, withFileNamedBus;
    const int socket = bindSocketAt((withBus / "bus").string());
    // Same name as the socket but an ordinary file, so a mere test for existence would give the
    // wrong answer in its case.
    testsupport::writeFile(withFileNamedBus / "bus", "");
    struct Case {
        const char *what;
        const char *address; // nullptr: unset
        std::string runtime; // "": unset
        const char *result;  // the address in force afterwards; nullptr: still unset
    };
    const Case cases[] = {
        {"an address given is kept", "unix:path=/run/user/7/bus", withoutBus.path().string(), "unix:path=/run/user/7/bus"},
        {"the user's bus socket is left for the library to find", nullptr, withBus.path().string(), nullptr},
        {"no runtime folder", nullptr, "", vcl::kNoSessionBus},
        {"a runtime folder without a bus", nullptr, withoutBus.path().string(), vcl::kNoSessionBus},
        {"a plain file named bus is no bus", nullptr, withFileNamedBus.path().string(), vcl::kNoSessionBus},
        {"an empty address counts as none", "", withoutBus.path().string(), vcl::kNoSessionBus},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedEnvironment env;
        if (c.address)
            env.set("DBUS_SESSION_BUS_ADDRESS", c.address);
        else
            env.unset("DBUS_SESSION_BUS_ADDRESS");
        // Here an empty string means unset, unlike the address above, where null means unset and
        // "" sets an empty value.
        if (c.runtime.empty())
            env.unset("XDG_RUNTIME_DIR");
        else
            env.set("XDG_RUNTIME_DIR", c.runtime);
        const std::string inForce = vcl::keepFromStartingASessionBus();
        const char *now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.result) {
            // Must be an ASSERT: the string comparisons below need a real pointer.
            ASSERT_NE(now, nullptr);
            EXPECT_STREQ(now, c.result);
            EXPECT_EQ(inForce, c.result);
        } else {
            EXPECT_EQ(now, nullptr);
            // With the variable left unset the function returns an empty string.
            EXPECT_EQ(inForce, "");
        }
    }
    ::close(socket);
}
