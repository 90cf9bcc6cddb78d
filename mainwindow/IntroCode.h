#pragma once

// The welcome box shown once at start while the catalogue holds no titles:
// it tells the user to stream a first track. UI thread only.

#include "platform/vcl/DesignedDialog.h"

class QLabel;
class QPushButton;

class TIntroFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TIntroFrm(QWidget *owner = nullptr);

    void FormCreate();

    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr, *Image2 = nullptr, *Image3 = nullptr;
    QPushButton *Button1 = nullptr;
};
