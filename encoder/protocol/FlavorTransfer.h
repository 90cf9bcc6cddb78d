#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The flavor list as it travels from Tonepress to Tunemill: the names joined
// with CR, cut into chunks of at most 200 characters, one atom per message.
namespace encoder {

inline constexpr size_t kFlavorChunkChars = 200;

// The names joined with CR between them; each name is taken up to its first
// NUL, and a CR or LF inside a name becomes a blank.
std::string joinFlavors(const std::vector<std::string> &names);

struct FlavorChunk {
    std::string text;
    bool last = false;  // sent with wParam 1
};

// Cuts the joined text into chunks of at most `maxChars` characters (never
// splitting a UTF-8 sequence); every chunk but the last is full. An empty
// text gives one empty last chunk.
std::vector<FlavorChunk> cutFlavorChunks(std::string_view text, size_t maxChars = kFlavorChunkChars);

// The receiving side: gathers chunks and, on the last one, splits the text
// at CR into the list (a trailing CR adds no empty name).
class FlavorListAssembler {
public:
    // Returns the list when `last` is set, and starts over.
    std::optional<std::vector<std::string>> add(std::string_view chunk, bool last);

private:
    std::string m_text;
};

} // namespace encoder
