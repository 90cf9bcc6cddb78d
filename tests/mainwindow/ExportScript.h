#pragma once

// Drives the main window's export dialogs in-process: a script answers the
// modal forms of a run in order, as a user would.

#include "dialogs/SelDirCode.h"
#include "mainwindow/ExportJKXCode.h"
#include "mainwindow/JKXChoiceCode.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace exportscript {

// What is done with the text naming a modal form that no script expects
// (its object name and caption): by default it goes to standard error; a
// test makes it a failure.
inline std::function<void(const std::string &)> &unexpectedFormReport()
{
    static std::function<void(const std::string &)> report = [](const std::string &form) {
        std::fprintf(stderr, "%s\n", form.c_str());
    };
    return report;
}

// Answers the modal forms of a run in order: each step names the form's
// object name and what to do with it. Several scripts may run at once (one
// inside another's step); a modal form that none of them expects next is
// reported at once (unexpectedFormReport), naming it, and rejected, so the
// run goes on to its end instead of waiting for an answer that never comes;
// done() is then false for every script that saw it.
class FormScript {
public:
    struct Step {
        QString form;
        std::function<void(QDialog *)> act;
    };
    explicit FormScript(std::vector<Step> steps) : m_steps(steps.begin(), steps.end())
    {
        live().push_back(this);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    ~FormScript() { std::erase(live(), this); }
    FormScript(const FormScript &) = delete;
    FormScript &operator=(const FormScript &) = delete;

    bool done() const { return m_steps.empty() && unexpectedCount() == m_unexpectedBefore; }
    std::vector<QString> seen;

private:
    void look()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || wasTaken(dialog))
            return;
        if (m_steps.empty() || dialog->objectName() != m_steps.front().form) {
            for (const FormScript *other : live())
                if (!other->m_steps.empty() && other->m_steps.front().form == dialog->objectName())
                    return; // that script's turn
            taken().emplace_back(dialog);
            ++unexpectedCount();
            unexpectedFormReport()("No step answers the form " + dialog->objectName().toStdString() + " (\"" +
                                   dialog->windowTitle().toStdString() + "\")");
            QPointer<QDialog> target(dialog);
            QTimer::singleShot(0, dialog, [target] {
                if (target)
                    target->reject();
            });
            return;
        }
        const Step step = m_steps.front();
        m_steps.pop_front();
        taken().emplace_back(dialog);
        seen.push_back(dialog->objectName() + ": " + dialog->windowTitle());
        // Outside this timer's handler: a timer is not re-entered, and
        // the step may open the next form modally.
        // A form its step leaves open (a refused folder keeps the picker)
        // is there for the next step.
        QPointer<QDialog> target(dialog);
        QTimer::singleShot(0, dialog, [step, target] {
            if (target)
                step.act(target);
            std::erase(taken(), target);
        });
    }
    static int &unexpectedCount()
    {
        static int count = 0;
        return count;
    }
    static std::vector<FormScript *> &live()
    {
        static std::vector<FormScript *> scripts;
        return scripts;
    }
    // The forms a step is answering, and those reported, while they stay
    // open.
    static std::vector<QPointer<QDialog>> &taken()
    {
        static std::vector<QPointer<QDialog>> forms;
        return forms;
    }
    static bool wasTaken(QDialog *dialog)
    {
        std::erase_if(taken(), [](const QPointer<QDialog> &p) { return p.isNull(); });
        return std::any_of(taken().begin(), taken().end(), [&](const QPointer<QDialog> &p) { return p == dialog; });
    }

    std::deque<Step> m_steps;
    int m_unexpectedBefore = unexpectedCount();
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

// The question about an export already in the folder: option 1 merge, 2
// replace, 3 leave; closed with the close box when asked, its label's text
// kept in `label` when given.
inline FormScript::Step choose(int option, bool closeBox = false, QString *label = nullptr)
{
    return {"JKXChoiceFrm", [option, closeBox, label](QDialog *d) {
                auto *choice = static_cast<TJKXChoiceFrm *>(d);
                if (label)
                    *label = choice->Label1->text();
                QRadioButton *buttons[] = {choice->RadioButton1, choice->RadioButton2, choice->RadioButton3};
                buttons[option - 1]->setChecked(true);
                if (closeBox)
                    choice->close();
                else
                    choice->Button1->click();
            }};
}

} // namespace exportscript
