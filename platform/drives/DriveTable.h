#pragma once

// The drive table: the letters, types and roots of the machine's drives,
// derived afresh on each call from the CD drive list and the mounted local
// file systems. C: is the root file system, the CD drives follow from D:,
// the other mounted volumes take the letters after them. Stored paths never
// hold letters; letters are for labels and for the CD front ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::drives {

enum class DriveType { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };

struct Drive {
    char letter = 0;
    DriveType type = DriveType::Unknown;
    std::filesystem::path root;   // mount point; empty for a CD drive
    std::string fileSystem;       // e.g. "ext4"; "cdfs" for a CD drive
    std::string label;            // volume label or the mount point's name
    std::string deviceName;       // "\Device\CdRom0", "\Device\HarddiskVolume1", ...
    int cdIndex = -1;             // index in the CD drive list
};

std::vector<Drive> drives();
std::optional<Drive> driveOfLetter(char letter);
// "C:\", "D:\", ... in letter order (the logical drive strings).
std::vector<std::string> logicalDriveStrings();
// Type of a root given as "D:\", "D:" or "D"; NoRootDir for an unknown letter.
DriveType driveType(const std::string &root);
// The device name behind "D:" (QueryDosDevice); empty when none.
std::string deviceNameOf(const std::string &drive);

// The mounted volume that contains `path` (the longest mount point that is
// a prefix of it).
std::optional<Drive> driveOfPath(const std::filesystem::path &path);
// Free bytes available to the user and total bytes of the volume holding
// `path`; nullopt when it cannot be asked (not ready).
struct Space { uint64_t freeBytes = 0, totalBytes = 0; };
std::optional<Space> spaceOf(const std::filesystem::path &path);
// A fixed or removable drive is ready when its file system answers; a CD
// drive when a disc is in it.
bool isReady(const Drive &drive);

} // namespace platform::drives
