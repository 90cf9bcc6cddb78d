/*
 * Builds the drive table from /proc/self/mounts and the CD drive list, and answers questions about
 * letters, paths and space. localMounts filters the mounts and puts the root first; drives then
 * hands out letters in a fixed order, and the lookups by letter or containing path search a fresh
 * table. Nothing is cached, so a letter can change between two calls when a volume or CD drive
 * comes or goes.
 */
#include "platform/drives/DriveTable.h"

#include "platform/base/Text.h"
#include "platform/cdrom/DriveList.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace platform::drives {

namespace {

struct Mount {
    std::string source, point, type;
};

// /proc/self/mounts writes blanks and a few others as octal escapes.
std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash with three digits is one octal byte: "\040" is 4 x 8 = 32, a blank. The
        // loop's own step moves past the last digit.
        if (text[i] == '\\' && i + 3 < text.size() + 0 && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += char(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Decides whether a mount gets a letter. The type is tested first, then the mount point, and only
// then the source, so a device mounted below a skipped folder is still left out.
bool isLocalVolume(const Mount &m)
{
    static const std::set<std::string> pseudo = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2", "mqueue", "securityfs",
        "debugfs", "tracefs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs",
        "binfmt_misc", "rpc_pipefs", "nsfs", "squashfs", "efivarfs", "ramfs", "nfs", "nfs4",
        "cifs", "smb3", "sshfs", "fuse.sshfs", "9p", "fuse.portal", "fuse.gvfsd-fuse"};
    if (pseudo.count(m.type))
        return false;
    for (const char *skip : {"/proc", "/sys", "/dev", "/run/user", "/snap"})
        if (m.point == skip || m.point.rfind(std::string(skip) + "/", 0) == 0)
            return false;
    // Below /run only the volumes in /run/media/ pass, where desktops mount removable media.
    if (m.point.rfind("/run", 0) == 0 && m.point.rfind("/run/media/", 0) != 0)
        return false;
    // Overlay, zfs and btrfs are named because their source need not be a /dev path.
    return m.point == "/" || m.source.rfind("/dev/", 0) == 0 || m.type == "overlay" || m.type == "zfs"
           || m.type == "btrfs";
}

std::vector<Mount> localMounts()
{
    std::vector<Mount> out;
    std::ifstream in("/proc/self/mounts");
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Mount m;
        if (!(words >> m.source >> m.point >> m.type))
            continue;
        // Unescaped only after the line is split into words; otherwise a blank in a mount point
        // would cut it in two.
        m.source = unescape(m.source);
        m.point = unescape(m.point);
        // A point mounted twice counts once (the later mount hides the first).
        if (!isLocalVolume(m))
            continue;
        if (seen.count(m.point)) {
            // The later mount replaces the earlier one in its old place, so the order of the
            // volumes, and with it their letters, stays the same.
            for (auto &e : out)
                if (e.point == m.point)
                    e = m;
            continue;
        }
        seen.insert(m.point);
        out.push_back(m);
    }
    // The root moves to the front and the stable sort leaves the others in mount order.
    std::stable_sort(out.begin(), out.end(), [](const Mount &a, const Mount &b) {
        return (a.point == "/") > (b.point == "/");
    });
    // Makes sure that the list is never empty and starts with "/", even if the mounts cannot be
    // read or the root's type was filtered out. drives relies on this when it takes the front
    // entry for C:.
    if (out.empty() || out.front().point != "/")
        out.insert(out.begin(), Mount{"/", "/", "unknown"});
    return out;
}

// The cast matters: toupper is undefined for a negative char.
char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

} // namespace

std::vector<Drive> drives()
{
    std::vector<Drive> table;
    const auto mounts = localMounts();
    int volume = 1;
    auto addVolume = [&](const Mount &m, char letter) {
        Drive d;
        d.letter = letter;
        d.root = m.point;
        d.fileSystem = m.type;
        const bool removable = m.point.rfind("/media/", 0) == 0 || m.point.rfind("/run/media/", 0) == 0;
        d.type = removable ? DriveType::Removable : DriveType::Fixed;
        d.label = m.point == "/" ? std::string() : fs::path(m.point).filename().string();
        // The numbers count volumes, not letters: C: is volume 1 and the next mounted volume is 2,
        // however many CD drives lie between them.
        d.deviceName = "\\Device\\HarddiskVolume" + std::to_string(volume++);
        table.push_back(d);
    };
    addVolume(mounts.front(), 'C');
    auto &cds = cdrom::DriveList::instance();
    const int cdCount = cds.count();
    for (int i = 0; i < cdCount; ++i) {
        // A letter of 0 means that none is left for this drive, and the CD drives after it are
        // dropped too.
        const char letter = cdrom::DriveList::letterOf(i);
        if (!letter)
            break;
        Drive d;
        d.letter = letter;
        d.type = DriveType::CdRom;
        d.fileSystem = "cdfs";
        d.deviceName = "\\Device\\CdRom" + std::to_string(i);
        d.cdIndex = i;
        table.push_back(d);
    }
    // With two CD drives at D: and E:, the other volumes start at F:. Those that would come after
    // Z: are left out.
    char next = char('D' + cdCount);
    for (size_t i = 1; i < mounts.size() && next <= 'Z'; ++i)
        addVolume(mounts[i], next++);
    return table;
}

std::optional<Drive> driveOfLetter(char letter)
{
    for (auto &d : drives())
        if (d.letter == upper(letter))
            return d;
    return std::nullopt;
}

std::vector<std::string> logicalDriveStrings()
{
    std::vector<std::string> out;
    for (const auto &d : drives())
        out.push_back(std::string(1, d.letter) + ":\\");
    return out;
}

// Only the first character counts, in either case, so "d:\" and "D" give the same answer.
DriveType driveType(const std::string &root)
{
    if (root.empty())
        return DriveType::NoRootDir;
    const auto d = driveOfLetter(root[0]);
    return d ? d->type : DriveType::NoRootDir;
}

std::string deviceNameOf(const std::string &drive)
{
    if (drive.empty())
        return {};
    const auto d = driveOfLetter(drive[0]);
    return d ? d->deviceName : std::string();
}

std::optional<Drive> driveOfPath(const fs::path &path)
{
    std::error_code ec;
    // Resolves links and ".." as far as the path exists, so a link is assigned to the volume it
    // points to.
    fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const std::string text = full.string();
    std::optional<Drive> best;
    size_t bestLength = 0;
    for (auto &d : drives()) {
        if (d.root.empty())
            continue;
        const std::string root = d.root.string();
        // The root contains every absolute path. For other mounts the slash keeps /media/usb from
        // matching /media/usb2/a.
        const bool contains = root == "/" || text == root || text.rfind(root + "/", 0) == 0;
        // The longest mount point wins: for /media/usb/a, "/media/usb" with 10 characters beats
        // "/" with 1.
        if (contains && root.size() >= bestLength) {
            best = d;
            bestLength = root.size();
        }
    }
    return best;
}

std::optional<Space> spaceOf(const fs::path &path)
{
    // The nearest existing folder of the path stands for it.
    std::error_code ec;
    fs::path probe = fs::absolute(path, ec);
    // Climbs until a folder exists, so space can be asked for a target not yet created. The last
    // test ends the loop at the root, which is its own parent.
    while (!probe.empty() && !fs::exists(probe, ec) && probe != probe.parent_path())
        probe = probe.parent_path();
    struct statvfs st {};
    if (probe.empty() || ::statvfs(probe.c_str(), &st) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser; both counts are in units of f_frsize.
    return Space{uint64_t(st.f_bavail) * st.f_frsize, uint64_t(st.f_blocks) * st.f_frsize};
}

bool isReady(const Drive &drive)
{
    if (drive.type == DriveType::CdRom) {
        // The CD list may have changed since the table was built, so the index can give no drive;
        // that counts as not ready.
        auto cd = cdrom::DriveList::instance().drive(drive.cdIndex);
        return cd && cd->discPresent();
    }
    struct statvfs st {};
    return !drive.root.empty() && ::statvfs(drive.root.c_str(), &st) == 0;
}

} // namespace platform::drives
