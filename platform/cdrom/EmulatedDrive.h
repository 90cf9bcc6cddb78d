#pragma once

#include "platform/cdrom/AnalogOutput.h"
#include "platform/cdrom/CdDrive.h"
#include "platform/cdrom/DiscImage.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace platform::cdrom {

// The behaviour an emulated drive is told to show, from the key=value words
// of its line in the drive list:
//   vendor=TEXT product=TEXT   INQUIRY texts ("_" stands for a blank)
//   readcd=0|1                 whether READ CD (0xBE) is answered; by default
//                              refused by the vendors that have their own reads
//   fail=F[-G][,...]           frames whose reads fail (medium error); 0 <= F <= G
//   failcount=N                each failing frame fails only its first N reads
//   offset=N                   reads that go back into the frames the last
//                              read covered land N stereo samples off target
//   jitter=N                   such reads land up to N samples off, at random
//                              (N within 100 minutes of samples either way)
//   hang=read,toc,...          commands the ASPI manager leaves pending for
//                              ever (read, toc, inquiry, lock, tray,
//                              modeselect, all)
//   clock=N                    the play clock runs N times as fast as the
//                              virtual card's (0 < N <= 10000)
//   tray=open                  the tray starts open
struct DriveOptions {
    std::string vendor = "TUNEMILL";
    std::string product = "VIRTUAL CD-ROM";
    std::optional<bool> readCd;
    std::vector<std::pair<int32_t, int32_t>> failRanges;  // inclusive
    int failCount = -1;                                   // -1: for ever
    int offsetSamples = 0;
    int jitterSamples = 0;
    std::set<std::string> hang;
    double clock = 1.0;
    bool trayOpen = false;

    // Parses the option words; throws std::runtime_error naming a bad word.
    static DriveOptions parse(const std::vector<std::string> &words);
};

// How a drive of a given vendor answers reads, as the old drives did.
struct VendorBehaviour {
    bool bigEndian = false;     // READ(10) and vendor reads deliver swapped samples
    bool density82 = false;     // accepts density 0x82 with 2368-byte blocks
    uint8_t vendorRead = 0;     // 0xD4, 0xD8 or 0 for none
    bool readCd = true;
    static VendorBehaviour of(const std::string &vendor, const std::string &product);
};

// One command the drive received, for tests that check what was sent.
struct LoggedCommand {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> dataOut;
    bool ok = false;
};

// A drive holding a CUE/BIN disc image (or none), answering SCSI commands
// and the system-device and MCI requests on one model. Its play runs on the
// virtual card's clock and sounds in the card's CD line.
class EmulatedDrive : public CdDrive {
public:
    EmulatedDrive(std::shared_ptr<DiscImage> disc, DriveOptions options);

    std::string vendor() const override;
    std::string product() const override;
    ScsiReply execute(const uint8_t *cdb, size_t cdbLength, Direction direction,
                      uint8_t *data, size_t length) override;
    bool hangs(const uint8_t *cdb) const override;

    bool trayOpen() override;
    bool discPresent() override;
    std::optional<TocData> readToc() override;
    bool readAudio(int32_t first, int32_t count, uint8_t *out) override;
    bool setMediumLock(bool lock) override;
    bool loadOrEject(bool load) override;
    bool playAudio(int32_t first, int32_t last) override;
    bool pauseAudio() override;
    bool resumeAudio() override;
    bool stopAudio() override;
    AudioState audioState() override;

    // Run-time changes a test (or the drive list file) makes: a new disc in
    // a closed tray, or an empty drive.
    void insertDisc(std::shared_ptr<DiscImage> disc);
    void removeDisc();
    void setOptions(DriveOptions options);
    std::shared_ptr<DiscImage> disc() const;
    std::filesystem::path discPath() const;

    bool locked() const;
    uint32_t blockLength() const;
    std::vector<LoggedCommand> commandLog() const;
    void clearCommandLog();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<DiscImage> m_disc;
    DriveOptions m_options;
    VendorBehaviour m_behaviour;
    bool m_trayOpen = false;
    bool m_locked = false;
    uint8_t m_density = 0;
    uint32_t m_blockLength = 2048;
    std::map<int32_t, int> m_failures;   // frame -> reads failed so far
    std::mt19937 m_random{12345};
    int32_t m_lastReadStart = 0, m_lastReadEnd = 0;
    std::vector<LoggedCommand> m_log;    // a ring once full; m_logNext is its oldest slot
    size_t m_logNext = 0;

    AudioMode m_playMode = AudioMode::Stopped;
    int32_t m_playFrom = 0, m_playTo = 0;   // [from, to) while playing or paused
    int32_t m_position = 0;                 // at card frame m_mark
    uint64_t m_mark = 0;
    std::shared_ptr<AnalogOutput> m_output = std::make_shared<AnalogOutput>();

    bool readyLocked() const { return m_disc && !m_trayOpen; }
    bool failsLocked(int32_t first, int32_t count);
    bool readFramesLocked(int32_t first, int32_t count, uint8_t *out);
    int32_t positionLocked(uint64_t now);
    // Playing stops (or pauses) here: the position holds and the CD line
    // falls silent.
    void haltLocked(uint64_t now, AudioMode mode);
    void soundLocked();
    ScsiReply readLocked(uint8_t opcode, int32_t first, int32_t count, uint32_t frameBytes,
                         bool swap, uint8_t *data, size_t length);
    ScsiReply executeLocked(const uint8_t *cdb, size_t cdbLength, uint8_t *data, size_t length);
    void log(const uint8_t *cdb, size_t cdbLength, const uint8_t *out, size_t outLength, bool ok);
};

} // namespace platform::cdrom
