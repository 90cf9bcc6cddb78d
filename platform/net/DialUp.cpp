/*
 * Keeps the process's current dial-up and implements two kinds: one whose dial succeeds at once
 * and one that plays through a list of entries. Dial checks the phone book, reports the state and
 * leaves the connecting to the virtual doDial. The current object is a plain pointer without a
 * lock or ownership, swapped by setDialUp and read by dialUp, where null stands for the built-in
 * instance.
 */
#include "platform/net/DialUp.h"

#include "platform/threads/Mailbox.h"

#include <QTimer>

#include <algorithm>

namespace platform::net {

namespace {

DialUp *g_current = nullptr;

AlwaysConnectedDialUp &defaultDialUp()
{
    static AlwaysConnectedDialUp instance;
    return instance;
}

} // namespace

std::string DialUp::Dial(const std::string &entry, int timeoutMs)
{
    const std::vector<std::string> book = PhoneBook();
    if (std::find(book.begin(), book.end(), entry) == book.end())
        return "The phone book has no entry \"" + entry + "\"";
    statusChanged(entry, "Dialing");
    std::string error = doDial(entry, timeoutMs);
    // On failure no further status is reported here: the error goes back only as the result.
    if (error.empty())
        statusChanged(entry, "Connected");
    return error;
}

void DialUp::statusChanged(const std::string &entry, const std::string &status)
{
    if (OnStatusChange)
        OnStatusChange(entry, status);
}

std::string AlwaysConnectedDialUp::doDial(const std::string &, int)
{
    return {};
}

ScriptedDialUp::ScriptedDialUp(std::vector<Entry> entries) : Entries(std::move(entries))
{
    // Null when the default was in place, which the destructor then restores. Nested instances
    // must go in reverse order of their making, or a pointer to a dead one is put back.
    m_previous = setDialUp(this);
}

ScriptedDialUp::~ScriptedDialUp()
{
    setDialUp(m_previous);
}

std::vector<std::string> ScriptedDialUp::PhoneBook() const
{
    std::vector<std::string> names;
    for (const Entry &e : Entries)
        names.push_back(e.Name);
    return names;
}

bool ScriptedDialUp::Connected(const std::string &entry) const
{
    return std::any_of(Entries.begin(), Entries.end(),
                       [&](const Entry &e) { return e.Name == entry && e.Connected; });
}

std::string ScriptedDialUp::doDial(const std::string &entry, int timeoutMs)
{
    Dialled.push_back(entry);
    auto it = std::find_if(Entries.begin(), Entries.end(), [&](const Entry &e) { return e.Name == entry; });
    const int delay = it->DialDelayMs;
    // A delay of 500 with a limit of 200 waits out the 200 and fails; a delay equal to the limit
    // still goes through.
    if (delay > timeoutMs) {
        processEventsUntil([] { return false; }, timeoutMs);
        return "The dial timed out";
    }
    if (delay > 0) {
        bool elapsed = false;
        QTimer::singleShot(delay, [&elapsed] { elapsed = true; });
        processEventsUntil([&] { return elapsed; });
    }
    // The entries may have changed while the loop ran; look again.
    it = std::find_if(Entries.begin(), Entries.end(), [&](const Entry &e) { return e.Name == entry; });
    if (it == Entries.end())
        return "The phone book has no entry \"" + entry + "\"";
    if (!it->DialError.empty())
        return it->DialError;
    it->Connected = true;
    return {};
}

DialUp &dialUp()
{
    return g_current ? *g_current : defaultDialUp();
}

DialUp *setDialUp(DialUp *dialUp)
{
    DialUp *old = g_current;
    g_current = dialUp;
    return old;
}

} // namespace platform::net
