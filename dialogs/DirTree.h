#pragma once

// The folder tree: the machine's drives from the drive table and, below
// them, their folders. A folder's subfolders are read when it is first
// expanded or passed on the way to a chosen folder; folders that have
// subfolders show an expand button. The tree remembers the last folder
// chosen on every drive. Paths keep their case and end with "/". UI thread
// only.

#include "dialogs/DirSearch.h"

#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace platform::drives {
struct Drive;
}

enum class TDirAttr { dtReadOnly, dtHidden, dtSystem, dtArchive, dtNormal, dtAll };

// Which folders the tree shows, by their attributes.
class TDirType {
public:
    TDirType(std::initializer_list<TDirAttr> attrs)
    {
        for (TDirAttr a : attrs)
            m_bits |= bit(a);
    }
    bool has(TDirAttr a) const { return (m_bits & bit(a)) != 0; }
    bool operator==(const TDirType &other) const { return m_bits == other.m_bits; }

private:
    static unsigned bit(TDirAttr a) { return 1u << unsigned(a); }
    unsigned m_bits = 0;
};

class TDirTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDirTree(QWidget *parent = nullptr);
    ~TDirTree() override;

    // The selected folder with its trailing "/"; "?" when nothing is
    // selected or the node has no folder (a CD drive, which has no mount
    // point). Setting it selects that folder, reading each folder on the
    // way: an empty value throws "Invalid Directory Name", "?" does nothing,
    // a folder that does not exist falls back to the root of the current
    // folder's drive, one that is missing from the tree leaves the selection
    // as it is. Set before the drives are read, the value takes effect once
    // they are.
    QString Directory() const { return GetDirectory(); }
    QString GetDirectory() const;
    void SetDirectory(const QString &value);
    // Scrolls sideways as little as it takes for the names of the node and
    // of its subfolders to be read in full, as far as the pane is wide: the
    // indentation of deep folders takes a narrow pane's width. Whatever
    // fits left of them stays in view. SetDirectory does it for the folder
    // it selects.
    void ShowNamesOf(QTreeWidgetItem *node);
    // The width of a level's indentation, and the room between a node's
    // picture and its name, in pixels.
    static constexpr int kIndentation = 12;
    static constexpr int kTextMargin = 8;
    // The letter of the selected node's drive ('?' when nothing is selected).
    char GetDrive() const;
    // Goes to the last folder chosen on the drive of `letter` (its root when
    // that folder is gone); nothing when that drive is already the current
    // one. Errors are ignored.
    void SetDrive(char letter);
    // The node's folder; "" for a placeholder or a drive without a folder.
    QString GetNodePath(const QTreeWidgetItem *node) const;
    bool ChildrenRead(const QTreeWidgetItem *node) const;
    // The last folder chosen on the drive ("" for a drive without folder).
    QString LastDir(char letter) const;

    TDirType DirType() const { return m_dirType; }
    bool AllowNetwork() const { return m_allowNetwork; }
    bool GoBelowRecycleBin() const { return m_goBelowRecycleBin; }
    // Changing one of these three to another value rebuilds the tree.
    void SetDirType(const TDirType &value);
    void SetAllowNetwork(bool value);
    void SetGoBelowRecycleBin(bool value);
    // Every drive gets an expand button without its disk being touched.
    bool FastLoad = false;
    // The drives are read when the control is first shown.
    bool ReadOnStart = true;
    bool Ready() const { return m_ready; }

    // Reads the drives afresh (every node goes) and applies a Directory set
    // before; the owner calls it once it has set the properties.
    void Loaded();
    void ReadDrives();
    // ReadDrives, keeping the selected folder where it still can be.
    void Rebuild();

    // May refuse a folder (full path with trailing "/") before it is added.
    std::function<void(const QString &path, bool &doAdd)> OnAddDir;
    // A node is being deleted.
    std::function<void(QTreeWidgetItem *node)> OnDeleteItem;
    // A node got its images; the owner may change them (SetNodeImages).
    std::function<void(QTreeWidgetItem *node)> OnGetIcon;
    // Replaces the folder enumeration: called with the folder's path and
    // first = true for the first entry, false for each next; sets result to
    // 0 while it delivers an entry in rec. The first non-zero result ends it.
    std::function<void(const QString &path, TDirRec &rec, int &result, bool first)> OnFindDir;
    // Another node was selected.
    std::function<void(QTreeWidgetItem *node)> OnChange;

    // The images of the tree, by index: closed and open folder, then drive
    // kinds. A node shows its image and, while selected, its selected image.
    enum ImageIndex { ClosedIcon = 0, OpenIcon, FixedDriveIcon, RemovableDriveIcon, CdDriveIcon, NetDriveIcon,
                      ImageCount };
    QIcon Image(int index) const;
    int NodeImage(const QTreeWidgetItem *node) const;
    int NodeSelectedImage(const QTreeWidgetItem *node) const;
    void SetNodeImages(QTreeWidgetItem *node, int image, int selectedImage);

    // The drive's name as the tree shows it: "<label> (C:)", or a name for
    // its kind when it has no label.
    static QString DriveDisplayName(const platform::drives::Drive &drive);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct DriveInfo {
        char letter = 0;
        QString root; // with "/"; empty for a drive without a folder
        int type = 0;
    };
    QTreeWidgetItem *AddRootNode(const DriveInfo &drive, const QString &display, int image);
    QTreeWidgetItem *AddChildNode(QTreeWidgetItem *parent, const QString &path);
    void SetNodeIcons(QTreeWidgetItem *node, int index);
    void MarkExpandable(QTreeWidgetItem *node);
    void ReadChildren(QTreeWidgetItem *node);
    void ProbeChildren(QTreeWidgetItem *node);
    bool CanAddDir(const QString &path) const;
    bool MatchesDirType(int attr) const;
    // Runs `each` for every entry of the folder until it returns false.
    void Enumerate(const QString &path, const std::function<bool(const TDirRec &)> &each);
    void Change(QTreeWidgetItem *node);
    void Expanding(QTreeWidgetItem *node);
    void NodeDeleted(QTreeWidgetItem *node);
    void DeleteChildren(QTreeWidgetItem *node);
    void ClearNodes();
    QTreeWidgetItem *TopNodeOf(const QString &path) const;
    const DriveInfo *DriveOfLetter(char letter) const;
    QString CurrentDriveRoot() const;
    bool IsRemote(const QString &path) const;

    TDirType m_dirType{TDirAttr::dtNormal, TDirAttr::dtAll};
    bool m_allowNetwork = true;
    bool m_goBelowRecycleBin = true;
    bool m_ready = false;
    bool m_reading = false;
    bool m_destroying = false;
    bool m_shownOnce = false;
    QString m_pendingDirectory;
    QString m_windowsDir;
    std::vector<DriveInfo> m_drives;
    std::array<QString, 26> m_lastDir;
};
