// The vendor rules: which read command, frame size and byte order a drive
// needs, from its device type or, for AutoDetect, its INQUIRY vendor text.

#include "cdda/CddaContext.h"

#include "platform/base/Text.h"
#include "platform/cdrom/AspiTypes.h"

#include <initializer_list>

namespace cdda {

namespace {

// Tests prefixes only, with case significant, so the text must already be upper case. An empty
// text matches no word in the lists below.
bool startsWithAny(const std::string &text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (text.rfind(w, 0) == 0)
            return true;
    return false;
}

// INQUIRY text fields have a fixed width and no guaranteed terminator, so the copy takes exactly
// `width` bytes, then cuts at the first NUL and drops the padding.
std::string inquiryText(const uint8_t *data, size_t width)
{
    std::string text(reinterpret_cast<const char *>(data), width);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return platform::toUpperAscii(platform::trim(text));
}

} // namespace

int32_t CddaContext::setDeviceType(uint8_t type, bool apply)
{
    // The defaults go in first: each early return below leaves them standing, and the AutoDetect
    // test read runs with them.
    m_deviceType = type;
    m_sectorSize = FrameBytes;
    m_byteSwap = false;
    m_readCommand = ReadCd;
    if (!m_aspiMode || !apply)
        return CDDA_OK;

    std::string vendor, product;
    if (type == dtATAPI)
        return CDDA_OK;
    if (type == dtAUTO) {
        if (m_currentDevice) {
            uint8_t frame[RawFrameBytes];
            // A drive that can read frame 0 with the defaults needs no vendor rule.
            if (readOnce(frame, 0, 1) == CDDA_OK)
                return CDDA_OK;
            vendor = inquiryText(m_currentDevice->inquiry + 8, 8);
            product = inquiryText(m_currentDevice->inquiry + 16, 16);
        }
    } else {
        vendor = deviceTypeName(type);
    }

    // The product is filled in only by AutoDetect; for a named type it is empty, so the first
    // group below then gets the byte swap.
    const bool mpOrMs = product.rfind("MP", 0) == 0 || product.rfind("MS", 0) == 0;
    // RICOH is also in the D8 list further down. That later test replaces ReadTen but leaves the
    // byte swap set, so the order of the tests matters.
    if (startsWithAny(vendor, {"HP", "PHILIPS", "KODAK", "MITSUMI", "GRUNDIG", "PLASMON", "IMS", "RICOH"})) {
        m_byteSwap = !mpOrMs;
        m_readCommand = ReadTen;
    }
    const bool wideFrames = startsWithAny(vendor, {"TOSHIBA", "IBM", "DEC"});
    if (wideFrames) {
        m_sectorSize = RawFrameBytes;
        m_readCommand = ReadTen;
    }
    if (startsWithAny(vendor, {"NEC"}))
        m_readCommand = ReadVendorD4;
    else if (startsWithAny(vendor, {"SONY", "HITACHI", "PIONEER", "PLEXTOR", "TEAC", "RICOH"}))
        m_readCommand = ReadVendorD8;
    else if (startsWithAny(vendor, {"MATSHITA", "CYBER"}))
        m_readCommand = ReadTen;

    // MODE SELECT(6): a header and one block descriptor with the density and
    // frame size; its result does not matter.
    uint8_t parameters[12] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t blockLength = wideFrames ? RawFrameBytes : FrameBytes;
    parameters[4] = wideFrames ? 0x82 : 0x00;
    // The block length is stored as three bytes, high byte first.
    parameters[9] = uint8_t(blockLength >> 16);
    parameters[10] = uint8_t(blockLength >> 8);
    parameters[11] = uint8_t(blockLength);
    // Byte 4 is the length of the parameter list, 12 bytes here, and must match the buffer sent.
    const uint8_t cdb[6] = {0x15, 0x10, 0, 0, sizeof parameters, 0};
    (void)deviceRequest(cdb, sizeof cdb, aspi::FlagDataOut, parameters, sizeof parameters);
    return CDDA_OK;
}

} // namespace cdda
