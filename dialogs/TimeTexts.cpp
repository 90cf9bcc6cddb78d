/*
 * Turns packed MSF values, seconds and tenths into duration texts, and takes the stream mode out
 * of a flavor name. The text functions split their count into hours, minutes and seconds, and
 * clockText picks the form for them all.
 */
#include "dialogs/TimeTexts.h"

#include "platform/base/Text.h"

namespace {
std::string twoDigits(int64_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// m:ss below an hour, h:mm:ss from one hour.
std::string clockText(int64_t hours, int64_t minutes, int64_t seconds)
{
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return std::to_string(minutes) + ":" + twoDigits(seconds);
}
} // namespace

uint32_t MSFToFrameCount(uint32_t msf)
{
    // 0x000A0203 holds 3 minutes, 2 seconds and 10 frames: 10 + 150 + 13500 = 13660 frames.
    const uint32_t minutes = msf & 0xFF, seconds = (msf >> 8) & 0xFF, frames = (msf >> 16) & 0xFF;
    return frames + 75 * seconds + 4500 * minutes;
}

uint32_t MSFToSeconds(uint32_t msf)
{
    return MSFToFrameCount(msf) / 75;
}

std::string MSFToTimeText(uint32_t msf, bool withFrames)
{
    const int64_t n = MSFToFrameCount(msf);
    const int64_t s = n / 75;
    // An hour is 270000 frames (3600 × 75).
    std::string text = clockText(n / 270000, (s % 3600) / 60, s % 60);
    if (withFrames)
        text += "." + twoDigits(n % 75);
    return text;
}

std::string SecondsToTimeText(int64_t n)
{
    if (n < 0)
        n = 0;
    return clockText(n / 3600, (n / 60) % 60, n % 60);
}

std::string TenthsToTimeText(int64_t t)
{
    if (t < 0)
        t = 0;
    const int64_t h = t / 36000;
    // For 36125 tenths h is 1 and s is 3612 - 3600 = 12, giving "1:00:12.5".
    const int64_t s = t / 10 - 3600 * h;
    return clockText(h, s / 60, s % 60) + "." + std::to_string(t % 10);
}

std::string StreamModeFromFlavor(std::string_view name)
{
    const size_t dash = name.find('-');
    return platform::trim(dash == std::string_view::npos ? name : name.substr(dash + 1));
}
