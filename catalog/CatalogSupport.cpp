/*
 * Small id and path helpers for the catalogue stores. Ids are section names read as 32-bit decimal
 * numbers; freeId picks an unused one without reserving it, so the caller must write the section
 * before asking again. The path helpers work on the text alone, and only fileExists looks at the
 * disk.
 */
#include "catalog/CatalogSupport.h"

#include "catalog/CDInfoManager.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace catalog {

std::optional<int32_t> idValue(std::string_view text) { return platform::decimalInt32(text); }

int32_t idValueOrThrow(std::string_view text)
{
    if (auto value = idValue(text))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::string freeId(const platform::IniFile &ini, int64_t preferred)
{
    constexpr int64_t Max = std::numeric_limits<int32_t>::max();
    auto isFree = [&](int64_t id) { return id >= 1 && id <= Max && !ini.sectionExists(std::to_string(id)); };
    if (isFree(preferred))
        return std::to_string(preferred);
    // Counted in 64 bits, so highest + 1 may pass the 32-bit limit without overflowing and isFree
    // refuses it. With sections 1 and 2147483647 and no usable preferred id, the last loop returns
    // 2.
    int64_t highest = 0;
    ini.forEachSectionName([&](std::string_view name) {
        if (auto value = idValue(name))
            highest = std::max<int64_t>(highest, *value);
    });
    if (isFree(highest + 1))
        return std::to_string(highest + 1);
    for (int64_t id = 1;; ++id)
        if (isFree(id))
            return std::to_string(id);
}

bool hasFolderPart(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash != std::string::npos && !platform::trim(path.substr(0, slash + 1)).empty();
}

std::string bareFileName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool fileExists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace catalog
