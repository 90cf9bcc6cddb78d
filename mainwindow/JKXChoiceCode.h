#pragma once

// "Existing Jukecrate location !": what an export does with a folder that
// holds one already, merge, replace or leave it. However it is closed, the
// radio button then checked answers. UI thread only.

#include "platform/vcl/DesignedDialog.h"

class QLabel;
class QPushButton;
class QRadioButton;

class TJKXChoiceFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TJKXChoiceFrm(QWidget *owner);

    void SetExistingInfo(const QString &folder, const QString &name, qint64 count);
    void Button1Click();
    void Label3Click();
    void Label5Click();
    void Label2Click();

    QLabel *Label1 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    // Bold titles and their descriptions, each pair checking its button.
    QLabel *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label2 = nullptr,
           *Label7 = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
