// Copy to disk's folder picker and progress window.

#include "player/JukecrateMainCode.h"

#include "catalog/CDInfoManager.h"

bool TJukecrateFrm::SelectCopyFolder(int64_t, std::string &)
{
    // The folder picker is not part of this program yet.
    return false;
}

bool TJukecrateFrm::CopyTitles(const std::string &folder, const std::vector<std::string> &ids)
{
    RAInfoManager->CopyTitlesToFolder(folder, ids, nullptr);
    return false;
}
