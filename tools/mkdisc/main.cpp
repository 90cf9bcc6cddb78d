// mkdisc: writes a CUE/BIN disc image with synthetic music, for the
// emulated CD drive, the tests and the demo.
//
//   mkdisc --out <dir/base> --tracks N [--lengths s,s,...] [--data-track]
//          [--per-track-bins] [--silent t,t,...] [--no-copy t,t,...]
//          [--pre-emphasis t,t,...] [--steady t,t,...] [--period n]
//
// Lengths are seconds (decimals allowed, 1/75 s steps); when fewer lengths
// than tracks are given the last one repeats (default 30). --data-track makes
// the last track a data track. Every audio track has music of its own (two
// tones and a little noise, never digital silence) so tracks can be told
// apart and no stretch of samples repeats; --silent makes tracks digital
// silence; --steady makes tracks a held two-tone sound without noise that
// repeats exactly every n samples (--period, default 1470, 1/30 s), the way
// a test tone or a synthesiser loop does. Tracks are copy-permitted unless
// listed in --no-copy.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int FrameBytes = 2352;

struct Options {
    fs::path out;
    int tracks = 0;
    std::vector<double> lengths;
    bool dataTrack = false;
    bool perTrackBins = false;
    std::set<int> silent, noCopy, preEmphasis, steady;
    int period = 1470;
};

[[noreturn]] void usage(const std::string &why)
{
    std::cerr << "mkdisc: " << why << "\n"
              << "usage: mkdisc --out <dir/base> --tracks N [--lengths s,s,...] [--data-track]\n"
                 "              [--per-track-bins] [--silent t,...] [--no-copy t,...]"
                 " [--pre-emphasis t,...]\n"
                 "              [--steady t,...] [--period n]\n";
    std::exit(2);
}

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        out.push_back(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return out;
}

double number(const std::string &text, const char *what)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v))
        usage(std::string("bad ") + what + ": " + text);
    return v;
}

std::set<int> trackSet(const std::string &text)
{
    std::set<int> out;
    for (const auto &t : splitList(text))
        out.insert(int(number(t, "track number")));
    return out;
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--out")
            o.out = value();
        else if (a == "--tracks")
            o.tracks = int(number(value(), "track count"));
        else if (a == "--lengths")
            for (const auto &l : splitList(value()))
                o.lengths.push_back(number(l, "length"));
        else if (a == "--data-track")
            o.dataTrack = true;
        else if (a == "--per-track-bins")
            o.perTrackBins = true;
        else if (a == "--silent")
            o.silent = trackSet(value());
        else if (a == "--no-copy")
            o.noCopy = trackSet(value());
        else if (a == "--pre-emphasis")
            o.preEmphasis = trackSet(value());
        else if (a == "--steady")
            o.steady = trackSet(value());
        else if (a == "--period")
            o.period = int(number(value(), "period"));
        else
            usage("unknown argument " + a);
    }
    if (o.out.empty())
        usage("--out is missing");
    if (o.tracks < 1 || o.tracks > 99)
        usage("--tracks must be 1 to 99");
    if (o.lengths.empty())
        o.lengths.push_back(30);
    for (double l : o.lengths)
        if (l * 75 < 1 || l > 80 * 60)
            usage("a track length must be 1/75 s to 80 minutes");
    if (o.period < 2 || o.period > 44100)
        usage("--period must be 2 to 44100 samples");
    return o;
}

// Two tones per channel that differ from track to track, and noise, so no
// two tracks and no two stretches of a track are alike.
class Music {
public:
    explicit Music(int track) : m_noise(0x9E3779B9u * uint32_t(track) + 1)
    {
        const double base = 110.0 * std::pow(2.0, (track - 1) / 7.0);
        for (int c = 0; c < 2; ++c) {
            const double f1 = base * (c ? 1.5 : 1.0), f2 = base * (c ? 2.01 : 2.52);
            m_step[c][0] = {std::cos(2 * M_PI * f1 / 44100), std::sin(2 * M_PI * f1 / 44100)};
            m_step[c][1] = {std::cos(2 * M_PI * f2 / 44100), std::sin(2 * M_PI * f2 / 44100)};
            m_phase[c][0] = m_phase[c][1] = {1.0, 0.0};
        }
    }

    void fill(uint8_t *frame)
    {
        for (int s = 0; s < FrameBytes / 4; ++s) {
            for (int c = 0; c < 2; ++c) {
                double v = 0;
                for (int k = 0; k < 2; ++k) {
                    auto &p = m_phase[c][k];
                    const auto &st = m_step[c][k];
                    const double re = p.re * st.re - p.im * st.im;
                    p.im = p.re * st.im + p.im * st.re;
                    p.re = re;
                    v += p.im * (k ? 4000 : 9000);
                }
                m_noise = m_noise * 1664525u + 1013904223u;
                v += double(int32_t(m_noise) >> 20);  // about +-2048
                const int16_t sample = int16_t(std::lround(v));
                frame[s * 4 + c * 2] = uint8_t(sample & 0xFF);
                frame[s * 4 + c * 2 + 1] = uint8_t((sample >> 8) & 0xFF);
            }
        }
        // Keep the oscillators on the unit circle over long tracks.
        for (auto &ch : m_phase)
            for (auto &p : ch) {
                const double r = std::sqrt(p.re * p.re + p.im * p.im);
                p.re /= r;
                p.im /= r;
            }
    }

private:
    struct Complex { double re, im; };
    Complex m_step[2][2];
    Complex m_phase[2][2];
    uint32_t m_noise;
};

// Two tones per channel with whole numbers of cycles in `period` samples,
// worked out from the sample's place in the period, so the signal repeats
// exactly: no noise, no drift.
class SteadyTone {
public:
    explicit SteadyTone(int period) : m_period(period) {}

    void fill(uint8_t *frame)
    {
        static constexpr int Cycles[2][2] = {{3, 7}, {5, 11}};
        for (int s = 0; s < FrameBytes / 4; ++s, m_at = (m_at + 1) % m_period) {
            for (int c = 0; c < 2; ++c) {
                const double t = 2 * M_PI * m_at / m_period;
                const double v = 9000 * std::sin(Cycles[c][0] * t) + 4000 * std::sin(Cycles[c][1] * t);
                const int16_t sample = int16_t(std::lround(v));
                frame[s * 4 + c * 2] = uint8_t(sample & 0xFF);
                frame[s * 4 + c * 2 + 1] = uint8_t((sample >> 8) & 0xFF);
            }
        }
    }

private:
    int m_period;
    int m_at = 0;
};

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// A Mode 1 sector: sync, header with its absolute address, empty user data.
void dataSector(uint8_t *frame, int32_t lba)
{
    std::memset(frame, 0, FrameBytes);
    std::memset(frame + 1, 0xFF, 10);
    const int32_t abs = lba + 150;
    frame[12] = bcd(abs / 4500);
    frame[13] = bcd(abs / 75 % 60);
    frame[14] = bcd(abs % 75);
    frame[15] = 1;
}

int writingFailed()
{
    std::cerr << "mkdisc: writing failed\n";
    return 1;
}

std::string msf(int32_t frames)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    const fs::path folder = o.out.parent_path().empty() ? fs::path(".") : o.out.parent_path();
    const std::string base = o.out.filename().string();
    std::error_code ec;
    fs::create_directories(folder, ec);

    const fs::path cuePath = folder / (base + ".cue");
    std::ofstream cue(cuePath, std::ios::binary);
    std::ofstream bin;
    int32_t lba = 0;           // frames written to the whole disc
    int32_t fileStart = 0;     // first frame of the current BIN
    std::vector<uint8_t> frame(FrameBytes);

    for (int t = 1; t <= o.tracks; ++t) {
        const bool data = o.dataTrack && t == o.tracks;
        const double seconds = o.lengths[std::min<size_t>(size_t(t - 1), o.lengths.size() - 1)];
        const int32_t frames = int32_t(std::lround(seconds * 75));
        if (o.perTrackBins || t == 1) {
            char name[512];
            if (o.perTrackBins)
                std::snprintf(name, sizeof name, "%s-%02d.bin", base.c_str(), t);
            else
                std::snprintf(name, sizeof name, "%s.bin", base.c_str());
            // Opening the next file clears the stream's state: a failed
            // write to this one must be seen before.
            if (bin.is_open()) {
                bin.close();
                if (!bin)
                    return writingFailed();
            }
            bin.open(folder / name, std::ios::binary | std::ios::trunc);
            if (!bin) {
                std::cerr << "mkdisc: cannot write " << (folder / name).string() << "\n";
                return 1;
            }
            cue << "FILE \"" << name << "\" BINARY\r\n";
            fileStart = lba;
        }
        char header[64];
        std::snprintf(header, sizeof header, "  TRACK %02d %s\r\n", t, data ? "MODE1/2352" : "AUDIO");
        cue << header;
        if (!data) {
            std::string flags;
            if (!o.noCopy.count(t))
                flags += " DCP";
            if (o.preEmphasis.count(t))
                flags += " PRE";
            if (!flags.empty())
                cue << "    FLAGS" << flags << "\r\n";
        }
        cue << "    INDEX 01 " << msf(lba - fileStart) << "\r\n";

        Music music(t);
        SteadyTone steady(o.period);
        const bool silent = o.silent.count(t) > 0, held = o.steady.count(t) > 0;
        for (int32_t f = 0; f < frames; ++f, ++lba) {
            if (data)
                dataSector(frame.data(), lba);
            else if (silent)
                std::fill(frame.begin(), frame.end(), 0);
            else if (held)
                steady.fill(frame.data());
            else
                music.fill(frame.data());
            bin.write(reinterpret_cast<const char *>(frame.data()), FrameBytes);
        }
    }
    bin.close();
    cue.close();
    if (!bin || !cue)
        return writingFailed();
    std::cout << cuePath.string() << "\n";
    return 0;
}
