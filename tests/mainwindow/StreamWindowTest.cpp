#include "mainwindow/PWXMainCode.h"
#include "mainwindow/CoTipCode.h"
#include "mainwindow/SetupCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace {
class StreamWindowTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    // Runs the setup dialog from the window, changing it with `change` and
    // closing it with OK or Cancel.
    void runSetup(TPlatewiseFrm7 &form, bool ok, const std::function<void(TSetupFrm &)> &change)
    {
        // Queued before sbtnSetupClick because that call returns only when the dialog has closed.
        // The references it captures stay valid for the same reason: this function is still
        // waiting there.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TSetupFrm *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            change(*dialog);
            ok ? dialog->accept() : dialog->reject();
        });
        form.sbtnSetupClick();
    }
};
} // namespace

TEST_F(StreamWindowTest, SetupAppliesOnlyOnOkAndKeepsReaderValuesOutsideExtraction)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    CDDeviceFound = true;
    // The start values differ from what the dialogs below enter (20 against 5 blocks, device 1
    // against 7), so a value that slips through shows up.
    form.Settings.MPMode = false;
    form.Settings.CDDAMode = true;
    form.Settings.BlockCount = 20;
    form.Settings.DeviceType = 1;
    form.Settings.PerfectPlay = true;

    runSetup(form, false, [](TSetupFrm &d) {
        d.rgCDMode->Button(TSetupFrm::cdDefaultOnly)->click();
        d.CheckBox1->setChecked(false);
        d.BlockCount->setValue(5);
    });
    EXPECT_FALSE(form.Settings.MPMode) << "Cancel changes nothing";
    EXPECT_TRUE(form.Settings.CDDAMode);
    EXPECT_TRUE(form.Settings.PerfectPlay);
    EXPECT_EQ(form.Settings.BlockCount, 20);

    runSetup(form, true, [](TSetupFrm &d) {
        d.rgReadMode->Button(TSetupFrm::rmPlayback)->click();
        d.BlockCount->setValue(5);
        d.comboDeviceType->setCurrentIndex(7);
        d.CheckBox2->setChecked(true);
    });
    EXPECT_FALSE(form.Settings.CDDAMode);
    EXPECT_FALSE(form.Settings.MPMode);
    EXPECT_TRUE(form.Settings.SelectiveRecording);
    EXPECT_EQ(form.Settings.BlockCount, 20) << "playback leaves the reader's values alone";
    EXPECT_EQ(form.Settings.DeviceType, 1);
    EXPECT_EQ(form.Label6->text(), "Playback");

    // The same 5 and 7 as in the playback run; this time digital reading is chosen, so the mode
    // alone decides that they are taken.
    runSetup(form, true, [](TSetupFrm &d) {
        d.rgReadMode->Button(TSetupFrm::rmDigital)->click();
        d.BlockCount->setValue(5);
        d.comboDeviceType->setCurrentIndex(7);
        d.rgCopyMode->Button(1)->click();
    });
    EXPECT_TRUE(form.Settings.CDDAMode);
    EXPECT_EQ(form.Settings.BlockCount, 5);
    EXPECT_EQ(form.Settings.DeviceType, 7);
    EXPECT_EQ(form.Settings.CopyMode, SettingsCopyMode::cmBurst);
    EXPECT_EQ(form.Label6->text(), "CD reading");
    // This flag lives outside the form and would carry over into later tests.
    CDDeviceFound = false;
}

TEST_F(StreamWindowTest, SuspendIsRefusedOnlyWhileARunGoesOn)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    struct Case { bool nt; unsigned msg; uintptr_t wParam; intptr_t refused; };
    // IsNT decides both the message and the refusal value. Each pair gives 0 again once the
    // streaming state is switched off.
    const Case cases[] = {{true, 0x0048, 1, -1}, {false, 0x0218, 0, 0x424D5144}};
    for (const Case &c : cases) {
        form.IsNT = c.nt;
        form.SetStreamingUI(true);
        EXPECT_EQ(form.WndProc(c.msg, c.wParam, 0), c.refused);
        form.SetStreamingUI(false);
        EXPECT_EQ(form.WndProc(c.msg, c.wParam, 0), 0);
    }
    // Message 0 never matches a message that was not registered.
    form.RARAXErrMsg = 0;
    form.WndProc(0, 0, 0);
    EXPECT_FALSE(form.tmrTonepressError.enabled());
}

// Choosing the custom copyright shows the hint until its check box switches
// it off; the default choice puts the default text back and locks the edit.
TEST_F(StreamWindowTest, CustomCopyrightShowsTheHintUntilItIsSwitchedOff)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.Settings.ShowCoTip = true;
    form.CopyrightInfo->setText(QStringLiteral("something typed"));
    int shown = 0;
    QString hint;
    QTimer answer;
    // The timer repeats because the hint can open on more than one click. On ticks without a
    // TCoTipFrm it does nothing, so a click that shows no hint leaves the count alone.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *tip = qobject_cast<TCoTipFrm *>(QApplication::activeModalWidget())) {
            ++shown;
            hint = tip->Label1->text();
            // The count has already gone up here, so the box stays clear at the first hint and is
            // ticked at the second.
            tip->CB1->setChecked(shown == 2); // the second time: do not show again
            tip->Button1->click();
        }
    });
    answer.start();

    form.RBCustom->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Please enter the copyright information to be embedded in the "
                                               "RealAudio\u00AE stream files you are creating.\r\n\r\n")))
        << hint.toStdString();
    EXPECT_TRUE(form.CopyrightInfo->isEnabled());
    EXPECT_TRUE(form.Settings.ShowCoTip);

    form.RBDefault->click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(form.CopyrightInfo->isEnabled());
    EXPECT_EQ(form.CopyrightInfo->text(), QStringLiteral("No CD information available"));

    form.RBCustom->click();
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(form.Settings.ShowCoTip);
    // Going through the default choice first makes the next click on RBCustom a real change of
    // choice.
    form.RBDefault->click();
    form.RBCustom->click();
    EXPECT_EQ(shown, 2) << "the hint came back after it was switched off";
    EXPECT_TRUE(form.CopyrightInfo->isEnabled());
}
