#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The duration texts every window shows and the title database stores.
// Packed MSF: minutes in byte 0, seconds in byte 1, frames in byte 2; 75
// frames a second.

uint32_t MSFToFrameCount(uint32_t msf);              // frames + 75 s + 4500 m
uint32_t MSFToSeconds(uint32_t msf);                 // whole seconds
std::string MSFToTimeText(uint32_t msf, bool withFrames); // m:ss, h:mm:ss, + ".ff"
std::string SecondsToTimeText(int64_t seconds);      // m:ss or h:mm:ss; not negative
std::string TenthsToTimeText(int64_t tenths);        // m:ss.t or h:mm:ss.t; not negative
// The flavor name after its first "-", trimmed; the trimmed name without one.
std::string StreamModeFromFlavor(std::string_view flavorName);
