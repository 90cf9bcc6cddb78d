/*
 * Tests the main window as a whole: its layout, what start-up does to the program folder, when the
 * disc is polled, how errors are shown, what is stored at the close, and the messages exchanged
 * with other programs' windows. The constructor does the start-up work on the folder it is given,
 * so a test writes its files first and builds the form afterwards. show() and close() then drive
 * the later stages, and results are read from the form's public members, from Tunemill.ini and
 * from the scripted presenter. Other programs are played by windows made in this process.
 */
#include "audio/MMCDRead.h"
#include "catalog/CDInfoManager.h"
#include "mainwindow/OnceOnly.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/Trace.h"
#include "platform/vcl/AppEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {
// The program folders of these tests hold no PITREEL.DLL.
const QString kMissingPitreel = QStringLiteral("Unable to load PITREEL.DLL");
const QString kMissingTonepress = QStringLiteral(
    "A critical file (\"Tonepress.exe\") is missing from Tunemill's directory!\r\n\r\n"
    "Tunemill cannot stream CD tracks without Tonepress.exe being present.\r\n\r\n"
    "Please reinstall Tunemill if necessary.");

// The form is left to each test, since the files it finds in the folder decide how it starts. As
// members of the fixture, the folder and the presenter outlive any form made in a test body.
class MainWindowTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    std::string exeDir() const { return program.path().string() + "/"; }
    std::vector<QString> texts() const
    {
        return presenter.texts();
    }
};

} // namespace

TEST_F(MainWindowTest, DesignSizeFourPagesAndBoldStatusBar)
{
    TPlatewiseFrm7 form(exeDir());
    EXPECT_EQ(PlatewiseFrm7, &form);
    EXPECT_EQ(form.windowTitle(), "Tunemill");
    // The frame accounts for the difference: 600 - 592 = 8 pixels across and 414 - 387 = 27 down.
    EXPECT_EQ(form.size(), QSize(592, 387)) << "600 x 414 outside, 592 x 387 inside";
    EXPECT_EQ(form.minimumSize(), QSize(592, 387));
    EXPECT_EQ(form.font().pixelSize(), 11);

    ASSERT_EQ(form.EP1->count(), 4);
    const QStringList captions = {"Jukecrate", "CD streaming", "Wav file streaming", "Information and help"};
    // The order of the tabs is not that of the member names: TabSheet2 is the player page and
    // comes ahead of TabSheet1, the CD page.
    QWidget *pages[] = {form.TabSheet2, form.TabSheet1, form.tsWav, form.TabSheet3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form.EP1->tabText(i), captions[i]);
        EXPECT_EQ(form.EP1->widget(i), pages[i]);
    }
    EXPECT_EQ(form.EP1->tabToolTip(0), "Organize and play RealAudio(R) titles");
    EXPECT_EQ(form.EP1->currentWidget(), form.TabSheet2) << "the player page comes first";
    EXPECT_TRUE(form.StatusBar1->font().bold());
    EXPECT_EQ(form.RegMark, QString::fromUtf8("\xC2\xAE"));
    // The streaming groups of the CD and WAV pages carry the mark in their captions.
    ASSERT_TRUE(form.Label5 && form.Label23);
    EXPECT_EQ(form.Label5->title(), "3. Stream track(s) to RealAudio\u00AE");
    EXPECT_TRUE(form.TabSheet1->isAncestorOf(form.Label5));
    EXPECT_EQ(form.Label23->title(), "3. Stream Wav file to RealAudio\u00AE");
    EXPECT_TRUE(form.tsWav->isAncestorOf(form.Label23));

    form.show();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    EXPECT_EQ(form.size(), QSize(592, 387)) << "the first show keeps the designed client area";
    // The page control fills the client area above the status bar.
    EXPECT_EQ(form.EP1->geometry().bottom() + 1, form.StatusBar1->geometry().top());
    EXPECT_EQ(form.EP1->width(), 592);
}

TEST_F(MainWindowTest, StartUpPreparesTheProgramFolder)
{
    // A job file in the program folder may be another desktop's.
    writeFile(program / "RAXDAT.txt", "old job\r\n");
    writeFile(program / "Tips.txt", "First tip\r\nSecond tip\r\n");
    // The form is never shown in this test, so all that follows is the work of the constructor.
    TPlatewiseFrm7 form(exeDir());
    EXPECT_EQ(testsupport::readFile(program / "RAXDAT.txt"), "old job\r\n");
    EXPECT_TRUE(fs::is_directory(program / "RealAudio files"));
    EXPECT_EQ(form.RAFilesDir, exeDir() + "RealAudio files");
    EXPECT_EQ(form.RequestFileName, (env.desktop() / ("RAXDAT-" + form.EncoderKey + ".txt")).string())
        << "the run's own job file, in the desktop's private folder";
    EXPECT_EQ(form.SettingsFile, exeDir() + "Tunemill.ini");
    // No Tunemill.ini lies in the folder; where one exists, even with nothing but a position, the
    // flag is false.
    EXPECT_TRUE(form.FirstRun);
    EXPECT_EQ(form.Tips, QStringList({"First tip", "Second tip"}));
    EXPECT_EQ(form.PlayingListId, "-2");
    // Without Tonepress.exe the program says so and runs on unregistered.
    ASSERT_EQ(texts(), (std::vector<QString>{kMissingPitreel, kMissingTonepress}));
    EXPECT_EQ(presenter.requests[1].type, vcl::MsgDlgType::Error);
    EXPECT_EQ(form.RACloseMsg, 0u);
}

TEST_F(MainWindowTest, StartUpDropsTitlesWhoseFilesAreGoneAndTheirPlaylistEntries)
{
    const fs::path folder = program / "RealAudio files";
    fs::create_directories(folder);
    // Only this title gets a file. The other is entered in the catalogue with a path at which
    // nothing was ever written.
    writeFile(folder / "Kept_Title.ra", "OggS");
    TRAInfoManager titles;
    titles.SetIniFileName((folder / "TMXRAFDB.ini").string());
    const std::string kept = titles.AddTitle("Kept", "Title", "1:00", "mono", "(c)", (folder / "Kept_Title.ra").string(), 4, 60);
    const std::string gone = titles.AddTitle("Gone", "Title", "2:00", "mono", "(c)", (folder / "Gone_Title.ra").string(), 4, 120);
    TRAListManager lists;
    lists.SetIniFileName((folder / "RAPLISTS.ini").string());
    lists.SetInfoManager(&titles);
    const std::string list = lists.AddPlayList("Mix");
    // The lost title stands on both sides of the kept one, so a clean-up that removed only its
    // first entry would leave two entries instead of one.
    lists.SetPlayListTitles(list, {gone, kept, gone});

    // The form works with managers of its own on the same two files, so it sees only what the
    // calls above have already written to disk.
    TPlatewiseFrm7 form(exeDir());
    TStringList ids, entries;
    form.RAInfoManager->ListTitleIds(ids);
    EXPECT_EQ(ids, TStringList{kept});
    form.RAListManager->GetPlayListTitles(list, entries);
    EXPECT_EQ(entries, TStringList{kept});
    form.show();
    ASSERT_TRUE(form.CDInfo);
    EXPECT_EQ(form.CDInfo->IniFileName(), "cdplayer.ini");
    EXPECT_EQ(form.CDInfo->CurrentDisc(), "-1");
}

TEST_F(MainWindowTest, MissingTipsFileLeavesOneErrorLineAndNoBox)
{
    TPlatewiseFrm7 form(exeDir());
    EXPECT_EQ(form.Tips, QStringList({"Error loading tips from file \"Tips.txt\"!"}));
    EXPECT_EQ(texts(), (std::vector<QString>{kMissingPitreel, kMissingTonepress}));
}

TEST_F(MainWindowTest, AWindowFolderOfAnotherUserIsNamedInABoxAtStart)
{
    // Only root may give a folder away, so for anyone else the test is skipped and not failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    testsupport::TempDir runtime;
    testsupport::ScopedEnvironment vars;
    const fs::path taken = runtime / "tunemill";
    fs::create_directories(taken);
    ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
    vars.set("TUNEMILL_DESKTOP", "");
    // The window folder is looked for as "tunemill" under this directory, which is where the
    // folder with the foreign owner was put.
    vars.set("XDG_RUNTIME_DIR", runtime.path().string());
    TPlatewiseFrm7 form(exeDir());
    const QString box = QStringLiteral("Tunemill cannot make its window known to Tonepress:\r\n\r\n") +
                        QString::fromStdString(taken.string()) +
                        QStringLiteral(" belongs to another user\r\n\r\nStreaming CD tracks and Wav files will not work.");
    // The order counts: the box about the window folder comes before the two about missing files.
    ASSERT_EQ(texts(), (std::vector<QString>{box, kMissingPitreel, kMissingTonepress}));
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
}

TEST_F(MainWindowTest, TonepressIsStartedFromTheProgramFolder)
{
    const fs::path marker = program / "started";
    // The script writes the number of its arguments, which shows both that it ran and that it was
    // given none.
    writeFile(program / "Tonepress.exe", "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n");
    // Adding the bit keeps the read and write permissions the file already has; the shell needs to
    // read the script.
    fs::permissions(program / "Tonepress.exe", fs::perms::owner_exec, fs::perm_options::add);
    TPlatewiseFrm7 form(exeDir());
    EXPECT_EQ(texts(), std::vector<QString>{kMissingPitreel});
    // The shell creates the file before echo writes to it, so its existence alone is not enough
    // and the size is checked too.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    EXPECT_EQ(readFile(marker), "0\n") << "started without arguments";
}

TEST_F(MainWindowTest, DiscPollingRunsOnlyOnTheCDPageWhileActiveAndNotMinimised)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    EXPECT_FALSE(form.Timer1.enabled());
    form.EP1->setCurrentWidget(form.TabSheet1);
    EXPECT_TRUE(form.Timer1.enabled());
    // Called directly, so the test does not depend on a window manager moving the focus. In the
    // background the CD page is polled every 2500 ms instead of every 500.
    form.FormDeactivate();
    EXPECT_EQ(form.Timer1.interval(), 2500);
    form.FormActivate();
    EXPECT_EQ(form.Timer1.interval(), 500);

    form.showMinimized();
    EXPECT_FALSE(form.Timer1.enabled()) << "minimising stops polling";
    // Restoring has to start the timer again by itself, since no change of page takes place here.
    form.WMRestoreInstance();
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(form.Timer1.enabled()) << "restoring on the CD page starts it";

    form.EP1->setCurrentWidget(form.tsWav);
    EXPECT_FALSE(form.Timer1.enabled());
    form.FormDeactivate();
    EXPECT_EQ(form.Timer1.interval(), 500) << "the interval is left alone off the CD page";
    form.showMinimized();
    form.WMRestoreInstance();
    EXPECT_FALSE(form.Timer1.enabled()) << "restoring on another page does not";

    // A running stream (Abort enabled) keeps polling off after a restore.
    QPushButton abort;
    // A new QPushButton is enabled, which is all the form needs to take a stream as running.
    form.sbtnAbort = &abort;
    form.EP1->setCurrentWidget(form.TabSheet1);
    form.showMinimized();
    form.WMRestoreInstance();
    EXPECT_FALSE(form.Timer1.enabled());
    // The button is declared after the form and so destroyed before it; the form must not keep the
    // pointer.
    form.sbtnAbort = nullptr;
}

TEST_F(MainWindowTest, RestoreInstanceLeavesAWindowThatIsNotMinimisedAlone)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.move(70, 80);
    // Taken after the move, so that a restore which put the window back to its first place would
    // be noticed.
    const QRect before = form.geometry();
    form.WMRestoreInstance();
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
    EXPECT_EQ(form.geometry(), before);
}

TEST_F(MainWindowTest, ResizingPlacesThePlayerControlsFromThePageWidth)
{
    TPlatewiseFrm7 form(exeDir());
    QFrame panel(form.TabSheet2);
    QWidget slider(&panel), shrink(&panel), volume(&panel), bass(&panel), treble(&panel), left(&panel),
        right(&panel), shape(&panel);
    QLabel list(&panel), status(&panel), poslen(&panel), author(&panel), title(&panel);
    // The form is given plain widgets for its player controls, because only their places and
    // widths matter here.
    form.Panel6 = &panel;
    form.PositionSlider = &slider; form.ShrinkFrm = &shrink; form.mmsVolume = &volume;
    form.mmsBass = &bass; form.mmsTreble = &treble; form.LeftLevel = &left; form.RightLevel = &right;
    form.Shape1 = &shape; form.PlayListLabel = &list; form.StatusLabel = &status;
    form.PosLenLabel = &poslen; form.AuthorLabel = &author; form.TitleLabel = &title;
    form.show();
    form.resize(792, 487);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.EP1->width() == 792; }));
    // 792 - 8 - 64 = 720 is the width of the panel, and the other values follow from it: the
    // slider is 720 - 242 = 478 wide and the volume control stands at 720 + 4 = 724.
    const int p6 = 792 - 8 - 64;
    EXPECT_EQ(panel.width(), p6);
    EXPECT_EQ(slider.width(), p6 - 242);
    EXPECT_EQ(shrink.x(), p6 - 12);
    EXPECT_EQ(volume.x(), p6 + 4);
    EXPECT_EQ(bass.x(), p6 + 24);
    EXPECT_EQ(treble.x(), p6 + 44);
    EXPECT_EQ(left.x(), p6 - 25);
    EXPECT_EQ(right.x(), p6 - 13);
    EXPECT_EQ(shape.x(), p6 - 32);
    EXPECT_EQ(list.x(), p6 - 313);
    EXPECT_EQ(status.x(), p6 - 138);
    EXPECT_EQ(poslen.x(), p6 - 166);
    EXPECT_EQ(author.width(), p6 - 323);
    EXPECT_EQ(title.width(), p6 - 173);
    // These two hold the outer size: 792 + 8 = 800 and 487 + 27 = 514, with the frame of the first
    // test.
    EXPECT_EQ(NormalWidth, 800);
    EXPECT_EQ(NormalHeight, 514);

    // Shrunk, the window can be neither widened nor heightened.
    form.Shrunk = true;
    // The limits follow Shrunk only when this runs, so it is called after each change of the flag.
    form.WMGetMinMaxInfo();
    EXPECT_EQ(form.maximumSize(), form.minimumSize());
    form.Shrunk = false;
    form.WMGetMinMaxInfo();
    EXPECT_GT(form.maximumWidth(), 10000);
    // All of these widgets are locals that die before the form, so each pointer is cleared while
    // it is still valid.
    form.Panel6 = nullptr; form.PositionSlider = form.ShrinkFrm = form.mmsVolume = form.mmsBass = nullptr;
    form.mmsTreble = form.LeftLevel = form.RightLevel = form.Shape1 = nullptr;
    form.PlayListLabel = form.StatusLabel = form.PosLenLabel = form.AuthorLabel = form.TitleLabel = nullptr;
}

TEST_F(MainWindowTest, ShowMsgFallsBackToThePlainBoxAndKeepsOutsideTextAsTyped)
{
    TPlatewiseFrm7 form(exeDir());
    presenter.requests.clear();
    // The doubled backslash puts the two characters backslash and n into the text. ShowMsg turns
    // them into a line break, while the angle brackets and the ampersand must come through
    // untouched.
    const QString title = QStringLiteral("<b>AC/DC</b> & <i>T.N.T.</i>\\nsecond line");
    EXPECT_EQ(form.ShowMsg(title, vcl::MsgDlgType::Warning, 4, 0), 1);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text, "<b>AC/DC</b> & <i>T.N.T.</i>\r\nsecond line");
    EXPECT_EQ(presenter.requests[0].caption, "Warning");
    EXPECT_TRUE(presenter.requests[0].stayOnTop);

    // Every box but the plain one now fails, which forces ShowMsg onto its second way.
    presenter.failWhen = [](const vcl::MessageBoxRequest &r) { return !r.plainBox; };
    EXPECT_EQ(form.ShowMsg("Disk full", vcl::MsgDlgType::Error, 4, 0), 0);
    // One request from the first call and two from the second: the styled box that failed at index
    // 1 and the plain one at index 2.
    ASSERT_EQ(presenter.requests.size(), 3u);
    EXPECT_TRUE(presenter.requests[2].plainBox);
    EXPECT_EQ(presenter.requests[2].text, "Disk full");
    EXPECT_EQ(presenter.requests[2].buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::OK});
}

TEST_F(MainWindowTest, UncaughtErrorsReachTheExceptionBox)
{
    TPlatewiseFrm7 form(exeDir());
    presenter.requests.clear();
    // guard() must keep the exception from leaving it; if it did not, the test itself would end
    // here.
    vcl::guard([] { throw std::runtime_error("Drive not ready"); });
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text, "Drive not ready");
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);

    // The CD reader's errors are dropped, unless a track's capture is starting.
    vcl::guard([] { throw audio::EMMCDDAError("Drive busy"); });
    EXPECT_EQ(presenter.requests.size(), 1u);
    // The same error now concerns the user, who has just asked for a track, so the flag on the
    // form decides that it is shown.
    form.CopyStarting = true;
    vcl::guard([] { throw audio::EMMCDDAError("Drive busy"); });
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_EQ(presenter.requests[1].text, "Drive busy");
}

namespace {
// Every device step fails; the close goes on regardless.
class FailingDevicesForm : public TPlatewiseFrm7 {
public:
    using TPlatewiseFrm7::TPlatewiseFrm7;
    std::vector<std::string> steps;
    void StopCDRecorder() override { fail("recorder"); }
    void DoPostEncoding() override { fail("post-encoding"); }
    void UnlockDiscAndStopAudio() override { fail("unlock"); }
    void CloseReaderDevice() override { fail("reader"); }
    void StopAndCloseMCIDrive() override { fail("mci"); }
    // The one override that returns normally. It is also the last step of the close, so its entry
    // shows that the failures before it were survived.
    void ShutdownRAEngine() override { steps.push_back("engine"); }

private:
    void fail(const char *step)
    {
        // Noted before the throw, so the list shows every step that was reached although it did
        // not complete.
        steps.push_back(step);
        throw std::runtime_error(step);
    }
};
} // namespace

TEST_F(MainWindowTest, EveryCloseStepRunsWhenDevicesFail)
{
    FailingDevicesForm form(exeDir());
    form.show();
    // The held file gets a name other than "Track 1.wav", which is why the user's file can be
    // created next to it below and must survive the close.
    form.WaveWork = HeldWorkFile::create(program.path().string(), "Track 1", ".wav");
    form.WaveFileName = form.WaveWork.path();
    writeFile(form.WaveFileName, "RIFF");
    writeFile(program / "Track 1.wav", "the user's");
    presenter.requests.clear();
    form.close();
    EXPECT_TRUE(form.Closing);
    // The order is checked along with the number: each step has to be tried after the one before
    // it has thrown.
    EXPECT_EQ(form.steps, (std::vector<std::string>{"recorder", "post-encoding", "unlock", "reader", "mci", "engine"}));
    EXPECT_FALSE(fs::exists(form.WaveFileName)) << "the pending temporary file is deleted";
    EXPECT_TRUE(fs::exists(program / "Track 1.wav")) << "a file of the user's of the same title stays";
    EXPECT_TRUE(fs::exists(program / "Tunemill.ini")) << "the settings are written";
    EXPECT_TRUE(presenter.requests.empty()) << "guarded steps fail silently";
}

TEST_F(MainWindowTest, FirstCloseWritesEveryKeyButEMailDir)
{
    {
        TPlatewiseFrm7 form(exeDir());
        form.show();
        form.close();
    }
    // Read only after the block, when the form has been closed and destroyed and nothing more will
    // be written.
    const std::string text = readFile(program / "Tunemill.ini");
    // Each key is looked for right after a line end. Without that, "FlavorIndex=-1" would also be
    // found inside "WavFlavorIndex=-1", and a missing key would go unnoticed.
    for (const char *key : {"Left=", "Top=", "DeviceType=0", "BlockCount=26", "CopyMode=1", "CDDAKBPS=150",
                            "CDDAMode=1", "FlavorIndex=-1", "WavFlavorIndex=-1", "RAKBPS=100", "PerfectPlay=1",
                            "SelectiveRecording=0", "WavPerfectPlay=1", "WavSelectiveRecording=0", "TVWidth=120",
                            "TipNumber=1", "ShowCoTip=1", "VisualEffects=1", "ServerIndex=0", "RASindex=0",
                            "Firewall=0", "EMailName=", "EMailServer=", "ProxyName=", "InitialDir="})
        EXPECT_NE(text.find(std::string("\r\n") + key), std::string::npos) << key << " in\n" << text;
    // The first show showed tip 0 (the one error line), so the counter stands at 1.
    EXPECT_EQ(text.find("EMailDir"), std::string::npos);
    // Without a usable CD reader the MCI device takes over, and stays chosen.
    EXPECT_NE(text.find("MPMode=1"), std::string::npos);
}

TEST_F(MainWindowTest, StoredPositionIsUsedWhenOnScreenAndMendedWhenNot)
{
    // The extreme values are the two ends of a 32-bit int, where adding a width or a height to the
    // stored position would overflow.
    struct Case { const char *stored; bool keptAsStored; };
    for (const Case &c : {Case{"[Position]\r\nLeft=70\r\nTop=90\r\n", true},
                          Case{"[Position]\r\nLeft=90000\r\nTop=-90000\r\n", false},
                          Case{"[Position]\r\nLeft=-2147483648\r\nTop=2147483647\r\n", false}}) {
        // Each case replaces the whole file, including whatever a form before it may have stored.
        writeFile(program / "Tunemill.ini", c.stored);
        TPlatewiseFrm7 form(exeDir());
        EXPECT_FALSE(form.FirstRun);
        if (c.keptAsStored)
            EXPECT_EQ(form.pos(), QPoint(70, 90));
        else
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(form.pos())) << c.stored;
    }
}

TEST_F(MainWindowTest, UnreadableSettingsFileStartsWithDefaults)
{
    fs::create_directory(program / "Tunemill.ini"); // a folder where the file should be
    TPlatewiseFrm7 form(exeDir());
    // Reading fails on a folder, and the value must be the same 26 that a first run stores.
    EXPECT_EQ(form.Settings.BlockCount, 26);
    form.show();
    form.close();
    // The close tries to write the settings as well, and must neither remove the folder nor put a
    // file in its place.
    EXPECT_TRUE(fs::is_directory(program / "Tunemill.ini"));
}

namespace {
// A window of another program, in this process: it records what arrives.
struct FakeWindow {
    std::vector<std::string> names;
    // Gets one entry for each message, empty where the first parameter is no known atom, so it
    // stays in step with names.
    std::vector<std::string> atomTexts;
    std::function<void(const std::string &)> onMessage;
    // Declared last and so destroyed first: no message can arrive once the lists and the callback
    // are gone.
    std::unique_ptr<winmsg::Window> window;

    explicit FakeWindow(const char *className, const std::string &windowName = {})
    {
        // The handler holds the address of this object, so a FakeWindow must stay where it was
        // built. Tests keep it as a local or behind a unique_ptr and never move it.
        window = winmsg::Window::createNamed(className, windowName, [this](winmsg::Msg msg, winmsg::WParam w,
                                                                           winmsg::LParam l) {
            const auto name = winmsg::registeredMessageName(msg);
            names.push_back(name ? *name : std::to_string(msg));
            // Atoms fit in 16 bits and are not 0. Anything else, or a number with no atom behind
            // it, is noted as an empty text.
            if (w > 0xFFFF || w == 0 || !winmsg::globalGetAtomName(winmsg::atomFromParam(w)))
                atomTexts.emplace_back();
            else
                atomTexts.push_back(*winmsg::globalGetAtomName(winmsg::atomFromParam(w)));
            // Deleting the atom is left to the receiver, and it happens only after the text was
            // copied above.
            if (w != 0)
                winmsg::globalDeleteAtom(winmsg::atomFromParam(w));
            // When both parameters carry the same atom it has been deleted already, and a second
            // delete would take away a reference that is not ours.
            if (l != 0 && l != static_cast<winmsg::LParam>(w))
                winmsg::globalDeleteAtom(winmsg::atomFromParam(static_cast<uint64_t>(l)));
            // Called last, so a callback sees the message already recorded and its atoms released.
            if (onMessage)
                onMessage(names.back());
            return winmsg::LResult(0);
        });
    }
};

// The script ends at once. The form finds and starts a Tonepress.exe, so there is no box about a
// missing file, and the messages meant for Tonepress are left to a FakeWindow.
void makeFakeTonepress(const fs::path &folder)
{
    writeFile(folder / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder / "Tonepress.exe", fs::perms::owner_exec, fs::perm_options::add);
}
} // namespace

TEST_F(MainWindowTest, CloseTellsTonepressToCancelAndCloseAroundTheSettings)
{
    makeFakeTonepress(program.path());
    for (const char *name : {"TonepressCancel", "TonepressClose"})
        ASSERT_NE(winmsg::registerWindowMessage(name), 0u);
    // Another desktop's Tonepress, or one a Tunemill before left, is
    // nobody this window tells anything.
    FakeWindow stranger("TTonepressFrm");
    ASSERT_TRUE(stranger.window);
    std::vector<std::string> seen;
    // Declared outside the block so that it outlives the form and also receives what is sent while
    // the form is destroyed.
    std::unique_ptr<FakeWindow> tonepress;
    {
        FailingDevicesForm form(exeDir());
        // Can be made only after the form, because its window name is the key of this very run.
        // The stranger has the same class but no such name.
        tonepress = std::make_unique<FakeWindow>("TTonepressFrm", form.EncoderKey);
        ASSERT_TRUE(tonepress->window);
        tonepress->onMessage = [&](const std::string &name) {
            // The folder starts without a settings file, so its existence tells whether a message
            // came before or after the settings were written.
            seen.push_back(name + (fs::exists(program / "Tunemill.ini") ? " after settings" : ""));
        };
        form.show();
        form.close();
        EXPECT_EQ(form.steps.size(), 6u) << "the devices failed on the way";
    }
    // Tonepress is asked to close twice, once before the settings are written and once after. The
    // failing devices of this form must not keep any of the three messages back.
    EXPECT_EQ(seen, (std::vector<std::string>{"TonepressCancel", "TonepressClose",
                                              "TonepressClose after settings"}));
    EXPECT_TRUE(stranger.names.empty());
}

TEST_F(MainWindowTest, TraceTextsOfTheSequencesReachTheTracer)
{
    // Comes before the form is built, since its constructor already sends the first texts, "FC
    // start" and "FC end".
    RegisterTraceMessage();
    ASSERT_NE(winmsg::registerWindowMessage("LoglarkMsg"), 0u);
    FakeWindow tracer("TLoglarkFrm");
    ASSERT_TRUE(tracer.window);
    // No CD drive at all, on any machine: the MCI device cannot open either.
    testsupport::DriveListFile noDrives({});
    {
        // The block matters: "F destroy" is sent by the destructor, so the form has to be gone
        // before the texts are compared.
        TPlatewiseFrm7 form(exeDir());
        form.show();
        PostTrace(std::string(300, 'x'));
        form.close();
    }
    // In the order of posting; a text of 300 characters arrives cut to 255.
    const std::vector<std::string> expected = {"FC start", "FC end", "FS start", "CDDevice NOT found",
                                               "Default CD device not found", "FS end",
                                               std::string(255, 'x'), "FClose start", "DoPostEncoding start",
                                               "DoPostEncoding end", "FClose end", "F destroy"};
    // The texts are posted, not sent, so the queue of the window messages has to be emptied here
    // besides Qt's own events.
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
        winmsg::processPendingMessages();
        return tracer.atomTexts.size() >= expected.size();
    }));
    // The wait ends as soon as enough texts have arrived; the comparison then checks their wording
    // and order.
    EXPECT_EQ(tracer.atomTexts, expected);
    for (const std::string &name : tracer.names)
        EXPECT_EQ(name, "LoglarkMsg");
}

TEST_F(MainWindowTest, MessageFromASecondStartRestoresOnlyAMinimisedWindow)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    form.move(60, 70);
    // The CD page is chosen because a restore starts the timer only there, which makes the timer a
    // witness at the end.
    form.EP1->setCurrentWidget(form.TabSheet1);
    const QRect before = form.geometry();
    // True means that a running window was found. It is the form of this same process, found by
    // its class name, and since it is not minimised it must stay as it is.
    EXPECT_TRUE(CheckPreviousInstance(TPlatewiseFrm7::WindowClassName, {"/G"}));
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
    EXPECT_EQ(form.geometry(), before);

    form.showMinimized();
    EXPECT_FALSE(form.Timer1.enabled());
    // The same call now meets a minimised window, and this time it has to bring it back.
    EXPECT_TRUE(CheckPreviousInstance(TPlatewiseFrm7::WindowClassName, {}));
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(form.Timer1.enabled()) << "the restore event ran";
}
