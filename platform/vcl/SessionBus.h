#pragma once

#include <string>

namespace vcl {

// Asked for the session bus while none is known, the D-Bus library starts
// one of its own for the X display, which outlives the program. Qt asks at
// start (accessibility, desktop settings), so without a bus every start
// would leave a daemon behind. When DBUS_SESSION_BUS_ADDRESS is unset or
// empty and the user's standard bus socket ($XDG_RUNTIME_DIR/bus) is not
// there, the address is set to kNoSessionBus, where nothing listens, so the
// question fails at once; the programs this one starts inherit it. Call
// before the application object exists, on the main thread. Returns the
// address now in force ("" when the library finds the standard socket
// itself).
std::string keepFromStartingASessionBus();

inline constexpr const char *kNoSessionBus = "unix:path=/dev/null/no-session-bus";

} // namespace vcl
