#include "tests/cdda/Pitreel.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace testsupport;
using platform::cdrom::LoggedCommand;

namespace {

enum class Mode { Plain, Burst, Sync };
const char *name(Mode m) { return m == Mode::Plain ? "plain" : m == Mode::Burst ? "burst" : "sync"; }

std::vector<LoggedCommand> reads(const std::vector<LoggedCommand> &log)
{
    std::vector<LoggedCommand> out;
    for (const auto &c : log)
        if (c.cdb[0] == 0x28 || c.cdb[0] == 0xBE || c.cdb[0] == 0xD4 || c.cdb[0] == 0xD8)
            out.push_back(c);
    return out;
}

} // namespace

class AudioReading : public PitreelFixture {
protected:
    // Reads [first, first + count) the way Tunemill's reader does in each
    // mode, with the device open for reading; returns the bytes or the first
    // error code.
    int32_t copy(Mode mode, int32_t blockCount, int32_t first, int32_t count, std::string &out)
    {
        out.clear();
        std::vector<uint8_t> block(size_t(blockCount) * 2368);
        int32_t r = 0;
        if (mode == Mode::Burst)
            r = lib->cdda_InitBurstCopy(handle, blockCount, first, count);
        if (mode == Mode::Sync)
            r = lib->cdda_InitSyncCopy(handle, blockCount, first, count);
        if (r != 0)
            return r;
        for (int32_t at = first; at < first + count && r == 0; at += blockCount) {
            const int32_t n = std::min(blockCount, first + count - at);
            if (mode == Mode::Plain)
                r = lib->cdda_ReadAudio(handle, block.data(), at, n);
            else if (mode == Mode::Burst)
                r = lib->cdda_ReadAudioBurst(handle, block.data());
            else
                r = lib->cdda_ReadAudioSync(handle, block.data());
            if (r == 0)
                out.append(reinterpret_cast<const char *>(block.data()), size_t(n) * 2352);
        }
        if (mode == Mode::Burst) {
            EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
        }
        if (mode == Mode::Sync) {
            EXPECT_EQ(lib->cdda_DoneSyncCopy(handle), 0);
        }
        return r;
    }
    void openForReading()
    {
        lib->cdda_CloseDevice(handle);
        ASSERT_EQ(lib->cdda_OpenDevice(handle, true), 0);
    }
};

TEST_F(AudioReading, VendorRulesChooseReadCommandFrameSizeAndByteOrder)
{
    struct Case {
        const char *vendor, *product;
        uint8_t type;          // the device type Pitreel is told
        uint8_t opcode;        // the read command the drive sees
        int density;           // MODE SELECT's density, -1 for none sent
        int blockLength;
    };
    using namespace cdda;
    const Case cases[] = {
        {"NEC", "CD-ROM_DRIVE:222", dtAUTO, 0xD4, 0, 2352},
        {"SONY", "CDU-561", dtAUTO, 0xD8, 0, 2352},
        {"HITACHI", "CDR-7930", dtAUTO, 0xD8, 0, 2352},
        {"PIONEER", "CD-ROM_DRM-600", dtAUTO, 0xD8, 0, 2352},
        {"PLEXTOR", "CD-ROM_PX-12TS", dtAUTO, 0xD8, 0, 2352},
        {"TEAC", "CD-56S", dtAUTO, 0xD8, 0, 2352},
        {"RICOH", "RO-1420C", dtAUTO, 0xD8, 0, 2352},         // and big-endian samples
        {"RICOH", "MP6200S", dtAUTO, 0xD8, 0, 2352},          // MP: little-endian
        {"HP", "C4324/C4325", dtAUTO, 0x28, 0, 2352},
        {"PHILIPS", "CDD2000", dtAUTO, 0x28, 0, 2352},
        {"PHILIPS", "MS_CDD", dtAUTO, 0x28, 0, 2352},
        {"KODAK", "PCD-600", dtAUTO, 0x28, 0, 2352},
        {"MITSUMI", "CD-R_CR-2600TE", dtAUTO, 0x28, 0, 2352},
        {"GRUNDIG", "CDR100IPW", dtAUTO, 0x28, 0, 2352},
        {"PLASMON", "RF4100", dtAUTO, 0x28, 0, 2352},
        {"IMS", "CDD2000", dtAUTO, 0x28, 0, 2352},
        {"TOSHIBA", "CD-ROM_XM-3401TA", dtAUTO, 0x28, 0x82, 2368},
        {"IBM", "CDRM00203", dtAUTO, 0x28, 0x82, 2368},
        {"DEC", "RRD42", dtAUTO, 0x28, 0x82, 2368},
        {"MATSHITA", "CD-ROM_CR-508", dtAUTO, 0x28, 0, 2352},
        {"CYBER", "DRIVE", dtAUTO, 0x28, 0, 2352},
        {"YAMAHA", "CRW4416S", dtAUTO, 0xBE, -1, 0},          // READ CD works: nothing changes
        {"TUNEMILL", "VIRTUAL", dtATAPI, 0xBE, -1, 0},
        {"TUNEMILL", "VIRTUAL", dtYAMAHA, 0xBE, 0, 2352},
        {"SONY", "CDU-561", dtSONY, 0xD8, 0, 2352},
        {"TOSHIBA", "XM-5701", dtTOSHIBA, 0x28, 0x82, 2368},
        {"RICOH", "RO-1420C", dtRICOH, 0xD8, 0, 2352},
    };
    cue = disc("disc", "--tracks 2 --lengths 1");
    const std::string expected = image(20, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.product + " as " + cdda::deviceTypeName(c.type));
        drives({testsupport::driveLine(cue, std::string("vendor=") + c.vendor + " product=" + c.product)});
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
        ASSERT_EQ(lib->cdda_SetDeviceType(handle, c.type, false), 0);
        drive()->clearCommandLog();
        openForReading();
        std::vector<uint8_t> buffer(3 * 2368, 0xCC);
        ASSERT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 20, 3), 0);
        // Little-endian frames of 2352 bytes, packed at the start.
        EXPECT_TRUE(startsWith(buffer, expected));

        const auto log = drive()->commandLog();
        const auto r = reads(log);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().cdb[0], c.opcode);
        const LoggedCommand *modeSelect = nullptr;
        for (const auto &cmd : log)
            if (cmd.cdb[0] == 0x15)
                modeSelect = &cmd;
        if (c.density < 0) {
            EXPECT_EQ(modeSelect, nullptr);
        } else {
            ASSERT_NE(modeSelect, nullptr);
            EXPECT_EQ(modeSelect->cdb, (std::vector<uint8_t>{0x15, 0x10, 0, 0, 12, 0}));
            const std::vector<uint8_t> parameters = {0, 0, 0, 8, uint8_t(c.density), 0, 0, 0, 0,
                                                     uint8_t(c.blockLength >> 16), uint8_t(c.blockLength >> 8),
                                                     uint8_t(c.blockLength)};
            EXPECT_EQ(modeSelect->dataOut, parameters);
        }
        lib->cdda_Done(&handle);
    }
}

TEST_F(AudioReading, EveryModeReturnsExactlyTheImageBytes)
{
    oneDrive("--tracks 3 --lengths 3,3,2.5 --per-track-bins");
    struct Range { const char *what; int32_t first, count; };
    const Range ranges[] = {{"middle track", 225, 225}, {"last track, to the disc's end", 450, 188},
                            {"three frames", 300, 3}, {"one frame", 5, 1}};
    for (Mode mode : {Mode::Plain, Mode::Burst, Mode::Sync})
        for (int32_t b : {1, 5, 26})
            for (const auto &range : ranges) {
                SCOPED_TRACE(std::string(name(mode)) + " B=" + std::to_string(b) + " " + range.what);
                openForReading();
                std::string got;
                ASSERT_EQ(copy(mode, b, range.first, range.count, got), 0);
                EXPECT_TRUE(got == image(range.first, range.count));
            }
}

TEST_F(AudioReading, SynchronisedCopyRepairsReadsThatLandOffTarget)
{
    struct Case { const char *options; int32_t first, count; };
    const Case cases[] = {
        {"offset=1", 150, 300},
        {"offset=-1", 150, 300},
        {"offset=-37", 150, 300},
        {"offset=200", 150, 300},
        {"jitter=40", 150, 300},
        {"jitter=40", 450, 150},  // to the disc's end
    };
    for (const auto &c : cases)
        for (int32_t b : {1, 4, 26}) {
            SCOPED_TRACE(std::string(c.options) + " B=" + std::to_string(b));
            oneDrive("--tracks 3 --lengths 6,4,2", c.options);
            openForReading();
            std::string got;
            ASSERT_EQ(copy(Mode::Sync, b, c.first, c.count, got), 0);
            EXPECT_TRUE(got == image(c.first, c.count));
            // The drive did land off: the same overlapping read twice differs.
            std::vector<uint8_t> a(size_t(2 * b) * 2368), again(a.size());
            ASSERT_EQ(lib->cdda_ReadAudio(handle, a.data(), c.first, 2 * b), 0);
            ASSERT_EQ(lib->cdda_ReadAudio(handle, again.data(), c.first + b, 2 * b), 0);
            EXPECT_FALSE(startsWith(again, image(c.first + b, 2 * b)));
            lib->cdda_Done(&handle);
        }
}

TEST_F(AudioReading, SynchronisedCopyOverSilenceAndWhenNoJoinIsFound)
{
    oneDrive("--tracks 3 --lengths 2 --silent 2");
    openForReading();
    std::string got;
    ASSERT_EQ(copy(Mode::Sync, 26, 100, 200, got), 0);  // music, silence, music
    EXPECT_TRUE(got == image(100, 200));
    lib->cdda_Done(&handle);

    // Reads land further off than a read reaches: -16 once a join is needed.
    oneDrive("--tracks 1 --lengths 4", "offset=3000");
    openForReading();
    EXPECT_EQ(copy(Mode::Sync, 4, 10, 100, got), -16);
    EXPECT_LT(got.size(), 100u * 2352);
    EXPECT_EQ(got, image(10, 100).substr(0, got.size()));
}

TEST_F(AudioReading, SynchronisedCopyOfASteadySignalEqualsTheImage)
{
    // A held tone repeats itself all over a read, so even the longest
    // pattern matches in several places. The range runs from music into the
    // tone and out into music again: a join a period off would leave a
    // period missing or repeated there.
    struct Case { const char *disc, *options; };
    const Case cases[] = {
        {"--tracks 3 --lengths 2,3,2 --steady 2", ""},
        {"--tracks 3 --lengths 2,3,2 --steady 2", "offset=1"},
        {"--tracks 3 --lengths 2,3,2 --steady 2", "offset=-37"},
        {"--tracks 3 --lengths 2,3,2 --steady 2", "offset=200"},
        {"--tracks 3 --lengths 2,3,2 --steady 2", "jitter=40"},
        // A period shorter than the first pattern.
        {"--tracks 3 --lengths 2,3,2 --steady 2 --period 100", "jitter=20"},
        // With B = 1 the longest pattern does not fit in a read before the
        // join: one wrong place, a period on, would be all it finds.
        {"--tracks 3 --lengths 2,3,2 --steady 2 --period 900", ""},
        {"--tracks 3 --lengths 2,3,2 --steady 2 --period 900", "offset=10"},
    };
    for (const auto &c : cases)
        for (int32_t b : {1, 4, 26}) {
            SCOPED_TRACE(std::string(c.disc) + " " + c.options + " B=" + std::to_string(b));
            oneDrive(c.disc, c.options);
            openForReading();
            std::string got;
            ASSERT_EQ(copy(Mode::Sync, b, 100, 320, got), 0);
            EXPECT_TRUE(got == image(100, 320));
            lib->cdda_Done(&handle);
        }
}

TEST_F(AudioReading, ReadErrorsAndRetries)
{
    oneDrive("--tracks 1 --lengths 4", "fail=60");
    openForReading();
    std::vector<uint8_t> buffer(10 * 2368);
    // The first read after opening has one attempt, later ones twenty.
    drive()->clearCommandLog();
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 55, 10), -15);
    EXPECT_EQ(reads(drive()->commandLog()).size(), 1u);
    drive()->clearCommandLog();
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 55, 10), -15);
    EXPECT_EQ(reads(drive()->commandLog()).size(), 20u);
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 0, 10), 0);

    std::string got;
    for (Mode mode : {Mode::Plain, Mode::Burst, Mode::Sync}) {
        SCOPED_TRACE(name(mode));
        openForReading();
        EXPECT_EQ(copy(mode, 10, 0, 200, got), -15);
        // The blocks before the failing one came through.
        EXPECT_EQ(got.substr(0, 50 * 2352), image(0, 50));
    }
    lib->cdda_Done(&handle);

    // A frame that fails for a while: the read recovers within its retries.
    oneDrive("--tracks 1 --lengths 4", "fail=60 failcount=5");
    openForReading();
    ASSERT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 0, 1), 0);
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 55, 10), 0);
    EXPECT_TRUE(startsWith(buffer, image(55, 10)));
}

TEST_F(AudioReading, BurstCopyAfterAFailedBlockRetriesInsteadOfWaiting)
{
    // The block at 20..29 fails its first 25 reads: more than one call's 20
    // attempts, then it reads.
    oneDrive("--tracks 1 --lengths 2", "fail=25 failcount=25");
    openForReading();
    std::vector<uint8_t> block(10 * 2368);
    ASSERT_EQ(lib->cdda_InitBurstCopy(handle, 10, 0, 40), 0);
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    EXPECT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), -15);
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    EXPECT_TRUE(startsWith(block, image(20, 10)));
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    EXPECT_TRUE(startsWith(block, image(30, 10)));
    EXPECT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), -15);  // the range is done
    EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
}

TEST_F(AudioReading, SynchronisedCopyGoesOnAfterAFailedRead)
{
    // Frame 37 fails its first 25 reads. The fourth call has joined bytes
    // from the read before in hand when its own read fails; the next call
    // must still deliver them, so the stream has no gap.
    oneDrive("--tracks 1 --lengths 2", "fail=37 failcount=25");
    openForReading();
    std::vector<uint8_t> block(10 * 2368);
    ASSERT_EQ(lib->cdda_InitSyncCopy(handle, 10, 0, 40), 0);
    std::string got;
    for (int call = 1; call <= 5; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const int32_t r = lib->cdda_ReadAudioSync(handle, block.data());
        ASSERT_EQ(r, call == 4 ? -15 : 0);
        if (r == 0)
            got.append(reinterpret_cast<const char *>(block.data()), 10 * 2352);
    }
    EXPECT_TRUE(got == image(0, 40));
    EXPECT_EQ(lib->cdda_DoneSyncCopy(handle), 0);
}

TEST_F(AudioReading, BurstCopyWithPausesDeliversEveryBlockInOrder)
{
    // A caller that pauses and then takes blocks in quick succession finds
    // blocks the thread has not begun yet. Whoever reads them, they arrive
    // whole and in order, for frames of 2352 and of 2368 bytes and swapped
    // samples, and a buffer of exactly B x 2352 bytes is never overrun.
    for (const char *vendor : {"", "vendor=TOSHIBA", "vendor=RICOH product=RO-1420C"}) {
        SCOPED_TRACE(vendor);
        oneDrive("--tracks 1 --lengths 2", vendor);
        openForReading();
        const int32_t b = 4, first = 10, count = 90;
        std::vector<uint8_t> block(size_t(b) * 2352);
        ASSERT_EQ(lib->cdda_InitBurstCopy(handle, b, first, count), 0);
        std::string got;
        for (int call = 0; got.size() < size_t(count) * 2352; ++call) {
            if (call % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
            got.append(reinterpret_cast<const char *>(block.data()),
                       std::min(block.size(), size_t(count) * 2352 - got.size()));
        }
        EXPECT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), -15);
        EXPECT_TRUE(got == image(first, count));
        EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
        lib->cdda_Done(&handle);
    }
}

// A caller that comes straight back reads its block itself; one busy
// elsewhere finds the next block read meanwhile, and only that one.
TEST_F(AudioReading, BurstReaderReadsOneBlockAheadWhileTheCallerIsAway)
{
    oneDrive("--tracks 1 --lengths 2");
    openForReading();
    std::vector<uint8_t> block(4 * 2368);
    ASSERT_EQ(lib->cdda_InitBurstCopy(handle, 4, 0, 40), 0);
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    drive()->clearCommandLog();
    ASSERT_TRUE(pollUntil([&] { return !reads(drive()->commandLog()).empty(); })) << "nothing read ahead";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto ahead = reads(drive()->commandLog());
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_EQ(ahead[0].cdb[5], 4) << "the block after the one delivered";
    drive()->clearCommandLog();
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    EXPECT_TRUE(startsWith(block, image(4, 4)));
    EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
}

TEST_F(AudioReading, BurstCopyDeliversBlocksThenRefuses)
{
    oneDrive("--tracks 1 --lengths 1");
    openForReading();
    std::vector<uint8_t> block(4 * 2368);
    ASSERT_EQ(lib->cdda_InitBurstCopy(handle, 4, 3, 10), 0);
    for (int32_t first : {3, 7, 11}) {
        std::fill(block.begin(), block.end(), 0xCC);
        ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
        const int32_t n = std::min(4, 13 - first);
        EXPECT_TRUE(startsWith(block, image(first, n)));
        EXPECT_EQ(block[size_t(n) * 2352], 0xCC);  // nothing beyond the frames held
    }
    EXPECT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), -15);
    EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
    EXPECT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), -15);
    EXPECT_EQ(lib->cdda_ReadAudioSync(handle, block.data()), -15);

    // Copies need the device open.
    lib->cdda_CloseDevice(handle);
    EXPECT_EQ(lib->cdda_InitBurstCopy(handle, 4, 0, 10), -1);
    EXPECT_EQ(lib->cdda_InitSyncCopy(handle, 4, 0, 10), -1);
    EXPECT_EQ(lib->cdda_DoneBurstCopy(handle), 0);
    EXPECT_EQ(lib->cdda_DoneSyncCopy(handle), 0);
    EXPECT_EQ(lib->cdda_ReadAudioSync(handle, block.data()), -15);
}

TEST_F(AudioReading, LongReadsGoInSeveralRequestsAndClosedDevicesOpenForTheRead)
{
    oneDrive("--tracks 1 --lengths 10");
    std::vector<uint8_t> buffer(600 * 2368);
    // Closed: opened for control around the read, READ CD.
    drive()->clearCommandLog();
    ASSERT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 40, 600), 0);
    EXPECT_TRUE(startsWith(buffer, image(40, 600)));
    const auto r = reads(drive()->commandLog());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].cdb[8], 255);
    EXPECT_EQ(r[1].cdb[8], 255);
    EXPECT_EQ(r[2].cdb[8], 90);
    EXPECT_EQ(lib->cdda_GetDeviceStatus(handle), cdda::MCI_MODE_STOP);  // closed again
}

TEST_F(AudioReading, AHungDriveTimesOut)
{
    ::setenv("TUNEMILL_ASPI_TIMEOUT_MS", "200", 1);
    oneDrive("--tracks 1 --lengths 1", "hang=read,toc,lock");
    cdda::TMMCDTOC toc{};
    EXPECT_EQ(lib->cdda_ReadTOC(handle, &toc), -105);
    EXPECT_EQ(lib->cdda_LockMedia(handle, true), -14);
    openForReading();
    std::vector<uint8_t> buffer(2368);
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 0, 1), -15);
    EXPECT_EQ(lib->cdda_LoadMedia(handle, false), 0);  // other commands still work
    ::unsetenv("TUNEMILL_ASPI_TIMEOUT_MS");
}

TEST_F(AudioReading, SystemDeviceModeReadsRawFramesInEveryMode)
{
    ::setenv("TUNEMILL_WINVER", "nt4", 1);
    cue = disc("disc", "--tracks 2 --lengths 3");
    drives({testsupport::driveLine(cue)});
    ASSERT_EQ(start(true), 0);
    ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
    for (Mode mode : {Mode::Plain, Mode::Burst, Mode::Sync}) {
        SCOPED_TRACE(name(mode));
        openForReading();
        std::string got;
        ASSERT_EQ(copy(mode, 26, 200, 100, got), 0);
        EXPECT_TRUE(got == image(200, 100));
    }
    std::vector<uint8_t> buffer(2352);
    EXPECT_EQ(lib->cdda_ReadAudio(handle, buffer.data(), 450, 1), -15);  // past the lead-out
    ::unsetenv("TUNEMILL_WINVER");
}

TEST_F(AudioReading, DoneWhileABurstCopyRunsEndsItsThread)
{
    oneDrive("--tracks 1 --lengths 2");
    openForReading();
    std::vector<uint8_t> block(4 * 2368);
    ASSERT_EQ(lib->cdda_InitBurstCopy(handle, 4, 0, 100), 0);
    ASSERT_EQ(lib->cdda_ReadAudioBurst(handle, block.data()), 0);
    EXPECT_EQ(lib->cdda_Done(&handle), 0);
    EXPECT_EQ(handle, 0);
}
