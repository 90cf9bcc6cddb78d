#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Window message numbers and registered messages.
//
// A registered message is a number this process gets for a name; it travels
// between processes by its name, so two programs agree on it without a shared
// table. A receiver that has not registered the name does not get the message
// at all, and the number 0 stands for "not registered" and matches nothing.
namespace winmsg {

using Msg = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Plain message numbers (1455, WM_USER-range, ...) lie below this range and
// travel as numbers; registered ones lie inside it.
inline constexpr Msg kFirstRegisteredMessage = 0xC000;
inline constexpr Msg kLastRegisteredMessage = 0xFFFF;

// The number of `name` in this process, the same for every call with the same
// name (ASCII case ignored). 0 when the name is empty, holds a NUL, is longer
// than 255 bytes, or the range is used up. Any thread.
[[nodiscard]] Msg registerWindowMessage(std::string_view name);

// The name `msg` was registered under in this process, as first spelled;
// nothing for 0, plain numbers and numbers never handed out. Any thread.
std::optional<std::string> registeredMessageName(Msg msg);

// The number of an already registered name, without registering it; 0 when
// this process has not registered it. Any thread.
Msg registeredMessageNumber(std::string_view name);

} // namespace winmsg
