/*
 * Makes and checks the key two programs share, and derives from it where they exchange jobs. A key
 * gets into a file name only after validPairingKey has passed it; the shared channel needs none.
 */
#include "encoder/protocol/EncoderPairing.h"

#include "encoder/protocol/JobFile.h"
#include "platform/winmsg/Window.h"

#include <cstdint>
#include <random>

namespace encoder {

std::string newPairingKey()
{
    static const char hex[] = "0123456789abcdef";
    std::random_device source;  // the kernel's random numbers
    std::string key;
    while (key.size() < kPairingKeyChars) {
        uint32_t bits = source();
        // Each 32-bit draw yields eight digits, lowest four bits first, so 24 digits take three
        // draws.
        for (int i = 0; i < 8 && key.size() < kPairingKeyChars; ++i, bits >>= 4)
            key.push_back(hex[bits & 15]);
    }
    return key;
}

bool validPairingKey(std::string_view key)
{
    if (key.size() != kPairingKeyChars)
        return false;
    // With only these sixteen characters let through, the key cannot bring a slash or dot into the
    // file name.
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

JobChannel sharedJobChannel(const std::filesystem::path &programFolder)
{
    // The empty window name is what makes paired() false.
    return JobChannel{programFolder, kJobFileName, {}};
}

std::optional<JobChannel> pairedJobChannel(std::string_view key, std::string *error)
{
    if (!validPairingKey(key)) {
        if (error)
            *error = "the encoder key is not " + std::to_string(kPairingKeyChars) + " hexadecimal digits";
        return std::nullopt;
    }
    std::optional<std::filesystem::path> folder = winmsg::desktopFolder(error);
    if (!folder)
        return std::nullopt;
    // No window socket's name: those are escaped class names and an '@'.
    return JobChannel{*folder, "RAXDAT-" + std::string(key) + ".txt", std::string(key)};
}

} // namespace encoder
