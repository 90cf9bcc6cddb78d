// The WAV page through the main window: real WAV files chosen, previewed on
// the virtual sound card, and encoded by the real Tonepress.exe into the
// real catalogue; the titles that come out are read back with libopusfile.

#include "catalog/CDInfoManager.h"
#include "dialogs/DirTree.h"
#include "dialogs/FileListBox.h"
#include "dialogs/SaveCode.h"
#include "encoder/protocol/JobFile.h"
#include "encoder/protocol/MessageNames.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/SpectrumView.h"
#include "mainwindow/TonepressProcess.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/wave/VirtualCard.h"
#include "platform/winmsg/Window.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QProgressBar>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstring>
#include <deque>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A WAV header with any format tag and data size; the samples are silence.
std::string rawWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    std::string out;
    // Appends the value's bytes in memory order, which gives the little-endian fields RIFF wants
    // on a little-endian machine.
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    // Bytes in one frame over all channels: 2 channels of 16 bits give 4.
    const uint16_t align = uint16_t(channels * bits / 8);
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of the fmt chunk and 8
    // of the data header make 36. The whole file is therefore 44 bytes longer than its samples.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    // Unsigned arithmetic wraps here: a rate of 0xFFFFFFFF with 4-byte frames is written as
    // 0xFFFFFFFC.
    u32(rate * align);
    u16(align);
    u16(bits);
    out += "data";
    u32(dataBytes);
    // Samples of 8 bits are unsigned with their middle at 0x80; wider PCM samples are signed, so
    // silence is zero.
    out.append(dataBytes, bits == 8 ? '\x80' : '\0');
    return out;
}

// A header whose channel count was changed and nothing else.
std::string patchedChannels(std::string wav, uint16_t channels)
{
    // The channel count sits at byte 22: 12 bytes of RIFF header, 8 of chunk header and 2 of
    // format tag come before it. The byte rate and frame size keep their old values and so
    // contradict the new count.
    std::memcpy(wav.data() + 22, &channels, 2);
    return wav;
}

// Keeps the case tables short. Fields not set here, such as dataBeforeFmt, stay as WavSpec makes
// them.
WavSpec spec(uint16_t channels, uint32_t rate, uint16_t bits, double seconds)
{
    WavSpec s;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    s.seconds = seconds;
    return s;
}

// Gives each test its own copy of the program folder and a separate music folder. The window is
// not built in SetUp, because the tests decide first, through openWindow, whether Tonepress.exe is
// there. The presenter collects message boxes until a test clears its requests, so a test clears
// them just before the step whose boxes it wants to judge.
class WavPageTest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir dir;
    fs::path program = dir / "Tunemill";
    fs::path music = dir / "My Music";
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<TPlatewiseFrm7> form;

    void SetUp() override
    {
        copyProgramFolder(program);
        fs::create_directories(music);
    }

    void TearDown() override
    {
        if (form) {
            // The order counts: the encoder is told to close while the window still exists, then
            // the window goes, and only then does the wait for child processes begin.
            form->SendEncoderClose();
            form.reset();
        }
        EXPECT_TRUE(waitForChildProcesses()) << "Tonepress ended";
        // The clock rate is shared by the whole test program, so a test that speeds it up must not
        // pass it on to the next one.
        platform::wave::virtualcard::setClockRate(1);
    }

    void openWindow(bool withTonepress = true)
    {
        // The program is deleted before the window is built, so the window never sees it.
        if (!withTonepress)
            fs::remove(program / "Tonepress.exe");
        form = std::make_unique<TPlatewiseFrm7>(program.string() + "/");
        form->ResetWavInfo();
        form->EP1->setCurrentWidget(form->tsWav);
    }

    bool flavorsArrived()
    {
        // The list fills while events are processed, not during construction. Tests that encode
        // wait here before they pick a flavor.
        return processEventsUntil([&] { return form->comboWavFlavors->count() > 0; }, 20000);
    }

    // Browse, and in the file dialog whatever `act` does.
    void browse(const std::function<void(TSaveFrm &)> &act)
    {
        // Set up before the click, since the click returns only after the file dialog has been
        // answered.
        FileDialogScript script(act);
        form->sbtnWavOpen->click();
        EXPECT_TRUE(script.shown) << "no file dialog";
    }
    // Browse and choose the file as a user does, through tree and list.
    void choose(const fs::path &path)
    {
        browse([&](TSaveFrm &d) { chooseFile(d, QString::fromStdString(path.string())); });
    }

    bool said(const QString &start) const
    {
        // Compares only the start, because a box may go on with a reason or a file name. It looks
        // through all boxes since the requests were last cleared.
        for (const QString &text : presenter.texts())
            if (text.startsWith(start))
                return true;
        return false;
    }

    void selectFlavor(const QString &part)
    {
        // Entries carry the bit rate in front, as in "96 Kbps - Dual ISDN Music, Stereo", so a
        // part of the text has to be enough.
        const int index = form->comboWavFlavors->findText(part, Qt::MatchContains);
        ASSERT_GE(index, 0) << part.toStdString();
        form->comboWavFlavors->setCurrentIndex(index);
        // Setting the index in code does not emit the combo box's activated signal, so the handler
        // is called by hand to make sure it runs.
        form->comboWavFlavorsChange();
    }

    bool pageUnlocked()
    {
        // A job is over for the user only when all three hold: Stream is back, Abort is off and
        // the other tab is open. Several tests wait on this as the end of a job, whatever its
        // outcome.
        return form->bbtnWavStream->isEnabled() && !form->sbtnWavAbort->isEnabled()
               && form->EP1->isTabEnabled(form->EP1->indexOf(form->TabSheet2));
    }

    fs::path raFolder() const { return program / "RealAudio files"; }
    // With true it lists the .ra files, with false everything else apart from .ini files. The
    // error code keeps a missing folder from throwing; the loop then never starts and the list is
    // empty.
    std::vector<fs::path> raFiles(bool titles = true) const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(raFolder(), ec), end; !ec && it != end; it.increment(ec))
            if ((it->path().extension() == ".ra") == titles && it->path().extension() != ".ini")
                out.push_back(it->path());
        return out;
    }
    // What a job left half-written: neither a title nor a database.
    std::vector<fs::path> strayFiles() const { return raFiles(false); }

    struct Filed {
        std::string author, title, length, mode, copyright, fileName;
        int32_t size = 0, seconds = 0;
    };
    // Opens the database file with a store of its own instead of asking the window, so it sees
    // what was really written. The titles come in the order ListTitleIds gives them.
    std::vector<Filed> catalogue() const
    {
        TRAInfoManager store;
        store.SetIniFileName((raFolder() / "TMXRAFDB.ini").string());
        TStringList ids;
        store.ListTitleIds(ids);
        std::vector<Filed> out;
        for (const std::string &id : ids) {
            Filed f;
            store.GetTitleInfo(id, f.author, f.title, f.length, f.mode, f.copyright, f.fileName, f.size, f.seconds);
            out.push_back(f);
        }
        return out;
    }
};

} // namespace

// Covers mono and stereo at 8 and 16 bits in one window, so each choice also has to replace
// everything the previous one displayed.
TEST_F(WavPageTest, EachLayoutShowsItsFormatLengthAndSize)
{
    openWindow(false);
    struct Case {
        const char *name;
        std::string bytes;
        const char *mode, *rate, *time, *size;
        int channels;
    };
    // Lengths go to the nearest second, and the halves here to the even one: 2.5 gives 0:02 and
    // 3.5 gives 0:04. Sizes count 1,048,576 bytes to the Mb: 3 seconds at 176,400 bytes each are
    // 529,200 bytes, shown as 0.5, while 11,025 bytes show as 0.0.
    const Case cases[] = {
        {"mono8.wav", makeWav(spec(1, 11025, 8, 1)), "Mono 8 bits", "11025 Hz", "0:01", "0.0 Mb", 1},
        {"stereo16.WAV", makeWav(spec(2, 44100, 16, 3)), "Stereo 16 bits", "44100 Hz", "0:03", "0.5 Mb", 2},
        {"mono16.wav", makeWav(spec(1, 22050, 16, 2.5)), "Mono 16 bits", "22050 Hz", "0:02", "0.1 Mb", 1},
        {"stereo8.wav", makeWav(spec(2, 8000, 8, 3.5)), "Stereo 8 bits", "8000 Hz", "0:04", "0.1 Mb", 2},
        // 10,485,760 bytes in all: 59.44 seconds.
        {"ten.wav", rawWav(1, 2, 44100, 16, 10485760 - 44), "Stereo 16 bits", "44100 Hz", "0:59", "10.0 Mb", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = music / c.name;
        writeFile(file, c.bytes);
        // Gives the check below something to lose; otherwise an untouched field could pass for an
        // emptied one.
        form->edWavArtist->setText(QStringLiteral("typed before"));
        choose(file);
        EXPECT_EQ(form->edWFN->text().toStdString(), file.string()) << "the path keeps its case";
        EXPECT_EQ(form->lblWavMode->text(), c.mode);
        EXPECT_EQ(form->lblWavSampleRate->text(), c.rate);
        EXPECT_EQ(form->lblWavTime->text(), c.time);
        EXPECT_EQ(form->lblWavSize->text(), c.size);
        EXPECT_EQ(form->WavChannels, c.channels);
        EXPECT_EQ(form->edWavArtist->text(), "...") << "a new choice empties the details";
        EXPECT_TRUE(form->bbtnWavStream->isEnabled());
        EXPECT_TRUE(form->sbtnWavPlay->isEnabled());
        EXPECT_EQ(form->Settings.WavInitialDir, music.string());
    }
    // The requests are not cleared in this test, so this one box is the total for opening the
    // window and all five choices.
    EXPECT_TRUE(presenter.texts().size() == 1 && said("A critical file")) << "no other box";

    // The dialog opens in the last file's folder, under its caption; a
    // cancelled dialog changes nothing.
    browse([&](TSaveFrm &d) {
        EXPECT_EQ(d.windowTitle(), "Locate wav file");
        // The tree reports its folder with a closing slash, which the path from the file system
        // lacks.
        EXPECT_EQ(d.DirTree1->Directory().toStdString(), music.string() + "/");
        cancelDialog(d);
    });
    EXPECT_EQ(form->edWFN->text().toStdString(), (music / "ten.wav").string());
}

// A file the page cannot take leaves nothing streamable, whatever was
// chosen before it; a name the dialog made of the extension alone, or one
// holding a line break, is refused before anything changes.
TEST_F(WavPageTest, FilesThePageCannotTakeAreRefused)
{
    openWindow(false);
    const fs::path good = music / "good.wav";
    writeWav(good, spec(2, 44100, 16, 1));
    struct Case {
        const char *why;
        fs::path file;
        std::string bytes; // empty: no file is written
        QString message;
        bool pageEmptied;
    };
    // The first five get as far as reading the file and empty the page. The last three are turned
    // down by name alone, so the page keeps the earlier file; the one with the line break holds
    // valid audio, which leaves its name as the only reason.
    const Case cases[] = {
        {"not PCM", music / "float.wav", rawWav(3, 2, 44100, 32, 8000), "Wave file must be in PCM format!", true},
        {"not RIFF", music / "text.wav", std::string(200, 'x'), "Invalid wave file", true},
        {"a sample rate of 0xFFFFFFFF", music / "rate.wav", rawWav(1, 2, 0xFFFFFFFFu, 16, 4000), "Invalid wave file",
         true},
        {"65535 channels", music / "channels.wav", patchedChannels(rawWav(1, 2, 44100, 16, 4000), 65535),
         "Invalid wave file", true},
        {"missing", music / "gone.wav", {}, "Error reading wave file", true},
        {"nothing typed or selected", fs::path(), {}, "Please choose a Wav file", false},
        {"the default extension typed", fs::path(".WAV"), {}, "Please choose a Wav file", false},
        {"a line break in the name", music / "two\nlines.wav", makeWav(spec(2, 44100, 16, 1)),
         "The name of this Wav file holds a line break", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Every round starts from a streamable file, so that a refusal has something to take away
        // or to leave alone.
        choose(good);
        ASSERT_TRUE(form->bbtnWavStream->isEnabled());
        form->edWavTitle->setText(QStringLiteral("kept"));
        if (!c.bytes.empty())
            writeFile(c.file, c.bytes);
        // Cleared after the good file was chosen, so the count of one below belongs to the refused
        // file.
        presenter.requests.clear();
        // The empty path and ".WAV" have no folder to walk to, so they go in through the edit
        // field instead of the tree and list.
        if (c.file.has_parent_path()) {
            choose(c.file);
        } else {
            // OK pressed with nothing selected, or with only a name typed.
            browse([&](TSaveFrm &d) {
                // With no row selected, the text in the edit is all that is left to name a file.
                d.FLB1->setCurrentRow(-1);
                d.Edit1->setText(QString::fromStdString(c.file.string()));
                d.Button1->click();
            });
        }
        ASSERT_EQ(presenter.texts().size(), 1u);
        EXPECT_TRUE(said(c.message)) << presenter.texts().front().toStdString();
        if (c.pageEmptied) {
            EXPECT_EQ(form->edWFN->text(), "...");
            EXPECT_EQ(form->lblWavMode->text(), "Mode");
            EXPECT_FALSE(form->bbtnWavStream->isEnabled()) << "the last file stays streamable";
            EXPECT_FALSE(form->sbtnWavPlay->isEnabled());
        } else {
            EXPECT_EQ(form->edWFN->text().toStdString(), good.string());
            EXPECT_EQ(form->edWavTitle->text(), "kept");
            EXPECT_TRUE(form->bbtnWavStream->isEnabled());
        }
    }
}

// A full path typed into Browse's file dialog opens that file, whatever
// folder the dialog shows; one that cannot be read is named with the reason.
TEST_F(WavPageTest, ATypedFullPathOpensTheFileAndOneThatCannotBeReadIsNamed)
{
    openWindow(false);
    fs::create_directories(music / "elsewhere");
    // A folder with a wave file's name can be opened on Linux but not read, which leads to the
    // second of the two error texts below.
    fs::create_directories(music / "folder.wav");
    const fs::path good = music / "elsewhere/good.wav";
    writeWav(good, spec(2, 44100, 16, 1));
    auto type = [&](const fs::path &path) {
        presenter.requests.clear();
        browse([&](TSaveFrm &d) {
            // The dialog is set to the parent folder, so a bare file name would not lead to the
            // file in "elsewhere"; the typed path has to.
            d.DirTree1->SetDirectory(QString::fromStdString(music.string()));
            d.Edit1->setText(QString::fromStdString(path.string()));
            // Sends Return to the edit itself, the way a user confirms a typed name, instead of
            // pressing the OK button.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(d.Edit1, &enter);
        });
    };
    type(good);
    EXPECT_TRUE(presenter.texts().empty());
    EXPECT_EQ(form->edWFN->text().toStdString(), good.string());
    EXPECT_TRUE(form->bbtnWavStream->isEnabled());

    const struct {
        fs::path typed;
        std::string said;
    } refused[] = {
        {music / "nowhere/gone.wav",
         "Cannot open the file for reading: " + (music / "nowhere/gone.wav").string() + " (No such file or directory)"},
        {music / "folder.wav", "Cannot read the file: " + (music / "folder.wav").string() + " (Is a directory)"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed.string());
        type(c.typed);
        // Comparing the whole list demands exactly one box and its full text, including the
        // system's reason.
        EXPECT_EQ(presenter.texts(), std::vector<QString>{QString::fromStdString("Error reading wave file\r\n\r\n" + c.said)});
        EXPECT_FALSE(form->bbtnWavStream->isEnabled()) << "the last file stays streamable";
    }
}

// Looks at the ways Stream can decline and checks each time that no job file appears in the
// encoder's channel and that the page is not left locked.
TEST_F(WavPageTest, StreamRefusalsSendNothing)
{
    openWindow(false);
    const fs::path mono = music / "mono.wav";
    writeWav(mono, spec(1, 22050, 16, 1));
    choose(mono);

    // Without Tonepress.exe Stream says why on the status line, as the CD
    // page does, and nothing starts.
    presenter.requests.clear();
    form->bbtnWavStream->click();
    EXPECT_TRUE(presenter.texts().empty()) << presenter.texts().front().toStdString();
    // The reason is a label inside the status bar, found by its object name, so it exists only
    // once it has been put there.
    auto *reason = form->StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable"));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text(), "Stream is off: Tonepress.exe is missing");
    EXPECT_FALSE(encoder::findJobFile(*form->EncoderJobChannel())) << "a job was written";
    EXPECT_TRUE(pageUnlocked());

    // A mono file and any flavor naming "STER", in any case, inside a word too.
    struct Case { const char *flavor; bool refused; };
    // The match is on letters, not words: "masterclass" contains "ster" and is refused for a mono
    // file, while the Mono entry has no such run and passes.
    const Case cases[] = {{"96 Kbps - Dual ISDN Music, Stereo", true},
                          {"40 Kbps - masterclass", true},
                          {"64 Kbps - Dual ISDN Music, Mono", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flavor);
        form->comboWavFlavors->clear();
        form->comboWavFlavors->addItem(QString::fromLatin1(c.flavor));
        form->comboWavFlavors->setCurrentIndex(0);
        presenter.requests.clear();
        EXPECT_EQ(form->CheckWavFlavor(), !c.refused);
        EXPECT_EQ(said("Cannot encode a mono file using a stereo streaming method!\r\n\r\n"
                       "Please select a mono streaming method for this file."),
                  c.refused);
    }
    // The list still holds the single entry of the last round, so it is renamed in place before
    // Stream itself is pressed.
    form->comboWavFlavors->setCurrentIndex(0);
    form->comboWavFlavors->setItemText(0, QStringLiteral("96 Kbps - Dual ISDN Music, Stereo"));
    form->bbtnWavStream->click();
    EXPECT_FALSE(encoder::findJobFile(*form->EncoderJobChannel()));
    EXPECT_TRUE(pageUnlocked());

    // A stereo file takes a mono flavor.
    const fs::path stereo = music / "stereo.wav";
    writeWav(stereo, spec(2, 22050, 16, 1));
    choose(stereo);
    EXPECT_TRUE(form->CheckWavFlavor());
}

// The WAV page opens the same dialog class as the CD page but with the CD tab hidden, and its two
// options are stored in settings of their own.
TEST_F(WavPageTest, SetupShowsOnlyTheEncoderOptionsAndAppliesThemOnOk)
{
    openWindow(false);
    form->Settings.WavPerfectPlay = true;
    form->Settings.WavSelectiveRecording = false;
    form->Settings.PerfectPlay = false;
    // Cancel comes first. As it keeps the settings, the second round must open with the same two
    // check boxes as the first, which startedFromSettings confirms.
    for (bool ok : {false, true}) {
        bool cdPageHidden = false, startedFromSettings = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TSetupFrm *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            cdPageHidden = !dialog->EP1->isTabVisible(dialog->EP1->indexOf(dialog->TabSheet1));
            // Read before the boxes are changed below, while they still show what the dialog took
            // from the settings.
            startedFromSettings = dialog->CheckBox1->isChecked() && !dialog->CheckBox2->isChecked();
            dialog->CheckBox1->setChecked(false);
            dialog->CheckBox2->setChecked(true);
            ok ? dialog->accept() : dialog->reject();
        });
        form->sbtnWavSetup->click();
        EXPECT_TRUE(cdPageHidden);
        EXPECT_TRUE(startedFromSettings);
        // Both rounds enter the same values, so the settings follow ok directly: after Cancel they
        // are still true and false, after OK they are false and true.
        EXPECT_EQ(form->Settings.WavPerfectPlay, !ok);
        EXPECT_EQ(form->Settings.WavSelectiveRecording, ok);
    }
    EXPECT_FALSE(form->Settings.PerfectPlay) << "the CD page's option is its own";
}

// Layouts encoded end to end: each gives a title whose details come from
// the page and whose length is the file's own, also right after a CD run
// left other track details behind. The WAV files stay. The page and the
// encoder both take RIFF chunks in any order.
TEST_F(WavPageTest, EncodingFilesATitleOfTheFilesLength)
{
    openWindow();
    // The flavors must be there before selectFlavor can find one.
    ASSERT_TRUE(flavorsArrived());
    EXPECT_NE(form->comboWavFlavors->currentText().indexOf("Dual ISDN Music, Stereo"), -1) << "the default flavor";
    // The copyright: set, left as the empty form shows it ("..."), or "..."
    // typed by the user.
    enum class Copyright { Set, LeftAlone, TypedDots };
    struct Case {
        const char *name; WavSpec layout; const char *flavor; int seconds; const char *length;
        Copyright copyright; const char *filed;
    };
    // This layout puts the data chunk ahead of the fmt chunk, so a reader that expects the usual
    // order would fail on it.
    WavSpec dataFirst = spec(2, 44100, 16, 2);
    dataFirst.dataBeforeFmt = true;
    // The mono file needs a mono flavor, as a stereo one would be refused. Its 2.5 seconds are
    // filed as 2, while the encoded audio is later compared with the full 2.5.
    const Case cases[] = {
        {"Song One.wav", spec(2, 44100, 16, 3), "Dual ISDN Music, Stereo", 3, "0:03", Copyright::Set, "(c) 2026 Us"},
        {"voice.wav", spec(1, 22050, 8, 2.5), "Modem Voice, Mono", 2, "0:02", Copyright::LeftAlone, ""},
        {"data first.wav", dataFirst, "Dual ISDN Music, Stereo", 2, "0:02", Copyright::TypedDots, "..."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = music / c.name;
        writeWav(file, c.layout);
        choose(file);
        selectFlavor(QString::fromLatin1(c.flavor));
        form->edWavArtist->setText(QStringLiteral("  The Testers "));
        // Drops the four characters of ".wav", so "Song One.wav" gets the title "Song One".
        form->edWavTitle->setText(QString::fromLatin1(c.name).chopped(4));
        ASSERT_EQ(form->edWavCopyright->text(), "...") << "the empty form";
        if (c.copyright == Copyright::Set) {
            form->edWavCopyright->setText(QStringLiteral("(c) 2026 Us"));
        } else if (c.copyright == Copyright::TypedDots) {
            // Typed over the shown text, as a user types.
            form->edWavCopyright->selectAll();
            form->edWavCopyright->insert(QStringLiteral("..."));
            ASSERT_TRUE(form->edWavCopyright->isModified());
        }
        // What a CD run leaves behind.
        form->TrackSeconds = 999;
        form->TrackLengthText = "16:39";
        form->WFSize = 1;
        // A playing preview stops for the encode.
        form->sbtnWavPlay->click();
        ASSERT_TRUE(form->WavPlaying);
        // Without this the success box of the previous file would satisfy the wait below at once.
        presenter.requests.clear();
        form->bbtnWavStream->click();
        EXPECT_FALSE(form->WavPlaying) << "the preview plays on";
        EXPECT_TRUE(form->sbtnWavAbort->isEnabled());
        EXPECT_FALSE(form->EP1->isTabEnabled(form->EP1->indexOf(form->TabSheet1))) << "the CD page is open";
        EXPECT_FALSE(form->sbtnWavOpen->isEnabled());
        ASSERT_TRUE(processEventsUntil([&] { return said("Wav file encoding complete!"); }, 120000));
        EXPECT_TRUE(pageUnlocked());
        EXPECT_EQ(form->gWavEncoding->value(), 0);
        EXPECT_EQ(form->Label27->text(), "0 KB/s") << "the page does not go idle";
        EXPECT_EQ(form->Label29->text(), "0:00");
        EXPECT_TRUE(fs::exists(file)) << "the chosen file is the user's";
    }
    // Titles are compared with the cases by position, so this relies on the catalogue listing them
    // in the order they were filed.
    const auto titles = catalogue();
    ASSERT_EQ(titles.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Filed &f = titles[i];
        EXPECT_EQ(f.author, "  The Testers ") << "filed as typed";
        EXPECT_EQ(f.title, std::string(c.name, std::strlen(c.name) - 4));
        EXPECT_EQ(f.copyright, c.filed);
        EXPECT_EQ(f.seconds, c.seconds);
        EXPECT_EQ(f.length, c.length);
        EXPECT_NE(f.mode.find(c.flavor), std::string::npos) << f.mode;
        EXPECT_EQ(fs::path(f.fileName).parent_path(), raFolder());
        const OggOpusInfo info = readOggOpus(f.fileName);
        ASSERT_TRUE(info.opened && info.decodedToEnd);
        // Measured by decoding the finished file, so it does not depend on the length the
        // catalogue claims.
        EXPECT_NEAR(info.seconds(), c.layout.seconds, 0.05);
        EXPECT_EQ(info.channels, c.layout.channels);
        EXPECT_EQ(info.tags.at("ARTIST"), "The Testers") << "the job carries the trimmed details";
        const auto tag = info.tags.find("COPYRIGHT");
        EXPECT_EQ(tag == info.tags.end() ? std::string() : tag->second, c.filed);
    }
    // The name joins artist and title with an underscore and keeps the typed spaces, unlike the
    // ARTIST tag inside the file, which is trimmed.
    EXPECT_EQ(fs::path(titles[0].fileName).filename(), "  The Testers _Song One.ra");
    EXPECT_EQ(form->RADBLV->topLevelItemCount(), int(std::size(cases))) << "the catalogue list shows them";
}

// A job that writes no title (the file went bad after it was chosen) ends
// with the encoding error, never with the success message.
TEST_F(WavPageTest, AJobThatFilesNothingSaysSo)
{
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    const fs::path file = music / "soon broken.wav";
    writeWav(file, spec(2, 44100, 16, 2));
    choose(file);
    // Overwritten after the choice, when the page has already accepted the file, so the encoder is
    // the first to meet the bad content.
    writeFile(file, "no longer a wave file");
    form->bbtnWavStream->click();
    // Waits for the page to unlock and not for a certain box, so that either outcome ends the wait
    // and the checks below tell them apart.
    ASSERT_TRUE(processEventsUntil([&] { return pageUnlocked(); }, 60000));
    // No title was typed, so the message quotes the dots of the empty form.
    EXPECT_TRUE(said("An error occurred during RealAudio\u00AE encoding of \"...\""));
    EXPECT_FALSE(said("Wav file encoding complete!"));
    EXPECT_TRUE(catalogue().empty());
}

// Takes one window through an abort, a killed encoder, a restart and a missing encoder in turn.
// Each stage starts from what the last one left, so the order of the stages matters.
TEST_F(WavPageTest, AbortAndTonepressDyingBothUnlockThePageWithoutATitle)
{
    openWindow();
    ASSERT_TRUE(flavorsArrived());
    const fs::path file = music / "long.wav";
    // Ninety seconds of audio keep a job running long enough to be interrupted after its first
    // progress.
    writeWav(file, spec(2, 44100, 16, 90));
    choose(file);
    form->edWavTitle->setText(QStringLiteral("Long"));

    // The user's abort: Tonepress confirms, the partial title goes.
    form->bbtnWavStream->click();
    // Progress above zero shows that the encoder is at work, so the abort lands in the middle of
    // the job and not before it.
    ASSERT_TRUE(processEventsUntil([&] { return form->gWavEncoding->value() > 0; }, 60000)) << "no progress";
    EXPECT_NE(form->Label27->text(), "0 KB/s");
    form->sbtnWavAbort->click();
    ASSERT_TRUE(processEventsUntil([&] { return pageUnlocked(); }, 60000));
    EXPECT_TRUE(said("Streaming aborted at your request!"));
    EXPECT_FALSE(said("Wav file encoding complete!"));
    EXPECT_TRUE(strayFiles().empty()) << "the aborted job's partial file was left";

    // Tonepress ends in the middle of the next job: no message will ever
    // come from it.
    presenter.requests.clear();
    form->bbtnWavStream->click();
    ASSERT_TRUE(processEventsUntil([&] { return form->gWavEncoding->value() > 0; }, 60000)) << "no progress";
    const pid_t tonepress = childProcessNamed("Tonepress.exe");
    // Must hold before the kill: a process id of 0 or below would send the signal to a whole group
    // of processes instead of one.
    ASSERT_GT(tonepress, 0);
    ::kill(tonepress, SIGKILL);
    // SIGKILL cannot be caught, so Tonepress gets no chance to report anything; the window has to
    // notice the end of the process by itself.
    ASSERT_TRUE(processEventsUntil([&] { return pageUnlocked(); }, 30000)) << "the page stays locked";
    EXPECT_TRUE(said("An error occurred during RealAudio\u00AE encoding."));
    EXPECT_FALSE(said("Wav file encoding complete!"));
    EXPECT_TRUE(catalogue().empty());
    EXPECT_TRUE(raFiles().empty()) << "a partial title was left";
    EXPECT_TRUE(strayFiles().empty()) << "a partial title was left";

    // Stream after Tonepress died starts a new one, which takes the job.
    const fs::path shortFile = music / "short.wav";
    writeWav(shortFile, spec(2, 44100, 16, 1));
    choose(shortFile);
    // Stream is pressed only after the window's own process object reports the end, so the click
    // has to start a new Tonepress and cannot count on the old one.
    ASSERT_TRUE(processEventsUntil([&] { return form->Tonepress && form->Tonepress->ended(); }, 30000));
    presenter.requests.clear();
    form->bbtnWavStream->click();
    // An unlocked page alone could also mean that the job has not started yet; asking for a box as
    // well ties the wait to its result.
    ASSERT_TRUE(processEventsUntil([&] { return pageUnlocked() && !presenter.requests.empty(); }, 120000));
    EXPECT_TRUE(said("Wav file encoding complete!"));
    EXPECT_FALSE(said("An error occurred during RealAudio"));
    // Only the short file is filed; the aborted and the killed job added nothing.
    EXPECT_EQ(catalogue().size(), 1u);

    // With Tonepress.exe gone as well, Stream says why and starts nothing.
    const pid_t second = childProcessNamed("Tonepress.exe");
    ASSERT_GT(second, 0);
    // The file goes before the process, so nothing can be started again once the running one has
    // ended.
    fs::remove(program / "Tonepress.exe");
    ::kill(second, SIGKILL);
    ASSERT_TRUE(processEventsUntil([&] { return form->Tonepress->ended(); }, 30000));
    presenter.requests.clear();
    form->bbtnWavStream->click();
    EXPECT_TRUE(presenter.requests.empty()) << presenter.texts().front().toStdString();
    auto *reason = form->StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable"));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text(), "Stream is off: Tonepress.exe is missing");
    EXPECT_TRUE(pageUnlocked());
    EXPECT_FALSE(encoder::findJobFile(*form->EncoderJobChannel())) << "a job was written";
    EXPECT_EQ(catalogue().size(), 1u);
}

// Play, pause, seek while paused (play resumes there), stop, and play to
// the end; the spectrum shows what played.
TEST_F(WavPageTest, PreviewPlaysPausesSeeksAndStops)
{
    // At four times the normal speed the 20-second file plays in about 5 seconds, well inside the
    // 20-second limit of the last wait.
    platform::wave::virtualcard::setClockRate(4);
    openWindow(false);
    const fs::path file = music / "preview.wav";
    writeWav(file, spec(2, 44100, 16, 20));
    choose(file);
    QAbstractSlider *slider = form->mmsWave;
    EXPECT_FALSE(slider->isEnabled());

    form->sbtnWavPlay->click();
    ASSERT_TRUE(form->WavPlaying);
    EXPECT_TRUE(form->sbtnWavStop->isEnabled());
    EXPECT_TRUE(slider->isEnabled());
    // The slider counts milliseconds, so 20 seconds give 20000.
    EXPECT_EQ(slider->maximum(), 20000);
    EXPECT_EQ(form->lblTotTime->text(), "0:20");
    // The text before the bar is the short hint and the text after it the long one. Both change
    // with the state of the button: play, pause or resume.
    EXPECT_EQ(vcl::hintOf(form->sbtnWavPlay), "Pause|Play Wav file play");
    ASSERT_TRUE(processEventsUntil([&] { return slider->value() >= 1000; })) << "the position does not move";
    const auto &levels = form->MMSpectrum1->Levels();
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](double l) { return l > 0.3; })) << "no spectrum";

    form->sbtnWavPlay->click();
    EXPECT_TRUE(form->WavPaused);
    EXPECT_EQ(vcl::hintOf(form->sbtnWavPlay), "Resume|Resume Wav file play");
    // A condition that is never true simply lets events run for 600 ms. The first wait lets late
    // updates settle; during the second a preview still playing would move on by about 2400 ms at
    // this clock rate.
    processEventsUntil([] { return false; }, 600);
    const int held = slider->value();
    processEventsUntil([] { return false; }, 600);
    EXPECT_EQ(slider->value(), held) << "a paused preview moves";

    // Dragging the slider: the label follows, the timer leaves it alone,
    // and the release plays on from there.
    slider->setSliderDown(true);
    // While the slider is held down, a new position counts as a drag by the user, which is what
    // makes the label follow before the release.
    slider->setSliderPosition(10000);
    EXPECT_TRUE(form->WavSeeking);
    EXPECT_EQ(form->lblPosTime->text(), "0:10");
    slider->setSliderDown(false);
    EXPECT_FALSE(form->WavSeeking);
    EXPECT_FALSE(form->WavPaused) << "the release leaves the preview paused";
    ASSERT_TRUE(processEventsUntil([&] { return slider->value() > 10000; }));
    // The limit leaves 4000 ms of audio above the release point, about one second of real time at
    // this clock rate, for the wait to notice the movement.
    EXPECT_LT(slider->value(), 14000) << "play went on from the start";

    form->sbtnWavStop->click();
    EXPECT_FALSE(form->WavPlaying);
    EXPECT_FALSE(form->sbtnWavStop->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(form->lblPosTime->text(), "0:00");
    EXPECT_EQ(vcl::hintOf(form->sbtnWavPlay), "Play Wav|Play selected Wav file");

    // To the end: the preview stops by itself and can play again.
    form->sbtnWavPlay->click();
    ASSERT_TRUE(processEventsUntil([&] { return !form->WavPlaying; }, 20000)) << "the preview never ends";
    EXPECT_FALSE(form->sbtnWavStop->isEnabled());
    EXPECT_TRUE(form->sbtnWavPlay->isEnabled());
    // The timer that follows the position has to end with the preview, even though nobody pressed
    // Stop.
    EXPECT_FALSE(form->tmrWavePos.enabled());
}

// The two cases differ in what the user is told: a format that cannot be played brings up one box,
// a file that has vanished brings up none. In neither does the page enter the playing state.
TEST_F(WavPageTest, PreviewThatCannotStartSaysWhyAndAMissingFileDoesNothing)
{
    openWindow(false);
    const fs::path deep = music / "deep.wav";
    // Stereo at 24 bits takes 6 bytes a frame, so 4410 frames make a tenth of a second. The page
    // accepts and describes such a file; only playing it fails.
    writeFile(deep, rawWav(1, 2, 44100, 24, 6 * 4410));
    choose(deep);
    EXPECT_EQ(form->lblWavMode->text(), "Stereo 24 bits");
    presenter.requests.clear();
    form->sbtnWavPlay->click();
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_TRUE(said("Wave format not supported")) << presenter.texts().front().toStdString();
    EXPECT_EQ(presenter.requests.front().buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::Cancel});
    EXPECT_FALSE(form->WavPlaying);

    const fs::path plain = music / "plain.wav";
    writeWav(plain, spec(2, 44100, 16, 1));
    choose(plain);
    // Deleted after the choice, so the page still shows the file and Play is the first step to
    // find it gone.
    fs::remove(plain);
    presenter.requests.clear();
    form->sbtnWavPlay->click();
    EXPECT_FALSE(form->WavPlaying);
    EXPECT_TRUE(presenter.requests.empty());
}
