#include "catalog/CDInfoManager.h"
#include "mainwindow/IntroCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SplashFrmCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::writeFile;

namespace {

class SplashTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    std::string exeDir() const { return program.path().string() + "/"; }
    void fileOneTitle()
    {
        const fs::path folder = program / "RealAudio files";
        fs::create_directories(folder);
        writeFile(folder / "A_B.ra", "OggS");
        TRAInfoManager titles;
        titles.SetIniFileName((folder / "TMXRAFDB.ini").string());
        titles.AddTitle("A", "B", "1:00", "mono", "(c)", (folder / "A_B.ra").string(), 4, 60);
    }
};

// Notes whether the splash was still there when a form came up.
class SplashWatch : public vcl::ScriptedMessagePresenter {
public:
    QPointer<QWidget> *splash = nullptr;
    std::vector<bool> splashThere;
    int presentForm(QDialog &form) override
    {
        splashThere.push_back(splash && !splash->isNull());
        return vcl::ScriptedMessagePresenter::presentForm(form);
    }
};

// An empty catalogue: the welcome box comes once after the first show,
// after the splash is freed (a modal box would keep a splash whose freeing
// waits for the event loop), and turns to the CD page with disc polling
// on; another show of the same run brings no second box.
TEST_F(SplashTest, EmptyCatalogueWelcomesOnceAndLandsOnTheCDPage)
{
    SplashWatch watch;
    TPlatewiseFrm7 form(exeDir());
    watch.splash = &form.SplashFrm;
    ASSERT_TRUE(qobject_cast<TSplashFrm *>(form.SplashFrm.data()));
    EXPECT_TRUE(form.SplashFrm->isVisible()) << "shown while the window is made";
    form.show();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !watch.forms.empty(); }));
    EXPECT_EQ(watch.forms, std::vector<QString>{"IntroFrm"});
    EXPECT_EQ(watch.splashThere, std::vector<bool>{false}) << "the splash is gone before the welcome box shows";
    EXPECT_EQ(form.EP1->currentWidget(), form.TabSheet1);
    EXPECT_TRUE(form.Timer1.enabled()) << "disc polling runs";
    EXPECT_FALSE(form.tmrScreen1.enabled());

    form.hide();
    form.show();
    QTest::qWait(50);
    EXPECT_FALSE(form.tmrScreen1.enabled());
    EXPECT_EQ(watch.forms.size(), 1u);
}

TEST_F(SplashTest, CatalogueWithTitlesStaysOnThePlayerPage)
{
    fileOneTitle();
    TPlatewiseFrm7 form(exeDir());
    form.show();
    EXPECT_FALSE(form.tmrScreen1.enabled());
    QTest::qWait(50);
    EXPECT_TRUE(presenter.forms.empty());
    EXPECT_EQ(form.EP1->currentWidget(), form.TabSheet2);
    EXPECT_FALSE(form.SplashFrm.isNull()) << "kept until the program ends";
}

// A splash freed before the welcome box runs is not released twice.
TEST_F(SplashTest, WelcomeBoxAfterTheSplashIsGone)
{
    TPlatewiseFrm7 form(exeDir());
    delete form.SplashFrm.data();
    form.tmrScreen1Timer();
    EXPECT_EQ(presenter.forms, std::vector<QString>{"IntroFrm"});
    EXPECT_EQ(form.EP1->currentWidget(), form.TabSheet1);
}

TEST_F(SplashTest, SplashLaysOutAroundItsLogoAndHidesOnClickOrTimer)
{
    TPlatewiseFrm7 form(exeDir());
    auto *splash = qobject_cast<TSplashFrm *>(form.SplashFrm.data());
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    // The page's pictures, wherever the page is built.
    form.EP1->setCurrentWidget(form.TabSheet3);
    EXPECT_EQ(splash->Image1->size(), form.imgLogo->size());
    EXPECT_EQ(splash->imgReal->pos(), form.imgReal->pos());
    const QRect border = splash->borderPanel->geometry(), name = splash->MMLabel2->geometry(),
                version = splash->Label1->geometry();
    EXPECT_EQ(border.size(), splash->Image1->size() + QSize(3, 3));
    EXPECT_EQ(splash->Panel2->width(), border.width() + 2 * border.left());
    EXPECT_EQ(name.top(), border.top() + border.height() - 10);
    EXPECT_EQ(name.left(), (splash->Panel2->width() - name.width()) / 2);
    EXPECT_TRUE(splash->Label1->text().startsWith("Version 1.1.4 \u00A9"));
    EXPECT_EQ(version.top(), name.top() + name.height() - 8);
    EXPECT_EQ(splash->Panel2->height(), version.top() + version.height() + 5);
    EXPECT_EQ(splash->size(), QSize(splash->Panel2->width() + 2 * splash->Panel2->x() - 1,
                                    splash->Panel2->height() + 2 * splash->Panel2->y() + 1));

    // A click on any bound part hides it at once; the timer's tick after
    // that changes nothing.
    EXPECT_TRUE(splash->Timer1.enabled());
    QTest::mouseClick(splash->MMLabel2, Qt::LeftButton);
    EXPECT_FALSE(splash->isVisible());
    splash->Timer1Timer();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->Timer1.enabled());
    EXPECT_EQ(form.SplashFrm.data(), splash) << "hidden, not freed";

    // Shown again, it hides itself when its timer runs out.
    splash->show();
    EXPECT_TRUE(splash->Timer1.enabled());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !splash->isVisible(); }));
    EXPECT_FALSE(splash->Timer1.enabled());
}

TEST_F(SplashTest, WelcomeBoxSaysWhatToDoFirst)
{
    TIntroFrm intro;
    EXPECT_EQ(intro.windowTitle(), "Welcome to Tunemill !");
    EXPECT_EQ(intro.Label1->text(),
              "As of now, you have no streamed titles to play.\r\n\r\nThe first thing to do is to stream tracks from a "
              "favorite CD onto your PC hard drive.  At first, try a short track.\r\n\r\nPlease insert a CD into your "
              "CD-ROM drive and click OK.");
    EXPECT_GE(intro.width(), 289);
    EXPECT_GE(intro.height(), 219);
    intro.show();
    intro.Button1->click();
    EXPECT_EQ(intro.result(), QDialog::Accepted);
}

} // namespace
