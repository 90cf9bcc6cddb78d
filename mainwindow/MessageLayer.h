#pragma once

// Temporary stand-in until the message layer lands.
#include <cstdint>
#include <optional>
#include <string>

namespace msglayer {
using Handle = int;
inline unsigned registerMessage(const char *) { return 0; }
inline std::optional<Handle> findWindow(const char *) { return std::nullopt; }
inline intptr_t sendMessage(Handle, unsigned, uintptr_t, intptr_t) { return 0; }
}
