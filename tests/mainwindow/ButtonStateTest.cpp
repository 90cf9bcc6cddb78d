/*
 * Changes radio buttons and check boxes without a mouse click and looks for what their handlers do
 * in the main window, the setup window and the sound control. One table of cases drives it all,
 * with a change and an expected effect in each. The cases share the same open windows and the
 * emulated sound card, so each starts from the state the one before it left, and their order
 * matters.
 */
#include "mainwindow/CoTipCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/finalMain.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/wave/VirtualCard.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

// Radio buttons and check boxes act on their change of state, however it
// came: an assistive tool's toggle or a program setting the state, not only
// the mouse's click (or the keys that stand for one).

namespace card = platform::wave::virtualcard;

namespace {

// What an assistive tool does: the button's own accessible toggle action.
void toggleAccessibly(QAbstractButton *button)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    // A failed assertion here ends only this helper; the case that called it still goes on to
    // check its effect, which then fails too.
    ASSERT_TRUE(face && face->actionInterface());
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// setChecked emits toggled but not clicked, so a handler tied to the click would stay silent. It
// emits nothing when the state is already set, so a case has to start from the opposite state.
void check(QAbstractButton *button)
{
    button->setChecked(true);
}

class ButtonStateTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    // The card's state belongs to the process, not to the fixture, so it is put back both before
    // and after a test: a mute or recording source set here must not reach the next one.
    void SetUp() override { card::resetCard(); }
    void TearDown() override { card::resetCard(); }
};

TEST_F(ButtonStateTest, HandlersRunOnEveryChangeOfState)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.show();
    form.Settings.ShowCoTip = true;

    // The copyright hint is modal: it is closed as soon as it shows.
    int hints = 0;
    // The timer repeats because the hint opens twice, in the first and third cases. It keeps
    // firing inside the hint's own event loop, while the change that opened the hint is still
    // waiting for it to close.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The cast gives null when no modal window is up or it is of another type, so those ticks
        // neither count nor click.
        if (auto *tip = qobject_cast<TCoTipFrm *>(QApplication::activeModalWidget())) {
            ++hints;
            tip->Button1->click();
        }
    });
    answer.start();

    TSetupFrm setup(&form);
    // Selectable drive and digital reading are the starting point; the playback case below needs
    // digital to be set, or its toggle would not be a change to playback.
    setup.rgCDMode->SetItemIndex(TSetupFrm::cdSelectable);
    setup.rgReadMode->SetItemIndex(TSetupFrm::rmDigital);
    setup.show();
    // isVisible is true only when the parents are shown as well, so this can hold only after
    // setup.show().
    auto extractionShown = [&] {
        return setup.rgCopyMode->Box()->isVisible() && setup.comboDeviceType->isVisible()
               && setup.BlockCount->isVisible() && !setup.lblComment->isVisible();
    };

    form.SpeedButton1Click();
    ASSERT_NE(MixerFrmF, nullptr);
    TMixerBlock *cdPlay = nullptr, *micRecord = nullptr;
    // The blocks are found by side and line rather than by place in the column, so a changed
    // layout does not break the test.
    for (TMixerBlock *block : MixerFrmF->ColumnBlocks()) {
        if (block->side() == platform::mixer::Side::Playback && block->line() == platform::mixer::Line::CdAudio)
            cdPlay = block;
        if (block->side() == platform::mixer::Side::Recording && block->line() == platform::mixer::Line::Microphone)
            micRecord = block;
    }
    ASSERT_TRUE(cdPlay && micRecord);

    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool()> effect;
    };
    const Case cases[] = {
        {"custom copyright by an assistive tool: the hint, then the edit opens",
         [&] { toggleAccessibly(form.RBCustom); },
         [&] { return hints == 1 && form.CopyrightInfo->isEnabled(); }},
        {"default copyright set by a program: the edit locks with the default text",
         [&] { check(form.RBDefault); },
         [&] {
             return form.RBDefault->isChecked() && !form.CopyrightInfo->isEnabled()
                    && form.CopyrightInfo->text() == "No CD information available";
         }},
        {"custom copyright set by a program", [&] { check(form.RBCustom); },
         [&] { return hints == 2 && form.CopyrightInfo->isEnabled(); }},
        {"setup, playback by an assistive tool: the comment replaces the extraction controls",
         [&] { toggleAccessibly(setup.rgReadMode->Button(TSetupFrm::rmPlayback)); },
         [&] {
             return !extractionShown() && setup.lblComment->isVisible()
                    && setup.lblComment->text().startsWith("From the CD-ROM drive you select");
         }},
        {"setup, digital extraction set by a program", [&] { check(setup.rgReadMode->Button(TSetupFrm::rmDigital)); },
         extractionShown},
        {"setup, default drive only by an assistive tool: playback forced, reading locked",
         [&] { toggleAccessibly(setup.rgCDMode->Button(TSetupFrm::cdDefaultOnly)); },
         [&] {
             return setup.rgReadMode->ItemIndex() == TSetupFrm::rmPlayback && !setup.rgReadMode->Box()->isEnabled()
                    && setup.lblComment->text().startsWith("Tunemill will play and record");
         }},
        {"setup, selectable drive set by a program: reading unlocked",
         [&] { check(setup.rgCDMode->Button(TSetupFrm::cdSelectable)); },
         [&] { return setup.rgReadMode->Box()->isEnabled(); }},
        {"sound control, CD mute by an assistive tool", [&] { toggleAccessibly(cdPlay->CheckBox); },
         [] { return card::lineState(card::Line::CdAudio).mute; }},
        {"sound control, CD mute cleared by a program", [&] { cdPlay->CheckBox->setChecked(false); },
         [] { return !card::lineState(card::Line::CdAudio).mute; }},
        {"sound control, microphone recorded, set by a program", [&] { check(micRecord->CheckBox); },
         [] { return card::recordingSource() == card::Line::Microphone; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // No events are processed between change and effect, so a handler has to finish its work
        // before the change returns.
        EXPECT_TRUE(c.effect());
    }
    MixerFrmF->close();
}

} // namespace
