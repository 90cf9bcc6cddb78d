#pragma once

// The file dialog's list of the files of one folder that match a mask, in
// columns, with their names and icons. UI thread only.

#include <QListWidget>
#include <QString>

#include <functional>

class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget *parent = nullptr);

    // The folder listed; a path that is no folder ("?") lists nothing.
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &folder);
    // One or more masks separated by ";" ("*.wav", "*.txt;*.lst"), matched
    // without regard to case; "*.*" matches every name.
    QString Mask() const { return m_mask; }
    void SetMask(const QString &mask);
    // The full path of the selected file; "" when none is selected.
    QString FileName() const;
    // Lists the folder again.
    void Update();

    // The selection changed.
    std::function<void()> OnChange;
    // A file was double-clicked.
    std::function<void()> OnDblClick;

private:
    QString m_directory;
    QString m_mask = QStringLiteral("*.*");
};

// Whether the bare file name matches the mask, as TFileListBox lists it.
bool MatchesFileMask(const QString &name, const QString &mask);
