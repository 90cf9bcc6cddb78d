#pragma once

// "Create a standalone Jukecrate from this playlist": the export's first
// dialog. "&Proceed" opens the folder picker over it (the program folder
// excluded, the bytes the export needs tested) and closes with the
// picker's result; ChosenDir holds the picker's folder either way. UI
// thread only.

#include "platform/vcl/DesignedDialog.h"

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

class TExportJKXFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TExportJKXFrm(QWidget *owner);

    void SetTexts();
    void CenterForm(QWidget *form);
    void Button2Click();

    std::string ProgramDir;  // in: the folder no export may go into
    int64_t NeededBytes = 0; // in
    QString ChosenDir;       // out
    // Where the picker starts (the process's current folder when empty).
    QString StartDir;

    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr, *Image2 = nullptr, *Image3 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
};
