/*
 * Lists the files of one folder that are not hidden and match a mask, sorted by name. Both setters
 * store their value and call Update only when it differs, and Update refills the whole list from
 * the folder enumeration. Signals are blocked meanwhile, so OnChange does not report a refill.
 */
#include "dialogs/FileListBox.h"

#include "dialogs/DirSearch.h"
#include "platform/vcl/ExceptionGuard.h"

#include <QStyle>

#include <algorithm>

namespace {

QChar folded(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + ('a' - 'A')) : c;
}

// "*" any run, "?" any one character, everything else itself without regard
// to ASCII case.
bool wildcardMatch(const QString &name, qsizetype n, const QString &pattern, qsizetype p)
{
    // Remembers only the latest "*". On a mismatch that star takes one more character and the rest
    // is tried again: with "*.c" and "a.b.c" the first "." fails at "b", so the star grows until
    // it covers "a.b".
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') || folded(pattern.at(p)) == folded(name.at(n)))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the end match an empty rest.
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesFileMask(const QString &name, const QString &mask)
{
    for (const QString &part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString one = part.trimmed();
        // "*.*" also accepts names without a dot, which wildcardMatch would refuse. An empty mask
        // has no parts and matches nothing.
        if (one == QLatin1String("*.*") || one == QLatin1String("*") || wildcardMatch(name, 0, one, 0))
            return true;
    }
    return false;
}

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent)
{
    // Columns of names, filled top to bottom.
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setIconSize(QSize(16, 16));
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QListWidget::currentItemChanged, this, [this] {
        vcl::guard([this] {
            if (OnChange)
                OnChange();
        });
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] {
        vcl::guard([this] {
            if (OnDblClick)
                OnDblClick();
        });
    });
}

void TFileListBox::SetDirectory(const QString &folder)
{
    QString path = folder;
    AddBackslash(path);
    if (path == m_directory)
        return;
    m_directory = path;
    Update();
}

void TFileListBox::SetMask(const QString &mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    Update();
}

QString TFileListBox::FileName() const
{
    const QListWidgetItem *item = currentItem();
    // An item can be current without being selected; that counts as no file.
    if (!item || !item->isSelected())
        return {};
    return m_directory + item->text();
}

void TFileListBox::Update()
{
    const QSignalBlocker quiet(this);
    clear();
    QStringList names;
    // An empty or relative folder just leaves the list empty.
    if (m_directory.startsWith(QLatin1Char('/'))) {
        TDirRec rec;
        for (int r = DirFindFirst(m_directory, rec); r == 0; r = DirFindNext(rec))
            if (!(rec.Attr & (faDirectory | faHidden)) && MatchesFileMask(rec.Name, m_mask))
                names << rec.Name;
        // Must also run when DirFindFirst fails or the entries run out.
        DirFindClose(rec);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon, nullptr, this);
    for (const QString &name : names)
        new QListWidgetItem(icon, name, this);
}
