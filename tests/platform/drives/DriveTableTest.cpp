/*
 * Checks how the drive table turns the machine's volumes and the listed CD drives into lettered
 * drives, and how the Windows 95 registry view presents the same CD drives. The fixture lists two
 * drives, one with a disc and one empty, and resets the shared DriveList before and after each
 * test. Letters, device names, SCSI target numbers and registry descriptions all follow from the
 * order of that list, so reordering it changes the expectations in more than one test.
 */
#include "platform/cdrom/DriveList.h"
#include "platform/drives/DriveTable.h"
#include "platform/drives/Registry95.h"
#include "tests/support/Discs.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

using namespace testsupport;
using namespace platform::drives;
using platform::registry::Root;

class DriveTable : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<DriveListFile> list;
    void SetUp() override
    {
        const auto cue = makeDisc(dir / "a", "--tracks 1 --lengths 1");
        list = std::make_unique<DriveListFile>(std::vector<std::string>{
            driveLine(cue), "- vendor=NEC product=CD-ROM_DRIVE:222"});
        platform::cdrom::DriveList::instance().reset();
    }
    void TearDown() override { platform::cdrom::DriveList::instance().reset(); }
};

TEST_F(DriveTable, LettersTypesAndDeviceNames)
{
    const auto table = drives();
    // Fatal, because the fixed entries 0 to 2 are indexed right below; further volumes of the host
    // are allowed but not required.
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[0].letter, 'C');
    EXPECT_EQ(table[0].root, "/");
    EXPECT_EQ(table[0].type, DriveType::Fixed);
    EXPECT_EQ(table[1].letter, 'D');
    EXPECT_EQ(table[2].letter, 'E');
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(table[i].type, DriveType::CdRom);
        EXPECT_TRUE(table[i].root.empty());
        // The CD drives sit right after C:, so entry 1 is CD index 0 and entry 2 is CD index 1.
        // The same index ends the device name, as in CdRom1 for E:.
        EXPECT_EQ(table[i].cdIndex, int(i - 1));
    }
    for (size_t i = 3; i < table.size(); ++i) {
        EXPECT_EQ(table[i].letter, 'C' + int(i));  // every other volume after the CD drives
        EXPECT_NE(table[i].type, DriveType::CdRom);
    }
    const auto strings = logicalDriveStrings();
    ASSERT_EQ(strings.size(), table.size());
    EXPECT_EQ(strings[1], "D:\\");

    EXPECT_EQ(driveType("D:\\"), DriveType::CdRom);
    EXPECT_EQ(driveType("e:"), DriveType::CdRom);
    EXPECT_EQ(driveType("C"), DriveType::Fixed);
    EXPECT_EQ(driveType("B:\\"), DriveType::NoRootDir);
    EXPECT_EQ(deviceNameOf("D:"), "\\Device\\CdRom0");
    EXPECT_EQ(deviceNameOf("E:"), "\\Device\\CdRom1");
    EXPECT_EQ(deviceNameOf("B:"), "");

    EXPECT_TRUE(isReady(table[0]));
    EXPECT_TRUE(isReady(table[1]));   // a disc in it
    EXPECT_FALSE(isReady(table[2]));  // empty
}

TEST_F(DriveTable, TheVolumeAndFreeSpaceOfAPath)
{
    const auto folder = dir / "deep/er";
    std::filesystem::create_directories(folder);
    const auto drive = driveOfPath(folder);
    ASSERT_TRUE(drive);
    const std::string root = drive->root.string();
    const std::string path = std::filesystem::canonical(folder).string();
    // The slash after the root keeps /mnt/a from matching /mnt/ab. The root "/" needs its own
    // case, since "//" would begin no canonical path.
    EXPECT_TRUE(root == "/" || path.rfind(root + "/", 0) == 0) << root;
    EXPECT_NE(drive->type, DriveType::CdRom);

    struct statvfs st {};
    ASSERT_EQ(::statvfs(folder.c_str(), &st), 0);
    const auto space = spaceOf(folder);
    ASSERT_TRUE(space);
    // statvfs counts blocks in units of f_frsize. The product is widened to 64 bits first so that
    // large volumes do not overflow.
    EXPECT_EQ(space->totalBytes, uint64_t(st.f_blocks) * st.f_frsize);
    // Only a lower bound: free space can change between the two calls, while the total stays put.
    EXPECT_GT(space->freeBytes, 0u);
    // A file still to be written counts on the volume of its folder.
    const auto later = spaceOf(folder / "not/yet/there.wav");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->totalBytes, space->totalBytes);
}

TEST_F(DriveTable, Windows95RegistryNamesEachScsiCdRomDrive)
{
    const auto ids = platform::registry::subkeys(Root::DynData, "Config Manager\\Enum");
    std::vector<std::string> cdKeys;
    for (const auto &id : ids) {
        // The key path and value name are spelled in another case than above, so the lookup has to
        // ignore case. The value found is a path below Enum in LocalMachine, which joins the two
        // registry trees.
        const auto hardware = platform::registry::value(Root::DynData, "config manager\\enum\\" + id, "hardwarekey");
        ASSERT_TRUE(hardware) << id;
        if (hardware->find("SCSI\\") != std::string::npos)
            cdKeys.push_back("Enum\\" + *hardware);
    }
    ASSERT_EQ(cdKeys.size(), 2u);
    EXPECT_GT(ids.size(), cdKeys.size());  // other devices are listed too
    struct Expect { const char *desc, *target, *letter; };
    // The first drive line names no vendor or product and gets the default description. The second
    // gives them with an underscore, which shows as a space here.
    const Expect expect[] = {{"TUNEMILL VIRTUAL CD-ROM", "0", "D"}, {"NEC CD-ROM DRIVE:222", "1", "E"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cdKeys[i]);
        EXPECT_TRUE(platform::registry::keyExists(Root::LocalMachine, cdKeys[i]));
        EXPECT_EQ(platform::registry::value(Root::LocalMachine, cdKeys[i], "Class"), "CDROM");
        EXPECT_EQ(platform::registry::value(Root::LocalMachine, cdKeys[i], "DeviceDesc"), expect[i].desc);
        EXPECT_EQ(platform::registry::value(Root::LocalMachine, cdKeys[i], "SCSILUN"), "0");
        EXPECT_EQ(platform::registry::value(Root::LocalMachine, cdKeys[i], "SCSITargetID"), expect[i].target);
        EXPECT_EQ(platform::registry::value(Root::LocalMachine, cdKeys[i], "CurrentDriveLetterAssignment"), expect[i].letter);
    }
    EXPECT_FALSE(platform::registry::value(Root::LocalMachine, cdKeys[0], "NoSuchValue"));
    EXPECT_FALSE(platform::registry::keyExists(Root::LocalMachine, "Enum\\SCSI\\NOTHING"));
}
