#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <filesystem>

using platform::IniFile;
using namespace catalog;

namespace {

// The per-user Windows folder may not exist yet, where the real one always
// did; the first write makes it.
void makeFolderOf(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

} // namespace

TCDInfoManager::TCDInfoManager() = default;

void TCDInfoManager::SetIniFileName(const std::string &fileName)
{
    m_iniFileName = fileName;
    m_fullPath = joinFolder(platform::windowsFolder().string(), fileName);
}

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
    return IniFile(m_fullPath).readInteger(disc, "EntryType", -1) == 1;
}

void TCDInfoManager::CreateDiscEntry(const std::string &disc, int numTracks)
{
    makeFolderOf(m_fullPath);
    withIniFile(m_fullPath, [&](IniFile &ini) {
        ini.writeInteger(disc, "EntryType", 1);
        if (ini.readInteger(disc, "numtracks", -1) == numTracks)
            return;
        ini.writeString(disc, "artist", "New artist");
        ini.writeString(disc, "title", "New title");
        ini.writeInteger(disc, "numtracks", numTracks);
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
    const IniFile ini(m_fullPath);
    for (int i = 0; i < m_numTracks; ++i)
        m_trackTitles.push_back(ini.readString(m_currentDisc, std::to_string(i), "No title information"));
    return m_trackTitles;
}

std::string TCDInfoManager::GetArtist() const
{
    return IniFile(m_fullPath).readString(m_currentDisc, "artist", "New Artist");
}

std::string TCDInfoManager::GetTitle() const
{
    return IniFile(m_fullPath).readString(m_currentDisc, "title", "New Title");
}

void TCDInfoManager::SetArtist(const std::string &artist)
{
    makeFolderOf(m_fullPath);
    withIniFile(m_fullPath, [&](IniFile &ini) { ini.writeString(m_currentDisc, "Artist", artist); });
}

void TCDInfoManager::SetTitle(const std::string &title)
{
    makeFolderOf(m_fullPath);
    withIniFile(m_fullPath, [&](IniFile &ini) { ini.writeString(m_currentDisc, "Title", title); });
}

void TCDInfoManager::SetTrackTitles(const TStringList &titles)
{
    if (titles.size() != size_t(std::max(m_numTracks, 0)))
        throw ECatalogError("Incorrect number of titles");
    makeFolderOf(m_fullPath);
    withIniFile(m_fullPath, [&](IniFile &ini) {
        for (size_t i = 0; i < titles.size(); ++i)
            ini.writeString(m_currentDisc, std::to_string(i), titles[i]);
    });
}
