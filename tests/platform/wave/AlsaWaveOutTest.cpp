/*
 * Runs wave-out, wave-in, the mixer and the CD line stream against an ALSA whose default device is
 * a file, then compares the bytes that went in with those that came out. The fixture owns one
 * temporary directory for the whole suite: playback lands in its WAV file, which readWav takes
 * apart, and capture is fed from its raw file. Tests that inspect played sound first close the
 * device or wait for the stream to end, and only then read the file. Back ends are chosen through
 * environment variables, which the fixture clears before each test and sets back to the virtual
 * card afterwards.
 */
#include "WaveTestSupport.h"

#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/Mixer.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/CdLineOutput.h"
#include "platform/wave/VirtualCard.h"
#include "platform/wave/WaveIn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform::wave;
using wavetest::Block;
using wavetest::Blocks;
using wavetest::allDone;

namespace {

// ALSA reads its configuration once per process, so every case shares one:
// the default PCM is the file plugin over the null device, writing a WAV
// file, and there is no card (no control device, so no mixer).
class AlsaWaveOutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist before the configuration is built, since both of its file
        // paths are written into the text.
        s_dir = new testsupport::TempDir;
        testsupport::useAlsaConfig(
                               "pcm.!default {\n"
                               "  type file\n"
                               "  slave.pcm { type null }\n"
                               "  file \"" + (*s_dir / "out.wav").string() + "\"\n"
                               "  format \"wav\"\n"
                               "  infile \"" + (*s_dir / "in.raw").string() + "\"\n"
                               "}\n");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // With neither variable set, create() has to settle on a back end by what ALSA offers. The
        // second one also needs clearing because the fallback test leaves it set.
        unsetenv("TUNEMILL_AUDIO");
        unsetenv("TUNEMILL_ALSA_DEVICE");
    }
    // Tests outside this fixture count on the virtual card, so the variable is set again, not
    // merely left cleared.
    void TearDown() override { setenv("TUNEMILL_AUDIO", "virtual", 1); }

    static std::filesystem::path wavFile() { return *s_dir / "out.wav"; }

    static testsupport::TempDir *s_dir;
};

testsupport::TempDir *AlsaWaveOutTest::s_dir = nullptr;

struct WavFile {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::vector<std::uint8_t> data;
};

// Each byte goes through uint8_t first, because a plain char may be signed and a byte such as 0xAC
// would otherwise smear its sign over the higher bits. The bytes 44 AC 00 00 give 0x0000AC44,
// which is 44100. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::string &bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8
        | std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// Reads the chunks of a RIFF WAVE file; a data chunk whose size the writer
// left open runs to the end of the file.
WavFile readWav(const std::filesystem::path &path)
{
    const std::string bytes = testsupport::readFile(path);
    WavFile wav;
    EXPECT_GE(bytes.size(), 12u);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a WAV file: " << path;
        return wav;
    }
    // The first chunk follows the twelve bytes of "RIFF", the overall size and "WAVE". Each chunk
    // is then an eight-byte header, a four-letter id and a size, followed by its body.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        std::size_t size = le32(bytes, at + 4);
        if (id == "fmt ") {
            // The body starts at at + 8 with a two-byte format tag, so the channel count sits at
            // at + 10, the sample rate at at + 12 and the bits per sample at at + 22.
            wav.channels = std::uint8_t(bytes[at + 10]) | std::uint8_t(bytes[at + 11]) << 8;
            wav.sampleRate = int(le32(bytes, at + 12));
            wav.bits = std::uint8_t(bytes[at + 22]) | std::uint8_t(bytes[at + 23]) << 8;
        } else if (id == "data") {
            // Cuts the stated size to what the file really holds, so the copy cannot run past the
            // end. With the chunk at 36 in a file of 1044 bytes, at most 1044 - 36 - 8 = 1000
            // bytes are taken.
            size = std::min(size, bytes.size() - at - 8);
            wav.data.assign(bytes.begin() + std::ptrdiff_t(at + 8), bytes.begin() + std::ptrdiff_t(at + 8 + size));
        }
        // Chunks start on even offsets, so a body of odd length is followed by one padding byte
        // that its size does not count.
        at += 8 + size + (size & 1);
    }
    return wav;
}

} // namespace

TEST_F(AlsaWaveOutTest, APlayedToneLandsInTheDevicesFileByteForByte)
{
    struct Case {
        const char *what;
        WaveFormat format;
        std::uint16_t volume;
        int blocks;
    };
    const Case cases[] = {
        {"CD stereo at full volume", {44100, 2, 16}, 0xFFFF, 4},
        {"8-bit mono", {11025, 1, 8}, 0xFFFF, 2},
        {"half volume", {22050, 2, 16}, 0x8000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WaveOut> out = WaveOut::create();
        ASSERT_STREQ(out->backendName(), "alsa");
        out->setVolume(c.volume, c.volume);
        ASSERT_EQ(out->open(c.format), WaveResult::Ok);
        Blocks blocks;
        std::vector<std::uint8_t> played;
        // A fifth of a second per block: 8820 frames at 44100 Hz, 2205 at 11025 Hz and 4410 at
        // 22050 Hz.
        const int frames = c.format.sampleRate / 5;
        for (int i = 0; i < c.blocks; ++i) {
            // Every block is a separate heap object, so the buffer handed to the device keeps its
            // address while the list grows. The offset i * frames tells the tone where the block
            // before it ended.
            blocks.push_back(std::make_unique<Block>(wavetest::tone(c.format, frames, i * frames)));
            ASSERT_EQ(out->write(blocks.back()->buffer), WaveResult::Ok);
            // What the device should get: the tone at the chosen volume.
            const auto scaled = wavetest::tone(c.format, frames, i * frames, c.volume == 0xFFFF ? 12000 : 6000);
            played.insert(played.end(), scaled.begin(), scaled.end());
        }
        ASSERT_TRUE(testsupport::pollUntil([&] { return allDone(blocks); }));
        // Counted in frames over all blocks, so the CD case must reach 4 * 8820 = 35280.
        EXPECT_EQ(out->playedFrames(), std::uint64_t(frames * c.blocks));
        EXPECT_GT(out->takePeaks().left, 0);
        // The device is closed before the file is read, so nothing is still being written to it.
        ASSERT_EQ(out->close(), WaveResult::Ok);

        // All cases share this one file, and the size check below holds only if it contains
        // nothing but the blocks of the current case.
        const WavFile wav = readWav(wavFile());
        EXPECT_EQ(wav.channels, c.format.channels);
        EXPECT_EQ(wav.sampleRate, c.format.sampleRate);
        EXPECT_EQ(wav.bits, c.format.bitsPerSample);
        ASSERT_EQ(wav.data.size(), played.size());
        if (c.volume == 0xFFFF) {
            EXPECT_TRUE(wav.data == played);
        } else {
            // Halving rounds toward minus infinity, rounding the tone's
            // half-amplitude may go the other way: one step apart at most.
            for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
                // The two bytes are joined as an int between 0 and 65535, and the cast to 16 bits
                // brings the sign back: FF FF is 65535 and becomes -1. Reading pairs is right here
                // because the one case below full volume is a 16-bit format.
                const int got = std::int16_t(wav.data[i] | wav.data[i + 1] << 8);
                const int want = std::int16_t(played[i] | played[i + 1] << 8);
                ASSERT_LE(std::abs(got - want), 1) << "at byte " << i;
            }
        }
    }
}

TEST_F(AlsaWaveOutTest, PauseHoldsAndResetHandsBackWhatIsQueued)
{
    const WaveFormat format{44100, 2, 16};
    // Declared ahead of the device, so it outlives the hook that holds a reference to it.
    std::vector<std::intptr_t> hooked;
    AlsaWaveOut out("default");
    ASSERT_EQ(out.open(format, nullptr, [&](WaveBuffer &b) { hooked.push_back(b.user); }), WaveResult::Ok);
    // Pausing before the first write means no frame can play, which is what makes the position of
    // exactly 0 below a firm expectation.
    ASSERT_EQ(out.pause(), WaveResult::Ok);
    Blocks blocks;
    for (int i = 1; i <= 3; ++i) {
        blocks.push_back(std::make_unique<Block>(wavetest::tone(format, 4410), i));
        ASSERT_EQ(out.write(blocks.back()->buffer), WaveResult::Ok);
    }
    EXPECT_EQ(out.playedFrames(), 0u);
    EXPECT_FALSE(blocks.front()->buffer.done());
    ASSERT_EQ(out.reset(), WaveResult::Ok);
    EXPECT_TRUE(allDone(blocks));
    // The hook must have run for all three blocks, oldest first, by the time reset returned, so no
    // waiting is needed before this look.
    EXPECT_EQ(hooked, (std::vector<std::intptr_t>{1, 2, 3}));
    EXPECT_EQ(out.playedFrames(), 0u);

    ASSERT_EQ(out.restart(), WaveResult::Ok);
    Block again(wavetest::tone(format, 4410));
    ASSERT_EQ(out.write(again.buffer), WaveResult::Ok);
    ASSERT_TRUE(testsupport::pollUntil([&] { return again.buffer.done(); }));
    // The count began again at the reset. Had the three discarded blocks been counted too, it
    // would be 4 * 4410 = 17640.
    EXPECT_EQ(out.playedFrames(), 4410u);
    ASSERT_EQ(out.close(), WaveResult::Ok);
    // Only what was written after the reset reached the device.
    EXPECT_EQ(readWav(wavFile()).data, again.bytes);
}

TEST_F(AlsaWaveOutTest, ADeviceThatDoesNotOpenFallsBackToTheVirtualCard)
{
    // The configuration defines no PCM of this name, so opening it fails. The variable is set
    // before the create() calls, which have to take the failure into account.
    setenv("TUNEMILL_ALSA_DEVICE", "no_such_device", 1);
    EXPECT_FALSE(alsaOutputOpens());
    EXPECT_STREQ(WaveOut::create()->backendName(), "virtual");
    EXPECT_STREQ(platform::mixer::Mixer::create()->backendName(), "virtual");
    // Building the class directly goes round the choice made by create(), so the failure shows up
    // as a result code and the object stays closed.
    AlsaWaveOut out("no_such_device");
    EXPECT_EQ(out.open(WaveFormat{}), WaveResult::NoDevice);
    EXPECT_FALSE(out.isOpen());
}

TEST_F(AlsaWaveOutTest, WithoutACardMixerEveryControlIsAbsent)
{
    using namespace platform::mixer;
    std::unique_ptr<Mixer> mixer = Mixer::create();
    // This differs from the fallback above: the default device does open, so the virtual mixer is
    // not chosen, but there is no control device behind it.
    EXPECT_STREQ(mixer->backendName(), "none");
    for (Line line : {Line::Speakers, Line::Wave, Line::CdAudio, Line::LineIn, Line::Microphone}) {
        for (Control control : {Control::Volume, Control::Mute, Control::Bass, Control::Treble, Control::PeakMeter}) {
            EXPECT_FALSE(mixer->hasControl(line, control));
            // A marker no control reading would produce, to show that a failed read leaves the
            // caller's variable untouched.
            int value = -1;
            EXPECT_EQ(mixer->value(line, control, value), MixerResult::NoDevice);
            EXPECT_EQ(value, -1);
            EXPECT_EQ(mixer->setValue(line, control, 0), MixerResult::NoDevice);
        }
    }
    PeakLevels peaks;
    EXPECT_EQ(mixer->peaks(Line::Wave, peaks), MixerResult::NoDevice);
    Line source = Line::Wave;
    EXPECT_EQ(mixer->recordingSource(source), MixerResult::NoDevice);
    EXPECT_EQ(mixer->setRecordingSource(Line::CdAudio), MixerResult::NoDevice);
    EXPECT_EQ(AlsaMixer::open("default"), nullptr);
}

TEST(AlsaMixerName, TheCardOfAPcmName)
{
    // The pairs cover each form of name: the device number is dropped ("hw:1,0" gives "hw:1"),
    // "plughw" and "sysdefault" turn into "hw", a CARD= argument is reduced to its value, and a
    // name without a colon passes unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"default", "default"}, {"hw:1,0", "hw:1"},         {"plughw:2", "hw:2"},
        {"hw:CARD=PCH,DEV=0", "hw:PCH"}, {"sysdefault:CARD=Intel", "hw:Intel"}, {"pulse", "pulse"},
    };
    for (const auto &[pcm, mixer] : cases)
        EXPECT_EQ(platform::mixer::alsaMixerName(pcm), mixer) << pcm;
}

// The file plugin's capture side reads its input file in place of what the
// null device delivers, so wave-in must hand back exactly those bytes.
TEST_F(AlsaWaveOutTest, WaveInRecordsTheCaptureDeviceIntoItsBlocks)
{
    const WaveFormat format{44100, 2, 16};
    // Half a second is 22050 frames or 88200 bytes, more than the 8 * 8192 = 65536 bytes that all
    // the blocks can hold, so the input does not run out first.
    const std::vector<std::uint8_t> input = wavetest::tone(format, 44100 / 2);
    // The input is in place before the device is opened, because the plugin takes its bytes from
    // this file.
    testsupport::writeFile(*s_dir / "in.raw", std::string(input.begin(), input.end()));
    std::unique_ptr<WaveIn> in = WaveIn::create();
    ASSERT_STREQ(in->backendName(), "alsa");
    ASSERT_EQ(in->open(format), WaveResult::Ok);
    struct InBlock {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8192);
        WaveInBuffer buffer;
    };
    std::vector<std::unique_ptr<InBlock>> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(std::make_unique<InBlock>());
        blocks.back()->buffer.data = blocks.back()->bytes.data();
        blocks.back()->buffer.length = 8192;
        ASSERT_EQ(in->addBuffer(blocks.back()->buffer), WaveResult::Ok);
    }
    ASSERT_EQ(in->start(), WaveResult::Ok);
    // Waiting for the fourth block means that at least 4 * 8192 = 32768 bytes have been recorded,
    // the stretch that is compared at the end.
    ASSERT_TRUE(testsupport::pollUntil([&] { return blocks[3]->buffer.done(); }));
    // Closing hands back the remaining blocks as well, whether full, partly filled or empty. That
    // is why each one is expected to be done below and why only its bytesRecorded bytes are
    // collected.
    ASSERT_EQ(in->close(), WaveResult::Ok);
    std::vector<std::uint8_t> got;
    for (const auto &b : blocks) {
        EXPECT_TRUE(b->buffer.done());
        got.insert(got.end(), b->bytes.begin(), b->bytes.begin() + b->buffer.bytesRecorded);
    }
    // Has to stop the test on failure, since the comparison after it reads that many bytes from
    // got.
    ASSERT_GE(got.size(), 4u * 8192);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4 * 8192, input.begin()));
}

namespace {

// A CD line that plays until a card frame: every sample tells its frame.
class CountingCd final : public virtualcard::CdLineSource {
public:
    // The first frame that is silent again: 0 means the line never sounds, UINT64_MAX that it has
    // no end in sight. It is atomic because the test moves it while the stream may be rendering.
    std::atomic<std::uint64_t> until{0};
    // Values run from 1 to 30011, so they fit 16 bits and are never 0, which leaves 0 to mean
    // silence. Frame 0 gives 1, frame 1 gives 8, and frame 4288 wraps round: 30016 % 30011 + 1 =
    // 6.
    static std::int16_t left(std::uint64_t frame) { return std::int16_t(frame * 7 % 30011 + 1); }
    bool soundingAfter(std::uint64_t frame) override { return frame < until; }
    void renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out) override
    {
        // Writes 2 * frames interleaved samples, the same value left and right. The end is checked
        // per frame, so a request may straddle it: from 98 with 4 frames and until at 100 gives
        // two sounding frames and two silent ones.
        for (std::uint32_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = from + i < until ? left(from + i) : 0;
    }
};

} // namespace

// With ALSA as the back end an emulated drive's play is heard: the CD line
// goes to the default device as a stream of its own while it sounds. The
// stream keeps the line's pace even on a device that takes sound as fast as
// it comes (the null device here), and it closes when the play ends or is
// stopped.
TEST_F(AlsaWaveOutTest, TheCdLineIsStreamedWhileItSounds)
{
    constexpr std::uint64_t Second = 44100;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a play that is stopped" : "a play that ends by itself");
        virtualcard::resetCard();
        // A file left by the pass before would satisfy the size check below before any new sound
        // had arrived.
        std::filesystem::remove(wavFile());
        auto cd = std::make_shared<CountingCd>();
        virtualcard::addCdSource(cd);
        std::unique_ptr<CdLineOutput> output = CdLineOutput::create();
        ASSERT_NE(output, nullptr);
        EXPECT_FALSE(output->streaming()) << "a silent line holds no device";
        // Taken before the line starts to sound, so closed - start is an upper limit for the
        // length of the play.
        const std::uint64_t start = virtualcard::clockFrames();
        // The new end is stored before the card is told of a change, so whoever looks at the line
        // on that call finds it sounding.
        cd->until = UINT64_MAX;
        virtualcard::cdLineChanged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return output->streaming(); }));
        // Half a second from the first sound the device took, which a
        // loaded machine may make late: the play ends by itself then, or is
        // stopped.
        ASSERT_TRUE(testsupport::pollUntil([&] {
            std::error_code ec;
            // A plain WAV header takes 44 bytes, so a larger file holds samples. The error has to
            // be checked too, because on failure file_size returns the largest possible value,
            // which would also pass as more than 44.
            return std::filesystem::file_size(wavFile(), ec) > 44 && !ec;
        }));
        const std::uint64_t opened = virtualcard::clockFrames();
        if (stopped) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return virtualcard::clockFrames() > opened + Second / 2; }));
            cd->until = virtualcard::clockFrames();
            virtualcard::cdLineChanged();
        } else {
            // Here cdLineChanged is deliberately not called: the stream has to notice by itself
            // that the line has fallen silent.
            cd->until = opened + Second / 2;
        }
        ASSERT_TRUE(testsupport::pollUntil([&] { return !output->streaming(); })) << "the stream outlives the play";
        const std::uint64_t closed = virtualcard::clockFrames();

        const WavFile wav = readWav(wavFile());
        EXPECT_EQ(wav.sampleRate, 44100);
        EXPECT_EQ(wav.channels, 2);
        const std::uint64_t frames = wav.data.size() / 4;
        // The tenth of a second, 4410 frames, is slack. A stream that ran at the speed of the null
        // device instead of the line's would go far beyond it.
        EXPECT_LE(frames, closed - start + Second / 10) << "more sound than the line played";
        // The play lasts about 22050 frames after opened, so at least about 11025 must have been
        // written. Half is enough, to allow for a machine under load.
        EXPECT_GE(frames, (cd->until - opened) / 2) << "the stream missed much of the play";
        // The line's samples follow each other.
        const auto sample = [&](size_t frame) {
            return std::int16_t(std::uint16_t(wav.data[4 * frame] | wav.data[4 * frame + 1] << 8));
        };
        size_t following = 0;
        // Two neighbours count when the second is one step of 7 further on, wrapped at 30011:
        // after 30010 comes (30009 + 7) % 30011 + 1 = 6. Silent frames are passed over, and pairs
        // are counted instead of each being required, so an occasional gap does not fail the test.
        // Writing f + 1 < frames keeps the loop from running when there are no frames.
        for (size_t f = 0; f + 1 < frames; ++f)
            if (sample(f) != 0 && (sample(f + 1) - 1) == (sample(f) - 1 + 7) % 30011)
                ++following;
        EXPECT_GT(following, Second / 5);
        // The output goes before the card is reset, either at the top of the next pass or after
        // the loop.
        output.reset();
    }
    virtualcard::resetCard();
}
