#pragma once

// The playlist name dialog: an edit, OK and Cancel. Callers set the
// caption and read NameBox after OK.

#include "platform/vcl/DesignedDialog.h"

class QLineEdit;

class TPlayListFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TPlayListFrm(QWidget *owner);
    QLineEdit *NameBox = nullptr;
};
