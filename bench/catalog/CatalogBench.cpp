// Times the catalogue store's operations on catalogues of 1,000 and 10,000
// titles against the floor: reading and rewriting a file of the same size
// with plain I/O. Every store operation loads its file whole and rewrites it
// when it changed it, so it cannot beat the floor; the goal is 3x of it.
//
// Usage: bench_catalog [folder]   (default: a fresh folder under $TMPDIR)

#include "catalog/CDInfoManager.h"
#include "platform/base/Heap.h"
#include "platform/ini/FileIo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Timing {
    double median, best; // milliseconds
};

// Wall times of `runs` calls. On a busy machine the best run is the fairest
// figure for comparing with the floor; the median shows the spread.
Timing timeRuns(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. For an even count this takes the upper of the two middle values: of
    // 40 sorted times, index 20.
    return {times[times.size() / 2], times.front()};
}

// A title file as AddTitle writes it, built in one go.
std::string catalogueText(int titles)
{
    std::string text;
    for (int i = 1; i <= titles; ++i) {
        const std::string n = std::to_string(i);
        // Adding 10 keeps the seconds of Length at two digits, from 10 to 59: title 49 gets 3:59
        // and title 50 gets 3:10.
        text += "[" + n + "]\r\nAuthor=Artist " + n + "\r\nTitle=Title number " + n +
                "\r\nLength=3:" + std::to_string(10 + i % 50) + "\r\nStreamMode=Stereo 64 kbps\r\n"
                "Copyright=(c) 1999 Somebody\r\nFileName=/home/user/Tunemill/RealAudio files/Artist " + n +
                "_Title number " + n + ".ra\r\nFileSize=" + std::to_string(1000000 + i) +
                "\r\nSeconds=" + std::to_string(180 + i % 60) + "\r\n\r\n";
    }
    return text;
}

// Builds `lists` sections, each with a Count and that many numbered entries. The entries scatter
// over the catalogue but stay within 1 to `titles`, so each names an existing title: with 1000
// titles, list 1 starts with 32 and 49. `titles` must not be 0, as it is the divisor.
std::string playlistText(int lists, int entries, int titles)
{
    std::string text;
    for (int l = 1; l <= lists; ++l) {
        const std::string id = std::to_string(l);
        text += '[';
        text += id;
        text += "]\r\nPlayListName=List ";
        text += id;
        text += "\r\nCount=";
        text += std::to_string(entries);
        text += "\r\nSeconds=0\r\n";
        for (int e = 0; e < entries; ++e) {
            text += std::to_string(e);
            text += '=';
            text += std::to_string(1 + (l * 31 + e * 17) % titles);
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

// The floor: the whole file in one read and out in one write, no parsing.
void writePlain(const fs::path &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string readPlain(const fs::path &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    std::string bytes(fs::file_size(path), '\0');
    // Cuts the string to what was really read, should that be less than the file's size.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

// Measures one catalogue size: writes the files, times the two floors, times the store's
// operations on the same amount of data, checks the store's contents and prints the table. The
// operations share one store and run in the order of the rows, so later ones work on what earlier
// ones left behind.
void run(const fs::path &folder, int titles)
{
    const fs::path titleFile = folder / ("titles-" + std::to_string(titles) + ".ini");
    const fs::path listFile = folder / ("lists-" + std::to_string(titles) + ".ini");
    const fs::path plainFile = folder / ("plain-" + std::to_string(titles) + ".ini");
    const std::string text = catalogueText(titles);
    writePlain(titleFile, text);
    writePlain(listFile, playlistText(20, 100, titles));
    // The same bytes as the title file, but in a file of its own, so the floors' rewriting never
    // touches the store's data.
    writePlain(plainFile, text);
    // The larger catalogue gets fewer runs: 40 at 1000 titles, 15 at 10000.
    const int runs = titles > 5000 ? 15 : 40;

    const Timing floorPlain = timeRuns(runs, [&] { writePlain(plainFile, readPlain(plainFile)); });
    const Timing floorSafe = timeRuns(runs, [&] {
        std::string bytes;
        (void)platform::readWholeFile(plainFile, bytes);
        platform::saveFileAtomically(plainFile, bytes);
    });

    TRAInfoManager store;
    store.SetIniFileName(titleFile.string());
    TRAListManager lists;
    lists.SetIniFileName(listFile.string());
    lists.SetInfoManager(&store);

    std::vector<std::string> hundred;
    // Steps of 97 wrap around the catalogue, and as 97 shares no factor with 1000 or 10000 the
    // hundred ids are all different: 1, 98, 195 and so on, with 971 followed by 68.
    for (int i = 0; i < 100; ++i)
        hundred.push_back(std::to_string(1 + (i * 97) % titles));

    struct Row { const char *name; Timing t; };
    std::vector<Row> rows;
    // Each run adds one more title, so the rows below work on a catalogue grown by `runs`, for
    // example from 1000 to 1040.
    rows.push_back({"AddTitle", timeRuns(runs, [&] {
        store.AddTitle("Bench", "Added title", "4:33", "Stereo 64 kbps", "(c)", "/tmp/x.ra", 12345, 273);
    })});
    // Numbers the edits so that each call gives the record a new title and really changes the
    // file. The last number also serves the check further down.
    int edits = 0;
    rows.push_back({"EditTitle (rewrites the file)", timeRuns(runs, [&] {
        store.EditTitle(std::to_string(titles / 3), "Edited artist", "Edited title " + std::to_string(++edits), "(c)");
    })});
    rows.push_back({"GetTitleInfo", timeRuns(runs, [&] {
        std::string a, t, l, s, c, f;
        int32_t size = 0, seconds = 0;
        store.GetTitleInfo(std::to_string(titles / 2), a, t, l, s, c, f, size, seconds);
    })});
    rows.push_back({"LoadAllTitles", timeRuns(runs, [&] {
        TStringList ids, a, t, l, s, c, f, z, sec;
        store.LoadAllTitles(ids, a, t, l, s, c, f, z, sec);
    })});
    rows.push_back({"TotalSeconds (100 ids)", timeRuns(runs, [&] { (void)store.TotalSeconds(hundred); })});
    // Times a read and a write together. Moving the first entry to the end needs a list that isn't
    // empty; list 1 was written with 100 entries.
    rows.push_back({"playlist move", timeRuns(runs, [&] {
        TStringList entries;
        lists.GetPlayListTitles("1", entries);
        std::rotate(entries.begin(), entries.begin() + 1, entries.end());
        lists.SetPlayListTitles("1", entries);
    })});

    // A fast wrong answer is no result: the store must still hold every title.
    TStringList ids, a, t, l, s, c, f, z, sec;
    store.LoadAllTitles(ids, a, t, l, s, c, f, z, sec);
    // The count is tested first, so the indexing after it stays in range. Ids start at 1 and
    // indexes at 0: with 1000 titles, index 500 must hold Artist 501, and the edited id 333 is at
    // index 332. The last author must come from AddTitle.
    if (ids.size() != size_t(titles + runs) || a[size_t(titles / 2)] != "Artist " + std::to_string(titles / 2 + 1) ||
        a.back() != "Bench" || t[size_t(titles / 3 - 1)] != "Edited title " + std::to_string(edits))
        throw std::runtime_error("the title store lost or mixed up titles in " + titleFile.string());

    // The size is taken after the runs, so it includes the added titles.
    std::printf("\n%d titles, title file %.1f KB      median ms   best ms   best / floor (plain, atomic)\n",
                titles, double(fs::file_size(titleFile)) / 1024.0);
    std::printf("  %-40s %9.3f %9.3f\n", "floor: plain read + write", floorPlain.median, floorPlain.best);
    std::printf("  %-40s %9.3f %9.3f\n", "floor: read + atomic save (fsync)", floorSafe.median, floorSafe.best);
    // Both ratios compare best runs, not medians: a best of 6 ms over a floor of 2 ms prints as
    // 3.00x.
    for (const Row &row : rows)
        std::printf("  %-40s %9.3f %9.3f   %5.2fx  %5.2fx\n", row.name, row.t.median, row.t.best,
                    row.t.best / floorPlain.best, row.t.best / floorSafe.best);
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryOnHeap(); // the heap as the programs run the store
    fs::path folder;
    bool own = false;
    // An argument starting with a dash counts as a wrong option, so help requests end here too.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: bench_catalog [folder]\n");
        return 2;
    }
    if (argc > 1) {
        folder = argv[1];
        fs::create_directories(folder);
    } else {
        std::string pattern = (fs::temp_directory_path() / "tunemill-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so `pattern` must be writable and
        // afterwards holds the real folder name.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        own = true;
    }
    std::printf("catalogue store benchmark in %s\n", folder.c_str());
    try {
        // An exception at the first size also skips the second.
        for (int titles : {1000, 10000})
            run(folder, titles);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_catalog: %s\n", e.what());
        // Returns ahead of the clean-up, so the files of a failed run stay on disk.
        return 1;
    }
    // Only a folder made here is removed; one named by the user keeps its contents.
    if (own)
        fs::remove_all(folder);
    return 0;
}
