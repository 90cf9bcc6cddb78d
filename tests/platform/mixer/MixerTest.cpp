#include "platform/mixer/Mixer.h"
#include "platform/wave/VirtualCard.h"

#include <gtest/gtest.h>

using namespace platform::mixer;
namespace card = platform::wave::virtualcard;

namespace {

class VirtualMixerTest : public ::testing::Test {
protected:
    void SetUp() override { card::resetCard(); }
    void TearDown() override { card::resetCard(); }
};

} // namespace

TEST_F(VirtualMixerTest, EachLineHasTheControlsTheVirtualCardHas)
{
    std::unique_ptr<Mixer> mixer = Mixer::create();
    ASSERT_STREQ(mixer->backendName(), "virtual");
    struct Case {
        Line line;
        Control control;
        bool present;
    };
    const Case cases[] = {
        {Line::Speakers, Control::Volume, true},   {Line::Speakers, Control::Bass, true},
        {Line::Speakers, Control::Treble, true},   {Line::Speakers, Control::PeakMeter, false},
        {Line::Wave, Control::Volume, true},       {Line::Wave, Control::Mute, true},
        {Line::Wave, Control::Bass, false},        {Line::Wave, Control::PeakMeter, true},
        {Line::CdAudio, Control::Volume, true},    {Line::LineIn, Control::Mute, true},
        {Line::Microphone, Control::Treble, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << int(c.line) << " control " << int(c.control));
        EXPECT_EQ(mixer->hasControl(c.line, c.control), c.present);
        int value = -1;
        if (!c.present || c.control == Control::PeakMeter) {
            EXPECT_EQ(mixer->value(c.line, c.control, value), MixerResult::NoControl);
            EXPECT_EQ(mixer->setValue(c.line, c.control, 0), MixerResult::NoControl);
        }
    }
    platform::wave::PeakLevels peaks;
    EXPECT_EQ(mixer->peaks(Line::Speakers, peaks), MixerResult::NoControl);
    EXPECT_EQ(mixer->peaks(Line::Wave, peaks), MixerResult::Ok);
}

TEST_F(VirtualMixerTest, ValuesAreKeptInTheCardAndCheckedForRange)
{
    std::unique_ptr<Mixer> sliders = Mixer::create();
    std::unique_ptr<Mixer> other = Mixer::create();
    struct Case {
        Line line;
        Control control;
        int value;
        MixerResult result;
    };
    const Case cases[] = {
        {Line::Wave, Control::Volume, 0x1234, MixerResult::Ok},
        {Line::Speakers, Control::Bass, 0, MixerResult::Ok},
        {Line::Speakers, Control::Treble, 0xFFFF, MixerResult::Ok},
        {Line::CdAudio, Control::Mute, 1, MixerResult::Ok},
        {Line::Wave, Control::Volume, 0x10000, MixerResult::BadValue},
        {Line::Speakers, Control::Bass, -1, MixerResult::BadValue},
        {Line::Wave, Control::Mute, 2, MixerResult::BadValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << int(c.line) << " control " << int(c.control) << " value "
                                        << c.value);
        int before = -1;
        ASSERT_EQ(other->value(c.line, c.control, before), MixerResult::Ok);
        EXPECT_EQ(sliders->setValue(c.line, c.control, c.value), c.result);
        int after = -1;
        ASSERT_EQ(other->value(c.line, c.control, after), MixerResult::Ok);
        EXPECT_EQ(after, c.result == MixerResult::Ok ? c.value : before);
    }
    EXPECT_EQ(card::lineState(card::Line::Wave).volume, 0x1234);
    EXPECT_TRUE(card::lineState(card::Line::CdAudio).mute);
    EXPECT_FALSE(card::lineState(card::Line::Wave).mute);
}

TEST_F(VirtualMixerTest, TheRecordingSourceIsOneOfTheInputsAndResetsToTheCd)
{
    std::unique_ptr<Mixer> mixer = Mixer::create();
    Line source = Line::Wave;
    ASSERT_EQ(mixer->recordingSource(source), MixerResult::Ok);
    EXPECT_EQ(source, Line::CdAudio);
    for (Line wrong : {Line::Speakers, Line::Wave})
        EXPECT_EQ(mixer->setRecordingSource(wrong), MixerResult::BadValue);
    ASSERT_EQ(mixer->setRecordingSource(Line::Microphone), MixerResult::Ok);
    EXPECT_EQ(card::recordingSource(), card::Line::Microphone);
    card::resetCard();
    ASSERT_EQ(mixer->recordingSource(source), MixerResult::Ok);
    EXPECT_EQ(source, Line::CdAudio);
}
