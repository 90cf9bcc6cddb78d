/*
 * Keeps artist, title and track titles per disc in an INI file under the Windows folder, reading
 * the file anew for each query and changing it through withIniFile. SetIniFileName comes first,
 * since it sets the path and the refusal state that later reads and writes consult. SelectDisc
 * then sets the disc and track count that the getters, setters and LoadTrackTitles work on. A
 * refused folder turns reads into their default texts and writes into no-ops.
 */
#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <filesystem>

using platform::IniFile;
using namespace catalog;

namespace {

// The file as the store reads it: nothing at all from a refused folder.
IniFile loadStore(const std::string &path, bool refused)
{
    if (refused)
        return IniFile();
    return IniFile(path, IniFile::Links::Replace);
}

} // namespace

TCDInfoManager::TCDInfoManager() = default;

void TCDInfoManager::SetIniFileName(const std::string &fileName)
{
    m_iniFileName = fileName;
    const std::filesystem::path folder = platform::windowsFolder();
    m_fullPath = joinFolder(folder.string(), fileName);
    // A folder that cannot be used otherwise shows in the file's own error
    // at the first read or write.
    std::string why;
    // A refusal belongs to one folder check, so setting the name again gives the store a fresh
    // start.
    m_refusal.clear();
    if (folder.empty())
        m_refusal = "no home folder is known";
    else if (platform::privateFolderAllowed(folder, &why) == platform::PrivateFolder::Foreign)
        m_refusal = why;
}

bool TCDInfoManager::prepareWrite()
{
    if (!m_refusal.empty())
        return false;
    // The per-user Windows folder may not exist yet, where the real one
    // always did; the first write makes it.
    std::string why;
    // Only Foreign counts as a refusal here; after any other result the write goes ahead.
    if (platform::makePrivateFolder(std::filesystem::path(m_fullPath).parent_path(), &why) !=
        platform::PrivateFolder::Foreign)
        return true;
    // Stored before the throw, so later writes return false at the top and later reads see an
    // empty store.
    m_refusal = why;
    throw ECatalogError(m_refusal);
}

// The caller's count wins over the stored one: a known disc stored with 10 tracks but selected
// with 12 keeps its entry, and tracks 10 and 11 read "No title information".
void TCDInfoManager::SelectDisc(const std::string &disc, int numTracks)
{
    m_currentDisc = disc;
    m_numTracks = numTracks;
    if (!IsKnownDisc(disc))
        CreateDiscEntry(disc, numTracks);
    LoadTrackTitles();
}

bool TCDInfoManager::IsKnownDisc(const std::string &disc) const
{
    return loadStore(m_fullPath, !m_refusal.empty()).readInteger(disc, "EntryType", -1) == 1;
}

void TCDInfoManager::CreateDiscEntry(const std::string &disc, int numTracks)
{
    if (!prepareWrite())
        return;
    withIniFile(m_fullPath, IniFile::Links::Replace, [&](IniFile &ini) {
        ini.writeInteger(disc, "EntryType", 1);
        // A matching count means the titles already there fit the disc and must not be overwritten
        // by placeholders.
        if (ini.readInteger(disc, "numtracks", -1) == numTracks)
            return;
        ini.writeString(disc, "artist", "New artist");
        ini.writeString(disc, "title", "New title");
        ini.writeInteger(disc, "numtracks", numTracks);
        // Keys and order count from 0, the shown names from 1: three tracks give "Track 1" to
        // "Track 3" under keys 0 to 2, and the order "0 1 2".
        std::string order;
        for (int i = 0; i < numTracks; ++i) {
            ini.writeString(disc, std::to_string(i), "Track " + std::to_string(i + 1));
            if (i > 0)
                order += ' ';
            order += std::to_string(i);
        }
        // Cut at 255 characters the order of a long disc would end in a
        // broken track number.
        ini.writePath(disc, "order", order);
        ini.writeInteger(disc, "numplay", numTracks);
    });
}

const TStringList &TCDInfoManager::LoadTrackTitles()
{
    m_trackTitles.clear();
    const IniFile ini = loadStore(m_fullPath, !m_refusal.empty());
    for (int i = 0; i < m_numTracks; ++i)
        m_trackTitles.push_back(ini.readString(m_currentDisc, std::to_string(i), "No title information"));
    return m_trackTitles;
}

std::string TCDInfoManager::GetArtist() const
{
    return loadStore(m_fullPath, !m_refusal.empty()).readString(m_currentDisc, "artist", "New Artist");
}

std::string TCDInfoManager::GetTitle() const
{
    return loadStore(m_fullPath, !m_refusal.empty()).readString(m_currentDisc, "title", "New Title");
}

void TCDInfoManager::SetArtist(const std::string &artist)
{
    if (!prepareWrite())
        return;
    withIniFile(m_fullPath, IniFile::Links::Replace,
                [&](IniFile &ini) { ini.writeString(m_currentDisc, "Artist", artist); });
}

void TCDInfoManager::SetTitle(const std::string &title)
{
    if (!prepareWrite())
        return;
    withIniFile(m_fullPath, IniFile::Links::Replace,
                [&](IniFile &ini) { ini.writeString(m_currentDisc, "Title", title); });
}

void TCDInfoManager::SetTrackTitles(const TStringList &titles)
{
    // Checked before prepareWrite, so a wrong count throws even when the folder is refused. A
    // negative track count is taken as 0 and accepts only an empty list.
    if (titles.size() != size_t(std::max(m_numTracks, 0)))
        throw ECatalogError("Incorrect number of titles");
    if (!prepareWrite())
        return;
    // Only the file changes here; TrackTitles keeps its earlier texts until LoadTrackTitles runs
    // again.
    withIniFile(m_fullPath, IniFile::Links::Replace, [&](IniFile &ini) {
        for (size_t i = 0; i < titles.size(); ++i)
            ini.writeString(m_currentDisc, std::to_string(i), titles[i]);
    });
}
