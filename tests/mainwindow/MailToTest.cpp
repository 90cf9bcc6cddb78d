// "&Mail to..." in the catalogue list's menu: the e-mail window filled with
// the selected titles, its refusal while a send runs, and the timer that
// frees a closed window without touching the next one.

#include "catalog/CDInfoManager.h"
#include "internet/EMailSendCode.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class MailToTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    fs::path folder() const { return program.path() / "RealAudio files"; }
    std::string exeDir() const { return program.path().string() + "/"; }

    // Fills the catalogue before a form exists. Each name gets a file of 1500 bytes and an entry
    // that gives the same size and points to it. The files have to be real, because the form drops
    // entries without a file when it starts.
    void file(const std::vector<std::string> &names)
    {
        fs::create_directories(folder());
        TRAInfoManager store;
        store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
        for (const std::string &name : names) {
            const fs::path ra = folder() / (name + ".ra");
            testsupport::writeFile(ra, std::string(1500, 'x'));
            store.AddTitle("Author " + name, name, "0:10", "Stereo", "(c)", ra.string(), 1500, 10);
        }
    }
};

} // namespace

TEST_F(MailToTest, MailToFillsTheWindowWithTheSelectedTitlesAndIsRefusedWhileASendRuns)
{
    file({"a", "b", "c"});
    TPlatewiseFrm7 form(exeDir());
    form.show();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    // The boxes of the start-up are dropped, so that texts() below holds only what the mail
    // command says.
    presenter.requests.clear();
    ASSERT_TRUE(form.Mail1);
    EXPECT_EQ(form.Mail1->text(), "&Mail to...");
    const QList<QAction *> items = form.MainPopUp->actions();
    const qsizetype at = items.indexOf(form.Mail1);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(items.at(at + 1)->isSeparator());
    EXPECT_EQ(items.last()->text(), "&Cancel");

    // Removed only now that the form is built; had it been gone earlier, the start-up would have
    // taken the title out of the catalogue and the mail would have nothing to report.
    fs::remove(folder() / "b.ra");
    form.RADBLV->selectAll();
    form.Mail1->trigger();
    ASSERT_TRUE(EMailSendFrm);
    TEMailSendFrm *mail = EMailSendFrm;
    EXPECT_TRUE(mail->isVisible());
    ASSERT_EQ(mail->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(mail->ListView1->topLevelItem(0)->text(1), "a");
    EXPECT_EQ(mail->ListView1->topLevelItem(1)->text(1), "c");
    EXPECT_EQ(mail->SettingsFile.toStdString(), form.SettingsFile);
    // The title whose file is gone is named, as an export names it.
    EXPECT_EQ(presenter.texts(), std::vector<QString>{QString::fromStdString(
                                     "These titles are left out of the mail:\r\n\r\nCannot open the file for reading: " +
                                     (folder() / "b.ra").string() + " (No such file or directory)")});
    presenter.requests.clear();

    // Set by hand in place of a real send. With the selection cleared as well, the refusal must
    // still be the one box, and the two titles already in the window must stay.
    mail->Sending = true;
    form.RADBLV->clearSelection();
    form.Mail1->trigger();
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"Please wait until current email task is complete!"});
    EXPECT_EQ(EMailSendFrm, mail);
    EXPECT_EQ(mail->ListView1->topLevelItemCount(), 2);
    mail->Sending = false;
}

TEST_F(MailToTest, TheFreeTimerFreesOnlyTheClosedWindow)
{
    file({"a"});
    TPlatewiseFrm7 form(exeDir());
    form.show();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    form.RADBLV->selectAll();
    form.Mail1->trigger();
    // A QPointer turns null when its object is deleted, so the test can watch the window being
    // freed without touching freed memory.
    QPointer<TEMailSendFrm> first = EMailSendFrm;
    ASSERT_TRUE(first);
    // Closing only hides the window at first; the object lives on until the timer ticks.
    first->close();
    EXPECT_FALSE(first->isVisible());

    // The next mail, before the timer ticks, gets a window of its own.
    form.Mail1->trigger();
    QPointer<TEMailSendFrm> second = EMailSendFrm;
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !first; }));
    // The condition is never met, so this simply lets events run until the time limit. A further
    // tick that wrongly took the second window would show in the checks below.
    testsupport::processEventsUntil([] { return false; }, 300);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(EMailSendFrm, second.data());

    // Its folder is what the main window writes at its close.
    second->AddressDir = "/lists/";
    std::string folderText;
    EXPECT_TRUE(form.EMailWindowFolder(folderText));
    EXPECT_EQ(folderText, "/lists/");
}
