/*
 * Keeps a short history of plays as segments on the card's clock and turns a requested stretch of
 * it into stereo 16-bit samples. play and halt edit the segment list under the lock; renderCd
 * copies the segments it needs and reads the disc with the lock released. Since play first ends
 * the segment before it, segments do not overlap as long as card times never go back.
 */
#include "platform/cdrom/AnalogOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::cdrom {

namespace {

// A stereo sample takes four bytes, two for each channel, so a 2352-byte frame holds 588.
constexpr std::int64_t SamplesPerFrame = FrameBytes / 4;
// Renders look back a few seconds at most; older plays are forgotten.
constexpr std::size_t KeptSegments = 64;

} // namespace

void AnalogOutput::play(std::shared_ptr<DiscImage> disc, std::uint64_t at, std::int32_t firstFrame,
                        std::int32_t endFrame, double speed)
{
    std::lock_guard guard(m_lock);
    haltLocked(at);
    Segment segment;
    segment.disc = std::move(disc);
    segment.cardStart = at;
    segment.sampleStart = std::int64_t(firstFrame) * SamplesPerFrame;
    segment.sampleEnd = std::int64_t(endFrame) * SamplesPerFrame;
    // Lengths are divided by the speed, so zero or less falls back to 1.
    segment.speed = speed > 0 ? speed : 1;
    m_segments.push_back(std::move(segment));
    while (m_segments.size() > KeptSegments)
        m_segments.pop_front();
    wave::virtualcard::cdLineChanged();
}

bool AnalogOutput::soundingAfter(std::uint64_t frame)
{
    std::lock_guard guard(m_lock);
    if (m_segments.empty())
        return false;
    const Segment &s = m_segments.back();
    const double playable = double(s.sampleEnd - s.sampleStart) / s.speed;
    // The play ends at its halt or when its samples run out, whichever comes first: 1,000 samples
    // at speed 2 last 500 card frames.
    const std::uint64_t end = std::min<std::uint64_t>(s.cardEnd, s.cardStart + std::uint64_t(std::max(0.0, playable)));
    return end > frame;
}

void AnalogOutput::halt(std::uint64_t at)
{
    std::lock_guard guard(m_lock);
    haltLocked(at);
}

void AnalogOutput::haltLocked(std::uint64_t at)
{
    // A late halt cannot lengthen a play, and one before its start leaves the segment empty.
    if (!m_segments.empty() && m_segments.back().cardEnd > at)
        m_segments.back().cardEnd = std::max(at, m_segments.back().cardStart);
}

void AnalogOutput::renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out)
{
    std::fill(out, out + std::size_t(frames) * 2, std::int16_t(0));
    std::vector<Segment> overlapping;
    {
        // The copies share ownership of their discs, so slow reads below do not hold up play or
        // halt.
        std::lock_guard guard(m_lock);
        for (const Segment &s : m_segments)
            if (s.cardStart < from + frames && s.cardEnd > from)
                overlapping.push_back(s);
    }
    for (const Segment &s : overlapping) {
        const std::uint64_t first = std::max(from, s.cardStart);
        std::uint64_t last = std::min(from + frames, s.cardEnd); // exclusive
        // Where the segment runs out of disc to play.
        const double playable = double(s.sampleEnd - s.sampleStart) / s.speed;
        // Rounded up because a last partial step still has a sample: 5 samples at speed 2 give 3
        // card frames, reading samples 0, 2 and 4.
        last = std::min<std::uint64_t>(last, s.cardStart + std::uint64_t(std::max(0.0, std::ceil(playable))));
        if (last <= first)
            continue;
        std::int16_t *to = out + (first - from) * 2;
        const std::uint64_t count = last - first;
        // Counted from the segment's start, not the render's, so successive renders join without
        // drift.
        const auto sampleAt = [&](std::uint64_t card) {
            return s.sampleStart + std::int64_t(std::floor(double(card - s.cardStart) * s.speed));
        };
        if (s.speed == 1) {
            (void)s.disc->readBytes(sampleAt(first) * 4, std::size_t(count) * 4, reinterpret_cast<std::uint8_t *>(to));
            continue;
        }
        // A fast clock skips samples: read the stretch it spans once when
        // that is small, else sample by sample.
        const std::int64_t low = sampleAt(first), high = sampleAt(last - 1);
        // Keeps the buffer to at most 4 MiB.
        if (high - low < (1 << 20)) {
            std::vector<std::int16_t> span(std::size_t(high - low + 1) * 2);
            (void)s.disc->readBytes(low * 4, span.size() * 2, reinterpret_cast<std::uint8_t *>(span.data()));
            for (std::uint64_t c = first; c < last; ++c) {
                const std::size_t at = std::size_t(sampleAt(c) - low) * 2;
                to[(c - first) * 2] = span[at];
                to[(c - first) * 2 + 1] = span[at + 1];
            }
        } else {
            for (std::uint64_t c = first; c < last; ++c)
                (void)s.disc->readBytes(sampleAt(c) * 4, 4, reinterpret_cast<std::uint8_t *>(to + (c - first) * 2));
        }
    }
}

} // namespace platform::cdrom
