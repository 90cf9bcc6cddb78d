// Jukecrate in a folder that Tunemill's main window exported, with real
// titles and the staged player files: the program itself as a user starts
// it (codec installation, restart request, the purge of titles that are
// not its own), and its window driven in-process on the same folder:
// playing on the virtual sound card, editing, deleting, reordering and
// copying, never touching a file outside the folder.

#include "catalog/CDInfoManager.h"
#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/ini/IniFile.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/TerminationSignals.h"
#include "platform/wave/VirtualCard.h"
#include "player/JukecrateMainCode.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/encoder/EncodedTitle.h"
#include "tests/support/PlayerPageChecks.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDrag>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include "dialogs/TEdTitleFrm.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testsupport;
namespace card = platform::wave::virtualcard;

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

struct Made {
    std::string author, title;
    double seconds;
};

// The names of the files in `dir`.
std::set<std::string> namesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The folder's playlist as the player's stores write it.
void writePlaylist(const fs::path &folder, const TStringList &entries)
{
    TRAInfoManager exported;
    exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
    TRAListManager lists;
    lists.SetIniFileName((folder / "JukecrateRAFiles.ini").string());
    lists.SetInfoManager(&exported);
    lists.SetPlayListTitles("1", entries);
}

std::vector<std::string> lines(const fs::path &path)
{
    std::vector<std::string> out;
    if (!fs::exists(path))
        return out;
    std::string text = readFile(path), line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

class JukecrateE2E : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir root;
    fs::path folder;                  // the exported Jukecrate folder
    std::vector<std::string> ids;     // playlist order
    std::map<std::string, fs::path> catalogueFiles; // id -> Tunemill's title file

    void SetUp() override
    {
        folder = root / "export";
        fs::create_directories(folder);
        // Tunemill's program folder with the player source folder as the
        // build stages it, and a catalogue of real titles with a playlist
        // in an order of its own.
        const fs::path program = root / "tunemill";
        const fs::path catalogue = program / "RealAudio files";
        fs::create_directories(catalogue);
        fs::copy(stagedProgramFolder() / "Jukecrate", program / "Jukecrate", fs::copy_options::recursive);
        TRAInfoManager titles;
        titles.SetIniFileName((catalogue / "TMXRAFDB.ini").string());
        const std::vector<Made> made = {{"Ann", "Morning", 0.6}, {"Bob", "Noon", 0.4}, {"Cy", "Evening", 0.5},
                                        {"Di", "Night", 0.3}};
        std::vector<std::string> made_ids;
        for (size_t i = 0; i < made.size(); ++i) {
            const fs::path ra = encodeTitle(catalogue / ("title" + std::to_string(i) + ".ra"), made[i].seconds);
            const std::string id = titles.AddTitle(made[i].author, made[i].title, "0:01", "16 Kbps Music", "(C)",
                                                   ra.string(), int32_t(fs::file_size(ra)), 1);
            made_ids.push_back(id);
            catalogueFiles[id] = ra;
        }
        ids = {made_ids[2], made_ids[0], made_ids[3], made_ids[1]};
        TRAListManager lists;
        lists.SetIniFileName((catalogue / "RAPLISTS.ini").string());
        lists.SetInfoManager(&titles);
        const std::string list = lists.AddPlayList("Road trip");
        lists.SetPlayListTitles(list, ids);

        // Tunemill exports the playlist from its playlist list into the
        // folder, as the user does, every player file found.
        QProcess tunemill;
        tunemill.setProgram(QStringLiteral(TUNEMILL_EXPORT_DRIVER));
        tunemill.setArguments({qs(program.string()), qs(list), qs(folder.string())});
        tunemill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tunemill.start();
        ASSERT_TRUE(tunemill.waitForFinished(120000));
        ASSERT_EQ(tunemill.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(QString::fromLocal8Bit(tunemill.readAllStandardOutput()),
                  QStringLiteral("|Jukecrate successfully created!\n"));
        ASSERT_EQ(tunemill.exitCode(), 0);
    }

    // Records naming files outside the folder, added to the data file and
    // the playlist: a path up, an absolute path, and a link out.
    std::vector<fs::path> addForeignTitles()
    {
        const std::vector<fs::path> outside = {root / "x.ra", root / "abs.ra", root / "linked.ra"};
        for (const fs::path &file : outside)
            fs::copy_file(catalogueFiles.begin()->second, file, fs::copy_options::overwrite_existing);
        if (!fs::is_symlink(folder / "link.ra"))
            fs::create_symlink(outside[2], folder / "link.ra");
        TRAInfoManager exported;
        exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
        TRAListManager lists;
        lists.SetIniFileName((folder / "JukecrateRAFiles.ini").string());
        lists.SetInfoManager(&exported);
        TStringList entries;
        lists.GetPlayListTitles("1", entries);
        for (const std::string &name : {std::string("../x.ra"), outside[1].string(), std::string("link.ra")})
            entries.push_back(exported.AddTitle("Foreign", name, "0:01", "x", "(C)", name, 100, 1));
        lists.SetPlayListTitles("1", entries);
        return outside;
    }

    // Records naming the player's own files, added to the data file and the
    // playlist (each name as it stands in the folder).
    std::vector<std::string> addOwnFileTitles()
    {
        const std::vector<std::string> own = {"Jukecrate.exe", "pnen3230.dll", "ra32dnet.dll", "libtunemill_sound.so",
                                              "JukecrateRAFiles.ini"};
        TRAInfoManager exported;
        exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
        TRAListManager lists;
        lists.SetIniFileName((folder / "JukecrateRAFiles.ini").string());
        lists.SetInfoManager(&exported);
        TStringList entries;
        lists.GetPlayListTitles("1", entries);
        for (const std::string &name : own) {
            EXPECT_TRUE(fs::exists(folder / name)) << name;
            entries.push_back(exported.AddTitle("Own", name, "0:01", "x", "(C)", name, 100, 1));
        }
        lists.SetPlayListTitles("1", entries);
        return own;
    }

    // A digest of every file of the folder, by name (links as their target
    // text), for telling what a run changed without holding the files.
    std::map<std::string, std::string> folderContents(const std::set<std::string> &skip = {}) const
    {
        std::map<std::string, std::string> out = folderDigests(folder);
        for (const std::string &name : skip)
            out.erase(name);
        return out;
    }

    TStringList playlist() const
    {
        TRAListManager lists;
        lists.SetIniFileName((folder / "JukecrateRAFiles.ini").string());
        TStringList entries;
        lists.GetPlayListTitles("1", entries);
        return entries;
    }

    // Runs Jukecrate.exe in the folder; `whileRunning` is asked until it
    // says the program may be ended with a termination signal.
    int runJukecrate(const fs::path &boxLog, const std::function<bool()> &endWhen = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TUNEMILL_BOX_LOG"), QString::fromStdString(boxLog.string()));
        process.setProcessEnvironment(environment);
        process.setProgram(QString::fromStdString((folder / "Jukecrate.exe").string()));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        if (endWhen) {
            EXPECT_TRUE(pollUntil(endWhen, 60000));
            ::kill(pid_t(process.processId()), SIGTERM);
        }
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "Jukecrate.exe did not end";
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(JukecrateE2E, TheFirstStartInstallsTheCodecFilesAndAsksForARestartTheNextRunsAndKeepsOnlyItsOwnTitles)
{
    // The exported program finds what it links in its own folder.
    std::string libs;
    ASSERT_EQ(runCommand("ldd '" + (folder / "Jukecrate.exe").string() + "'", &libs), 0);
    for (const char *own : {"pnen3230.dll", "libtunemill_sound.so", "libtunemill_cdrom.so"})
        EXPECT_NE(libs.find((folder / own).string()), std::string::npos) << own << "\n" << libs;
    EXPECT_EQ(libs.find("not found"), std::string::npos) << libs;

    const std::vector<fs::path> outside = addForeignTitles();
    // Records naming the player's own files are no titles either.
    addOwnFileTitles();
    const fs::path log = root / "boxes.txt";
    ASSERT_EQ(runJukecrate(log), 0);
    EXPECT_EQ(lines(log), std::vector<std::string>{"Jukecrate performed a one-time playback engine "
                                                   "initialization.||Please restart Jukecrate!"});
    // The three codec files of its list, in their own spelling; PNCRTD.DLL
    // is in neither folder, and the other files of the folder stay there.
    EXPECT_EQ(namesIn(env.systemFolder()), (std::set<std::string>{"RA32DNET.DLL", "RA3228_8.DLL", "RA3214_4.DLL"}));
    EXPECT_EQ(readFile(env.systemFolder() / "RA3228_8.DLL"), readFile(folder / "ra3228_8.dll"));
    EXPECT_TRUE(fs::exists(folder / "jukecrate.ini"));
    // Only its own titles remain, in the playlist's order; the files the
    // foreign records named are untouched.
    EXPECT_EQ(playlist(), ids);
    TStringList kept;
    TRAInfoManager exported;
    exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
    exported.ListTitleIds(kept);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), std::set<std::string>(ids.begin(), ids.end()));
    for (const fs::path &file : outside)
        EXPECT_TRUE(fs::exists(file)) << file;

    // Started again it runs without a word until it is ended.
    const std::string before = readFile(folder / "jukecrate.ini");
    fs::remove(log);
    addForeignTitles();
    ASSERT_EQ(runJukecrate(log, [&] { return playlist() == ids; }), 0);
    EXPECT_TRUE(lines(log).empty());
    EXPECT_EQ(readFile(folder / "jukecrate.ini"), before) << "the stored place is kept";
}

TEST_F(JukecrateE2E, LinksInPlaceOfItsFilesAreReplacedNeverWrittenThrough)
{
    // A purge at start has something to drop from the data file, and the
    // settings link leads to a binary file with bare LF bytes.
    addForeignTitles();
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    const std::string settingsBytes = std::string("\x7f" "ELF\n\0\x01\n", 8) + "[Position]\nLeft=7\n";
    writeFile(outside / "settings.bin", settingsBytes);
    for (const char *name : {"JukecrateRAData.ini", "JukecrateRAFiles.ini"}) {
        fs::rename(folder / name, outside / name);
        fs::create_symlink(outside / name, folder / name);
    }
    fs::create_symlink(outside / "settings.bin", folder / "jukecrate.ini");
    std::map<std::string, std::string> before;
    for (const auto &entry : fs::directory_iterator(outside))
        before[entry.path().filename().string()] = readFile(entry.path());

    ASSERT_EQ(runJukecrate(root / "boxes.txt"), 0);
    std::map<std::string, std::string> after;
    for (const auto &entry : fs::directory_iterator(outside))
        after[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(after, before) << "no file outside the folder changed";
    for (const char *name : {"JukecrateRAData.ini", "JukecrateRAFiles.ini", "jukecrate.ini"})
        EXPECT_FALSE(fs::is_symlink(folder / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "jukecrate.ini")));
    EXPECT_EQ(platform::IniFile(folder / "jukecrate.ini").readInteger("Format", "VisualEffects", -1), 1)
        << "its settings went into a file of its own";
}

TEST_F(JukecrateE2E, ANamedPipeOrAnOlderFileInACodecFilesPlaceIsNamedAndNoInitializationClaimed)
{
    fs::remove(folder / "ra32dnet.dll");
    ASSERT_EQ(::mkfifo((folder / "Ra32DNet.DLL").c_str(), 0600), 0);
    fs::create_directories(env.systemFolder());
    writeFile(env.systemFolder() / "ra3214_4.dll", "an older codec");
    const fs::path log = root / "boxes.txt";
    // The pipe is not waited for; nothing asks for a restart, so the
    // program runs until it is ended.
    auto boxesShown = [&] {
        const std::vector<std::string> shown = lines(log);
        return shown.size() >= 2 || (shown.size() == 1 && shown[0].find("restart") != std::string::npos);
    };
    ASSERT_EQ(runJukecrate(log, boxesShown), 0);
    const std::string system = env.systemFolder().string() + "/";
    EXPECT_EQ(lines(log),
              (std::vector<std::string>{
                  "Unable to copy RA32DNET.DLL from " + folder.string() + "/ to " + system + ":||" +
                      (folder / "Ra32DNet.DLL").string() + " is a named pipe, not the engine file||"
                      "Please try copying this file manually!",
                  "Unable to copy RA3214_4.DLL from " + folder.string() + "/ to " + system + ":||" + system +
                      "ra3214_4.dll is an older or other file than " + (folder / "ra3214_4.dll").string() +
                      "||Please try copying this file manually!"}));
    EXPECT_EQ(namesIn(env.systemFolder()), (std::set<std::string>{"RA3228_8.DLL", "ra3214_4.dll"}));
    EXPECT_EQ(readFile(env.systemFolder() / "ra3214_4.dll"), "an older codec");
}

TEST_F(JukecrateE2E, ALongPlaylistStartsAndATerminationSignalMeanwhileEndsIt)
{
    // Every title once more under thousands of records, all in the playlist.
    constexpr int kEntries = 30000;
    TStringList entries = playlist();
    {
        std::string data = readFile(folder / "JukecrateRAData.ini");
        const std::string file = catalogueFiles.begin()->second.filename().string();
        for (int i = 0; i < kEntries; ++i) {
            const std::string id = std::to_string(1000 + i);
            data += "[" + id + "]\r\nAuthor=A" + id + "\r\nTitle=T\r\nLength=0:01\r\nStreamMode=x\r\n"
                    "Copyright=c\r\nFileName=" + file + "\r\nFileSize=100\r\nSeconds=1\r\n\r\n";
            entries.push_back(id);
        }
        // One record for the start's purge to drop, so the start is seen.
        data += "[99999]\r\nFileName=gone.ra\r\n";
        writeFile(folder / "JukecrateRAData.ini", data);
        writePlaylist(folder, entries);
    }
    // The codec files are installed already: no restart request.
    fs::create_directories(env.systemFolder());
    for (const char *name : {"ra32dnet.dll", "ra3228_8.dll", "ra3214_4.dll"})
        fs::copy_file(folder / name, env.systemFolder() / name);

    const fs::path log = root / "boxes.txt";
    const fs::path data = folder / "JukecrateRAData.ini";
    // Ended once the purge has run, while the playlist is being shown.
    ASSERT_EQ(runJukecrate(log, [&] { return readFile(data).find("[99999]") == std::string::npos; }), 0);
    EXPECT_TRUE(lines(log).empty());
    EXPECT_TRUE(fs::exists(folder / "jukecrate.ini")) << "it closed the way the user closes it";
    EXPECT_EQ(playlist(), entries);
}

// The window as Jukecrate.exe builds it, on the exported folder.
class JukecrateWindowE2E : public JukecrateE2E {
protected:
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<TJukecrateFrm> form;
    fs::path copyTarget;

    void SetUp() override
    {
        JukecrateE2E::SetUp();
        setenv("TUNEMILL_AUDIO", "virtual", 1);
        card::resetCard();
        card::setClockRate(8);
        fs::create_directories(env.systemFolder());
        for (const char *name : {"ra32dnet.dll", "ra3228_8.dll", "ra3214_4.dll"})
            fs::copy_file(folder / name, env.systemFolder() / name);
        copyTarget = root / "copies";
        fs::create_directories(copyTarget);
    }
    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
        card::resetCard();
    }
    void start()
    {
        form = std::make_unique<TJukecrateFrm>(folder.string() + "/");
        form->show();
        ASSERT_TRUE(processEventsUntil([&] { return form->isVisible(); }));
        presenter.requests.clear();
    }
    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> out;
        for (const CatalogRow &row : form->ShownRows.Rows())
            out.push_back(row.id);
        return out;
    }
    void select(std::initializer_list<int> rows)
    {
        form->RADBLV->clearSelection();
        for (int row : rows)
            form->RADBLV->topLevelItem(row)->setSelected(true);
    }
    // Plays until the player is idle again; the ids of the titles started.
    std::vector<std::string> playAll()
    {
        std::vector<std::string> started;
        QString last;
        EXPECT_TRUE(processEventsUntil([&] {
            if (jukecrate::RAPlaying && form->CurrentTitleId != last) {
                last = form->CurrentTitleId;
                started.push_back(last.toStdString());
            }
            return !jukecrate::RAPlaying && form->PlayingListId == QStringLiteral("-2");
        }, 60000));
        return started;
    }
    // What the card should have received for these titles, one after the other.
    std::vector<uint8_t> samplesOf(const std::vector<std::string> &titles)
    {
        std::vector<uint8_t> bytes;
        for (const std::string &id : titles) {
            const std::vector<int16_t> pcm = decodeOggOpus(catalogueFiles.at(id));
            const auto *raw = reinterpret_cast<const uint8_t *>(pcm.data());
            bytes.insert(bytes.end(), raw, raw + pcm.size() * sizeof(int16_t));
        }
        return bytes;
    }
};

// A start that copied a codec file asks for a restart once its window is
// shown, unless another codec file could not be installed: its box said
// so, and a restart would not mend it.
TEST_F(JukecrateWindowE2E, AStartThatCouldNotInstallACodecFileAsksForNoRestart)
{
    const std::string restart = "Jukecrate performed a one-time playback engine initialization.\r\n\r\n"
                                "Please restart Jukecrate!";
    const struct {
        const char *what;
        bool refused;
    } cases[] = {{"one file copied", false}, {"one file copied, one refused", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &entry : fs::directory_iterator(env.systemFolder()))
            fs::remove(entry.path());
        for (const char *name : {"ra32dnet.dll", "ra3214_4.dll"})
            fs::copy_file(folder / name, env.systemFolder() / name);
        if (c.refused)
            writeFile(env.systemFolder() / "ra3214_4.dll", "an older codec");
        presenter.requests.clear();
        form = std::make_unique<TJukecrateFrm>(folder.string() + "/");
        form->show();
        // Timers fire in the order they fall due: one started now, twice
        // as long as the restart timer, fires after it.
        bool past = false;
        QTimer::singleShot(2 * form->tmrRestart.interval(), [&] { past = true; });
        ASSERT_TRUE(processEventsUntil([&] { return past; }));
        std::vector<std::string> said;
        for (const QString &text : presenter.texts())
            said.push_back(text.toStdString());
        EXPECT_TRUE(fs::exists(env.systemFolder() / "RA3228_8.DLL"));
        if (c.refused) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].rfind("Unable to copy RA3214_4.DLL from ", 0), 0u) << said[0];
            EXPECT_TRUE(form->isVisible()) << "the player runs on";
        } else {
            EXPECT_EQ(said, std::vector<std::string>{restart});
            EXPECT_FALSE(form->isVisible()) << "closed after the request";
        }
        form->close();
        form.reset();
    }
}

// A termination signal that came while the start reads a folder of many
// titles stops its long steps: no codec file is installed and nothing is
// purged (the next start does both), and the window closes without
// showing, its settings written as at any close. The signal is raised
// before the window is made, where the steps look for it.
TEST_F(JukecrateWindowE2E, ATerminationSignalDuringTheStartStopsItsLongSteps)
{
    for (const auto &entry : fs::directory_iterator(env.systemFolder()))
        fs::remove(entry.path());
    const fs::path data = folder / "JukecrateRAData.ini";
    writeFile(data, readFile(data) + "[99999]\r\nFileName=gone.ra\r\n");
    fs::remove(folder / "jukecrate.ini");
    vcl::installTerminationSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    form = std::make_unique<TJukecrateFrm>(folder.string() + "/");
    vcl::runMainForm(form.get());
    EXPECT_TRUE(fs::is_empty(env.systemFolder())) << "no codec file copied";
    EXPECT_NE(readFile(data).find("[99999]"), std::string::npos) << "no purge";
    EXPECT_EQ(form->ShownRows.Count(), 0u) << "the window never showed its playlist";
    EXPECT_TRUE(presenter.requests.empty());
    EXPECT_TRUE(fs::exists(folder / "jukecrate.ini")) << "it closed as the user closes it";
}

TEST_F(JukecrateWindowE2E, ItListsThePlaylistAndPlaysItInOrderAndAtRandomOntoTheSoundCard)
{
    start();
    EXPECT_EQ(rowIds(), ids);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Jukecrate  -  Road trip  (4 titles --- 0:04)"));

    card::startRecording();
    form->sbtnPlayMany->click();
    EXPECT_FALSE(form->RADBLV->isEnabled());
    EXPECT_EQ(playAll(), ids);
    EXPECT_TRUE(card::takeRecording() == samplesOf(ids)) << "every title's samples, in order";

    form->sbtnPlayRandom->click();
    const std::vector<std::string> random = playAll();
    EXPECT_EQ(std::multiset<std::string>(random.begin(), random.end()),
              std::multiset<std::string>(ids.begin(), ids.end()));
    EXPECT_TRUE(card::takeRecording() == samplesOf(random)) << "every title's samples, in the order played";
    card::stopRecording();
    EXPECT_TRUE(form->RADBLV->isEnabled());
    EXPECT_EQ(vcl::hintOf(form->sbtnOnePlay), QStringLiteral("Play single|Play single title"));
    EXPECT_TRUE(presenter.texts().empty());
}

TEST_F(JukecrateWindowE2E, ThePlayerButtonsShowTheirCaptionsWholeSideBySide)
{
    start();
    const std::vector<std::pair<QAbstractButton *, QString>> buttons = {
        {form->sbtnPlayMany, "List"},   {form->sbtnPlayRandom, "Random"},   {form->sbtnOnePlay, "Play"},
        {form->sbtnStop, "Stop"},       {form->sbtnPrevious, "Previous"}, {form->sbtnNext, "Next"}};
    int right = 0;
    for (const auto &[button, caption] : buttons) {
        SCOPED_TRACE(caption.toStdString());
        EXPECT_EQ(button->text(), caption);
        EXPECT_GE(button->width(), button->sizeHint().width()) << "the caption is not cut";
        EXPECT_GT(button->x(), right) << "beside the button before";
        right = button->geometry().right();
    }
    EXPECT_GT(form->PositionSlider->x(), right);
    EXPECT_LT(form->PositionSlider->geometry().right(), form->ShrinkFrm->x());
    EXPECT_LE(form->ShrinkFrm->geometry().right(), form->Panel6->geometry().right());
}

TEST_F(JukecrateWindowE2E, EditDeleteReorderAndCopyChangeOnlyTheFolder)
{
    start();
    // Edit the second row through the title editor.
    QTimer editorScript;
    editorScript.setInterval(10);
    QObject::connect(&editorScript, &QTimer::timeout, [&] {
        if (auto *editor = qobject_cast<TEdTitleFrm *>(QApplication::activeModalWidget())) {
            editorScript.stop();
            editor->edTitle->setText(QStringLiteral("  Sunrise  "));
            editor->Button1->click();
        }
    });
    editorScript.start();
    select({1});
    form->Edit1Click();
    std::string author, title, length, mode, copyright, file;
    int32_t size = 0, seconds = 0;
    TRAInfoManager exported;
    exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
    exported.GetTitleInfo(ids[1], author, title, length, mode, copyright, file, size, seconds);
    EXPECT_EQ(title, "Sunrise");
    EXPECT_EQ(form->RADBLV->topLevelItem(1)->text(1), QStringLiteral("Sunrise"));

    // Reorder: rows 0 and 1 dropped on row 3.
    select({0, 1});
    form->RADBLVDragDrop(form->RADBLV->visualItemRect(form->RADBLV->topLevelItem(3)).center());
    const std::vector<std::string> moved = {ids[2], ids[0], ids[1], ids[3]};
    EXPECT_EQ(playlist(), moved);
    EXPECT_EQ(rowIds(), moved);
    EXPECT_EQ(form->GetSelectedRows(), (QList<int>{1, 2}));
    // A drop onto the block itself keeps order and selection.
    form->RADBLVDragDrop(form->RADBLV->visualItemRect(form->RADBLV->topLevelItem(2)).center());
    EXPECT_EQ(playlist(), moved);
    EXPECT_EQ(form->GetSelectedRows(), (QList<int>{1, 2}));

    // Copy two titles to another folder: the picker, accepted, gives the
    // folder it starts in, the current one.
    select({0, 3});
    const fs::path here = fs::current_path();
    fs::current_path(copyTarget);
    form->Copytodisk1Click();
    fs::current_path(here);
    EXPECT_EQ(presenter.forms.size(), 1u);
    EXPECT_EQ(presenter.texts().back(), QStringLiteral("File copy completed!"));
    for (const std::string &id : {moved[0], moved[3]}) {
        const fs::path name = catalogueFiles.at(id).filename();
        EXPECT_EQ(readFile(copyTarget / name), readFile(folder / name)) << name;
    }

    // Delete one: its entry, record and file go.
    const fs::path gone = folder / catalogueFiles.at(moved[1]).filename();
    ASSERT_TRUE(fs::exists(gone));
    select({1});
    presenter.answer(6);
    form->Deletetitle1Click();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(playlist(), (std::vector<std::string>{moved[0], moved[2], moved[3]}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Jukecrate  -  Road trip  (3 titles --- 0:03)"));
}

TEST_F(JukecrateWindowE2E, ARecordNamingAFileOutsideNeitherPlaysNorDeletesNorCopiesIt)
{
    start();
    // The data file changes behind the running player.
    const std::vector<fs::path> outside = addForeignTitles();
    form->ShowPlaylist(QStringLiteral("1"), true);
    ASSERT_EQ(form->RADBLV->topLevelItemCount(), 7);
    for (int row : {4, 5, 6}) {
        SCOPED_TRACE(row);
        presenter.requests.clear();
        select({row});
        form->sbtnOnePlay->click();
        EXPECT_FALSE(jukecrate::RAPlaying);
        EXPECT_EQ(presenter.texts(), std::vector<QString>{QStringLiteral("The file cannot be found or opened.")});
        form->sbtnStopClick();
        const fs::path here = fs::current_path();
        fs::current_path(copyTarget);
        form->Copytodisk1Click();
        fs::current_path(here);
        EXPECT_TRUE(fs::is_empty(copyTarget)) << "nothing copied";
    }
    select({4, 5, 6});
    presenter.answer(6);
    form->Deletetitle1Click();
    for (const fs::path &file : outside)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_symlink(folder / "link.ra")) << "the link is no title file of its own";
    EXPECT_EQ(playlist(), ids);
}

TEST_F(JukecrateWindowE2E, DeletingARecordThatNamesOneOfThePlayersOwnFilesLeavesTheFile)
{
    start();
    const std::map<std::string, std::string> before = folderContents({"JukecrateRAData.ini", "JukecrateRAFiles.ini"});
    // The data file changes behind the running player.
    const std::vector<std::string> own = addOwnFileTitles();
    form->ShowPlaylist(QStringLiteral("1"), true);
    ASSERT_EQ(form->RADBLV->topLevelItemCount(), int(ids.size() + own.size()));
    form->RADBLV->clearSelection();
    for (int row = int(ids.size()); row < form->RADBLV->topLevelItemCount(); ++row)
        form->RADBLV->topLevelItem(row)->setSelected(true);
    presenter.answer(6);
    form->Deletetitle1Click();
    EXPECT_EQ(playlist(), ids);
    EXPECT_EQ(folderContents({"JukecrateRAData.ini", "JukecrateRAFiles.ini"}), before) << "no file of the folder went";
}

TEST_F(JukecrateWindowE2E, ATitleListedTwiceKeepsItsRecordAndFileUntilItsLastEntryGoes)
{
    // The playlist names the first title once more at its end, as a merge
    // of two lists that both hold it does.
    TStringList entries = ids;
    entries.push_back(ids[0]);
    writePlaylist(folder, entries);
    const fs::path file = folder / catalogueFiles.at(ids[0]).filename();
    auto recorded = [&] {
        TStringList kept;
        TRAInfoManager exported;
        exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
        exported.ListTitleIds(kept);
        return std::find(kept.begin(), kept.end(), ids[0]) != kept.end();
    };

    start();
    ASSERT_EQ(rowIds(), entries);
    select({0});
    presenter.answer(6);
    form->Deletetitle1Click();
    const TStringList rest = {ids[1], ids[2], ids[3], ids[0]};
    EXPECT_EQ(playlist(), rest);
    EXPECT_EQ(rowIds(), rest);
    EXPECT_TRUE(fs::exists(file)) << "the other entry still names it";
    EXPECT_TRUE(recorded());
    // The other entry still plays.
    presenter.requests.clear();
    select({3});
    form->sbtnOnePlay->click();
    EXPECT_TRUE(jukecrate::RAPlaying);
    EXPECT_TRUE(presenter.texts().empty());
    form->sbtnStopClick();
    form->close();
    form.reset();

    // Jukecrate.exe started again keeps it: ended once its start's purge
    // has dropped a record without a file.
    {
        const std::string data = readFile(folder / "JukecrateRAData.ini");
        writeFile(folder / "JukecrateRAData.ini", data + "[99999]\r\nFileName=gone.ra\r\n");
    }
    const fs::path log = root / "boxes.txt";
    ASSERT_EQ(runJukecrate(log, [&] { return readFile(folder / "JukecrateRAData.ini").find("[99999]") == std::string::npos; }),
              0);
    EXPECT_TRUE(lines(log).empty());
    EXPECT_EQ(playlist(), rest);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(recorded());

    // Its last entry takes the record and the file with it.
    start();
    ASSERT_EQ(rowIds(), rest);
    select({3});
    presenter.answer(6);
    form->Deletetitle1Click();
    EXPECT_EQ(playlist(), (TStringList{ids[1], ids[2], ids[3]}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(recorded());
}

TEST_F(JukecrateWindowE2E, ATitleAPlaylistItDoesNotShowNamesKeepsItsRecordAndFile)
{
    // A folder a later export merged into has a second playlist that also
    // names the first title; the window shows only playlist "1".
    {
        TRAInfoManager exported;
        exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
        TRAListManager lists;
        lists.SetIniFileName((folder / "JukecrateRAFiles.ini").string());
        lists.SetInfoManager(&exported);
        lists.SetPlayListTitles("2", {ids[1], ids[0]});
    }
    const fs::path file = folder / catalogueFiles.at(ids[0]).filename();
    start();
    select({0});
    presenter.answer(6);
    form->Deletetitle1Click();
    EXPECT_EQ(playlist(), (TStringList{ids[1], ids[2], ids[3]}));
    EXPECT_TRUE(fs::exists(file)) << "playlist 2 still names it";
    TRAInfoManager exported;
    exported.SetIniFileName((folder / "JukecrateRAData.ini").string());
    std::string author, title, length, mode, copyright, name;
    int32_t size = 0, seconds = 0;
    exported.GetTitleInfo(ids[0], author, title, length, mode, copyright, name, size, seconds);
    EXPECT_EQ(name, file.filename().string()) << "its record stays";
}

TEST_F(JukecrateWindowE2E, CopyToDiskNamesTheFilesItCouldNotCopy)
{
    start();
    const std::string gone = catalogueFiles.at(ids[1]).filename().string();
    fs::remove(folder / gone);
    select({0, 1, 2});
    const fs::path here = fs::current_path();
    fs::current_path(copyTarget);
    form->Copytodisk1Click();
    fs::current_path(here);
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"These files could not be copied:\r\n\r\n" + qs(gone)});
    EXPECT_EQ(namesIn(copyTarget), (std::set<std::string>{catalogueFiles.at(ids[0]).filename().string(),
                                                           catalogueFiles.at(ids[2]).filename().string()}));
}

} // namespace

namespace {

TEST_F(JukecrateWindowE2E, ASlowDragFromARowMovesThatTitleAlone)
{
    start();
    QTreeWidget *list = form->RADBLV;
    QWidget *viewport = list->viewport();
    // Should a drag run an event loop of its own, it ends at once.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] { QDrag::cancel(); });
    cancel.start(50);

    // Pressed near the top of row 3, then up one pixel at a time with the
    // button held, across into row 2, until the drag has been and gone.
    const QRect row = list->visualItemRect(list->topLevelItem(3));
    QPoint at(row.center().x(), row.top() + 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(form->GetSelectedRows(), QList<int>{3});
    bool dragged = false;
    for (int step = 1; step <= 40 && !dragged; ++step) {
        at.ry() -= 1;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        // The drag's end clears the text the move over the list set.
        dragged = form->StatusBar1->currentMessage().isEmpty();
        EXPECT_EQ(form->GetSelectedRows(), QList<int>{3}) << "after " << step << " pixels";
    }
    ASSERT_TRUE(dragged);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);

    // Dropped on the first row, the one title goes before it.
    form->RADBLVDragDrop(list->visualItemRect(list->topLevelItem(0)).center());
    const std::vector<std::string> moved = {ids[3], ids[0], ids[1], ids[2]};
    EXPECT_EQ(playlist(), moved);
    EXPECT_EQ(rowIds(), moved);
    EXPECT_EQ(form->GetSelectedRows(), QList<int>{0});
}

TEST_F(JukecrateWindowE2E, AScreenReaderNamesEveryPlayerControlAndTheKeysReachTheListAfterTheOtherPage)
{
    start();
    const std::vector<std::pair<QString, QString>> names = {
        {"sbtnPlayMany", "Play playlist as ordered"}, {"sbtnPlayRandom", "Play playlist in random order"},
        {"sbtnOnePlay", "Play title"}, {"sbtnStop", "Stop"}, {"sbtnPrevious", "Previous"}, {"sbtnNext", "Next"},
        {"ShrinkFrm", "Shrink window"}, {"PositionSlider", "Track position"}, {"mmsVolume", "Volume"},
        {"mmsBass", "Bass"}, {"mmsTreble", "Treble"}};
    expectControlsNamed(form->TabSheet2, names);
    expectTabStopsNamed(form.get());

    select({0});
    form->RADBLV->setCurrentItem(form->RADBLV->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Play title")));
    EXPECT_TRUE(jukecrate::RAPlaying);
    EXPECT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Stop")));
    EXPECT_FALSE(jukecrate::RAPlaying);

    // To "Information and help" and back by the keyboard: the arrow keys
    // and Del reach the list again.
    QTest::keyClick(form->EP1, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(form->EP1->currentWidget(), form->TabSheet3);
    QTest::keyClick(form->EP1, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(form->EP1->currentWidget(), form->TabSheet2);
    ASSERT_EQ(form->focusWidget(), form->RADBLV);
    QTest::keyClick(form->focusWidget(), Qt::Key_Down);
    EXPECT_EQ(form->GetSelectedRows(), QList<int>{1});
    presenter.answer(7);
    QTest::keyClick(form->focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(presenter.texts().back(), QStringLiteral("Remove 1 title(s) from this playlist?"));
    EXPECT_EQ(playlist(), ids);

    // The list's menu: each item has a key of its own, as in the designed
    // order.
    std::vector<QString> captions;
    std::set<QChar> keys;
    for (QAction *action : form->MainPopUp->actions()) {
        if (action->isSeparator())
            continue;
        captions.push_back(action->text());
        const qsizetype amp = action->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << action->text().toStdString();
        EXPECT_TRUE(keys.insert(action->text().at(amp + 1).toLower()).second)
            << "a second item on the key of " << action->text().toStdString();
    }
    EXPECT_EQ(captions, (std::vector<QString>{"&Play single", "&Edit", "&Delete", "C&opy to disk", "&Cancel"}));
}

// The information page is built on its first visit, after the window has
// shown, whole: name, version and web address centred under each other.
TEST_F(JukecrateWindowE2E, TheInformationPageIsBuiltWholeOnItsFirstVisit)
{
    start();
    EXPECT_EQ(form->MMLabel2, nullptr);
    form->EP1->setCurrentWidget(form->TabSheet3);
    ASSERT_TRUE(form->MMLabel2);
    EXPECT_EQ(form->MMLabel2->text(), "Jukecrate");
    EXPECT_EQ(form->lblAppCopyright->text(), TJukecrateFrm::VersionText + TJukecrateFrm::CopyrightNotice);
    const int centre = form->MMLabel2->geometry().center().x();
    for (QLabel *label : {form->lblAppCopyright, form->lblURL}) {
        EXPECT_TRUE(label->isVisible()) << label->objectName().toStdString();
        EXPECT_LE(std::abs(label->geometry().center().x() - centre), 1) << label->objectName().toStdString();
    }
    for (QWidget *control : std::initializer_list<QWidget *>{form->MMLabel2, form->imgLogo, form->imgRAlogo,
                                                             form->BitBtn1, form->BitBtn2, form->BitBtn3})
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    EXPECT_EQ(form->imgRAlogo->pos(), TJukecrateFrm::InfoRALogoPos);
    expectControlsNamed(form->TabSheet3, {});
}

TEST_F(JukecrateWindowE2E, TheShrunkWindowShowsThePanelWholeAndNothingOfTheList)
{
    start();
    EXPECT_EQ(pointsCovered(form->ShrinkFrm), 0);
    form->ShrinkFrm->click();
    ASSERT_TRUE(form->Shrunk);
    EXPECT_EQ(labelsCut(form->Panel6), QStringList());
    const int panelBottom = form->Panel5->mapTo(form.get(), QPoint(0, form->Panel5->height())).y();
    EXPECT_LE(panelBottom, form->height());
    // Under the panel only the page's margin and frame.
    EXPECT_LE(form->height() - panelBottom, 10);
    EXPECT_FALSE(form->RADBLV->isVisible());
    EXPECT_EQ(pointsCovered(form->ShrinkFrm), 0);

    // The other page shows the whole window; back on the player page it
    // is shrunk again, and the button expands it.
    form->EP1->setCurrentWidget(form->TabSheet3);
    form->EP1MouseDown();
    EXPECT_TRUE(form->StatusBar1->isVisible());
    EXPECT_EQ(form->height(), 331);
    form->EP1->setCurrentWidget(form->TabSheet2);
    form->EP1MouseDown();
    EXPECT_FALSE(form->RADBLV->isVisible());
    form->ShrinkFrm->click();
    EXPECT_FALSE(form->Shrunk);
    EXPECT_TRUE(form->RADBLV->isVisible());
    EXPECT_EQ(form->height(), 331);
}

// A stored position is kept when the window's caption shows on a screen;
// anything else, up to the ends of the integer range, is brought onto the
// screen before the splash is centred over the window.
TEST_F(JukecrateWindowE2E, AStoredPositionOffTheScreenIsBroughtOntoIt)
{
    struct Case {
        const char *left, *top;
        bool keptAsStored;
    };
    for (const Case &c : {Case{"70", "90", true}, Case{"90000", "-90000", false}, Case{"2147483647", "40", false},
                          Case{"-2147483648", "2147483647", false}}) {
        SCOPED_TRACE(std::string(c.left) + "," + c.top);
        writeFile(folder / "jukecrate.ini",
                  std::string("[Position]\r\nLeft=") + c.left + "\r\nTop=" + c.top + "\r\n");
        start();
        EXPECT_FALSE(form->FirstRun);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (c.keptAsStored)
            EXPECT_EQ(form->pos(), QPoint(70, 90));
        else
            EXPECT_TRUE(screen.contains(form->pos()));
        form->close();
        form.reset();
    }
}

} // namespace
