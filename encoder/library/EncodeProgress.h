#pragma once

#include <cstdint>

namespace quillon {

// Percent of the data done, 0..100, without 32-bit overflow.
inline int32_t percentDone(uint64_t done, uint64_t size)
{
    return size == 0 ? 0 : int32_t(done * 100 / size);
}

// Progress on the 0..500 scale: the integer part of done × 500.0 / size.
inline int32_t fiveHundredthsDone(uint64_t done, uint64_t size)
{
    return size == 0 ? 0 : int32_t(double(done) * 500.0 / double(size));
}

} // namespace quillon
