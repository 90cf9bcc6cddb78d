#pragma once

// "Edit information": the author, title and copyright of one catalogue
// title. Tunemill and Jukecrate show it modally over their main window;
// the caller stores what it gives back. UI thread only.

#include "platform/vcl/DesignedDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TEdTitleFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TEdTitleFrm(QWidget *owner);

    void SetInfo(const QString &author, const QString &title, const QString &copyright);
    // The edits' texts, each trimmed of blanks and control characters at
    // both ends.
    void GetInfo(QString &author, QString &title, QString &copyright) const;

    // Enter moves on to the next edit (from the copyright edit to OK) and is
    // dropped; true: the key was taken.
    bool edArtistKeyPress(int key);
    bool edTitleKeyPress(int key);
    bool edCopyrightKeyPress(int key);

    QLineEdit *edArtist = nullptr, *edTitle = nullptr, *edCopyright = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
