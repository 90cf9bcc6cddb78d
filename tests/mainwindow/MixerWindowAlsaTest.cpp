#include "mainwindow/PWXMainCode.h"
#include "mainwindow/finalMain.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

// ALSA reads its configuration once per process: here a default PCM that
// plays into a file and no card, so there is no mixer to open.
class MixerWindowAlsaTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    testsupport::TempDir alsa;
    vcl::ScriptedMessagePresenter presenter;

    void SetUp() override
    {
        testsupport::useAlsaConfig("pcm.!default {\n"
                                   "  type file\n"
                                   "  slave.pcm { type null }\n"
                                   "  file \"" + (alsa / "out.wav").string() + "\"\n"
                                   "}\n");
        unsetenv("TUNEMILL_AUDIO");
        unsetenv("TUNEMILL_ALSA_DEVICE");
    }
    void TearDown() override { setenv("TUNEMILL_AUDIO", "virtual", 1); }
};

} // namespace

TEST_F(MixerWindowAlsaTest, AMixerThatFailsToOpenIsReportedAndLeavesNoWindow)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.ShowMixerForm(false);
    EXPECT_EQ(MixerFrmF, nullptr);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TMixerFrmF *>(w), nullptr) << "no half-made window is left";
    const std::vector<QString> texts = presenter.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Unable to open Sound Control\r\n\r\nNo mixer device is available.");
    EXPECT_EQ(presenter.requests.back().type, vcl::MsgDlgType::Error);

    // The next request tries again rather than finding a stale window.
    form.SpeedButton1->click();
    EXPECT_EQ(MixerFrmF, nullptr);
    EXPECT_EQ(presenter.texts().back(), texts.back());
}
