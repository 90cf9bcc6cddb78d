#pragma once

// Drives the main window's export dialogs in-process: a script answers the
// modal forms of a run in order, as a user would.

#include "dialogs/SelDirCode.h"
#include "mainwindow/ExportJKXCode.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

namespace exportscript {

// Answers the modal forms of a run in order: each step names the form's
// object name and what to do with it.
class FormScript {
public:
    struct Step {
        QString form;
        std::function<void(QDialog *)> act;
    };
    explicit FormScript(std::vector<Step> steps) : m_steps(steps.begin(), steps.end())
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (m_steps.empty() || !dialog || !dialog->isVisible() || dialog->objectName() != m_steps.front().form)
                return;
            const Step step = m_steps.front();
            m_steps.pop_front();
            seen.push_back(dialog->objectName() + ": " + dialog->windowTitle());
            // Outside this timer's handler: a timer is not re-entered, and
            // the step may open the next form modally.
            QPointer<QDialog> target(dialog);
            QTimer::singleShot(0, dialog, [step, target] {
                if (target)
                    step.act(target);
            });
        });
        m_timer.start();
    }
    bool done() const { return m_steps.empty(); }
    std::vector<QString> seen;

private:
    std::deque<Step> m_steps;
    QTimer m_timer;
};

// "&Proceed" in the export dialog.
inline FormScript::Step proceed()
{
    return {"ExportJKXFrm", [](QDialog *d) { static_cast<TExportJKXFrm *>(d)->Button2->click(); }};
}

// The folder picker: goes to `folder` and presses OK.
inline FormScript::Step pick(const std::filesystem::path &folder)
{
    return {"SelDirFrm", [folder](QDialog *d) {
                auto *picker = static_cast<TSelDirFrm *>(d);
                picker->DirectoryListBox1->SetDirectory(QString::fromStdString(folder.string()));
                picker->BitBtn2->click();
            }};
}

} // namespace exportscript
