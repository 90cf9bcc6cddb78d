// The start of the main window when one of its files is a named pipe (or a
// device): each is refused with its path and the start goes on, instead of
// the window waiting for ever for a writer.

#include "tests/mainwindow/CDPageFixture.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace cdpage;

TEST_F(CDPageTest, NamedPipesInPlaceOfItsFilesAreReportedAndTheStartGoesOn)
{
    withPitreel();
    const std::string cue = disc("a", "--tracks 3 --lengths 10,20,30");
    // The same disc whose BIN is a named pipe.
    fs::create_directories(images / "piped");
    testsupport::writeFile(images / "piped/disc.cue", testsupport::readFile(cue));

    // A catalogue of one title whose file is there, so the start also looks
    // through the playlists for titles that are gone.
    const fs::path realAudio = program / "RealAudio files";
    fs::create_directories(realAudio);
    testsupport::writeFile(realAudio / "Kept.ra", "OggS");
    const std::string catalogue = "[1]\r\nFileName=" + (realAudio / "Kept.ra").string() + "\r\n\r\n";

    struct Case {
        const char *what;
        fs::path pipe;
        std::string drive;
        // The box that names the refused file, none for the settings, which
        // read as the defaults without a word.
        std::function<bool(const QString &)> box;
        int tracks; // the tracks the CD page shows once the start has gone on
    };
    auto naming = [](const fs::path &path) {
        return [text = "Cannot read the file: " + QString::fromStdString(path.string()) + " (not a regular file)"](
                   const QString &shown) { return shown == text; };
    };
    const fs::path pipedCue = images / "piped/disc.cue";
    const Case cases[] = {
        {"the settings", program / "Tunemill.ini", cue, nullptr, 3},
        {"the catalogue", realAudio / "TMXRAFDB.ini", cue, naming(realAudio / "TMXRAFDB.ini"), 3},
        {"the playlists", realAudio / "RAPLISTS.ini", cue, naming(realAudio / "RAPLISTS.ini"), 3},
        // The disc whose titles cannot be read is shown as no disc.
        {"the disc titles", env.windowsFolder() / "cdplayer.ini", cue, naming(env.windowsFolder() / "cdplayer.ini"), 0},
        // The drive list skips the image, and the program names the BIN and
        // runs on without a drive.
        {"a disc image's BIN", images / "piped/a.bin", pipedCue.string(),
         [pipe = QString::fromStdString((images / "piped/a.bin").string())](const QString &shown) {
             return shown == "Cannot find CD-ROM drive."
                    || (shown.startsWith("Not every line of the CD drive list gave a drive:")
                        && shown.contains(pipe + " is not a regular file"));
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.pipe.parent_path());
        fs::remove(c.pipe);
        ASSERT_EQ(::mkfifo(c.pipe.c_str(), 0600), 0);
        if (c.pipe.filename() != "TMXRAFDB.ini")
            testsupport::writeFile(realAudio / "TMXRAFDB.ini", catalogue);
        useDrives({c.drive});
        platform::cdrom::DriveList::instance().reset();
        presenter.requests.clear();
        {
            auto form = start();
            auto shown = [&] {
                for (const auto &r : presenter.requests)
                    if (c.box && c.box(r.text))
                        return true;
                return false;
            };
            if (c.box) {
                EXPECT_TRUE(waitFor(shown));
            }
            EXPECT_TRUE(waitFor([&] { return rows(*form) == c.tracks && form->CDStatus->text() != ""; }));
            for (const auto &r : presenter.requests)
                EXPECT_TRUE(c.box && c.box(r.text)) << "another box: " << r.text.toStdString();
            form->close();
        }
        if (c.drive == pipedCue.string()) {
            ASSERT_EQ(presenter.requests.size(), 2u);
            EXPECT_TRUE(presenter.requests[0].text.startsWith("Not every line")) << "the reason comes first";
        }
        fs::remove(c.pipe);
    }
}

} // namespace
