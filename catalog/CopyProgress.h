#pragma once

#include <string>

// What the stores need of the copy-progress window ("Copying files"): the
// window implements it, tests use a recording fake. All calls come from the
// UI thread, inside the copy loops of CopyTitleFile,
// TRAInfoManager::CopyTitlesToFolder and TRAInfoManager::ExportToPlayerFolder.
// The caller owns the window, sets the overall bar's maximum, shows it and
// frees it; the stores only step it. The stores accept a null pointer and then
// copy without progress and without a way to cancel.
class TCopyProgress {
public:
    virtual ~TCopyProgress() = default;

    // The bare file name of the file being copied now.
    virtual void SetFileName(const std::string &name) = 0;
    // Restarts the per-file bar with `steps` steps (at least 1).
    virtual void StartFile(int steps) = 0;
    // One step of the per-file bar; also lets pending window events run, so
    // that the Cancel button is seen between chunks.
    virtual void StepFile() = 0;
    // One step of the overall bar.
    virtual void StepOverall() = 0;
    // True once the user pressed Cancel.
    virtual bool Cancelled() const = 0;
    // Lets pending window events run (between titles).
    virtual void ProcessPendingEvents() = 0;
};
