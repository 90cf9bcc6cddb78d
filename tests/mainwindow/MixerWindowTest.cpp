/*
 * Runs the real main form and its sound control window against the virtual card and checks both
 * directions: a control moved in the window must reach the card, and a change made on the card
 * must come back to the control through the event loop. The window is reached through the global
 * MixerFrmF, which a request fills and a timer on the main form clears some time after the window
 * was closed. Waiting for that pointer to become null is therefore how the tests know that a
 * window is really gone. The last tests go further and play or record through wave-out and
 * wave-in, so that a slider's effect is measured in samples.
 */
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/finalMain.h"
#include "platform/mixer/Mixer.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/wave/VirtualCard.h"
#include "tests/support/QtWait.h"
#include "platform/wave/WaveIn.h"
#include "platform/wave/WaveOut.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace card = platform::wave::virtualcard;
using platform::mixer::Line;

namespace {

// A main window whose recording monitor is a plain window, so the freeing
// of a window the monitor opened can bring it to front.
class MonitoredForm : public TPlatewiseFrm7 {
public:
    using TPlatewiseFrm7::TPlatewiseFrm7;
    // The count shows a test whether freeing the mixer window asked for the monitor. The pointer
    // leads to a member of the form, so the form keeps ownership and a caller must not delete it.
    QWidget *RecordMonitorWindow() override
    {
        ++monitorCalls;
        return &monitor;
    }
    QWidget monitor;
    int monitorCalls = 0;
};

// The card is state shared by the whole process, so it is reset on both sides of a test. A test
// that stops at a failed ASSERT, for example with the tone controls switched off, then leaves
// nothing behind for the next one. Forms are locals of the test bodies, so they are already
// destroyed when TearDown resets the card.
class MixerWindowTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    void SetUp() override { card::resetCard(); }
    void TearDown() override { card::resetCard(); }
    std::string exeDir() const { return program.path().string() + "/"; }

    // Lets queued notifications arrive.
    static void settle()
    {
        // One pass without waiting: it delivers what is already queued and returns. It suits
        // checks that nothing changes; a change that may take longer needs processEventsUntil.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Both side and line are needed as the key, because CD Audio, Line In and Microphone have a
    // column on each page. The result is null when no column matches, and it dangles once the
    // columns are rebuilt or the window is freed.
    static TMixerBlock *column(TMixerFrmF &form, platform::mixer::Side side, Line line)
    {
        for (TMixerBlock *block : form.ColumnBlocks()) {
            if (block->side() == side && block->line() == line)
                return block;
        }
        return nullptr;
    }
    // Takes the card's own Line type, not the platform::mixer::Line that the using declaration
    // above brings in; the two are separate types.
    static int volumeOf(card::Line line) { return card::lineState(line).volume; }
};

} // namespace

// Follows one window through its life: opened by the button, asked for again, closed, asked for
// while hidden, freed by the timer, then opened anew from the recording side.
TEST_F(MixerWindowTest, OpensOnceAndIsFreedAfterItCloses)
{
    MonitoredForm form(exeDir());
    form.show();
    ASSERT_NE(form.SpeedButton1, nullptr);
    EXPECT_EQ(form.SpeedButton1->toolTip(), "Sound control");
    form.SpeedButton1->click();
    // This raw pointer stays usable after close(), which only hides the window and starts the
    // timer. It must not be touched once MixerFrmF has become null.
    TMixerFrmF *first = MixerFrmF;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Sound control");
    EXPECT_EQ(first->parentWidget(), nullptr) << "a window of the desktop's";
    EXPECT_EQ(first->EP1->currentWidget(), first->TabSheet1);
    EXPECT_TRUE(first->DeviceActive());

    form.SpeedButton1->click();
    EXPECT_EQ(MixerFrmF, first) << "a second press shows the same window";
    form.ShowMixerForm(true);
    EXPECT_EQ(MixerFrmF, first);
    EXPECT_EQ(first->EP1->currentWidget(), first->TabSheet2) << "the monitor's request turns to recording";

    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->DeviceActive());
    EXPECT_TRUE(form.tmrMixerFrmNil.enabled());
    // A request before the timer frees it finds the hidden window.
    form.ShowMixerForm(false);
    EXPECT_EQ(MixerFrmF, first);
    // The request neither shows the closed window again nor makes a second one, and the timer goes
    // on to free it.
    EXPECT_FALSE(first->isVisible());

    ASSERT_TRUE(testsupport::processEventsUntil([] { return MixerFrmF == nullptr; }));
    EXPECT_FALSE(form.tmrMixerFrmNil.enabled());
    // The window came from the button. The request with true while it was open turned the page,
    // yet after the later request with false the monitor is still not asked for.
    EXPECT_EQ(form.monitorCalls, 0) << "opened from the CD page: the monitor is left alone";

    form.ShowMixerForm(true);
    ASSERT_NE(MixerFrmF, nullptr);
    EXPECT_EQ(MixerFrmF->EP1->currentWidget(), MixerFrmF->TabSheet2);
    EXPECT_TRUE(MixerFrmF->FromRecording);
    MixerFrmF->close();
    ASSERT_TRUE(testsupport::processEventsUntil([] { return MixerFrmF == nullptr; }));
    EXPECT_EQ(form.monitorCalls, 1) << "opened from the monitor: the monitor comes to front";
    // The comparison is case-sensitive: the failure message says "Sound Control", while the window
    // title is "Sound control". Other messages the form may present are tolerated.
    for (const QString &text : presenter.texts())
        EXPECT_FALSE(text.contains("Sound Control")) << text.toStdString();
}

// Escape from whatever control has the focus closes the window as its
// close button does: the mixer lets go and the window is freed.
TEST_F(MixerWindowTest, EscapeClosesTheWindowAsItsCloseButtonDoes)
{
    MonitoredForm form(exeDir());
    form.show();
    // Each pass needs a window of its own, so the pass ends by waiting until the old one is freed;
    // otherwise the next click would find the hidden window and the visibility check would fail.
    for (const char *where : {"volume slider", "device list", "page tabs"}) {
        SCOPED_TRACE(where);
        form.SpeedButton1->click();
        TMixerFrmF *window = MixerFrmF;
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        QWidget *focus = std::string(where) == "device list" ? static_cast<QWidget *>(window->MMDCB1)
                         : std::string(where) == "page tabs" ? static_cast<QWidget *>(window->EP1->tabBar())
                                                             : window->MasterBlock->VolumeSlider;
        // The key goes straight to the chosen child widget, so the test shows that Escape gets
        // from there to the window, whatever that control does with other keys.
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->DeviceActive());
        EXPECT_TRUE(form.tmrMixerFrmNil.enabled());
        ASSERT_TRUE(testsupport::processEventsUntil([] { return MixerFrmF == nullptr; })) << "freed";
    }
}

TEST_F(MixerWindowTest, OneColumnPerSourceLineAndTheWindowFitsTheWiderPage)
{
    TPlatewiseFrm7 form(exeDir());
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerFrmF &mixer = *MixerFrmF;
    struct Expected {
        QWidget *page;
        QString label;
        QString box;
        int left;
    };
    // Columns stand 79 pixels apart, starting at 80 on both pages: 80, 80 + 79 = 159, 238, 317.
    // Wave has no recording column, so there CD Audio takes the first place. The rows are in the
    // order ColumnBlocks() must give, playback before recording.
    const Expected expected[] = {
        {mixer.TabSheet1, "Wave", "&Mute", 80},
        {mixer.TabSheet1, "CD Audio", "&Mute", 159},
        {mixer.TabSheet1, "Line In", "&Mute", 238},
        {mixer.TabSheet1, "Microphone", "&Mute", 317},
        {mixer.TabSheet2, "CD Audio", "&Select", 80},
        {mixer.TabSheet2, "Line In", "&Select", 159},
        {mixer.TabSheet2, "Microphone", "&Select", 238},
    };
    const std::vector<TMixerBlock *> blocks = mixer.ColumnBlocks();
    ASSERT_EQ(blocks.size(), std::size(expected));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(expected[i].label.toStdString());
        // A block sits inside a panel, and it is the panel that is placed on the page, so page and
        // left edge are read from the parent.
        QWidget *panel = blocks[i]->parentWidget();
        EXPECT_EQ(panel->parentWidget(), expected[i].page);
        EXPECT_EQ(blocks[i]->Label->text(), expected[i].label);
        EXPECT_EQ(blocks[i]->CheckBox->text(), expected[i].box);
        EXPECT_EQ(panel->x(), expected[i].left);
        // The check box ends at 12 + 65 = 77, inside the 79 pixels of its column.
        EXPECT_EQ(blocks[i]->CheckBox->x(), 12);
        EXPECT_EQ(blocks[i]->CheckBox->width(), 65);
    }
    EXPECT_EQ(mixer.lblMasterPlayback->text(), "Master");
    EXPECT_EQ(mixer.Label4->text(), "Master");
    // The playback page is the wider: four columns after the master.
    EXPECT_EQ(mixer.width(), 80 + 4 * 79 + 4);
    EXPECT_TRUE(blocks[0]->MeterLeft->isVisibleTo(&mixer)) << "the wave line has the peak meter";
    EXPECT_FALSE(blocks[1]->MeterLeft->isVisibleTo(&mixer));
}

// Each control sets the mixer, and shows a change made elsewhere as soon as
// the notification arrives.
TEST_F(MixerWindowTest, EveryControlMovesTheMixerAndFollowsChangesMadeElsewhere)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerFrmF &w = *MixerFrmF;
    using platform::mixer::Side;
    TMixerBlock *wave = column(w, Side::Playback, Line::Wave);
    TMixerBlock *cdPlay = column(w, Side::Playback, Line::CdAudio);
    TMixerBlock *micRec = column(w, Side::Recording, Line::Microphone);
    TMixerBlock *lineRec = column(w, Side::Recording, Line::LineIn);
    ASSERT_TRUE(wave && cdPlay && micRec && lineRec);

    // One round trip: useControl moves the control, mixerShows asks the card, changeElsewhere
    // alters the card directly, and controlShows asks the control again.
    struct Case {
        const char *what;
        std::function<void()> useControl;
        std::function<bool()> mixerShows;
        std::function<void()> changeElsewhere;
        std::function<bool()> controlShows;
    };
    // The rows run in order on one card, so each starts from what the earlier ones left. In the
    // balance row, position 40 to the right keeps the right channel at 0xFFFF and cuts the left to
    // 60 percent: 65535 * 0.6 = 39321 = 0x9999. The way back takes the louder channel as the
    // volume, 0x8000, and the other is a quarter of it, so the balance is 75 to the left, -75. For
    // the tone sliders 0 to 0xFFFF maps to 0 to 100, so 0x8000 shows as 50.
    const Case cases[] = {
        {"master volume", [&] { w.MasterBlock->VolumeSlider->setValue(50); },
         [] { return volumeOf(card::Line::Speakers) == TMixerBlock::positionToVolume(50); },
         [] { card::setLineVolume(card::Line::Speakers, 0xFFFF); },
         [&] { return w.MasterBlock->VolumeSlider->value() == TMixerBlock::VolumeSteps; }},
        {"wave balance to the right", [&] { wave->PanSlider->setValue(40); },
         [] { return card::channelVolumes(card::Line::Wave) == card::ChannelVolumes{0x9999, 0xFFFF}; },
         [] { card::setChannelVolumes(card::Line::Wave, {0x8000, 0x2000}); },
         [&] { return wave->PanSlider->value() == -75 && wave->VolumeSlider->value() == TMixerBlock::volumeToPosition(0x8000); }},
        {"CD mute", [&] { cdPlay->CheckBox->click(); }, [] { return card::lineState(card::Line::CdAudio).mute; },
         [] { card::setLineMute(card::Line::CdAudio, false); }, [&] { return !cdPlay->CheckBox->isChecked(); }},
        {"master mute", [&] { w.MasterBlock->CheckBox->click(); },
         [] { return card::lineState(card::Line::Speakers).mute; },
         [] { card::setLineMute(card::Line::Speakers, false); }, [&] { return !w.MasterBlock->CheckBox->isChecked(); }},
        {"bass", [&] { w.BassSlider->setValue(0); }, [] { return card::bass() == 0; },
         [] { card::setBass(0xFFFF); }, [&] { return w.BassSlider->value() == 100; }},
        {"treble", [&] { w.TrebleSlider->setValue(100); }, [] { return card::treble() == 0xFFFF; },
         [] { card::setTreble(0x8000); }, [&] { return w.TrebleSlider->value() == 50; }},
        {"microphone selected", [&] { micRec->CheckBox->click(); },
         [] { return card::recordingSource() == card::Line::Microphone; },
         [] { card::setRecordingSource(card::Line::LineIn); },
         [&] { return lineRec->CheckBox->isChecked() && !micRec->CheckBox->isChecked(); }},
        {"recording level", [&] { w.RecordBlock->VolumeSlider->setValue(0); },
         [] { return card::recordingLevel() == card::ChannelVolumes{0, 0}; },
         [] { card::setRecordingLevel({0xFFFF, 0xFFFF}); },
         [&] { return w.RecordBlock->VolumeSlider->value() == TMixerBlock::VolumeSteps; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.useControl();
        // Checked with no events processed in between: the control must write to the card at once.
        // Only the way back depends on a notification and gets time to arrive.
        EXPECT_TRUE(c.mixerShows());
        c.changeElsewhere();
        EXPECT_TRUE(testsupport::processEventsUntil(c.controlShows, 2000));
    }

    // Clearing the chosen source keeps it: one is always recorded.
    lineRec->CheckBox->click();
    // Line In is the source because the microphone row of the table chose it last.
    EXPECT_EQ(card::recordingSource(), card::Line::LineIn);
    EXPECT_TRUE(lineRec->CheckBox->isChecked());

    // The player page's volume slider and the wave column follow each other.
    auto *playerVolume = static_cast<QSlider *>(form.mmsVolume);
    // The table left the wave balance at -75. Centring it first makes the full volume apply to
    // both channels.
    wave->PanSlider->setValue(0);
    wave->VolumeSlider->setValue(TMixerBlock::VolumeSteps);
    settle();
    EXPECT_EQ(playerVolume->value(), playerVolume->maximum());
    playerVolume->setValue(0);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return wave->VolumeSlider->value() == 0; }, 2000));
}

TEST_F(MixerWindowTest, AMixerWithoutBassAndTrebleDisablesThoseSliders)
{
    TPlatewiseFrm7 form(exeDir());
    // The tone controls are switched off before the mixer window is made, so the window finds them
    // missing when it opens.
    card::setToneControls(false);
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    for (QSlider *s : {static_cast<QSlider *>(MixerFrmF->BassSlider), static_cast<QSlider *>(MixerFrmF->TrebleSlider),
                       static_cast<QSlider *>(MixerFrmF->MasterBass_R),
                       static_cast<QSlider *>(MixerFrmF->MasterTreble_R)}) {
        SCOPED_TRACE(s->accessibleName().toStdString());
        EXPECT_FALSE(s->isEnabled());
    }
    EXPECT_TRUE(MixerFrmF->MasterBlock->VolumeSlider->isEnabled());
    // The window has to be gone before the next request, or that request would meet the hidden one
    // instead of building a window that looks at the card afresh.
    MixerFrmF->close();
    ASSERT_TRUE(testsupport::processEventsUntil([] { return MixerFrmF == nullptr; }));

    card::setToneControls(true);
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    EXPECT_TRUE(MixerFrmF->BassSlider->isEnabled());
    EXPECT_TRUE(MixerFrmF->TrebleSlider->isEnabled());
    EXPECT_FALSE(MixerFrmF->MasterBass_R->isEnabled()) << "wave-in has no tone controls";
}

// Columns rebuilt for a device chosen again, a closed window and a freed
// one: a change made later reaches only what is still there.
TEST_F(MixerWindowTest, NoNotificationReachesAColumnAfterItIsFreed)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerFrmF &w = *MixerFrmF;
    // A QPointer turns null when its object is deleted, which a raw pointer would not show.
    QPointer<TMixerBlock> old = w.ColumnBlocks().front();
    card::setLineVolume(card::Line::Wave, 0x1000); // queued for the old columns
    // Calls the device list's handler directly. It rebuilds the columns while the window itself
    // stays, so w remains valid but columns fetched earlier do not.
    w.MMDCB1Change();
    EXPECT_TRUE(old.isNull()) << "the old columns are freed";
    // Four playback and three recording columns.
    ASSERT_EQ(w.ColumnBlocks().size(), 7u);
    // A second change shows that the new columns are connected, and not merely that the old ones
    // are silent.
    card::setLineVolume(card::Line::Wave, 0);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return column(w, platform::mixer::Side::Playback, Line::Wave)->VolumeSlider->value() == 0; }, 2000));

    // Closed: the device is off, so changes wait for the next show.
    w.close();
    form.tmrMixerFrmNil.setEnabled(false); // freed below, not while settling
    card::setLineVolume(card::Line::Wave, 0xFFFF);
    settle();
    // The slider still holds the 0 from before the close, although the card is at 0xFFFF by now.
    EXPECT_EQ(column(w, platform::mixer::Side::Playback, Line::Wave)->VolumeSlider->value(), 0);
    // Runs the timer's work by hand, so the moment of freeing is fixed. From here on w dangles.
    form.tmrMixerFrmNilTimer();
    ASSERT_EQ(MixerFrmF, nullptr);

    // Freed with a change on its way.
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    card::setTreble(1);
    MixerFrmF->close();
    form.tmrMixerFrmNilTimer();
    EXPECT_EQ(MixerFrmF, nullptr);
    // The treble change may still be queued for the freed window. Nothing is left to compare; the
    // check is that delivering the queue touches no deleted object.
    settle();
}

// What wave-out plays shows on the wave column's meter, while the player
// page's meters read the same line.
TEST_F(MixerWindowTest, TheWaveColumnsMeterShowsWhatPlays)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerBlock *wave = column(*MixerFrmF, platform::mixer::Side::Playback, Line::Wave);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->MeterLeft->value(), 0);

    std::unique_ptr<platform::wave::WaveOut> out = platform::wave::WaveOut::create();
    const platform::wave::WaveFormat format{}; // 44.1 kHz, 16 bits, stereo
    ASSERT_EQ(format.channels, 2);
    // A tenth of a second of a 440 Hz sine peaking near 12000 on both sides.
    std::vector<std::uint8_t> samples;
    // 4410 frames at 44100 per second are a tenth of a second. With two channels of two bytes that
    // makes 17640 bytes.
    for (int f = 0; f < 4410; ++f) {
        const auto value = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * f / 44100.0)));
        for (int channel = 0; channel < 2; ++channel) {
            // Low byte first: 12000 is 0x2EE0 and goes in as E0, 2E.
            samples.push_back(std::uint8_t(value & 0xFF));
            samples.push_back(std::uint8_t((value >> 8) & 0xFF));
        }
    }
    platform::wave::WaveBuffer buffer;
    // The buffer only points at the samples, so the vector must neither grow nor go away until the
    // buffer is done.
    buffer.data = samples.data();
    buffer.length = std::uint32_t(samples.size());
    ASSERT_EQ(out->open(format), platform::wave::WaveResult::Ok);
    ASSERT_EQ(out->write(buffer), platform::wave::WaveResult::Ok);
    // The limit lies below the peak of 12000, so the meter need not be read at the exact crest,
    // but it has to be read while the sound plays.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return wave->MeterLeft->value() > 10000; }));
    EXPECT_GT(wave->MeterRight->value(), 10000);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return buffer.done(); }));
    ASSERT_EQ(out->close(), platform::wave::WaveResult::Ok);
}

namespace {

// An emulated drive's analogue output as the card hears it: a steady
// square wave at a fixed level on both channels.
class SquareCd final : public card::CdLineSource {
public:
    bool soundingAfter(std::uint64_t) override { return true; }
    // Fills frames pairs of samples, so out needs room for twice that many. The sign depends on
    // the absolute position from + i and flips after 50 frames: frames 0 to 49 are -16000, 50 to
    // 99 are 16000. A call that starts at 40 gives ten low frames and then goes high, so blocks
    // join without a jump in phase.
    void renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out) override
    {
        for (std::uint32_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = ((from + i) / 50) % 2 ? 16000 : -16000;
    }
};

// Records a moment through wave-in and gives the loudest sample.
int captureLoudness()
{
    // Gives -1 when wave-in can't be opened, fed or started. That is neither 0 nor positive, so
    // the callers' first checks fail instead of taking it for silence.
    std::unique_ptr<platform::wave::WaveIn> in = platform::wave::WaveIn::create();
    const platform::wave::WaveFormat format{};
    // 8820 bytes are 2205 stereo frames, a twentieth of a second at 44.1 kHz.
    std::vector<std::uint8_t> bytes(8820);
    platform::wave::WaveInBuffer block;
    block.data = bytes.data();
    block.length = std::uint32_t(bytes.size());
    if (in->open(format) != platform::wave::WaveResult::Ok || in->addBuffer(block) != platform::wave::WaveResult::Ok
        || in->start() != platform::wave::WaveResult::Ok)
        return -1;
    testsupport::processEventsUntil([&] { return block.done(); });
    (void)in->close();
    int loudest = 0;
    // Only the bytes reported as recorded are read, and an odd last byte is skipped. Bytes 80, 3E
    // join to 0x3E80 = 16000. Widening to int before abs lets -32768 become 32768, which 16 bits
    // can't hold.
    for (std::uint32_t i = 0; i + 1 < block.bytesRecorded; i += 2)
        loudest = std::max(loudest, std::abs(int(std::int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8)))));
    return loudest;
}

} // namespace

// The recording monitor's way: the window on its recording page, the CD
// selected and its slider raised, and an analog capture gets louder.
TEST_F(MixerWindowTest, SelectingAndRaisingTheCdLineMakesAnAnalogCaptureLouder)
{
    auto cd = std::make_shared<SquareCd>();
    card::addCdSource(cd);
    card::setClockRate(20);
    // The start is a silent source and a low CD line: 0x0800 is 2048 of 65535, about a
    // thirty-second of full level. That leaves ample room for the factor of 8 expected after
    // raising it.
    card::setRecordingSource(card::Line::Microphone);
    card::setLineVolume(card::Line::CdAudio, 0x0800);

    TPlatewiseFrm7 form(exeDir());
    form.ShowRecordingMixer();
    ASSERT_NE(MixerFrmF, nullptr);
    EXPECT_EQ(MixerFrmF->EP1->currentWidget(), MixerFrmF->TabSheet2);
    TMixerBlock *cdColumn = column(*MixerFrmF, platform::mixer::Side::Recording, Line::CdAudio);
    ASSERT_NE(cdColumn, nullptr);

    // The CD sounds all the while, so 0 also shows that a line not selected stays out of the
    // recording.
    EXPECT_EQ(captureLoudness(), 0) << "the microphone is silent";
    cdColumn->CheckBox->click();
    EXPECT_EQ(card::recordingSource(), card::Line::CdAudio);
    const int quiet = captureLoudness();
    EXPECT_GT(quiet, 0);
    cdColumn->VolumeSlider->setValue(TMixerBlock::VolumeSteps);
    const int loud = captureLoudness();
    EXPECT_GT(loud, 8 * quiet);
    // The drive plays at a steady 16000, so at full volume nearly all of it must come through.
    EXPECT_GE(loud, 15000);

    // Wave-in's own level on the master column lowers it again.
    MixerFrmF->RecordBlock->VolumeSlider->setValue(TMixerBlock::VolumeSteps / 2);
    const int lowered = captureLoudness();
    // Above 0 and below half: the master level weakens the capture but does not silence it.
    EXPECT_GT(lowered, 0);
    EXPECT_LT(lowered, loud / 2);
}

// The WAV page's sliders stand for the same mixer controls as the player
// page's, so they follow a change made on the player page, in the sound
// control window or on the card, and the choice of another mixer device.
TEST_F(MixerWindowTest, TheWavPagesSlidersFollowChangesMadeAnywhereAndTheChosenDevice)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.ShowMixerForm(false);
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerFrmF &w = *MixerFrmF;
    TMixerBlock *wave = column(w, platform::mixer::Side::Playback, Line::Wave);
    ASSERT_NE(wave, nullptr);
    // The base type is enough here, since only value, maximum and the enabled state are asked for.
    QAbstractSlider *volume = form.MMMixerSlider1, *bass = form.MMMixerSlider2, *treble = form.MMMixerSlider3;
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    // Order matters: the volume goes to 8 before the wave column raises it to the maximum, and the
    // row that takes the tone controls away comes last because the bass and treble rows need them.
    const Case cases[] = {
        {"player page's volume", [&] { static_cast<QSlider *>(form.mmsVolume)->setValue(8); },
         [&] { return volume->value() == 8; }},
        {"sound control's wave column",
         [&] {
             wave->PanSlider->setValue(0);
             wave->VolumeSlider->setValue(TMixerBlock::VolumeSteps);
         },
         [&] { return volume->value() == volume->maximum(); }},
        {"sound control's bass", [&] { w.BassSlider->setValue(0); }, [&] { return bass->value() == 0; }},
        {"card's treble", [] { card::setTreble(0xFFFF); }, [&] { return treble->value() == treble->maximum(); }},
        {"another device, without tone controls",
         [&] {
             // The card loses its tone controls before the device is chosen, so the choice finds
             // them missing. Volume must stay enabled, which shows that the sliders are switched
             // one by one and not as a group.
             card::setToneControls(false);
             form.SetMainMixerDevice(1);
         },
         [&] { return !bass->isEnabled() && !treble->isEnabled() && volume->isEnabled(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(testsupport::processEventsUntil(c.shown, 2000));
    }
    card::setToneControls(true);
}
