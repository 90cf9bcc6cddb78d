/*
 * Keeps this process's table of registered message names and the numbers given to them. Numbers
 * are handed out in sequence and never taken back, so a number doubles as an index into the list
 * of names. Both containers change together under one mutex.
 */
#include "platform/winmsg/Messages.h"

#include "platform/base/Text.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace winmsg {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, Msg> byFoldedName;
    std::vector<std::string> names;  // index: number - kFirstRegisteredMessage
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

Msg registerWindowMessage(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string_view::npos)
        return 0;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::string key = platform::toLowerAscii(name);
    // "Refresh" and "REFRESH" share a folded key, so the second gets the first one's number and
    // the first spelling stays.
    if (auto it = r.byFoldedName.find(key); it != r.byFoldedName.end())
        return it->second;
    // The range holds 0x4000 names: the last one is added when 0x3FFF are there, and the next call
    // is refused.
    if (r.names.size() > kLastRegisteredMessage - kFirstRegisteredMessage)
        return 0;
    Msg msg = kFirstRegisteredMessage + static_cast<Msg>(r.names.size());
    r.names.emplace_back(name);
    r.byFoldedName.emplace(std::move(key), msg);
    return msg;
}

std::optional<std::string> registeredMessageName(Msg msg)
{
    if (msg < kFirstRegisteredMessage || msg > kLastRegisteredMessage)
        return std::nullopt;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    size_t index = msg - kFirstRegisteredMessage;
    if (index >= r.names.size())
        return std::nullopt;
    return r.names[index];
}

Msg registeredMessageNumber(std::string_view name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byFoldedName.find(platform::toLowerAscii(name));
    return it == r.byFoldedName.end() ? 0 : it->second;
}

} // namespace winmsg
