/*
 * Runs CD requests on a Linux optical drive through one file descriptor, opened on first use and
 * kept until destruction. Raw command blocks go through execute, the other requests through
 * ioctlOk or a direct status ioctl, and each of these takes m_mutex for a single kernel call.
 * Requests made of several calls, such as readToc, readAudio and audioState, hold no lock in
 * between, so another thread's command may run between their steps.
 */
#include "platform/cdrom/RealDrive.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::cdrom {

RealDrive::RealDrive(std::string devicePath) : m_path(std::move(devicePath)) {}

RealDrive::~RealDrive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> RealDrive::findDevices()
{
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        // At least one digit must follow "sr", and nothing but digits, which also keeps stoi from
        // failing on a name without a number.
        if (name.size() > 2 && name.rfind("sr", 0) == 0
            && name.find_first_not_of("0123456789", 2) == std::string::npos)
            found.emplace_back(std::stoi(name.substr(2)), entry.path().string());
    }
    // Sorting by the number puts sr10 after sr2, which sorting by name would not.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto &f : found)
        paths.push_back(f.second);
    return paths;
}

// The caller must hold m_mutex, as this may set m_fd. A failed open leaves -1, so the next request
// tries again. O_NONBLOCK lets the device open with no disc in it, which the tray and status
// requests need.
int RealDrive::fd() const
{
    if (m_fd < 0)
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_fd;
}

// m_mutex is not recursive: a method that already holds it must use fd() and ::ioctl directly, as
// trayOpen does.
bool RealDrive::ioctlOk(unsigned long request, void *arg) const
{
    std::lock_guard lock(m_mutex);
    return fd() >= 0 && ::ioctl(fd(), request, arg) >= 0;
}

bool RealDrive::ioctlOk(unsigned long request, unsigned long arg) const
{
    std::lock_guard lock(m_mutex);
    return fd() >= 0 && ::ioctl(fd(), request, arg) >= 0;
}

ScsiReply RealDrive::execute(const uint8_t *cdb, size_t cdbLength, Direction direction,
                             uint8_t *data, size_t length)
{
    std::lock_guard lock(m_mutex);
    // Sense key 2 with code 4 is "not ready", so a device that cannot be opened looks to the
    // caller like a drive that is not ready.
    if (fd() < 0)
        return ScsiReply::check(0x02, 0x04);
    uint8_t command[16] = {};
    uint8_t sense[32] = {};
    std::memcpy(command, cdb, std::min<size_t>(cdbLength, sizeof command));
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = uint8_t(std::min<size_t>(cdbLength, sizeof command));
    io.cmdp = command;
    io.dxfer_direction = direction == Direction::In ? SG_DXFER_FROM_DEV
                         : direction == Direction::Out ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
    io.dxferp = data;
    io.dxfer_len = unsigned(length);
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    // Milliseconds: a command gets 20 seconds.
    io.timeout = 20000;
    // A failing ioctl means the request did not get through SG_IO, so there is no sense to read;
    // it is reported as key 4, hardware error. A command the drive itself refused returns normally
    // and is judged by the status fields below.
    if (::ioctl(fd(), SG_IO, &io) < 0)
        return ScsiReply::check(0x04, 0x00);
    if (io.status == 0 && io.host_status == 0 && io.driver_status == 0)
        return ScsiReply::good();
    // Fixed-format sense data: the key is the low half of byte 2, the additional code and its
    // qualifier are bytes 12 and 13.
    return ScsiReply::check(sense[2] & 0x0F, sense[12], sense[13]);
}

// Sends a standard INQUIRY for 56 bytes and cuts one text field out of the reply. On failure the
// field is all blanks, so its width stays the same.
static std::string inquiryText(RealDrive &drive, size_t at, size_t width)
{
    uint8_t cdb[6] = {0x12, 0, 0, 0, 56, 0};
    uint8_t reply[56] = {};
    if (!drive.execute(cdb, 6, Direction::In, reply, sizeof reply).ok)
        return std::string(width, ' ');
    return std::string(reinterpret_cast<char *>(reply + at), width);
}

std::string RealDrive::vendor() const
{
    // Asked once and then cached. The cast is needed because execute is not const.
    if (m_vendor.empty())
        m_vendor = inquiryText(const_cast<RealDrive &>(*this), 8, 8);
    return m_vendor;
}

std::string RealDrive::product() const
{
    if (m_product.empty())
        m_product = inquiryText(const_cast<RealDrive &>(*this), 16, 16);
    return m_product;
}

bool RealDrive::trayOpen()
{
    std::lock_guard lock(m_mutex);
    return fd() >= 0 && ::ioctl(fd(), CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_TRAY_OPEN;
}

bool RealDrive::discPresent()
{
    std::lock_guard lock(m_mutex);
    return fd() >= 0 && ::ioctl(fd(), CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK;
}

std::optional<TocData> RealDrive::readToc()
{
    cdrom_tochdr header{};
    if (!ioctlOk(CDROMREADTOCHDR, &header))
        return std::nullopt;
    TocData toc;
    toc.firstTrack = header.cdth_trk0;
    toc.lastTrack = header.cdth_trk1;
    // Runs one step past the last track, and that step asks for the lead-out: with tracks 1 to 12,
    // n = 13 fills leadOut. One refused entry drops the whole table.
    for (int n = header.cdth_trk0; n <= header.cdth_trk1 + 1; ++n) {
        cdrom_tocentry entry{};
        entry.cdte_track = uint8_t(n > header.cdth_trk1 ? CDROM_LEADOUT : n);
        entry.cdte_format = CDROM_LBA;
        if (!ioctlOk(CDROMREADTOCENTRY, &entry))
            return std::nullopt;
        if (n > header.cdth_trk1)
            toc.leadOut = entry.cdte_addr.lba;
        else
            toc.tracks.push_back({n, uint8_t(entry.cdte_ctrl), entry.cdte_addr.lba});
    }
    return toc;
}

bool RealDrive::readAudio(int32_t first, int32_t count, uint8_t *out)
{
    while (count > 0) {
        // At most 75 frames, one second of audio, go into a request: 200 frames are read as 75, 75
        // and 50. After a failure, out still holds the pieces read before it.
        const int n = std::min(count, 75);
        cdrom_read_audio request{};
        request.addr.lba = first;
        request.addr_format = CDROM_LBA;
        request.nframes = n;
        request.buf = out;
        if (!ioctlOk(CDROMREADAUDIO, &request))
            return false;
        first += n;
        count -= n;
        out += size_t(n) * 2352;
    }
    return true;
}

bool RealDrive::setMediumLock(bool lock) { return ioctlOk(CDROM_LOCKDOOR, lock ? 1ul : 0ul); }

// The argument must be 0ul: a plain 0 would fit both ioctlOk overloads equally well and not
// compile.
bool RealDrive::loadOrEject(bool load) { return ioctlOk(load ? CDROMCLOSETRAY : CDROMEJECT, 0ul); }

bool RealDrive::playAudio(int32_t first, int32_t last)
{
    cdrom_msf msf{};
    // Disc times count the 150 frames (two seconds) before block 0. With 75 frames a second and
    // 4500 a minute, first = 10000 becomes 10150, which is 2:15.25.
    const int32_t a = first + 150, b = last + 150;
    msf.cdmsf_min0 = uint8_t(a / 4500);
    msf.cdmsf_sec0 = uint8_t(a / 75 % 60);
    msf.cdmsf_frame0 = uint8_t(a % 75);
    msf.cdmsf_min1 = uint8_t(b / 4500);
    msf.cdmsf_sec1 = uint8_t(b / 75 % 60);
    msf.cdmsf_frame1 = uint8_t(b % 75);
    return ioctlOk(CDROMPLAYMSF, &msf);
}

bool RealDrive::pauseAudio() { return ioctlOk(CDROMPAUSE, 0ul); }
bool RealDrive::resumeAudio() { return ioctlOk(CDROMRESUME, 0ul); }
bool RealDrive::stopAudio() { return ioctlOk(CDROMSTOP, 0ul); }

AudioState RealDrive::audioState()
{
    AudioState s;
    if (trayOpen()) {
        s.mode = AudioMode::Open;
        return s;
    }
    // An empty closed drive is reported as Open too, so callers cannot tell it from an open tray
    // by the mode.
    if (!discPresent()) {
        s.mode = AudioMode::Open;
        return s;
    }
    cdrom_subchnl sub{};
    sub.cdsc_format = CDROM_LBA;
    if (!ioctlOk(CDROMSUBCHNL, &sub)) {
        s.mode = AudioMode::NotReady;
        return s;
    }
    switch (sub.cdsc_audiostatus) {
    case CDROM_AUDIO_PLAY: s.mode = AudioMode::Playing; break;
    case CDROM_AUDIO_PAUSED: s.mode = AudioMode::Paused; break;
    // A finished play, an error and a drive without audio status all count as stopped.
    default: s.mode = AudioMode::Stopped; break;
    }
    s.position = sub.cdsc_absaddr.lba;
    s.track = sub.cdsc_trk;
    return s;
}

} // namespace platform::cdrom
