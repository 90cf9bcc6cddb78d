/*
 * Drives the information page of the main window through its own controls: the tips, the labels
 * under the logo, the help buttons and the web links. A test puts the files it needs into a
 * temporary program folder and then builds the form on that folder. The page's controls come into
 * being only on the first visit to its tab, so onInfoPage() goes before any use of them, and
 * memo() and press() build on it. Message boxes land in the scripted presenter, which keeps its
 * requests for counting.
 */
#include "mainwindow/PWXMainCode.h"
#include "platform/help/HelpEngine.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class InfoPageTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    // Runs once the form of the test body is gone. A help window left open by a check that ended
    // the test early would otherwise still be found through helpBrowser() by the next test.
    void TearDown() override { platform::help::closeHelp(); }
    // The slash at the end is part of the contract: file names are appended to this text as they
    // are.
    std::string exeDir() const { return program.path().string() + "/"; }
    // The page is built when it is first shown, as a user comes to it.
    static TPlatewiseFrm7 &onInfoPage(TPlatewiseFrm7 &form)
    {
        // Choosing the page that is already current changes nothing, so this may be called before
        // each access.
        form.EP1->setCurrentWidget(form.TabSheet3);
        return form;
    }
    static QString memo(TPlatewiseFrm7 &form) { return onInfoPage(form).Memo1->toPlainText(); }
    // The tips a row of presses shows, ">" forward and "<" back.
    static QStringList press(TPlatewiseFrm7 &form, const std::string &keys)
    {
        // One entry is recorded for each key, so the result can be compared position by position
        // with the keys.
        QStringList shown;
        for (char key : keys) {
            onInfoPage(form);
            (key == '>' ? form.Button5 : form.Button6)->click();
            shown << memo(form);
        }
        return shown;
    }
};

// The presses end on tip B, so the next start is due to show tip C. Four forward from A give B, C,
// A, B, which wraps at the end; three back give A, C, B, which wraps at the start.
TEST_F(InfoPageTest, TipsCycleBothWaysAndTheNextStartContinues)
{
    writeFile(program / "Tips.txt", "tip A\r\ntip B\r\ntip C\r\n");
    {
        // The block ends the first form before the second is built: closing writes the settings
        // file, and the second form takes its counter from there.
        TPlatewiseFrm7 form(exeDir());
        form.show();
        EXPECT_EQ(memo(form), "tip A") << "the first show shows tip 0";
        EXPECT_EQ(press(form, ">>>>"), QStringList({"tip B", "tip C", "tip A", "tip B"}));
        EXPECT_EQ(press(form, "<<<"), QStringList({"tip A", "tip C", "tip B"}));
        form.close();
    }
    TPlatewiseFrm7 again(exeDir());
    again.show();
    EXPECT_EQ(memo(again), "tip C") << "the tip after the last one seen";
    again.close();

    // A counter beyond the list, written by hand, restarts at tip 0.
    QString ini = QString::fromStdString(readFile(program / "Tunemill.ini"));
    // The whole number is replaced, whatever close() stored. The three tips have the places 0 to
    // 2, so 9 lies beyond the list.
    ini.replace(QRegularExpression(QStringLiteral("TipNumber=\\d+")), QStringLiteral("TipNumber=9"));
    writeFile(program / "Tunemill.ini", ini.toStdString());
    TPlatewiseFrm7 third(exeDir());
    third.show();
    EXPECT_EQ(memo(third), "tip A");
}

// Whatever the list and the stored counter, every press shows a tip of the
// list (or nothing for an empty list) and never reads outside it.
TEST_F(InfoPageTest, OddTipListsAndCountersStayInRange)
{
    struct Case {
        const char *what;
        const char *file; // nullptr: no Tips.txt
        int counter;
        const char *keys;
        QStringList shown;
    };
    const QString error = QStringLiteral("Error loading tips from file \"Tips.txt\"!");
    // A counter outside the list starts at an end of it: forward at the first tip, back at the
    // last. So -4 with two presses forward gives a, b, and 40 with two presses back gives c, b. A
    // CR, a CRLF and an LF each end one tip, which makes three tips of the second case, and the
    // fourth press wraps to a.
    const Case cases[] = {
        {"one line", "only tip\n", 0, "><<>", {"only tip", "only tip", "only tip", "only tip"}},
        {"mixed line ends", "a\rb\r\nc\n", 0, ">>>>", {"a", "b", "c", "a"}},
        {"empty file", "", 0, "><", {"", ""}},
        {"empty file, counter set", "", 5, "<>", {"", ""}},
        {"missing file", nullptr, 0, "<>", {error, error}},
        {"negative counter forward", "a\nb\nc\n", -4, ">>", {"a", "b"}},
        {"negative counter back", "a\nb\nc\n", -1, "<<", {"c", "b"}},
        {"counter far beyond, back", "a\nb\nc\n", 40, "<<", {"c", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one program folder, so the list of the case before must go, or the
        // missing file would not be missing.
        fs::remove(program / "Tips.txt");
        if (c.file)
            writeFile(program / "Tips.txt", c.file);
        TPlatewiseFrm7 form(exeDir());
        // The form is not shown here, because showing it would show a tip and move the counter on.
        // With 0 stored, the first press forward therefore shows the first tip, not the second as
        // in the test above.
        form.Settings.TipNumber = c.counter;
        EXPECT_EQ(press(form, c.keys), c.shown);
        EXPECT_GE(form.Settings.TipNumber, 0);
    }
}

TEST_F(InfoPageTest, NameAndVersionSitUnderTheLogo)
{
    TPlatewiseFrm7 form(exeDir());
    form.show();
    EXPECT_EQ(form.pnlLogo, nullptr) << "the page is built on its first visit, after the window shows";
    form.EP1->setCurrentWidget(form.TabSheet3);
    // The element type is spelled out because the controls are of different classes, from which no
    // common type would be deduced.
    for (QWidget *control : std::initializer_list<QWidget *>{form.pnlLogo, form.imgLogo, form.mmlblProgName,
                                                             form.lblTMXCopyright, form.Memo1, form.BitBtn1})
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    const QRect logo = form.pnlLogo->geometry();
    const QRect name = form.mmlblProgName->geometry();
    const QRect version = form.lblTMXCopyright->geometry();
    EXPECT_EQ(form.mmlblProgName->text(), "Tunemill");
    EXPECT_TRUE(form.lblTMXCopyright->text().startsWith("Version 1.1.4 "));
    // The labels overlap what is above them: the name begins 10 pixels above the lower edge of the
    // logo panel, the version 5 pixels above that of the name. A panel at 8 with a height of 100
    // would put the name at 98.
    EXPECT_EQ(name.top(), logo.top() + logo.height() - 10);
    EXPECT_EQ(name.left(), logo.left() + (logo.width() - name.width()) / 2);
    EXPECT_EQ(version.top(), name.top() + name.height() - 5);
    EXPECT_EQ(version.left(), name.left() + (name.width() - version.width()) / 2);
    EXPECT_EQ(form.Memo1->size(), QSize(183, 200));
    EXPECT_TRUE(form.Memo1->isReadOnly());
}

// Both help buttons open their topic from the staged help pages, and every
// topic the contents and the finder link to is there.
TEST_F(InfoPageTest, HelpButtonsOpenTheContentsAndTheTopicsList)
{
    // Without the recursive option fs::copy takes the files directly inside the folder and none of
    // its subfolders.
    fs::copy(testsupport::stagedProgramFolder() / "TUNEMILL.help", program / "TUNEMILL.help");
    TPlatewiseFrm7 form(exeDir());
    form.move(150, 120);
    onInfoPage(form).BitBtn1->click();
    QTextBrowser *browser = platform::help::helpBrowser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->isVisible());
    // Centred over the program (a frame drawn on showing may shift it a little).
    EXPECT_LE((browser->frameGeometry().center() - form.frameGeometry().center()).manhattanLength(), 4)
        << "centred over the program";
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(QString::fromStdString(exeDir() + "TUNEMILL.help/contents.html")));
    EXPECT_EQ(browser->windowTitle(), "Tunemill Help");
    const QStringList topics = {"The player page", "The CD streaming page", "The Wav file streaming page",
                                "The information page"};
    for (const QString &topic : topics)
        EXPECT_TRUE(browser->toPlainText().contains(topic)) << topic.toStdString();

    // Shown already, it stays where the user moved it.
    browser->move(10, 20);
    // Read back instead of taken as 10, 20, since the window system may have the last word on a
    // position.
    const QPoint moved = browser->pos();
    onInfoPage(form).BitBtn3->click();
    ASSERT_EQ(platform::help::helpBrowser(), browser) << "one help window";
    EXPECT_EQ(browser->pos(), moved);
    EXPECT_EQ(browser->windowTitle(), "Help Topics");
    for (const QString &topic : topics)
        EXPECT_TRUE(browser->toPlainText().contains(topic)) << topic.toStdString();
    EXPECT_FALSE(browser->toPlainText().contains("Tunemill Help")) << "the contents is no topic of its own";

    // Each link of the finder opens a page that has the linked title.
    const QStringList hrefs = QString(browser->toHtml()).split(QStringLiteral("href=\"")).mid(1);
    // Splitting at the link marks leaves the text before the first link as element 0, which mid(1)
    // drops. Each remaining piece begins with an address that runs up to the next quote.
    ASSERT_EQ(hrefs.size(), topics.size());
    for (const QString &rest : hrefs) {
        const QUrl url(rest.left(rest.indexOf('"')));
        browser->setSource(url);
        EXPECT_TRUE(topics.contains(browser->documentTitle())) << url.toString().toStdString();
    }

    // Escape closes the window as its close button does; a modified
    // Escape does not.
    QTest::keyClick(browser, Qt::Key_Escape, Qt::ShiftModifier);
    // This has to end the test on failure: a browser that closed may be freed, and the next key
    // press would go to a dead pointer.
    ASSERT_TRUE(browser->isVisible());
    QTest::keyClick(browser, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::processEventsUntil([] { return platform::help::helpBrowser() == nullptr; }))
        << "closed and freed";
    EXPECT_TRUE(presenter.requests.size() == 2) << "only the start-up's two boxes";
}

TEST_F(InfoPageTest, HelpWithoutItsPagesShowsNothing)
{
    TPlatewiseFrm7 form(exeDir());
    onInfoPage(form).BitBtn1->click();
    onInfoPage(form).BitBtn3->click();
    EXPECT_EQ(platform::help::helpBrowser(), nullptr);
}

// The web buttons hand their address to the desktop's opener; an opener
// that cannot run is reported in the message dialog.
TEST_F(InfoPageTest, WebSitesOpenThroughTheShellAndFailuresAreReported)
{
    const fs::path log = program / "opened.txt";
    const fs::path opener = program / "opener.sh";
    // The script appends, so that the second run does not wipe the line of the first.
    writeFile(opener, "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    setenv("TUNEMILL_URL_OPENER", opener.c_str(), 1);
    TPlatewiseFrm7 form(exeDir());
    const size_t boxes = presenter.requests.size();
    onInfoPage(form).BitBtn6->click();
    QTest::mouseClick(onInfoPage(form).imgReal, Qt::LeftButton);
    // The opener runs as a process of its own, so the log may not exist yet. Two line ends mean
    // that both runs have written a full line.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return QString::fromStdString(fs::exists(log) ? readFile(log) : "").count('\n') == 2;
    }));
    // The two runs are detached, so either may write first.
    const QStringList opened = QString::fromStdString(readFile(log)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(opened.contains(TPlatewiseFrm7::MakerWebAddress));
    EXPECT_TRUE(opened.contains(TPlatewiseFrm7::RealWebAddress));
    EXPECT_EQ(presenter.requests.size(), boxes);

    // The variable is looked up at the click, so the form that is already open takes the changed
    // opener.
    setenv("TUNEMILL_URL_OPENER", (program / "no-such-opener").c_str(), 1);
    onInfoPage(form).BitBtn6->click();
    // Cleared ahead of the assertion, so that a failure there cannot leave the variable set for
    // later tests.
    unsetenv("TUNEMILL_URL_OPENER");
    ASSERT_EQ(presenter.requests.size(), boxes + 1);
    const vcl::MessageBoxRequest &box = presenter.requests.back();
    EXPECT_EQ(box.type, vcl::MsgDlgType::Error);
    EXPECT_EQ(box.text, "An error occured trying to open URL: " + TPlatewiseFrm7::MakerWebAddress +
                            "\r\n\r\nNo application is associated with this URL type."
                            "\r\n\r\nPlease point your browser to this URL manually.");
    EXPECT_EQ(box.buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::OK});
}

} // namespace
