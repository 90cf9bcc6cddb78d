#pragma once

// The stand-in for the system's dial-up networking (the phone book and its
// connections) as the CDDB and mail windows use it. Linux machines are
// online through their own network set-up, so the process's dial-up
// normally offers a single entry that is always connected; tests put a
// scripted phone book in its place. UI thread only.

#include <functional>
#include <string>
#include <vector>

namespace platform::net {

class DialUp {
public:
    // How long a dial may take before it fails, in milliseconds.
    static constexpr int DefaultDialTimeoutMs = 120000;

    virtual ~DialUp() = default;

    // The names of the phone book's entries, in its order (the first is
    // entry 1 of a dial-up choice; 0 means "no dial-up").
    virtual std::vector<std::string> PhoneBook() const = 0;
    // Whether a connection made through the named entry is up; false for a
    // name the phone book does not have.
    virtual bool Connected(const std::string &entry) const = 0;

    // Dials the entry and waits until its connection is up, the dial failed
    // or `timeoutMs` passed, running the calling thread's Qt event loop
    // meanwhile (windows keep painting and their buttons work). Returns an
    // empty text when the connection is up, else the error's text. The
    // connection is left up; nothing hangs up. OnStatusChange is called on
    // the calling thread as the dial proceeds.
    [[nodiscard]] std::string Dial(const std::string &entry, int timeoutMs = DefaultDialTimeoutMs);

    // The entry being dialled and a short state text ("Dialing", "Connected").
    std::function<void(const std::string &entry, const std::string &status)> OnStatusChange;

protected:
    // Dials an entry the phone book has; the same result as Dial.
    virtual std::string doDial(const std::string &entry, int timeoutMs) = 0;
    void statusChanged(const std::string &entry, const std::string &status);
};

// The default: one entry, always connected, whose dial succeeds at once.
class AlwaysConnectedDialUp : public DialUp {
public:
    static constexpr const char *EntryName = "Direct connection";
    std::vector<std::string> PhoneBook() const override { return {EntryName}; }
    bool Connected(const std::string &entry) const override { return entry == EntryName; }

protected:
    std::string doDial(const std::string &entry, int timeoutMs) override;
};

// For tests: a phone book of given entries. A dial takes the entry's delay
// (with the event loop running), then fails with its error text or brings
// its connection up.
class ScriptedDialUp : public DialUp {
public:
    struct Entry {
        std::string Name;
        bool Connected = false;
        std::string DialError; // empty: the dial succeeds
        int DialDelayMs = 0;
    };

    // Puts itself in place as the process's dial-up; the destructor puts
    // the previous one back.
    explicit ScriptedDialUp(std::vector<Entry> entries);
    ~ScriptedDialUp() override;
    ScriptedDialUp(const ScriptedDialUp &) = delete;
    ScriptedDialUp &operator=(const ScriptedDialUp &) = delete;

    std::vector<std::string> PhoneBook() const override;
    bool Connected(const std::string &entry) const override;

    std::vector<Entry> Entries;
    // The entries dialled so far, in order.
    std::vector<std::string> Dialled;

protected:
    std::string doDial(const std::string &entry, int timeoutMs) override;

private:
    DialUp *m_previous;
};

// The process's dial-up: the always-connected one unless a test put another
// in place.
DialUp &dialUp();
// Puts a dial-up in place (nullptr: back to the default); returns the old
// one, which the caller keeps owning.
DialUp *setDialUp(DialUp *dialUp);

} // namespace platform::net
