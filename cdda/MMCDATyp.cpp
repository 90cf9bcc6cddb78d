/*
 * Turns drive type numbers into names, and frame counts into packed minute, second and frame.
 */
#include "cdda/MMCDATyp.h"

namespace cdda {

// The type is the index, so the order must match TCDDeviceType.
static const char *const TypeNames[DeviceTypeCount] = {
    "AutoDetect", "ATAPI", "CYBER", "DEC", "GRUNDIG", "HITACHI", "HP", "IBM", "IMS", "KODAK",
    "MATSHITA", "MITSUMI", "MP", "MS", "NEC", "PHILIPS", "PIONEER", "PLASMON", "PLEXTOR",
    "RICOH", "SONY", "TOSHIBA", "TEAC", "YAMAHA"};

const char *deviceTypeName(uint8_t type)
{
    return type < DeviceTypeCount ? TypeNames[type] : "";
}

uint32_t Frame2MSF(int32_t frames, int32_t *minute, int32_t *second, int32_t *frame)
{
    const int32_t f = frames % 75;
    const int32_t s = (frames / 75) % 60;
    // 4650 frames give minute 1, second 2 and frame 0, packed as 0x201.
    const int32_t m = frames / 4500;
    if (minute)
        *minute = m & 0xFF;
    if (second)
        *second = s;
    if (frame)
        *frame = f;
    return (uint32_t(f) << 16) | (uint32_t(s) << 8) | uint32_t(m);
}

} // namespace cdda
