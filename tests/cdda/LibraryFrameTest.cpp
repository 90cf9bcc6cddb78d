/*
 * These tests call the exported functions of PITREEL.DLL through the pointers that Pitreel binds,
 * and pin the integer each call returns. What cdda_Init reports depends on two things outside the
 * handle: the emulated drive list and the TUNEMILL_WINVER variable. Both therefore have to be in
 * place before it runs. Its result comes back in three parts: the handle, the tag overwritten with
 * 0 or an error code, and the mode flag overwritten with the mode in force. A handle kept in the
 * fixture's member is released by TearDown, while local ones are released in the test.
 */
#include "tests/cdda/Pitreel.h"

#include <cstdlib>

using namespace testsupport;

namespace {

// Holds the variable for one scope, which has to enclose the cdda_Init call it is meant for. The
// destructor removes the variable rather than restoring an earlier value, so these objects must
// not be nested.
struct WindowsVersion {
    explicit WindowsVersion(const char *v) { ::setenv("TUNEMILL_WINVER", v, 1); }
    ~WindowsVersion() { ::unsetenv("TUNEMILL_WINVER"); }
};

} // namespace

class LibraryFrame : public PitreelFixture {};

TEST_F(LibraryFrame, EveryExportRefusesAMissingOrUnknownHandle)
{
    drives({});
    lib = std::make_unique<Pitreel>();
    auto &p = *lib;
    cdda::TMMCDTOC toc{};
    char text[16];
    char letter = 0;
    uint8_t buffer[2352];
    // An error code used as a handle: a nonzero number that did not come from cdda_Init.
    int32_t failedInit = cdda::CDDA_ERR_NO_TEXT;
    TCDDAHandle stale = 0;
    // A handle that has been freed is refused like any unknown value.
    {
        int32_t tag = cdda::InterfaceTag;
        bool mode = false;
        TCDDAHandle h = p.cdda_Init(&tag, &mode);
        // Copied before cdda_Done, which writes 0 into the variable it is given; afterwards h no
        // longer holds the freed number.
        stale = h;
        ASSERT_EQ(p.cdda_Done(&h), 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(p.cdda_Done(&h), -2);
    }
    for (TCDDAHandle h : {TCDDAHandle(0), TCDDAHandle(failedInit), stale}) {
        SCOPED_TRACE(h);
        // Braced initialisers are evaluated left to right, so the index in a failure message is
        // the position in this list counted from 0: export #9 is cdda_ReadTOC.
        const std::vector<int32_t> results = {
            p.cdda_GetNumDevices(h), p.cdda_SetDeviceID(h, 0), p.cdda_SetDeviceType(h, 0, true),
            p.cdda_GetDeviceName(h, 0, text, 15), p.cdda_GetDriveLetter(h, 0, &letter),
            p.cdda_OpenDevice(h, false), p.cdda_CloseDevice(h), p.cdda_GetDeviceReady(h),
            p.cdda_GetDeviceStatus(h), p.cdda_ReadTOC(h, &toc), p.cdda_LockMedia(h, true),
            p.cdda_LoadMedia(h, true), p.cdda_GetPosition(h), p.cdda_GetCurrentTrack(h),
            p.cdda_PlayAudio(h, 0x200, 0x100), p.cdda_StopAudio(h), p.cdda_PauseAudio(h),
            p.cdda_ResumeAudio(h), p.cdda_ReadAudio(h, buffer, 0, 1), p.cdda_InitBurstCopy(h, 1, 0, 1),
            p.cdda_DoneBurstCopy(h), p.cdda_ReadAudioBurst(h, buffer), p.cdda_InitSyncCopy(h, 1, 0, 1),
            p.cdda_DoneSyncCopy(h), p.cdda_ReadAudioSync(h, buffer)};
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i], -2) << "export #" << i;
        // cdda_Done takes the address of a handle, so it stands apart from the calls by value.
        TCDDAHandle copy = h;
        EXPECT_EQ(p.cdda_Done(&copy), -2);
    }
}

TEST_F(LibraryFrame, WrongInterfaceTagGivesAHandleWithNothingSetUp)
{
    drives({testsupport::driveLine(disc("a", "--tracks 1 --lengths 1"))});
    lib = std::make_unique<Pitreel>();
    // Any value other than cdda::InterfaceTag serves here. The refusal shows only in the tag,
    // which becomes -1; the returned handle is nonzero and still has to be released.
    int32_t tag = 0x1234;
    bool mode = true;
    handle = lib->cdda_Init(&tag, &mode);
    EXPECT_EQ(tag, -1);
    EXPECT_NE(handle, 0);
    // One drive is listed, yet the count is 0, so this handle has no devices to select.
    EXPECT_EQ(lib->cdda_GetNumDevices(handle), 0);
    cdda::TMMCDTOC toc{};
    // Neither access mode.
    EXPECT_EQ(lib->cdda_ReadTOC(handle, &toc), -2);
    // The handle itself is known here, but these calls give the same -2 as for an unknown one;
    // opening and selecting give -4 instead.
    EXPECT_EQ(lib->cdda_LockMedia(handle, true), -2);
    EXPECT_EQ(lib->cdda_LoadMedia(handle, false), -2);
    EXPECT_EQ(lib->cdda_OpenDevice(handle, false), -4);
    EXPECT_EQ(lib->cdda_SetDeviceID(handle, 0), -4);
}

TEST_F(LibraryFrame, ScanListsDrivesWithNamesAndLettersOnBothWindowsFamilies)
{
    // The first and third drives share this image and the middle one is empty. Underscores in the
    // options come back as spaces, so CD-ROM_PX-40TS is reported as "CD-ROM PX-40TS" behind its
    // vendor.
    const auto a = disc("a", "--tracks 1 --lengths 1");
    drives({testsupport::driveLine(a), "- vendor=PLEXTOR product=CD-ROM_PX-40TS", testsupport::driveLine(a, "vendor=NEC product=CD-ROM_DRIVE:222")});
    for (const char *version : {"nt4", "95"}) {
        SCOPED_TRACE(version);
        WindowsVersion v(version);
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(lib->cdda_GetNumDevices(handle), 3);
        const char *names[] = {"TUNEMILL VIRTUAL CD-ROM", "PLEXTOR CD-ROM PX-40TS", "NEC CD-ROM DRIVE:222"};
        for (int i = 0; i < 3; ++i) {
            char name[257];
            ASSERT_EQ(lib->cdda_GetDeviceName(handle, i, name, 256), 0);
            EXPECT_STREQ(name, names[i]);
            char letter = 0;
            ASSERT_EQ(lib->cdda_GetDriveLetter(handle, i, &letter), 0);
            // Letters follow the list order from D, so index 2 is F.
            EXPECT_EQ(letter, 'D' + i);
        }
        char name[16];
        // The limit counts characters without the closing zero: 4 gives "TUNE" and fills five
        // bytes. A shortened name still counts as success.
        EXPECT_EQ(lib->cdda_GetDeviceName(handle, 0, name, 4), 0);
        EXPECT_STREQ(name, "TUNE");
        EXPECT_EQ(lib->cdda_GetDeviceName(handle, 3, name, 4), -4);
        char letter = 0;
        EXPECT_EQ(lib->cdda_GetDriveLetter(handle, -1, &letter), -4);

        EXPECT_EQ(lib->cdda_SetDeviceID(handle, -1), -4);
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 3), -4);
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 1), 0);
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 1), -4);  // already selected
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 2), 0);
        // Released inside the loop because the next start() overwrites the member, and TearDown
        // would then free only the last handle.
        ASSERT_EQ(lib->cdda_Done(&handle), 0);
    }
}

TEST_F(LibraryFrame, SystemDeviceModeOnlyOnWindowsNT)
{
    drives({testsupport::driveLine(disc("a", "--tracks 2 --lengths 1")), "-"});
    {
        WindowsVersion v("nt4");
        bool mode = true;
        lib = std::make_unique<Pitreel>();
        int32_t tag = cdda::InterfaceTag;
        handle = lib->cdda_Init(&tag, &mode);
        EXPECT_EQ(tag, 0);
        EXPECT_TRUE(mode);
        EXPECT_EQ(lib->cdda_GetNumDevices(handle), 2);
        char name[64];
        ASSERT_EQ(lib->cdda_GetDeviceName(handle, 1, name, 63), 0);
        // In this mode the entry has a generic name, not the vendor and product that the ASPI scan
        // reports.
        EXPECT_STREQ(name, "Generic Win32 Device");
        char letter = 0;
        ASSERT_EQ(lib->cdda_GetDriveLetter(handle, 1, &letter), 0);
        EXPECT_EQ(letter, 'E');
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
        EXPECT_EQ(lib->cdda_GetDeviceReady(handle), 0);
        ASSERT_EQ(lib->cdda_Done(&handle), 0);
    }
    {
        WindowsVersion v("95");
        bool mode = true;
        EXPECT_EQ(start(mode), 0);
        bool modeOut = true;
        int32_t tag = cdda::InterfaceTag;
        // start() keeps the returned mode to itself, so a second handle is opened to see it. Both
        // are alive at once; this one is local, out of TearDown's reach.
        TCDDAHandle second = lib->cdda_Init(&tag, &modeOut);
        EXPECT_FALSE(modeOut);  // asking changes nothing on Windows 95
        EXPECT_EQ(lib->cdda_GetNumDevices(second), 2);
        lib->cdda_Done(&second);
    }
}

TEST_F(LibraryFrame, WithoutTheAspiManagerNTFallsBackAnd95HasNoDevices)
{
    // A program folder without WNASPI32.DLL.
    TempDir folder;
    for (const char *f : {"PITREEL.DLL", "libtunemill_cdrom.so"})
        std::filesystem::copy_file(stagedProgramFolder() / f, folder / f);
    drives({testsupport::driveLine(disc("a", "--tracks 1 --lengths 1"))});
    // Loaded here with its own folder, since start() would load the staged one when lib is empty.
    lib = std::make_unique<Pitreel>(folder.path());
    {
        WindowsVersion v("nt4");
        int32_t tag = cdda::InterfaceTag;
        // ASPI mode is asked for, and true comes back: the switch is reported through this flag
        // alone, with the tag still 0.
        bool mode = false;
        handle = lib->cdda_Init(&tag, &mode);
        EXPECT_EQ(tag, 0);
        EXPECT_TRUE(mode);
        EXPECT_EQ(lib->cdda_GetNumDevices(handle), 1);
        lib->cdda_Done(&handle);
    }
    {
        WindowsVersion v("95");
        int32_t tag = cdda::InterfaceTag;
        bool mode = true;
        handle = lib->cdda_Init(&tag, &mode);
        EXPECT_EQ(tag, -101);
        EXPECT_FALSE(mode);
        EXPECT_EQ(lib->cdda_GetNumDevices(handle), 0);
        EXPECT_EQ(lib->cdda_SetDeviceID(handle, 0), -4);
    }
}

TEST_F(LibraryFrame, ManagerWithoutDrivesOrWithoutItsListReportsThat)
{
    // Lasts for the whole test, because under NT a missing manager leads to the other mode instead
    // of an error tag.
    WindowsVersion v("95");
    drives({});
    EXPECT_EQ(start(), -103);
    EXPECT_EQ(lib->cdda_GetNumDevices(handle), 0);
    EXPECT_EQ(lib->cdda_SetDeviceID(handle, 0), -4);
    ASSERT_EQ(lib->cdda_Done(&handle), 0);

    // A line that gives no drive is skipped alone: the list stands.
    drives({testsupport::driveLine(dir / "no-such.cue")});
    EXPECT_EQ(start(), -103);
    EXPECT_EQ(lib->cdda_GetNumDevices(handle), 0);
    ASSERT_EQ(lib->cdda_Done(&handle), 0);

    // A list that cannot be read at all is the missing manager.
    drives({});
    std::filesystem::remove(list->path());
    // drives() has already reset the singleton, but while the file still existed, so it is reset
    // again now that the file is gone.
    platform::cdrom::DriveList::instance().reset();
    EXPECT_EQ(start(), -102);
    EXPECT_EQ(lib->cdda_GetNumDevices(handle), 0);
}

TEST_F(LibraryFrame, ErrorTexts)
{
    lib = std::make_unique<Pitreel>();
    struct Case {
        int32_t code;
        // Characters allowed before the closing zero: -14 with 5 gives "Unabl", and 0 still gives
        // an empty, terminated string.
        int32_t max;
        const char *text;
        int32_t result;
    };
    const Case cases[] = {
        {0, 255, "", 0},
        {-1, 255, "Initialization Error", 0},
        {-2, 255, "Invalid Handle", 0},
        {-5, 255, "Device already Open", 0},
        {-15, 255, "Unable to read audio data", 0},
        {-16, 255, "Synchronisation failed", 0},
        {-101, 255, "Could not load WNASPI32.DLL", 0},
        {-104, 255, "Invalid DeviceID", 0},
        {-105, 255, "Timeout during ASPI-call", 0},
        {-106, 255, "Unknown error code", -17},
        {-17, 255, "Unknown error code", -17},
        {7, 255, "Unknown error code", -17},
        {-14, 5, "Unabl", 0},
        {-2, 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        char text[256];
        // Filled so that a missing terminator shows: with a limit of 0, the first byte must change
        // from 'x' to zero.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(lib->cdda_GetErrorText(c.code, text, c.max), c.result);
        EXPECT_STREQ(text, c.text);
    }
}
