#include "platform/mixer/Mixer.h"

#include "platform/base/Environment.h"
#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/VirtualMixer.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/WaveOut.h"

#include <algorithm>
#include <map>
#include <utility>
#include <mutex>

namespace platform::mixer {

namespace {

// The mixer of a card that has none: nothing to show, nothing made up.
class NoMixer final : public Mixer {
public:
    const char *backendName() const override { return "none"; }

protected:
    // This answer makes the base class return NoDevice before it reaches the hooks below, which
    // are there because the base declares them pure.
    bool doHasDevice() const override { return false; }
    bool doHasControl(Line, Control) const override { return false; }
    MixerResult doValue(Line, Control, int &) const override { return MixerResult::NoDevice; }
    MixerResult doSetValue(Line, Control, int) override { return MixerResult::NoDevice; }
    MixerResult doRecordingSource(Line &) const override { return MixerResult::NoDevice; }
    MixerResult doSetRecordingSource(Line) override { return MixerResult::NoDevice; }
};

// The card's peaks are taken (and so emptied) by whichever reader comes
// first; every reading passes them on to each mixer's own accumulator, so
// all meters see all of them.
struct PeakReaders {
    // Guards both the table and the id counter; constructors, destructors and peaks() of different
    // mixers may meet here.
    std::mutex lock;
    std::map<int, wave::PeakLevels> pending;
    // Counts up and is not wound back when a mixer goes, so a new mixer doesn't inherit the entry
    // of an old one.
    int nextId = 1;
};

// A function-local static is built on the first call, and the language makes that safe between
// threads, so a mixer created during static initialisation finds it ready.
PeakReaders &peakReaders()
{
    static PeakReaders instance;
    return instance;
}

bool inRange(ChannelVolumes volumes)
{
    return volumes.left >= 0 && volumes.left <= 0xFFFF && volumes.right >= 0 && volumes.right <= 0xFFFF;
}

bool inRange(Control control, int value)
{
    if (control == Control::Mute)
        return value == 0 || value == 1;
    return value >= 0 && value <= 0xFFFF;
}

} // namespace

const char *describe(MixerResult result)
{
    switch (result) {
    case MixerResult::Ok: return "ok";
    case MixerResult::NoDevice: return "no mixer";
    case MixerResult::NoControl: return "no such control";
    case MixerResult::BadValue: return "value out of range";
    case MixerResult::DeviceError: return "mixer error";
    }
    // Reached only by a value outside the enumerators; leaving default out of the switch lets the
    // compiler warn about a new one.
    return "unknown";
}

std::unique_ptr<Mixer> Mixer::create()
{
    return open(0);
}

namespace {

bool onVirtualCard()
{
    // The mixer follows wave-out: the virtual card wherever wave-out
    // would play on it.
    return env::virtualAudio() || !wave::alsaOutputOpens();
}

} // namespace

// The configured device comes first and is left out when the card list repeats its name: with "A"
// configured and cards "A" and "B" the result is "A", "B". An index is therefore a place in this
// list, not a card number.
std::vector<std::string> Mixer::deviceNames()
{
    if (onVirtualCard())
        return {"Virtual sound card"};
    std::vector<std::string> names{alsaMixerName(env::alsaDevice())};
    for (const std::string &card : alsaCardNames()) {
        if (card != names.front())
            names.push_back(card);
    }
    return names;
}

std::unique_ptr<Mixer> Mixer::open(int device)
{
    if (onVirtualCard())
        return std::make_unique<VirtualMixer>();
    const std::vector<std::string> names = deviceNames();
    // With two names, 1 picks the second, while 0, -1 and 2 all pick the first. The sign is tested
    // before the cast, which would turn -1 into a huge index.
    const std::string &name = device > 0 && std::size_t(device) < names.size() ? names[std::size_t(device)]
                                                                                : names.front();
    if (std::unique_ptr<Mixer> alsa = AlsaMixer::open(name))
        return alsa;
    return std::make_unique<NoMixer>();
}

Mixer::Mixer()
{
    std::lock_guard guard(peakReaders().lock);
    m_peakReader = peakReaders().nextId++;
    // Starts empty, so peaks taken before this mixer existed don't show on its meter.
    peakReaders().pending[m_peakReader] = {};
}

Mixer::~Mixer()
{
    std::lock_guard guard(peakReaders().lock);
    // Without this the table would keep an entry for each mixer ever made, and every peaks() call
    // walks all of them.
    peakReaders().pending.erase(m_peakReader);
}

std::vector<Line> Mixer::sourceLines(Side side) const
{
    return doHasDevice() ? doSourceLines(side) : std::vector<Line>{};
}

MixerResult Mixer::volumes(Side side, Line line, ChannelVolumes &out) const
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    return doVolumes(side, line, out);
}

MixerResult Mixer::setVolumes(Side side, Line line, ChannelVolumes volumes)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    // Checked here because a hook may narrow the values to 16 bits, where 0x10000 would silently
    // become 0.
    if (!inRange(volumes))
        return MixerResult::BadValue;
    return doSetVolumes(side, line, volumes);
}

std::vector<Line> Mixer::doSourceLines(Side) const
{
    return {};
}

// Built on the single Volume value, for back ends without channels of their own: both channels get
// the same number, and `out` stays untouched unless the read succeeds.
MixerResult Mixer::doVolumes(Side side, Line line, ChannelVolumes &out) const
{
    if (side != Side::Playback || !doHasControl(line, Control::Volume))
        return MixerResult::NoControl;
    int value = 0;
    const MixerResult result = doValue(line, Control::Volume, value);
    if (result == MixerResult::Ok)
        out = {value, value};
    return result;
}

MixerResult Mixer::doSetVolumes(Side side, Line line, ChannelVolumes volumes)
{
    if (side != Side::Playback || !doHasControl(line, Control::Volume))
        return MixerResult::NoControl;
    // One control can't hold a balance, so the louder channel wins: left 0x4000 with right 0x8000
    // sets 0x8000.
    return doSetValue(line, Control::Volume, std::max(volumes.left, volumes.right));
}

std::unique_ptr<MixerWatch> Mixer::doWatch(std::function<void()>)
{
    return nullptr;
}

void Mixer::setOnChange(std::function<void()> handler)
{
    // The watch ends first, so nothing posts while the rest changes. Calls
    // queued for an earlier handler carry its session and are let go; the
    // mailbox itself stays (a handler may stop watching from inside its
    // own call) and goes with the mixer, taking any queued call with it.
    m_watch.reset();
    ++m_session;
    m_onChange = std::move(handler);
    // A queued call of an earlier session returns before it clears this flag. Left set, it would
    // make changed() drop every later change.
    m_changePending = false;
    if (!m_onChange || !doHasDevice())
        return;
    // Must exist before doWatch, since the watch may call changed() at once from another thread,
    // and that uses the mailbox unchecked.
    if (!m_mailbox)
        m_mailbox = std::make_unique<Mailbox>();
    m_watch = doWatch([this] { changed(); });
}

void Mixer::changed()
{
    // Only the caller that turns the flag from false to true posts; three changes before the
    // queued call runs give one handler call.
    if (m_changePending.exchange(true))
        return;
    const unsigned session = m_session;
    m_mailbox->postCall([this, session] {
        if (session != m_session)
            return;
        // Cleared before the handler runs, so a change made during the handler queues another call
        // instead of being lost.
        m_changePending = false;
        // A copy: the handler may stop watching, which drops m_onChange.
        const std::function<void()> handler = m_onChange;
        if (handler)
            handler();
    });
}

bool Mixer::hasControl(Line line, Control control) const
{
    return doHasDevice() && doHasControl(line, control);
}

MixerResult Mixer::value(Line line, Control control, int &out) const
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (control == Control::PeakMeter || !doHasControl(line, control))
        return MixerResult::NoControl;
    return doValue(line, control, out);
}

MixerResult Mixer::setValue(Line line, Control control, int value)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (control == Control::PeakMeter || !doHasControl(line, control))
        return MixerResult::NoControl;
    if (!inRange(control, value))
        return MixerResult::BadValue;
    return doSetValue(line, control, value);
}

// Say A and B are two mixers and the card holds a left peak of 300. A's call puts 300 into both
// entries, returns it and empties its own. If the card then gives 100, B's call returns 300, the
// larger of the two, and A's entry keeps 100 for its next call.
MixerResult Mixer::peaks(Line line, wave::PeakLevels &out)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (!doHasControl(line, Control::PeakMeter))
        return MixerResult::NoControl;
    PeakReaders &readers = peakReaders();
    // Held across doPeaks, so taking the peaks and handing them out is one step; otherwise another
    // reader could look in between and miss them. The mutex isn't recursive, so a doPeaks override
    // must not create or destroy a mixer.
    std::lock_guard guard(readers.lock);
    const wave::PeakLevels taken = doPeaks(line);
    for (auto &[id, levels] : readers.pending) {
        levels.left = std::max(levels.left, taken.left);
        levels.right = std::max(levels.right, taken.right);
    }
    out = std::exchange(readers.pending[m_peakReader], {});
    return MixerResult::Ok;
}

MixerResult Mixer::recordingSource(Line &out) const
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    return doRecordingSource(out);
}

MixerResult Mixer::setRecordingSource(Line line)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (line != Line::CdAudio && line != Line::LineIn && line != Line::Microphone)
        return MixerResult::BadValue;
    return doSetRecordingSource(line);
}

wave::PeakLevels Mixer::doPeaks(Line)
{
    return wave::takeOutputPeaks();
}

} // namespace platform::mixer
