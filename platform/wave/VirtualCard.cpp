/*
 * Holds the process's one card state behind a lock, its clock behind a second lock, and the rate,
 * recorder switch and peaks in atomics. Mixer values are stored through change(), which releases
 * the card's lock before it calls the listeners. CD sources are kept as weak pointers;
 * cdLineSounding and renderLine turn them into strong ones under the lock and call them after
 * releasing it. Wave-out fetches its gain here and delivers peaks and bytes, while wave-in pulls a
 * line's signal through renderLine by card frame.
 */
#include "platform/wave/VirtualCard.h"

#include "platform/base/Environment.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <chrono>
#include <condition_variable>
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
    std::vector<std::weak_ptr<CdLineSource>> cdSources;
};

double startRate()
{
    return env::virtualAudioClock().value_or(1.0);
}

// The clock: frames at `anchor` plus what ran since at `rate`. A rate
// change moves the anchor, so the count never jumps.
struct CardClock {
    using Steady = std::chrono::steady_clock;
    std::mutex lock;
    Steady::time_point anchor = Steady::now();
    double anchorFrames = 0;
    double rate = startRate() > 0 ? startRate() : 1.0;

    double framesAt(Steady::time_point now) const
    {
        // At rate 1, two seconds after the anchor give 88200 frames more; at rate 4, half a second
        // gives the same.
        return anchorFrames + std::chrono::duration<double>(now - anchor).count() * LineRate * rate;
    }
    void setRate(double factor)
    {
        std::lock_guard guard(lock);
        const Steady::time_point now = Steady::now();
        // The frames so far must be counted with the old anchor and rate, before either is
        // replaced; otherwise the time already run would be recounted at the new rate.
        anchorFrames = framesAt(now);
        anchor = now;
        rate = factor > 0 ? factor : 1.0;
    }
};

CardClock &cardClock()
{
    static CardClock instance;
    return instance;
}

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

// Runs on the thread that made the change. The caller must have released the card's lock, so that
// a listener can read the card. A listener must not change a mixer value itself, as that would
// come back here and take the listeners' lock a second time.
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
        // Storing an equal value counts as no change, so the listeners hear nothing of it.
        changed = field != value;
        field = value;
    }
    notifyIf(changed);
}

std::atomic<double> g_rate{startRate()};
std::atomic<bool> g_recording{false};
std::atomic<int> g_peakLeft{0};
std::atomic<int> g_peakRight{0};

void raise(std::atomic<int> &peak, int value)
{
    int seen = peak.load(std::memory_order_relaxed);
    // A failed exchange puts the current peak into seen. With a peak of 100 and a value of 300,
    // another thread storing 400 first ends the loop and 400 stays.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

// Zero or less is kept as 0 in g_rate, which tells wave-out not to pace itself, while the card's
// clock then runs at 1.0 so that it still moves.
void setClockRate(double factor)
{
    g_rate.store(factor > 0 ? factor : 0.0);
    cardClock().setRate(factor);
}

std::uint64_t clockFrames()
{
    CardClock &clock = cardClock();
    std::lock_guard guard(clock.lock);
    return std::uint64_t(clock.framesAt(CardClock::Steady::now()));
}

CdLineSource::~CdLineSource() = default;

namespace {
std::mutex g_cdLineLock;
std::condition_variable g_cdLineWake;
std::uint64_t g_cdLineChanges = 0;
} // namespace

bool cdLineSounding()
{
    std::vector<std::shared_ptr<CdLineSource>> sources;
    {
        std::lock_guard guard(card().lock);
        // The strong references keep each source alive once the lock is gone, even if its owner
        // drops it while it is being asked.
        for (const auto &weak : card().cdSources)
            if (std::shared_ptr<CdLineSource> source = weak.lock())
                sources.push_back(std::move(source));
    }
    const std::uint64_t now = clockFrames();
    for (const auto &source : sources)
        if (source->soundingAfter(now))
            return true;
    return false;
}

void cdLineChanged()
{
    {
        std::lock_guard guard(g_cdLineLock);
        // Counted under the lock, so a waiter cannot miss the change between testing the count and
        // going to sleep.
        ++g_cdLineChanges;
    }
    g_cdLineWake.notify_all();
}

void waitForCdLine(int ms)
{
    std::unique_lock lock(g_cdLineLock);
    // Only changes after this point end the wait. One made just before the call goes unnoticed
    // here, so the caller looks at the line again after at most ms milliseconds.
    const std::uint64_t seen = g_cdLineChanges;
    g_cdLineWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return g_cdLineChanges != seen; });
}

void addCdSource(const std::shared_ptr<CdLineSource> &source)
{
    std::lock_guard guard(card().lock);
    auto &sources = card().cdSources;
    // Drops the sources that are gone, so the list does not grow with every drive that came and
    // went. A source added twice would be mixed twice.
    sources.erase(std::remove_if(sources.begin(), sources.end(), [](const auto &s) { return s.expired(); }),
                  sources.end());
    sources.push_back(source);
}

void renderLine(Line line, std::uint64_t from, std::uint32_t frames, std::int16_t *out)
{
    const std::size_t samples = std::size_t(frames) * 2;
    // Silence comes first, so every early return below leaves a valid block in out.
    std::fill(out, out + samples, std::int16_t(0));
    if (line != Line::CdAudio)
        return;
    std::vector<std::shared_ptr<CdLineSource>> sources;
    bool mute = false;
    ChannelVolumes volumes;
    {
        std::lock_guard guard(card().lock);
        mute = card().lines[std::size_t(Line::CdAudio)].mute;
        volumes = card().channels[std::size_t(Line::CdAudio)];
        for (const auto &weak : card().cdSources)
            if (std::shared_ptr<CdLineSource> source = weak.lock())
                sources.push_back(std::move(source));
    }
    if (mute || (volumes.left == 0 && volumes.right == 0) || sources.empty())
        return;
    // Full volume becomes 0x10000 so that the shift by 16 gives the sample back unchanged. At
    // 0x8000 a sample of 1000 becomes 500.
    const auto gainOf = [](std::uint16_t volume) { return std::int64_t(volume == 0xFFFF ? 0x10000 : volume); };
    // Each channel takes its own volume: the line's balance.
    const std::int64_t gains[2] = {gainOf(volumes.left), gainOf(volumes.right)};
    // One source at full volume on both channels needs no mixing and renders straight into out,
    // sample for sample.
    if (sources.size() == 1 && gains[0] == 0x10000 && gains[1] == 0x10000) {
        sources.front()->renderCd(from, frames, out);
        return;
    }
    std::vector<std::int16_t> one(samples);
    // The sum is 32 bits wide and is clamped only after the gain: two sources at 20000 add up to
    // 40000, which gives 32767 at full volume but an undistorted 20000 at half.
    std::vector<std::int32_t> sum(samples, 0);
    for (const auto &source : sources) {
        std::fill(one.begin(), one.end(), std::int16_t(0));
        source->renderCd(from, frames, one.data());
        for (std::size_t i = 0; i < samples; ++i)
            sum[i] += one[i];
    }
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = std::int16_t(std::clamp<std::int64_t>(sum[i] * gains[i % 2] >> 16, -32768, 32767));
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
    // The stored LineState::volume is not kept up to date; the louder channel stands for the line.
    // Channels of 0x4000 and 0xC000 report 0xC000.
    state.volume = std::max(channels.left, channels.right);
    return state;
}

void setLineVolume(Line line, std::uint16_t volume)
{
    change(card().channels[std::size_t(line)], ChannelVolumes{volume, volume});
}

void setLineMute(Line line, bool mute)
{
    // The reference is taken before change() locks, but the field is read and written only under
    // the lock.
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

// Unlike the mixer values, this is set without telling the listeners.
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
    // The same lock is held while listeners run, so adding one waits for a running round to end.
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
    // Two full volumes multiply to 0x100000000, one more than 32 bits hold, hence the 64-bit
    // product. Wave at 0x8000 with full speakers gives 0x8000; both at 0x8000 give 0x4000.
    return std::uint32_t(std::uint64_t(gain(Line::Wave)) * gain(Line::Speakers) >> 16);
}

Line recordingSource()
{
    std::lock_guard guard(card().lock);
    return card().source;
}

void setRecordingSource(Line line)
{
    // Other lines are dropped without a word to the caller or the listeners, and the former source
    // stays.
    if (line != Line::CdAudio && line != Line::LineIn && line != Line::Microphone)
        return;
    change(card().source, line);
}

PeakLevels takeWavePeaks()
{
    // Each exchange reads and clears in one step, so a peak raised in the meantime is reported now
    // or by the next call, never lost.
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
    // Tested again under the lock, since the recorder may have been switched off after the caller
    // asked recording().
    if (g_recording.load())
        card().recording.insert(card().recording.end(), data, data + size);
}

// Keeps what an earlier recording left behind; new bytes are appended until takeRecording empties
// the record.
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

// CD sources and listeners stay registered. The clock's rate returns to its start value but its
// count goes on, so card frames held by a device stay valid.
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
    cardClock().setRate(startRate());
    g_peakLeft.store(0);
    g_peakRight.store(0);
    // Sent after the card's lock is released, and even if every value already stood at its start.
    notifyIf(true);
}

} // namespace platform::wave::virtualcard
