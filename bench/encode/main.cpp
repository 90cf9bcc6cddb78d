// Encodes the same 10-minute stereo 44.1 kHz WAV file through QuillonEnc.dll
// with each stereo flavor and with opusenc at the same bitrate, and prints
// both times and their ratio (opusenc time / QuillonEnc time: 1.0 means the
// same speed, above 1 QuillonEnc is faster).
//
//   bench_encode [seconds] [runs]     (defaults 600 and 2)
//
// Each time is the best of `runs` runs, so a busy machine disturbs it less.

#include "encoder/library/QuillonEnc.h"
#include "platform/engines/encoder/EncoderEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes the lowest `bytes` bytes of `value`, least significant first whatever the machine's own
// order, as RIFF fields need: 44100 (0xAC44) over 4 bytes comes out as 44 AC 00 00.
void put(std::ofstream &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xFF));
}

// Chords with a little noise: enough going on that the codec has work to do.
bool writeTestWav(const fs::path &path, uint32_t seconds)
{
    // A frame is two 16-bit samples, so 4 bytes: 600 s give 26,460,000 frames and 105,840,000 data
    // bytes. The sizes are 32-bit, like the header's fields, which holds up to 24347 seconds.
    const uint32_t rate = 44100, frames = seconds * rate, dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 header bytes less 8 is 36, plus the
    // samples.
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, rate, 4);
    put(out, rate * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    // A fixed seed, so that every run of the benchmark encodes the same noise.
    std::minstd_rand noise(7);
    std::vector<int16_t> block;
    for (uint32_t start = 0; start < frames; start += rate) {
        uint32_t n = std::min(rate, frames - start);
        block.resize(size_t(n) * 2);
        // The root climbs a semitone each second and starts over after twelve: at second 14, 14 %
        // 12 = 2 gives 220 * 2^(2/12), about 246.9 Hz.
        double root = 220.0 * std::pow(2.0, double(start / rate % 12) / 12.0);
        for (uint32_t i = 0; i < n; ++i) {
            double t = double(start + i) / rate;
            double chord = std::sin(2 * M_PI * root * t) + 0.6 * std::sin(2 * M_PI * root * 1.25 * t)
                + 0.4 * std::sin(2 * M_PI * root * 1.5 * t);
            // The remainder is 0 to 2000, so the hiss stays within -0.05 to 0.05.
            double hiss = (double(noise() % 2001) - 1000.0) / 1000.0 * 0.05;
            // `chord` can't exceed 1 + 0.6 + 0.4 = 2, so the left peaks at 14000 + 400 and the
            // right at 7000 + 7000 + 400. Both fit 16 bits; louder factors must keep below 32767.
            block[2 * i] = int16_t(7000 * chord + 8000 * hiss);
            block[2 * i + 1] = int16_t(7000 * std::sin(2 * M_PI * root * 2 * t + 0.3) + 7000 * chord * 0.5 + 8000 * hiss);
        }
        out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size() * 2));
    }
    // A failed open or write leaves the stream failed and later writes do nothing, so one test at
    // the end covers them.
    return bool(out);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: bench_encode [seconds] [runs]\n");
        return 2;
    }
    uint32_t seconds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
    // At least one run, also for text that atoi turns into 0; without a run both times would keep
    // their 1e9 start value.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    if (std::system("command -v opusenc >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "bench_encode: opusenc (opus-tools) is not installed\n");
        return 1;
    }
    // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "bench-encode-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    fs::path dir = pattern;
    fs::path wav = dir / "in.wav";
    if (!writeTestWav(wav, seconds)) {
        std::fprintf(stderr, "bench_encode: cannot write %s\n", wav.c_str());
        return 1;
    }
    std::printf("input: %u s, 44100 Hz, 16 bits, stereo (%.1f MB)\n", seconds, double(fs::file_size(wav)) / 1e6);
    std::printf("%-38s %8s %12s %10s %8s\n", "flavor", "kbps", "QuillonEnc s", "opusenc s", "ratio");

    // This handle only lists the flavors; the encodes below don't use it.
    uint32_t h = _Quillon_Initialize();
    int failures = 0;
    for (uint16_t i = 0; i < _Quillon_GetNumFlavors(h); ++i) {
        PncFlavor flavor = 0;
        const void *record = nullptr;
        uint16_t size = 0;
        if (pnc_GetFlavor(h, i, &flavor) != PNC_OK
            || pnc_GetFlavorProperty(h, flavor, PNC_PROP_FORMAT, &record, &size) != PNC_OK)
            continue;
        PncFlavorFormat format;
        std::memcpy(&format, record, sizeof format);
        // The test file is stereo, so flavors with another channel count are passed over without
        // counting as failures.
        if (format.channels != 2)
            continue;
        char name[256];
        _Quillon_GetFlavorName(h, i, name, sizeof name);

        // opusenc takes kbit/s; dividing by 1000.0 keeps the fraction, so 20700 becomes 20.700000.
        std::string command = "opusenc --quiet --bitrate " + std::to_string(format.bitrate / 1000.0) + " '"
            + wav.string() + "' '" + (dir / "o.opus").string() + "'";
        double quillon = 1e9, opusenc = 1e9;
        int32_t rc = 0;
        int opusencStatus = 0;
        for (int run = 0; run < runs; ++run) {
            // Each encode on its own encoder, as Tonepress does.
            uint32_t encoder = _Quillon_Initialize();
            // The clock starts after the encoder is set up and is read before it is terminated,
            // while opusenc's time includes starting the shell and its process.
            auto start = std::chrono::steady_clock::now();
            // Or-ing keeps a failure from any run, though after several different failures the
            // printed number may be a mix of their bits.
            rc |= _Quillon_EncodeFile2(encoder, i, "Bench", "Tunemill", "(C)", 0, 0, wav.c_str(),
                                       (dir / "q.ra").c_str(), nullptr);
            quillon = std::min(quillon, secondsSince(start));
            _Quillon_Terminate(encoder);

            start = std::chrono::steady_clock::now();
            opusencStatus |= std::system(command.c_str());
            opusenc = std::min(opusenc, secondsSince(start));
        }
        // A failed flavor gets no ratio, but the others are still measured; the exit code then
        // becomes 1.
        if (rc != 0 || opusencStatus != 0) {
            std::printf("%-38s failed (QuillonEnc %d, opusenc %d)\n", name, rc, opusencStatus);
            ++failures;
            continue;
        }
        std::printf("%-38s %8u %12.2f %10.2f %7.2fx\n", name, format.bitrate / 1000, quillon, opusenc,
                    opusenc / quillon);
        std::fflush(stdout);
    }
    _Quillon_Terminate(h);
    std::printf("ratio = opusenc time / QuillonEnc time; goal: at least 0.90x\n");
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
