// The recipient editor: entering addresses, list files loaded and saved
// (real files), and what reaches the e-mail window on OK and on Cancel.

#include "internet/EMailDestCode.h"
#include "internet/EMailSendCode.h"
#include "dialogs/DirTree.h"
#include "platform/cdrom/DriveList.h"
#include "platform/ini/FileIo.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/Discs.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/ModalScript.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <new>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString q(const fs::path &path) { return QString::fromStdString(path.string()); }

} // namespace

TEST(EMailDestTest, AddTrimsAcceptedAddressesAndRefusesTheRest)
{
    TEMDestFrm editor(nullptr);
    const struct {
        const char *typed;
        const char *stored; // nullptr: refused
    } cases[] = {
        {"  a@example.org  ", "a@example.org"},
        {"@example.org", nullptr},
        {"no-at-sign", nullptr},
        {"b@example.org", "b@example.org"},
        {"b@example.org", "b@example.org"}, // duplicates are allowed
        // Pasted text keeps its line breaks: none may reach a header.
        {"a@b.org\r\nBcc: injected@evil.org\r\nX-Injected: yes", nullptr},
        {"a@b.org\r\n\r\nbody", nullptr},
        {"a@b.org\xe2\x80\xa8X-Injected: yes", nullptr},
        {"Some One <one@example.org>", nullptr},
        {"one@example.org, two@example.org", nullptr},
    };
    QStringList expected;
    for (const auto &c : cases) {
        editor.Edit1->setText(c.typed);
        editor.Button1Click();
        if (c.stored) {
            expected << c.stored;
            EXPECT_TRUE(editor.Edit1->text().isEmpty()) << c.typed;
        } else {
            EXPECT_EQ(editor.Edit1->text(), "<invalid email address format>") << c.typed;
        }
    }
    EXPECT_EQ(editor.Items(), expected);
    // Enter in the edit adds as well; the prompt itself is refused again.
    editor.Edit1->setText("c@example.org");
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    EXPECT_EQ(editor.Items().last(), "c@example.org");
    editor.Edit1->setText("<invalid email address format>");
    editor.Button1Click();
    EXPECT_EQ(editor.Items().size(), expected.size() + 1);

    editor.SetListName("BCC");
    EXPECT_EQ(editor.windowTitle(), "Edit list of \"BCC\" recipients");
}

// Load and Save through the program's file dialog, driven as a user drives
// it, on list files in a temporary folder.
class RecipientListFileTest : public ::testing::Test {
protected:
    RecipientListFileTest() { platform::cdrom::DriveList::instance().reset(); }
    ~RecipientListFileTest() override { platform::cdrom::DriveList::instance().reset(); }

    // Presses `button` and answers the file dialog with `act`; returns the
    // dialog's caption and the folder it showed first.
    std::pair<QString, QString> press(QPushButton *button, std::function<void(TSaveFrm &)> act)
    {
        std::pair<QString, QString> seen;
        testsupport::FileDialogScript script([&](TSaveFrm &dialog) {
            seen = {dialog.windowTitle(), dialog.DirTree1->Directory()};
            act(dialog);
        });
        button->click();
        EXPECT_TRUE(script.shown);
        return seen;
    }

    testsupport::DriveListFile cdroms{{"-"}};
    testsupport::TempDir dir;
    vcl::ScriptedMessagePresenter presenter;
    TEMDestFrm editor{nullptr};
};

TEST_F(RecipientListFileTest, LoadReadsOneItemALineFromTheChosenFile)
{
    writeFile(dir / "three.txt", "a@x.org\r\n\r\nc@x.org\r\n");
    fs::create_directories(dir / "start");
    editor.AddressDir = q(dir / "start") + "/";
    editor.SetItems({"old@x.org"});

    const auto [caption, shownFirst] = press(editor.Button4, [&](TSaveFrm &d) {
        testsupport::chooseFile(d, q(dir / "three.txt"));
    });
    EXPECT_EQ(caption, "Load email addresses from file");
    EXPECT_EQ(shownFirst, q(dir / "start") + "/");
    EXPECT_EQ(editor.Items(), (QStringList{"a@x.org", "", "c@x.org"}));
    EXPECT_EQ(editor.AddressDir, q(dir.path()) + "/");

    // The full path of a list without an ending, typed with the text files
    // in force, is that list.
    fs::create_directories(dir / "lists");
    writeFile(dir / "lists/friends", "f@x.org\r\n");
    press(editor.Button4, [&](TSaveFrm &d) {
        QTest::keyClicks(d.Edit1, q(dir / "lists/friends"));
        QTest::keyClick(d.Edit1, Qt::Key_Return);
    });
    EXPECT_EQ(editor.Items(), QStringList{"f@x.org"});
    EXPECT_EQ(editor.AddressDir, q(dir / "lists") + "/");
    EXPECT_TRUE(presenter.requests.empty());

    // A list at the size limit loads whole.
    std::string full;
    while (full.size() + 11 <= size_t(MaxRecipientListBytes))
        full += "abc@x.org\r\n";
    full.resize(size_t(MaxRecipientListBytes), 'z');
    writeFile(dir / "full.txt", full);
    press(editor.Button4, [&](TSaveFrm &d) { testsupport::chooseFile(d, q(dir / "full.txt")); });
    EXPECT_EQ(editor.Items().size(), qsizetype(MaxRecipientListBytes / 11 + 1));
    EXPECT_TRUE(presenter.requests.empty());
}

// A file Load cannot take is named with the reason, and the list shown
// stays; none is waited on or read without end.
TEST_F(RecipientListFileTest, LoadNamesAFileItCannotTakeAndKeepsTheList)
{
    // The pipe comes first: without a writer, waiting on it would hold the
    // editor up, and reading the device would never end.
    testsupport::WatchedPipe pipe(dir / "pipe.txt");
    fs::create_symlink("/dev/zero", dir / "zero.txt");
    writeFile(dir / "past.txt", std::string(size_t(MaxRecipientListBytes) + 1, 'a'));
    const struct {
        fs::path file;
        std::string said;
    } cases[] = {
        {pipe.path(), "Cannot read the file: " + pipe.path().string() + " (not a regular file)"},
        {dir / "zero.txt", "Cannot read the file: " + (dir / "zero.txt").string() + " (not a regular file)"},
        {dir / "missing.txt",
         "Cannot open the file for reading: " + (dir / "missing.txt").string() + " (No such file or directory)"},
        {dir / "past.txt", "Cannot load the recipient list: " + (dir / "past.txt").string() +
                               " (1,048,577 bytes, more than the 1,048,576 bytes a list of addresses may have)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.string());
        editor.SetItems({"old@x.org"});
        presenter.requests.clear();
        press(editor.Button4, [&](TSaveFrm &d) {
            d.DirTree1->SetDirectory(q(dir.path()));
            d.Edit1->setText(q(c.file.filename()));
            d.Button1->click();
        });
        ASSERT_FALSE(pipe.heldUp());
        EXPECT_EQ(editor.Items(), QStringList{"old@x.org"});
        ASSERT_EQ(presenter.texts(), std::vector<QString>{QString::fromStdString(c.said)});
        EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
        EXPECT_TRUE(presenter.requests[0].stayOnTop) << "over the editor, which stays on top";
    }
}

namespace {

// Runs `load` in a child process whose data may grow by at most `bound`
// bytes past what it holds at the fork, and returns what `load` returned
// there, or how the child ended. A load that takes a huge file whole then
// fails on its own instead of taking the machine's memory; the address
// space is not bounded, as the address sanitizer reserves terabytes of it.
std::string inBoundedChild(const std::function<std::string()> &load, rlim_t bound)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string status = readFile("/proc/self/status");
        const size_t at = status.find("VmData:");
        const rlim_t held = at == std::string::npos ? 0 : rlim_t(std::stoull(status.substr(at + 7))) * 1024;
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = held + bound;
        std::string said;
        if (at == std::string::npos || setrlimit(RLIMIT_DATA, &limit) != 0) {
            said = "no bound could be set";
        } else {
            try {
                said = load();
            } catch (const std::bad_alloc &) {
                said = "ran out of its memory bound";
            } catch (const std::exception &e) {
                said = std::string("threw: ") + e.what();
            }
        }
        [[maybe_unused]] ssize_t written = write(fds[1], said.data(), said.size());
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return said + " (the child ended with status " + std::to_string(status) +
               ", as on running out of its memory bound)";
    return said;
}

} // namespace

// A list file of 20 GB is refused before anything is read, in a process
// whose memory is bounded, so a load that reads it after all fails there.
TEST_F(RecipientListFileTest, AHugeListFileIsRefusedBeforeItIsRead)
{
    writeFile(dir / "huge.txt", "");
    fs::resize_file(dir / "huge.txt", 20ull << 30); // sparse
    const std::string said = inBoundedChild(
        [&]() -> std::string {
            try {
                return "loaded " + std::to_string(ReadRecipientList(q(dir / "huge.txt")).size()) + " items";
            } catch (const platform::FileIoError &error) {
                return error.what();
            }
        },
        rlim_t(256) << 20);
    EXPECT_EQ(said, "Cannot load the recipient list: " + (dir / "huge.txt").string() +
                        " (21,474,836,480 bytes, more than the 1,048,576 bytes a list of addresses may have)");
}

// A full path typed into Save's file dialog is where the list goes, and a
// list that cannot be written is named with the reason.
TEST_F(RecipientListFileTest, SaveTakesATypedFullPathAndNamesAFailure)
{
    fs::create_directories(dir / "shown");
    fs::create_directories(dir / "typed");
    editor.SetItems({"a@x.org"});
    auto save = [&](const fs::path &typed) {
        presenter.requests.clear();
        press(editor.Button5, [&](TSaveFrm &d) {
            d.DirTree1->SetDirectory(q(dir / "shown"));
            QTest::keyClicks(d.Edit1, q(typed));
            QTest::keyClick(d.Edit1, Qt::Key_Return);
        });
    };
    save(dir / "typed/mylist");
    EXPECT_EQ(readFile(dir / "typed/mylist.txt"), "a@x.org\r\n");
    EXPECT_TRUE(fs::is_empty(dir / "shown"));
    EXPECT_TRUE(presenter.requests.empty());
    EXPECT_EQ(editor.AddressDir, q(dir / "typed") + "/");

    save(dir / "nowhere/mylist");
    EXPECT_EQ(presenter.texts(),
              std::vector<QString>{"Cannot create a temporary file beside: " + q(dir / "nowhere/mylist.txt") +
                                   " (No such file or directory)"});
    EXPECT_EQ(editor.AddressDir, q(dir / "typed") + "/") << "a folder that took nothing is not remembered";
}

TEST_F(RecipientListFileTest, SaveWritesTheListUnderTheNameTheFiltersMake)
{
    const QStringList items{"a@x.org", "", "c@x.org"};
    const struct {
        const char *folder;
        int filter; // 0 "Text files (*.txt)", 1 "All files (*.*)"
        const char *typed;
        const char *written;
        const char *why;
    } cases[] = {
        {"text", 0, "list", "list.txt", "the file dialog adds the filter's extension"},
        {"all", 1, "list", "list.txt", "the editor adds .txt to a path without a point"},
        {"other", 1, "list.lst", "list.lst", "a name with a point keeps it"},
        {"v2.0", 0, "list", "list.txt", "the file dialog does not count a point in the folder's name"},
        {"v1.0", 1, "list", "list.txt", "nor does the editor"},
    };
    fs::create_directories(dir / "other");
    writeFile(dir / "other" / "list.lst", "replaced\r\n");
    for (const auto &c : cases) {
        fs::create_directories(dir / c.folder);
        editor.SetItems(items);
        const QString caption = press(editor.Button5, [&](TSaveFrm &d) {
            d.comboFilters->setCurrentIndex(c.filter);
            d.DirTree1->SetDirectory(q(dir / c.folder));
            d.Edit1->setText(c.typed);
            d.Button1->click();
        }).first;
        EXPECT_EQ(caption, "Save email addresses to file") << c.why;
        EXPECT_EQ(readFile(dir / c.folder / c.written), "a@x.org\r\n\r\nc@x.org\r\n") << c.why;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / c.folder), fs::directory_iterator()), 1) << c.why;
        EXPECT_EQ(editor.AddressDir, q(dir / c.folder) + "/") << c.why;
    }
    // The next dialog starts where the last one ended.
    editor.ListBox1->clear();
    fs::create_directories(dir / "empty");
    const QString shownFirst = press(editor.Button5, [&](TSaveFrm &d) {
        d.DirTree1->SetDirectory(q(dir / "empty"));
        d.Edit1->setText("nothing");
        d.Button1->click();
    }).second;
    EXPECT_EQ(shownFirst, q(dir / "v1.0") + "/");
    // An empty list writes nothing, but its folder is remembered.
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    EXPECT_EQ(editor.AddressDir, q(dir / "empty") + "/");
}

TEST_F(RecipientListFileTest, CancelOrNoFileNamedChangesNothing)
{
    editor.AddressDir = q(dir.path()) + "/";
    const struct {
        const char *why;
        std::function<void(TSaveFrm &)> act;
    } answers[] = {
        {"cancelled", [](TSaveFrm &d) { testsupport::cancelDialog(d); }},
        // OK with no name typed and no file selected leaves only ".txt".
        {"nothing named", [](TSaveFrm &d) { d.Button1->click(); }},
    };
    for (const auto &a : answers) {
        for (QPushButton *button : {editor.Button4, editor.Button5}) {
            editor.SetItems({"keep@x.org"});
            press(button, a.act);
            EXPECT_EQ(editor.Items(), QStringList{"keep@x.org"}) << a.why;
            EXPECT_EQ(editor.AddressDir, q(dir.path()) + "/") << a.why;
            EXPECT_TRUE(fs::is_empty(dir.path())) << a.why;
            EXPECT_FALSE(fs::exists(".txt")) << a.why;
        }
    }
}

TEST(EMailDestTest, OnlyOkHandsTheListAndFolderToTheWindow)
{
    TEMailSendFrm form(nullptr);
    form.AddressDir = "/start/";
    form.comboCC->addItem("old@x.org");
    auto run = [&](std::function<void(TEMDestFrm &)> act) {
        testsupport::ModalScript<TEMDestFrm> script([&](TEMDestFrm &editor) {
            EXPECT_TRUE(form.ChildOpen);
            act(editor);
        });
        form.Button2->click();
    };
    run([](TEMDestFrm &editor) {
        EXPECT_EQ(editor.windowTitle(), "Edit list of \"CC\" recipients");
        EXPECT_EQ(editor.Items(), QStringList{"old@x.org"});
        editor.Edit1->setText("new@x.org");
        editor.Button1Click();
        editor.AddressDir = "/elsewhere/";
        editor.Button6->click();
    });
    EXPECT_EQ(form.comboCC->count(), 1);
    EXPECT_EQ(form.AddressDir, "/start/");
    EXPECT_FALSE(form.ChildOpen);

    run([](TEMDestFrm &editor) {
        editor.Edit1->setText("new@x.org");
        editor.Button1Click();
        editor.AddressDir = "/elsewhere/";
        editor.Button7->click();
    });
    ASSERT_EQ(form.comboCC->count(), 2);
    EXPECT_EQ(form.comboCC->itemText(1), "new@x.org");
    EXPECT_EQ(form.comboCC->currentIndex(), 0);
    EXPECT_EQ(form.AddressDir, "/elsewhere/");
}
