// bench/chain: copies every track of a 74-minute emulated disc to WAV files
// through the CD reader, the pump, the ring buffer and the WAV file
// component, and prints the throughput next to the floor: reading the same
// bytes from the disc image and writing them with plain file I/O.
//
//   bench_chain [--dir FOLDER] [--minutes M] [--tracks N] [--only TEXT]
//
// --only runs just the chain modes whose name holds TEXT (e.g. "normal").
//
// The program folder (PITREEL.DLL, mkdisc) is the folder of this program's
// build tree's stage, or TUNEMILL_STAGE_DIR.

#include "audio/CopyChain.h"
#include "audio/MMCDRead.h"
#include "audio/MMRingBf.h"
#include "audio/MMTrigg.h"
#include "audio/MMWave.h"
#include "platform/threads/Mailbox.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace fs = std::filesystem;
using namespace audio;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string binOf(const fs::path &cue)
{
    std::ifstream in(cue);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t quote = text.find('"');
    return (cue.parent_path() / text.substr(quote + 1, text.find('"', quote + 1) - quote - 1)).string();
}

// The floor: the track's bytes read from the image and written to a file
// with plain reads and writes of 64 KB.
double plainCopy(const std::string &image, std::int64_t offset, std::int64_t bytes, const std::string &out)
{
    const auto start = Clock::now();
    int in = ::open(image.c_str(), O_RDONLY);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    std::int64_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<std::int64_t>(65536, bytes - done)), offset + done);
        if (n <= 0 || ::write(fd, buffer.data(), size_t(n)) != n)
            break;
        done += n;
    }
    ::close(fd);
    ::close(in);
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fs::path work = fs::temp_directory_path() / ("bench-chain-" + std::to_string(::getpid()));
    double minutes = 74;
    int tracks = 18;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            work = fs::path(argv[i + 1]) / ("bench-chain-" + std::to_string(::getpid()));
        else if (key == "--minutes")
            minutes = std::atof(argv[i + 1]);
        else if (key == "--tracks")
            tracks = std::atoi(argv[i + 1]);
        else if (key == "--only")
            only = argv[i + 1];
    }
    const char *stageEnv = std::getenv("TUNEMILL_STAGE_DIR");
    const fs::path stage = stageEnv ? fs::path(stageEnv) : fs::path(TUNEMILL_STAGE_DIR_DEFAULT);
    fs::create_directories(work);

    const double trackSeconds = minutes * 60 / tracks;
    const std::string command = "'" + (stage / "mkdisc").string() + "' --out '" + (work / "disc").string() +
                                "' --tracks " + std::to_string(tracks) + " --lengths " +
                                std::to_string(trackSeconds) + " >/dev/null";
    std::cout << "making a " << minutes << "-minute disc of " << tracks << " tracks..." << std::endl;
    if (std::system(command.c_str()) != 0) {
        std::cerr << "mkdisc failed\n";
        return 1;
    }
    const fs::path cue = work / "disc.cue";
    const std::string image = binOf(cue);
    {
        std::ofstream list(work / "cdroms");
        list << '"' << cue.string() << "\"\n";
    }
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);
    if (!LoadCDDALibrary(stage)) {
        std::cerr << UnableToLoadPitreel << "\n";
        return 1;
    }

    // The floor, track by track, into the same folder.
    TMMCDReader probe;
    probe.SetDeviceID(0);
    if (!probe.ReadTOC()) {
        std::cerr << "no table of contents\n";
        return 1;
    }
    const int count = probe.TrackList().TrackCount();
    std::int64_t totalBytes = 0;
    double floorSeconds = 0;
    for (int t = 0; t < count; ++t) {
        const auto info = probe.TrackList().Track(t);
        const std::int64_t first = (std::int64_t(cdda::MSFToFrames(info.Start)) - 150) * 2352;
        const std::int64_t bytes = std::int64_t(cdda::MSFToFrames(info.Length)) * 2352;
        const std::string out = (work / "plain.raw").string();
        floorSeconds += plainCopy(image, first, bytes, out);
        fs::remove(out);
        totalBytes += bytes;
    }
    const double mb = double(totalBytes) / 1e6;
    std::printf("%-28s %8.1f MB in %6.2f s  %8.1f MB/s\n", "floor (plain read+write)", mb, floorSeconds,
                mb / floorSeconds);

    // The reader alone (the library's reads with the reader's block logic,
    // nothing written): what the chain can reach at best on this drive.
    {
        TMMCDReader reader;
        reader.SetDeviceID(0);
        reader.ReadTOC();
        reader.SetBlockCount(26);
        reader.SetBufferSize(35280);
        OwnedChainBuffer buffer(35280);
        const auto start = Clock::now();
        for (int t = 0; t < count; ++t) {
            const auto info = reader.TrackList().Track(t);
            reader.SetRange(info.Start, info.Length);
            reader.ChainOpen();
            reader.ChainStart();
            bool more = true;
            while (more) {
                more = false;
                buffer->dwBufferLength = 35280;
                reader.BufferLoad(buffer.get(), more);
            }
            reader.ChainStop();
            reader.ChainClose();
        }
        const double s = seconds(Clock::now() - start);
        std::printf("%-28s %8.1f MB in %6.2f s  %8.1f MB/s\n", "reader alone, normal reads", mb, s, mb / s);
    }

    struct Mode {
        const char *name;
        TMMCDCopyMode mode;
    };
    for (const Mode &mode : {Mode{"chain, normal reads", cmNormal}, Mode{"chain, burst copy", cmBurst},
                             Mode{"chain, synchronised copy", cmSync}}) {
        if (!only.empty() && std::string(mode.name).find(only) == std::string::npos)
            continue;
        TMMCDReader reader;
        TMMRingBuffer ring;
        TMMWaveFile wave;
        TMMTrigger trigger;
        reader.SetBlockCount(26);
        reader.SetCopyMode(mode.mode);
        WireCopyChain(reader, trigger, ring, wave);
        bool stopped = false;
        trigger.OnStop = [&](TMMDSPComponent *) { stopped = true; };
        reader.SetDeviceID(0);
        reader.ReadTOC();
        double chainSeconds = 0;
        bool ok = true;
        for (int t = 0; t < count && ok; ++t) {
            const std::string out = (work / ("track" + std::to_string(t + 1) + ".wav")).string();
            const auto info = reader.TrackList().Track(t);
            wave.Wave().SetFileName(out);
            reader.SetRange(info.Start, info.Length);
            stopped = false;
            const auto start = Clock::now();
            trigger.Start();
            platform::processEventsUntil([&] { return stopped; });
            trigger.Close();
            chainSeconds += seconds(Clock::now() - start);
            ok = !trigger.Failed();
            if (!ok)
                std::cerr << "copy failed: " << trigger.ErrorText() << "\n";
            wave.Wave().SetFileName("");
            fs::remove(out);
        }
        std::printf("%-28s %8.1f MB in %6.2f s  %8.1f MB/s  %.2fx floor\n", mode.name, mb, chainSeconds,
                    mb / chainSeconds, floorSeconds / chainSeconds);
    }
    fs::remove_all(work);
    return 0;
}
