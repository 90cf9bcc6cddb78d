#pragma once

#include "platform/cdrom/CdDrive.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::cdrom {

class EmulatedDrive;

// The machine's CD drives, one list per process, shared by the ASPI manager,
// the system devices, MCI CD audio and the drive table.
//
// When TUNEMILL_CDROMS names a file, the drives are emulated: one per line,
// the path of a .cue file (in double quotes when it holds blanks; "-" for
// an empty drive) followed by option words (see DriveOptions); blank lines
// and lines starting with "#" are skipped. A line whose disc image or
// options cannot be taken is skipped too, and named in skipped(); the
// other lines give the drives. The file is looked at again on every
// access, so a test swaps, inserts or removes a disc by rewriting a line
// (a new path is a new disc in a closed tray, "-" an empty drive). The
// number of drives is fixed by the first reading. Without the variable the
// real drives /dev/sr* are used.
//
// The list is bounded: its first MaxListBytes are read, a line longer than
// MaxLineBytes gives no drive, the lines after the MaxDrives-th drive are
// not opened (no letter is left for them), and after MaxSkippedLines lines
// that gave no drive the list is read no further. skipped() names each of
// these. The lines' disc images are read MaxConcurrentLoads at a time, so
// images on a share that answers slowly do not add up their waits.
class DriveList {
public:
    // One drive for each letter from D: to Z:.
    static constexpr int MaxDrives = 'Z' - 'D' + 1;
    static constexpr size_t MaxListBytes = 256 * 1024;
    static constexpr size_t MaxLineBytes = 8192;
    static constexpr size_t MaxSkippedLines = 100;
    static constexpr size_t MaxConcurrentLoads = 8;

    static DriveList &instance();

    // Drives in their order; index i has the letter 'D' + i. `look` false
    // skips looking at the list file (the data path of a read, which must
    // not pay a system call for it).
    int count(bool look = true);
    std::shared_ptr<CdDrive> drive(int index, bool look = true);
    // The emulated drive at index, or nullptr for a real one.
    std::shared_ptr<EmulatedDrive> emulated(int index);
    bool isEmulated();
    // False when TUNEMILL_CDROMS names a file that cannot be read; error()
    // says why.
    bool usable();
    std::string error();
    // The lines of the list the first reading skipped, each as
    // "<list>:<line number>: <why>", in the file's order.
    std::vector<std::string> skipped();

    static char letterOf(int index);
    static int indexOfLetter(char letter);   // -1 when no drive has it

    // The drives' SCSI addresses as the ASPI manager shows them: eight
    // targets per host adapter, logical unit 0.
    struct ScsiAddress { int hostAdapter, target, lun; };
    static ScsiAddress addressOf(int index);
    static int indexOfAddress(int hostAdapter, int target, int lun);

    // Forgets the drives, so the next access reads the environment again
    // (tests that change TUNEMILL_CDROMS within one process).
    void reset();

private:
    DriveList() = default;
    void refreshLocked();
    void loadEmulatedLocked(const std::string &path);

    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_emulated = false;
    bool m_usable = true;
    std::string m_error;
    std::string m_listPath;
    std::string m_listStamp;
    std::vector<std::shared_ptr<CdDrive>> m_drives;
    std::vector<std::shared_ptr<EmulatedDrive>> m_emulatedDrives;
    std::vector<std::string> m_lines;
    std::vector<size_t> m_driveLines; // each drive's index in m_lines
    std::vector<std::string> m_skipped;
};

} // namespace platform::cdrom
