#include "AudioTestSupport.h"

#include "audio/MMRingBf.h"
#include "audio/MMWavIn.h"
#include "audio/MMWave.h"
#include "platform/wave/VirtualCard.h"
#include "tests/support/CountingCd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace audio;
namespace card = platform::wave::virtualcard;
using testsupport::CountingCd;
using audiotest::RecordingChain;

namespace {

class MMWavInTest : public testsupport::CountingCdCardTest {};

} // namespace

TEST_F(MMWavInTest, PropertiesKeepTheirRules)
{
    TMMWaveIn in;
    in.SetNumBuffers(600);
    EXPECT_EQ(in.NumBuffers(), 500);
    in.SetNumBuffers(1);
    EXPECT_EQ(in.NumBuffers(), 500);
    in.SetSampleRate(5000);
    EXPECT_EQ(in.SampleRate(), 8000);
    in.SetSampleRate(200000);
    EXPECT_EQ(in.SampleRate(), 100000);
    in.SetMode(mQuadro);
    EXPECT_EQ(in.Mode(), 0);
    in.SetBufferSize(10);
    EXPECT_EQ(in.BufferSize(), 32);
    in.SetDeviceID(7);
    EXPECT_EQ(in.DeviceID(), badDeviceId);
    EXPECT_EQ(in.ProductName(), "No wave audio recording device found");
    try {
        in.Open();
        FAIL() << "opened a bad device";
    } catch (const EMMWaveInError &e) {
        EXPECT_STREQ(e.what(), "Invalid DeviceID");
    }
    EXPECT_EQ(in.State(), TMMWaveIn::wsClosed);
    EXPECT_EQ(in.GetPosition(), 0);
    in.SetDeviceID(MapperId);
    EXPECT_NE(in.ProductName(), "No wave audio recording device found");

    // A change while open is refused, and says so.
    in.Open();
    int errors = 0;
    in.OnError = [&](TMMDSPComponent *) { ++errors; };
    EXPECT_THROW(in.SetNumBuffers(20), EMMWaveInError);
    EXPECT_EQ(errors, 1);
    EXPECT_NO_THROW(in.SetBufferSize(in.BufferSize())) << "the current value changes nothing";
    EXPECT_THROW(in.SetSampleRate(22050), EMMWaveInError);
    in.Close();
    EXPECT_EQ(in.State(), TMMWaveIn::wsClosed);
}

TEST_F(MMWavInTest, ALimitedRecordingLandsInTheFileAndStopsItself)
{
    testsupport::TempDir dir;
    const std::string path = (dir / "rec.wav").string();
    RecordingChain chain(path);
    chain.In.SetMaxRecordTime(1000);
    const std::uint64_t before = card::clockFrames();
    chain.In.Start();
    ASSERT_TRUE(chain.In.State() & TMMWaveIn::wsStarted);
    ASSERT_TRUE(audiotest::runUntil([&] { return chain.In.State() == TMMWaveIn::wsClosed; }));
    EXPECT_EQ(chain.events, (std::vector<std::string>{"start", "stop", "close"}));
    EXPECT_EQ(chain.shown, 4 * 44100);

    // Exactly a second, the last buffer cut, every frame in its order.
    const std::string data = audiotest::dataOf(testsupport::readFile(path));
    ASSERT_EQ(data.size(), 4u * 44100);
    const auto sample = [&](size_t i) {
        return std::int16_t(std::uint16_t(std::uint8_t(data[2 * i]) | std::uint8_t(data[2 * i + 1]) << 8));
    };
    std::uint64_t first = before;
    while (first < before + 44100 * 60 && !(CountingCd::left(first) == sample(0) && CountingCd::right(first) == sample(1)
                                            && CountingCd::left(first + 1) == sample(2)))
        ++first;
    for (size_t f = 0; f < 44100; ++f) {
        ASSERT_EQ(sample(2 * f), CountingCd::left(first + f)) << f;
        ASSERT_EQ(sample(2 * f + 1), CountingCd::right(first + f)) << f;
    }
}

TEST_F(MMWavInTest, StopAndCloseWhileRecordingHandEveryBufferBack)
{
    testsupport::TempDir dir;
    // Over and over, at a fast clock: the device must never write into a
    // buffer the recorder has freed (the sanitizer watches).
    for (int round = 0; round < 5; ++round) {
        RecordingChain chain((dir / ("r" + std::to_string(round) + ".wav")).string());
        chain.In.Start();
        ASSERT_TRUE(audiotest::runUntil([&] { return chain.shown > 8192 * 3; }));
        if (round % 2)
            chain.In.Stop(); // its handler closes
        else
            chain.In.Close();
        EXPECT_EQ(chain.In.State(), TMMWaveIn::wsClosed);
        EXPECT_EQ(chain.events.back(), "close");
        const std::int64_t shown = chain.shown;
        // Buffers the device handed back at the stop are not passed on.
        audiotest::runUntil([] { return false; }, 50);
        EXPECT_EQ(chain.shown, shown);
        const std::string bytes = testsupport::readFile(dir / ("r" + std::to_string(round) + ".wav"));
        EXPECT_EQ(std::int64_t(audiotest::dataOf(bytes).size()), shown);
    }
}
