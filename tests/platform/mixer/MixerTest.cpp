/*
 * Exercises the mixer interface against the virtual card, whose state is shared by the mixers
 * created in a test and by the direct card calls. The tests change something through one mixer or
 * the card and read it back through another, which shows that values live in the card and not in
 * the mixer. Change notices take a further step: they are queued and reach the handler only when
 * the Qt event queue is run. Because the state is shared, the card is reset around each test, and
 * many tables depend on the order of their rows.
 */
#include "platform/mixer/Mixer.h"
#include "platform/wave/VirtualCard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <thread>

using namespace platform::mixer;
namespace card = platform::wave::virtualcard;

namespace {

class VirtualMixerTest : public ::testing::Test {
protected:
    // The reset before a test gives known defaults, such as the CD as recording source. The one
    // after it keeps leftovers, such as switched-off tone controls, from reaching whatever runs
    // next in the process.
    void SetUp() override { card::resetCard(); }
    void TearDown() override { card::resetCard(); }
};

} // namespace

TEST_F(VirtualMixerTest, EachLineHasTheControlsTheVirtualCardHas)
{
    std::unique_ptr<Mixer> mixer = Mixer::create();
    // The table below describes the virtual card, so the test stops here if create() picked
    // another backend.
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
        // A peak meter can be present and still have no settable value. Wave has one, so
        // hasControl() is true, yet value() and setValue() answer NoControl because its levels are
        // read through peaks().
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
    // Volume and tone run from 0 to 0xFFFF and mute is 0 or 1. The accepted rows include both ends
    // of the range, and the refused ones lie just outside it: 0x10000, -1 and 2.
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
        // Reading through the second mixer proves that the value reached the card. The earlier
        // value is kept because a refused set must leave it alone: when 0x10000 is refused for
        // Wave, both reads give 0x1234 from the first row.
        int before = -1;
        ASSERT_EQ(other->value(c.line, c.control, before), MixerResult::Ok);
        EXPECT_EQ(sliders->setValue(c.line, c.control, c.value), c.result);
        int after = -1;
        ASSERT_EQ(other->value(c.line, c.control, after), MixerResult::Ok);
        EXPECT_EQ(after, c.result == MixerResult::Ok ? c.value : before);
    }
    // The card itself agrees with the mixers. Wave is still not muted because its only mute row,
    // with value 2, was refused.
    EXPECT_EQ(card::lineState(card::Line::Wave).volume, 0x1234);
    EXPECT_TRUE(card::lineState(card::Line::CdAudio).mute);
    EXPECT_FALSE(card::lineState(card::Line::Wave).mute);
}

TEST_F(VirtualMixerTest, TheRecordingSourceIsOneOfTheInputsAndResetsToTheCd)
{
    std::unique_ptr<Mixer> mixer = Mixer::create();
    // Starts as a line that cannot be a recording source, so finding the CD afterwards proves that
    // the call filled it in.
    Line source = Line::Wave;
    ASSERT_EQ(mixer->recordingSource(source), MixerResult::Ok);
    EXPECT_EQ(source, Line::CdAudio);
    for (Line wrong : {Line::Speakers, Line::Wave})
        EXPECT_EQ(mixer->setRecordingSource(wrong), MixerResult::BadValue);
    ASSERT_EQ(mixer->setRecordingSource(Line::Microphone), MixerResult::Ok);
    EXPECT_EQ(card::recordingSource(), card::Line::Microphone);
    // The reset goes past the mixer, which must still report the CD afterwards. A mixer that
    // remembered the microphone itself would fail here.
    card::resetCard();
    ASSERT_EQ(mixer->recordingSource(source), MixerResult::Ok);
    EXPECT_EQ(source, Line::CdAudio);
}

// Each side's lines take volumes per channel; the inputs' one volume serves
// both sides, wave-in's line is the recording level.
TEST_F(VirtualMixerTest, VolumesPerChannelOnEachSide)
{
    std::unique_ptr<Mixer> mixer = Mixer::create();
    // The speakers are the master and wave-in is the recording level, so neither is listed as a
    // source on either side.
    EXPECT_EQ(mixer->sourceLines(Side::Playback),
              (std::vector<Line>{Line::Wave, Line::CdAudio, Line::LineIn, Line::Microphone}));
    EXPECT_EQ(mixer->sourceLines(Side::Recording), (std::vector<Line>{Line::CdAudio, Line::LineIn, Line::Microphone}));
    struct Case {
        const char *what;
        Side side;
        Line line;
        ChannelVolumes set;
        MixerResult result;
    };
    // The accepted rows leave their volumes in the card, and the checks after the loop rely on
    // them: wave at 0x8000, the CD at 0x4000 on both channels and the right recording level at
    // 0x3000.
    const Case cases[] = {
        {"wave, left only", Side::Playback, Line::Wave, {0x8000, 0}, MixerResult::Ok},
        {"speakers, right lower", Side::Playback, Line::Speakers, {0xFFFF, 0x1000}, MixerResult::Ok},
        {"recording level", Side::Recording, Line::WaveIn, {0x2000, 0x3000}, MixerResult::Ok},
        {"CD on the recording side", Side::Recording, Line::CdAudio, {0x4000, 0x4000}, MixerResult::Ok},
        {"wave-in is no playback line", Side::Playback, Line::WaveIn, {1, 1}, MixerResult::NoControl},
        {"wave is no recording source", Side::Recording, Line::Wave, {1, 1}, MixerResult::NoControl},
        {"out of range", Side::Playback, Line::LineIn, {0x10000, 0}, MixerResult::BadValue},
        {"negative", Side::Recording, Line::Microphone, {0, -1}, MixerResult::BadValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mixer->setVolumes(c.side, c.line, c.set), c.result);
        ChannelVolumes read;
        if (c.result == MixerResult::Ok) {
            ASSERT_EQ(mixer->volumes(c.side, c.line, read), MixerResult::Ok);
            EXPECT_EQ(read, c.set);
            int single = -1;
            ASSERT_EQ(mixer->value(c.line, Control::Volume, single), MixerResult::Ok);
            // For {0x2000, 0x3000} the single value is 0x3000, and for {0x8000, 0} it is 0x8000,
            // so it is neither an average nor always the left channel.
            EXPECT_EQ(single, std::max(c.set.left, c.set.right)) << "the one value is the louder channel";
        } else if (c.result == MixerResult::NoControl) {
            // A line that does not belong to the side is refused for reading as well as for
            // setting. Rows with a bad value skip this, since their line does exist.
            EXPECT_EQ(mixer->volumes(c.side, c.line, read), MixerResult::NoControl);
        }
    }
    ChannelVolumes cd;
    // Set on the recording side and read on the playback side: an input has one volume for both.
    ASSERT_EQ(mixer->volumes(Side::Playback, Line::CdAudio, cd), MixerResult::Ok);
    EXPECT_EQ(cd, (ChannelVolumes{0x4000, 0x4000}));
    EXPECT_EQ(card::lineState(card::Line::Wave).volume, 0x8000);
    EXPECT_EQ(card::recordingLevel().right, 0x3000);
    // Setting the one value evens the channels out.
    ASSERT_EQ(mixer->setValue(Line::Wave, Control::Volume, 0x5000), MixerResult::Ok);
    ChannelVolumes wave;
    ASSERT_EQ(mixer->volumes(Side::Playback, Line::Wave, wave), MixerResult::Ok);
    EXPECT_EQ(wave, (ChannelVolumes{0x5000, 0x5000}));
    // Wave-in has a volume, set in the table above, but no mute or tone.
    EXPECT_FALSE(mixer->hasControl(Line::WaveIn, Control::Mute));
    EXPECT_FALSE(mixer->hasControl(Line::WaveIn, Control::Bass));
}

TEST_F(VirtualMixerTest, ACardWithoutToneControlsHasNoBassOrTreble)
{
    card::setToneControls(false);
    std::unique_ptr<Mixer> mixer = Mixer::create();
    int value = 0;
    for (Control control : {Control::Bass, Control::Treble}) {
        EXPECT_FALSE(mixer->hasControl(Line::Speakers, control));
        EXPECT_EQ(mixer->value(Line::Speakers, control, value), MixerResult::NoControl);
    }
    EXPECT_TRUE(mixer->hasControl(Line::Speakers, Control::Volume));
    // The reset brings the tone controls back, and the mixer created without them sees them at
    // once. hasControl() must therefore follow the card's present state and not what was found at
    // creation.
    card::resetCard();
    EXPECT_TRUE(mixer->hasControl(Line::Speakers, Control::Bass));
}

// A watching mixer hears of every change made elsewhere (another mixer,
// the card, another thread) on its own thread, in one call per batch, and
// nothing once it stops watching or is gone, even with a call queued.
TEST_F(VirtualMixerTest, AWatchingMixerHearsOfChangesMadeElsewhere)
{
    std::unique_ptr<Mixer> watched = Mixer::create();
    std::unique_ptr<Mixer> other = Mixer::create();
    int calls = 0;
    bool onThisThread = true;
    const std::thread::id ui = std::this_thread::get_id();
    // The handler captures locals by reference, so they are declared before it is set and outlive
    // the calls made by settle().
    watched->setOnChange([&] {
        ++calls;
        // Once a call arrives on another thread the flag stays false, so one check at the end
        // covers the calls so far.
        onThisThread = onThisThread && std::this_thread::get_id() == ui;
    });
    // Runs the queued calls on this thread. Without it no handler would be called, and the counts
    // below would prove nothing.
    const auto settle = [] { QCoreApplication::processEvents(); QCoreApplication::sendPostedEvents(); };

    ASSERT_EQ(other->setValue(Line::CdAudio, Control::Volume, 0x1000), MixerResult::Ok);
    ASSERT_EQ(other->setValue(Line::CdAudio, Control::Mute, 1), MixerResult::Ok);
    EXPECT_EQ(calls, 0) << "the call is queued, not made at once";
    settle();
    EXPECT_EQ(calls, 1) << "two changes close together come as one call";

    // The join makes sure the change has been made before the queue is run. The handler must still
    // run on this thread, not on the one that set the treble.
    std::thread([] { card::setTreble(0x1234); }).join();
    settle();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(onThisThread);

    card::setTreble(0x1234);
    settle();
    EXPECT_EQ(calls, 2) << "setting the same value changes nothing";

    // The order matters here: the change queues a call while the mixer is still watching, then the
    // handler is removed, and only then does the queue run.
    ASSERT_EQ(other->setRecordingSource(Line::LineIn), MixerResult::Ok);
    watched->setOnChange({});
    settle();
    EXPECT_EQ(calls, 2) << "a call queued before watching stopped is dropped";

    watched->setOnChange([&] { ++calls; });
    card::setBass(1);
    // The mixer is destroyed between the change and the running of the queue, so the queued call
    // must not reach it or its handler.
    watched.reset();
    settle();
    EXPECT_EQ(calls, 2) << "a call queued for a mixer that is gone is dropped";

    // A handler may stop watching from inside its own call.
    std::unique_ptr<Mixer> once = Mixer::create();
    once->setOnChange([&] {
        ++calls;
        once->setOnChange({});
    });
    card::setBass(2);
    settle();
    card::setBass(3);
    settle();
    // The count rises from 2 to 3 for setBass(2). The handler then removed itself, so setBass(3)
    // adds nothing.
    EXPECT_EQ(calls, 3);
}

TEST_F(VirtualMixerTest, RecordingSourceIsTheCardsAndTakesOnlyRecordableLines)
{
    std::unique_ptr<Mixer> settings = Mixer::create();
    std::unique_ptr<Mixer> other = Mixer::create();
    // Starts as a line that cannot be recorded from, so a call that left it untouched would show.
    Line source = Line::Speakers;
    ASSERT_EQ(other->recordingSource(source), MixerResult::Ok);
    EXPECT_EQ(source, Line::CdAudio);

    struct Case {
        Line line;
        MixerResult result;
        Line after;
    };
    // The rows build on each other: line-in is set first, so the refused Wave and Speakers rows
    // must still find line-in as the source.
    const Case cases[] = {
        {Line::LineIn, MixerResult::Ok, Line::LineIn},
        {Line::Wave, MixerResult::BadValue, Line::LineIn},
        {Line::Speakers, MixerResult::BadValue, Line::LineIn},
        {Line::Microphone, MixerResult::Ok, Line::Microphone},
        {Line::CdAudio, MixerResult::Ok, Line::CdAudio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << int(c.line));
        EXPECT_EQ(settings->setRecordingSource(c.line), c.result);
        // Read through the other mixer, so a source remembered only by the one that set it would
        // fail.
        ASSERT_EQ(other->recordingSource(source), MixerResult::Ok);
        EXPECT_EQ(source, c.after);
    }

    ASSERT_EQ(settings->setRecordingSource(Line::Microphone), MixerResult::Ok);
    EXPECT_EQ(card::recordingSource(), card::Line::Microphone);
    card::setRecordingSource(card::Line::Wave); // not recordable: ignored
    EXPECT_EQ(card::recordingSource(), card::Line::Microphone);
    card::resetCard();
    EXPECT_EQ(card::recordingSource(), card::Line::CdAudio);
}

// The player's meters and the sound control window's read the same wave
// line; neither may take peaks away from the other.
TEST_F(VirtualMixerTest, EveryMixerSeesEveryPeak)
{
    std::unique_ptr<Mixer> player = Mixer::create();
    std::unique_ptr<Mixer> window = Mixer::create();
    platform::wave::PeakLevels seen;
    // Each mixer gets, per channel, the highest peak added since its own last read. The player
    // reads {1000, 2000} before the second pair is added.
    card::addWavePeaks({1000, 2000});
    ASSERT_EQ(player->peaks(Line::Wave, seen), MixerResult::Ok);
    EXPECT_EQ(seen.left, 1000);
    card::addWavePeaks({3000, 500});
    // The window has not read yet, so both pairs count for it: the left is the larger of 1000 and
    // 3000, the right the larger of 2000 and 500.
    ASSERT_EQ(window->peaks(Line::Wave, seen), MixerResult::Ok);
    EXPECT_EQ(seen.left, 3000);
    EXPECT_EQ(seen.right, 2000) << "the peak the player read first is the window's too";
    // The player has already taken the first pair, so it gets just {3000, 500}. A right value of
    // 2000 would mean its own read had not cleared the old peak.
    ASSERT_EQ(player->peaks(Line::Wave, seen), MixerResult::Ok);
    EXPECT_EQ(seen.left, 3000);
    EXPECT_EQ(seen.right, 500);
    ASSERT_EQ(player->peaks(Line::Wave, seen), MixerResult::Ok);
    EXPECT_EQ(seen.left, 0) << "read once per mixer";
}
