// The CD page's player on an emulated drive, in reader mode (PITREEL.DLL in
// the program folder) and in MCI mode (without it): the buttons move the
// drive's play state and position, and what plays reaches the virtual
// card's CD line.

#include "tests/mainwindow/CDPageFixture.h"

#include "platform/cdrom/DiscImage.h"
#include "platform/vcl/Hints.h"
#include "platform/wave/VirtualCard.h"

namespace {

using namespace cdpage;
namespace card = platform::wave::virtualcard;
using platform::cdrom::AudioMode;

// Adds the virtual card to the CD page fixture. The card is shared by the whole process, so it is
// reset before and after each test, and no play state or clock rate leaks into the next one.
class CDPlayerTest : public CDPageTest {
protected:
    void SetUp() override
    {
        CDPageTest::SetUp();
        card::resetCard();
        card::setClockRate(4);
    }
    void TearDown() override
    {
        card::resetCard();
        CDPageTest::TearDown();
    }
    std::shared_ptr<platform::cdrom::CdDrive> drive() { return platform::cdrom::DriveList::instance().drive(0); }
    platform::cdrom::AudioState state() { return drive()->audioState(); }
    // Track numbers count from 1 and the table's entries from 0, so `number` must be at least 1.
    int trackStart(int number) { return drive()->readToc()->tracks[size_t(number - 1)].lba; }
    void click(QAbstractButton *button)
    {
        // A failed ASSERT leaves only this helper: a disabled button fails the test and is not
        // pressed, but the caller's later steps still run.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }
    int selectedRow(const TPlatewiseFrm7 &form)
    {
        for (int i = 0; i < rows(form); ++i)
            if (form.CDLV->topLevelItem(i)->isSelected())
                return i;
        return -1;
    }
    // Whether the CD line carried the disc's own samples of track `number`
    // over a stretch of the card's clock just now.
    bool lineCarriesTrack(const std::string &cue, int number)
    {
        // The window is the last 4410 frames, a tenth of a second at 44.1 kHz. The subtraction is
        // unsigned, so the card's clock must already be past 4410.
        const std::uint64_t now = card::clockFrames();
        const std::uint32_t frames = 4410;
        std::vector<std::int16_t> line(frames * 2);
        card::renderLine(card::Line::CdAudio, now - frames, frames, line.data());
        const auto disc = platform::cdrom::DiscImage::load(cue);
        // A CD sector holds 588 stereo frames of 4 bytes (2352 bytes). The searched range runs
        // from the track's first sector to the disc's lead-out.
        const std::int64_t first = std::int64_t(trackStart(number)) * 588;
        const std::int64_t span = std::int64_t(disc->leadOut()) * 588 - first;
        std::vector<std::int16_t> samples(std::size_t(span) * 2);
        disc->readBytes(first * 4, std::size_t(span) * 4, reinterpret_cast<std::uint8_t *>(samples.data()));
        // Slides one stereo frame at a time and wants an exact match of the window, because the
        // play position is not known to the frame.
        for (std::int64_t at = 0; at + frames <= span; ++at)
            if (std::equal(line.begin(), line.end(), samples.begin() + at * 2))
                return true;
        return false;
    }

    // The whole round through the buttons, the same in both modes but for
    // the MCI hints.
    void playPauseSkipAndStop(bool mci)
    {
        const std::string cue = disc("a", "--tracks 3 --lengths 30,30,30");
        useDrives({cue});
        auto form = start();
        // Proves that the start chose the mode the caller prepared; otherwise both tests could
        // exercise the same one.
        ASSERT_EQ(form->Settings.MPMode, mci);
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));

        // Nothing selected: nothing plays.
        form->CDLV->clearSelection();
        click(form->CDPlayPause);
        EXPECT_EQ(state().mode, AudioMode::Stopped);

        // Row 1 is track 2, a middle track, so the first Next below can move on without wrapping.
        form->CDLV->topLevelItem(1)->setSelected(true);
        click(form->CDPlayPause);
        EXPECT_EQ(state().mode, AudioMode::Playing);
        EXPECT_EQ(state().track, 2);
        EXPECT_EQ(vcl::hintOf(form->CDPlayPause), "Pause|Pause " + QString(mci ? "" : "CD ") + "play");
        EXPECT_TRUE(form->CDStop->isEnabled() && form->CDPrevious->isEnabled() && form->CDNext->isEnabled());
        // 75 sectors are one second of audio, so the window compared next lies well inside the
        // playing track.
        ASSERT_TRUE(waitFor([&] { return state().position > trackStart(2) + 75; }));
        EXPECT_TRUE(lineCarriesTrack(cue, 2)) << "the CD line does not carry the track";

        click(form->CDPlayPause);
        EXPECT_EQ(state().mode, AudioMode::Paused);
        EXPECT_EQ(vcl::hintOf(form->CDPlayPause), mci ? "Resume|Resume play" : "Resume|Resume CD play");
        const int paused = state().position;
        // The line falls silent while paused.
        const std::uint64_t pausedAt = card::clockFrames();
        // Waiting for 8820 frames puts the last 4410 wholly after the pause. The buffer starts
        // filled with ones, so zeros show that the card really wrote silence.
        ASSERT_TRUE(waitFor([&] { return card::clockFrames() > pausedAt + 8820; }));
        std::vector<std::int16_t> quiet(4410 * 2, 1);
        card::renderLine(card::Line::CdAudio, card::clockFrames() - 4410, 4410, quiet.data());
        EXPECT_EQ(quiet, std::vector<std::int16_t>(4410 * 2, 0));
        EXPECT_EQ(state().position, paused);
        click(form->CDPlayPause);
        EXPECT_EQ(state().mode, AudioMode::Playing);
        EXPECT_GE(state().position, paused);

        // Next and previous wrap around the disc's ends.
        click(form->CDNext);
        // From track 2, Next gives 3, then wraps to 1, and Previous wraps back to 3. The selected
        // row follows as track number less one.
        EXPECT_EQ(state().track, 3);
        EXPECT_EQ(selectedRow(*form), 2);
        EXPECT_EQ(vcl::hintOf(form->CDPlayPause), "Pause|Pause CD play");
        click(form->CDNext);
        EXPECT_EQ(state().track, 1);
        EXPECT_EQ(selectedRow(*form), 0);
        click(form->CDPrevious);
        EXPECT_EQ(state().track, 3);
        EXPECT_EQ(selectedRow(*form), 2);

        click(form->CDStop);
        EXPECT_EQ(state().mode, AudioMode::Stopped);
        EXPECT_EQ(vcl::hintOf(form->CDPlayPause), "Play CD|Play CD track currently selected");
        EXPECT_FALSE(form->CDStop->isEnabled() || form->CDPrevious->isEnabled() || form->CDNext->isEnabled());
        EXPECT_FALSE(form->CDPlaying || form->CDPaused);

        // A track played to its end: the poll puts the player back.
        card::setClockRate(120);
        // Row 2 is still selected, so the last track plays, at the raised clock rate to keep the
        // wait for its end short. No button is pressed after this; only the poll can clear
        // CDPlaying.
        click(form->CDPlayPause);
        EXPECT_TRUE(form->CDPlaying);
        ASSERT_TRUE(waitFor([&] { return !form->CDPlaying; })) << "the end of the track was not noticed";
        EXPECT_EQ(state().mode, AudioMode::Stopped);
        EXPECT_FALSE(form->CDStop->isEnabled());
        EXPECT_EQ(vcl::hintOf(form->CDPlayPause), "Play CD|Play CD track currently selected");
    }
};

TEST_F(CDPlayerTest, ReaderModeButtonsPlayPauseSkipAndStop)
{
    // Must come before the window is started, which happens inside the shared round, since the
    // start picks the mode from the program folder.
    withPitreel();
    playPauseSkipAndStop(false);
}

TEST_F(CDPlayerTest, MciModeButtonsPlayPauseSkipAndStop)
{
    playPauseSkipAndStop(true);
}

TEST_F(CDPlayerTest, ReaderModeRefusesToPlayADataTrack)
{
    withPitreel();
    useDrives({disc("a", "--tracks 2 --lengths 10 --data-track")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    // A start selects a track by default. Without clearing it, the audio track in row 0 would be
    // selected along with the data track in row 1.
    form->CDLV->clearSelection();
    form->CDLV->topLevelItem(1)->setSelected(true);
    click(form->CDPlayPause);
    EXPECT_EQ(texts().back(), "Cannot play CD data as audio!");
    EXPECT_EQ(state().mode, AudioMode::Stopped);
    EXPECT_FALSE(form->CDStop->isEnabled());
}

} // namespace
