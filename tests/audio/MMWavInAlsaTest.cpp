#include "AudioTestSupport.h"

#include "audio/MMWavIn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace audio;
using audiotest::RecordingChain;

namespace {

// ALSA reads its configuration once per process, so every case shares one
// without a card: "default" is the file plugin over the null device, and
// "stereoonly" the same over a device that takes two channels and no other
// count, with no conversion in between. Both read what they capture from
// one input file.
class MMWavInAlsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new testsupport::TempDir;
        const std::string in = (*s_dir / "in.raw").string();
        testsupport::useAlsaConfig(
                               "pcm.!default {\n"
                               "  type file\n"
                               "  slave.pcm { type null }\n"
                               "  file \"" + (*s_dir / "out.raw").string() + "\"\n"
                               "  infile \"" + in + "\"\n"
                               "}\n"
                               "pcm.stereoonly {\n"
                               "  type file\n"
                               "  slave.pcm {\n"
                               "    type multi\n"
                               "    slaves.a { pcm { type null } channels 2 }\n"
                               "    bindings.0 { slave a channel 0 }\n"
                               "    bindings.1 { slave a channel 1 }\n"
                               "  }\n"
                               "  file \"" + (*s_dir / "out2.raw").string() + "\"\n"
                               "  infile \"" + in + "\"\n"
                               "}\n");
        testsupport::writeFile(*s_dir / "in.raw", audiotest::pattern(0, 16 * 44100));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { unsetenv("TUNEMILL_AUDIO"); }
    void TearDown() override
    {
        setenv("TUNEMILL_AUDIO", "virtual", 1);
        unsetenv("TUNEMILL_ALSA_CAPTURE");
    }

    static testsupport::TempDir *s_dir;
};

testsupport::TempDir *MMWavInAlsaTest::s_dir = nullptr;

} // namespace

TEST_F(MMWavInAlsaTest, FormatSupportedAsksTheCaptureDevice)
{
    struct Case {
        const char *device;
        int channels, bits, rate;
        bool supported;
    };
    const Case cases[] = {
        {"stereoonly", 2, 16, 44100, true},
        {"stereoonly", 2, 8, 22050, true},
        {"stereoonly", 1, 16, 44100, false},
        {"stereoonly", 1, 8, 11025, false},
        {"default", 1, 8, 11025, true},
        {"default", 2, 16, 96000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.channels) + "x" + std::to_string(c.bits) + " at "
                     + std::to_string(c.rate));
        setenv("TUNEMILL_ALSA_CAPTURE", c.device, 1);
        TMMWaveIn in;
        in.SetMode(c.channels - 1);
        in.SetBitLength(c.bits == 16 ? b16Bit : b8Bit);
        in.SetSampleRate(c.rate);
        EXPECT_EQ(in.FormatSupported(MapperId, in.GetWaveFormat()), c.supported);
        TWaveFormatEx adpcm = *in.GetWaveFormat();
        adpcm.wFormatTag = 2;
        EXPECT_FALSE(in.FormatSupported(MapperId, &adpcm)) << "the devices record PCM alone";
    }
}

// A format the capture device cannot take stops the recording before its
// chain opens: no WAV file is made. The device's own format records what
// it captures.
TEST_F(MMWavInAlsaTest, TheCaptureDevicesOwnFormatsAloneAreRecorded)
{
    setenv("TUNEMILL_ALSA_CAPTURE", "stereoonly", 1);
    const std::filesystem::path mono = *s_dir / "mono.wav";
    {
        RecordingChain chain(mono.string());
        chain.In.SetMode(0);
        int errors = 0;
        chain.In.OnError = [&](TMMDSPComponent *) { ++errors; };
        try {
            chain.In.Start();
            FAIL() << "a mono recording started";
        } catch (const EMMWaveInError &e) {
            EXPECT_STREQ(e.what(), "WaveInOpen:\n\rThe actual device can't record this format");
        }
        EXPECT_GE(errors, 1);
        EXPECT_EQ(chain.In.State(), TMMWaveIn::wsClosed);
    }
    EXPECT_FALSE(std::filesystem::exists(mono)) << "the chain opened for a format the device refuses";

    const std::filesystem::path stereo = *s_dir / "stereo.wav";
    {
        RecordingChain chain(stereo.string());
        chain.In.Start();
        ASSERT_TRUE(audiotest::runUntil([&] { return chain.shown >= 4 * 8192; }));
        chain.In.Stop();
        EXPECT_EQ(chain.events, (std::vector<std::string>{"start", "stop", "close"}));
    }
    // What the device captured: the input file from its start (a loaded
    // machine may lose a stretch later to an overrun).
    const std::string data = audiotest::dataOf(testsupport::readFile(stereo));
    ASSERT_GE(data.size(), 4u * 8192);
    EXPECT_EQ(data.size() % 4, 0u);
    EXPECT_EQ(data.substr(0, 4096), audiotest::pattern(0, 4096));
}
