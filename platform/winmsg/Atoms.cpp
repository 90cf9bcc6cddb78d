#include "platform/winmsg/Atoms.h"

#include "platform/base/Text.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace winmsg {

namespace {

// Numbers come from the same range Windows used for string atoms, which keeps
// them apart from small integers in a message's arguments.
constexpr std::uint32_t kFirst = 0xC000;
constexpr std::uint32_t kCount = 0x4000;

struct Entry {
    std::string text;
    unsigned refs = 0;  // 0: free slot
};

struct Table {
    std::mutex mutex;
    std::vector<Entry> slots = std::vector<Entry>(kCount);
    std::unordered_map<std::string, std::uint32_t> byText;
    // The search for a free slot goes on from the last one handed out, so a
    // deleted atom's number is not handed out again soon.
    std::uint32_t cursor = 0;
};

Table &table()
{
    static Table t;
    return t;
}

std::optional<std::uint32_t> slotOf(Atom atom)
{
    auto n = static_cast<std::uint32_t>(atom);
    if (n < kFirst || n >= kFirst + kCount)
        return std::nullopt;
    return n - kFirst;
}

} // namespace

Atom globalAddAtom(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    if (text.empty() || platform::charCount(text) > kMaxAtomChars)
        return kNoAtom;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.byText.find(std::string(text)); it != t.byText.end()) {
        ++t.slots[it->second].refs;
        return Atom(static_cast<std::uint16_t>(kFirst + it->second));
    }
    for (std::uint32_t i = 0; i < kCount; ++i) {
        std::uint32_t slot = (t.cursor + i) % kCount;
        if (t.slots[slot].refs == 0) {
            t.slots[slot] = Entry{std::string(text), 1};
            t.byText.emplace(std::string(text), slot);
            t.cursor = (slot + 1) % kCount;
            return Atom(static_cast<std::uint16_t>(kFirst + slot));
        }
    }
    return kNoAtom;
}

std::optional<std::string> globalGetAtomName(Atom atom)
{
    auto slot = slotOf(atom);
    if (!slot)
        return std::nullopt;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const Entry &e = t.slots[*slot];
    if (e.refs == 0)
        return std::nullopt;
    return e.text;
}

bool globalDeleteAtom(Atom atom)
{
    auto slot = slotOf(atom);
    if (!slot)
        return false;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Entry &e = t.slots[*slot];
    if (e.refs == 0)
        return false;
    if (--e.refs == 0) {
        t.byText.erase(e.text);
        e.text.clear();
    }
    return true;
}

} // namespace winmsg
