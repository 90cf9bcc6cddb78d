/*
 * Exercises the platform::mci CD audio calls against a listed drive D: that holds a generated
 * three-track disc. The fixture writes the drive list, resets the shared DriveList and only then
 * opens the device; the test bodies work through the resulting id. Positions and lengths come back
 * as packed numbers whose layout depends on the time format last set, so a body sets the format
 * before it reads them. Changing the disc means rewriting the drive list while the device stays
 * open.
 */
#include "platform/cdrom/DriveList.h"
#include "platform/cdrom/MciCdAudio.h"
#include "tests/support/Discs.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace mci = platform::mci;

class MciCdAudio : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<DriveListFile> list;
    std::filesystem::path a, b;
    uint32_t id = 0;
    void SetUp() override
    {
        // Tracks of 2, 3 and 4 seconds: starts 0, 150, 375; lead-out 675.
        a = makeDisc(dir / "a", "--tracks 3 --lengths 2,3,4");
        b = makeDisc(dir / "b", "--tracks 2 --lengths 5");
        list = std::make_unique<DriveListFile>(std::vector<std::string>{driveLine(a, "clock=2")});
        platform::cdrom::DriveList::instance().reset();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
        // id naming an open device.
        ASSERT_EQ(mci::open("D:", "CD1:", id), mci::Ok);
    }
    void TearDown() override
    {
        mci::close(id);
        platform::cdrom::DriveList::instance().reset();
    }
    uint32_t status(mci::StatusItem item, int track = 0)
    {
        // A start value that no test expects: a call that reports Ok without writing cannot pass
        // for the 0 wanted of an empty drive.
        uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(mci::status(id, item, value, track), mci::Ok);
        return value;
    }
};

TEST_F(MciCdAudio, OpensOnlyDrivesThatExist)
{
    uint32_t other = 0;
    EXPECT_EQ(mci::open("E:", "", other), mci::ErrorNoSuchDrive);
    EXPECT_EQ(mci::open("d", "", other), mci::Ok);  // a second id on the same drive
    EXPECT_NE(other, id);
    EXPECT_EQ(mci::close(other), mci::Ok);
    uint32_t value;
    EXPECT_EQ(mci::status(other, mci::ItemMode, value), mci::ErrorInvalidDeviceId);
    EXPECT_EQ(mci::play(other, nullptr, nullptr), mci::ErrorInvalidDeviceId);
}

TEST_F(MciCdAudio, TrackPositionsAndLengthsInEachTimeFormat)
{
    EXPECT_EQ(status(mci::ItemNumberOfTracks), 3u);
    EXPECT_EQ(status(mci::ItemMediaPresent), 1u);
    ASSERT_EQ(mci::setTimeFormat(id, mci::TimeMSF), mci::Ok);
    // Minutes, seconds and frames are packed from the low byte up. Track 2 starts at frame 150,
    // which is 2 s at 75 frames a second; the 2 s lead-in makes it 4 s, so the second byte is 4.
    EXPECT_EQ(status(mci::ItemPosition, 2), 0x000400u);   // 00:04:00, lead-in included
    EXPECT_EQ(status(mci::ItemLength, 2), 0x000300u);     // 00:03:00
    EXPECT_EQ(status(mci::ItemLength), 0x000900u);        // the whole disc
    ASSERT_EQ(mci::setTimeFormat(id, mci::TimeTMSF), mci::Ok);
    EXPECT_EQ(status(mci::ItemPosition, 3), 0x00000003u); // track 3, at its start
    ASSERT_EQ(mci::setTimeFormat(id, mci::TimeMilliseconds), mci::Ok);
    EXPECT_EQ(status(mci::ItemLength, 3), 4000u);
    EXPECT_EQ(status(mci::ItemPosition, 1), 2000u);
    uint32_t value;
    EXPECT_EQ(mci::status(id, mci::ItemPosition, value, 4), mci::ErrorBadTrack);
}

TEST_F(MciCdAudio, PlayPauseResumeStopAndTheDoor)
{
    ASSERT_EQ(mci::setTimeFormat(id, mci::TimeTMSF), mci::Ok);
    const uint32_t from = 2, to = 0x00020002;  // track 2 from its start to 00:02:00 into it
    ASSERT_EQ(mci::play(id, &from, &to), mci::Ok);
    EXPECT_EQ(status(mci::ItemMode), mci::ModePlaying);
    EXPECT_EQ(status(mci::ItemCurrentTrack), 2u);
    ASSERT_EQ(mci::pause(id), mci::Ok);
    EXPECT_EQ(status(mci::ItemMode), mci::ModePaused);
    ASSERT_EQ(mci::resume(id), mci::Ok);
    EXPECT_TRUE(testsupport::pollUntil([&] { return status(mci::ItemMode) != mci::ModePlaying; }, 20000));
    EXPECT_EQ(status(mci::ItemMode), mci::ModeStopped);
    // The low byte is the track, then minute, second and frame within it. The end position
    // 00:02:00 is itself played, so the place reached is one frame later: track 2, 0 min, 2 s,
    // frame 1.
    EXPECT_EQ(status(mci::ItemPosition), 0x01020002u);  // ended after 00:02:00 of track 2, inclusive
    ASSERT_EQ(mci::stop(id), mci::Ok);

    ASSERT_EQ(mci::setDoor(id, true), mci::Ok);
    EXPECT_EQ(status(mci::ItemMode), mci::ModeOpen);
    EXPECT_EQ(status(mci::ItemMediaPresent), 0u);
    EXPECT_EQ(mci::play(id, &from, &to), mci::ErrorDeviceNotReady);
    ASSERT_EQ(mci::setDoor(id, false), mci::Ok);
    EXPECT_EQ(status(mci::ItemMode), mci::ModeStopped);
}

TEST_F(MciCdAudio, ALastTrackPlaysFromItsStartForItsLengthButNoFurther)
{
    ASSERT_EQ(mci::setTimeFormat(id, mci::TimeMilliseconds), mci::Ok);
    const uint32_t tracks = status(mci::ItemNumberOfTracks);
    const uint32_t from = status(mci::ItemPosition, int(tracks));
    // Track 3 starts at 5000 ms plus 2000 ms of lead-in, so from is 7000 and to is 11000, exactly
    // the lead-out. An end on the lead-out is accepted; 12000 below is not.
    const uint32_t to = from + status(mci::ItemLength, int(tracks));
    EXPECT_EQ(mci::play(id, &from, &to), mci::Ok);
    EXPECT_EQ(status(mci::ItemMode), mci::ModePlaying);
    ASSERT_EQ(mci::stop(id), mci::Ok);
    const uint32_t beyond = to + 1000;
    EXPECT_EQ(mci::play(id, &from, &beyond), mci::ErrorOutOfRange);
}

TEST_F(MciCdAudio, MediaIdentityFollowsTheDisc)
{
    std::string first, again, other;
    ASSERT_EQ(mci::mediaIdentity(id, first), mci::Ok);
    ASSERT_EQ(mci::mediaIdentity(id, again), mci::Ok);
    EXPECT_EQ(first, again);
    EXPECT_LE(first.size(), 12u);
    EXPECT_GT(std::stoll(first), 0);
    list->rewrite({driveLine(b)});
    ASSERT_EQ(mci::mediaIdentity(id, other), mci::Ok);
    EXPECT_NE(other, first);
    list->rewrite({"-"});
    EXPECT_EQ(mci::mediaIdentity(id, other), mci::ErrorDeviceNotReady);
}
