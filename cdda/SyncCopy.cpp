// Synchronised copy: every read overlaps the data already joined, and the
// new data are joined where the end of the joined data is found again, so a
// drive that lands a few samples off its target still gives exact data.
//
// The joined stream always holds exactly the range's bytes from its start.
// A read starts about half a block before the end of the stream; the last
// bytes of the stream (128 at first, doubled while they match in more than
// one place, up to 4096 and as far as the read reaches before the join) are
// searched in the read in steps of one stereo sample; the bytes after the
// match continue the stream. Audio that repeats itself over a whole read
// (digital silence, a held tone, a loop) still matches in several places
// at the longest pattern; then the place nearest to where the drive should
// have landed is taken. Reads never go past the range's end by more than
// one frame, so the whole range and only the range is delivered.

#include "cdda/CddaContext.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cdda {

namespace {

constexpr size_t FirstPattern = 128;
constexpr size_t LongestPattern = 4096;
constexpr size_t TailKept = 8192;
constexpr int MaxStepsWithoutProgress = 4;
// A read spans this many blocks; a longer one would reach a bad frame
// earlier, and the call that reports it must not change.
constexpr int32_t BlocksPerRead = 2;

uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Where a pattern occurs in a read, at stereo-sample steps: the first place,
// and whether there is a second. Candidates are found by the pattern's first
// sample alone, many at a time, so only they are compared in full.
struct Matches {
    int count = 0;   // 0, 1 or 2 (two or more)
    size_t first = 0;
};

Matches findPattern(const uint8_t *data, size_t length, const uint8_t *pattern, size_t patternLength)
{
    Matches m;
    if (patternLength < 4 || patternLength > length)
        return m;
    const size_t last = length - patternLength;   // the last place a match may start
    const uint32_t key = load32(pattern);
    auto candidate = [&](size_t at) {
        if (load32(data + at) == key && std::memcmp(data + at, pattern, patternLength) == 0 && m.count++ == 0)
            m.first = at;
    };
    constexpr size_t Group = 16;   // places tested together, without a branch
    size_t at = 0;
    for (; at + 4 * (Group - 1) <= last && m.count < 2; at += 4 * Group) {
        unsigned any = 0;
        for (size_t j = 0; j < Group; ++j)
            any |= unsigned(load32(data + at + 4 * j) == key);
        if (any)
            for (size_t j = 0; j < Group && m.count < 2; ++j)
                candidate(at + 4 * j);
    }
    for (; at <= last && m.count < 2; at += 4)
        candidate(at);
    return m;
}

// The join nearest to `target` (a multiple of 4) behind which the read
// continues the stream: the bytes before it equal the stream's last bytes,
// as many as the pattern holds or, near the read's start, as the read has
// (at least FirstPattern). -1 when there is none.
std::ptrdiff_t nearestJoin(const uint8_t *data, size_t length, const uint8_t *streamEnd, size_t patternLength,
                           std::ptrdiff_t target)
{
    const std::ptrdiff_t lo = std::ptrdiff_t(std::min(FirstPattern, patternLength)), hi = std::ptrdiff_t(length);
    auto fits = [&](std::ptrdiff_t j) {
        if (j < lo || j > hi)
            return false;
        const size_t n = std::min(patternLength, size_t(j));
        return load32(data + j - 4) == load32(streamEnd - 4) && std::memcmp(data + j - n, streamEnd - n, n) == 0;
    };
    for (std::ptrdiff_t d = 0; target - d >= lo || target + d <= hi; d += 4) {
        if (fits(target - d))
            return target - d;
        if (d > 0 && fits(target + d))
            return target + d;
    }
    return -1;
}

// The tail keeps the last TailKept bytes of the joined stream.
void keepTail(std::vector<uint8_t> &tail, const uint8_t *added, size_t n)
{
    if (n >= TailKept) {
        tail.assign(added + n - TailKept, added + n);
        return;
    }
    if (tail.size() + n > TailKept)
        tail.erase(tail.begin(), tail.begin() + std::ptrdiff_t(tail.size() + n - TailKept));
    tail.insert(tail.end(), added, added + n);
}

} // namespace

int32_t CddaContext::initSyncCopy(int32_t blockCount, int32_t first, int32_t count)
{
    if (!m_open || blockCount < 1)
        return CDDA_ERR_INIT;
    std::lock_guard lock(m_lock);
    m_blockCount = blockCount;
    m_sync = SyncState{};
    m_sync.rangeFirst = first;
    m_sync.rangeEnd = first + std::max(count, 0);
    m_sync.readBlock.assign(size_t(BlocksPerRead * blockCount + 1) * RawFrameBytes, 0);
    m_copyActive = true;
    return CDDA_OK;
}

int32_t CddaContext::syncStep()
{
    SyncState &s = m_sync;
    const int64_t total = int64_t(s.rangeEnd - s.rangeFirst) * FrameBytes;
    const int64_t need = total - s.joinedBytes;
    uint8_t *block = s.readBlock.data();

    if (s.joinedBytes == 0) {
        // Nothing to join to yet: the stream starts with this read.
        const int32_t count = std::min(BlocksPerRead * m_blockCount, s.rangeEnd - s.rangeFirst);
        if (int32_t r = readAudio(block, s.rangeFirst, count); r != CDDA_OK)
            return r;
        s.join(block, size_t(std::min<int64_t>(int64_t(count) * FrameBytes, need)));
        return CDDA_OK;
    }

    const int64_t joinByte = int64_t(s.rangeFirst) * FrameBytes + s.joinedBytes;
    const int32_t joinFrame = int32_t(joinByte / FrameBytes);
    const int32_t start = std::max(0, joinFrame - std::max(1, m_blockCount / 2));
    // Up to 2B frames, and always a whole frame past the one the join lies
    // in, so a drive that lands early still brings new bytes (with B = 1 the
    // 2B frames may end right at the join). One frame beyond the range's end
    // lets such a drive still bring the range's last bytes; a disc that ends
    // there is read without it.
    int32_t count = std::min(std::max(BlocksPerRead * m_blockCount, joinFrame - start + 2), s.rangeEnd - start + 1);
    int32_t r = CDDA_ERR_READ;
    if (count <= s.rangeEnd - start)
        r = readAudio(block, start, count);
    else {
        ++m_readsInProgress;
        r = readOnce(block, start, count);
        --m_readsInProgress;
        if (r != CDDA_OK) {
            count = s.rangeEnd - start;
            r = readAudio(block, start, count);
        }
    }
    if (r != CDDA_OK)
        return r;

    const size_t readLength = size_t(count) * FrameBytes;
    const size_t expected = size_t(joinByte - int64_t(start) * FrameBytes);
    const uint8_t *streamEnd = s.tail.data() + s.tail.size();
    size_t patternLength = std::min(FirstPattern, s.tail.size());
    // The longest pattern the search below may grow to. When it ends right
    // where the drive should have landed, every pattern the search tries
    // matches there, and the search would join there: no need to search.
    size_t longest = patternLength;
    while (longest * 2 <= std::min({LongestPattern, s.tail.size(), expected}))
        longest *= 2;
    if (longest >= 4 && longest <= expected && expected <= readLength
        && std::memcmp(block + expected - longest, streamEnd - longest, longest) == 0)
        return joinFrom(expected, readLength, need);
    Matches found = findPattern(block, readLength, streamEnd - patternLength, patternLength);
    if (found.count == 0)
        return CDDA_ERR_SYNC;
    // Ambiguous: a longer pattern, as far as the joined data reach and as
    // long as it still fits in the read before the expected join (a longer
    // one could match only at a wrong place when the right one starts
    // before the read).
    while (found.count > 1) {
        const size_t longer = patternLength * 2;
        if (longer > LongestPattern || longer > s.tail.size() || longer > expected)
            break;
        const Matches more = findPattern(block, readLength, streamEnd - longer, longer);
        if (more.count == 0)
            break;
        patternLength = longer;
        found = more;
    }
    size_t join = found.first + patternLength;
    if (found.count > 1) {
        // The audio repeats itself over the read: digital silence, or a
        // signal whose period fits in the read. The data cannot tell the
        // places apart, so join where the drive should have landed when the
        // stream goes on there (an exact read), else at the place nearest
        // to it (a drive that landed a little off).
        const std::ptrdiff_t at = nearestJoin(block, readLength, streamEnd, patternLength, std::ptrdiff_t(expected));
        if (at < 0)
            return CDDA_ERR_SYNC;
        join = size_t(at);
    }

    return joinFrom(join, readLength, need);
}

// Joins the read block's bytes from `join` on, as many as the range still
// needs.
int32_t CddaContext::joinFrom(size_t join, size_t readLength, int64_t need)
{
    SyncState &s = m_sync;
    const size_t n = size_t(std::min<int64_t>(int64_t(readLength - join), need));
    if (n == 0) {
        if (++s.stepsWithoutProgress >= MaxStepsWithoutProgress)
            return CDDA_ERR_SYNC;
        return CDDA_OK;
    }
    s.stepsWithoutProgress = 0;
    s.join(s.readBlock.data() + join, n);
    return CDDA_OK;
}

void CddaContext::SyncState::join(const uint8_t *data, size_t n)
{
    const size_t d = std::min(n, directRoom);
    if (d > 0)
        std::memcpy(direct, data, d);
    direct += d;
    directRoom -= d;
    // The rest stays where it was read until later calls take it; a step
    // only runs once everything held before has been delivered.
    heldStart = size_t(data + d - readBlock.data());
    heldEnd = size_t(data + n - readBlock.data());
    keepTail(tail, data, n);
    joinedBytes += int64_t(n);
}

int32_t CddaContext::readAudioSync(void *out)
{
    if (!m_open || !m_copyActive)
        return CDDA_ERR_READ;
    SyncState &s = m_sync;
    const int64_t total = int64_t(s.rangeEnd - s.rangeFirst) * FrameBytes;
    const size_t want = size_t(std::min<int64_t>(int64_t(m_blockCount) * FrameBytes, total - s.deliveredBytes));
    if (want > 0 && !out)
        return CDDA_ERR_READ;
    auto *dest = static_cast<uint8_t *>(out);
    // What earlier reads joined comes first; new reads join behind it,
    // straight into the caller's buffer.
    size_t held = std::min(want, s.pending.size() - s.pendingStart);
    if (held > 0)
        std::memcpy(dest, s.pending.data() + s.pendingStart, held);
    s.pendingStart += held;
    if (s.pendingStart == s.pending.size()) {
        s.pending.clear();
        s.pendingStart = 0;
    }
    if (const size_t more = std::min(want - held, s.heldEnd - s.heldStart); more > 0) {
        std::memcpy(dest + held, s.readBlock.data() + s.heldStart, more);
        s.heldStart += more;
        held += more;
    }
    s.direct = dest + held;
    s.directRoom = want - held;
    int32_t result = CDDA_OK;
    while (s.directRoom > 0 && result == CDDA_OK)
        result = m_copyActive ? syncStep() : CDDA_ERR_READ;
    const size_t taken = want - s.directRoom;
    s.direct = nullptr;
    s.directRoom = 0;
    if (result != CDDA_OK) {
        // Nothing is lost for another call: what this one took goes back.
        s.pending.insert(s.pending.begin() + std::ptrdiff_t(s.pendingStart), dest, dest + taken);
        return result;
    }
    s.deliveredBytes += int64_t(want);
    return CDDA_OK;
}

int32_t CddaContext::doneSyncCopy()
{
    if (!m_open)
        return CDDA_OK;
    m_copyActive = false;
    while (m_readsInProgress > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_lock);
    m_sync = SyncState{};
    return CDDA_OK;
}

} // namespace cdda
