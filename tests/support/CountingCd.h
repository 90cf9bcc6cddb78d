#pragma once

#include "platform/wave/VirtualCard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace testsupport {

// A CD line that always sounds and whose every sample tells the card frame
// it was played at, so a recording shows which frames it holds, in order.
class CountingCd final : public platform::wave::virtualcard::CdLineSource {
public:
    static std::int16_t left(std::uint64_t frame) { return std::int16_t(frame * 7 % 30011); }
    static std::int16_t right(std::uint64_t frame) { return std::int16_t(-std::int64_t(frame * 13 % 29989)); }
    bool soundingAfter(std::uint64_t) override { return true; }
    void renderCd(std::uint64_t from, std::uint32_t frames, std::int16_t *out) override;
};

// A fixture: the virtual card afresh, its clock at 20 times real time and a
// CountingCd on its CD line; the card is reset again afterwards.
class CountingCdCardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<CountingCd> m_cd = std::make_shared<CountingCd>();
};

} // namespace testsupport
