#include "platform/wave/VirtualCard.h"

#include "platform/base/Environment.h"

#include <array>
#include <atomic>
#include <mutex>

namespace platform::wave::virtualcard {

namespace {

struct Card {
    std::mutex lock;
    std::array<LineState, LineCount> lines{};
    std::uint16_t bass = 0x8000;
    std::uint16_t treble = 0x8000;
    Line recordingSource = Line::CdAudio;
    std::vector<std::uint8_t> recording;
};

Card &card()
{
    static Card instance;
    return instance;
}

double startRate()
{
    return env::virtualAudioClock().value_or(1.0);
}

std::atomic<double> g_rate{startRate()};
std::atomic<bool> g_recording{false};
std::atomic<int> g_peakLeft{0};
std::atomic<int> g_peakRight{0};

void raise(std::atomic<int> &peak, int value)
{
    int seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void setClockRate(double factor)
{
    g_rate.store(factor > 0 ? factor : 0.0);
}

double clockRate()
{
    return g_rate.load();
}

LineState lineState(Line line)
{
    std::lock_guard guard(card().lock);
    return card().lines[std::size_t(line)];
}

void setLineVolume(Line line, std::uint16_t volume)
{
    std::lock_guard guard(card().lock);
    card().lines[std::size_t(line)].volume = volume;
}

void setLineMute(Line line, bool mute)
{
    std::lock_guard guard(card().lock);
    card().lines[std::size_t(line)].mute = mute;
}

std::uint16_t bass()
{
    std::lock_guard guard(card().lock);
    return card().bass;
}

std::uint16_t treble()
{
    std::lock_guard guard(card().lock);
    return card().treble;
}

void setBass(std::uint16_t value)
{
    std::lock_guard guard(card().lock);
    card().bass = value;
}

void setTreble(std::uint16_t value)
{
    std::lock_guard guard(card().lock);
    card().treble = value;
}

std::uint32_t waveGain()
{
    std::lock_guard guard(card().lock);
    const LineState &wave = card().lines[std::size_t(Line::Wave)];
    const LineState &speakers = card().lines[std::size_t(Line::Speakers)];
    if (wave.mute || speakers.mute)
        return 0;
    const auto gain = [](std::uint16_t volume) { return volume == 0xFFFF ? 0x10000u : volume; };
    return std::uint32_t(std::uint64_t(gain(wave.volume)) * gain(speakers.volume) >> 16);
}

Line recordingSource()
{
    std::lock_guard guard(card().lock);
    return card().recordingSource;
}

void setRecordingSource(Line line)
{
    std::lock_guard guard(card().lock);
    card().recordingSource = line;
}

PeakLevels takeWavePeaks()
{
    return {g_peakLeft.exchange(0), g_peakRight.exchange(0)};
}

void addWavePeaks(const PeakLevels &peaks)
{
    raise(g_peakLeft, peaks.left);
    raise(g_peakRight, peaks.right);
}

bool recording()
{
    return g_recording.load(std::memory_order_relaxed);
}

void record(const std::uint8_t *data, std::size_t size)
{
    std::lock_guard guard(card().lock);
    if (g_recording.load())
        card().recording.insert(card().recording.end(), data, data + size);
}

void startRecording()
{
    g_recording.store(true);
}

void stopRecording()
{
    g_recording.store(false);
}

std::vector<std::uint8_t> takeRecording()
{
    std::lock_guard guard(card().lock);
    std::vector<std::uint8_t> taken;
    taken.swap(card().recording);
    return taken;
}

void resetCard()
{
    std::lock_guard guard(card().lock);
    card().lines = {};
    card().bass = card().treble = 0x8000;
    card().recordingSource = Line::CdAudio;
    card().recording.clear();
    card().recording.shrink_to_fit();
    g_recording.store(false);
    g_rate.store(startRate());
    g_peakLeft.store(0);
    g_peakRight.store(0);
}

} // namespace platform::wave::virtualcard
