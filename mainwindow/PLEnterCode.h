#pragma once

// The playlist name dialog: an edit, OK and Cancel. Callers set the
// caption and read NameBox after OK. A name that is blank once trimmed is
// refused: OK stays disabled and Enter closes nothing.

#include "platform/vcl/DesignedDialog.h"

class QLineEdit;
class QPushButton;

class TPlayListFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TPlayListFrm(QWidget *owner);
    QLineEdit *NameBox = nullptr;
    QPushButton *OKBtn = nullptr;

    void accept() override;

private:
    bool NameIsBlank() const;
};
