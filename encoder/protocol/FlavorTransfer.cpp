/*
 * Carries a list of names as one CR-joined text: one side joins and cuts it, the other appends the
 * chunks in the order they arrive and splits the whole.
 */
#include "encoder/protocol/FlavorTransfer.h"

#include "platform/base/Text.h"

namespace encoder {

std::string joinFlavors(const std::vector<std::string> &names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += '\r';
        std::string_view name = names[i];
        name = name.substr(0, name.find('\0'));
        text += platform::oneLine(name);
    }
    return text;
}

std::vector<FlavorChunk> cutFlavorChunks(std::string_view text, size_t maxChars)
{
    std::vector<FlavorChunk> chunks;
    // An exact fit stays whole: 400 characters at 200 give one full chunk and a full last one,
    // with no empty chunk behind.
    while (platform::charCount(text) > maxChars) {
        std::string chunk = platform::leftChars(text, maxChars);
        text.remove_prefix(chunk.size());
        chunks.push_back({std::move(chunk), false});
    }
    chunks.push_back({std::string(text), true});
    return chunks;
}

std::optional<std::vector<std::string>> FlavorListAssembler::add(std::string_view chunk, bool last)
{
    // A name may straddle two chunks, so nothing is split before the last one is in.
    m_text += chunk;
    if (!last)
        return std::nullopt;
    std::vector<std::string> names;
    size_t start = 0;
    while (start < m_text.size()) {
        size_t cr = m_text.find('\r', start);
        if (cr == std::string::npos)
            cr = m_text.size();
        names.push_back(m_text.substr(start, cr - start));
        start = cr + 1;
    }
    m_text.clear();
    return names;
}

} // namespace encoder
