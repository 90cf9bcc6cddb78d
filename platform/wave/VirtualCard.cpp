#include "platform/wave/VirtualCard.h"

#include "platform/base/Environment.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace platform::wave::virtualcard {

namespace {

struct Card {
    std::mutex lock;
    // Mutes here; volumes per channel below (LineState::volume is derived).
    std::array<LineState, LineCount> lines{};
    std::array<ChannelVolumes, LineCount> channels{};
    ChannelVolumes recordingLevel;
    bool toneControls = true;
    std::uint16_t bass = 0x8000;
    std::uint16_t treble = 0x8000;
    Line source = Line::CdAudio;
    std::vector<std::uint8_t> recording;
};

Card &card()
{
    static Card instance;
    return instance;
}

struct Listeners {
    // Held while listeners run, so removal waits for a running call.
    std::mutex lock;
    std::map<int, std::function<void()>> byId;
    int nextId = 1;
};

Listeners &listeners()
{
    static Listeners instance;
    return instance;
}

void notifyIf(bool changed)
{
    if (!changed)
        return;
    std::lock_guard guard(listeners().lock);
    for (auto &[id, listener] : listeners().byId)
        listener();
}

// Sets `field` under the card's lock and tells the listeners when it
// changed.
template <typename T>
void change(T &field, T value)
{
    bool changed = false;
    {
        std::lock_guard guard(card().lock);
        changed = field != value;
        field = value;
    }
    notifyIf(changed);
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
    LineState state = card().lines[std::size_t(line)];
    const ChannelVolumes &channels = card().channels[std::size_t(line)];
    state.volume = std::max(channels.left, channels.right);
    return state;
}

void setLineVolume(Line line, std::uint16_t volume)
{
    change(card().channels[std::size_t(line)], ChannelVolumes{volume, volume});
}

void setLineMute(Line line, bool mute)
{
    change(card().lines[std::size_t(line)].mute, mute);
}

ChannelVolumes channelVolumes(Line line)
{
    std::lock_guard guard(card().lock);
    return card().channels[std::size_t(line)];
}

void setChannelVolumes(Line line, ChannelVolumes volumes)
{
    change(card().channels[std::size_t(line)], volumes);
}

ChannelVolumes recordingLevel()
{
    std::lock_guard guard(card().lock);
    return card().recordingLevel;
}

void setRecordingLevel(ChannelVolumes level)
{
    change(card().recordingLevel, level);
}

bool toneControls()
{
    std::lock_guard guard(card().lock);
    return card().toneControls;
}

void setToneControls(bool present)
{
    std::lock_guard guard(card().lock);
    card().toneControls = present;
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
    change(card().bass, value);
}

void setTreble(std::uint16_t value)
{
    change(card().treble, value);
}

int addMixerListener(std::function<void()> listener)
{
    std::lock_guard guard(listeners().lock);
    const int id = listeners().nextId++;
    listeners().byId.emplace(id, std::move(listener));
    return id;
}

void removeMixerListener(int id)
{
    std::lock_guard guard(listeners().lock);
    listeners().byId.erase(id);
}

std::uint32_t waveGain()
{
    std::lock_guard guard(card().lock);
    if (card().lines[std::size_t(Line::Wave)].mute || card().lines[std::size_t(Line::Speakers)].mute)
        return 0;
    const auto gain = [](Line line) {
        const ChannelVolumes &channels = card().channels[std::size_t(line)];
        const std::uint16_t volume = std::max(channels.left, channels.right);
        return volume == 0xFFFF ? 0x10000u : volume;
    };
    return std::uint32_t(std::uint64_t(gain(Line::Wave)) * gain(Line::Speakers) >> 16);
}

Line recordingSource()
{
    std::lock_guard guard(card().lock);
    return card().source;
}

void setRecordingSource(Line line)
{
    if (line != Line::CdAudio && line != Line::LineIn && line != Line::Microphone)
        return;
    change(card().source, line);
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
    {
        std::lock_guard guard(card().lock);
        card().lines = {};
        card().channels = {};
        card().recordingLevel = {};
        card().toneControls = true;
        card().bass = card().treble = 0x8000;
        card().source = Line::CdAudio;
        card().recording.clear();
        card().recording.shrink_to_fit();
    }
    g_recording.store(false);
    g_rate.store(startRate());
    g_peakLeft.store(0);
    g_peakRight.store(0);
    notifyIf(true);
}

} // namespace platform::wave::virtualcard
