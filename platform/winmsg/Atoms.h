#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Global atoms: short texts (at most 255 characters) known by a 16-bit
// number, which is how a message carries text its two numbers cannot.
//
// The table is per process. An atom handed to sendMessage or postMessage as
// wParam or lParam travels with the message: the receiver's handler sees a
// number valid in its own process, whose text it reads and then deletes, and
// the sender's reference passes to it (see Window.h). Atoms are reference
// counted: adding a text that is already there returns the same atom.
namespace winmsg {

enum class Atom : std::uint16_t {};
inline constexpr Atom kNoAtom{};

inline constexpr size_t kMaxAtomChars = 255;

// The atom of `text` (taken up to its first NUL), adding it or counting one
// more reference. kNoAtom when the text is empty or longer than 255
// characters (UTF-8 code points), or the table is full. Texts compare
// exactly, case included. Any thread.
[[nodiscard]] Atom globalAddAtom(std::string_view text);

// The text of a live atom; nothing for kNoAtom or an atom not in the table.
// Any thread.
std::optional<std::string> globalGetAtomName(Atom atom);

// Drops one reference; the atom goes when none is left. False when the atom
// is not in the table. Any thread.
bool globalDeleteAtom(Atom atom);

// The atom a message argument carries: its low 16 bits, as the receiver of
// a message reads it.
constexpr Atom atomFromParam(std::uint64_t param) { return Atom(static_cast<std::uint16_t>(param & 0xFFFF)); }

} // namespace winmsg
