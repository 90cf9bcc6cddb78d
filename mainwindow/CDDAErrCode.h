#pragma once

// The warning shown when the digital copy of a track cannot start: the
// error's text, then the drive advice. UI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TCDDAErrFrm : public QDialog {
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
