/*
 * Keeps playlists in an ini file, one section per playlist, with PlayListName, Count, Seconds and
 * the title ids under the keys "0", "1" and so on. Readers open the file anew for each call, while
 * changes run inside withIniFile. An edit of one list's entries reads them all, alters them in
 * memory and hands them to SetPlayListTitles. Edits across playlists go through dropEntries
 * instead. Both paths end in writePlayList, which replaces the whole section, so Count, Seconds
 * and the numbered keys change together.
 */
#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"
#include "platform/base/Errors.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <unordered_set>

using platform::IniFile;
using namespace catalog;

namespace {

// Values outside the range stick to the nearest limit instead of wrapping: 3000000000 becomes
// 2147483647.
int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The playlist's entries in order; a missing entry key gives "".
TStringList entriesOf(const IniFile &ini, std::string_view id)
{
    // A damaged Count can be far larger than the section; no more entries
    // than the section has lines are made up, so memory stays bounded.
    const int64_t count = std::min<int64_t>(ini.readInteger(id, "Count", 0), int64_t(ini.lineCount(id)));
    TStringList titleIds;
    // With Count 1000 in a section of 8 lines this makes 8 entries; a negative Count makes none.
    for (int64_t i = 0; i < count; ++i)
        titleIds.push_back(ini.readString(id, std::to_string(i), ""));
    return titleIds;
}

// Ids compare without regard to ASCII case; hashed folded, so no lower-case
// copy is made per id or entry.
struct FoldedHash {
    // Must fold exactly the letters FoldedEqual treats as equal, or equal ids would land in
    // different buckets and lookups would miss them. "AB12" and "ab12" give the same hash.
    size_t operator()(std::string_view text) const
    {
        size_t hash = 14695981039346656037ull;
        for (char c : text)
            hash = (hash ^ size_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 1099511628211ull;
        return hash;
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const { return platform::equalsNoCase(a, b); }
};
using IdSet = std::unordered_set<std::string_view, FoldedHash, FoldedEqual>;

} // namespace

void TRAListManager::showMessage(const std::string &text) const
{
    // Without a callback the text goes to the error stream, so a message is not lost.
    if (m_showMessage)
        m_showMessage(text);
    else
        std::cerr << text << '\n';
}

std::string TRAListManager::AddPlayList(const std::string &name)
{
    return withIniFile(m_iniFileName, [&](IniFile &ini) {
        // The search for a new id starts above the highest one in use: ids with the values 3 and 7
        // start it at 8, an empty file at 1. If idValueOrThrow throws for a section name, the
        // exception leaves before anything is written.
        int64_t highest = 0;
        ini.forEachSectionName(
            [&](std::string_view section) { highest = std::max<int64_t>(highest, idValueOrThrow(section)); });
        const std::string id = freeId(ini, highest + 1);
        ini.writeString(id, "PlayListName", name);
        // Seconds is not written yet; readers take 0 for it until titles are set.
        ini.writeInteger(id, "Count", 0);
        return id;
    });
}

void TRAListManager::RenamePlayList(const std::string &id, const std::string &name)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) { ini.writeString(id, "PlayListName", name); });
}

void TRAListManager::DeletePlayList(const std::string &id)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        // An erase that throws is swallowed, so the lambda still returns normally to withIniFile.
        try {
            ini.eraseSection(id);
        } catch (...) {
        }
    });
}

void TRAListManager::LoadAllPlayLists(TStringList &ids, TStringList &names, TStringList &counts,
                                      TStringList &seconds) const
{
    // The four lists run in parallel: index i in each belongs to the same playlist. They are
    // cleared first so that old content cannot shift them.
    ids.clear();
    names.clear();
    counts.clear();
    seconds.clear();
    // The order here fixes the indexes into values below; a new key belongs at the end.
    constexpr std::string_view Keys[] = {"PlayListName", "Count", "Seconds"};
    IniFile(m_iniFileName).forEachSection(Keys, [&](std::string_view id, std::span<const platform::IniValue> values) {
        ids.emplace_back(id);
        names.emplace_back(values[0].textView(""));
        counts.push_back(values[1].decimal(0));
        seconds.push_back(values[2].decimal(0));
    });
}

void TRAListManager::ListPlayListIds(TStringList &ids) const
{
    ids = IniFile(m_iniFileName).sectionNames();
}

void TRAListManager::GetPlayListTitles(const std::string &id, TStringList &titleIds) const
{
    titleIds = entriesOf(IniFile(m_iniFileName), id);
}

int32_t TRAListManager::GetPlayListCount(const std::string &id) const
{
    // The fallback -1 lets a caller tell a playlist without a Count from an empty one, which has
    // 0.
    return IniFile(m_iniFileName).readInteger(id, "Count", -1);
}

int32_t TRAListManager::GetPlayListInfo(const std::string &id, std::string &name, int32_t &seconds) const
{
    const IniFile ini(m_iniFileName);
    name = ini.readString(id, "PlayListName", "");
    seconds = ini.readInteger(id, "Seconds", 0);
    return ini.readInteger(id, "Count", -1);
}

void TRAListManager::SetPlayListTitles(const std::string &id, const TStringList &titleIds)
{
    // Stays empty when the total cannot be computed; writePlayList then keeps the stored Seconds.
    std::optional<int64_t> total;
    try {
        // Thrown inside the try, so a missing title store takes the same path as a failed sum: a
        // message, and the entries are still saved.
        if (!m_titles)
            throw ECatalogError("The playlist store is not linked to a title store");
        total = m_titles->TotalSeconds(titleIds);
    } catch (...) {
        showMessage("Seconds");
    }
    withIniFile(m_iniFileName, [&](IniFile &ini) { writePlayList(ini, id, titleIds, total); });
}

void TRAListManager::writePlayList(IniFile &ini, const std::string &id, const TStringList &titleIds,
                                   std::optional<int64_t> totalSeconds) const
{
    // The name has to be read before the section is erased, since it is not passed in and would
    // otherwise be gone.
    std::string name;
    try {
        name = ini.readString(id, "PlayListName", "");
    } catch (...) {
        showMessage("Name");
    }
    // Without a fresh total the last one computed is the best there is.
    const int32_t seconds = totalSeconds ? clampToInt32(*totalSeconds) : ini.readInteger(id, "Seconds", 0);
    // Erasing first removes leftover numbered keys. A list cut from 5 entries to 3 would otherwise
    // keep the keys "3" and "4".
    try {
        ini.eraseSection(id);
    } catch (...) {
    }
    try {
        ini.writeString(id, "PlayListName", name);
    } catch (...) {
        showMessage("WriteString:  " + platform::exceptionText(std::current_exception()));
    }
    // Each group of keys has its own try, so a failure in one is reported and the rest is still
    // attempted.
    try {
        ini.writeInteger(id, "Count", clampToInt32(int64_t(titleIds.size())));
        ini.writeInteger(id, "Seconds", seconds);
    } catch (...) {
        showMessage("Write integer: " + platform::exceptionText(std::current_exception()));
    }
    for (size_t i = 0; i < titleIds.size(); ++i)
        ini.writeString(id, std::to_string(i), titleIds[i]);
}

void TRAListManager::RemoveTitleFromPlayList(const std::string &playListId, const std::string &titleId)
{
    TStringList entries;
    GetPlayListTitles(playListId, entries);
    // Takes out every occurrence of the title, unlike DeletePlayListTitle, which removes a single
    // position.
    std::erase_if(entries, [&](const std::string &entry) { return platform::equalsNoCase(entry, titleId); });
    SetPlayListTitles(playListId, entries);
}

void TRAListManager::RemoveTitleEverywhere(const std::string &titleId)
{
    // Every playlist is rewritten, so their relative order stays.
    dropEntries([&](std::string_view entry) { return platform::equalsNoCase(entry, titleId); }, true);
}

bool TRAListManager::NamesTitle(const std::string &titleId) const
{
    const IniFile ini(m_iniFileName);
    // The callback has no way to end the walk, so once a match is found the remaining sections are
    // passed over without reading their entries.
    bool named = false;
    ini.forEachSectionName([&](std::string_view id) {
        if (!named)
            for (const std::string &entry : entriesOf(ini, id))
                named = named || platform::equalsNoCase(entry, titleId);
    });
    return named;
}

void TRAListManager::DeletePlayListTitle(const std::string &playListId, int index)
{
    TStringList entries;
    GetPlayListTitles(playListId, entries);
    // An index out of range removes nothing, but the list is still written back with a fresh
    // total.
    if (index >= 0 && size_t(index) < entries.size())
        entries.erase(entries.begin() + index);
    SetPlayListTitles(playListId, entries);
}

void TRAListManager::KeepOnlyTitles(const std::string &playListId, const TStringList &validIds)
{
    // The set holds views into the strings of validIds, which must stay unchanged while it is
    // used.
    const IdSet valid(validIds.begin(), validIds.end());
    TStringList entries;
    GetPlayListTitles(playListId, entries);
    // If nothing was dropped the file is not written at all.
    const size_t before = entries.size();
    std::erase_if(entries, [&](const std::string &entry) { return !valid.count(entry); });
    if (entries.size() != before)
        SetPlayListTitles(playListId, entries);
}

void TRAListManager::PurgeAllPlayLists(const std::function<bool()> &stop)
{
    if (!m_titles)
        throw ECatalogError("The playlist store is not linked to a title store");
    TStringList validIds;
    m_titles->ListTitleIds(validIds);
    // With no known titles every entry would count as invalid and all playlists would be emptied,
    // so nothing is purged.
    if (validIds.empty())
        return;
    const IdSet valid(validIds.begin(), validIds.end());
    if (stop && stop())
        return;
    dropEntries([&](std::string_view entry) { return !valid.count(entry); }, false, stop);
}

void TRAListManager::dropEntries(const std::function<bool(std::string_view entry)> &drop, bool rewriteAll,
                                 const std::function<bool()> &stop)
{
    // One reading and one write of each file for all playlists: a file of
    // many playlists must not be read again per playlist.
    std::optional<IniFile> titles; // read at the first playlist that changes
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        for (const std::string &id : ini.sectionNames()) {
            // Stopping leaves the loop without an exception, so lists already rewritten stay
            // changed and the later ones stay as they were.
            if (stop && stop())
                break;
            TStringList entries = entriesOf(ini, id);
            const size_t before = entries.size();
            std::erase_if(entries, [&](const std::string &entry) { return drop(entry); });
            if (entries.size() == before && !rewriteAll)
                continue;
            // An empty playlist's total needs no title file.
            std::optional<int64_t> total = 0;
            try {
                if (!entries.empty() && !m_titles)
                    throw ECatalogError("The playlist store is not linked to a title store");
                // If opening throws, titles stays empty and the next changed playlist tries again.
                if (!entries.empty() && !titles)
                    titles.emplace(m_titles->IniFileName());
                // A title without Seconds adds 0: entries of 200, none and 180 give 380. The sum
                // is 64-bit and is clamped only when written.
                for (const std::string &entry : entries)
                    *total += titles->readInteger(entry, "Seconds", 0);
            } catch (...) {
                // A partial sum must not be stored; without a total, writePlayList keeps the old
                // Seconds.
                total.reset();
                showMessage("Seconds");
            }
            writePlayList(ini, id, entries, total);
        }
    });
}
