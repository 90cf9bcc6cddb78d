#pragma once

// Checks of what a screen reader finds in a window, and of what both
// programs' shrunk windows show.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// Whether a user operates `w` itself: scroll bars and headers are parts of
// their views, and a combo box's or spin box's inner editor speaks for its
// box.
inline bool operatedByUser(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w) || qobject_cast<const QHeaderView *>(w))
        return false;
    if (const QWidget *parent = w->parentWidget();
        parent && (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent)))
        return false;
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSlider *>(w)
           || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QTabBar *>(w);
}

// The names a screen reader says for the controls a user sees and operates
// on `page`, in the order found; an empty text is a control without one.
inline std::vector<std::pair<QString, QString>> spokenControlNames(QWidget *page)
{
    std::vector<std::pair<QString, QString>> out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(page->window()) || w->isWindow() || !operatedByUser(w))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        out.emplace_back(w->objectName(), face ? face->text(QAccessible::Name).trimmed() : QString());
    }
    return out;
}

// Every control a user operates on `page` has a name, and each control in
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

// The widgets of `window` that Tab stops at, in the order it visits them:
// those that take the focus by Tab and are shown, enabled or not (a
// disabled one takes it once enabled).
inline std::vector<QWidget *> tabStops(QWidget *window)
{
    std::vector<QWidget *> stops;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && !w->isWindow()
            && window->isAncestorOf(w) && w->isVisibleTo(window))
            stops.push_back(w);
    }
    return stops;
}

// Tab moves only through controls a user operates, each with a name.
inline void expectTabStopsNamed(QWidget *window)
{
    for (QWidget *w : tabStops(window)) {
        const std::string what = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                            : w->objectName()).toStdString();
        EXPECT_TRUE(operatedByUser(w)) << "Tab stops at " << what << ", which nobody operates";
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
        EXPECT_FALSE(name.isEmpty()) << "Tab stops at " << what << ", which has no name";
    }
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
