#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <unistd.h>

using platform::IniFile;
using namespace catalog;

namespace {

const char NoData[] = "No data";
const char DataFileName[] = "JukecrateRAData.ini";

// A title's file as the store deletes and saves it: a name without folder
// part lies in the program's folder.
std::string resolveInProgramFolder(const std::string &fileName)
{
    if (hasFolderPart(fileName))
        return fileName;
    return joinFolder(platform::programFolder().string(), fileName);
}

std::vector<std::string> splitLines(const std::string &bytes)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

} // namespace

std::string TRAInfoManager::AddTitle(const std::string &author, const std::string &title,
                                     const std::string &length, const std::string &streamMode,
                                     const std::string &copyright, const std::string &fileName,
                                     int32_t fileSize, int32_t seconds)
{
    return withIniFile(m_iniFileName, [&](IniFile &ini) {
        const std::vector<std::string> names = ini.sectionNames();
        const int64_t last = names.empty() ? 0 : idValueOrThrow(names.back());
        // The last section decides, as the stored catalogues expect; an id
        // that is already taken (sections out of order) would overwrite
        // another title, so then the highest id + 1 is used.
        const std::string id = freeId(ini, last + 1);
        ini.writeString(id, "Author", author);
        ini.writeString(id, "Title", title);
        ini.writeString(id, "Length", length);
        ini.writeString(id, "StreamMode", streamMode);
        ini.writeString(id, "Copyright", copyright);
        ini.writePath(id, "FileName", fileName);
        ini.writeInteger(id, "FileSize", fileSize);
        ini.writeInteger(id, "Seconds", seconds);
        return id;
    });
}

bool TRAInfoManager::EditTitle(const std::string &id, const std::string &author,
                               const std::string &title, const std::string &copyright)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        ini.writeString(id, "Author", author);
        ini.writeString(id, "Title", title);
        ini.writeString(id, "Copyright", copyright);
    });
    return true;
}

void TRAInfoManager::DeleteTitle(const std::string &id)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        const std::string file = resolveInProgramFolder(ini.readPath(id, "FileName", ""));
        // unlink, not remove: an empty name must never take a folder with it.
        (void)::unlink(file.c_str());
        try {
            ini.eraseSection(id);
        } catch (...) {
        }
    });
}

void TRAInfoManager::GetTitleInfo(const std::string &id, std::string &author, std::string &title,
                                  std::string &length, std::string &streamMode,
                                  std::string &copyright, std::string &fileName,
                                  int32_t &fileSize, int32_t &seconds) const
{
    const IniFile ini(m_iniFileName);
    author = ini.readString(id, "Author", NoData);
    title = ini.readString(id, "Title", NoData);
    length = ini.readString(id, "Length", NoData);
    streamMode = ini.readString(id, "StreamMode", NoData);
    copyright = ini.readString(id, "Copyright", NoData);
    fileName = ini.readPath(id, "FileName", NoData);
    fileSize = ini.readInteger(id, "FileSize", 0);
    seconds = ini.readInteger(id, "Seconds", 0);
}

void TRAInfoManager::LoadAllTitles(TStringList &ids, TStringList &authors, TStringList &titles,
                                   TStringList &lengths, TStringList &streamModes,
                                   TStringList &copyrights, TStringList &fileNames,
                                   TStringList &fileSizes, TStringList &seconds) const
{
    for (TStringList *list : {&ids, &authors, &titles, &lengths, &streamModes, &copyrights,
                              &fileNames, &fileSizes, &seconds})
        list->clear();
    const IniFile ini(m_iniFileName);
    std::vector<std::string> names = ini.sectionNames();
    for (TStringList *list : {&authors, &titles, &lengths, &streamModes, &copyrights, &fileNames,
                              &fileSizes, &seconds})
        list->reserve(names.size());
    for (std::string &id : names) {
        authors.push_back(ini.readString(id, "Author", NoData));
        titles.push_back(ini.readString(id, "Title", NoData));
        lengths.push_back(ini.readString(id, "Length", NoData));
        streamModes.push_back(ini.readString(id, "StreamMode", NoData));
        copyrights.push_back(ini.readString(id, "Copyright", NoData));
        fileNames.push_back(ini.readPath(id, "FileName", NoData));
        fileSizes.push_back(std::to_string(ini.readInteger(id, "FileSize", 0)));
        seconds.push_back(std::to_string(ini.readInteger(id, "Seconds", 0)));
    }
    ids = std::move(names);
}

void TRAInfoManager::ListTitleIds(TStringList &ids) const
{
    ids = IniFile(m_iniFileName).sectionNames();
}

// Sum of an integer key over the listed titles; 0 without reading the file
// for an empty list.
static int64_t sumOfKey(const std::string &file, const char *key, const TStringList &ids)
{
    if (ids.empty())
        return 0;
    const IniFile ini(file);
    int64_t total = 0;
    for (const std::string &id : ids)
        total += ini.readInteger(id, key, 0);
    return total;
}

int64_t TRAInfoManager::TotalSeconds(const TStringList &ids) const
{
    return sumOfKey(m_iniFileName, "Seconds", ids);
}

int64_t TRAInfoManager::TotalFileSize(const TStringList &ids) const
{
    return sumOfKey(m_iniFileName, "FileSize", ids);
}

void TRAInfoManager::PurgeMissingFiles(const std::string &folder)
{
    const std::string base = platform::trim(folder);
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        for (const std::string &id : ini.sectionNames()) {
            const std::string file = ini.readPath(id, "FileName", "-");
            // A folder prefix in front of a full path never named a file.
            const bool inFolder = !base.empty() && !file.empty() && file.front() != '/' &&
                                  fileExists(joinFolder(base, file));
            if (inFolder || fileExists(file))
                continue;
            ini.eraseSection(id);
        }
    });
}

void TRAInfoManager::CopyTitlesToFolder(const std::string &destination, const TStringList &ids,
                                        TCopyProgress *progress) const
{
    if (ids.empty())
        return;
    std::vector<std::string> files;
    {
        const IniFile ini(m_iniFileName);
        for (const std::string &id : ids)
            files.push_back(resolveInProgramFolder(ini.readPath(id, "FileName", "-")));
    }
    for (const std::string &file : files) {
        if (!fileExists(file))
            continue;
        CopyTitleFile(file, destination, progress);
        if (progress) {
            progress->StepOverall();
            progress->ProcessPendingEvents();
            if (progress->Cancelled())
                break;
        }
    }
}

void TRAInfoManager::ExportToPlayerFolder(const std::string &folder, const TStringList &ids,
                                          TCopyProgress *progress, bool append) const
{
    if (ids.empty())
        return;
    const std::string dataFile = joinFolder(folder, DataFileName);
    std::vector<std::string> out;
    if (append) {
        // A data file that exists but cannot be read is reported, not
        // replaced: it holds the records of the earlier exports.
        std::string bytes;
        if (platform::readWholeFile(dataFile, bytes))
            out = splitLines(bytes);
    }
    const IniFile titles(m_iniFileName);
    auto cancelled = [&] { return progress && progress->Cancelled(); };
    for (const std::string &id : ids) {
        if (cancelled())
            break;
        std::vector<std::string> lines = titles.sectionLines(id);
        out.push_back("[" + id + "]");
        if (progress)
            progress->StepOverall();
        if (lines.size() < 6)
            throw EListError("List index out of bounds (5)");
        const std::string &fileLine = lines[5];
        const size_t eq = fileLine.find('=');
        const std::string source = eq == std::string::npos ? fileLine : fileLine.substr(eq + 1);
        lines[5] = CopyTitleFile(source, folder, progress);
        out.insert(out.end(), lines.begin(), lines.end());
        if (progress)
            progress->ProcessPendingEvents();
    }
    if (cancelled())
        return;
    std::string bytes;
    for (const std::string &line : out) {
        bytes += line;
        bytes += "\r\n";
    }
    platform::saveFileAtomically(dataFile, bytes);
}
