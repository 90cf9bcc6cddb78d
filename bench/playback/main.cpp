// Plays the same 10-minute stereo title through the playback engine on the
// virtual card at full speed, and decodes it with opusdec to a null sink,
// and prints the processor time of each and their ratio (engine / opusdec:
// the goal is at most 1.2).
//
//   bench_playback [seconds] [runs]     (defaults 600 and 2)
//
// Each time is the best of `runs` runs, so a busy machine disturbs it less.

#include "platform/engines/encoder/EncoderEngine.h"
#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/wave/VirtualCard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Counts the processor time of all threads in this process, so work the engine does on its own
// threads is included while time spent asleep is not.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Chords with a little noise, encoded with the first stereo flavor.
bool encodeTitle(const fs::path &path, uint32_t seconds)
{
    PncHandle h = 0;
    if (pnc_InitPackage(PNC_CONTENT_MUSIC) != PNC_OK || pnc_CreateEncoder(&h) != PNC_OK)
        return false;
    uint16_t count = 0;
    (void)pnc_GetNumFlavors(h, &count);
    PncFlavor stereo = 0;
    // Stops at the first flavor whose format has two channels; if none has, `stereo` keeps its
    // initial 0 and that is what the encoder is given.
    for (uint16_t i = 0; i < count; ++i) {
        PncFlavor flavor = 0;
        const void *value = nullptr;
        uint16_t size = 0;
        if (pnc_GetFlavor(h, i, &flavor) == PNC_OK &&
            pnc_GetFlavorProperty(h, flavor, PNC_PROP_FORMAT, &value, &size) == PNC_OK &&
            static_cast<const PncFlavorFormat *>(value)->channels == 2) {
            stereo = flavor;
            break;
        }
    }
    const PcmFormat format{1, 44100, 16, 2};
    uint32_t block = 0, second = 0, resampling = 0, produced = 0;
    if (pnc_InitEncoder(h, stereo, &format) != PNC_OK || pnc_SetDestination(h, PNC_DEST_FILE) != PNC_OK ||
        pnc_SetOutputFile(h, path.c_str()) != PNC_OK || pnc_GetBufferSizes(h, &block, &second, &resampling) != PNC_OK ||
        pnc_Start(h) != PNC_OK)
        return false;
    // The fixed seed gives the same noise, and so the same samples, every time the benchmark runs.
    std::minstd_rand noise(7);
    const uint64_t frames = uint64_t(seconds) * 44100;
    std::vector<int16_t> samples;
    for (uint64_t at = 0; at < frames;) {
        // A frame is 4 bytes (two 16-bit channels), hence block / 4. The minimum cuts the last
        // block to the frames that are left, and the size is worked out anew on each pass because
        // `block` is also handed to pnc_EncodeBlock by address.
        const uint64_t n = std::min<uint64_t>(block / 4, frames - at);
        samples.resize(size_t(n) * 2);
        // The root rises a semitone for each second of the title and starts over after twelve: at
        // second 3 it is 220 * 2^(3/12), about 261.6 Hz. It is taken from the block's first frame
        // and holds for the whole block.
        const double root = 220.0 * std::pow(2.0, double(at / 44100 % 12) / 12.0);
        for (uint64_t i = 0; i < n; ++i) {
            const double t = double(at + i) / 44100;
            const double v = std::sin(2 * M_PI * root * t) + 0.6 * std::sin(2 * M_PI * root * 1.25 * t) +
                             0.02 * (double(noise() % 2001) / 1000.0 - 1.0);
            // The sum stays within 1 + 0.6 + 0.02 = 1.62, so the largest sample is about 19440 and
            // fits in 16 bits.
            samples[2 * i] = samples[2 * i + 1] = int16_t(v * 12000);
        }
        if (pnc_EncodeBlock(h, samples.data(), uint32_t(n * 4), 0, &produced, 0, &block) != PNC_OK)
            return false;
        at += n;
    }
    return pnc_Done(h) == PNC_OK && pnc_DestroyEncoder(h) == PNC_OK;
}

// Processor time of one play to the end, or a negative value on failure.
double playThroughEngine(const fs::path &title)
{
    const uint32_t instance = 1;
    RaHandle h = 0;
    if (RaSetup(&instance, &h, 0) != RA_OK)
        return -1;
    // Taken after RaSetup and read again before RaClose, so the figure covers opening and playing
    // but not setup or teardown.
    const double start = processSeconds();
    double used = -1;
    if (RaOpen(h, 0, title.c_str(), 1, 0) == RA_OK && RaBegin(h) == RA_OK) {
        // The two start out unequal so that a first status call that fails without setting them is
        // not taken for a finished title.
        int32_t position = 0, length = 1;
        while (RaGetStatus(h, &position, &length) == RA_OK && position < length)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop also ends when RaGetStatus fails, so only a position equal to the length counts
        // as a full play.
        if (position == length)
            used = processSeconds() - start;
    }
    (void)RaClose(h);
    (void)RaShutdown(h);
    return used;
}

// Processor time (user and system) of opusdec decoding to /dev/null.
double decodeWithOpusdec(const fs::path &title)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("opusdec", "opusdec", "--quiet", "--rate", "48000", title.c_str(), "/dev/null", nullptr);
        // Reached only if opusdec could not be started; the nonzero status makes the parent return
        // -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The pid is tested first because wait4 with -1 would wait for any child. The usage it fills
    // in is that of this one opusdec process, its startup included.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t seconds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
    // At least one run is needed, or the 1e300 starting values would be printed as results.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;

    char pattern[] = "/tmp/bench_playback.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path system = dir / "system";
    fs::create_directories(system);
    for (const char *name : kRaCodecFiles)
        fs::copy_file(fs::path(TUNEMILL_STAGE_DIR) / "Jukecrate" / name, system / name);
    setenv("TUNEMILL_SYSDIR", system.c_str(), 1);
    setenv("TUNEMILL_AUDIO", "virtual", 1);
    platform::wave::virtualcard::setClockRate(0);

    const fs::path title = dir / "title.ra";
    std::printf("encoding a %u s stereo title...\n", seconds);
    if (!encodeTitle(title, seconds)) {
        std::fprintf(stderr, "encoding failed\n");
        fs::remove_all(dir);
        return 1;
    }

    double engine = 1e300, opusdec = 1e300;
    for (int run = 0; run < runs; ++run) {
        const double e = playThroughEngine(title);
        const double o = decodeWithOpusdec(title);
        // One failed run ends the benchmark; a -1 let through would win the minimum below.
        if (e < 0 || o < 0) {
            std::fprintf(stderr, e < 0 ? "the engine did not play the title to its end\n" : "opusdec failed\n");
            fs::remove_all(dir);
            return 1;
        }
        // Each side keeps its own minimum, possibly from different runs: engine 5.2 and 5.0 with
        // opusdec 4.1 and 4.3 gives 5.0 / 4.1, about 1.22.
        engine = std::min(engine, e);
        opusdec = std::min(opusdec, o);
    }
    fs::remove_all(dir);
    std::printf("title: %u s stereo Ogg Opus, best of %d runs, processor time\n", seconds, runs);
    std::printf("  engine on the virtual card: %8.3f s\n", engine);
    std::printf("  opusdec to /dev/null:       %8.3f s\n", opusdec);
    std::printf("  ratio engine / opusdec:     %8.3f   (goal: at most 1.2)\n", engine / opusdec);
    // The exit status is 0 even when the ratio misses the goal; only the printed figure shows it.
    return 0;
}
