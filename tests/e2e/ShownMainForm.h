#pragma once

// For the drivers that script Tunemill through its own program entry.

#include "mainwindow/PWXMainCode.h"

#include <QApplication>

// The main window once it is shown; null before.
inline TPlatewiseFrm7 *shownMainForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = dynamic_cast<TPlatewiseFrm7 *>(widget); form && form->isVisible())
            return form;
    return nullptr;
}
