#pragma once

// The copyright hint: explains the copyright text when the user first
// chooses a custom one. Its caller sets Label1's text, shows it modally and
// reads CB1 ("do not show again") afterwards. UI thread only.

#include "platform/vcl/DesignedDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TCoTipFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TCoTipFrm(QWidget *owner = nullptr);

    QLabel *Label1 = nullptr;
    QCheckBox *CB1 = nullptr;
    QPushButton *Button1 = nullptr;
};
