// The library frame: start and end of a handle, devices, names, letters and
// the texts of the result codes.

#include "cdda/CddaContext.h"

#include "platform/base/Text.h"
#include "platform/base/WindowsVersion.h"
#include "platform/drives/DriveTable.h"
#include "platform/drives/Registry95.h"

#include <cstdlib>
#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>

namespace cdda {

int32_t loadAspiManager();

namespace {

// A fixed-width INQUIRY field cut at a zero byte, without trailing blanks.
std::string inquiryField(const uint8_t *data, size_t width)
{
    // The field need not end in a zero byte, so its width is given. If none is found the whole
    // field is kept.
    std::string text(reinterpret_cast<const char *>(data), width);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

int decimalOr(const std::optional<std::string> &text, int fallback)
{
    // Empty text is caught here because strtol would turn it into 0 without leaving any character
    // over.
    if (!text || text->empty())
        return fallback;
    char *end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    // Any character after the number gives the fallback: "5" is 5, "5x" is not.
    return *end ? fallback : int(v);
}

} // namespace

// Code 0 gives an empty text, an unlisted code a null pointer, so callers must test for null
// before using the result.
const char *errorText(int32_t code)
{
    switch (code) {
    case 0: return "";
    case -1: return "Initialization Error";
    case -2: return "Invalid Handle";
    case -3: return "Invalid param";
    case -4: return "Invalid DeviceID";
    case -5: return "Device already Open";
    case -6: return "Device not ready";
    case -7: return "Unable to open device";
    case -8: return "Unable to close device";
    case -9: return "Unable to load/eject device";
    case -10: return "Unable to start device";
    case -11: return "Unable to pause device";
    case -12: return "Unable to restart device";
    case -13: return "Unable to stop device";
    case -14: return "Unable to lock/unlock device";
    case -15: return "Unable to read audio data";
    case -16: return "Synchronisation failed";
    case -101: return "Could not load WNASPI32.DLL";
    case -102: return "ASPI-Manager not available";
    case -103: return "No Host-Adapter available";
    case -104: return "Invalid DeviceID";
    case -105: return "Timeout during ASPI-call";
    default: return nullptr;
    }
}

CddaContext::CddaContext() = default;

CddaContext::~CddaContext()
{
    // The reader thread uses this object's members and the event, so it has to end before they go.
    // Destroying a thread that is still joinable would also terminate the process.
    if (m_burstThread.joinable())
        stopBurstReader();
    if (m_aspiEvent >= 0)
        ::close(m_aspiEvent);
}

// Both parameters work in two directions. tag brings in 0 or InterfaceTag and takes back the
// result code; win32Mode brings in the caller's wish and takes back whether system device mode is
// in use.
void CddaContext::init(int32_t &tag, bool &win32Mode)
{
    if (tag != 0 && tag != InterfaceTag) {
        tag = CDDA_ERR_INIT;
        return;
    }
    const bool nt4 = platform::isWindowsNT();
    // ASPI is tried unless the caller asks for the system's own access on Windows NT.
    if (!win32Mode || !nt4) {
        tag = loadAspiManager();
        if (tag == CDDA_OK) {
            m_aspiMode = true;
            // The event has to exist before the scan, which already sends requests. It is
            // non-blocking because resetEvent reads it until it is empty.
            m_aspiEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            tag = scanDevices();
        }
    }
    // Serves both the direct wish and the case where the ASPI manager failed to load, whose error
    // is replaced by CDDA_OK. If the manager loaded but the scan failed, m_aspiMode is set and the
    // scan's error stays in tag.
    if (!m_aspiMode && nt4) {
        m_systemDeviceMode = true;
        m_rawRead = {};
        tag = CDDA_OK;
    }
    win32Mode = m_systemDeviceMode;
}

std::vector<char> CddaContext::systemCdLetters() const
{
    // The position in this list is the device index in system device mode, so the order of the
    // drive strings decides the numbering.
    std::vector<char> letters;
    for (const auto &root : platform::drives::logicalDriveStrings())
        if (platform::drives::driveType(root) == platform::drives::DriveType::CdRom)
            letters.push_back(root[0]);
    return letters;
}

int32_t CddaContext::numDevices() const
{
    if (m_aspiMode)
        return int32_t(m_devices.size());
    if (m_systemDeviceMode)
        return int32_t(systemCdLetters().size());
    return 0;
}

int32_t CddaContext::setDeviceId(int32_t index)
{
    // The index already in use is refused as well as one out of range.
    if (index == m_deviceIndex || index < 0 || index >= numDevices())
        return CDDA_ERR_DEVICEID;
    if (m_aspiMode) {
        m_deviceIndex = index;
        // Points into m_devices and stays valid only until the next scan.
        m_currentDevice = &m_devices[size_t(index)];
        if (int32_t r = setDeviceType(m_deviceType, false); r != CDDA_OK)
            return r;
        char letter = 0;
        const int32_t r = driveLetter(index, letter);
        // The stored letter changes only when one was found; otherwise the previous one stays.
        if (r == CDDA_OK)
            m_driveLetter = letter;
        return r;
    }
    if (m_systemDeviceMode) {
        m_deviceIndex = index;
        // The cast keeps the argument in the range toupper accepts, as a plain char may be
        // negative.
        m_driveLetter = char(std::toupper(static_cast<unsigned char>(systemCdLetters()[size_t(index)])));
        return CDDA_OK;
    }
    return CDDA_ERR_DEVICEID;
}

int32_t CddaContext::deviceName(int32_t index, std::string &name) const
{
    if (index < 0 || index >= numDevices())
        return CDDA_ERR_DEVICEID;
    if (m_aspiMode) {
        // In INQUIRY data the vendor stands in bytes 8 to 15 and the product in bytes 16 to 31.
        // The outer trim removes the joining blank when one of them is empty.
        const auto &d = m_devices[size_t(index)];
        name = platform::trim(inquiryField(d.inquiry + 8, 8) + " " + inquiryField(d.inquiry + 16, 16));
    } else {
        name = "Generic Win32 Device";
    }
    return CDDA_OK;
}

int32_t CddaContext::driveLetter(int32_t index, char &letter) const
{
    if (index < 0 || index >= numDevices())
        return CDDA_ERR_DEVICEID;
    auto upper = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
    // In this mode the index already refers to the list of letters, so no search is needed.
    if (m_systemDeviceMode) {
        letter = upper(systemCdLetters()[size_t(index)]);
        return CDDA_OK;
    }
    if (!m_aspiMode)
        return CDDA_ERR_DEVICEID;
    // On NT the search runs from letters to devices: each CD-ROM letter's device name is looked
    // at, for index 0 in search of \Device\CdRom0.
    if (platform::isWindowsNT()) {
        // The scan's index is taken as the system's CD-ROM number.
        const std::string wanted = "\\Device\\CdRom" + std::to_string(index);
        for (char l : systemCdLetters()) {
            if (platform::drives::deviceNameOf(std::string(1, l) + ":").find(wanted) != std::string::npos) {
                letter = upper(l);
                return CDDA_OK;
            }
        }
        return CDDA_ERR_DEVICEID;
    }
    // Windows 95: the Config Manager's list of devices, then each SCSI
    // device's hardware key. The host adapter is not compared.
    using platform::registry::Root;
    const auto &device = m_devices[size_t(index)];
    std::string name;
    // Built the same way as for display, to be compared with the registry's DeviceDesc below.
    deviceName(index, name);
    for (const auto &sub : platform::registry::subkeys(Root::DynData, "Config Manager\\Enum")) {
        const auto hardware = platform::registry::value(Root::DynData, "Config Manager\\Enum\\" + sub, "HardWareKey");
        // Entries without a SCSI hardware key cannot belong to a scanned device.
        if (!hardware || hardware->find("SCSI\\") == std::string::npos)
            continue;
        const std::string key = "Enum\\" + *hardware;
        if (!platform::registry::keyExists(Root::LocalMachine, key))
            continue;
        const auto cls = platform::registry::value(Root::LocalMachine, key, "Class");
        const auto desc = platform::registry::value(Root::LocalMachine, key, "DeviceDesc");
        const auto assignment = platform::registry::value(Root::LocalMachine, key, "CurrentDriveLetterAssignment");
        // All conditions must hold, and the first matching entry wins. A missing or unreadable LUN
        // or target becomes -1, which never equals a scanned value of 0 to 7.
        if (cls && *cls == "CDROM" && desc && platform::equalsNoCase(platform::trim(*desc), name)
            && decimalOr(platform::registry::value(Root::LocalMachine, key, "SCSILUN"), -1) == device.lun
            && decimalOr(platform::registry::value(Root::LocalMachine, key, "SCSITargetID"), -1) == device.target
            && assignment && !assignment->empty()) {
            letter = upper((*assignment)[0]);
            return CDDA_OK;
        }
    }
    return CDDA_ERR_DEVICEID;
}

void CddaContext::done()
{
    // The device is closed first, then a request still under way gets up to one ASPI time-out to
    // finish. The poll does not consume the event, so a sendRequest waiting on it can still see
    // the signal.
    closeDevice();
    if (m_aspiMode && m_requestInProgress) {
        pollfd p{m_aspiEvent, POLLIN, 0};
        ::poll(&p, 1, aspiTimeoutMs());
    }
}

} // namespace cdda
