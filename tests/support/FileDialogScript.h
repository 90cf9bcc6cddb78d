#pragma once

// Drives the file dialog while a window under test shows it modally: the
// action runs once a TSaveFrm is the active modal window. For the tests of
// every window that lets the user choose a file.

#include "dialogs/SaveCode.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace testsupport {

class FileDialogScript {
public:
    explicit FileDialogScript(std::function<void(TSaveFrm &)> act)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, act = std::move(act)] {
            auto *dialog = qobject_cast<TSaveFrm *>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                m_timer.stop();
                shown = true;
                act(*dialog);
            }
        });
        m_timer.start();
    }
    bool shown = false;

private:
    QTimer m_timer;
};

// As a user does it: opens the file's folder in the tree, selects the file
// in the list when it is listed (else types its name) and presses OK.
void chooseFile(TSaveFrm &dialog, const QString &path);
// Closes the dialog with Cancel.
void cancelDialog(TSaveFrm &dialog);

} // namespace testsupport
