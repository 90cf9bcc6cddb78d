// Copy to disk: the folder picker, then the copy under the progress window.

#include "player/JukecrateMainCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/CopyProgressCode.h"
#include "dialogs/SelDirCode.h"

bool TJukecrateFrm::SelectCopyFolder(int64_t neededBytes, std::string &folder)
{
    TSelDirFrm picker(this);
    picker.setWindowTitle(QStringLiteral("Select drive and directory"));
    picker.NeededBytes = neededBytes;
    CenterForm(&picker);
    if (vcl::messagePresenter().presentForm(picker) != QDialog::Accepted)
        return false;
    folder = picker.Directory().toStdString();
    return true;
}

bool TJukecrateFrm::CopyTitles(const std::string &folder, const std::vector<std::string> &ids,
                               std::vector<std::string> &notCopied)
{
    TCopyProgressFrm progress(this);
    progress.SetOverallMax(int(ids.size()));
    CenterForm(&progress);
    progress.SetAnimate(true);
    progress.show();
    try {
        // The store copies only the files its confinement allows.
        notCopied = RAInfoManager->CopyTitlesToFolder(folder, ids, &progress);
    } catch (...) {
        progress.hide();
        throw;
    }
    progress.hide();
    return progress.Cancelled();
}
