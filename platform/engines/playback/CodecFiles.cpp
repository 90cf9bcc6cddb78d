/*
 * Reads the start of each codec file in turn and stops at the first one missing, too short or
 * different.
 */
#include "platform/engines/playback/CodecFiles.h"

#include "platform/base/Paths.h"

#include <cstring>
#include <fstream>

namespace pnen {

bool codecFilesPresent()
{
    const std::filesystem::path folder = platform::systemFolder();
    for (const char *name : kRaCodecFiles) {
        const auto found = platform::findFileNoCase(folder, name);
        if (!found)
            return false;
        std::ifstream in(*found, std::ios::binary);
        // Without the literal's terminating zero, so exactly 23 bytes are read and compared.
        char head[sizeof(kRaCodecSignature) - 1] = {};
        if (!in.read(head, sizeof head) || std::memcmp(head, kRaCodecSignature, sizeof head) != 0)
            return false;
    }
    return true;
}

} // namespace pnen
