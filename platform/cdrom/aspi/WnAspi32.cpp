// WNASPI32.DLL: the ASPI manager. Every CD drive of the drive list is a
// device on a host adapter (eight targets per adapter); execute requests run
// the SCSI command block on the drive model (pass-through for a real drive)
// before SendASPI32Command returns. A request comes back pending only when
// its device hangs, and then it never completes.

#include "platform/cdrom/AspiTypes.h"
#include "platform/cdrom/DriveList.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using platform::cdrom::Direction;
using platform::cdrom::DriveList;

namespace {

int adapterCount(int drives)
{
    return (drives + 7) / 8;
}

uint32_t execute(aspi::ExecuteScsiRequest &r)
{
    // Reads go straight to the drive; every other command first looks
    // whether the drive list changed (a disc swapped by a test).
    const uint8_t op = r.CommandBlock[0];
    const bool read = op == 0x28 || op == 0xBE || op == 0xD4 || op == 0xD8;
    DriveList &drives = DriveList::instance();
    const int index = r.Target < 8 && r.Lun == 0 ? r.HostAdapter * 8 + r.Target : -1;
    auto drive = index >= 0 ? drives.drive(index, !read) : nullptr;
    if (!drive) {
        const bool adapterExists = r.HostAdapter < adapterCount(drives.count(false));
        return r.Status = adapterExists ? aspi::StatusNoDevice : aspi::StatusInvalidHostAdapter;
    }
    if (r.CommandLength == 0 || r.CommandLength > 16)
        return r.Status = aspi::StatusInvalidCommand;
    // A hung device never answers: the request stays pending and its event
    // is never signalled.
    if (drive->hangs(r.CommandBlock))
        return r.Status = aspi::StatusPending;

    const Direction direction = (r.Flags & aspi::FlagDataIn) ? Direction::In
                                : (r.Flags & aspi::FlagDataOut) ? Direction::Out : Direction::None;
    auto *data = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(r.DataAddress));
    const auto reply = drive->execute(r.CommandBlock, r.CommandLength, direction, data,
                                      data ? r.DataLength : 0);
    r.HostStatus = 0;
    if (reply.ok) {
        r.TargetStatus = 0;
        r.Status = aspi::StatusDone;
    } else {
        r.TargetStatus = 2;
        uint8_t sense[18] = {0x70, 0, reply.senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, reply.asc, reply.ascq};
        std::memcpy(r.SenseArea, sense, std::min<size_t>(r.SenseLength, sizeof r.SenseArea));
        r.Status = aspi::StatusError;
    }
    return r.Status;
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo()
{
    DriveList &drives = DriveList::instance();
    if (!drives.usable())
        return uint32_t(aspi::StatusNoManager) << 8;
    return uint32_t(aspi::StatusDone) << 8 | uint32_t(adapterCount(drives.count()) & 0xFF);
}

extern "C" __attribute__((visibility("default"))) uint32_t SendASPI32Command(void *request)
{
    if (!request)
        return aspi::StatusInvalidCommand;
    try {
        auto *header = static_cast<uint8_t *>(request);
        if (header[0] == aspi::CommandExecuteScsi)
            return execute(*static_cast<aspi::ExecuteScsiRequest *>(request));
        if (header[0] == aspi::CommandHostAdapterInquiry) {
            auto &r = *static_cast<aspi::HostAdapterInquiry *>(request);
            const int adapters = adapterCount(DriveList::instance().count());
            r.AdapterCount = uint8_t(adapters);
            r.TargetId = 7;
            std::memcpy(r.ManagerId, "ASPI for LINUX  ", 16);
            std::memcpy(r.AdapterId, "TUNEMILL CD BUS ", 16);
            return r.Status = r.HostAdapter < adapters ? aspi::StatusDone : aspi::StatusInvalidHostAdapter;
        }
        return header[1] = aspi::StatusInvalidCommand;
    } catch (...) {
        return aspi::StatusError;
    }
}
