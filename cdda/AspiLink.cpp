// ASPI requests: loading the manager once per process, the device scan and
// the execution of one request with its event and time-out.

#include "cdda/CddaContext.h"

#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/cdrom/AspiTypes.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace cdda {

namespace {

// The two function pointers may be called only when result is CDDA_OK. A missing module or a
// missing function leaves CDDA_ERR_NO_ASPI in place.
struct Manager {
    void *module = nullptr;
    SendASPI32Command_t send = nullptr;
    GetASPI32SupportInfo_t supportInfo = nullptr;
    int32_t result = CDDA_ERR_NO_ASPI;

    Manager()
    {
        // Loaded from Pitreel's own folder, never through the search path.
        const auto path = platform::moduleFolder(reinterpret_cast<const void *>(&aspiTimeoutMs)) / "WNASPI32.DLL";
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a request;
        // RTLD_LOCAL keeps the module's names out of other libraries' lookups.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return;
        send = reinterpret_cast<SendASPI32Command_t>(::dlsym(module, "SendASPI32Command"));
        supportInfo = reinterpret_cast<GetASPI32SupportInfo_t>(::dlsym(module, "GetASPI32SupportInfo"));
        if (send && supportInfo)
            result = CDDA_OK;
    }
    ~Manager()
    {
        if (module)
            ::dlclose(module);
    }
};

// One attempt per process, made on first use, released when Pitreel unloads.
Manager &manager()
{
    // A function-local static is built once even when several threads arrive together. A failed
    // load is therefore not tried again.
    static Manager m;
    return m;
}

void resetEvent(int fd)
{
    eventfd_t value;
    // Reads until the event reports nothing left. This ends only because init creates the event as
    // non-blocking; a blocking one would hang here.
    while (::eventfd_read(fd, &value) == 0) {
    }
}

bool waitEvent(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    // An interrupting signal is not a time-out, so the wait starts again with the full time.
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    resetEvent(fd);
    return true;
}

} // namespace

int aspiTimeoutMs()
{
    return platform::env::aspiTimeoutMs().value_or(10000);
}

int32_t loadAspiManager()
{
    return manager().result;
}

int32_t CddaContext::sendRequest(void *request)
{
    if (m_hostAdapters == 0)
        return CDDA_ERR_NO_HOSTADAPTER;
    auto &r = *static_cast<aspi::ExecuteScsiRequest *>(request);
    // All requests share one event, so only one may be under way; otherwise a wait could end on
    // another request's signal.
    std::lock_guard lock(m_lock);
    m_requestInProgress = true;
    // A wait consumes the event; only a request that timed out may signal it
    // later, so only then is it reset before the next one.
    if (m_eventMaybeSet) {
        resetEvent(m_aspiEvent);
        m_eventMaybeSet = false;
    }
    r.PostEvent = m_aspiEvent;
    manager().send(&r);
    int32_t result = CDDA_OK;
    if (r.Status == aspi::StatusPending && !waitEvent(m_aspiEvent, aspiTimeoutMs())) {
        result = CDDA_ERR_ASPI_TIMEOUT;
        m_eventMaybeSet = true;
    } else if (r.Status != aspi::StatusDone) {
        // Reached without a wait or after one that ended in time; any status but StatusDone is a
        // failure.
        result = CDDA_ERR_ASPI_FAILED;
    }
    m_requestInProgress = false;
    return result;
}

int32_t CddaContext::deviceRequest(const uint8_t *cdb, int cdbLength, uint8_t direction, void *data,
                                   uint32_t length)
{
    // No device is selected until setDeviceId succeeds in choosing one, and a new scan clears the
    // choice.
    if (!m_currentDevice)
        return CDDA_ERR_ASPI_DEVICEID;
    aspi::ExecuteScsiRequest r{};
    r.Command = aspi::CommandExecuteScsi;
    r.Flags = uint8_t(aspi::FlagEventNotify | direction);
    r.HostAdapter = uint8_t(m_currentDevice->hostAdapter);
    r.Target = uint8_t(m_currentDevice->target);
    r.Lun = uint8_t(m_currentDevice->lun);
    r.SenseLength = 14;
    r.CommandLength = uint8_t(cdbLength);
    r.DataLength = length;
    r.DataAddress = reinterpret_cast<uintptr_t>(data);
    std::memcpy(r.CommandBlock, cdb, size_t(cdbLength));
    // The LUN goes into the top three bits and the command's own low five bits stay: LUN 2 with
    // 0x04 gives 0x44.
    r.CommandBlock[1] = uint8_t((r.CommandBlock[1] & 0x1F) | (m_currentDevice->lun << 5));
    return sendRequest(&r);
}

int32_t CddaContext::scanDevices()
{
    m_devices.clear();
    // The pointer refers to an element of m_devices, so it must go when the list is cleared.
    m_currentDevice = nullptr;
    // Needs a loaded manager, which init checks first. The low byte is the adapter count, the next
    // one the status: 0x0102 means status 1 and 2 adapters.
    const uint32_t support = manager().supportInfo();
    if (((support >> 8) & 0xFF) != aspi::StatusDone)
        return CDDA_ERR_ASPI_UNAVAILABLE;
    // Set before the probing below, because sendRequest refuses to work while it is 0.
    m_hostAdapters = uint8_t(support & 0xFF);
    if (m_hostAdapters == 0)
        return CDDA_ERR_NO_HOSTADAPTER;
    for (int ha = 0; ha < m_hostAdapters; ++ha) {
        // Eight targets with eight LUNs make 64 requests per adapter.
        for (int target = 0; target < 8; ++target) {
            for (int lun = 0; lun < 8; ++lun) {
                AspiDevice device;
                device.hostAdapter = ha;
                device.target = target;
                device.lun = lun;
                aspi::ExecuteScsiRequest r{};
                r.Command = aspi::CommandExecuteScsi;
                r.Flags = aspi::FlagEventNotify | aspi::FlagDataIn;
                r.HostAdapter = uint8_t(ha);
                r.Target = uint8_t(target);
                r.Lun = uint8_t(lun);
                r.SenseLength = 14;
                r.CommandLength = 6;
                r.DataLength = sizeof device.inquiry;
                r.DataAddress = reinterpret_cast<uintptr_t>(device.inquiry);
                // A SCSI INQUIRY command, with the LUN in byte 1 and the room for the answer in
                // byte 4.
                const uint8_t cdb[6] = {0x12, uint8_t(lun << 5), 0, 0, sizeof device.inquiry, 0};
                std::memcpy(r.CommandBlock, cdb, sizeof cdb);
                // The low five bits hold the device type, and 5 is a CD-ROM. An address that fails
                // to answer is simply left out.
                if (sendRequest(&r) == CDDA_OK && (device.inquiry[0] & 0x1F) == 5)
                    m_devices.push_back(device);
            }
        }
    }
    return CDDA_OK;
}

} // namespace cdda
