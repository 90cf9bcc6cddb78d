/*
 * Drives the emulated CD drives through drive list files, raw SCSI commands and the play calls,
 * and compares what comes back with the disc images behind them. A test writes a list, resets the
 * DriveList singleton so that its next use reads that list, and resets it again at the end so that
 * no drive outlives its files. Rewriting a list needs no reset: the next call on DriveList takes
 * up the changes, and drives already handed out follow them. Expected audio is read from a
 * separately loaded DiscImage, not through the drive, and the last tests follow played audio into
 * the virtual sound card.
 */
#include "platform/cdrom/AnalogOutput.h"
#include "platform/cdrom/DriveList.h"
#include "platform/cdrom/EmulatedDrive.h"
#include "platform/cdrom/RealDrive.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace testsupport;
using namespace platform::cdrom;

namespace {

// A drive list of one emulated drive over a fresh image.
struct OneDrive {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // drive goes before its list file and the folder with the image goes last.
    TempDir dir;
    std::filesystem::path cue;
    std::unique_ptr<DriveListFile> list;
    std::shared_ptr<EmulatedDrive> drive;

    explicit OneDrive(const std::string &discArgs, const std::string &options = "")
    {
        cue = makeDisc(dir / "disc", discArgs);
        list = std::make_unique<DriveListFile>(std::vector<std::string>{driveLine(cue, options)});
        // The list file must exist before the reset, since the instance() call after it is what
        // reads the list.
        DriveList::instance().reset();
        drive = DriveList::instance().emulated(0);
    }
    // The body runs before any member is destroyed, so the singleton drops its drives while list
    // and image still exist.
    ~OneDrive() { DriveList::instance().reset(); }

    std::string image(int32_t first, int32_t count) const { return imageOf(cue, first, count); }
    static std::string imageOf(const std::filesystem::path &cue, int32_t first, int32_t count)
    {
        // Loads the image anew on each call, so that the expected bytes owe nothing to the drive's
        // state, offset or failing frames.
        auto disc = DiscImage::load(cue);
        std::string bytes(size_t(count) * 2352, '\0');
        disc->read(first, count, reinterpret_cast<uint8_t *>(bytes.data()));
        return bytes;
    }
};

// Sends READ CD (0xBE). The first frame goes into bytes 2 to 5, high byte first, and the expected
// sector type into bits 2 to 4 of byte 1, where 1 stands for CD-DA. Only the low byte of count is
// sent, so a call may ask for at most 255 frames.
ScsiReply readCd(CdDrive &drive, int32_t first, int32_t count, std::string &out, uint8_t type = 1)
{
    // Filling with zeros sizes the buffer and clears what an earlier read left, so that old data
    // cannot pass for new.
    out.assign(size_t(count) * 2352, '\0');
    const uint8_t cdb[12] = {0xBE, uint8_t(type << 2), uint8_t(first >> 24), uint8_t(first >> 16),
                             uint8_t(first >> 8), uint8_t(first), 0, 0, uint8_t(count), 0xF0, 0, 0};
    return drive.execute(cdb, 12, Direction::In, reinterpret_cast<uint8_t *>(out.data()), out.size());
}

// Sends a six-byte command without data. Byte 4 holds what the callers vary: for 0x1E, 1 locks and
// 0 unlocks; for 0x1B, 2 ejects and 3 loads; 0x00 asks whether the unit is ready.
ScsiReply simple(CdDrive &drive, uint8_t opcode, uint8_t byte4)
{
    const uint8_t cdb[6] = {opcode, 0, 0, 0, byte4, 0};
    return drive.execute(cdb, 6, Direction::None, nullptr, 0);
}

} // namespace

TEST(EmulatedDrive, ListsDrivesWithLettersAndAddresses)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 2 --lengths 1");
    DriveListFile list({"# two drives and an empty one", driveLine(cue), "", "- vendor=NEC", driveLine(cue, "vendor=SONY product=CDU_920S")});
    DriveList::instance().reset();
    auto &drives = DriveList::instance();
    // The remark and the empty line make no drive, while a lone dash makes one without a disc:
    // three drives, D: to F:.
    ASSERT_EQ(drives.count(), 3);
    EXPECT_TRUE(drives.isEmulated());
    EXPECT_EQ(DriveList::letterOf(0), 'D');
    EXPECT_EQ(DriveList::indexOfLetter('e'), 1);
    // G would be index 3, one past the last drive.
    EXPECT_EQ(DriveList::indexOfLetter('G'), -1);
    // Names come back padded with blanks to the fixed widths of an INQUIRY reply, 8 for the vendor
    // and 16 for the product, and the underscore in the option stands for a blank.
    EXPECT_EQ(drives.drive(2)->vendor(), "SONY    ");
    EXPECT_EQ(drives.drive(2)->product(), "CDU 920S        ");
    EXPECT_FALSE(drives.drive(1)->discPresent());
    EXPECT_TRUE(drives.drive(0)->discPresent());
    const auto a = DriveList::addressOf(2);
    EXPECT_EQ(DriveList::indexOfAddress(a.hostAdapter, a.target, a.lun), 2);
    EXPECT_EQ(DriveList::indexOfAddress(0, 3, 0), -1);
    DriveList::instance().reset();
}

// A line whose image or options cannot be taken is skipped and named with
// its line; the drives of the lines around it stay, in their order.
TEST(EmulatedDrive, ABadLineIsSkippedAndNamedAndTheOtherDrivesStay)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 1 --lengths 1");
    writeFile(dir / "empty.cue", "REM a sheet without tracks\n");
    writeFile(dir / "zero.cue", "FILE /dev/zero BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    writeFile(dir / "huge.bin", "");
    // One frame more than a disc may have, made by size alone without writing the data.
    std::filesystem::resize_file(dir / "huge.bin", uintmax_t(MaxDiscFrames + 1) * 2352);
    writeFile(dir / "huge.cue", "FILE huge.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    struct Case {
        const char *what;
        std::string line;
        const char *reason;
    };
    const Case cases[] = {
        {"a missing sheet", driveLine(dir / "missing.cue"), "missing.cue"},
        {"a sheet without tracks", driveLine(dir / "empty.cue"), "no tracks"},
        {"a BIN that is a device", driveLine(dir / "zero.cue"), "/dev/zero is not a regular file"},
        {"a BIN past what an audio disc holds", driveLine(dir / "huge.cue"), "more than an audio disc"},
        {"a line of garbage", "%%garbage ((( ==", "%%garbage"},
        {"an unknown option", "- colour=red", "unknown drive option colour"},
        {"an option without a value", "- vendor", "option without a value: vendor"},
    };
    // Values that do not parse, are not finite or lie outside their range. Extremes such as
    // -2147483648 have no positive counterpart in 32 bits, so a range check that negates them
    // would go wrong.
    const char *outOfRange[] = {
        "jitter=-2147483648", "offset=-2147483648", "offset=264600001", "jitter=2147483647",
        "clock=inf", "clock=1e308", "clock=nan", "clock=2x",
        "failcount=-1", "failcount=-2147483648", "fail=20-10", "fail=5--3",
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The word serves as trace, option and expected reason at once, so the message has to quote
    // the option as it was written.
    for (const char *word : outOfRange)
        all.push_back({word, std::string("- ") + word, word});
    for (const Case &c : all) {
        SCOPED_TRACE(c.what);
        // The bad line stands third, between two good ones: the remark counts for the line number
        // in the message but gives no drive.
        DriveListFile list({"# a drive, the bad line, an empty drive", driveLine(cue), c.line, "- vendor=NEC"});
        DriveList::instance().reset();
        auto &drives = DriveList::instance();
        // A skipped line must not make the list as a whole unusable.
        EXPECT_TRUE(drives.usable()) << drives.error();
        ASSERT_EQ(drives.count(), 2);
        EXPECT_TRUE(drives.drive(0)->discPresent());
        EXPECT_FALSE(drives.drive(1)->discPresent());
        EXPECT_EQ(drives.drive(1)->vendor(), "NEC     ");
        const auto skipped = drives.skipped();
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].rfind(list.path().string() + ":3: ", 0), 0u) << skipped[0];
        EXPECT_NE(skipped[0].find(c.reason), std::string::npos) << skipped[0];

        // Rewriting the drives' lines still reaches their drives.
        list.rewrite({"#", driveLine(cue, "vendor=SONY"), c.line, driveLine(cue)});
        EXPECT_EQ(drives.drive(0)->vendor(), "SONY    ");
        EXPECT_TRUE(drives.drive(1)->discPresent());
    }

    // The limits themselves are fine.
    DriveListFile list({"- offset=-264600000 jitter=-264600000 clock=10000 failcount=0 fail=0,7-7"});
    DriveList::instance().reset();
    EXPECT_EQ(DriveList::instance().count(), 1);
    // The message after << is evaluated only when the check fails, so skipped()[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(DriveList::instance().skipped().empty()) << DriveList::instance().skipped()[0];

    // A list that cannot be read at all makes no drives and says so.
    ::setenv("TUNEMILL_CDROMS", (dir / "no list").c_str(), 1);
    // The variable now names a file that does not exist; the reset makes the next call read it.
    DriveList::instance().reset();
    EXPECT_EQ(DriveList::instance().count(), 0);
    EXPECT_FALSE(DriveList::instance().usable());
    EXPECT_NE(DriveList::instance().error().find("no list"), std::string::npos);
    DriveList::instance().reset();
}

namespace {

// Counts the entries of /proc/self/fd. The listing's own descriptor is among them, so the result
// means something only when compared with another call's.
size_t openDescriptors()
{
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

} // namespace

// Far more lines than letters, all one disc: the drives D: to Z: come from
// the first good lines (a bad one among them costs that line alone), the
// lines after them are named once and never opened, and no idle drive holds
// a descriptor.
TEST(EmulatedDrive, LinesPastTheLastLetterAreNotOpenedAndDrivesHoldNoDescriptors)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 2 --lengths 1 --per-track-bins");
    std::vector<std::string> lines(1100, driveLine(cue));
    lines[9] = "\"no such.cue\" tray=open";
    DriveListFile list(lines);
    // Taken after the list file is written and before any drive exists, so a difference later
    // comes from the drives.
    const size_t before = openDescriptors();
    DriveList::instance().reset();
    auto &drives = DriveList::instance();
    ASSERT_EQ(drives.count(), DriveList::MaxDrives);
    EXPECT_EQ(DriveList::letterOf(drives.count() - 1), 'Z');
    const auto skipped = drives.skipped();
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].rfind(list.path().string() + ":10: ", 0), 0u) << skipped[0];
    EXPECT_EQ(skipped[1], list.path().string() + ":25: no drive letter is left for this line or any after it "
                                                 "(D: to Z: name at most 23 drives)");
    EXPECT_EQ(openDescriptors(), before) << "idle drives hold descriptors";

    // The last drive reads its disc, across both BIN files, and lets go after.
    auto last = drives.drive(DriveList::MaxDrives - 1);
    // Two tracks of one second make 75 frames in each BIN, so 150 frames need both files.
    std::string frames(2352 * 150, '\0');
    ASSERT_TRUE(last->readAudio(0, 150, reinterpret_cast<uint8_t *>(frames.data())));
    EXPECT_EQ(frames, OneDrive::imageOf(cue, 0, 150));
    EXPECT_EQ(openDescriptors(), before);

    // Rewriting a line past the last letter changes nothing; a drive's own
    // line still reaches it.
    lines[30] = "- vendor=NEC";
    lines[23] = "- vendor=SONY";
    list.rewrite(lines);
    EXPECT_EQ(drives.count(), DriveList::MaxDrives);
    EXPECT_EQ(drives.drive(DriveList::MaxDrives - 1)->vendor(), "SONY    ");
    EXPECT_FALSE(drives.drive(DriveList::MaxDrives - 1)->discPresent());
    DriveList::instance().reset();
}

// What is read of the list is bounded, and each bound is named.
TEST(EmulatedDrive, TheListIsReadWithinItsLimits)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 1 --lengths 1");
    const std::string good = driveLine(cue);
    // The option's name comes on top of MaxLineBytes characters, so the line is over the limit by
    // those nine bytes.
    const std::string longLine = "- vendor=" + std::string(DriveList::MaxLineBytes, 'x');
    std::vector<std::string> padded = {good};
    // Counts 1001 bytes a line and leaves the line ends out, so the padding alone passes the
    // limit: 262 lines give 262262 bytes against 262144. The good line after them can then not be
    // among the bytes read.
    for (size_t bytes = 0; bytes <= DriveList::MaxListBytes; bytes += 1001)
        padded.push_back("#" + std::string(1000, '-'));
    padded.push_back(good);
    // Five bad lines more than are tolerated, so that reading has to stop among the bad lines and
    // not at the good one behind them.
    std::vector<std::string> bad(DriveList::MaxSkippedLines + 5, "- colour=red");
    bad.push_back(good);
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        int drives;
        std::string lastSkipped;
    };
    const Case cases[] = {
        {"a line past the longest taken", {good, longLine, good}, 2,
         ":2: the line is longer than 8192 bytes"},
        {"a drive past the bytes read", padded, 1,
         ": only its first 262144 bytes are read; the lines after them give no drive"},
        {"a good line after too many bad ones", bad, 0,
         ":101: the list is read no further: 100 of its lines gave no drive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DriveListFile list(c.lines);
        DriveList::instance().reset();
        auto &drives = DriveList::instance();
        EXPECT_TRUE(drives.usable());
        EXPECT_EQ(drives.count(), c.drives);
        const auto skipped = drives.skipped();
        // Guards the back() below, which must not be called on an empty vector.
        ASSERT_FALSE(skipped.empty());
        EXPECT_EQ(skipped.back(), list.path().string() + c.lastSkipped);
        // At most one message for each tolerated bad line and a closing one that says the reading
        // stopped; the list of messages is bounded like the list itself.
        EXPECT_LE(skipped.size(), DriveList::MaxSkippedLines + 1);
    }
    DriveList::instance().reset();
}

// A list that cannot be read gives no drives, and the reason names what it
// is instead of a file of lines.
TEST(EmulatedDrive, AListThatCannotBeReadIsNamedWithItsReason)
{
    TempDir dir;
    // Opening a pipe for reading normally blocks until something opens it for writing, so this
    // case would hang if the list were opened before its kind was known.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // The link is judged by what it leads to, so the reason speaks of a device.
    std::filesystem::create_symlink("/dev/urandom", dir / "random");
    struct Case { const char *what; std::filesystem::path list; const char *reason; };
    const Case cases[] = {
        {"a named pipe", dir / "pipe", "not a regular file (a named pipe)"},
        {"a device", "/dev/zero", "not a regular file (a device)"},
        {"a link to a device", dir / "random", "not a regular file (a device)"},
        {"a folder", dir / "folder", "not a regular file (a folder)"},
        {"nothing at all", dir / "no list", "No such file or directory"},
    };
    ScopedEnvironment env;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env.set("TUNEMILL_CDROMS", c.list.string());
        DriveList::instance().reset();
        EXPECT_EQ(DriveList::instance().count(), 0);
        EXPECT_FALSE(DriveList::instance().usable());
        // The whole text is compared: the path as given in the variable, not the link's target,
        // and then the reason.
        EXPECT_EQ(DriveList::instance().error(), "cannot read the drive list " + c.list.string() + ": " + c.reason);
    }
    DriveList::instance().reset();
}

namespace {

// Stands in for a share that answers each open only after a while: every
// sheet's load waits until as many loads as may run at once (or as are
// still to come) wait together. A load that waits in vain until a deadline
// far past any load marks the share held up, and no load waits after it.
struct SlowShare {
    // One mutex guards the counters, which the loading threads change together. The test sets
    // group and total before the first load starts.
    static inline std::mutex mutex;
    static inline std::condition_variable released;
    static inline size_t group = 0, total = 0;
    static inline size_t waiting = 0, started = 0, generation = 0, mostAtOnce = 0, loads = 0;
    static inline bool heldUp = false;

    // Lets the waiting loads go; the caller must hold the mutex. The new generation tells them
    // that their own group was released, even if other loads have begun to wait by the time they
    // wake.
    static void releaseLocked()
    {
        started += waiting;
        waiting = 0;
        ++generation;
        released.notify_all();
    }

    // Counts the load and holds it until its group is full. The last group may be smaller: with 23
    // loads and, say, groups of 8, the third has only 7 left to come, so waiting for 8 would never
    // end.
    static void observe(const std::filesystem::path &)
    {
        std::unique_lock lock(mutex);
        ++loads;
        // Loads are still counted once the share is held up, but they no longer wait, so a failing
        // test does not pay the deadline again for each line.
        if (heldUp)
            return;
        mostAtOnce = std::max(mostAtOnce, ++waiting);
        const size_t gen = generation;
        // The inner min keeps the unsigned difference from wrapping once more loads have come than
        // expected; it is 0 then, and the extra load passes at once.
        if (waiting >= std::min(group, total - std::min(total, started))) {
            releaseLocked();
            return;
        }
        // The wait gives up the mutex, which is what lets the other loads come in and be counted.
        // Comparing generations also guards against wake-ups without a release.
        if (!released.wait_for(lock, std::chrono::seconds(30), [gen] { return generation != gen; })) {
            heldUp = true;
            releaseLocked();
        }
    }
};

} // namespace

// Drive lines whose images lie on a share that answers slowly are loaded
// several at a time, so their waits do not add up; the drives still come
// in the list's order, and no line past the last letter is opened.
TEST(EmulatedDrive, LinesAreLoadedSeveralAtATime)
{
    TempDir dir;
    std::vector<std::string> lines;
    std::vector<std::filesystem::path> cues;
    // Seven lines more than there are letters, with sheets of one to three tracks in turn.
    for (int i = 0; i < 30; ++i) {
        cues.push_back(makeDisc(dir / ("d" + std::to_string(i)), "--tracks " + std::to_string(1 + i % 3) + " --lengths 1,1,1"));
        lines.push_back(driveLine(cues.back()));
    }
    DriveListFile list(lines);
    SlowShare::group = DriveList::MaxConcurrentLoads;
    SlowShare::total = DriveList::MaxDrives;
    // The observer has to be in place before the reset, as the count() that follows loads the
    // discs. It is taken off right after, so that later loads are neither counted nor held.
    DiscImage::setLoadObserver(&SlowShare::observe);
    DriveList::instance().reset();
    const int count = DriveList::instance().count();
    DiscImage::setLoadObserver(nullptr);
    EXPECT_FALSE(SlowShare::heldUp) << "a load waited for others that never came: one line at a time";
    // A group is released as soon as it is full, which sets waiting back to 0, so this value is
    // reached only if that many loads really stood waiting together.
    EXPECT_EQ(SlowShare::mostAtOnce, DriveList::MaxConcurrentLoads);
    ASSERT_EQ(count, DriveList::MaxDrives);
    EXPECT_EQ(SlowShare::loads, size_t(DriveList::MaxDrives)) << "only the lines that get a letter are opened";
    // Loads may finish in any order, but drive i must still hold the disc of line i.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(DriveList::instance().emulated(i)->discPath(), cues[size_t(i)]) << i;
    DriveList::instance().reset();
}

// A line of blanks other than the plain ones is a blank line too: at start
// and when the list is rewritten while the drives are in use.
TEST(EmulatedDrive, LinesOfOtherBlanksAreBlankLines)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 1 --lengths 1");
    struct Case { const char *what, *line; };
    const Case cases[] = {
        {"a form feed", "\f"},
        {"a vertical tab", "\v"},
        {"an empty line saved as CR CR LF", "\r\r"},
        {"a mix of them", " \f\t\v\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DriveListFile list({driveLine(cue), c.line, "-"});
        DriveList::instance().reset();
        ASSERT_TRUE(DriveList::instance().usable()) << DriveList::instance().error();
        // A blank line taken for a drive would give three here, and the empty drive would no
        // longer be the second.
        ASSERT_EQ(DriveList::instance().count(), 2);
        EXPECT_FALSE(DriveList::instance().drive(1)->discPresent());

        // The blanks move and the second drive's line goes from the third place to the fourth:
        // lines are matched to drives by their order among the lines that are not blank, not by
        // line number.
        list.rewrite({c.line, driveLine(cue), c.line, driveLine(cue, "vendor=NEC")});
        EXPECT_EQ(DriveList::instance().count(), 2);
        EXPECT_TRUE(DriveList::instance().drive(1)->discPresent());
        EXPECT_EQ(DriveList::instance().drive(1)->vendor(), "NEC     ");
    }
    DriveList::instance().reset();
}

TEST(EmulatedDrive, ReadTocAndReadCdAnswerFromTheImage)
{
    // Lengths of 2, 1 and 1 seconds put the tracks at frames 0, 150 and 225 and the lead-out at
    // 300.
    OneDrive d("--tracks 3 --lengths 2,1,1 --data-track");
    uint8_t toc[804] = {};
    // The length 0x0324 is 804, the size of toc: a header of 4 bytes and 100 entries of 8, enough
    // for 99 tracks and the lead-out.
    const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
    ASSERT_TRUE(d.drive->execute(cdb, 10, Direction::In, toc, sizeof toc).ok);
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 3);
    // Track number, ADR and control byte, start. The 4 in the low half of 0x14 marks data, and
    // 0xAA is the number the lead-out goes by.
    const int32_t expect[4][3] = {{1, 0x12, 0}, {2, 0x12, 150}, {3, 0x14, 225}, {0xAA, 0x14, 300}};
    for (int i = 0; i < 4; ++i) {
        const uint8_t *e = toc + 4 + 8 * i;
        EXPECT_EQ(e[2], expect[i][0]);
        EXPECT_EQ(e[1], expect[i][1]);
        EXPECT_EQ(int32_t(e[4] << 24 | e[5] << 16 | e[6] << 8 | e[7]), expect[i][2]);
    }

    std::string got;
    // Frames 140 to 159 cross from track 1 into track 2 at 150; a read may span audio tracks.
    ASSERT_TRUE(readCd(*d.drive, 140, 20, got).ok);
    EXPECT_EQ(got, d.image(140, 20));
    // CD-DA reads of the data track and past the lead-out are refused.
    EXPECT_EQ(readCd(*d.drive, 220, 10, got).asc, 0x64);
    // Frame 299 lies in the data track as well, so the answer 0x21, address out of range, shows
    // that the range is judged before the kind of track.
    EXPECT_EQ(readCd(*d.drive, 299, 2, got).asc, 0x21);
}

TEST(EmulatedDrive, FailingFramesOffTargetReadsAndHangs)
{
    {
        OneDrive d("--tracks 1 --lengths 2", "fail=10-11,40 failcount=2 hang=toc,lock");
        std::string got;
        // Frames 10 and 11 both lie in the read, and each failed read uses up one failure of both.
        // Were only the first counted, 11 would still fail the third read. Sense key 3 is a medium
        // error.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto r = readCd(*d.drive, 5, 10, got);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.senseKey, 0x03);
        }
        EXPECT_TRUE(readCd(*d.drive, 5, 10, got).ok);  // each frame failed its two times
        EXPECT_TRUE(readCd(*d.drive, 0, 5, got).ok);
        // Frame 40 has a count of its own, untouched by the reads before.
        EXPECT_FALSE(readCd(*d.drive, 40, 1, got).ok);
        // Only the first byte, the operation code, is filled in, and hangs() is asked without the
        // command being carried out.
        const uint8_t toc[10] = {0x43}, lock[6] = {0x1E}, inquiry[6] = {0x12};
        EXPECT_TRUE(d.drive->hangs(toc));
        EXPECT_TRUE(d.drive->hangs(lock));
        EXPECT_FALSE(d.drive->hangs(inquiry));
    }
    {
        OneDrive d("--tracks 1 --lengths 2", "offset=-3");
        std::string got;
        ASSERT_TRUE(readCd(*d.drive, 10, 4, got).ok);
        EXPECT_EQ(got, d.image(10, 4));  // a fresh place: on target
        // Starts at 12 while the last read ended before 14, so it is neither the first read nor a
        // continuation, and the offset applies.
        ASSERT_TRUE(readCd(*d.drive, 12, 4, got).ok);
        // Three samples early are 12 bytes, at 4 bytes for a stereo sample: the last 12 bytes of
        // frame 11 come first, and the last 12 of frame 15 drop out.
        EXPECT_EQ(got, d.image(12, 5).substr(0, 4 * 2352 - 12).insert(0, d.image(11, 1).substr(2352 - 12)));
        ASSERT_TRUE(readCd(*d.drive, 16, 4, got).ok);
        EXPECT_EQ(got, d.image(16, 4));  // straight on: on target
    }
}

TEST(EmulatedDrive, TrayAndLockFollowTheCommands)
{
    OneDrive d("--tracks 1 --lengths 1");
    auto &drive = *d.drive;
    EXPECT_TRUE(simple(drive, 0x1E, 1).ok);  // lock
    EXPECT_TRUE(drive.locked());
    const auto refused = simple(drive, 0x1B, 2);
    EXPECT_FALSE(refused.ok);
    // 0x53 says that removal is prevented.
    EXPECT_EQ(refused.asc, 0x53);
    // The direct call obeys the same lock as the command, and the tray stays shut.
    EXPECT_FALSE(drive.loadOrEject(false));
    EXPECT_FALSE(drive.trayOpen());

    // The lock has to be released first, or the eject would be refused again.
    EXPECT_TRUE(simple(drive, 0x1E, 0).ok);
    EXPECT_TRUE(simple(drive, 0x1B, 2).ok);  // eject
    EXPECT_TRUE(drive.trayOpen());
    EXPECT_FALSE(drive.discPresent());
    EXPECT_EQ(simple(drive, 0x00, 0).ascq, 0x02);  // not ready, tray open
    EXPECT_EQ(drive.audioState().mode, AudioMode::Open);
    EXPECT_TRUE(simple(drive, 0x1B, 3).ok);  // load
    EXPECT_TRUE(drive.discPresent());
    EXPECT_TRUE(simple(drive, 0x00, 0).ok);
}

TEST(EmulatedDrive, RewritingTheListSwapsRemovesAndInsertsDiscs)
{
    TempDir dir;
    const auto a = makeDisc(dir / "a", "--tracks 2 --lengths 1");
    const auto b = makeDisc(dir / "b", "--tracks 5 --lengths 1");
    DriveListFile list({driveLine(a)});
    DriveList::instance().reset();
    auto drive = DriveList::instance().drive(0);
    ASSERT_EQ(drive->readToc()->tracks.size(), 2u);
    // Leaves the tray open, so that the swap below also has to close it.
    ASSERT_TRUE(drive->loadOrEject(false));

    list.rewrite({driveLine(b)});
    EXPECT_EQ(DriveList::instance().count(), 1);
    EXPECT_FALSE(drive->trayOpen());  // a new disc comes in a closed tray
    EXPECT_EQ(drive->readToc()->tracks.size(), 5u);

    list.rewrite({"-"});
    // The held drive is not asked until a call on the list has taken up the rewritten file; the
    // result of count() itself does not matter here.
    DriveList::instance().count();
    EXPECT_FALSE(drive->discPresent());
    EXPECT_EQ(drive->audioState().mode, AudioMode::Open);

    // The same drive object gets a disc and a new vendor, so a holder need not fetch it again.
    list.rewrite({driveLine(a, "vendor=PLEXTOR")});
    DriveList::instance().count();
    EXPECT_TRUE(drive->discPresent());
    EXPECT_EQ(drive->vendor(), "PLEXTOR ");
    DriveList::instance().reset();
}

TEST(EmulatedDrive, ListedPathsInQuotesMayHoldBlanks)
{
    TempDir dir;
    const auto a = makeDisc(dir / "my discs" / "disc a", "--tracks 2 --lengths 1");
    const auto b = makeDisc(dir / "my discs" / "disc b", "--tracks 3 --lengths 1");
    // The quotes keep the blanks in the folder and file names part of the path; the option begins
    // after the closing quote.
    DriveListFile list({"\"" + a.string() + "\" vendor=NEC"});
    DriveList::instance().reset();
    ASSERT_TRUE(DriveList::instance().usable()) << DriveList::instance().error();
    auto drive = DriveList::instance().drive(0);
    EXPECT_EQ(drive->vendor(), "NEC     ");
    EXPECT_EQ(drive->readToc()->tracks.size(), 2u);

    list.rewrite({"\"" + b.string() + "\""});
    DriveList::instance().count();
    EXPECT_EQ(drive->readToc()->tracks.size(), 3u);
    DriveList::instance().reset();
}

TEST(EmulatedDrive, PlayPositionFollowsTheFastClock)
{
    // 10 x as fast: the 30 seconds played take 3 s of wall time.
    OneDrive d("--tracks 2 --lengths 60", "clock=10");
    auto &drive = *d.drive;
    EXPECT_EQ(drive.audioState().mode, AudioMode::Stopped);
    // Track 2 begins at 60 times 75, frame 4500. The last frame is included, so 30 seconds end at
    // 6749.
    ASSERT_TRUE(drive.playAudio(4500, 4500 + 75 * 30 - 1));
    auto s = drive.audioState();
    EXPECT_EQ(s.mode, AudioMode::Playing);
    EXPECT_EQ(s.track, 2);
    ASSERT_TRUE(testsupport::pollUntil([&] { return drive.audioState().position > 4500; })) << "the clock runs";
    ASSERT_TRUE(drive.pauseAudio());
    const int32_t paused = drive.audioState().position;
    EXPECT_GT(paused, 4500);
    // Time passes on purpose: nothing announces that a paused clock stood still.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // At ten times the speed, 30 ms would have moved a running clock on by about 22 frames.
    EXPECT_EQ(drive.audioState().position, paused);
    EXPECT_EQ(drive.audioState().mode, AudioMode::Paused);
    ASSERT_TRUE(drive.resumeAudio());
    // The play ends by itself at its last frame.
    EXPECT_TRUE(testsupport::pollUntil([&] { return drive.audioState().mode != AudioMode::Playing; }, 20000));
    s = drive.audioState();
    EXPECT_EQ(s.mode, AudioMode::Stopped);
    // The position rests one past the last frame played: 6750, not 6749.
    EXPECT_EQ(s.position, 4500 + 75 * 30);
    EXPECT_FALSE(drive.playAudio(0, 9000));  // past the lead-out
}

TEST(RealDrives, UsedWhenNoEmulatedDrivesAreListed)
{
    const char *old = std::getenv("TUNEMILL_CDROMS");
    // The value is copied before the variable is removed, because the pointer from getenv need not
    // stay valid after that; old is then used only to tell whether it was set.
    const std::string saved = old ? old : "";
    ::unsetenv("TUNEMILL_CDROMS");
    DriveList::instance().reset();
    EXPECT_FALSE(DriveList::instance().isEmulated());
    EXPECT_TRUE(DriveList::instance().usable());
    EXPECT_EQ(DriveList::instance().count(), int(RealDrive::findDevices().size()));
    // Real drives are no emulated ones, so the typed lookup gives null even when index 0 exists.
    EXPECT_EQ(DriveList::instance().emulated(0), nullptr);
    for (const auto &path : RealDrive::findDevices())
        EXPECT_EQ(path.rfind("/dev/sr", 0), 0u);
    if (old)
        ::setenv("TUNEMILL_CDROMS", saved.c_str(), 1);
    DriveList::instance().reset();
}

namespace {

namespace card = platform::wave::virtualcard;

// Counts in stereo samples of 4 bytes, two 16-bit values each, so the result has count * 2
// elements and may start in the middle of a frame.
std::vector<int16_t> discSamples(const std::filesystem::path &cue, int64_t firstSample, size_t count)
{
    std::vector<int16_t> samples(count * 2);
    DiscImage::load(cue)->readBytes(firstSample * 4, count * 4, reinterpret_cast<uint8_t *>(samples.data()));
    return samples;
}

// Renders the CD line from a given frame of the card's clock, which may lie in the past.
std::vector<int16_t> lineSamples(uint64_t from, uint32_t frames)
{
    std::vector<int16_t> samples(size_t(frames) * 2);
    card::renderLine(card::Line::CdAudio, from, frames, samples.data());
    return samples;
}

} // namespace

TEST(AnalogOutput, RendersWhatPlayedAtEachCardFrame)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "disc", "--tracks 1 --lengths 4");
    const auto disc = DiscImage::load(cue);
    AnalogOutput out;
    // The end frame is not included, and the fifth argument is the speed. Halting at 1900 cuts the
    // 1176 samples short after 900.
    out.play(disc, 1000, 10, 12, 1);  // frames 10 and 11: 1176 samples
    out.halt(1900);
    out.play(disc, 5000, 0, 300, 2);  // twice as fast: every other sample

    std::vector<int16_t> got(4000 * 2);
    // Renders 800 to 4799 after all plays were made, so the output must still know the first one
    // although a later play has followed it.
    out.renderCd(800, 4000, got.data());
    const std::vector<int16_t> first = discSamples(cue, 10 * 588, 900);
    for (size_t f = 0; f < 4000; ++f) {
        SCOPED_TRACE(f);
        const uint64_t at = 800 + f;
        if (at < 1000 || at >= 1900) {
            ASSERT_EQ(got[2 * f], 0);
            ASSERT_EQ(got[2 * f + 1], 0);
        } else {
            ASSERT_EQ(got[2 * f], first[2 * (at - 1000)]);
            ASSERT_EQ(got[2 * f + 1], first[2 * (at - 1000) + 1]);
        }
    }
    std::vector<int16_t> fast(100 * 2);
    out.renderCd(5000, 100, fast.data());
    const std::vector<int16_t> start = discSamples(cue, 0, 200);
    // At double speed, card frame f carries disc sample 2 * f, whose left value is at index 4 * f.
    for (size_t f = 0; f < 100; ++f)
        ASSERT_EQ(fast[2 * f], start[4 * f]) << f;
    // A play that reached its last frame is silent after it.
    std::vector<int16_t> after(10 * 2, 1);
    // 300 frames of 588 samples at double speed last 88200 card frames. The buffer was filled with
    // ones, so silence has to be written and not merely left out.
    out.renderCd(5000 + 300 * 588 / 2, 10, after.data());
    EXPECT_EQ(after, std::vector<int16_t>(20, 0));
}

TEST(EmulatedDrive, PlaySoundsInTheCardsCdLineAtItsVolume)
{
    // Volume, mute and clock rate belong to the card and are shared by the whole process, so they
    // are set to a known state before the drive exists.
    card::resetCard();
    card::setClockRate(20);
    OneDrive d("--tracks 2 --lengths 5,5");
    auto &drive = *d.drive;
    // The exact card frame at which the play starts is not reported, so it is bracketed by a clock
    // reading on either side.
    const uint64_t before = card::clockFrames();
    ASSERT_TRUE(drive.playAudio(75, 75 * 4 - 1));
    const uint64_t after = card::clockFrames();
    ASSERT_TRUE(testsupport::pollUntil([&] { return drive.audioState().position > 75 * 2; }));
    ASSERT_TRUE(drive.stopAudio());
    const uint64_t stopped = card::clockFrames();

    // The play began between the two clock readings; from there the line
    // carries the disc's samples from frame 75 on, one card frame each.
    const uint32_t span = uint32_t(stopped - before);
    const std::vector<int16_t> line = lineSamples(before, span);
    // Looks for the first sample that is not silent; it has to lie no later than the second
    // reading.
    size_t start = 0;
    while (start < span && line[2 * start] == 0 && line[2 * start + 1] == 0)
        ++start;
    ASSERT_LE(before + start, after);
    // After the stop, the position still tells how far the play came. It counts whole frames, so
    // the comparison leaves out a part of a frame at the end.
    const size_t played = size_t(drive.audioState().position - 75) * 588;
    ASSERT_GT(played, 588u * 75);
    const std::vector<int16_t> disc = discSamples(d.cue, 75 * 588, played);
    EXPECT_TRUE(std::equal(disc.begin(), disc.end(), line.begin() + ptrdiff_t(start) * 2));
    // Nothing sounds once stopped.
    EXPECT_EQ(lineSamples(stopped, 1000), std::vector<int16_t>(2000, 0));

    // The line's volume scales it, its mute silences it.
    card::setLineVolume(card::Line::CdAudio, 0x8000);
    // Renders the same stretch of the past again: the volume takes effect when the line is
    // rendered, not when the play was made.
    const std::vector<int16_t> half = lineSamples(before + start, 588);
    // 0x8000 is half of 0x10000, and the shift rounds down: 1001 becomes 500 and -1001 becomes
    // -501.
    for (size_t i = 0; i < half.size(); ++i)
        ASSERT_EQ(half[i], int16_t(disc[i] * 0x8000 >> 16)) << i;
    card::setLineMute(card::Line::CdAudio, true);
    EXPECT_EQ(lineSamples(before + start, 588), std::vector<int16_t>(588 * 2, 0));
    // Puts the card back so that the clock rate, volume and mute do not carry over into later
    // tests.
    card::resetCard();
}
