/*
 * Maps integer handles to drive indexes and carries out system-device requests on the drives
 * behind them. open enters a handle in the table, each request looks its drive up again through
 * driveOf, and close removes the entry. One mutex guards the table and the handle counter, but it
 * is not held while a drive works.
 */
#include "platform/cdrom/SystemDevice.h"

#include "platform/cdrom/DriveList.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::cdrom::sysdev {

namespace {

std::mutex &tableMutex()
{
    // Allocated once and never freed, so it stays valid for calls made during static destruction.
    static auto *m = new std::mutex;
    return *m;
}

std::map<int, int> &handles()   // handle -> drive index
{
    static auto *t = new std::map<int, int>;
    return *t;
}

// Guarded by tableMutex. Numbers are counted up and not reused after close, so a stale handle does
// not reach a newer one's drive.
int nextHandle = 1;

// The lock covers only the table lookup, so a slow drive does not hold up other handles. The
// returned shared_ptr keeps the drive object alive for the request.
std::shared_ptr<CdDrive> driveOf(int handle)
{
    int index = -1;
    {
        std::lock_guard lock(tableMutex());
        auto it = handles().find(handle);
        if (it == handles().end())
            return nullptr;
        index = it->second;
    }
    return DriveList::instance().drive(index);
}

} // namespace

int open(const std::string &devicePath)
{
    // \\.\X:
    if (devicePath.size() != 6 || devicePath.compare(0, 4, "\\\\.\\") != 0 || devicePath[5] != ':')
        return -1;
    const int index = DriveList::indexOfLetter(devicePath[4]);
    if (index < 0)
        return -1;
    std::lock_guard lock(tableMutex());
    const int handle = nextHandle++;
    handles()[handle] = index;
    return handle;
}

void close(int handle)
{
    std::lock_guard lock(tableMutex());
    handles().erase(handle);
}

bool readToc(int handle, Toc &toc)
{
    auto drive = driveOf(handle);
    if (!drive)
        return false;
    const auto data = drive->readToc();
    if (!data)
        return false;
    std::memset(&toc, 0, sizeof toc);
    toc.FirstTrack = uint8_t(data->firstTrack);
    toc.LastTrack = uint8_t(data->lastTrack);
    size_t n = 0;
    auto put = [&](int number, uint8_t control, int32_t lba) {
        // Room for 99 tracks and the lead-out; further entries are dropped.
        if (n >= 100)
            return;
        TrackData &t = toc.Tracks[n++];
        // ADR 1 goes in the high half: control 4 gives 0x14.
        t.ControlAdr = uint8_t(0x10 | (control & 0x0F));
        t.TrackNumber = uint8_t(number);
        // Addresses include the two-second lead-in: block 0 becomes 0:02.00.
        const int32_t abs = lba + 150;
        t.Address[1] = uint8_t(abs / 4500);
        t.Address[2] = uint8_t(abs / 75 % 60);
        t.Address[3] = uint8_t(abs % 75);
    };
    for (const auto &t : data->tracks)
        put(t.number, t.control, t.lba);
    put(0xAA, data->tracks.empty() ? 0 : data->tracks.back().control, data->leadOut);
    // Counts the two track-number bytes and the entries: 12 tracks and the lead-out give 2 + 13 x
    // 8 = 106.
    const size_t length = 2 + n * sizeof(TrackData);
    toc.Length[0] = uint8_t(length >> 8);
    toc.Length[1] = uint8_t(length);
    return true;
}

bool rawRead(int handle, const RawReadInfo &info, uint8_t *out, size_t length)
{
    auto drive = driveOf(handle);
    // Offsets count 2048 bytes a frame although each frame delivers 2352: offset 20480 is frame
    // 10. The size_t cast keeps the product from wrapping at 32 bits.
    if (!drive || info.TrackMode != TrackModeCdda || info.DiskOffset < 0 || info.DiskOffset % 2048
        || size_t(info.SectorCount) * 2352 > length)
        return false;
    return drive->readAudio(int32_t(info.DiskOffset / 2048), int32_t(info.SectorCount), out);
}

bool mediaRemoval(int handle, bool prevent)
{
    auto drive = driveOf(handle);
    return drive && drive->setMediumLock(prevent);
}

bool loadMedia(int handle)
{
    auto drive = driveOf(handle);
    return drive && drive->loadOrEject(true);
}

bool ejectMedia(int handle)
{
    auto drive = driveOf(handle);
    return drive && drive->loadOrEject(false);
}

} // namespace platform::cdrom::sysdev
