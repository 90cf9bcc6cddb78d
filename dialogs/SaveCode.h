#pragma once

// The program's own file dialog, for opening and for saving: the folder
// tree on the left, the chosen folder's files on the right, a file name and
// a file type below. It checks nothing about the file; the caller decides.
//
// Use: create it with the calling window as owner, set the caption,
// StartDir and the filters, centre it, exec() it, then read Accepted and
// ChosenFile (or HasChosenFile()). UI thread only.

#include "dialogs/MsgDlg.h"
#include "platform/vcl/DesignedDialog.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class TDirTree;
class TFileListBox;

// Whether the file name at the end of the path holds a "."; the folders
// above it do not count ("/a.b/list" has none).
bool FileNameHasPoint(const QString &path);

class TSaveFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TSaveFrm(QWidget *owner);
    ~TSaveFrm() override;

    // The folder shown first; a folder that does not exist leaves the dialog
    // in the program folder.
    QString StartDir;
    // The dialog was closed by accepting a name.
    bool Accepted = false;
    // The chosen path, computed whenever the dialog closes: the selected
    // folder with the typed name (a typed full path, or one starting with
    // "~/" for the home folder, as it is), else the selected file. A file name
    // without a "." gets the file type's extension, but for a typed full path
    // of a file that exists; a point in a folder's name does not count. "" when nothing was typed or selected, or the
    // tree's node has no folder.
    QString ChosenFile;
    // The drive in use when shown or when the tree last got the focus.
    char LastDrive = '?';

    // The file types: display texts with the mask in parentheses ("Wav files
    // (*.wav)"); the first is put in force. An empty list changes nothing.
    void SetFilters(const QStringList &filters);
    void ApplyFilter();
    // The extension a name without one gets: ".wav" for the mask "*.wav";
    // "" for "*.*".
    QString DefaultExtension() const;
    // Accepted, and ChosenFile names a file: not empty, not a folder, not
    // "." or "..", and not only the default extension.
    bool HasChosenFile() const;

    // The handlers, public so tests drive them as the user would.
    void DirTree1Change();
    void DirTree1Enter();
    void FLB1Change();
    void comboFiltersChange();
    void Button1Click();
    // Enter runs Button1Click and is swallowed; true: the key was taken.
    bool Edit1KeyPress(int key);
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);

    TDirTree *DirTree1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    TFileListBox *FLB1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QComboBox *comboFilters = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    TMessageDialog MD1;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void FormShow();
    void FormClose();
    void FollowTree();
    void AskForDrive();
    bool m_askPending = false;
};
