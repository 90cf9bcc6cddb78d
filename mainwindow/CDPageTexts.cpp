/*
 * Formats disc and track values as the fixed texts of the CD page, without keeping any state.
 */
#include "mainwindow/CDPageTexts.h"

#include "platform/base/Text.h"

#include <cstdio>

namespace {

std::string hexText(int32_t value, int minDigits)
{
    char text[16];
    // The cast prints a negative id as its 32-bit pattern: -1 gives FFFFFFFF.
    std::snprintf(text, sizeof text, "%0*X", minDigits, unsigned(uint32_t(value)));
    return text;
}

} // namespace

std::string TrackNumberText(int number)
{
    char text[16];
    // 7 gives "07", while 100 keeps its three digits.
    std::snprintf(text, sizeof text, "%.2d", number);
    return text;
}

std::string TrackSizeText(uint32_t lengthMSF)
{
    // Minutes sit in the lowest byte, then seconds, then frames. 0x000304 is 4 minutes 3 seconds,
    // thus 18225 frames and "40.9 MB".
    const uint32_t frames = (lengthMSF & 0xFF) * 4500u + ((lengthMSF >> 8) & 0xFF) * 75u
                            + ((lengthMSF >> 16) & 0xFF);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(frames) * 2352.0 / 1048576.0);
    return text;
}

std::string CopyrightCellText(int32_t copyProtected) { return copyProtected != 0 ? "Yes" : "No"; }

std::string DiscSectionName(int32_t discId) { return hexText(discId, 4); }

std::string DefaultCopyrightText(const std::string &discTitle, int32_t discId)
{
    return platform::trim(discTitle) + " (CD " + hexText(discId, 7) + ")";
}
