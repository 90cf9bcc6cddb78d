#pragma once

// "Enter new directory name": the folder picker's new-folder dialog. Its
// edit starts with the text the picker gives, the caret at its end. UI
// thread only.

#include "platform/vcl/DesignedDialog.h"

class QLineEdit;
class QPushButton;

class TNewDirFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TNewDirFrm(QWidget *owner);

    void FormShow();

    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
