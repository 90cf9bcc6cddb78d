/*
 * Checks how mixer lines and controls are mapped to named ALSA elements, with no sound card
 * needed. A made-up card hands out a lookup from element name to capabilities, and the mapping
 * functions take that lookup in place of real hardware. One table covers single controls on a full
 * and a bare card. The checks after it cover the lists of source lines and recording switches,
 * which come from the same lookup.
 */
#include "platform/mixer/AlsaMixer.h"

#include <gtest/gtest.h>

#include <map>

using namespace platform::mixer;

namespace {

// A made-up card: element names and what each offers.
struct Card {
    std::map<std::string, AlsaElementCaps> elements;
    AlsaElementLookup lookup() const
    {
        // The lambda holds a pointer to this card, so the card must outlive the lookup. An unknown
        // name gives an empty optional, which is how the mapping learns that an element is
        // missing.
        return [this](const std::string &name) -> std::optional<AlsaElementCaps> {
            const auto it = elements.find(name);
            return it == elements.end() ? std::nullopt : std::optional(it->second);
        };
    }
};

// The first two flags are the playback volume and playback switch, the last two the capture side.
// PCM with kVolumeOnly therefore gets a volume but no mute.
constexpr AlsaElementCaps kPlayback{true, true, false, false};
constexpr AlsaElementCaps kBoth{true, true, true, true};
constexpr AlsaElementCaps kCaptureOnly{false, false, true, true};
constexpr AlsaElementCaps kVolumeOnly{true, false, false, false};

} // namespace

TEST(AlsaMixerMap, LinesAndControlsFindTheirElements)
{
    const Card full{{{"Master", kPlayback}, {"PCM", kVolumeOnly}, {"Bass", kVolumeOnly}, {"Treble", kVolumeOnly},
                     {"CD", kBoth}, {"Line", kBoth}, {"Mic", kCaptureOnly}, {"Capture", kCaptureOnly}}};
    const Card bare{{{"Master", kPlayback}, {"Mic", kBoth}}};
    using U = AlsaUse;
    struct Case {
        const char *what;
        // A reference, so both cards must be declared before the table and live as long as it
        // does.
        const Card &card;
        Side side;
        Line line;
        Control control;
        std::optional<AlsaControl> expected;
    };
    const Case cases[] = {
        {"speakers", full, Side::Playback, Line::Speakers, Control::Volume, AlsaControl{"Master", U::PlaybackVolume}},
        {"wave on PCM", full, Side::Playback, Line::Wave, Control::Volume, AlsaControl{"PCM", U::PlaybackVolume}},
        {"PCM without switch: no wave mute", full, Side::Playback, Line::Wave, Control::Mute, std::nullopt},
        {"wave falls back to Master", bare, Side::Playback, Line::Wave, Control::Volume,
         AlsaControl{"Master", U::PlaybackVolume}},
        {"bass", full, Side::Playback, Line::Speakers, Control::Bass, AlsaControl{"Bass", U::PlaybackVolume}},
        {"no bass on a card without one", bare, Side::Playback, Line::Speakers, Control::Bass, std::nullopt},
        {"no bass on the recording side", full, Side::Recording, Line::Speakers, Control::Bass, std::nullopt},
        {"CD mute", full, Side::Playback, Line::CdAudio, Control::Mute, AlsaControl{"CD", U::PlaybackSwitch}},
        {"CD recording level", full, Side::Recording, Line::CdAudio, Control::Volume,
         AlsaControl{"CD", U::CaptureVolume}},
        {"capture-only Mic has no playback volume", full, Side::Playback, Line::Microphone, Control::Volume,
         std::nullopt},
        {"wave-in on Capture", full, Side::Recording, Line::WaveIn, Control::Volume,
         AlsaControl{"Capture", U::CaptureVolume}},
        {"wave-in from the playback side too", full, Side::Playback, Line::WaveIn, Control::Volume,
         AlsaControl{"Capture", U::CaptureVolume}},
        {"no Capture element", bare, Side::Recording, Line::WaveIn, Control::Volume, std::nullopt},
        {"CD missing", bare, Side::Recording, Line::CdAudio, Control::Volume, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(alsaControlFor(c.side, c.line, c.control, c.card.lookup()), c.expected);
    }

    // The microphone is left out here because its element is capture-only, and the speakers
    // because they are the master, not a source.
    EXPECT_EQ(alsaSourceLines(Side::Playback, full.lookup()), (std::vector<Line>{Line::Wave, Line::CdAudio, Line::LineIn}));
    // Wave-in is absent although the card has a Capture element: that is the recording level, not
    // a source.
    EXPECT_EQ(alsaSourceLines(Side::Recording, full.lookup()),
              (std::vector<Line>{Line::CdAudio, Line::LineIn, Line::Microphone}));
    EXPECT_EQ(alsaSourceLines(Side::Playback, bare.lookup()), (std::vector<Line>{Line::Microphone}))
        << "no wave column when the wave line is the master itself";
    EXPECT_EQ(alsaRecordingSwitches(full.lookup()), (std::vector<Line>{Line::CdAudio, Line::LineIn, Line::Microphone}));
    // The temporary card lives until the end of the full expression, so its lookup is still valid
    // during the call.
    EXPECT_TRUE(alsaRecordingSwitches(Card{{{"Master", kPlayback}}}.lookup()).empty());
}
