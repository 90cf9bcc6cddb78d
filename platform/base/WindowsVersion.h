#pragma once

namespace platform {

enum class WindowsVersion { NT4, Win95 };

// Which of the two Windows families the system behaves as: TUNEMILL_WINVER
// "nt4" (default) or "95". Read on every call so tests can switch it.
WindowsVersion windowsVersion();
inline bool isWindowsNT() { return windowsVersion() == WindowsVersion::NT4; }

} // namespace platform
