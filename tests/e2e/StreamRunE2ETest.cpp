// A stream run through the main window: an emulated disc, the real
// Tonepress.exe, the real catalogue; the files that come out are read back
// with an outside Ogg Opus decoder.

#include "catalog/CDInfoManager.h"
#include "encoder/protocol/JobFile.h"
#include "encoder/protocol/MessageNames.h"
#include "mainwindow/CDDAErrCode.h"
#include "mainwindow/CDErrorCode.h"
#include "platform/cdrom/MediaPlayer.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/RecordChain.h"
#include "mainwindow/RecordCode.h"
#include "platform/base/Environment.h"
#include "platform/cdrom/DriveList.h"
#include "platform/cdrom/EmulatedDrive.h"
#include "platform/wave/VirtualCard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/winmsg/Window.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/support/Discs.h"
#include "tests/support/QtWait.h"
#include "tests/support/RefusedCalls.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr int kTrackSeconds = 4;

bool waitFor(const std::function<bool()> &done, int ms = 120000) { return testsupport::processEventsUntil(done, ms); }

// Files in the title folder that are neither titles nor its databases:
// what a job left half-written.
std::vector<fs::path> strayFiles(const fs::path &folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() != ".ra" && it->path().extension() != ".ini")
            out.push_back(it->path());
    return out;
}

std::vector<fs::path> filesIn(const fs::path &folder, const std::string &extension)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return out;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == extension)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Mono samples of a 16-bit stereo little-endian buffer.
std::vector<float> mono(const std::string &bytes, size_t offset)
{
    std::vector<float> out;
    for (size_t i = offset; i + 3 < bytes.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, bytes.data() + i, 2);
        std::memcpy(&r, bytes.data() + i + 2, 2);
        out.push_back((float(l) + float(r)) / 2.0f);
    }
    return out;
}

// The best normalised correlation of `a` against `b` within a few
// milliseconds of lag, over one second from the half-second mark.
double correlation(const std::vector<float> &a, const std::vector<float> &b)
{
    const size_t start = 22050, length = 44100;
    double best = 0;
    for (int lag = -200; lag <= 200; lag += 1) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = start; i < start + length; ++i) {
            const long j = long(i) + lag;
            if (i >= a.size() || j < 0 || size_t(j) >= b.size())
                break;
            ab += double(a[i]) * b[size_t(j)];
            aa += double(a[i]) * a[i];
            bb += double(b[size_t(j)]) * b[size_t(j)];
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

class StreamRunE2ETest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir dir;
    fs::path program = dir / "Tunemill";
    fs::path tempRoot = dir / "scratch";
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<DriveListFile> drives;
    std::unique_ptr<TPlatewiseFrm7> form;
    std::unique_ptr<winmsg::Window> windowStandIn;
    fs::path cue;

    void SetUp() override
    {
        copyProgramFolder(program);
        fs::create_directories(tempRoot);
        ::setenv("TUNEMILL_TEMPROOTS", tempRoot.c_str(), 1);
        cue = makeDisc(dir / "disc", "--tracks 3 --lengths " + std::to_string(kTrackSeconds));
    }

    void TearDown() override
    {
        closeWindow();
        platform::cdrom::DriveList::instance().reset();
        ::unsetenv("TUNEMILL_TEMPROOTS");
    }

    // Closes the window and Tonepress, and waits until Tonepress has ended:
    // one that missed the close still looks for the window before it goes,
    // which would make its folder anew once the test had removed it.
    void closeWindow()
    {
        if (form) {
            form->SendEncoderClose();
            form.reset();
        }
        windowStandIn.reset();
        EXPECT_TRUE(waitForChildProcesses()) << "Tonepress ended";
    }

    void useDrive(const std::string &options = "")
    {
        drives.reset(); // puts the variable back before the next list sets it
        drives = std::make_unique<DriveListFile>(std::vector<std::string>{testsupport::driveLine(cue) + options});
        platform::cdrom::DriveList::instance().reset();
    }

    // The main window in digital extraction mode with the disc's three
    // tracks listed, as the CD page shows them.
    void openWindow()
    {
        form = std::make_unique<TPlatewiseFrm7>(program.string() + "/");
        // The page polls the drive once a run has opened it: the disc
        // titles' store that showing the window makes.
        form->CreateDiscStore();
        CDDeviceFound = true;
        form->Settings.MPMode = false;
        form->Settings.CDDAMode = true;
        if (!winmsg::findWindow(TPlatewiseFrm7::WindowClassName)) {
            windowStandIn = winmsg::Window::create(
                TPlatewiseFrm7::WindowClassName, [this](winmsg::Msg m, winmsg::WParam w, winmsg::LParam l) {
                    bool handled = false;
                    return form ? form->EncoderWndProc(m, w, l, handled) : 0;
                });
        }
        // The window is not shown, so its page has not polled the drive:
        // it reads the disc as a poll would. The run files the tracks under
        // the page's record of the disc.
        form->FillDriveList();
        for (int t = 0; t < form->Disc.TrackCount(); ++t)
            form->Disc.SetTrackTitle(t, "Track/" + std::to_string(t + 1) + ": \"Song\"\r\n");
        form->Disc.Artist = "The Testers";
        form->CopyrightInfo->setText(QStringLiteral("Disc (CD 1234567)"));
    }

    bool flavorsArrived()
    {
        return waitFor([&] { return form->FlavorCombo->count() > 0; }, 20000);
    }

    void selectRows(std::initializer_list<int> rows)
    {
        QTreeWidget *list = form->CDLV;
        list->clearSelection();
        for (int row : rows)
            list->topLevelItem(row)->setSelected(true);
    }

    bool said(const QString &start) const
    {
        for (const auto &r : presenter.requests)
            if (r.text.startsWith(start))
                return true;
        return false;
    }

    bool runEnded()
    {
        return waitFor([&] { return !form->StreamRunning(); });
    }

    fs::path raFolder() const { return program / "RealAudio files"; }

    std::vector<float> sourceTrack(int index)
    {
        auto drive = platform::cdrom::DriveList::instance().drive(0);
        const auto toc = drive->readToc();
        const int32_t start = toc->tracks[size_t(index)].lba;
        std::string bytes(size_t(75 * 2) * 2352, '\0');
        EXPECT_TRUE(drive->readAudio(start, 150, reinterpret_cast<uint8_t *>(bytes.data())));
        return mono(bytes, 0);
    }

    std::vector<float> decoded(const fs::path &ra)
    {
        const fs::path wav = dir / "decoded.wav";
        fs::remove(wav);
        EXPECT_EQ(runCommand("opusdec --quiet --rate 44100 '" + ra.string() + "' '" + wav.string() + "'"), 0);
        return mono(readFile(wav), 44);
    }
};

} // namespace

TEST_F(StreamRunE2ETest, TwoSelectedTracksBecomeTitlesThatSoundLikeTheirTracks)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0, 2});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(said("Streaming of selected CD track(s) is complete!")) << "no success message";

    // The titles: eight keys each, details from the disc titles and the flavor.
    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    TStringList ids;
    store.ListTitleIds(ids);
    ASSERT_EQ(ids.size(), 2u);
    const std::string flavor = form->FlavorCombo->currentText().toStdString();
    const std::vector<fs::path> files = filesIn(raFolder(), ".ra");
    ASSERT_EQ(files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::string author, title, length, mode, copyright, fileName;
        int32_t size = 0, seconds = 0;
        store.GetTitleInfo(ids[i], author, title, length, mode, copyright, fileName, size, seconds);
        EXPECT_EQ(author, "The Testers");
        EXPECT_EQ(title.substr(0, 7), i == 0 ? "Track/1" : "Track/3");
        EXPECT_EQ(length, "0:04");
        EXPECT_EQ(mode, flavor.substr(flavor.find('-') + 2));
        EXPECT_EQ(copyright, "Disc (CD 1234567)");
        EXPECT_EQ(seconds, kTrackSeconds);
        EXPECT_EQ(fs::path(fileName).parent_path(), raFolder()) << "names never leave the folder";
        EXPECT_EQ(size, int32_t(fs::file_size(fileName)));
    }
    EXPECT_EQ(files[0].filename(), "The Testers_Track1 Song.ra");
    EXPECT_EQ(files[1].filename(), "The Testers_Track3 Song.ra");

    // Both are in the catalogue list at once, without a restart; the last
    // one filed is selected.
    ASSERT_EQ(form->RADBLV->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem *row = form->RADBLV->topLevelItem(i);
        EXPECT_EQ(row->text(0), "The Testers");
        EXPECT_EQ(row->text(1).left(7), i == 0 ? "Track/1" : "Track/3");
        EXPECT_EQ(row->text(7).toStdString(), ids[size_t(i)]);
    }
    EXPECT_EQ(form->GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[1])});
    EXPECT_EQ(form->DatabaseNodeText, "Database (2 -- 0:08)");

    // Each file decodes to its track's length and sounds like its track.
    const auto first = sourceTrack(0), third = sourceTrack(2);
    for (size_t i = 0; i < 2; ++i) {
        const OggOpusInfo info = readOggOpus(files[i]);
        ASSERT_TRUE(info.opened && info.decodedToEnd);
        EXPECT_NEAR(info.seconds(), kTrackSeconds, 0.05);
        const auto audio = decoded(files[i]);
        const double own = correlation(i == 0 ? first : third, audio);
        const double other = correlation(i == 0 ? third : first, audio);
        EXPECT_GT(own, 0.8) << "file " << i << " is not its track";
        EXPECT_LT(other, 0.5) << "file " << i << " sounds like the other track";
    }
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    for (const fs::directory_entry &entry : fs::directory_iterator(program))
        EXPECT_EQ(entry.path().filename().string().find(".tmw-"), std::string::npos)
            << "the drive reset's scratch copy was left";
}

// The temporary folder may be the user's own (a home "Temp" the program did
// not make): the copies of tracks called as the user's files are never
// written over them, and the run deletes only its own copies.
TEST_F(StreamRunE2ETest, TheUsersFilesOfATracksNameInTheTemporaryFolderStayAsTheyWere)
{
    const fs::path users = tempRoot / "Temp";
    ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
    const std::map<std::string, std::string> mine = {{"Track 1.wav", "the user's first"},
                                                     {"Track 2.wav", "the user's second"}};
    for (const auto &[name, text] : mine)
        writeFile(users / name, text);
    // The drive reset before the first tracks copies a few frames to a
    // scratch file in the program folder.
    writeFile(program / "X.wav", "the user's own");
    useDrive();
    openWindow();
    form->Disc.SetTrackTitle(0, "Track 1");
    form->Disc.SetTrackTitle(1, "Track 2");
    ASSERT_TRUE(flavorsArrived());
    selectRows({0, 1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(said("An error occurred during RealAudio"));
    EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 2u);
    for (const auto &[name, text] : mine)
        EXPECT_EQ(readFile(users / name), text) << name;
    EXPECT_EQ(filesIn(tempRoot, ".wav").size(), mine.size()) << "a temporary WAV was left";
    EXPECT_EQ(readFile(program / "X.wav"), "the user's own");
}

TEST_F(StreamRunE2ETest, AbortDuringEncodingLeavesNothingAndTheNextRunWorks)
{
    cue = makeDisc(dir / "long", "--tracks 3 --lengths 60");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0, 1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(waitFor([&] { return form->MMGauge2->value() > 0; })) << "no encoding progress";
    presenter.answer(6); // "Are you sure you want to abort?" Yes
    form->sbtnAbort->click();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_TRUE(said("Streaming aborted at your request!"));
    // Tonepress confirms the cancelled job; nothing of it may stay.
    waitFor([&] { return false; }, 1500);
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty()) << "a partial RealAudio file was left";
    EXPECT_TRUE(strayFiles(raFolder()).empty()) << "a partial RealAudio file was left";
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    EXPECT_FALSE(fs::exists(raFolder() / "TMXRAFDB.ini") && !readFile(raFolder() / "TMXRAFDB.ini").empty());
    EXPECT_TRUE(form->DoCopyBtn->isEnabled()) << "the page stays locked";
    EXPECT_FALSE(form->sbtnAbort->isEnabled());
    EXPECT_FALSE(form->Timer2.enabled() || form->tmrDoNextTrack.enabled()) << "a next track would start";

    presenter.requests.clear();
    selectRows({2});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 1u);
}

namespace {

// Keeps "Are you sure you want to abort?" open for a while, as a user who
// thinks it over does, with the program's events running behind it as in
// a real modal box; records every box that opens over it.
class SlowAbortAnswer : public vcl::ScriptedMessagePresenter {
public:
    SlowAbortAnswer(int answer, int holdMs) : m_answer(answer), m_holdMs(holdMs) {}
    int present(const vcl::MessageBoxRequest &request) override
    {
        if (m_open)
            overTheQuestion.push_back(request.text);
        const int scripted = ScriptedMessagePresenter::present(request);
        if (m_open || request.text != QStringLiteral("Are you sure you want to abort?"))
            return scripted;
        asked = true;
        m_open = true;
        QEventLoop loop;
        QTimer::singleShot(m_holdMs, &loop, &QEventLoop::quit);
        loop.exec();
        m_open = false;
        return m_answer;
    }
    bool said(const QString &start) const
    {
        return std::any_of(requests.begin(), requests.end(), [&](const auto &r) { return r.text.startsWith(start); });
    }
    bool asked = false;
    std::vector<QString> overTheQuestion;

private:
    int m_answer, m_holdMs;
    bool m_open = false;
};

// Every title's file exists, no two titles name one file, and every title
// file in the folder belongs to a title.
// The catalogue's record of the title filed `index`-th.
struct FiledTitle {
    std::string author, title, length, mode, copyright, fileName;
    int32_t size = 0, seconds = 0;
};
FiledTitle filedTitle(const fs::path &raFolder, size_t index)
{
    TRAInfoManager store;
    store.SetIniFileName((raFolder / "TMXRAFDB.ini").string());
    TStringList ids;
    store.ListTitleIds(ids);
    FiledTitle t;
    if (index < ids.size())
        store.GetTitleInfo(ids[index], t.author, t.title, t.length, t.mode, t.copyright, t.fileName, t.size,
                           t.seconds);
    return t;
}

void expectCatalogueAndFilesAgree(const fs::path &raFolder)
{
    TRAInfoManager store;
    store.SetIniFileName((raFolder / "TMXRAFDB.ini").string());
    TStringList ids, authors, titles, lengths, modes, copyrights, fileNames, sizes, seconds;
    store.LoadAllTitles(ids, authors, titles, lengths, modes, copyrights, fileNames, sizes, seconds);
    std::set<std::string> named;
    for (const std::string &name : fileNames) {
        EXPECT_TRUE(fs::exists(name)) << name << " is filed but gone";
        EXPECT_TRUE(named.insert(name).second) << name << " is named by two titles";
    }
    for (const fs::path &file : filesIn(raFolder, ".ra"))
        EXPECT_TRUE(named.count(file.string())) << file << " belongs to no title";
}

} // namespace

// The user presses Abort and leaves the question open for seconds: the run
// takes no step behind it. Yes then ends the run as an abort does; No lets
// it go on to its end. Neither leaves a title without its file or two
// titles sharing one.
TEST_F(StreamRunE2ETest, AbortQuestionLeftOpenHoldsTheRunUntilItIsAnswered)
{
    cue = makeDisc(dir / "three", "--tracks 3 --lengths 12");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    struct Case {
        int answer;
        const char *why;
    };
    for (const Case c : {Case{6, "answered Yes"}, Case{7, "answered No"}}) {
        SCOPED_TRACE(c.why);
        SlowAbortAnswer user(c.answer, 4000);
        const int filedBefore = int(filesIn(raFolder(), ".ra").size());
        selectRows({0, 1, 2});
        form->DoCopyBtn->click();
        QTimer::singleShot(1000, form->sbtnAbort, [this] { form->sbtnAbort->click(); });
        ASSERT_TRUE(runEnded());
        ASSERT_TRUE(user.asked) << "the run ended before Abort was pressed";
        EXPECT_TRUE(user.overTheQuestion.empty()) << "a box opened over the question: "
                                                  << user.overTheQuestion.front().toStdString();
        // Tonepress confirms a cancelled job a little later.
        waitFor([] { return false; }, 1500);
        const int filed = int(filesIn(raFolder(), ".ra").size()) - filedBefore;
        if (c.answer == 6) {
            EXPECT_FALSE(user.said("Streaming of selected CD track(s) is complete!"));
            EXPECT_LT(filed, 3) << "the run went on after Yes";
        } else {
            EXPECT_TRUE(user.said("Streaming of selected CD track(s) is complete!"));
            EXPECT_EQ(filed, 3) << "No stopped the run";
        }
        EXPECT_FALSE(form->Timer2.enabled() || form->tmrDoNextTrack.enabled()) << "a next track would start";
        EXPECT_TRUE(form->DoCopyBtn->isEnabled());
        expectCatalogueAndFilesAgree(raFolder());
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    }
}

// A title whose file is gone still holds its file name: a new title of the
// same artist and title gets a name of its own, so deleting one title
// never takes the other's audio.
TEST_F(StreamRunE2ETest, NewTitleNeverTakesAFileNameAnotherTitleHolds)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    const fs::path held = raFolder() / "The Testers_Track1 Song.ra";
    fs::create_directories(raFolder());
    form->RAInfoManager->AddTitle("The Testers", "Track/1", "0:04", "Music", "(c)", held.string(), 1000, 4);
    selectRows({0});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(fs::exists(held)) << "the new title took the name another title holds";
    EXPECT_TRUE(fs::exists(raFolder() / "The Testers_Track1 Song0.ra"));
    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    EXPECT_TRUE(store.NamesFile((raFolder() / "The Testers_Track1 Song0.ra").string()));
}

// A folder whose file system has neither RENAME_NOREPLACE nor hard links
// (exFAT through FUSE): the title is filed all the same. Where no rename
// works at all, the encoded title is kept, and the message says where.
TEST_F(StreamRunE2ETest, TitlesAreFiledWithoutNoReplaceRenamesOrHardLinksAndKeptWhenNothingWorks)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    {
        RefusedCalls refused(EINVAL, EPERM);
        selectRows({0});
        form->DoCopyBtn->click();
        ASSERT_TRUE(runEnded());
    }
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    const fs::path filed = raFolder() / "The Testers_Track1 Song.ra";
    EXPECT_TRUE(readOggOpus(filed).decodedToEnd);
    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    EXPECT_TRUE(store.NamesFile(filed.string()));

    presenter.requests.clear();
    {
        RefusedCalls refused(EINVAL, EPERM, EIO, ".unfinished");
        selectRows({1});
        form->DoCopyBtn->click();
        ASSERT_TRUE(runEnded());
    }
    const std::vector<QString> texts = presenter.texts();
    const auto unfiled = std::find_if(texts.begin(), texts.end(),
                                      [](const QString &t) { return t.startsWith("Unable to file the RealAudio"); });
    ASSERT_NE(unfiled, texts.end());
    EXPECT_TRUE(unfiled->contains("Input/output error")) << unfiled->toStdString();
    const QString marker = QStringLiteral("The encoded file was kept as ");
    const qsizetype at = unfiled->indexOf(marker);
    ASSERT_GE(at, 0) << unfiled->toStdString();
    const QString keptText = unfiled->mid(at + marker.size());
    const fs::path kept = keptText.left(keptText.size() - 1).toStdString();
    EXPECT_EQ(kept.parent_path(), raFolder());
    EXPECT_TRUE(readOggOpus(kept).decodedToEnd) << "the encoded title is lost: " << kept;
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
}

TEST_F(StreamRunE2ETest, ClosingDuringAnEncodeLeavesNoTitleFileOutsideTheCatalogue)
{
    cue = makeDisc(dir / "long", "--tracks 2 --lengths 4,60");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0, 1});
    form->DoCopyBtn->click();
    // The first title is filed; the second is being encoded when the window closes.
    ASSERT_TRUE(waitFor([&] { return form->TracksFiled == 1 && form->MMGauge2->value() > 0; }))
        << "the second track is not being encoded";
    form->close();
    ASSERT_TRUE(waitFor([] { return !winmsg::findWindow(encoder::kTonepressWindowClass); }, 30000))
        << "Tonepress did not end";

    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    TStringList ids, authors, titles, lengths, modes, copyrights, fileNames, sizes, seconds;
    store.LoadAllTitles(ids, authors, titles, lengths, modes, copyrights, fileNames, sizes, seconds);
    ASSERT_EQ(ids.size(), 1u);
    const std::vector<fs::path> files = filesIn(raFolder(), ".ra");
    ASSERT_EQ(files.size(), 1u) << "the cancelled title's partial file was left";
    EXPECT_EQ(files[0].string(), fileNames[0]);
    EXPECT_TRUE(readOggOpus(files[0]).decodedToEnd) << "the filed title is whole";
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    EXPECT_FALSE(encoder::findJobFile(program)) << "a job file was left";
}

// Another Tunemill on the same folder filed a title under the very name this
// one is encoding to: closing cancels the encode but keeps the file, which
// is a title now.
TEST_F(StreamRunE2ETest, ClosingNeverDeletesAFileTheCatalogueNames)
{
    cue = makeDisc(dir / "long", "--tracks 1 --lengths 60");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0});
    form->DoCopyBtn->click();
    ASSERT_TRUE(waitFor([&] { return form->EncodeRunning && form->MMGauge2->value() > 0; }))
        << "the track is not being encoded";
    const std::string file = form->RAFileName;
    writeFile(file, "filed by the other Tunemill");
    TRAInfoManager other;
    other.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    other.AddTitle("New artist", "Track 1", "1:00", "Music", "", file, 1000, 60);

    form->close();
    ASSERT_TRUE(waitFor([] { return !winmsg::findWindow(encoder::kTonepressWindowClass); }, 30000))
        << "Tonepress did not end";
    EXPECT_TRUE(fs::exists(file)) << "closing deleted a file the catalogue names";
    EXPECT_TRUE(other.NamesFile(file));
}

TEST_F(StreamRunE2ETest, LongTitlesStillBecomeTitlesWithFileNamesTheFileSystemTakes)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    // Titles as long as the disc titles' file keeps them.
    form->Disc.Artist = std::string(200, 'A');
    form->Disc.SetTrackTitle(0, std::string(255, 'B'));
    form->Disc.SetTrackTitle(1, std::string(255, 'B'));
    selectRows({0, 1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(said("Error initializing"));
    EXPECT_FALSE(said("An error occurred during RealAudio"));
    const std::vector<fs::path> files = filesIn(raFolder(), ".ra");
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path &file : files) {
        EXPECT_LE(file.filename().string().size(), 255u);
        EXPECT_TRUE(readOggOpus(file).decodedToEnd);
    }
    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    TStringList ids;
    store.ListTitleIds(ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());
}

TEST_F(StreamRunE2ETest, CatalogueThatCannotBeWrittenIsReportedAndTheRunGoesOn)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    fs::create_directories(raFolder() / "TMXRAFDB.ini"); // in the way of the catalogue file
    selectRows({0, 2});
    form->DoCopyBtn->click();
    ASSERT_TRUE(waitFor([&] { return !form->StreamRunning(); }, 60000)) << "the run stalls after the first track";
    EXPECT_TRUE(said("Cannot read the file"));
    EXPECT_TRUE(said("None of the selected CD tracks could be streamed."));
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_TRUE(form->DoCopyBtn->isEnabled());
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());
}

// Without an encoder a copy would be made for nothing: Stream stays off and
// the status line says why; a run started all the same copies nothing.
// Tonepress is missing, cannot be run, or ends at once each time it is
// started. Once a working Tonepress.exe is there, Stream comes back without
// a restart.
TEST_F(StreamRunE2ETest, WithoutTonepressStreamStaysOffSayingWhyAndCopiesNothing)
{
    enum class Kind { Missing, NotRunnable, EndsAtOnce };
    struct Case {
        Kind kind;
        const char *reason;
    };
    for (const Case c : {Case{Kind::Missing, "Stream is off: Tonepress.exe is missing"},
                         Case{Kind::NotRunnable, "Stream is off: Tonepress.exe cannot be started: Permission denied"},
                         Case{Kind::EndsAtOnce, "Stream is off: Tonepress.exe ended as it started (exit code 0)"}}) {
        SCOPED_TRACE(c.reason);
        fs::remove(program / "Tonepress.exe");
        if (c.kind == Kind::EndsAtOnce)
            writeFile(program / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
        if (c.kind == Kind::NotRunnable)
            writeFile(program / "Tonepress.exe", readFile(stagedProgramFolder() / "Tonepress.exe"));
        if (c.kind != Kind::Missing)
            fs::permissions(program / "Tonepress.exe",
                            c.kind == Kind::NotRunnable ? fs::perms::owner_read | fs::perms::owner_write
                                                        : fs::perms::owner_all);
        useDrive();
        openWindow();
        EXPECT_EQ(said("A critical file (\"Tonepress.exe\") is missing from Tunemill's directory!"),
                  c.kind == Kind::Missing);
        presenter.requests.clear();
        selectRows({1});
        EXPECT_EQ(form->DoCopyBtn->isEnabled(), c.kind == Kind::EndsAtOnce) << "Stream is on before anything was tried";
        form->DoCopyBtnClick();
        EXPECT_FALSE(form->StreamRunning());
        auto *reason = form->StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable"));
        ASSERT_TRUE(reason) << "the status line does not say why";
        EXPECT_EQ(reason->text().toStdString(), c.reason);
        EXPECT_TRUE(presenter.requests.empty()) << "a box for a run that never began";
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());
        EXPECT_TRUE(filesIn(raFolder(), ".ra").empty());
        EXPECT_FALSE(form->DoCopyBtn->isEnabled());

        // The working program is put back (or made runnable): Stream is on
        // again, with the flavors of the Tonepress now running.
        if (c.kind == Kind::NotRunnable)
            fs::permissions(program / "Tonepress.exe", fs::perms::owner_all);
        else
            fs::copy_file(stagedProgramFolder() / "Tonepress.exe", program / "Tonepress.exe",
                          fs::copy_options::overwrite_existing);
        EXPECT_TRUE(waitFor([&] { return form->DoCopyBtn->isEnabled(); }, 30000)) << "Stream stays off";
        EXPECT_TRUE(reason->text().isEmpty());
        EXPECT_TRUE(flavorsArrived());
        closeWindow();
    }
}

// A Tonepress that is slow to show its window is waited for and never
// started a second time; when it comes up only after Stream went off for
// it, Stream is usable again and the run goes through it.
TEST_F(StreamRunE2ETest, ASlowTonepressIsStartedOnceAndStreamComesBackWhenItIsUp)
{
    const fs::path starts = dir / "starts";
    fs::rename(program / "Tonepress.exe", program / "Tonepress.real");
    writeFile(program / "Tonepress.exe", "#!/bin/sh\necho started >> '" + starts.string()
                                             + "'\nsleep 12\nexec \"$(dirname \"$0\")/Tonepress.real\"\n");
    fs::permissions(program / "Tonepress.exe", fs::perms::owner_all);
    useDrive();
    openWindow();
    selectRows({0});
    ASSERT_TRUE(form->DoCopyBtn->isEnabled());
    form->DoCopyBtnClick(); // while Tonepress is still starting
    EXPECT_FALSE(form->StreamRunning());
    auto *reason = form->StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable"));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text(), "Stream is off: Tonepress.exe did not start within 10 seconds");
    EXPECT_FALSE(form->DoCopyBtn->isEnabled());

    ASSERT_TRUE(waitFor([&] { return form->DoCopyBtn->isEnabled(); }, 60000)) << "Stream stays off";
    EXPECT_TRUE(reason->text().isEmpty());
    ASSERT_TRUE(flavorsArrived());
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 1u);
    EXPECT_EQ(readFile(starts), "started\n") << "Tonepress was started more than once";
}

// A Tonepress that stops answering (stopped, or stuck on a disk that does
// not answer) never freezes the window: the job ends as an encoding error
// that says so. Once it answers again, the request it was sent late finds
// no job and is no error of this window's, and the next run goes through.
// Were the window to wait on, the watch lets Tonepress go on after 60 s.
TEST_F(StreamRunE2ETest, AStoppedTonepressEndsTheJobSayingItDoesNotAnswer)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    const pid_t tonepress = childProcessNamed("Tonepress.exe");
    ASSERT_GT(tonepress, 0);
    ASSERT_EQ(::kill(tonepress, SIGSTOP), 0);
    std::atomic<bool> over{false}, heldUp{false};
    std::thread watch([&] {
        for (int i = 0; i < 1200 && !over; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!over) {
            heldUp = true;
            ::kill(tonepress, SIGCONT);
        }
    });
    selectRows({0});
    form->DoCopyBtn->click();
    const bool ended = runEnded();
    over = true;
    watch.join();
    ::kill(tonepress, SIGCONT);
    EXPECT_FALSE(heldUp) << "the window waited for the stopped Tonepress";
    ASSERT_TRUE(ended);
    auto errors = [&] {
        return std::count_if(presenter.requests.begin(), presenter.requests.end(), [](const auto &r) {
            return r.text.startsWith(QStringLiteral("An error occurred during RealAudio"));
        });
    };
    ASSERT_EQ(errors(), 1);
    EXPECT_TRUE(std::any_of(presenter.requests.begin(), presenter.requests.end(), [](const auto &r) {
        return r.text.contains(QStringLiteral("Tonepress.exe does not answer: it took no message within 5 seconds."));
    }));
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty());
    EXPECT_TRUE(strayFiles(raFolder()).empty());
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());

    // Tonepress goes on and takes the request it was sent.
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(errors(), 1) << "Tonepress's late answer was taken for this window's job";
    presenter.requests.clear();
    selectRows({1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 1u);
}

// A temporary copy that something outside the program removes before it is
// encoded: the track is named with the reason, and the run goes on.
TEST_F(StreamRunE2ETest, ATemporaryCopyThatVanishesIsNamedAndTheRunGoesOn)
{
    // A long first track, so the copy is still being made when the copy
    // goes, however late the remover runs.
    cue = makeDisc(dir / "long", "--tracks 2 --lengths 60,4");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    bool removed = false;
    QTimer remover;
    remover.setInterval(2);
    QObject::connect(&remover, &QTimer::timeout, [&] {
        for (const fs::path &wav : filesIn(tempRoot, ".wav"))
            if (!removed && form->CurTrack == 0)
                removed = fs::remove(wav);
    });
    remover.start();
    selectRows({0, 1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(removed);
    EXPECT_TRUE(std::any_of(presenter.requests.begin(), presenter.requests.end(), [](const auto &r) {
        return r.text.startsWith(QStringLiteral("The temporary copy of track 1 (\"Track/1"))
               && r.text.contains(QStringLiteral("is gone")) && r.text.contains(QStringLiteral("No such file or directory"));
    })) << "the track and the reason are not named";
    const auto files = filesIn(raFolder(), ".ra");
    ASSERT_EQ(files.size(), 1u) << "the next track is streamed";
    EXPECT_EQ(files[0].filename(), "The Testers_Track2 Song.ra");
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());
}

TEST_F(StreamRunE2ETest, ReadErrorAsksWhetherToSkipOrEncodeThePartialCopy)
{
    struct Case { bool partial; const char *why; };
    for (const Case c : {Case{false, "skip the track"}, Case{true, "encode the partial copy"}}) {
        SCOPED_TRACE(c.why);
        // Frames 100 on of track 1 cannot be read: a third of the track is copied.
        useDrive(" fail=100-110");
        openWindow();
        ASSERT_TRUE(flavorsArrived());
        int asked = 0;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<TCDErrorFrm *>(QApplication::activeModalWidget())) {
                ++asked;
                (c.partial ? dialog->rbPartialStream : dialog->rbSkipTrack)->setChecked(true);
                dialog->Button2->click();
            }
        });
        answer.start();
        selectRows({0, 1});
        form->DoCopyBtn->click();
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(asked, 1);
        const auto files = filesIn(raFolder(), ".ra");
        ASSERT_EQ(files.size(), c.partial ? 2u : 1u) << "the next track is streamed either way";
        if (c.partial) {
            // Filed at the length it has, not at the whole track's.
            const double seconds = readOggOpus(files[0]).seconds();
            EXPECT_NEAR(seconds, 100.0 / 75, 0.4) << "the partial copy";
            const FiledTitle filed = filedTitle(raFolder(), 0);
            EXPECT_EQ(fs::path(filed.fileName), files[0]);
            EXPECT_EQ(filed.seconds, std::lround(seconds));
            EXPECT_EQ(filed.length, "0:0" + std::to_string(std::lround(seconds)));
            EXPECT_EQ(filed.size, int32_t(fs::file_size(files[0])));
        }
        EXPECT_EQ(files.back().filename(), "The Testers_Track2 Song.ra");
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());
        closeWindow();
        fs::remove_all(raFolder());
    }
}

TEST_F(StreamRunE2ETest, TonepressDyingInAJobEndsItAsAnEncodingErrorAndTheNextRunHasANewOne)
{
    cue = makeDisc(dir / "long", "--tracks 2 --lengths 60");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    EXPECT_NE(form->FlavorCombo->currentText().indexOf("Dual ISDN"), -1) << "the default flavor";
    selectRows({0, 1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(waitFor([&] { return form->MMGauge2->value() > 0; })) << "no encoding progress";
    // Tonepress is this process's child: find it and end it. It was told
    // this process's id, so that it never outlives it.
    const pid_t tonepress = childProcessNamed("Tonepress.exe");
    ASSERT_GT(tonepress, 0);
    std::string settings = readFile("/proc/" + std::to_string(tonepress) + "/environ");
    std::replace(settings.begin(), settings.end(), '\0', '\n');
    EXPECT_NE(("\n" + settings).find("\n" + std::string(platform::env::kStarterVariable) + "="
                                     + std::to_string(::getpid()) + "\n"),
              std::string::npos);
    ::kill(tonepress, SIGKILL);
    ASSERT_TRUE(runEnded()) << "the page stays locked";
    EXPECT_TRUE(said("An error occurred during RealAudio"));
    EXPECT_FALSE(said("Streaming aborted at your request!")) << "nobody asked for an abort";
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty());
    EXPECT_TRUE(strayFiles(raFolder()).empty()) << "the dead job's partial file was left";
    TRAInfoManager store;
    store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
    TStringList ids;
    store.ListTitleIds(ids);
    EXPECT_TRUE(ids.empty()) << "no title for a job that never finished";
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty());

    // Stream starts a new Tonepress, which takes the next run's job.
    presenter.requests.clear();
    ASSERT_TRUE(form->DoCopyBtn->isEnabled());
    selectRows({1});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(said("An error occurred during RealAudio"));
    EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 1u);
}

// The disk fills while a track is copied: the file size limit makes the
// temporary WAV's writes fail with EFBIG, as a full disk would.
TEST_F(StreamRunE2ETest, FullDiskDuringTheCopyAbortsWithoutFilingOrLeavingFiles)
{
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0, 1});
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300000; // less than half a track
    ::setrlimit(RLIMIT_FSIZE, &small);
    form->DoCopyBtn->click();
    const bool ended = runEnded();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(ended) << "the page stays locked";
    EXPECT_TRUE(said("Unable to write ")) << "the write failure is not reported";
    const auto texts = presenter.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.contains("File too large"); }))
        << "the cause is not named";
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(said("Click on the 'Jukecrate' tab"));
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty()) << "a track was encoded from a cut copy";
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    EXPECT_TRUE(form->DoCopyBtn->isEnabled());
}

// A real full disk: a small volume mounted in a mount namespace of the
// test's own, over the title files' folder or over the temporary folder.
// The titles that fit are filed; the message names the cause, and the run
// ends as aborted by the error, not as complete.
TEST_F(StreamRunE2ETest, FullDiskNamesTheCauseAndEndsTheRunAsAborted)
{
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-rm");
    struct Case {
        const char *why;
        bool tempFolderFills;
        const char *size;
    };
    for (const Case c : {Case{"the title files' folder fills", false, "size=160k"},
                         Case{"the temporary folder fills", true, "size=1m"}}) {
        SCOPED_TRACE(c.why);
        presenter.requests.clear();
        // The first title fits, the second does not.
        cue = makeDisc(dir / (c.tempFolderFills ? "fill-temp" : "fill-titles"), "--tracks 2 --lengths 4,30");
        useDrive();
        const fs::path volume = c.tempFolderFills ? tempRoot : raFolder();
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, c.size), 0) << std::strerror(errno);
        openWindow();
        ASSERT_TRUE(flavorsArrived());
        selectRows({0, 1});
        form->DoCopyBtn->click();
        ASSERT_TRUE(runEnded()) << "the page stays locked";
        const auto texts = presenter.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return t.startsWith("Unable to write ") && t.contains("No space left on device");
        })) << "the cause is not named";
        EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
        EXPECT_FALSE(said("An error occurred during RealAudio"));
        EXPECT_EQ(filesIn(raFolder(), ".ra").size(), 1u) << "the title that fits is filed, the other leaves nothing";
        expectCatalogueAndFilesAgree(raFolder());
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
        EXPECT_TRUE(form->DoCopyBtn->isEnabled());
        closeWindow();
        EXPECT_EQ(::umount2(volume.c_str(), MNT_DETACH), 0);
        fs::remove_all(raFolder());
    }
}

// Started from a folder on a read-only volume: the start names the folder and
// the cause once, Stream says why it cannot run instead of failing in the
// encoder, and the settings that cannot be saved at the end are not
// reported a second time.
TEST_F(StreamRunE2ETest, AReadOnlyProgramFolderIsNamedOnceAndStreamingExplained)
{
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-rm");
    ASSERT_EQ(::mount(program.c_str(), program.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, program.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    useDrive();
    openWindow();
    auto named = [&](const QString &start) {
        const auto texts = presenter.texts();
        return std::count_if(texts.begin(), texts.end(), [&](const QString &t) {
            return t.startsWith(start) && t.contains(QString::fromStdString(program.string()))
                   && t.contains("Read-only file system");
        });
    };
    EXPECT_EQ(named("Tunemill cannot write to its folder "), 1) << "the start does not name the cause";

    ASSERT_TRUE(flavorsArrived());
    selectRows({0});
    form->DoCopyBtn->click();
    EXPECT_EQ(named("Tunemill cannot stream: it cannot write to its folder "), 1);
    EXPECT_FALSE(form->StreamRunning());
    EXPECT_FALSE(said("An error occurred during RealAudio"));

    form->close();
    EXPECT_EQ(named("Tunemill cannot write to its folder "), 1) << "said again at the end";
    EXPECT_FALSE(fs::exists(program / "Tunemill.ini"));
    closeWindow();
    EXPECT_EQ(::umount2(program.c_str(), MNT_DETACH), 0);
}

// In MCI mode the end of a run leaves the drive at the start of the disc:
// it plays 10 ms of track 1, without a notification, and the player's time
// format is what it was.
TEST_F(StreamRunE2ETest, EndOfAnMciRunPlaysTheStartOfTrackOne)
{
    useDrive();
    openWindow();
    form->Settings.MPMode = true;
    // The page's poll switches the player to milliseconds whenever it finds
    // the drive playing, as it is below until the run stops it: the poll
    // waits for the run, which starts it again once it has ended.
    form->Timer1.setEnabled(false);
    form->OpenMCIDrive();
    auto drive = platform::cdrom::DriveList::instance().drive(0);
    const auto toc = drive->readToc();
    ASSERT_TRUE(toc && toc->tracks.size() == 3);
    ASSERT_TRUE(drive->playAudio(toc->tracks[2].lba, toc->leadOut - 1));
    form->MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMSF);
    waitFor([] { return false; }, 100); // the set-up's own notification
    bool notified = false;
    form->MediaPlayer1->OnNotify = [&] { notified = true; };
    // A run with nothing to do (the button itself is disabled then) still
    // ends as every run does, though never as a success.
    selectRows({});
    EXPECT_FALSE(form->DoCopyBtn->isEnabled());
    form->DoCopyBtnClick();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    const platform::cdrom::AudioState state = drive->audioState();
    EXPECT_EQ(state.track, 1);
    EXPECT_LT(state.position, toc->tracks[0].lba + 75) << "the drive is not at the start of track 1";
    EXPECT_EQ(form->MediaPlayer1->TimeFormat(), TMPTimeFormats::tfMSF);
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(notified);
}

namespace {

// Where a signal first rises above a whisper.
size_t onset(const std::vector<float> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 300)
            return i;
    return samples.size();
}

double energy(const std::vector<float> &samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

} // namespace

// Both playback modes: the drive plays track 2 into the card's CD line on a
// clock four times as fast, wave-in records it, Tonepress encodes it. The
// title sounds like the track, at the track's level, and the monitor's
// meter moved while it was recorded.
TEST_F(StreamRunE2ETest, EachPlaybackModeRecordsATrackThatSoundsLikeItsDigitalCopy)
{
    struct Mode {
        const char *name;
        bool mci;
    };
    for (const Mode mode : {Mode{"reader playback", false}, Mode{"MCI playback", true}}) {
        SCOPED_TRACE(mode.name);
        namespace card = platform::wave::virtualcard;
        card::resetCard();
        card::setClockRate(4);
        useDrive();
        openWindow();
        form->Settings.CDDAMode = false;
        form->Settings.MPMode = mode.mci;
        CDDeviceFound = !mode.mci;
        if (mode.mci)
            form->OpenMCIDrive();
        form->CreateRecordMonitor();
        ASSERT_TRUE(flavorsArrived());
        const auto before = filesIn(raFolder(), ".ra");
        selectRows({1});
        form->DoCopyBtn->click();
        int loudest = 0, meterMax = 0;
        const bool ended = waitFor([&] {
            if (RecordFrm) {
                loudest = std::max(loudest, RecordFrm->MMLevel1->LeftLevel());
                if (RecordFrm->isVisible())
                    meterMax = std::max(meterMax, form->Meter1->value());
            }
            return !form->StreamRunning();
        });
        ASSERT_TRUE(ended);
        ASSERT_TRUE(said("Streaming of selected CD track(s) is complete!")) << "no success message";
        EXPECT_GT(loudest, 1000) << "the level meter never moved";
        EXPECT_GT(meterMax, 0) << "the progress never moved";
        EXPECT_FALSE(RecordFrm->isVisible()) << "the monitor stays up after the track";

        auto after = filesIn(raFolder(), ".ra");
        ASSERT_EQ(after.size(), before.size() + 1);
        fs::path title;
        for (const fs::path &f : after)
            if (std::find(before.begin(), before.end(), f) == before.end())
                title = f;
        const OggOpusInfo info = readOggOpus(title);
        ASSERT_TRUE(info.opened && info.decodedToEnd);
        // The whole track, and what the recorder heard until the progress
        // tick after the end noticed it: 500 ms, two seconds of this clock.
        // On a loaded machine buffers handed back late overrun, as on a real
        // card, and this clock turns tens of milliseconds of that into
        // tenths of a second of the track; the correlation below still shows
        // the title is its track.
        EXPECT_GE(info.seconds(), kTrackSeconds - 0.5);
        EXPECT_LE(info.seconds(), kTrackSeconds + 2.5);

        auto audio = decoded(title);
        auto source = sourceTrack(1);
        const auto other = sourceTrack(2);
        // The recording begins a moment before the drive plays: line the
        // two up where the sound starts.
        const size_t lead = onset(audio), sourceLead = onset(source);
        ASSERT_LT(lead, audio.size());
        audio.erase(audio.begin(), audio.begin() + std::ptrdiff_t(lead - std::min(lead, sourceLead)));
        EXPECT_GT(correlation(source, audio), 0.8) << "the title is not its track";
        EXPECT_LT(correlation(other, audio), 0.5) << "the title sounds like another track";
        const double level = std::sqrt(energy(audio, 22050, 44100) / energy(source, 22050, 44100));
        EXPECT_GT(level, 0.8) << "recorded too quietly";
        EXPECT_LT(level, 1.25) << "recorded too loudly";
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
        closeWindow();
    }
    platform::wave::virtualcard::resetCard();
}

// A capture device without a clock of its own (ALSA's null device, which
// delivers as fast as it is read) records no more than the track holds:
// the temporary WAV never grows past the track, and the title lasts the
// track's length, as the catalogue says.
TEST_F(StreamRunE2ETest, ACaptureDeviceWithoutAClockRecordsNoMoreThanTheTrack)
{
    testsupport::useAlsaConfig("pcm.!default { type null }\n");
    ::unsetenv("TUNEMILL_AUDIO");
    struct Restore {
        ~Restore() { ::setenv("TUNEMILL_AUDIO", "virtual", 1); }
    } restore;
    namespace card = platform::wave::virtualcard;
    card::resetCard();
    card::setClockRate(4);
    useDrive();
    openWindow();
    form->Settings.CDDAMode = false;
    form->CreateRecordMonitor();
    ASSERT_TRUE(flavorsArrived());
    selectRows({1});
    form->DoCopyBtn->click();
    const uintmax_t trackBytes = uintmax_t(kTrackSeconds) * 75 * 2352;
    uintmax_t largest = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const fs::path &wav : filesIn(tempRoot, ".wav")) {
            std::error_code ec;
            largest = std::max<uintmax_t>(largest, fs::file_size(wav, ec));
        }
        return !form->StreamRunning() || largest > trackBytes + 4096;
    }));
    ASSERT_LE(largest, trackBytes + 4096) << "the recording ran past the track";
    ASSERT_TRUE(said("Streaming of selected CD track(s) is complete!")) << "no success message";

    const auto titles = filesIn(raFolder(), ".ra");
    ASSERT_EQ(titles.size(), 1u);
    const OggOpusInfo info = readOggOpus(titles[0]);
    ASSERT_TRUE(info.opened && info.decodedToEnd);
    EXPECT_NEAR(info.seconds(), kTrackSeconds, 0.05);
    const FiledTitle filed = filedTitle(raFolder(), 0);
    EXPECT_EQ(filed.length, "0:04");
    EXPECT_EQ(filed.seconds, kTrackSeconds);
    card::resetCard();
}

// The recorder's own box (callbacks at interrupt time exist on the
// Windows 95 family alone) goes through the program's presenter.
TEST_F(StreamRunE2ETest, TheRecordersOwnBoxIsShownWithItsCaption)
{
    useDrive();
    openWindow();
    form->CreateRecordMonitor();
    presenter.requests.clear();
    form->m_recordChain->mmwiCDR.SetCallBackMode(audio::cmCallback);
    EXPECT_EQ(form->m_recordChain->mmwiCDR.CallBackMode(), audio::cmWindow);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].caption, "TMMWaveIn");
    EXPECT_EQ(presenter.requests[0].text, "\"CallBacks\" are called at interrupt time !\n\r"
                                          "This is currently only supported under Windows 95");
}

// An abort while a track is being recorded in reader playback mode stops
// the drive and the recorder, unlocks the disc, encodes nothing and leaves
// no file.
TEST_F(StreamRunE2ETest, AbortWhileRecordingUnlocksTheDiscAndEncodesNothing)
{
    namespace card = platform::wave::virtualcard;
    card::resetCard();
    useDrive();
    openWindow();
    form->Settings.CDDAMode = false;
    form->CreateRecordMonitor();
    ASSERT_TRUE(flavorsArrived());
    selectRows({0});
    form->DoCopyBtn->click();
    auto drive = std::dynamic_pointer_cast<platform::cdrom::EmulatedDrive>(
        platform::cdrom::DriveList::instance().drive(0));
    ASSERT_TRUE(drive);
    ASSERT_TRUE(waitFor([&] { return RecordFrm->MMLevel1->LeftLevel() > 0; })) << "nothing is recorded";
    EXPECT_TRUE(drive->locked()) << "the disc is not locked while it is recorded";
    presenter.answer(6); // "Are you sure you want to abort?" Yes
    form->sbtnAbort->click();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_FALSE(drive->locked());
    EXPECT_NE(drive->audioState().mode, platform::cdrom::AudioMode::Playing);
    EXPECT_FALSE(form->m_recordChain->mmwiCDR.State() & audio::TMMWaveIn::wsOpened);
    EXPECT_FALSE(RecordFrm->isVisible());
    waitFor([&] { return false; }, 1000);
    EXPECT_FALSE(form->EncodeRunning);
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty());
    EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";
    card::resetCard();
}

// The disc is taken out, or another one put in, while a run goes on: the
// titles filed so far stay whole, the run ends saying what happened to the
// disc rather than giving advice on the drive, and the page shows what the
// drive holds now.
TEST_F(StreamRunE2ETest, DiscRemovedOrChangedDuringARunEndsItSayingSo)
{
    cue = makeDisc(dir / "four", "--tracks 4 --lengths 8");
    const fs::path other = makeDisc(dir / "other", "--tracks 5 --lengths 6");
    struct Case {
        const char *why;
        std::string line;
        const char *message;
        int rows; // the tracks the page lists afterwards
    };
    for (const Case &c : {Case{"removed", "-", "The CD has been removed from the drive!", 0},
                          Case{"changed", driveLine(other), "The CD in the drive has been changed!", 5}}) {
        SCOPED_TRACE(c.why);
        useDrive();
        openWindow();
        ASSERT_TRUE(flavorsArrived());
        presenter.requests.clear();
        // The read-error windows give drive advice; they are closed if they come.
        std::vector<QString> advice;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (qobject_cast<TCDErrorFrm *>(modal) || qobject_cast<TCDDAErrFrm *>(modal)) {
                advice.push_back(modal->windowTitle());
                static_cast<QDialog *>(modal)->accept();
            }
        });
        closer.start();
        selectRows({0, 1, 2, 3});
        form->DoCopyBtn->click();
        ASSERT_TRUE(waitFor([&] { return form->TracksFiled >= 1 || !form->StreamRunning(); }));
        ASSERT_TRUE(form->StreamRunning()) << "the run ended before the disc went";
        drives->rewrite({c.line});
        ASSERT_TRUE(runEnded()) << "the page stays locked";

        EXPECT_TRUE(said(c.message));
        EXPECT_TRUE(advice.empty()) << "drive advice: " << advice.front().toStdString();
        EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
        EXPECT_FALSE(said("Streaming aborted at your request!"));
        const std::vector<fs::path> files = filesIn(raFolder(), ".ra");
        EXPECT_GE(files.size(), 1u);
        EXPECT_LT(files.size(), 4u);
        for (const fs::path &file : files) {
            const OggOpusInfo info = readOggOpus(file);
            EXPECT_TRUE(info.decodedToEnd) << file;
            EXPECT_NEAR(info.seconds(), 8, 0.05) << file << " is not a whole track of the first disc";
        }
        expectCatalogueAndFilesAgree(raFolder());
        EXPECT_TRUE(strayFiles(raFolder()).empty());
        EXPECT_TRUE(filesIn(tempRoot, ".wav").empty()) << "a temporary WAV was left";

        ASSERT_TRUE(waitFor([&] {
            return form->CDLV->topLevelItemCount() == c.rows && (c.rows > 0) != (form->CDStatus->text() == "No CD");
        }, 10000)) << "the page shows " << form->CDStatus->text().toStdString();
        EXPECT_EQ(form->DoCopyBtn->isEnabled(), c.rows > 0);
        EXPECT_EQ(form->sbtnCDDB->isEnabled(), c.rows > 0);
        closeWindow();
        fs::remove_all(raFolder());
    }
}

// A run that files no title never says it is complete: here the only
// selected track is a data track, which is skipped.
TEST_F(StreamRunE2ETest, RunThatFilesNothingNeverSaysItIsComplete)
{
    cue = makeDisc(dir / "data", "--tracks 2 --lengths 4 --data-track");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    selectRows({1});
    ASSERT_TRUE(form->DoCopyBtn->isEnabled());
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(said("Streaming of selected CD track(s) is complete!"));
    EXPECT_TRUE(said("None of the selected CD tracks could be streamed."));
    EXPECT_TRUE(filesIn(raFolder(), ".ra").empty());
    EXPECT_TRUE(form->DoCopyBtn->isEnabled()) << "the disc is still there for the next run";
}

// The overall gauge keeps up with the tracks, whatever the stored speeds
// say: while a track is processed it shows at least the share of the
// tracks before it, and the last track brings it near the end.
TEST_F(StreamRunE2ETest, OverallProgressKeepsUpWithTheTracksDone)
{
    constexpr int kTracks = 5;
    cue = makeDisc(dir / "five", "--tracks 5 --lengths 3");
    useDrive();
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    // Speeds stored by a slow machine: a real-time drive, a slow encoder.
    form->Settings.CDDAKBPS = 150;
    form->Settings.RAKBPS = 100;
    std::map<int, std::pair<int, int>> seen; // track -> lowest and highest gauge value
    QObject::connect(form->gOverall, &QProgressBar::valueChanged, [&](int value) {
        if (!form->StreamRunning())
            return;
        const QStringList words = form->CurrentProgress->text().split(u' ', Qt::SkipEmptyParts);
        const int track = words.size() > 2 ? words[2].toInt() : 0;
        if (track < 1)
            return;
        auto [it, fresh] = seen.try_emplace(track, value, value);
        it->second = {std::min(it->second.first, value), std::max(it->second.second, value)};
    });
    selectRows({0, 1, 2, 3, 4});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    for (const auto &[track, range] : seen)
        EXPECT_GE(range.first, (track - 1) * 100 / kTracks) << "track " << track << " of " << kTracks;
    ASSERT_TRUE(seen.count(kTracks)) << "the gauge never moved during the last track";
    EXPECT_GE(seen[kTracks].second, (kTracks - 1) * 100 / kTracks);
}

// A recorded run on a drive that plays at its real pace, with a fast
// encoder stored from an earlier run: the overall gauge never goes back,
// also at a track's start before anything is measured, and once the run
// has ended its figures show their idle values.
TEST_F(StreamRunE2ETest, RecordedRunProgressNeverGoesBackAndItsFiguresGoIdleAtTheEnd)
{
    namespace card = platform::wave::virtualcard;
    card::resetCard();
    cue = makeDisc(dir / "three", "--tracks 3 --lengths 2");
    useDrive();
    openWindow();
    form->Settings.CDDAMode = false;
    ASSERT_TRUE(flavorsArrived());
    form->Settings.RAKBPS = 7381;
    std::vector<int> shown;
    QObject::connect(form->gOverall, &QProgressBar::valueChanged, [&](int value) {
        if (form->StreamRunning())
            shown.push_back(value);
    });
    selectRows({0, 1, 2});
    form->DoCopyBtn->click();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(said("Streaming of selected CD track(s) is complete!"));
    ASSERT_FALSE(shown.empty());
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i], shown[i - 1]) << "the gauge went back at step " << i;

    EXPECT_EQ(form->Label7->text().toStdString(), "0.0 X");
    EXPECT_EQ(form->Label11->text().toStdString(), "0 KB/s");
    for (QLabel *remaining : {form->Label9, form->Label13, form->Label18})
        EXPECT_EQ(remaining->text().toStdString(), "0:00") << remaining->objectName().toStdString();
    for (QProgressBar *gauge : {form->Meter1, form->MMGauge2, form->gOverall})
        EXPECT_EQ(gauge->value(), 0) << gauge->objectName().toStdString();
    card::resetCard();
}
