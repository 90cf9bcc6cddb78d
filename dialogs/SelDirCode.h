#pragma once

// "Select directory": the destination-folder picker of the export, save to
// disk and Jukecrate's copy to disk, with its new-folder dialog. The caller
// sets the caption, the folder it may not copy into (ExcludedDir) and the
// bytes the copy needs, shows it modally and reads the modal result and
// Directory(). OK closes it only when the folder is outside ExcludedDir and
// its volume has room for NeededBytes. UI thread only.

#include "dialogs/MsgDlg.h"
#include "platform/vcl/DesignedDialog.h"

#include <QListWidget>

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

// The text after the path's last "/" and the position (from 1) of that
// slash; position 0 when the text has no slash.
struct PathPart {
    QString last;
    int position = 0;
};
PathPart LastPathPart(const QString &path);

// Whether the drive of the letter (either case) answers: a mounted volume
// whose file system can be asked, a CD drive with a disc. Throws
// EConvertError "Invalid drive ID" for a character that is no letter.
bool IsDriveReady(char letter);

// "<needed> MB" figures of the free-space message: bytes / 1,000,000 with
// one decimal and the locale's thousands separator.
QString MegabyteText(uint64_t bytes);

// Whether `folder` is `excluded` or lies below it, comparing the real paths
// (links resolved, "." and ".." gone), component by component.
bool IsInsideFolder(const std::string &folder, const std::string &excluded);

// The folder list: the current folder's ancestors from its volume's root,
// the folder itself, then its subfolders. A double click or Enter opens a
// folder; Enter goes no further, so it never presses the dialog's default
// button as well.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget *parent);
    const QString &Directory() const { return m_directory; }
    // Moves to the folder (made absolute) and reads it; emits changed().
    void SetDirectory(const QString &folder);
    // Reads the current folder again.
    void Update();

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(QListWidgetItem *item);
    QString m_directory;
};

class TSelDirFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    // The folder list starts at `startFolder`, the process's current folder
    // when it is empty.
    explicit TSelDirFrm(QWidget *owner, const QString &startFolder = {});

    // The chosen folder (no trailing slash but for the root).
    QString Directory() const { return DirectoryListBox1->Directory(); }

    std::string ExcludedDir;   // empty: any folder may be chosen
    int64_t NeededBytes = 0;   // 0: the free-space test passes
    // The ready test of a drive letter; tests put their own here.
    std::function<bool(char)> DriveReady = IsDriveReady;

    void FormShow();
    void DirectoryListBox1Change();
    void DriveComboBox1Enter();
    void DriveComboBox1Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void CenterForm(QWidget *form);
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);
    QString FitDirText(const QString &folder);

    QComboBox *DriveComboBox1 = nullptr;
    TDirectoryListBox *DirectoryListBox1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    TMessageDialog MD1;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillDrives();
    // Points the combo box at the drive of the current folder, quietly.
    void showDriveOf(const QString &folder);
    char comboLetter() const;

    char m_rememberedDrive = 0;
    bool m_settingDrive = false;
};
