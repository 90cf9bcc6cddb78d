#pragma once

// The warning shown when the digital copy of a track cannot start: the
// error's text, then the drive advice. UI thread only.

#include "platform/vcl/DesignedDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class TCDDAErrFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TCDDAErrFrm(QWidget *owner = nullptr);

    void FormCreate();
    void FormShow();

    QLabel *Label1 = nullptr;
    QPushButton *btnOK = nullptr;
    QString ErrorText; // set by the caller between creation and showing

protected:
    void showEvent(QShowEvent *event) override;
};
