// Export to a Jukecrate folder and save to disk, driven through the main
// window's menus and the real dialogs, with real catalogue files, titles
// made by the real encoder and the staged player files; the exported folder
// is read back through the stores as Jukecrate reads it.

#include "catalog/CDInfoManager.h"
#include "dialogs/CopyProgressCode.h"
#include "dialogs/NewDirCode.h"
#include "dialogs/SelDirCode.h"
#include "library/ExportWriter.h"
#include "mainwindow/ExportJKXCode.h"
#include "mainwindow/JKXChoiceCode.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/drives/DriveTable.h"
#include "platform/ini/FileIo.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/encoder/EncodedTitle.h"
#include "tests/mainwindow/ExportScript.h"
#include "tests/mainwindow/PlayerPageFixture.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

namespace fs = std::filesystem;
using namespace testsupport;
using namespace exportscript;

namespace {

QString qs(const fs::path &p) { return QString::fromStdString(p.string()); }

// Ends a run whose picker is still open. The tests use it after a refused destination, because a
// refusal leaves the picker up and the run would otherwise wait for another folder.
FormScript::Step cancelPicker()
{
    return {"SelDirFrm", [](QDialog *d) { static_cast<TSelDirFrm *>(d)->BitBtn3->click(); }};
}
// Runs `act` on the copy-progress window once its overall bar reaches
// `value`, from inside the copy loop (a zero timer runs at every pass).
class DuringCopy {
public:
    // Start it before the export, since the call that triggers the export returns only when the
    // run is over. The timer fires from whatever event processing the copy loop does and looks
    // through the top-level windows for the progress window. If the bar does not reach `value`,
    // `act` does not run and `fired` stays false, so callers assert `fired` before they trust what
    // they find in the folder.
    DuringCopy(int value, std::function<void(TCopyProgressFrm *)> act)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, value, act] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<TCopyProgressFrm *>(w);
                if (progress && progress->isVisible() && progress->pbOverall->value() >= value) {
                    // Stopped before `act` runs, so events processed inside `act` cannot run it a
                    // second time.
                    m_timer.stop();
                    fired = true;
                    act(progress);
                    return;
                }
            }
        });
        m_timer.start();
    }
    bool fired = false;

private:
    QTimer m_timer;
};

// Lists direct entries, not those of subfolders. Names with a leading dot are included, which the
// checks for leftover temporary files depend on. Being a set, it compares without regard to the
// order the file system returns.
std::set<std::string> namesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

bool isExecutable(const fs::path &p)
{
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Makes every hard link this process asks for fail with EPERM, as exFAT
// and many network shares refuse them, for the rest of its life: only for
// a test that runs in a process of its own. False, with the reason, where
// the filter cannot be set.
bool refuseHardLinks(std::string &reason)
{
    // Loads the system call number and compares it twice. If it is `link`, the jump skips one
    // instruction and lands on the EPERM return. Otherwise the second comparison falls through to
    // EPERM for `linkat` and skips to the allowing return for everything else. Where the platform
    // has no `link` call, the first comparison tests `linkat` as well, so the program keeps its
    // length and the jump distances stay right.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_link
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 1, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The kernel takes a filter from a process without CAP_SYS_ADMIN only once PR_SET_NO_NEW_PRIVS
    // is set, so the prctl call has to come before the seccomp call.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Every thread of the process, those already running too.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) {
        reason = std::string("no system call filter here: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Tests put titles and playlists into the stores first, then call start() to make the window, then
// create a FormScript and trigger the export. The script has to exist before the trigger, because
// the trigger returns only after the modal forms have been answered. Position n in `ids` belongs
// to the file `tn.ra`, which is how the tests go from a playlist to the files expected in the
// folder.
class ExportTest : public PlayerPageFixture {
protected:
    // Lies outside the program folder, because the export refuses Tunemill's own directories as a
    // destination.
    TempDir target;

    // The template the export copies the player from. Tests change this copy to make a player file
    // missing, too large or stale.
    fs::path player() const { return program.path() / "Jukecrate"; }
    void failedExportsGiveTheFolderBack();

    void SetUp() override
    {
        // The report function is a static shared by the process and prints to standard error by
        // default. Replacing it here turns a form that no script expects into a failure of the
        // running test.
        exportscript::unexpectedFormReport() = [](const std::string &text) { ADD_FAILURE() << text; };
        setenv("TUNEMILL_AUDIO", "virtual:0", 1);
        // Pins Qt's default locale, so that numbers formatted through it do not change with the
        // settings of the machine running the tests.
        QLocale::setDefault(QLocale::c());
        // The player source folder as the build stages it, the real
        // Jukecrate.exe with it.
        fs::copy(stagedProgramFolder() / "Jukecrate", player(), fs::copy_options::recursive);
        // A fatal failure in SetUp() keeps the test body from running, so a missing player shows
        // up here and not as a string of odd export failures.
        ASSERT_TRUE(fs::is_regular_file(player() / "Jukecrate.exe"));
    }

    // Files real titles (or, with `bytes`, plain files of that size).
    void file(int count, size_t bytes = 0)
    {
        // May be called more than once in a test: numbering goes on from the titles already in
        // `ids`. The files and their records are made directly through a store of its own, without
        // the window.
        fs::create_directories(folder());
        TRAInfoManager store;
        store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
        for (int i = 0; i < count; ++i) {
            // The running number gives the file, the title and the author together: with two
            // titles filed already, the next is `t2.ra`, titled "T2" by "C". Plain files are
            // filled with a letter of their own, here 'c', so a mixed-up copy shows when contents
            // are compared.
            const size_t n = ids.size();
            const fs::path ra = folder() / ("t" + std::to_string(n) + ".ra");
            if (bytes)
                writeFile(ra, std::string(bytes, char('a' + n)));
            else
                encodeTitle(ra, 0.3);
            // Files the size as it is now. A test that later resizes or removes the file leaves
            // the record behind the truth on purpose.
            ids.push_back(store.AddTitle(std::string(1, char('A' + n)), "T" + std::to_string(n), "0:01", "Mono",
                                         "(C)", ra.string(), int32_t(fs::file_size(ra)), 1));
        }
    }
    // Exports the playlist through the playlist list's menu item.
    void exportPlaylist(const std::string &id, FormScript &script)
    {
        // Finds the row by trying: it selects one row at a time and asks the window which playlist
        // that is, until the id matches. If none matches, the last row stays selected and the
        // assertion after the loop fails before anything is exported. That assertion leaves this
        // helper, not the calling test.
        form->ShowPlaylistList();
        for (int i = 0; i < form->LVPL->topLevelItemCount(); ++i) {
            form->LVPL->clearSelection();
            form->LVPL->topLevelItem(i)->setSelected(true);
            if (form->SelectedPlaylistId().toStdString() == id)
                break;
        }
        ASSERT_EQ(form->SelectedPlaylistId().toStdString(), id);
        form->LVPLExport->trigger();
        // The trigger has come back, so every form of the run has been answered. A step left over
        // means a form the test expected did not appear.
        EXPECT_TRUE(script.done());
    }
    // `playlist` holds the title ids in list order, with repeats. `ids`, `fileNames` and `titles`
    // come from the data file and run in parallel, one entry for each record that survived the
    // purge.
    struct ReadBack {
        std::string name;
        TStringList playlist;
        TStringList ids, fileNames, titles;
    };
    // The folder as Jukecrate reads it: its own stores, titles purged
    // against the folder.
    ReadBack readBack(const fs::path &dir) const
    {
        // The purge runs before the titles are loaded, so a record whose file is not in the folder
        // is missing from `ids`. Comparing `ids` with the expected list therefore also checks that
        // the files are there. The playlist is read under the id "1", the section the export
        // writes it to.
        ReadBack out;
        TRAInfoManager titles;
        titles.SetIniFileName((dir / library::ExportDataFileName).string());
        titles.PurgeMissingFiles(dir.string() + "/");
        TStringList authors, lengths, modes, copyrights, sizes, seconds;
        titles.LoadAllTitles(out.ids, authors, out.titles, lengths, modes, copyrights, out.fileNames, sizes, seconds);
        TRAListManager lists;
        lists.SetIniFileName((dir / library::ExportPlaylistFileName).string());
        lists.SetInfoManager(&titles);
        lists.GetPlayListTitles("1", out.playlist);
        int32_t secs = 0;
        lists.GetPlayListInfo("1", out.name, secs);
        return out;
    }
};

} // namespace

TEST_F(ExportTest, APlaylistExportHoldsTitlesPlaylistAndPlayerAsJukecrateReadsThem)
{
    file(4);
    // The order differs from the catalogue's and title 1 is left out, so an export that sorted the
    // titles, or took the whole catalogue, would be noticed.
    const std::string list = playlist("Road trip", {2, 0, 3});
    start();
    FormScript script({proceed(), pick(target.path())});
    exportPlaylist(list, script);
    EXPECT_EQ(script.seen, (std::vector<QString>{"ExportJKXFrm: Create a standalone Jukecrate from this playlist",
                                                 "SelDirFrm: Pick destination drive and directory"}));
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"\r\nJukecrate successfully created!"});

    const ReadBack back = readBack(target.path());
    EXPECT_EQ(back.name, "Road trip");
    EXPECT_EQ(back.playlist, idsOf({2, 0, 3}));
    EXPECT_EQ(back.ids, idsOf({2, 0, 3})) << "the data file keeps list order and catalogue ids";
    EXPECT_EQ(back.fileNames, (TStringList{"t2.ra", "t0.ra", "t3.ra"})) << "bare names, none purged";
    for (int t : {0, 2, 3}) {
        const std::string name = "t" + std::to_string(t) + ".ra";
        EXPECT_TRUE(readFile(target / name) == readFile(folder() / name)) << name;
        // "OggS" is the capture pattern every Ogg page starts with, so the exported title is a
        // real encoded stream and not just equal to a source that might be empty.
        EXPECT_EQ(readFile(target / name).substr(0, 4), "OggS");
    }
    EXPECT_FALSE(fs::exists(target / "t1.ra"));
    // The exact bytes count here: CRLF line ends, entries numbered from 0 that hold catalogue ids,
    // and an empty line after the section.
    EXPECT_EQ(readFile(target / library::ExportPlaylistFileName),
              "[1]\r\nPlayListName=Road trip\r\nCount=3\r\n0=" + ids[2] + "\r\n1=" + ids[0] + "\r\n2=" + ids[3] +
                  "\r\n\r\n");

    // Every player file, help topics too, byte for byte, the program
    // still a program.
    for (const auto &entry : fs::recursive_directory_iterator(player())) {
        // Maps a path below the player folder to the same relative path below the target, so a
        // file in a subfolder is looked for in the subfolder of that name.
        const fs::path copy = target / fs::relative(entry.path(), player());
        ASSERT_TRUE(fs::exists(copy)) << copy;
        if (!entry.is_directory()) {
            EXPECT_TRUE(readFile(copy) == readFile(entry.path())) << copy;
        }
    }
    EXPECT_TRUE(isExecutable(target / "Jukecrate.exe"));
    // The engine loads there: what it links is found beside it.
    std::string libs;
    // ldd resolves the libraries the way the loader does. The sound library's path must be the one
    // in the exported folder: if it were found in the program folder, the export would work on
    // this machine and fail once carried to another.
    ASSERT_EQ(runCommand("ldd '" + (target / "pnen3230.dll").string() + "'", &libs), 0);
    EXPECT_NE(libs.find((target / "libtunemill_sound.so").string()), std::string::npos) << libs;
    EXPECT_EQ(libs.find("not found"), std::string::npos) << libs;
    EXPECT_TRUE(form->EP1->isEnabled());
}

// A title under the longest file name earlier builds filed (244 bytes) is
// exported: the temporary name the copy goes through fits beside it.
TEST_F(ExportTest, ATitleWithALongFileNameIsExported)
{
    fs::create_directories(folder());
    // 241 letters and ".ra" make 244 bytes. Linux file systems commonly allow 255 for a name,
    // which leaves 11, too few for a temporary name that adds a process id and a long random part
    // to the full file name.
    const fs::path ra = folder() / (std::string(241, 'L') + ".ra");
    encodeTitle(ra, 0.3);
    TRAInfoManager store;
    store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
    ids.push_back(store.AddTitle("A", "Long", "0:01", "Mono", "(C)", ra.string(), int32_t(fs::file_size(ra)), 1));
    const std::string list = playlist("Long names", {0});
    start();
    FormScript script({proceed(), pick(target.path())});
    exportPlaylist(list, script);
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"\r\nJukecrate successfully created!"});
    EXPECT_TRUE(readFile(target / ra.filename()) == readFile(ra));
}

TEST_F(ExportTest, MergeAppendsReplaceStartsAfreshLeaveWritesNothing)
{
    // The two lists share title 2 and neither holds title 3. A merge thus has a duplicate to deal
    // with, and the data file must not pick up a title nobody listed.
    file(5);
    const std::string first = playlist("First", {0, 1, 2});
    const std::string second = playlist("Second", {2, 4});
    start();
    QString label;
    {
        FormScript script({proceed(), pick(target.path())});
        exportPlaylist(first, script);
    }
    {
        // The close box takes the option checked: merge by default.
        FormScript script({proceed(), pick(target.path()), choose(1, true, &label)});
        exportPlaylist(second, script);
        EXPECT_EQ(script.seen.back(), "JKXChoiceFrm: Existing Jukecrate location !");
    }
    // Merging appends list to list, so {0, 1, 2} and {2, 4} give five entries with title 2 twice,
    // while the data file holds four records. The merged playlist takes the name of the later one.
    ReadBack back = readBack(target.path());
    EXPECT_EQ(back.name, "Second");
    EXPECT_EQ(back.playlist, idsOf({0, 1, 2, 2, 4})) << "a title in both lists is listed twice";
    EXPECT_EQ(back.ids, idsOf({0, 1, 2, 4})) << "the first section of a title counts";
    const std::string data = readFile(target / library::ExportDataFileName);
    // The first and the last place of the section heading are the same, so it occurs once. Both
    // searches would also agree on a missing heading, but the comparison of `back.ids` has ruled
    // that out.
    EXPECT_EQ(data.find("[" + ids[2] + "]"), data.rfind("[" + ids[2] + "]")) << "one record per title";
    EXPECT_LT(data.find("[" + ids[1] + "]"), data.find("[" + ids[4] + "]")) << "the new behind the old";
    // The text was taken while the question was open, before the merge, so it gives the first
    // export's name and its 3 titles.
    EXPECT_EQ(label, "A Jukecrate (with playlist \"First\", 3 titles) already exists in directory " +
                         qs(target.path()) + " .   Please pick from the following options:");

    {
        FormScript script({proceed(), pick(target.path()), choose(3)});
        exportPlaylist(first, script);
    }
    EXPECT_EQ(readBack(target.path()).playlist, idsOf({0, 1, 2, 2, 4})) << "left unchanged";

    {
        FormScript script({proceed(), pick(target.path()), choose(2)});
        exportPlaylist(second, script);
    }
    back = readBack(target.path());
    EXPECT_EQ(back.name, "Second");
    EXPECT_EQ(back.playlist, idsOf({2, 4}));
    EXPECT_EQ(back.ids, idsOf({2, 4}));
    EXPECT_FALSE(fs::exists(target / "t0.ra")) << "the replaced export's titles are gone";
    EXPECT_FALSE(fs::exists(target / "t1.ra"));
    EXPECT_TRUE(fs::exists(target / "Jukecrate.exe"));

    // One box for each of the four runs, in order. Choosing to leave the existing export is
    // reported as a cancellation and not as an error.
    EXPECT_EQ(presenter.texts(), (std::vector<QString>{"\r\nJukecrate successfully created!", "\r\nJukecrate successfully created!",
                                           "Jukecrate creation canceled!", "\r\nJukecrate successfully created!"}));
}

TEST_F(ExportTest, ReplaceDeletesOnlyBareNamedFilesInsideTheFolder)
{
    file(1);
    const std::string list = playlist("One", {0});
    TempDir outside;
    writeFile(outside / "victim", "keep me");
    writeFile(outside / "linked", "keep me too");
    const fs::path dir = target.path() / "export";
    fs::create_directories(dir / "sub");
    // This is where "../victim" in the planted data file leads from the export folder.
    writeFile(target / "victim", "keep me");
    writeFile(dir / "old.ra", "old title");
    writeFile(dir / "sub/inner.ra", "kept");
    fs::create_symlink(outside / "linked", dir / "link.ra");
    // The planted playlist makes the folder pass for an earlier export, so the run asks its
    // question and option 2 has something to replace.
    writeFile(dir / library::ExportPlaylistFileName, "[1]\r\nPlayListName=Planted\r\nCount=9\r\n");
    // Each record tries another way to name something that is not a file of the export: a climbing
    // path, an absolute path, a link, a path into a subfolder, a folder and "..". Record 4 is the
    // exception: without its surrounding spaces it is the bare name of a regular file in the
    // folder, so `old.ra` is the one expected to go.
    writeFile(dir / library::ExportDataFileName,
              "[1]\r\nFileName=../victim\r\n[2]\r\nFileName=" + (outside / "victim").string() +
                  "\r\n[3]\r\nFileName=link.ra\r\n[4]\r\nFileName=  old.ra  \r\n[5]\r\nFileName=sub/inner.ra\r\n"
                  "[6]\r\nFileName=sub\r\n[7]\r\nFileName=..\r\n");
    start();
    FormScript script({proceed(), pick(dir), choose(2)});
    exportPlaylist(list, script);

    EXPECT_EQ(readFile(target / "victim"), "keep me");
    EXPECT_EQ(readFile(outside / "victim"), "keep me");
    EXPECT_EQ(readFile(outside / "linked"), "keep me too");
    EXPECT_TRUE(fs::is_symlink(dir / "link.ra")) << "a link is no file of the export";
    EXPECT_EQ(readFile(dir / "sub/inner.ra"), "kept");
    EXPECT_FALSE(fs::exists(dir / "old.ra"));
    EXPECT_EQ(readBack(dir).playlist, idsOf({0}));
}

TEST_F(ExportTest, LinksInTheFolderAreReplacedNeverWrittenThrough)
{
    file(1, 1000);
    const std::string list = playlist("One", {0});
    TempDir outside;
    // One link for each kind of file the export writes: a title, a player file, the data file and
    // the playlist.
    for (const char *name : {"t0.ra", "pnen3230.dll", library::ExportDataFileName, library::ExportPlaylistFileName}) {
        writeFile(outside / name, "outside");
        fs::create_symlink(outside / name, target / name);
    }
    start();
    // The links pose as an export; merging with it writes files of the
    // folder's own.
    FormScript script({proceed(), pick(target.path()), choose(1)});
    exportPlaylist(list, script);
    // Both halves are needed. The outside file must keep its content, and the name in the folder
    // must have become a file of its own, otherwise the exported folder would still depend on
    // something outside it.
    for (const char *name : {"t0.ra", "pnen3230.dll", library::ExportDataFileName, library::ExportPlaylistFileName}) {
        EXPECT_EQ(readFile(outside / name), "outside") << name;
        EXPECT_FALSE(fs::is_symlink(target / name)) << name;
    }
    EXPECT_EQ(readBack(target.path()).playlist, idsOf({0}));
}

TEST_F(ExportTest, CancelInTheMiddleKeepsTheTitlesCopiedBeforeAndWritesNoCatalogue)
{
    file(3, 450'000);
    const std::string list = playlist("Big", {0, 1, 2});
    start();
    FormScript script({proceed(), pick(target.path())});
    // At this point the first title is whole and the second is being copied, as the checks below
    // require. Cancelling there shows both rules at once: finished titles stay, while the one in
    // progress leaves nothing under its name.
    DuringCopy cancel(2, [](TCopyProgressFrm *p) { p->Button1->click(); });
    exportPlaylist(list, script);
    ASSERT_TRUE(cancel.fired);
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"\r\nJukecrate creation aborted!"});
    // The playlist and the data file must not appear when the run is cut short, or the folder
    // would pass for a complete export and the next run would ask whether to merge with it.
    EXPECT_FALSE(fs::exists(target / library::ExportPlaylistFileName)) << "no playlist of titles not all there";
    EXPECT_FALSE(fs::exists(target / library::ExportDataFileName));
    EXPECT_TRUE(readFile(target / "t0.ra") == readFile(folder() / "t0.ra"));
    EXPECT_FALSE(fs::exists(target / "t1.ra")) << "the title being copied leaves no half file";
    EXPECT_FALSE(fs::exists(target / "t2.ra"));
    EXPECT_FALSE(fs::exists(target / "Jukecrate.exe")) << "the player files are skipped";
    EXPECT_TRUE(form->EP1->isEnabled());
}

TEST_F(ExportTest, ANearlyFullVolumeIsRefusedAndTheProgramFolderToo)
{
    // Mounting a volume may not be possible where the tests run. The test is then skipped with the
    // reason, not failed.
    SmallVolume small(1'000'000);
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    file(1, 1000);
    const std::string list = playlist("One", {0});
    start();
    // Read before the run, because the expected message quotes the free space as it was when the
    // folder was picked.
    const uint64_t free = platform::drives::spaceOf(small.path())->freeBytes;
    // Each refusal leaves the picker open, so one run goes through three answers to the same form:
    // the small volume, a folder of the program, and then cancel.
    FormScript script({proceed(), pick(small.path()), pick(program.path() / "RealAudio files"), cancelPicker()});
    form->PickerStartDir = qs(target.path());
    exportPlaylist(list, script);
    // The need is the title's 1000 bytes plus 3,000,000, that is 3,001,000 bytes, more than a
    // volume of 1,000,000 can offer. Cancelling the picker afterwards adds no third message.
    EXPECT_EQ(presenter.texts(),
              (std::vector<QString>{"Insufficient free disk space:\r\n\r\n" + MegabyteText(free) + " MB available vs. " +
                                        MegabyteText(1000 + 3'000'000) + " MB needed\r\n\r\nPlease try another drive !",
                                    "You may not choose Tunemill directories as a destination.\r\n\r\nPlease select "
                                    "another directory."}));
    EXPECT_TRUE(fs::is_empty(small.path()));
    EXPECT_FALSE(fs::exists(folder() / library::ExportPlaylistFileName));
}

TEST_F(ExportTest, TheQueueThatPlaysIsNeverTheExportsList)
{
    file(3, 1000);
    const std::string list = playlist("Other", {2});
    start();
    QRandomGenerator generator(1);
    // Two titles are queued under another name than the exported list, which holds one. Had the
    // export loaded its list into the play queue, both the name and the count would differ.
    form->PlayQueue.start("Playing", {QString::fromStdString(ids[0]), QString::fromStdString(ids[1])}, false,
                          generator);
    // Written out here because proceed() clicks Button2. Button1 leaves the dialog without an
    // export, hence no message and an empty target.
    FormScript script({{"ExportJKXFrm", [](QDialog *d) { static_cast<TExportJKXFrm *>(d)->Button1->click(); }}});
    exportPlaylist(list, script);
    EXPECT_EQ(form->PlayQueue.name(), "Playing");
    EXPECT_EQ(form->PlayQueue.count(), 2);
    EXPECT_TRUE(presenter.texts().empty());
    EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(ExportTest, ClosingTheWindowDuringACopyCancelsItAndClosesAfterwards)
{
    file(3, 450'000);
    const std::string list = playlist("Big", {0, 1, 2});
    start();
    struct Case { const char *shows; bool exportIt; };
    for (const Case c : {Case{"export", true}, Case{"save to disk", false}}) {
        // Each round ends by destroying the window it closed, so the second round needs a new one.
        if (!form)
            start();
        const fs::path dir = target.path() / c.shows;
        fs::create_directory(dir);
        bool stillOpen = false;
        // close() is called from inside the copy loop, whose code still uses the window and its
        // stores. What matters is the state right after the call returns, so it is recorded here
        // and judged once the run is over.
        DuringCopy closing(2, [&](TCopyProgressFrm *) {
            form->close();
            stillOpen = form->isVisible() && form->RAInfoManager != nullptr;
        });
        if (c.exportIt) {
            FormScript script({proceed(), pick(dir)});
            exportPlaylist(list, script);
        } else {
            FormScript script({pick(dir)});
            form->RADBLV->selectAll();
            form->Savetodisk1->trigger();
        }
        ASSERT_TRUE(closing.fired) << c.shows;
        EXPECT_TRUE(stillOpen) << c.shows << ": the stores stay while the copy runs";
        // The delayed close may need further events after the copy has returned, so the test waits
        // for it instead of looking once.
        EXPECT_TRUE(processEventsUntil([&] { return !form->isVisible(); })) << c.shows;
        EXPECT_FALSE(fs::exists(dir / "t2.ra")) << c.shows << ": cancelled";
        // Neither "aborted" nor "completed" is shown: the user asked for the window to close, and
        // a box would hold that up.
        EXPECT_TRUE(presenter.texts().empty()) << c.shows;
        form.reset();
    }
}

TEST_F(ExportTest, SaveToDiskCopiesTheSelectedTitlesIntoANewFolder)
{
    file(3);
    start();
    const fs::path made = target.path() / "usb stick";
    form->PickerStartDir = qs(target.path());
    // The step opens a second modal form from within the first. The inner script must exist before
    // BitBtn1 is clicked, because that click returns only after the new-folder form has closed.
    // The outer script sees that form too, but leaves it alone since the inner one expects it
    // next.
    FormScript script({{"SelDirFrm",
                        [&](QDialog *d) {
                            auto *picker = static_cast<TSelDirFrm *>(d);
                            FormScript newDir({{"NewDirFrm", [&](QDialog *n) {
                                                    auto *f = static_cast<TNewDirFrm *>(n);
                                                    f->Edit1->setText(f->Edit1->text() + "/usb stick");
                                                    f->Button1->click();
                                                }}});
                            picker->BitBtn1->click();
                            // Making the folder must also move the picker into it, or OK would
                            // copy the titles into the parent.
                            EXPECT_EQ(picker->Directory(), qs(made));
                            picker->BitBtn2->click();
                        }}});
    form->RADBLV->clearSelection();
    form->RADBLV->topLevelItem(0)->setSelected(true);
    form->RADBLV->topLevelItem(2)->setSelected(true);
    // popup() returns at once, unlike exec(), so the test can look at the item while the menu is
    // open and then hide it.
    form->MainPopUp->popup(QPoint(0, 0));
    EXPECT_TRUE(form->Savetodisk1->isEnabled());
    form->MainPopUp->hide();
    form->Savetodisk1->trigger();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(script.seen, std::vector<QString>{"SelDirFrm: Select drive and directory"});
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"File copy completed!"});
    for (const char *name : {"t0.ra", "t2.ra"})
        EXPECT_TRUE(readFile(made / name) == readFile(folder() / name)) << name;
    EXPECT_FALSE(fs::exists(made / "t1.ra"));
    EXPECT_FALSE(fs::exists(made / library::ExportDataFileName)) << "save to disk writes no INI file";
}

TEST_F(ExportTest, ATitleThatCannotBeReadStopsTheExportBeforeTheFolderIsTouched)
{
    file(3, 1000);
    const std::string list = playlist("Mixed", {0, 1, 2});
    start();
    {
        FormScript script({proceed(), pick(target.path())});
        exportPlaylist(list, script);
    }
    const std::string title = (folder() / "t1.ra").string();
    const std::string kept = readFile(title);
    // Taken after a complete export, so the comparison below covers an existing playlist, data
    // file, titles and player, not merely an empty folder.
    const std::map<std::string, std::string> before = folderDigests(target.path());
    struct Case { const char *shows; std::function<void()> make; };
    // Opening a named pipe to read can wait for a writer without end, and /dev/zero can be read
    // without end. A copy that just opened the path would hang on the first and fill the volume on
    // the second, so the export has to find out what a title is before it reads it.
    const Case cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(title.c_str(), 0600), 0); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", title); }},
        {"a file that is gone", [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        fs::remove(title);
        c.make();
        presenter.requests.clear();
        // Asked to merge, the export would write the playlist and a title
        // before it reached the one it cannot read.
        FormScript merge({choose(1)});
        // Two scripts wait at once. If the question about the existing export came up, `merge`
        // would answer it and be done, so its being unfinished proves that the unreadable title
        // was found before the question.
        FormScript script({proceed(), pick(target.path())});
        exportPlaylist(list, script);
        EXPECT_FALSE(merge.done()) << "no question about the existing export";
        ASSERT_EQ(presenter.texts().size(), 1u);
        EXPECT_TRUE(presenter.texts()[0].contains(QString::fromStdString(title))) << presenter.texts()[0].toStdString();
        EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
        EXPECT_EQ(folderDigests(target.path()), before) << "the folder is as it was";
        EXPECT_TRUE(form->EP1->isEnabled());
    }
    fs::remove(title);
    writeFile(title, kept);
}

// A small volume of the test's own under the export folder, in a mount
// namespace of its own: a title that grew since it was filed is measured as
// it is, and an export the full volume stops, a merge and a replace too,
// gives the folder back as it was; what a killed export left goes at the
// next one, and nothing else.
void ExportTest::failedExportsGiveTheFolderBack()
{
    file(3, 100000);
    const std::string list = playlist("Full", {0, 1, 2});
    // The volume is sized from the player as staged, so the test keeps working when the player
    // files grow or shrink.
    uint64_t playerBytes = 0;
    for (const auto &entry : fs::recursive_directory_iterator(player()))
        if (entry.is_regular_file())
            playerBytes += entry.file_size();
    // Room for one export, for the free-space check of a second one, and
    // for what a second one keeps of the first while it runs.
    const uint64_t volumeBytes = 2 * playerBytes + 600000 + 4000000;
    // The mount covers the target folder, so everything written there from here on lands on the
    // small volume. The caller must already be in a mount namespace of its own.
    ASSERT_EQ(::mount("tmpfs", target.path().c_str(), "tmpfs", 0, ("size=" + std::to_string(volumeBytes)).c_str()), 0)
        << std::strerror(errno);
    writeFile(target / "notes.txt", "mine");
    // Names of the user's that look like temporary ones, old ones of an
    // ended process among them.
    const std::string dead = std::to_string(testsupport::endedProcessId());
    // All are aged, so age alone does not spare them. One carries the id of an ended process, and
    // another a number one above the largest signed 32-bit value, which a careless parse could
    // turn into something else. They use ".tmp-" where the export's own names have ".tmw-".
    for (const std::string &name : {std::string(".notes.txt.tmp-old"), std::string(".notes.tmp-2024-12"),
                                    ".draft.txt.tmp-" + dead + "-1", std::string(".b.tmp-2147483648-0")}) {
        writeFile(target / name, "mine too");
        testsupport::ageFile(target / name, 3600);
    }
    const std::string random = "-0123456789abcdef.tmp";
    // The one planted file that should be cleaned up. It meets every condition together: the
    // export's name pattern, the ".tmp" ending, a process that has ended, and no recent change.
    // Each of the other planted files misses at least one of them.
    const std::string leftover = ".t0.ra.tmw-" + dead + random;
    writeFile(target / leftover, std::string(1000, 'x'));
    testsupport::ageFile(target / leftover, 3600);
    // What a killed export kept of a file it replaced may be the only copy
    // of it left: no clean-up takes it.
    const std::string keptByKilled = ".t2.ra.tmw-" + dead + "-0123456789abcdef.kept";
    writeFile(target / keptByKilled, "what stood there before");
    testsupport::ageFile(target / keptByKilled, 3600);
    // Changed a moment ago: another machine's export over a share may be
    // writing it.
    const std::string recent = ".t1.ra.tmw-" + dead + random;
    writeFile(target / recent, "being written elsewhere");
    // Old enough to go, but it carries this process's own id, so the fact that its owner is still
    // running is what must protect it.
    const std::string running = ".JukecrateRAData.ini.tmw-" + std::to_string(::getpid()) + random;
    writeFile(target / running, "being written");
    testsupport::ageFile(target / running, 3600);
    start();
    // Clears the recorded messages first, so what it returns belongs to this run alone.
    auto exportWith = [&](std::vector<FormScript::Step> steps) {
        presenter.requests.clear();
        FormScript script(std::move(steps));
        exportPlaylist(list, script);
        return presenter.texts();
    };

    {
        SCOPED_TRACE("a title grew past the volume since it was filed");
        const fs::path grown = folder() / "t1.ra";
        const std::string kept = readFile(grown);
        // The catalogue still says 100,000 bytes while the file now measures 1 GiB. Trusting the
        // record would let the export start and fill the volume.
        fs::resize_file(grown, uintmax_t(1) << 30); // sparse: no room taken where it is
        const auto before = folderDigests(target.path());
        const std::vector<QString> texts = exportWith({proceed(), pick(target.path()), cancelPicker()});
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(texts[0].startsWith("Insufficient free disk space:")) << texts[0].toStdString();
        // The planted leftover is still part of this comparison: a destination refused for lack of
        // space is not cleaned up either.
        EXPECT_EQ(folderDigests(target.path()), before);
        writeFile(grown, kept);
    }

    // Lies among the player files and not among the titles, so the run passes the free-space check
    // and the titles are copied before the volume fills. That is the case where there is something
    // to take back.
    const fs::path filler = player() / "zz-filler.bin";
    auto failingExport = [&](std::vector<FormScript::Step> steps) {
        // As large as the whole volume, so it cannot fit whatever else is there. It is removed
        // right after the run, or the later export that should succeed would copy it too.
        writeFile(filler, std::string(size_t(volumeBytes), 'f'));
        const std::vector<QString> texts = exportWith(std::move(steps));
        fs::remove(filler);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].startsWith("The following error occured creating a Jukecrate")) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains("No space left on device")) << texts[0].toStdString();
    };
    {
        SCOPED_TRACE("the volume fills while the player is copied");
        auto expected = folderDigests(target.path());
        // The leftover is cleaned up even though the export itself then fails, so it is the single
        // difference from the state before.
        expected.erase(leftover);
        failingExport({proceed(), pick(target.path())});
        EXPECT_EQ(folderDigests(target.path()), expected) << "only the killed export's leftover went";
    }
    ASSERT_EQ(exportWith({proceed(), pick(target.path())}), std::vector<QString>{"\r\nJukecrate successfully created!"});
    // After a success no temporary file of this process may remain, apart from the planted one
    // that poses as being written.
    for (const std::string &name : namesIn(target.path())) {
        EXPECT_TRUE(name == running || platform::temporaryNameOwner(name) != long(::getpid())) << name << " stayed";
    }
    // The exported title since changed in the folder: what a failed export
    // wrote over it must give way to it again.
    writeFile(target / "t1.ra", "changed in the folder");
    struct Case { const char *shows; int choice; };
    for (const Case c : {Case{"a merge into a whole export fails", 1}, Case{"a replace of a whole export fails", 2}}) {
        SCOPED_TRACE(c.shows);
        // Includes the changed `t1.ra`, so giving back the catalogue's version of that title would
        // not pass.
        const auto whole = folderDigests(target.path());
        failingExport({proceed(), pick(target.path()), choose(c.choice)});
        EXPECT_EQ(folderDigests(target.path()), whole);
    }
    EXPECT_EQ(readFile(target / running), "being written") << "a running process's file stays";
    EXPECT_EQ(readFile(target / recent), "being written elsewhere") << "a file changed lately stays";
    // Detached even if something still has it open, so the covered folder is reachable again for
    // its own removal.
    EXPECT_EQ(::umount2(target.path().c_str(), MNT_DETACH), 0);
}

TEST_F(ExportTest, AFailedExportGivesTheFolderBackAndAKilledOnesLeftoversGoNextTime)
{
    // Has to come before the shared body, which mounts over the target folder and must not do so
    // in the namespace of the other processes.
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-rm");
    failedExportsGiveTheFolderBack();
}

// As exFAT and many network shares do: every hard link is refused, so what
// an export replaces is kept by a copy.
TEST_F(ExportTest, WhereHardLinksAreRefusedAFailedExportStillGivesTheFolderBack)
{
    // The namespace comes first and the filter second: the filter cannot be taken off again, so it
    // must land in the process made for this test and not in the one that runs the others.
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-rm");
    std::string reason;
    if (!refuseHardLinks(reason))
        GTEST_SKIP() << reason;
    writeFile(target / "a", "a");
    // Proves that the filter works before relying on it. If links still succeeded, the body would
    // pass by the same route as the test above and show nothing about copies.
    ASSERT_NE(::link((target / "a").c_str(), (target / "b").c_str()), 0);
    ASSERT_EQ(errno, EPERM);
    fs::remove(target / "a");
    failedExportsGiveTheFolderBack();
}

// A real export in a process of its own, killed while it copies a title:
// the folder then holds no playlist naming titles that are not there, so
// the next export asks about what is really there, or nothing.
TEST_F(ExportTest, AKilledExportLeavesNoPlaylistOfTitlesThatAreNotThere)
{
    file(3, 1000);
    // Holds title 2 alone, so when `t0.ra` turns up in the folder it can only come from the export
    // that is about to be killed.
    const std::string old = playlist("Old", {2});
    const std::string list = playlist("New", {0, 1, 2});
    struct Case { const char *shows; bool earlier; };
    for (const Case c : {Case{"into an empty folder", false}, Case{"replacing an export", true}}) {
        SCOPED_TRACE(c.shows);
        const fs::path dir = target.path() / (c.earlier ? "replaced" : "empty");
        fs::create_directory(dir);
        if (c.earlier) {
            start();
            FormScript script({proceed(), pick(dir)});
            exportPlaylist(old, script);
            // The window goes before the driver starts, so two programs do not work on the same
            // program folder at once.
            form.reset();
        }
        const auto before = folderDigests(dir);
        // A title large enough that the kill finds its copy running.
        const fs::path big = folder() / "t1.ra";
        fs::resize_file(big, uintmax_t(4) << 30);
        std::vector<std::string> args{TUNEMILL_EXPORT_DRIVER, program.path().string(), list, dir.string()};
        if (c.earlier)
            args.push_back("2"); // replace
        // The pointers lead into the strings of `args`, which must not change after this. The
        // array is built before the fork because the child of a process that may have threads
        // should do no more than exec or exit.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t driver = ::fork();
        if (driver == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ASSERT_GT(driver, 0);
        // The first title whole in the folder: the export copies the second.
        // Looked at each millisecond, at most two minutes long.
        const std::string first = (dir / "t0.ra").string();
        bool copying = false;
        // Waits for the file itself instead of a fixed time: 120,000 looks a millisecond apart. If
        // the driver ends early or fails to start, the loop runs out and the assertions after the
        // kill tell which it was.
        for (int i = 0; i < 120000 && !copying; ++i) {
            struct stat st {};
            copying = ::stat(first.c_str(), &st) == 0;
            if (!copying)
                ::usleep(1000);
        }
        ::kill(driver, SIGKILL);
        int status = 0;
        // Besides fetching the status, this reaps the child. Until then its process id would still
        // exist, and the next export could take its temporary files for those of a running
        // process.
        ASSERT_EQ(::waitpid(driver, &status, 0), driver);
        // Cutting the file back keeps its first 1000 bytes, so the title is again what was filed
        // and the next export can copy it.
        fs::resize_file(big, 1000);
        ASSERT_TRUE(copying);
        // Tells a kill in the middle from a driver that had finished by itself, where the checks
        // below would say nothing about an interrupted export.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it was killed";
        if (c.earlier) {
            const ReadBack back = readBack(dir);
            EXPECT_EQ(back.name, "Old");
            EXPECT_EQ(back.playlist, idsOf({2})) << "the replaced export stays whole until the new one is";
            EXPECT_EQ(back.fileNames, TStringList{"t2.ra"});
            // The names are compared, not the whole folder, because temporary files of the killed
            // export may lie beside them at this point.
            for (const auto &[name, digest] : before)
                EXPECT_TRUE(fs::exists(dir / name)) << name;
        } else {
            EXPECT_FALSE(fs::exists(dir / "Jukecrate.exe")) << "killed before the player was copied";
            EXPECT_FALSE(fs::exists(dir / library::ExportPlaylistFileName));
        }
        // The next export, once the killed one's files have been left
        // unchanged long enough to count as leftovers, asks about the export
        // there, if any, and then leaves no trace of the killed one.
        for (const std::string &name : namesIn(dir))
            if (name.front() == '.')
                testsupport::ageFile(dir / name, 3600);
        start();
        QString label;
        // In the first round no answer to the question is scripted. If the killed run had left a
        // playlist, the question would come up unexpected and fail the test.
        std::vector<FormScript::Step> steps{proceed(), pick(dir)};
        if (c.earlier)
            steps.push_back(choose(2, false, &label));
        FormScript script(std::move(steps));
        exportPlaylist(list, script);
        if (c.earlier) {
            EXPECT_TRUE(label.startsWith("A Jukecrate (with playlist \"Old\", 1 titles)")) << label.toStdString();
        }
        EXPECT_EQ(presenter.texts(), std::vector<QString>{"\r\nJukecrate successfully created!"});
        const ReadBack back = readBack(dir);
        EXPECT_EQ(back.playlist, idsOf({0, 1, 2}));
        EXPECT_EQ(back.ids, idsOf({0, 1, 2}));
        // The export's temporary and kept files start with a dot, so no such name means that both
        // this run and the killed one have left nothing behind.
        for (const std::string &name : namesIn(dir)) {
            EXPECT_NE(name.front(), '.') << name << " stayed";
        }
        form.reset();
    }
}

TEST_F(ExportTest, SaveToDiskNamesTheFilesItCouldNotCopy)
{
    file(4, 1000);
    start();
    fs::remove(folder() / "t0.ra");
    fs::remove(folder() / "t2.ra");
    // One title is missing and one is a pipe, two different reasons for the same outcome. Unlike
    // an export, saving to disk goes on with the other titles and reports at the end, as a
    // warning.
    ASSERT_EQ(::mkfifo((folder() / "t2.ra").c_str(), 0600), 0);
    form->RADBLV->selectAll();
    FormScript script({pick(target.path())});
    form->Savetodisk1->trigger();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"These files could not be copied:\r\n\r\n" +
                                                      qs(folder() / "t0.ra") + "\r\n" + qs(folder() / "t2.ra")});
    EXPECT_EQ(presenter.requests.at(0).type, vcl::MsgDlgType::Warning);
    // The complete list of names also shows that no empty or partial file stands for the two that
    // failed.
    EXPECT_EQ(namesIn(target.path()), (std::set<std::string>{"t1.ra", "t3.ra"}));
}

TEST_F(ExportTest, SaveToDiskNamesTenFilesItCouldNotCopyAndCountsTheRest)
{
    file(13, 10);
    start();
    QStringList gone;
    // Removes t1 to t12 and leaves t0, so 12 copies fail. The message names the first ten, t1 to
    // t10, and counts the remaining 12 - 10 = 2.
    for (int i = 1; i < 13; ++i) {
        fs::remove(folder() / ("t" + std::to_string(i) + ".ra"));
        if (gone.size() < 10)
            gone.append(qs(folder() / ("t" + std::to_string(i) + ".ra")));
    }
    form->RADBLV->selectAll();
    FormScript script({pick(target.path())});
    form->Savetodisk1->trigger();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"These files could not be copied:\r\n\r\n" +
                                                      gone.join("\r\n") + "\r\n(and 2 more)"});
    EXPECT_EQ(namesIn(target.path()), std::set<std::string>{"t0.ra"});
}

TEST_F(ExportTest, TheCatalogueAnEmptyPlaylistAndAMissingPlayerFile)
{
    file(2, 1000);
    const std::string empty = playlist("Nothing yet", {});
    fs::remove(player() / "ra32dnet.dll");
    start();
    {
        // The tree's item on the catalogue node: the rows in their shown order.
        const fs::path dir = target.path() / "all";
        fs::create_directory(dir);
        form->SortCatalogue(0);
        // Read after sorting, from the rows as shown, since the export of the whole catalogue
        // follows the order on screen and not that of the store.
        TStringList shown;
        for (const CatalogRow &row : form->ShownRows.Rows())
            shown.push_back(row.id);
        FormScript script({proceed(), pick(dir)});
        form->Exportplaylist1->trigger();
        EXPECT_TRUE(script.done());
        const ReadBack back = readBack(dir);
        EXPECT_EQ(back.name, "Database");
        EXPECT_EQ(back.playlist, shown);
        EXPECT_EQ(back.ids, shown);
    }
    {
        const fs::path dir = target.path() / "empty";
        fs::create_directory(dir);
        FormScript script({proceed(), pick(dir)});
        exportPlaylist(empty, script);
        // An empty playlist still makes a valid playlist file with a count of 0, but no data file,
        // as there is no title to record.
        EXPECT_EQ(readFile(dir / library::ExportPlaylistFileName), "[1]\r\nPlayListName=Nothing yet\r\nCount=0\r\n\r\n");
        EXPECT_FALSE(fs::exists(dir / library::ExportDataFileName));
        EXPECT_TRUE(fs::exists(dir / "pnen3230.dll"));
    }
    const QString missing = "This file was not found: " + qs(player() / "ra32dnet.dll");
    // The missing player file is reported in each run and does not stop it: the box offers Cancel
    // alone, and the success message still follows.
    EXPECT_EQ(presenter.texts(), (std::vector<QString>{missing, "\r\nJukecrate successfully created!", missing,
                                                       "\r\nJukecrate successfully created!"}));
    EXPECT_EQ(presenter.requests.at(0).type, vcl::MsgDlgType::Error);
    EXPECT_EQ(presenter.requests.at(0).buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::Cancel});
}

TEST_F(ExportTest, WhatAJukecrateRunLeftInThePlayerSourceFolderStaysThere)
{
    file(2, 1000);
    const std::string list = playlist("Fresh", {1, 0});
    // Jukecrate started once in the template folder: its settings, its
    // stores and a title of its own.
    writeFile(player() / "jukecrate.ini", "[Position]\r\nLeft=900\r\n");
    writeFile(player() / library::ExportDataFileName, "");
    writeFile(player() / "JUKECRATERAFILES.INI", "[1]\r\nPlayListName=Stale\r\nCount=0\r\n");
    writeFile(player() / library::ExportPlaylistFileName, "[1]\r\nPlayListName=Stale\r\nCount=0\r\n");
    writeFile(player() / "stale.RA", "old title");
    start();
    FormScript script({proceed(), pick(target.path())});
    exportPlaylist(list, script);
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"\r\nJukecrate successfully created!"});
    const ReadBack back = readBack(target.path());
    // Had the stale playlist been copied with the player, it would have overwritten the one just
    // exported, and "Stale" with no titles would be read here.
    EXPECT_EQ(back.name, "Fresh");
    EXPECT_EQ(back.playlist, idsOf({1, 0}));
    EXPECT_EQ(back.ids, idsOf({1, 0}));
    // The two store files under their regular names are left out of this list because the export
    // writes its own there. Their content was checked above instead.
    for (const char *left : {"jukecrate.ini", "JUKECRATERAFILES.INI", "stale.RA"})
        EXPECT_FALSE(fs::exists(target / left)) << left;
    EXPECT_TRUE(fs::exists(target / "Jukecrate.exe"));
}
