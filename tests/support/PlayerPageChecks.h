#pragma once

// Checks both programs' player pages share: what a screen reader finds on
// them, and what a shrunk window shows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace testsupport {

// The names a screen reader says for the buttons and sliders a user sees
// on `page`, in the order found; an empty text is a control without one.
inline std::vector<std::pair<QString, QString>> spokenControlNames(QWidget *page)
{
    std::vector<std::pair<QString, QString>> out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // A list's scroll bars are the list's own business.
        if (!w->isVisibleTo(page->window()) || qobject_cast<QScrollBar *>(w) ||
            !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSlider *>(w)))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        out.emplace_back(w->objectName(), face ? face->text(QAccessible::Name) : QString());
    }
    return out;
}

// Every button and slider on `page` has a name, and each control in
// `expected` is said with its name.
inline void expectControlsNamed(QWidget *page, const std::vector<std::pair<QString, QString>> &expected)
{
    const auto spoken = spokenControlNames(page);
    for (const auto &[control, name] : spoken)
        EXPECT_FALSE(name.isEmpty()) << control.toStdString() << " has no name";
    for (const auto &pair : expected)
        EXPECT_NE(std::find(spoken.begin(), spoken.end(), pair), spoken.end())
            << pair.first.toStdString() << " as " << pair.second.toStdString();
}

// Presses the button a screen reader knows by `name`, as an assistive tool
// does; false when none on `page` has that name.
inline bool pressByName(QWidget *page, const QString &name)
{
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(b);
        if (!face || face->text(QAccessible::Name) != name || !face->actionInterface())
            continue;
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    return false;
}

// The points of `control` where a press would reach something else.
inline int pointsCovered(QWidget *control)
{
    QWidget *window = control->window();
    int covered = 0;
    for (int y = 0; y < control->height(); ++y)
        for (int x = 0; x < control->width(); ++x)
            if (window->childAt(control->mapTo(window, QPoint(x, y))) != control)
                ++covered;
    return covered;
}

// The labels of `panel` the window cuts: any part outside the window's
// client area.
inline QStringList labelsCut(QWidget *panel)
{
    QWidget *window = panel->window();
    QStringList cut;
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window))
            continue;
        const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        if (!window->rect().contains(inWindow))
            cut << label->objectName();
    }
    return cut;
}

} // namespace testsupport
