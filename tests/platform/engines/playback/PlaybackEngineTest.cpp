// The playback engine over titles the real encoder made, with an in-process
// sound device that records what it is given.

#include "platform/engines/playback/EngineTesting.h"
#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/engines/playback/SoundSink.h"
#include "platform/wave/VirtualCard.h"

#include "encoder/library/QuillonEnc.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <opusfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// What the fake device saw. Each reset starts a new segment, since the
// device drops what it held.
struct DeviceLog {
    // Guards the fields that both the engine's calls into the sink and the test's helpers touch.
    // FakeSink takes it in each method, and write gives it up only while it waits.
    std::mutex lock;
    std::condition_variable wake;
    // Starts with one empty segment, so lastSegment() has something to return even before a device
    // is opened.
    std::vector<std::vector<int16_t>> segments{1};
    int channels = 0;
    int opens = 0;
    int closes = 0;
    bool paused = true;
    // Frames the device takes before write blocks (the test hands out more).
    uint64_t allowance = UINT64_MAX;
    bool failWrites = false;
    bool oneStreamOnly = false; // a second open fails while one is open

    // Sets a total, not an increment: after allow(4800), allow(9600) lets 4800 more frames
    // through. The total is compared with the frames played since the sink's last reset, so after
    // a reset the count begins again from zero.
    void allow(uint64_t frames)
    {
        std::lock_guard guard(lock);
        allowance = frames;
        wake.notify_all();
    }
    std::vector<int16_t> lastSegment()
    {
        std::lock_guard guard(lock);
        return segments.back();
    }
};

// Plays instantly: a frame counts as played once taken, which lets a test
// step through a title by handing out frames.
class FakeSink final : public pnen::SoundSink {
public:
    explicit FakeSink(DeviceLog &log) : m_log(log) {}
    bool open(int rate, int channels) override
    {
        std::lock_guard guard(m_log.lock);
        // A refused open leaves both counters alone, so opens minus closes stays the number of
        // streams now open.
        if (m_log.oneStreamOnly && m_log.opens > m_log.closes)
            return false;
        ++m_log.opens;
        m_log.channels = channels;
        m_log.segments.emplace_back();
        // Each sink remembers its segment by index. Two sinks can share the log while one title
        // replaces another, and a reference into the vector would dangle once it grows.
        m_segment = m_log.segments.size() - 1;
        // The device starts paused, so nothing is taken until resume() is called, even with an
        // unlimited allowance.
        m_log.paused = true;
        return rate == 48000;
    }
    // Takes samples in pieces as the allowance permits and blocks for the rest. With an allowance
    // of 24000, 23000 frames played and 2880 offered, it takes 1000 and then waits with 1880 left
    // until allow() or interrupt() wakes it.
    Outcome write(const int16_t *samples, size_t frames) override
    {
        std::unique_lock guard(m_log.lock);
        while (frames > 0) {
            // Waiting releases the lock, which is what lets allow(), resume() and interrupt() get
            // in. Interruption counts even while paused; otherwise a paused writer could not be
            // stopped. When the wait ends without it, the allowance exceeds m_played, so the
            // subtraction below cannot wrap and each turn takes at least one frame.
            m_log.wake.wait(guard, [&] { return m_interrupted || (!m_log.paused && m_log.allowance > m_played); });
            if (m_interrupted)
                return Outcome::Interrupted;
            if (m_log.failWrites)
                return Outcome::Failed;
            const size_t taken = size_t(std::min<uint64_t>(frames, m_log.allowance - m_played));
            // Samples are interleaved, so a frame holds one sample per channel. The sample pointer
            // moves by count, while the frame counters move by taken.
            const size_t count = taken * size_t(m_log.channels);
            m_log.segments[m_segment].insert(m_log.segments[m_segment].end(), samples, samples + count);
            m_played += taken;
            samples += count;
            frames -= taken;
        }
        return Outcome::Done;
    }
    Outcome drain() override
    {
        std::lock_guard guard(m_log.lock);
        // There is nothing to wait for: frames count as played as soon as write has taken them.
        return m_interrupted ? Outcome::Interrupted : Outcome::Done;
    }
    void pause() override { setPaused(true); }
    void resume() override { setPaused(false); }
    void interrupt() override
    {
        std::lock_guard guard(m_log.lock);
        // The flag stays set until reset(), so a write that begins after the interruption returns
        // at once instead of blocking.
        m_interrupted = true;
        m_log.wake.notify_all();
    }
    // Makes the sink usable again after an interruption. Because a new segment begins here,
    // lastSegment() holds only what was played since, which is how the seek tests compare just the
    // part after the new place.
    void reset() override
    {
        std::lock_guard guard(m_log.lock);
        m_interrupted = false;
        m_played = 0;
        m_log.segments.emplace_back();
        m_segment = m_log.segments.size() - 1;
    }
    uint64_t playedFrames() override
    {
        std::lock_guard guard(m_log.lock);
        return m_played;
    }
    void close() override
    {
        std::lock_guard guard(m_log.lock);
        ++m_log.closes;
    }

private:
    void setPaused(bool paused)
    {
        std::lock_guard guard(m_log.lock);
        m_log.paused = paused;
        m_log.wake.notify_all();
    }
    DeviceLog &m_log;
    bool m_interrupted = false;
    uint64_t m_played = 0;
    size_t m_segment = 0;
};

// Encodes a generated WAV with the real encoder library and engine.
fs::path makeTitle(const fs::path &folder, const std::string &name, double seconds, int channels)
{
    WavSpec spec = lasting(seconds);
    spec.channels = uint16_t(channels);
    const fs::path wav = folder / (name + ".wav");
    const fs::path ra = folder / (name + ".ra");
    writeWav(wav, spec);
    uint32_t h = _Quillon_Initialize();
    uint32_t flavor = 0;
    // Takes the first flavor whose name says stereo exactly when two channels are wanted: for
    // mono, the first name without the word. If none fits, flavor 0 remains.
    for (uint32_t i = 0; i < _Quillon_GetNumFlavors(h); ++i) {
        char text[200] = {};
        _Quillon_GetFlavorName(h, i, text, sizeof text);
        if ((std::string(text).find("Stereo") != std::string::npos ||
             std::string(text).find("STEREO") != std::string::npos) == (channels == 2)) {
            flavor = i;
            break;
        }
    }
    const int32_t rc = _Quillon_EncodeFile2(h, flavor, "Title", "Author", "(C)", 0, 1, wav.c_str(), ra.c_str(),
                                            [](uint32_t, int32_t) -> int32_t { return 0; });
    _Quillon_Terminate(h);
    // A non-fatal check, since the fatal GoogleTest macros can only be used in functions that
    // return void. The path is returned even when encoding failed.
    EXPECT_EQ(rc, 0) << "encoding " << ra;
    return ra;
}

// After a seek the decoder starts afresh, so its first samples differ a
// little from an uninterrupted decode; the rest of the title is the same
// sound at the same place (a shift by a millisecond would not pass).
::testing::AssertionResult sameSound(const std::vector<int16_t> &played, const std::vector<int16_t> &whole,
                                     size_t from)
{
    // from counts single samples, not frames. It is compared first because the sizes are unsigned
    // and the subtraction would wrap if it lay beyond the end.
    if (from > whole.size() || played.size() != whole.size() - from)
        return ::testing::AssertionFailure() << played.size() << " samples played, " << whole.size() - from
                                             << " expected";
    double error = 0, signal = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        const double d = double(played[i]) - whole[from + i];
        error += d * d;
        signal += double(whole[from + i]) * whole[from + i];
    }
    // The summed squared difference may reach one hundredth of the title's own energy. Being
    // relative, the limit does not depend on loudness.
    if (error > signal * 1e-2)
        return ::testing::AssertionFailure() << "error energy " << error << " against " << signal;
    return ::testing::AssertionSuccess();
}

// Length in frames, meaning samples per channel at Opus's 48 kHz, over all links of the file. It
// is -1 when the file does not open; op_free accepts the null pointer of that case.
int64_t totalFrames(const fs::path &path)
{
    OggOpusFile *file = op_open_file(path.c_str(), nullptr);
    const int64_t total = file ? op_pcm_total(file, -1) : -1;
    op_free(file);
    return total;
}

void installCodecFiles(const fs::path &systemFolder)
{
    fs::create_directories(systemFolder);
    // Overwriting matters for the codec test, which calls this again to repair a file it has
    // damaged; without the option copy_file would fail on the files already there.
    for (const char *name : kRaCodecFiles)
        fs::copy_file(stagedProgramFolder() / "Jukecrate" / name, systemFolder / name,
                      fs::copy_options::overwrite_existing);
}

struct Status {
    RaResult rc = -1;
    int32_t position = -1;
    int32_t length = -1;
};

// More than a query: on the thread that set the engine up, the call also hands queued
// notifications to the callback. Polling with it therefore fills the fixture's list of records.
Status status(RaHandle h)
{
    Status s;
    s.rc = RaGetStatus(h, &s.position, &s.length);
    return s;
}

bool titleEnded(const Status &s)
{
    // Position and length are in tenths of a second. The rule already holds one tenth early, at 9
    // of 10, so the engine must not report that value while sound remains. The last condition
    // covers a title of length 1, where position 0 would otherwise count as ended.
    return s.rc == RA_OK && s.position >= s.length - 1 && s.position > 0;
}

// Everything played: the position holds at the length.
bool heldAtEnd(RaHandle h)
{
    const Status s = status(h);
    return s.rc == RA_OK && s.position == s.length;
}

// Notifications the callback saw.
std::vector<RaNotifyRecord> *g_seen = nullptr;
// The callback type carries no user pointer, so the record reaches the running fixture through the
// global. It needs no lock, because deliveries happen inside engine calls on the set-up thread.
void record(const RaNotifyRecord *r)
{
    g_seen->push_back(*r);
}

class PlaybackEngineTest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir dir;
    DeviceLog device;
    RaHandle h = 0;
    std::vector<RaNotifyRecord> seen;

    // The order matters: the codec files and the sink factory must be in place before a title is
    // opened, and g_seen must point at the list before the callback is registered. The mask -1 has
    // all bits set and so lets all kinds through.
    void SetUp() override
    {
        installCodecFiles(env.systemFolder());
        pnen::setSoundSinkFactory([this] { return std::make_unique<FakeSink>(device); });
        g_seen = &seen;
        const uint32_t instance = 0x400000;
        ASSERT_EQ(RaSetup(&instance, &h, 0), RA_OK);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(RaRegisterNotifyCallback(h, record, -1), RA_OK);
    }
    void TearDown() override
    {
        // Removed first, since a test that stopped early may have left an injected failure that
        // would make the shut-down below report an error.
        unsetenv("TUNEMILL_RA_FAIL");
        EXPECT_EQ(RaShutdown(h), RA_OK);
        // Done only after the shut-down. The factory captures this fixture, so it must not outlive
        // it; clearing it also gives later tests without the fixture the engine's own device.
        pnen::setSoundSinkFactory({});
        g_seen = nullptr;
    }
    RaResult open(const fs::path &path) { return RaOpen(h, 0, path.c_str(), 1, 0); }
    bool kindSeen(int32_t kind)
    {
        for (const RaNotifyRecord &r : seen)
            if (r.kind == kind)
                return true;
        return false;
    }
};

// Plays three titles to the end on one handle and compares each with a separate decode. Exact
// equality is possible here because play runs from the start without a seek.
TEST_F(PlaybackEngineTest, PlaysEveryDecodedSampleAndHoldsTheEndAtTheLengthUntilClose)
{
    struct Case {
        const char *what;
        double seconds;
        int channels;
    } cases[] = {
        {"a stereo second", 1.0, 2},
        {"mono, not a whole number of tenths", 0.73, 1},
        {"shorter than a tenth", 0.03, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ra = makeTitle(dir.path(), "t", c.seconds, c.channels);
        const int64_t frames = totalFrames(ra);
        ASSERT_EQ(open(ra), RA_OK);
        Status s = status(h);
        EXPECT_EQ(s.position, 0);
        // Tenths of a second rounded to the nearest, 4800 frames each, and never below 1. 48000
        // frames give 50400 / 4800 = 10, 35040 give 7, and 1440 give 0, which is raised to 1.
        EXPECT_EQ(s.length, std::max<int32_t>(1, int32_t((frames + 2400) / 4800)));
        ASSERT_EQ(RaBegin(h), RA_OK);
        ASSERT_TRUE(pollUntil([&] { return status(h).position == s.length; }));
        // The caller's end rule sees it, and it holds.
        EXPECT_TRUE(titleEnded(status(h)));
        EXPECT_EQ(status(h).position, s.length);
        // Begin at the end succeeds but does not start the title again; only a seek leaves the
        // end.
        EXPECT_EQ(RaBegin(h), RA_OK);
        EXPECT_EQ(status(h).position, s.length);

        EXPECT_EQ(device.channels, c.channels);
        const std::vector<int16_t> played = device.lastSegment();
        EXPECT_EQ(int64_t(played.size()), frames * c.channels);
        EXPECT_TRUE(played == decodeOggOpus(ra)) << "the samples played are not the decoded title";
        // The end is told a moment after the last sample; each call to the
        // engine hands on what it has told since.
        EXPECT_TRUE(pollUntil([&] {
            status(h);
            return kindSeen(RA_NOTIFY_ENDED);
        }));
        EXPECT_EQ(RaClose(h), RA_OK);
        EXPECT_EQ(status(h).rc, RA_E_NOTOPEN);
        // Emptied so that the next case has to produce its own end notification.
        seen.clear();
    }
    EXPECT_EQ(device.opens, 3);
    EXPECT_EQ(device.closes, 3);
}

// The caller closes a title as soon as its end rule holds, so the rule must
// not hold while the last tenth is still to sound, also after a seek there.
TEST_F(PlaybackEngineTest, TheEndRuleHoldsOnlyOnceTheLastSampleHasPlayed)
{
    struct Case {
        const char *what;
        double seconds;
        int channels;
    } cases[] = {
        {"a whole number of tenths", 1.0, 2},
        {"a length rounded down", 0.73, 1},
        {"a length rounded up", 0.46, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ra = makeTitle(dir.path(), "t", c.seconds, c.channels);
        const int64_t frames = totalFrames(ra);
        ASSERT_EQ(open(ra), RA_OK);
        const int32_t length = status(h).length;
        // Both stops lie in the last tenth, where plain division would end the title early. With
        // 35040 frames the length is 7: after 31040 frames it gives 6, which the end rule accepts,
        // and after 35039 it gives 7. The engine has to report less until the last frame has
        // played.
        for (int64_t short_of_end : {int64_t(4000), int64_t(1)}) {
            device.allow(uint64_t(frames - short_of_end));
            ASSERT_EQ(RaBegin(h), RA_OK);
            // Waits on the samples the device holds rather than on the position, since the
            // position is the very thing under test.
            ASSERT_TRUE(pollUntil([&] {
                return int64_t(device.lastSegment().size()) == (frames - short_of_end) * c.channels;
            }));
            const Status s = status(h);
            EXPECT_FALSE(titleEnded(s)) << short_of_end << " frames to go, at " << s.position << " of " << s.length;
        }
        ASSERT_EQ(RaPause(h), RA_OK);
        ASSERT_EQ(RaSeek(h, length - 1), RA_OK);
        // For this place the reported position may not simply be the one sought: 9 of 10 would
        // already satisfy the end rule with a tenth still to play.
        EXPECT_FALSE(titleEnded(status(h))) << "a seek into the last tenth";
        device.allow(UINT64_MAX);
        ASSERT_EQ(RaBegin(h), RA_OK);
        ASSERT_TRUE(pollUntil([&] { return titleEnded(status(h)); }));
        // When the rule first holds, the position must already be the full length, not length - 1.
        EXPECT_TRUE(heldAtEnd(h));
        EXPECT_EQ(RaClose(h), RA_OK);
        device.allow(UINT64_MAX);
    }
}

TEST_F(PlaybackEngineTest, SeekThenBeginResumesFromTheNewPlaceAlsoFromPauseAndFromTheEnd)
{
    const fs::path ra = makeTitle(dir.path(), "two", 2.0, 2);
    ASSERT_EQ(open(ra), RA_OK);
    device.allow(24000);
    ASSERT_EQ(RaBegin(h), RA_OK);
    // 24000 frames are exactly 5 tenths. The device then blocks, which keeps the position there
    // until the pause.
    ASSERT_TRUE(pollUntil([&] { return status(h).position == 5; }));
    ASSERT_EQ(RaPause(h), RA_OK);
    ASSERT_EQ(RaSeek(h, 15), RA_OK);
    // The sought place is reported at once, before begin has played anything from it.
    EXPECT_EQ(status(h).position, 15);
    device.allow(UINT64_MAX);
    ASSERT_EQ(RaBegin(h), RA_OK);
    ASSERT_TRUE(pollUntil([&] { return heldAtEnd(h); }));
    // The offset turns tenths into samples: 15 * 4800 frames * 2 channels = 144000 of the 192000
    // samples in two seconds. A tolerant comparison is needed because of the seek.
    EXPECT_TRUE(sameSound(device.lastSegment(), decodeOggOpus(ra), 15 * 4800 * 2));

    // From the end: a seek leaves it and begin plays the rest once more.
    ASSERT_EQ(RaSeek(h, 18), RA_OK);
    EXPECT_EQ(status(h).position, 18);
    ASSERT_EQ(RaBegin(h), RA_OK);
    ASSERT_TRUE(pollUntil([&] { return heldAtEnd(h); }));
    EXPECT_TRUE(sameSound(device.lastSegment(), decodeOggOpus(ra), 18 * 4800 * 2));

    // Seeking past the end clamps to it.
    ASSERT_EQ(RaSeek(h, 1000), RA_OK);
    ASSERT_EQ(RaBegin(h), RA_OK);
    ASSERT_TRUE(pollUntil([&] { return heldAtEnd(h); }));
    EXPECT_EQ(status(h).position, status(h).length);
}

TEST_F(PlaybackEngineTest, OpeningReplacesTheOpenTitleOnlyWhenTheNewOneOpens)
{
    const fs::path a = makeTitle(dir.path(), "a", 2.0, 2);
    const fs::path b = makeTitle(dir.path(), "b", 0.5, 1);
    writeFile(dir / "text.ra", "not an Ogg file at all");
    ASSERT_EQ(open(a), RA_OK);
    device.allow(4800);
    ASSERT_EQ(RaBegin(h), RA_OK);
    // One tenth has played and the device is now blocked but not paused, so the title is in the
    // middle of playing while the opens below fail.
    ASSERT_TRUE(pollUntil([&] { return status(h).position == 1; }));

    struct Case {
        const char *what;
        fs::path path;
        RaResult expected;
    } failing[] = {
        {"missing file", dir / "missing.ra", RA_E_NOFILE},
        {"a folder", dir.path(), RA_E_NOFILE},
        {"not Ogg Opus", dir / "text.ra", RA_E_FORMAT},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open(c.path), c.expected);
        EXPECT_EQ(status(h).length, 20) << "the old title is still open";
        // A failed open may not touch the current device, so no close is counted.
        EXPECT_EQ(device.closes, 0);
    }
    // Still playing: more frames move it on.
    device.allow(9600);
    // The allowance is a total of 9600 frames, so this asks for one more tenth from the old title
    // after all the failed opens.
    EXPECT_TRUE(pollUntil([&] { return status(h).position == 2; }));

    // A relative name resolves against the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const RaResult rc = RaOpen(h, 0, "b.ra", 1, 0);
    // The current folder belongs to the whole process. It is restored before the result is
    // asserted, because a failed assertion leaves the function and later tests would run in a
    // removed folder.
    fs::current_path(before);
    ASSERT_EQ(rc, RA_OK);
    EXPECT_EQ(device.closes, 1) << "the old title's device is closed";
    Status s = status(h);
    EXPECT_EQ(s.length, 5);
    EXPECT_EQ(s.position, 0) << "the new title waits at its start";
    device.allow(UINT64_MAX);
    ASSERT_EQ(RaBegin(h), RA_OK);
    ASSERT_TRUE(pollUntil([&] { return heldAtEnd(h); }));
    EXPECT_TRUE(device.lastSegment() == decodeOggOpus(b));

    // A device that takes one stream at a time: the old title makes room.
    device.oneStreamOnly = true;
    // The file has to be examined before the old title gives up the device; otherwise a missing
    // file would cost the caller the open title.
    EXPECT_EQ(open(dir / "missing.ra"), RA_E_NOFILE);
    EXPECT_EQ(status(h).length, 5);
    // The fake device refuses a second stream, so this succeeds only if the engine closes the old
    // title's stream and then opens the new one.
    ASSERT_EQ(open(a), RA_OK);
    EXPECT_EQ(status(h).length, 20);
    EXPECT_EQ(device.opens, device.closes + 1);
}

TEST_F(PlaybackEngineTest, CodecFilesMustBeInTheSystemFolderWithTheirSignatureInAnyCase)
{
    const fs::path ra = makeTitle(dir.path(), "t", 0.2, 2);
    const fs::path sys = env.systemFolder();
    // Export and install spell them in capitals; found all the same.
    fs::rename(sys / "ra32dnet.dll", sys / "RA32DNET.DLL");
    EXPECT_EQ(open(ra), RA_OK);

    // The files are examined at each open, not once at set-up: the same handle goes from success
    // to failure and back as they change. A file with the right name but other content is refused
    // just like a missing one.
    fs::remove(sys / "ra3214_4.dll");
    EXPECT_EQ(open(ra), RA_E_CODEC);
    writeFile(sys / "ra3214_4.dll", "MZ something else");
    EXPECT_EQ(open(ra), RA_E_CODEC);
    installCodecFiles(sys);
    EXPECT_EQ(open(ra), RA_OK);

    // The staged template folder holds every file the export copies.
    for (const char *name : {"decdnet.dll", "pncrt.dll", "ra3214_4.dll", "ra3228_8.dll", "ra32dnet.dll",
                             "pnen3230.dll"})
        EXPECT_TRUE(fs::is_regular_file(stagedProgramFolder() / "Jukecrate" / name)) << name;
}

TEST_F(PlaybackEngineTest, AnErrorIsDeliveredOnTheSetUpThreadThroughItsMaskAndStopsPlay)
{
    const fs::path ra = makeTitle(dir.path(), "t", 1.0, 2);
    // Registering again replaces the mask given in SetUp, so the notifications of opening and
    // beginning no longer reach the list.
    ASSERT_EQ(RaRegisterNotifyCallback(h, record, RA_MASK_ERROR), RA_OK);
    device.failWrites = true;
    ASSERT_EQ(open(ra), RA_OK);
    ASSERT_EQ(RaBegin(h), RA_OK);
    // Looks at the queue without an ordinary engine call, which would deliver the notification and
    // spoil the next check.
    ASSERT_TRUE(pollUntil([&] { return pnen::testing::pendingNotifications(h) > 0; }));
    EXPECT_TRUE(seen.empty()) << "nothing is delivered outside an engine call";

    // Another thread's call does not deliver.
    std::thread([&] { status(h); }).join();
    EXPECT_TRUE(seen.empty());

    const Status s = status(h);
    // Fatal because seen[0] is read below. The status call just made on the set-up thread has
    // delivered the queued error before returning.
    ASSERT_EQ(seen.size(), 1u) << "the state kinds are masked out";
    EXPECT_EQ(seen[0].kind, RA_NOTIFY_ERROR);
    EXPECT_EQ(seen[0].handle, h);
    ASSERT_GT(seen[0].length, 0);
    ASSERT_LE(seen[0].length, 129);
    // The string is built from the pointer and the given length, so the check does not depend on a
    // terminator.
    EXPECT_NE(std::string(seen[0].text, size_t(seen[0].length)).find("sound device"), std::string::npos);
    // Play stopped where it was; begin does not restart it.
    EXPECT_EQ(s.position, 0);
    // After a device error begin still returns success, yet the position stays at 0; callers learn
    // of the failure through the notification, not from this result.
    EXPECT_EQ(RaBegin(h), RA_OK);
    EXPECT_EQ(status(h).position, 0);
}

// The callback's state is freed at shut-down: a late delivery would use it
// after it is gone, which the sanitizer build reports.
struct Watcher {
    int calls = 0;
};
Watcher *g_watcher = nullptr;
void watch(const RaNotifyRecord *)
{
    ++g_watcher->calls;
}

TEST_F(PlaybackEngineTest, NothingIsDeliveredAfterShutDown)
{
    const fs::path ra = makeTitle(dir.path(), "t", 1.0, 2);
    const uint32_t instance = 1;
    RaHandle other = 0;
    ASSERT_EQ(RaSetup(&instance, &other, 0), RA_OK);
    // Allocated on its own so that it can be freed while the test continues; a late callback would
    // then touch freed memory.
    g_watcher = new Watcher;
    ASSERT_EQ(RaRegisterNotifyCallback(other, watch, -1), RA_OK);
    device.failWrites = true;
    ASSERT_EQ(RaOpen(other, 0, ra.c_str(), 1, 0), RA_OK);
    // This notification arrives within the RaOpen call itself, which shows that the callback works
    // before its silence is tested.
    ASSERT_EQ(g_watcher->calls, 1) << "the open is announced";
    ASSERT_EQ(RaBegin(other), RA_OK);
    // Makes sure that an undelivered error is queued at shut-down; without it the test would have
    // nothing to drop.
    ASSERT_TRUE(pollUntil([&] { return pnen::testing::pendingNotifications(other) > 0; }));
    EXPECT_EQ(RaShutdown(other), RA_OK);
    delete g_watcher;
    g_watcher = nullptr;

    int32_t pos = 0, len = 0;
    // A handle that has been shut down is refused by later calls, a second shut-down included,
    // rather than being treated like handle 0.
    EXPECT_EQ(RaGetStatus(other, &pos, &len), RA_E_HANDLE);
    EXPECT_EQ(RaBegin(other), RA_E_HANDLE);
    EXPECT_EQ(RaShutdown(other), RA_E_HANDLE);
    // The engine of the fixture is untouched.
    EXPECT_EQ(RaOpen(h, 0, ra.c_str(), 1, 0), RA_OK);
}

// TUNEMILL_RA_FAIL holds a comma-separated list of call=code items, read anew at each call. Each
// case has its own code, so a result cannot come from another case, and most of the calls would
// visibly change something if they went through.
TEST_F(PlaybackEngineTest, EveryCallFailsWithTheInjectedCodeAndDoesNothingElse)
{
    const fs::path ra = makeTitle(dir.path(), "t", 1.0, 2);
    ASSERT_EQ(open(ra), RA_OK);
    char id[100];
    const uint32_t instance = 1;
    struct Case {
        const char *call;
        RaResult code;
        std::function<RaResult()> run;
    } cases[] = {
        {"RaSetup", 31, [&] { RaHandle x = 0; return RaSetup(&instance, &x, 0); }},
        {"RaRegisterNotifyWnd", 32, [&] { return RaRegisterNotifyWnd(h, 7, 40029, 32); }},
        {"RaRegisterNotifyCallback", -33, [&] { return RaRegisterNotifyCallback(h, nullptr, 32); }},
        {"RaSetClientLocale", 34, [&] { return RaSetClientLocale(h, 0); }},
        {"RaFormClientIdString", 35, [&] { return RaFormClientIdString(id, sizeof id, "/p/Tunemill.exe", "0.1.1", "EN", "VodiVer"); }},
        {"RaSetClientId", 36, [&] { return RaSetClientId(h, "x"); }},
        {"RaOpen", 37, [&] { return open(dir / "missing.ra"); }},
        {"RaBegin", 38, [&] { return RaBegin(h); }},
        {"RaPause", 39, [&] { return RaPause(h); }},
        {"RaSeek", 40, [&] { return RaSeek(h, 3); }},
        {"RaGetStatus", 41, [&] { int32_t p, l; return RaGetStatus(h, &p, &l); }},
        {"RaSetVolume", 42, [&] { return RaSetVolume(h, 50); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // Another call named first: the list is read item by item.
        setenv("TUNEMILL_RA_FAIL", (std::string("RaOther=99,") + c.call + "=" + std::to_string(c.code)).c_str(), 1);
        EXPECT_EQ(c.run(), c.code);
        unsetenv("TUNEMILL_RA_FAIL");
        // Nothing happened: the title is open, paused at its start, and
        // the callback still records.
        Status s = status(h);
        EXPECT_EQ(s.rc, RA_OK);
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.length, 10);
        // A begin that had gone through would have resumed the device.
        EXPECT_TRUE(device.paused);
    }
    // A name without a code fails with 1.
    setenv("TUNEMILL_RA_FAIL", "RaBegin", 1);
    EXPECT_EQ(RaBegin(h), 1);
    // Close and shut-down still release, then report.
    setenv("TUNEMILL_RA_FAIL", "RaClose=43,RaShutdown=-44", 1);
    // Close differs from the calls above: it does its work and then returns the injected code, as
    // the closed title and the device's close count show.
    EXPECT_EQ(RaClose(h), 43);
    unsetenv("TUNEMILL_RA_FAIL");
    EXPECT_EQ(status(h).rc, RA_E_NOTOPEN);
    EXPECT_EQ(device.closes, 1);
    // A second engine takes the failing shut-down, because the fixture's own handle must stay
    // valid for TearDown.
    RaHandle second = 0;
    ASSERT_EQ(RaSetup(&instance, &second, 0), RA_OK);
    setenv("TUNEMILL_RA_FAIL", "RaShutdown=-44", 1);
    EXPECT_EQ(RaShutdown(second), -44);
    unsetenv("TUNEMILL_RA_FAIL");
    EXPECT_EQ(RaSetClientLocale(second, 0), RA_E_HANDLE);
}

// Handle 0 counts as nothing to release, so close and shut-down accept it, while calls that need
// an engine refuse it. In the same way, closing without a title succeeds but begin, pause and seek
// report that none is open.
TEST_F(PlaybackEngineTest, HandleZeroAndBadArgumentsAreRefusedHarmlessly)
{
    EXPECT_EQ(RaClose(0), RA_OK);
    EXPECT_EQ(RaShutdown(0), RA_OK);
    EXPECT_EQ(RaOpen(0, 0, "x.ra", 1, 0), RA_E_HANDLE);
    EXPECT_EQ(RaBegin(0), RA_E_HANDLE);
    EXPECT_EQ(RaClose(h), RA_OK) << "no title open";
    EXPECT_EQ(RaBegin(h), RA_E_NOTOPEN);
    EXPECT_EQ(RaPause(h), RA_E_NOTOPEN);
    EXPECT_EQ(RaSeek(h, 1), RA_E_NOTOPEN);
    EXPECT_EQ(RaOpen(h, 0, nullptr, 1, 0), RA_E_ARGUMENT);
    EXPECT_EQ(RaOpen(h, 0, "x.ra", 2, 0), RA_E_ARGUMENT);
    EXPECT_EQ(RaSetVolume(h, 101), RA_E_ARGUMENT);
    RaHandle x = 0;
    EXPECT_EQ(RaSetup(nullptr, &x, 0), RA_E_ARGUMENT);
    // Codes the engine does not define must still yield a usable text, and that text carries the
    // number, as the check on 12345 shows.
    for (RaResult code : {RA_OK, RA_E_HANDLE, RA_E_CODEC, RA_E_INTERNAL, 12345, -7}) {
        const char *text = RaGetErrorText(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 5u) << code;
    }
    EXPECT_NE(std::string(RaGetErrorText(12345)).find("12345"), std::string::npos);
}

TEST_F(PlaybackEngineTest, ClientIdTextNamesProductVersionLanguageAndProgramAndMustFit)
{
    char id[500];
    ASSERT_EQ(RaFormClientIdString(id, sizeof id, "/opt/tm/Tunemill.exe", "0.1.1", "EN", "VodiVer"), RA_OK);
    // Only the file name of the program path appears. The text has 32 characters and so needs 33
    // bytes with its terminator, far more than the 10 offered below.
    EXPECT_STREQ(id, "VodiVer/0.1.1 (EN; Tunemill.exe)");
    // Filled beforehand so that the check can tell a buffer that was emptied on failure from one
    // that was left alone.
    char small[10] = "garbage";
    EXPECT_EQ(RaFormClientIdString(small, sizeof small, "/opt/tm/Tunemill.exe", "0.1.1", "EN", "VodiVer"),
              RA_E_BUFFER);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(RaSetClientId(h, id), RA_OK);
}

// The engine on its real device, the virtual card, running as fast as it
// is fed: the card receives the title's samples, all of them, in order.
TEST(PlaybackEngineDeviceTest, TheVirtualCardReceivesExactlyTheDecodedTitle)
{
    namespace card = platform::wave::virtualcard;
    IsolatedEnvironment env;
    TempDir dir;
    installCodecFiles(env.systemFolder());
    // The card's state is shared by the whole process, so it is reset before use and again at the
    // end for the tests that follow.
    card::resetCard();
    card::setClockRate(0);
    const uint32_t instance = 1;
    RaHandle h = 0;
    ASSERT_EQ(RaSetup(&instance, &h, 0), RA_OK);
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const fs::path ra = makeTitle(dir.path(), "t", 1.5, channels);
        ASSERT_EQ(RaOpen(h, 0, ra.c_str(), 1, 0), RA_OK);
        // Recording has to start before begin: the card takes samples as fast as they come, and
        // the first ones would be lost.
        card::startRecording();
        ASSERT_EQ(RaBegin(h), RA_OK);
        // 1.5 s make a length of 15, and the position reaches the length only after the last
        // sample, so the recording is complete by then.
        ASSERT_TRUE(pollUntil([&] { return status(h).position == 15; }));
        const std::vector<uint8_t> bytes = card::takeRecording();
        card::stopRecording();
        const std::vector<int16_t> title = decodeOggOpus(ra);
        // Fatal because memcmp reads bytes.size() bytes from both buffers and would run past a
        // shorter title.
        ASSERT_EQ(bytes.size(), title.size() * sizeof(int16_t));
        EXPECT_EQ(std::memcmp(bytes.data(), title.data(), bytes.size()), 0);
        EXPECT_EQ(RaClose(h), RA_OK);
    }
    EXPECT_EQ(RaShutdown(h), RA_OK);
    card::resetCard();
}

// The library as Tunemill and Jukecrate get it: loaded from the program
// folder, bound by name, playing through its own sound device.
TEST(PlaybackEngineLibraryTest, TheStagedLibraryExportsEveryCallAndPlaysATitleToItsEnd)
{
    IsolatedEnvironment env;
    TempDir dir;
    installCodecFiles(env.systemFolder());
    const fs::path ra = makeTitle(dir.path(), "t", 0.3, 2);
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call.
    // RTLD_LOCAL keeps the library's names out of the global scope, apart from the engine linked
    // into this test.
    void *lib = dlopen((stagedProgramFolder() / "pnen3230.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"RaSetup", "RaRegisterNotifyWnd", "RaRegisterNotifyCallback", "RaSetClientLocale",
                             "RaFormClientIdString", "RaSetClientId", "RaOpen", "RaBegin", "RaPause", "RaSeek",
                             "RaGetStatus", "RaSetVolume", "RaClose", "RaGetErrorText", "RaShutdown"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN8platform13systemFolderB5cxx11Ev"), nullptr) << "only the engine's calls are exported";

    // decltype takes only the type from the declared function; the address called is the one found
    // in the loaded library.
    auto setup = reinterpret_cast<decltype(&RaSetup)>(dlsym(lib, "RaSetup"));
    auto openTitle = reinterpret_cast<decltype(&RaOpen)>(dlsym(lib, "RaOpen"));
    auto begin = reinterpret_cast<decltype(&RaBegin)>(dlsym(lib, "RaBegin"));
    auto getStatus = reinterpret_cast<decltype(&RaGetStatus)>(dlsym(lib, "RaGetStatus"));
    auto close = reinterpret_cast<decltype(&RaClose)>(dlsym(lib, "RaClose"));
    auto shutdown = reinterpret_cast<decltype(&RaShutdown)>(dlsym(lib, "RaShutdown"));
    const uint32_t instance = 1;
    RaHandle h = 0;
    ASSERT_EQ(setup(&instance, &h, 0), RA_OK);
    ASSERT_EQ(openTitle(h, 0, ra.c_str(), 1, 0), RA_OK);
    ASSERT_EQ(begin(h), RA_OK);
    int32_t pos = 0, len = 0;
    // The end rule is written out because status() would call the linked engine, which does not
    // know this handle. With length 3 it holds from position 2 on.
    EXPECT_TRUE(pollUntil([&] { return getStatus(h, &pos, &len) == RA_OK && pos >= len - 1 && pos > 0; }));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(close(h), RA_OK);
    EXPECT_EQ(shutdown(h), RA_OK);
    // Unloaded only after the shut-down, since the engine's code and state live in the library.
    dlclose(lib);
}

} // namespace
