/*
 * Computes samples from the frame number alone, and resets the shared card around each test.
 */
#include "tests/support/CountingCd.h"

namespace testsupport {

void CountingCd::renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out)
{
    for (std::uint32_t i = 0; i < frames; ++i) {
        // With `from` 100 and i 2, out[4] gets 102 * 7 = 714.
        out[2 * i] = left(from + i);
        out[2 * i + 1] = right(from + i);
    }
}

void CountingCdCardTest::SetUp()
{
    namespace card = platform::wave::virtualcard;
    card::resetCard();
    card::setClockRate(20);
    card::addCdSource(m_cd);
}

void CountingCdCardTest::TearDown()
{
    platform::wave::virtualcard::resetCard();
}

} // namespace testsupport
