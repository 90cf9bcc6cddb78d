/*
 * Checks a CD library's calls for reading the table of contents, querying status, locking and
 * moving the tray, controlling playback and converting MSF times. Apart from the MSF conversions,
 * which need no drive, the tests generate a disc, put it in an emulated drive and compare return
 * codes and results with exact values. Expected track data come from the loaded disc image, from
 * cd-info or from arithmetic at 75 frames a second. A test's steps share the fixture's handle, lib
 * and cue, so a test that starts the library repeatedly calls cdda_Done before the next start.
 */
#include "tests/cdda/Pitreel.h"

#include <sstream>
#include <thread>

using namespace testsupport;
using cdda::MakeMSF;
using cdda::TMMCDTOC;

class DriveControl : public PitreelFixture {
protected:
    // gtest builds a new fixture for each test, so this starts zeroed there; within a test it
    // keeps the last table read.
    TMMCDTOC toc{};
    // Hands back the code instead of asserting on it, so a test can also expect a failure, such as
    // -106 with no disc.
    int32_t readToc() { return lib->cdda_ReadTOC(handle, &toc); }
};

TEST_F(DriveControl, TableOfContentsOfDiscsOfManyShapes)
{
    struct Case {
        const char *what;
        std::string args;
        int tracks;
        std::vector<uint8_t> audio;   // per track, 1 audio (when shorter, audio)
    };
    const Case cases[] = {
        {"one track", "--tracks 1 --lengths 4", 1, {}},
        {"twelve tracks", "--tracks 12 --lengths 3,5,7", 12, {}},
        {"ninety-nine tracks", "--tracks 99 --lengths 0.5", 99, {}},
        {"data track last", "--tracks 4 --lengths 2 --data-track", 4, {1, 1, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        oneDrive(c.args);
        ASSERT_EQ(readToc(), 0);
        // The unary plus makes a temporary value of the field, so gtest's reference parameters do
        // not bind to the struct member and a byte prints as a number.
        ASSERT_EQ(+toc.TrackCount, c.tracks);
        const auto image = platform::cdrom::DiscImage::load(cue);
        for (int i = 0; i < c.tracks; ++i) {
            const auto &t = toc.Tracks[i];
            const auto &expect = image->tracks()[size_t(i)];
            // A track ends where the next one starts; the last has no successor and ends at the
            // lead-out. One track of 4 seconds starts at 0 with the lead-out at 300, so its length
            // is 300 frames.
            const int32_t end = i + 1 < c.tracks ? image->tracks()[size_t(i) + 1].start : image->leadOut();
            EXPECT_EQ(+t.TrackNo, i + 1);
            // Image frames count from 0 at the first track, while table addresses include the two
            // seconds before it: 2 x 75 = 150.
            EXPECT_EQ(cdda::MSFToFrames(t.Start), uint32_t(expect.start + 150));
            EXPECT_EQ(cdda::MSFToFrames(t.Length), uint32_t(end - expect.start));
            EXPECT_EQ(+t.Audio, c.audio.empty() ? 1 : c.audio[size_t(i)]);
        }
        EXPECT_EQ(+toc.Tracks[0].Start, 0x200u);  // 00:02:00
        lib->cdda_Done(&handle);
    }
}

TEST_F(DriveControl, TableOfContentsEndsAtTheLeadOutWhenTheFirstTrackIsNotOne)
{
    // Tracks 2 to 4: the header's last track number (4) counts past the
    // three tracks on the disc.
    cue = disc("disc", "--tracks 3 --lengths 2,1,3");
    std::string sheet = readFile(cue);
    // Renumbers from the highest down. Going up, 01 would become 02 first, and the search for
    // "TRACK 02" would then find that line again instead of the second track.
    for (const char *n : {"03", "02", "01"})
        sheet.replace(sheet.find(std::string("TRACK ") + n), 8, "TRACK 0" + std::to_string(std::stoi(n) + 1));
    writeFile(cue, sheet);
    drives({testsupport::driveLine(cue)});
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
    ASSERT_EQ(readToc(), 0);
    ASSERT_EQ(+toc.TrackCount, 3);
    // 2, 1 and 3 seconds at 75 frames each. The last one depends on taking the entry after the
    // third track as the lead-out, not one found through track number 4.
    const int32_t lengths[] = {150, 75, 225};
    for (int i = 0; i < 3; ++i) {
        // Entries fill the array from index 0 whatever the first track's number, so index 0 holds
        // track 2.
        EXPECT_EQ(+toc.Tracks[i].TrackNo, i + 2);
        EXPECT_EQ(cdda::MSFToFrames(toc.Tracks[i].Length), uint32_t(lengths[i]));
    }
}

TEST_F(DriveControl, ControlBitsAndTheSystemDeviceTocAgree)
{
    oneDrive("--tracks 4 --lengths 2 --no-copy 1 --pre-emphasis 3 --data-track");
    ASSERT_EQ(readToc(), 0);
    // Kept as a copy because the second readToc below overwrites toc.
    const TMMCDTOC aspi = toc;
    struct Expect { uint8_t audio; int32_t copyProtected, preEmphasis; };
    // Audio is 1 or 0, but the other two flags are -1 when set. The data track reports copy
    // protection too, though only track 1 was made with --no-copy.
    const Expect expect[] = {{1, -1, 0}, {1, 0, 0}, {1, 0, -1}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+aspi.Tracks[i].Audio, expect[i].audio);
        EXPECT_EQ(+aspi.Tracks[i].CopyProtected, expect[i].copyProtected);
        EXPECT_EQ(+aspi.Tracks[i].PreEmphasis, expect[i].preEmphasis);
    }
    lib->cdda_Done(&handle);

    ::setenv("TUNEMILL_WINVER", "nt4", 1);
    ASSERT_EQ(start(true), 0);
    ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
    // Wipes out the first result, so a second read that left fields unwritten could not pass the
    // comparison on old data.
    std::memset(&toc, 0x5A, sizeof toc);
    ASSERT_EQ(readToc(), 0);
    // Compares the 4 bytes ahead of the entries and the four entries in use. Entries beyond those
    // are left out, as they may still hold the fill pattern.
    EXPECT_EQ(std::memcmp(&toc, &aspi, 4 + 4 * sizeof(cdda::TMMCDTrackInfo)), 0);
    ::unsetenv("TUNEMILL_WINVER");
}

TEST_F(DriveControl, SameTrackStartsAndLengthsAsCdInfo)
{
    if (!haveProgram("cd-info"))
        GTEST_SKIP() << "cd-info is not installed";
    oneDrive("--tracks 5 --lengths 3,4.5,2,7 --data-track");
    ASSERT_EQ(readToc(), 0);
    std::string out;
    ASSERT_EQ(runCommand("cd-info --no-device-info --no-cddb --no-header --no-analyze --cue-file '" + cue.string() + "' 2>/dev/null", &out), 0);
    // "  1: 00:02:00  000000 audio ..." and the lead-out line "170: ...".
    std::vector<std::pair<int, int32_t>> starts;  // track, LSN
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        std::string number, msf;
        int32_t lsn = -1;
        // Keeps lines that begin with a number and colon, an eight-character time and an integer.
        // "1: 00:02:00 000000" gives track 1 and LSN 0, since stoi stops at the colon. The cast is
        // needed because isdigit is undefined for negative char values.
        if (words >> number >> msf >> lsn && number.size() > 1 && number.back() == ':' && msf.size() == 8
            && msf[2] == ':' && std::isdigit(static_cast<unsigned char>(number[0])))
            starts.emplace_back(std::stoi(number), lsn);
    }
    // One entry more than there are tracks: the lead-out, which the loop needs as the end of the
    // last track.
    ASSERT_EQ(int(starts.size()), +toc.TrackCount + 1) << out;
    for (int i = 0; i < toc.TrackCount; ++i) {
        EXPECT_EQ(+toc.Tracks[i].TrackNo, starts[size_t(i)].first);
        EXPECT_EQ(cdda::MSFToFrames(toc.Tracks[i].Start), uint32_t(starts[size_t(i)].second + 150));
        EXPECT_EQ(cdda::MSFToFrames(toc.Tracks[i].Length), uint32_t(starts[size_t(i) + 1].second - starts[size_t(i)].second));
    }
}

TEST_F(DriveControl, OpeningAndStatusQueries)
{
    cue = disc("disc", "--tracks 2 --lengths 2");
    drives({testsupport::driveLine(cue)});
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(lib->cdda_OpenDevice(handle, false), -4);  // nothing selected
    EXPECT_EQ(lib->cdda_GetDeviceReady(handle), -4);
    ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
    EXPECT_EQ(lib->cdda_CloseDevice(handle), 0);          // closed already

    // Temporarily opened for each query.
    EXPECT_EQ(lib->cdda_GetDeviceReady(handle), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_STOP);
    EXPECT_EQ(lib->cdda_GetPosition(handle), int32_t(MakeMSF(0, 2, 0)));
    EXPECT_EQ(lib->cdda_GetCurrentTrack(handle), 1);

    ASSERT_EQ(lib->cdda_OpenDevice(handle, false), 0);
    // A second open is refused whichever way it asks for the device, and the first stays in force
    // until the close below.
    EXPECT_EQ(lib->cdda_OpenDevice(handle, false), -5);
    EXPECT_EQ(lib->cdda_OpenDevice(handle, true), -5);
    ASSERT_EQ(lib->cdda_CloseDevice(handle), 0);

    // Open for reading: no MCI device, so the queries fail.
    ASSERT_EQ(lib->cdda_OpenDevice(handle, true), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), -6);
    EXPECT_EQ(lib->cdda_GetDeviceReady(handle), -6);
    EXPECT_EQ(lib->cdda_GetPosition(handle), -6);
    ASSERT_EQ(lib->cdda_CloseDevice(handle), 0);

    // No disc: ready fails, the mode says open.
    list->rewrite({"-"});
    EXPECT_EQ(lib->cdda_GetDeviceReady(handle), -6);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_OPEN);
    EXPECT_EQ(readToc(), -106);
    // The disc returns under the same handle, and the queries recover without a new start or
    // device selection.
    list->rewrite({testsupport::driveLine(cue)});
    EXPECT_EQ(lib->cdda_GetDeviceReady(handle), 0);
    EXPECT_EQ(readToc(), 0);
}

TEST_F(DriveControl, LockEjectAndLoadReachTheDriveInBothModes)
{
    cue = disc("disc", "--tracks 1 --lengths 1");
    drives({testsupport::driveLine(cue)});
    ::setenv("TUNEMILL_WINVER", "nt4", 1);
    for (bool systemDevices : {false, true}) {
        SCOPED_TRACE(systemDevices);
        ASSERT_EQ(start(systemDevices), 0);
        ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
        // Looks at the emulated drive directly, so lock and tray are checked by their effect there
        // as well as by return code.
        auto d = drive();
        EXPECT_EQ(lib->cdda_LockMedia(handle, true), 0);
        EXPECT_TRUE(d->locked());
        // False opens the tray and true closes it. The lock has to come off before the tray can
        // open, so the order of these steps matters.
        EXPECT_EQ(lib->cdda_LoadMedia(handle, false), -9);  // locked
        EXPECT_FALSE(d->trayOpen());
        EXPECT_EQ(lib->cdda_LockMedia(handle, false), 0);
        EXPECT_FALSE(d->locked());
        EXPECT_EQ(lib->cdda_LoadMedia(handle, false), 0);
        EXPECT_TRUE(d->trayOpen());
        EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_OPEN);
        EXPECT_EQ(lib->cdda_GetDeviceReady(handle), -6);
        EXPECT_EQ(lib->cdda_LoadMedia(handle, true), 0);
        EXPECT_FALSE(d->trayOpen());
        EXPECT_EQ(lib->cdda_GetDeviceReady(handle), 0);
        lib->cdda_Done(&handle);
    }
    ::unsetenv("TUNEMILL_WINVER");
}

TEST_F(DriveControl, PlayPauseResumeAndStopAsMciSeesThem)
{
    // The drive's clock runs 10 x as fast: a 20-second track plays in 2 s, long
    // enough that a busy machine never sees it end between two steps.
    oneDrive("--tracks 3 --lengths 20", "clock=10");
    ASSERT_EQ(readToc(), 0);
    ASSERT_EQ(lib->cdda_OpenDevice(handle, false), 0);
    // Refers into toc and is used again after the tray opens, so another readToc in between could
    // change the range played.
    const auto &t2 = toc.Tracks[1];
    ASSERT_EQ(lib->cdda_PlayAudio(handle, t2.Start, t2.Length), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_PLAY);
    EXPECT_EQ(lib->cdda_GetCurrentTrack(handle), 2);
    ASSERT_TRUE(pollUntil([&] {
        // Positions are compared as frames because a packed MSF has the frame in its highest used
        // byte: 00:02:74 is 0x4A0200, larger than 00:03:00 at 0x000300, though it comes earlier.
        return cdda::MSFToFrames(uint32_t(lib->cdda_GetPosition(handle))) > cdda::MSFToFrames(t2.Start);
    })) << "the play clock runs";
    ASSERT_EQ(lib->cdda_PauseAudio(handle), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_PAUSE);
    const int32_t paused = lib->cdda_GetPosition(handle);
    EXPECT_GT(cdda::MSFToFrames(uint32_t(paused)), cdda::MSFToFrames(t2.Start));
    // Time passes on purpose: nothing announces that a paused clock stood still.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lib->cdda_GetPosition(handle), paused);
    ASSERT_EQ(lib->cdda_ResumeAudio(handle), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_PLAY);
    ASSERT_EQ(lib->cdda_StopAudio(handle), 0);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_STOP);
    // Stopping keeps the position, so the current track is still 2 and not back at 1.
    EXPECT_EQ(lib->cdda_GetCurrentTrack(handle), 2);

    // The end position is inclusive: a length of one frame plays one frame.
    ASSERT_EQ(lib->cdda_PlayAudio(handle, MakeMSF(0, 2, 0), MakeMSF(0, 0, 1)), 0);
    EXPECT_TRUE(pollUntil([&] { return lib->cdda_GetDeviceStatus(handle) != cdda::MCI_MODE_PLAY; }));
    // Start 150 plus a length of 1 puts the end at frame 151, which is 00:02:01. A length of zero
    // is refused instead, with -10.
    EXPECT_EQ(lib->cdda_GetPosition(handle), int32_t(MakeMSF(0, 2, 1)));
    EXPECT_EQ(lib->cdda_PlayAudio(handle, MakeMSF(0, 2, 0), 0), -10);
    lib->cdda_CloseDevice(handle);

    // Tray open: play control fails with the function's own code.
    ASSERT_EQ(lib->cdda_LoadMedia(handle, false), 0);
    // Opening succeeds even with the tray out, so the failures below come from the play calls
    // themselves.
    ASSERT_EQ(lib->cdda_OpenDevice(handle, false), 0);
    EXPECT_EQ(lib->cdda_PlayAudio(handle, t2.Start, t2.Length), -10);
    EXPECT_EQ(lib->cdda_PauseAudio(handle), -11);
    EXPECT_EQ(lib->cdda_ResumeAudio(handle), -12);
    EXPECT_EQ(lib->cdda_StopAudio(handle), -13);
}

TEST_F(DriveControl, MsfArithmetic)
{
    // The conversions take no handle, so the library object is enough and nothing is started.
    lib = std::make_unique<Pitreel>();
    // packed2 is what Frame2MSF returns and packedMci what FrameToMSF returns: minute in the low
    // byte, then second, then frame. 4653 = 1 x 4500 + 2 x 75 + 3 packs to 0x030201.
    struct Case { int32_t frames; int32_t m, s, f; uint32_t packed2, packedMci; };
    const Case cases[] = {
        {0, 0, 0, 0, 0x000000, 0x000000},
        {150, 0, 2, 0, 0x000200, 0x000200},
        {4653, 1, 2, 3, 0x030201, 0x030201},
        {74, 0, 0, 74, 0x4A0000, 0x4A0000},
        {4499, 0, 59, 74, 0x4A3B00, 0x4A3B00},
        {333000, 74, 0, 0, 0x00004A, 0x00004A},
        // 300 minutes: Frame2MSF keeps the whole minute, FrameToMSF its low byte.
        {300 * 4500 + 75 + 1, 300 & 0xFF, 1, 1, 0x01012C, 0x01012C & 0xFFFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        // No case expects -1, so an output left unwritten shows up.
        int32_t m = -1, s = -1, f = -1;
        const uint32_t packed = lib->cdda_Frame2MSF(c.frames, &m, &s, &f);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(packed, c.packed2);
        EXPECT_EQ(lib->cdda_FrameToMSF(c.frames), c.packedMci);
        EXPECT_EQ(lib->cdda_Frame2MSF(c.frames, nullptr, nullptr, nullptr), packed);
        // The way back works just for minutes that fit in one byte, hence the limit of 256 x 4500
        // frames.
        if (c.frames < 256 * 4500) {
            EXPECT_EQ(lib->cdda_MSFToFrame(packed), uint32_t(c.frames));
        }
    }
    // With second 0 the wide minute becomes visible: 300 is 0x12C, whose 0x100 lies in the
    // second's byte. In the table's 300-minute row that bit is already set by second 1, so both
    // functions give 0x01012C there.
    EXPECT_EQ(lib->cdda_Frame2MSF(300 * 4500, nullptr, nullptr, nullptr), 300u);
    EXPECT_EQ(lib->cdda_MSFToFrame(MakeMSF(1, 2, 3)), 4653u);
    const uint32_t msf = lib->cdda_Frame2MSF(4653, nullptr, nullptr, nullptr);
    // In little-endian memory the packed value lies as minute, second, frame and a zero byte.
    EXPECT_EQ(std::memcmp(&msf, "\x01\x02\x03\x00", 4), 0);
}
