#pragma once

// The sound card's mixer as the player's sliders and meters see it: a few
// lines, each with the controls the card really has. Two back ends: the
// ALSA simple mixer of the wave-out device's card, and the virtual card's
// mixer (TUNEMILL_AUDIO=virtual, or when wave-out plays on the virtual
// device). create() is the only place that picks one. A control the card
// lacks is absent: hasControl says false and the calls return NoControl.

#include "platform/wave/WaveOut.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Mailbox;
}

namespace platform::mixer {

// Speakers is the output line (bass and treble sit there when the card has
// them); Wave is wave-out's line (its volume is the player's volume
// slider). CdAudio, LineIn and Microphone are for the sound control window.
// WaveIn is wave-in's line: its volume is the recording level.
enum class Line { Speakers, Wave, CdAudio, LineIn, Microphone, WaveIn };

// The two destinations of the card: what is mixed into the speakers, and
// what wave-in records. Each has a master line (Speakers, WaveIn) and
// source lines; a source's volume on one side may differ from the other.
enum class Side { Playback, Recording };

// A line's volume per channel, each 0 to 0xFFFF (a mono control reads the
// same on both).
struct ChannelVolumes {
    int left = 0;
    int right = 0;
    bool operator==(const ChannelVolumes &) const = default;
};

// Something a back end keeps running while the mixer is watched; ending it
// (destroying it) stops the calls it makes.
class MixerWatch {
public:
    virtual ~MixerWatch() = default;
};

// Volume, Bass and Treble run from 0 to 0xFFFF (the card's own steps are
// mapped onto that range, so a value read back may differ from the value
// set by less than one step); Mute is 0 or 1. PeakMeter is read with
// peaks() only.
enum class Control { Volume, Mute, Bass, Treble, PeakMeter };

enum class MixerResult {
    Ok,
    NoDevice,  // no mixer at all (every call says so)
    NoControl, // the line has no such control on this card
    BadValue,  // out of range
    DeviceError
};

const char *describe(MixerResult result);

class Mixer {
public:
    // The mixer of the card wave-out plays on; never null. Without a card
    // mixer (ALSA gives none) the result is a mixer whose every control is
    // absent, so the sliders show nothing rather than something made up.
    static std::unique_ptr<Mixer> create();
    virtual ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // The names of the mixer devices there are, the one create() opens
    // first (one name at least, even when that one has no mixer).
    static std::vector<std::string> deviceNames();
    // The mixer of a device by its index in deviceNames(); an index out of
    // range gives the first one.
    static std::unique_ptr<Mixer> open(int device);

    // "alsa", "virtual" or "none".
    virtual const char *backendName() const = 0;
    // False for a mixer that stands for none at all.
    bool hasDevice() const { return doHasDevice(); }

    // The master line of a side: Speakers or WaveIn.
    static Line masterLine(Side side) { return side == Side::Playback ? Line::Speakers : Line::WaveIn; }
    // The source lines of a side that the card has, in its order.
    std::vector<Line> sourceLines(Side side) const;
    // A line's volume per channel on one side (the master line on its own
    // side). NoControl when the card has none there.
    [[nodiscard]] MixerResult volumes(Side side, Line line, ChannelVolumes &out) const;
    [[nodiscard]] MixerResult setVolumes(Side side, Line line, ChannelVolumes volumes);

    // Watching: `handler` runs on the thread that calls this (the UI
    // thread), from its event loop, soon after any control of the card
    // changed: through this mixer, another mixer of the process or another
    // program. Changes close together may come as one call. An empty
    // handler stops watching; once this returns, and after the mixer is
    // destroyed, no call of an earlier handler comes.
    void setOnChange(std::function<void()> handler);

    // Whether the line has the control. Any thread that owns the mixer.
    bool hasControl(Line line, Control control) const;
    // Reads a control's value (one value for all channels: the highest).
    [[nodiscard]] MixerResult value(Line line, Control control, int &out) const;
    // Sets a control on all its channels.
    [[nodiscard]] MixerResult setValue(Line line, Control control, int value);
    // The line's peak levels since this mixer's previous call (Wave only:
    // what wave-out delivered; for the 25 ms meters). Each mixer of the
    // process sees every peak: two meters never share out the blocks.
    [[nodiscard]] MixerResult peaks(Line line, wave::PeakLevels &out);

    // The line wave-in records: CdAudio, LineIn or Microphone (another line
    // is BadValue). A card without capture switches has no such control
    // (NoControl).
    [[nodiscard]] MixerResult recordingSource(Line &out) const;
    [[nodiscard]] MixerResult setRecordingSource(Line line);

protected:
    Mixer();
    // False for a mixer that stands for none at all: every call then
    // reports NoDevice.
    virtual bool doHasDevice() const { return true; }
    virtual bool doHasControl(Line line, Control control) const = 0;
    // Called only for controls doHasControl reports and values in range.
    virtual MixerResult doValue(Line line, Control control, int &out) const = 0;
    virtual MixerResult doSetValue(Line line, Control control, int value) = 0;
    // By default a card has no source lines and no volumes per channel
    // beyond the one value of the line's Volume control, on playback.
    virtual std::vector<Line> doSourceLines(Side side) const;
    virtual MixerResult doVolumes(Side side, Line line, ChannelVolumes &out) const;
    virtual MixerResult doSetVolumes(Side side, Line line, ChannelVolumes volumes);
    // Starts watching the card: `changed` may be called from any thread
    // until the result is destroyed. Null: this card tells of no change.
    virtual std::unique_ptr<MixerWatch> doWatch(std::function<void()> changed);
    // Called only for lines with a peak meter. By default, what this
    // process's wave-outs delivered.
    virtual wave::PeakLevels doPeaks(Line line);
    // Called only with a recordable line.
    virtual MixerResult doRecordingSource(Line &out) const = 0;
    virtual MixerResult doSetRecordingSource(Line line) = 0;

private:
    // Any thread: queues one call of the handler unless one is pending.
    void changed();
    std::function<void()> m_onChange;
    std::atomic<bool> m_changePending{false};
    // Counts handlers set, so a queued call knows whether its handler is
    // still the one. Read by watch threads, changed on the owner's thread
    // while no watch runs.
    std::atomic<unsigned> m_session{0};
    // Declared before the watch, so the watch ends first.
    std::unique_ptr<Mailbox> m_mailbox;
    std::unique_ptr<MixerWatch> m_watch;
    // This mixer's place among the peak meters' readers.
    int m_peakReader = 0;
};

} // namespace platform::mixer
