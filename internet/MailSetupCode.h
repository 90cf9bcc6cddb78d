#pragma once

// The mail setup dialog TSetupDlg ("Tunemill mail setup"): SMTP server,
// sender address and name, dial-up entry, attachment encoding, character
// set and log file name. It tests none of its fields; the e-mail window
// fills it and takes the results back. Modal; UI thread only.

#include "platform/vcl/DesignedDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TSetupDlg : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TSetupDlg(QWidget *owner);

    QLineEdit *ServerEdit = nullptr, *UserAddressEdit = nullptr, *UserNameEdit = nullptr,
              *LogFileNameEdit = nullptr;
    QComboBox *RASComboBox = nullptr, *EncodingComboBox = nullptr, *CharSetComboBox = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

    // The dial-up choice: the selected item's index (0 = "None"), or -1 when
    // the text typed into the box is not one of its items.
    int RASIndex() const;

protected:
    void showEvent(QShowEvent *event) override;
};
