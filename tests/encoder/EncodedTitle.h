#pragma once

// A title made by the real encoder library from a generated tone, for tests
// that play or file titles. The caller links QuillonEnc and the fixtures.

#include "encoder/library/QuillonEnc.h"
#include "tests/encoder/AudioFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

inline std::filesystem::path encodeTitle(const std::filesystem::path &path, double seconds)
{
    std::filesystem::path wav = path;
    wav.replace_extension(".wav");
    writeWav(wav, lasting(seconds));
    const uint32_t h = _Quillon_Initialize();
    const int32_t rc = _Quillon_EncodeFile2(h, 0, "Title", "Author", "(C)", 0, 1, wav.c_str(), path.c_str(),
                                            [](uint32_t, int32_t) -> int32_t { return 0; });
    _Quillon_Terminate(h);
    std::filesystem::remove(wav);
    EXPECT_EQ(rc, 0) << path;
    return path;
}

} // namespace testsupport
