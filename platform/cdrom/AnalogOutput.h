#pragma once

#include "platform/cdrom/DiscImage.h"
#include "platform/wave/VirtualCard.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::cdrom {

// An emulated drive's analogue output: what it played when, on the
// virtual card's clock, so the CD line can render any stretch of it after
// the fact. Each play is a segment from a card frame on, taking `speed`
// disc samples per card frame (1 is real sound; a drive with a faster
// clock skips samples), until it is halted or reaches its end. Any thread.
class AnalogOutput final : public wave::virtualcard::CdLineSource {
public:
    // Plays disc frames [firstFrame, endFrame) from card frame `at` on,
    // ending whatever played before.
    void play(std::shared_ptr<DiscImage> disc, std::uint64_t at, std::int32_t firstFrame, std::int32_t endFrame,
              double speed);
    // Ends what plays at card frame `at`.
    void halt(std::uint64_t at);

    void renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out) override;
    bool soundingAfter(std::uint64_t frame) override;

private:
    struct Segment {
        std::shared_ptr<DiscImage> disc;
        std::uint64_t cardStart = 0;
        std::uint64_t cardEnd = UINT64_MAX;
        std::int64_t sampleStart = 0; // stereo samples from the disc's start
        std::int64_t sampleEnd = 0;
        double speed = 1;
    };
    void haltLocked(std::uint64_t at);

    std::mutex m_lock;
    std::deque<Segment> m_segments;
};

} // namespace platform::cdrom
