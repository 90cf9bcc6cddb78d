// Plain reads of raw audio frames.

#include "cdda/CddaContext.h"

#include "platform/cdrom/AspiTypes.h"
#include "platform/cdrom/SystemDevice.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cdda {

namespace {

// One SCSI request carries at most this many frames (a one-byte count).
constexpr int32_t MaxFramesPerRequest = 255;

// Counts a read for as long as it lives, so every way out of readAudio lowers the count again.
// doneBurstCopy waits for zero before it frees the buffer.
struct ReadsInProgress {
    std::atomic<int> &count;
    explicit ReadsInProgress(std::atomic<int> &c) : count(c) { ++count; }
    ~ReadsInProgress() { --count; }
};

} // namespace

// One request of at most MaxFramesPerRequest frames, as the drive delivers
// them (sector size, byte order).
int32_t CddaContext::readChunk(uint8_t *buffer, int32_t first, int32_t count)
{
    uint8_t cdb[12] = {};
    int length = 10;
    // The frame number is stored with its highest byte first: 70000 becomes 00 01 11 70.
    const uint32_t f = uint32_t(first);
    cdb[2] = uint8_t(f >> 24);
    cdb[3] = uint8_t(f >> 16);
    cdb[4] = uint8_t(f >> 8);
    cdb[5] = uint8_t(f);
    // The count must fit one byte. It sits in byte 8 except for ReadVendorD8, which has it in byte
    // 9.
    switch (m_readCommand) {
    case ReadTen:
        cdb[0] = 0x28;
        cdb[8] = uint8_t(count);
        break;
    case ReadVendorD4:
        cdb[0] = 0xD4;
        cdb[8] = uint8_t(count);
        break;
    case ReadVendorD8:
        cdb[0] = 0xD8;
        cdb[9] = uint8_t(count);
        length = 12;
        break;
    default:
        cdb[0] = 0xBE;
        cdb[1] = 0x04;
        cdb[8] = uint8_t(count);
        cdb[9] = 0xF0;
        length = 12;
        break;
    }
    return deviceRequest(cdb, length, aspi::FlagDataIn, buffer, uint32_t(count) * uint32_t(m_sectorSize));
}

int32_t CddaContext::readOnce(uint8_t *buffer, int32_t first, int32_t count)
{
    // Checked before the buffer, so a read of zero frames succeeds even with a null buffer.
    if (count <= 0)
        return count == 0 ? CDDA_OK : CDDA_ERR_READ;
    if (!buffer)
        return CDDA_ERR_READ;
    if (m_systemDeviceMode) {
        std::lock_guard lock(m_lock);
        // The offset counts 2048 bytes per frame although audio frames are larger: frame 100 is at
        // 204800. The lock guards m_rawRead, which is shared between calls.
        m_rawRead.DiskOffset = int64_t(first) * 2048;
        m_rawRead.SectorCount = uint32_t(count);
        m_rawRead.TrackMode = platform::cdrom::sysdev::TrackModeCdda;
        return platform::cdrom::sysdev::rawRead(m_deviceHandle, m_rawRead, buffer, size_t(count) * FrameBytes)
                   ? CDDA_OK : CDDA_ERR_READ;
    }
    if (!m_aspiMode)
        return CDDA_ERR_READ;
    // Longer reads go in several requests, never cut.
    for (int32_t done = 0; done < count; done += MaxFramesPerRequest) {
        // 600 frames go as 255, 255 and 90. Chunks are placed by sector size, so the buffer needs
        // room for count times m_sectorSize bytes, not just the packed frames.
        const int32_t n = std::min(MaxFramesPerRequest, count - done);
        if (readChunk(buffer + size_t(done) * size_t(m_sectorSize), first + done, n) != CDDA_OK)
            return CDDA_ERR_READ;
    }
    // Packs the frames together from front to back, so none is overwritten before it is moved;
    // frame 0 is already in place.
    if (m_sectorSize != FrameBytes)
        for (int32_t i = 1; i < count; ++i)
            std::memmove(buffer + size_t(i) * FrameBytes, buffer + size_t(i) * size_t(m_sectorSize), FrameBytes);
    // Must follow the packing, since it treats the buffer as count frames without gaps.
    if (m_byteSwap)
        for (size_t b = 0; b + 1 < size_t(count) * FrameBytes; b += 2)
            std::swap(buffer[b], buffer[b + 1]);
    return CDDA_OK;
}

int32_t CddaContext::readAudio(void *buffer, int32_t first, int32_t count)
{
    ReadsInProgress reading(m_readsInProgress);
    bool opened = false;
    if (!m_open) {
        if (int32_t r = openDevice(false); r != CDDA_OK)
            return r;
        // Only a device opened by this call is closed again at the end.
        opened = true;
    }
    auto *bytes = static_cast<uint8_t *>(buffer);
    int32_t result = readOnce(bytes, first, count);
    // The first read after opening gets one attempt; later ones up to 20.
    if (!m_firstRead)
        for (int attempt = 1; result != CDDA_OK && attempt < 20 && m_open; ++attempt) {
            // A short pause between attempts; the loop also ends once the device is closed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            result = readOnce(bytes, first, count);
        }
    m_firstRead = false;
    if (opened)
        closeDevice();
    return result;
}

} // namespace cdda
