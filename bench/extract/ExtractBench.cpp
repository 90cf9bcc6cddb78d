// Reads every audio track of a 74-minute disc image through Pitreel on the
// emulated drive, in burst copy, plain reads and synchronised copy with
// Tunemill's block of 26 frames, and prints MB/s next to the floor: the same
// bytes read from the BIN file with plain buffered reads. Goal: burst and
// synchronised copies at least at plain reads' throughput (ratio >= 1), on
// all cores and on two (run under `taskset -c 0,1`).
//
// Usage: bench_extract [--only burst|plain|sync] [program folder]
//        (default: every mode, the staged program folder; --only is for
//        profiling one mode)

#include "cdda/MMCDATyp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Pitreel {
#define MEMBER(ret, name, args) name##_t name = nullptr;
    CDDA_EXPORTS(MEMBER)
#undef MEMBER
    explicit Pitreel(const fs::path &folder)
    {
        void *module = ::dlopen((folder / "PITREEL.DLL").c_str(), RTLD_NOW);
        if (!module) {
            std::fprintf(stderr, "bench_extract: %s\n", ::dlerror());
            std::exit(1);
        }
#define BIND(ret, name, args) name = reinterpret_cast<name##_t>(::dlsym(module, #name));
        CDDA_EXPORTS(BIND)
#undef BIND
    }
};

constexpr int32_t BlockCount = 26;

struct Track { int32_t first, count; };

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv)
{
    std::string only;
    fs::path folder;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: bench_extract [--only burst|plain|sync] [--rounds N] [program folder]\n");
            return 2;
        } else {
            folder = argv[i];
        }
    }
    if (folder.empty()) {
        const char *stage = std::getenv("TUNEMILL_STAGE_DIR");
        folder = stage ? fs::path(stage) : fs::path(TUNEMILL_BENCH_STAGE);
    }
    const fs::path work = fs::temp_directory_path() / ("tunemill-extract-" + std::to_string(::getpid()));
    fs::create_directories(work);

    // 20 tracks of 222 s: 74 minutes.
    const std::string make = "'" + (folder / "mkdisc").string() + "' --out '" + (work / "disc").string()
                             + "' --tracks 20 --lengths 222 >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_extract: mkdisc failed\n");
        return 1;
    }
    std::ofstream(work / "cdroms") << '"' << (work / "disc.cue").string() << "\"\n";
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);

    Pitreel p(folder);
    int32_t tag = cdda::InterfaceTag;
    bool win32 = false;
    TCDDAHandle h = p.cdda_Init(&tag, &win32);
    if (tag != 0 || p.cdda_SetDeviceID(h, 0) != 0) {
        std::fprintf(stderr, "bench_extract: no emulated drive (%d)\n", tag);
        return 1;
    }
    cdda::TMMCDTOC toc{};
    p.cdda_ReadTOC(h, &toc);
    std::vector<Track> tracks;
    for (int i = 0; i < toc.TrackCount; ++i)
        if (toc.Tracks[i].Audio)
            tracks.push_back({int32_t(cdda::MSFToFrames(toc.Tracks[i].Start)) - 150,
                              int32_t(cdda::MSFToFrames(toc.Tracks[i].Length))});
    int64_t frames = 0;
    for (const auto &t : tracks)
        frames += t.count;
    const double megabytes = double(frames) * 2352 / 1e6;
    std::vector<uint8_t> block(BlockCount * 2368);
    uint64_t checksum = 0;

    auto extract = [&](const char *mode) {
        const auto start = Clock::now();
        for (const auto &t : tracks) {
            p.cdda_CloseDevice(h);
            p.cdda_OpenDevice(h, true);
            if (mode[0] == 'b')
                p.cdda_InitBurstCopy(h, BlockCount, t.first, t.count);
            if (mode[0] == 's')
                p.cdda_InitSyncCopy(h, BlockCount, t.first, t.count);
            for (int32_t at = t.first; at < t.first + t.count; at += BlockCount) {
                const int32_t n = std::min(BlockCount, t.first + t.count - at);
                const int32_t r = mode[0] == 'b' ? p.cdda_ReadAudioBurst(h, block.data())
                                  : mode[0] == 's' ? p.cdda_ReadAudioSync(h, block.data())
                                                   : p.cdda_ReadAudio(h, block.data(), at, n);
                if (r != 0) {
                    std::fprintf(stderr, "bench_extract: %s read failed with %d\n", mode, r);
                    std::exit(1);
                }
                checksum += block[0];
            }
            if (mode[0] == 'b')
                p.cdda_DoneBurstCopy(h);
            if (mode[0] == 's')
                p.cdda_DoneSyncCopy(h);
        }
        return megabytes / seconds(start);
    };

    auto floor = [&] {
        const auto start = Clock::now();
        std::FILE *bin = std::fopen((work / "disc.bin").c_str(), "rb");
        for (const auto &t : tracks) {
            std::fseek(bin, long(t.first) * 2352, SEEK_SET);
            for (int32_t at = 0; at < t.count; at += BlockCount) {
                const int32_t n = std::min(BlockCount, t.count - at);
                if (std::fread(block.data(), 2352, size_t(n), bin) != size_t(n))
                    std::exit(1);
                checksum += block[0];
            }
        }
        std::fclose(bin);
        return megabytes / seconds(start);
    };

    // One warm-up pass so every figure reads from the page cache. Every
    // figure is the best of several rounds, the modes taking turns, so a
    // busy machine's pauses weigh on none of them alone.
    floor();
    const struct { const char *mode, *label; } modes[] = {
        {"plain", "plain reads       "},
        {"burst", "burst copy        "},
        {"sync", "synchronised copy "},
    };
    double floorRate = 0, best[3] = {0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        floorRate = std::max(floorRate, floor());
        for (int m = 0; m < 3; ++m)
            if (only.empty() || only == modes[m].mode)
                best[m] = std::max(best[m], extract(modes[m].mode));
    }
    std::printf("extract: %d audio tracks, %.1f MB (74 minutes), blocks of %d frames\n",
                int(tracks.size()), megabytes, BlockCount);
    cpu_set_t cores;
    const int coreCount = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    std::printf("  on %d cores\n", coreCount);
    std::printf("  best of %d rounds\n", rounds);
    std::printf("  floor (buffered reads of the BIN)  %8.1f MB/s\n", floorRate);
    const double plainRate = best[0];
    for (int m = 0; m < 3; ++m) {
        if (best[m] <= 0)
            continue;
        std::printf("  %s                 %8.1f MB/s  (%.2f x floor", modes[m].label, best[m], best[m] / floorRate);
        if (m > 0 && plainRate > 0)
            std::printf(", %.2f x plain reads, goal >= 1", best[m] / plainRate);
        std::printf(")\n");
    }
    p.cdda_Done(&h);
    fs::remove_all(work);
    return checksum == 0xFFFFFFFFFFFFFFFFull;  // keeps the reads from being dropped
}
