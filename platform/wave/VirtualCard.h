#pragma once

// The virtual sound card behind the virtual back ends: one clock for all
// its devices, the mixer lines they play into, and a recorder of what
// wave-out delivered, so tests can check the bytes played. One per
// process. Any thread.

#include "platform/wave/PeakLevels.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::wave::virtualcard {

// How fast the card's clock runs against real time: 1 is real time, 4 is
// four times as fast; 0 (or less) plays as fast as the devices are fed,
// for benchmarks. Starts at 1. A change reaches a playing device within a
// few milliseconds of its clock.
void setClockRate(double factor);
double clockRate();

// The card's clock: frames of its 44100 Hz stereo line signals since the
// process started, running at clockRate() times real time (at rate 0, as
// no line can play as fast as fed, at real time). Never goes back. The CD
// line and wave-in run on it, so what a CD plays and what wave-in records
// of it line up to the frame.
inline constexpr int LineRate = 44100;
std::uint64_t clockFrames();

// The card's lines. Speakers is the output the others mix into; the
// recording side (a source chosen among CD audio, line in and microphone)
// comes with wave-in.
enum class Line { Speakers, Wave, CdAudio, LineIn, Microphone };
inline constexpr int LineCount = 5;

// Each line's volume, 0 to 0xFFFF (the higher of its two channels), and mute; bass and treble (0 to 0xFFFF,
// middle 0x8000) exist on the speakers only and are kept, not applied.
// Wave-out's samples are scaled by the wave and speakers volumes (and
// silenced by either mute) on their way into the card.
struct LineState {
    std::uint16_t volume = 0xFFFF;
    bool mute = false;
};
LineState lineState(Line line);
void setLineVolume(Line line, std::uint16_t volume);
void setLineMute(Line line, bool mute);
std::uint16_t bass();
std::uint16_t treble();
void setBass(std::uint16_t value);
void setTreble(std::uint16_t value);
// Each line's volume per channel; setLineVolume sets both channels.
struct ChannelVolumes {
    std::uint16_t left = 0xFFFF;
    std::uint16_t right = 0xFFFF;
    bool operator==(const ChannelVolumes &) const = default;
};
ChannelVolumes channelVolumes(Line line);
void setChannelVolumes(Line line, ChannelVolumes volumes);
// Wave-in's own recording level per channel, full at start.
ChannelVolumes recordingLevel();
void setRecordingLevel(ChannelVolumes level);
// Whether the card has bass and treble at all (it has at start); a card
// without them stands for the many that lack tone controls.
bool toneControls();
void setToneControls(bool present);

// Calls `listener` after any of the mixer's values above (volumes, mutes,
// bass, treble, recording source and level) really changed, on the thread
// that changed it, outside the card's lock. A listener must not add or
// remove listeners. Returns the id removeMixerListener takes; once that
// returns, the listener is not running and is never called again.
int addMixerListener(std::function<void()> listener);
void removeMixerListener(int id);

// The gain the card applies to the wave line, 0 to 0x10000.
std::uint32_t waveGain();

// The recording source wave-in records: CdAudio (the start state),
// LineIn or Microphone. Others are not taken (the setter ignores them).
Line recordingSource();
void setRecordingSource(Line line);

// The peaks of what every virtual wave-out delivered since the previous
// call (the wave line's peak meter).
PeakLevels takeWavePeaks();

// Recording of the bytes virtual wave-outs delivered, after every volume,
// in the order played (several devices at once interleave by block).
// Off at start, so long plays cost no memory.
void startRecording();
void stopRecording();
// Returns what was recorded so far and empties the record.
std::vector<std::uint8_t> takeRecording();

// What plays into the CD line: an emulated drive's analogue output. It
// renders the 16-bit stereo frames it plays at card frames [from, from +
// frames) into `out` (zeros where it plays nothing); the same frames may
// be asked for more than once. Any thread; it must not call the card.
class CdLineSource {
public:
    virtual ~CdLineSource();
    virtual void renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out) = 0;
    // Whether it plays at card frame `frame` or later (a play under way).
    virtual bool soundingAfter(std::uint64_t frame) = 0;
};
// The card holds sources weakly: one that is gone drops out by itself.
void addCdSource(const std::shared_ptr<CdLineSource> &source);
// Whether any source plays now or later.
bool cdLineSounding();
// A source calls this when it starts to play; waitForCdLine wakes.
void cdLineChanged();
// Waits until a source starts to play, at most `ms` milliseconds.
void waitForCdLine(int ms);

// A line's signal at card frames [from, from + frames), 16-bit stereo
// interleaved, after the line's volume and mute: the CD line is what its
// sources render, mixed; line in and microphone are silent. Speakers and
// Wave give silence too (what wave-out plays is kept by the recorder).
void renderLine(Line line, std::uint64_t from, std::uint32_t frames, std::int16_t *out);

// Puts every line, the recording source, the clock and the recorder back
// to their start state.
void resetCard();

} // namespace platform::wave::virtualcard

// For the virtual devices themselves.
namespace platform::wave::virtualcard {
// Adds a delivered block's peaks to the wave line's meter.
void addWavePeaks(const PeakLevels &peaks);
// Whether the recorder is on (a cheap test before preparing a copy).
bool recording();
// Appends delivered bytes to the record when the recorder is on.
void record(const std::uint8_t *data, std::size_t size);
} // namespace platform::wave::virtualcard
