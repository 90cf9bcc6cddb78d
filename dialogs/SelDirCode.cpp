/*
 * Lets the user pick a destination folder from an indented list or by drive, create a new one, and
 * checks the choice on OK. The list box owns the current folder: each move goes through its
 * SetDirectory, which rereads the rows and emits changed(), and the dialog answers by refreshing
 * the path label and the drive combo. m_settingDrive marks combo changes made by the code, so that
 * they are not taken for a choice of the user. m_rememberedDrive is the drive to return to when a
 * chosen one does not answer.
 */
#include "dialogs/SelDirCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/NewDirCode.h"
#include "platform/drives/DriveTable.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
namespace drives = platform::drives;

namespace {

const QString kCrLf2 = QStringLiteral("\r\n\r\n");
// Each row keeps its full path under this role, because its visible text is only an indented name.
constexpr int kPathRole = Qt::UserRole + 1;

fs::path toPath(const QString &text) { return fs::path(text.toStdString()); }
QString fromPath(const fs::path &path) { return QString::fromStdString(path.string()); }

// The folder as the list keeps it: absolute, without "." and "..", and
// without a trailing slash but for the root.
fs::path normalFolder(const fs::path &folder)
{
    std::error_code ec;
    // This works on the text alone and resolves no links: "/music/../cds/" becomes "/cds/", and
    // the loop below then removes the last slash. The size test keeps the root "/" from becoming
    // empty.
    fs::path full = fs::absolute(folder, ec).lexically_normal();
    std::string text = full.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

QString driveText(const drives::Drive &d)
{
    const std::string label = d.root == "/" ? std::string("/") : d.label;
    // Both values go in with one arg() call, so a "%1" inside a volume label stays plain text.
    return QStringLiteral("%1: %2").arg(QChar::fromLatin1(d.letter), QString::fromStdString(label).toUpper());
}

} // namespace

PathPart LastPathPart(const QString &path)
{
    // For "/music/cds" the last slash is at index 6, which gives "cds" and position 7.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {path, 0};
    return {path.mid(slash + 1), int(slash + 1)};
}

bool IsDriveReady(char letter)
{
    // The cast matters for characters above 127: where char is signed they are negative, and
    // toupper is undefined for such values.
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z')
        throw EConvertError("Invalid drive ID");
    const auto drive = drives::driveOfLetter(upper);
    // A letter that no drive has is simply not ready; only a character outside A to Z throws.
    return drive && drives::isReady(*drive);
}

// Works in whole numbers throughout. 1,234,567,890 bytes plus 50,000, divided by 100,000, gives
// 12,346 tenths, shown as "1,234.6" in a locale with comma and point.
QString MegabyteText(uint64_t bytes)
{
    // One decimal, rounded half up, in whole tenths of a megabyte.
    const uint64_t tenths = (bytes + 50000) / 100000;
    const QLocale locale;
    QString whole = QString::number(tenths / 10);
    const QString group = locale.groupSeparator();
    // Goes from right to left, so a separator put in does not shift the places still to come:
    // "1234567" gets one at 4, then at 1. Stopping above 0 keeps a three-digit number from
    // starting with a separator.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, group);
    return whole + locale.decimalPoint() + QString::number(tenths % 10);
}

bool IsInsideFolder(const std::string &folder, const std::string &excluded)
{
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist yet; links are resolved in
    // the part that does.
    const fs::path a = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(excluded, ec), ec);
    // An empty path has no components that could differ, so without this test every folder would
    // count as inside it.
    if (b.empty())
        return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi) {
        // A trailing slash gives an empty last component.
        if (bi->empty())
            continue;
        // Whole components are compared, so "/music2" is not inside "/music" although the text
        // begins the same. A folder with fewer components than the excluded one lies above it or
        // elsewhere.
        if (ai == a.end() || *ai != *bi)
            return false;
        ++ai;
    }
    return true;
}

// ---- folder list --------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("DirectoryListBox1"));
    setIconSize(QSize(16, 16));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { open(item); });
}

void TDirectoryListBox::open(QListWidgetItem *item)
{
    // The path is copied out of the item before the move, because Update() clears the list and
    // deletes this very item.
    if (item)
        vcl::guard([this, item] { SetDirectory(item->data(kPathRole).toString()); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    // The view would pass Enter on to the dialog, whose default button would
    // then accept the folder that was only meant to be opened.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::SetDirectory(const QString &folder)
{
    // Set before Update(), which reads the rows from m_directory.
    m_directory = fromPath(normalFolder(toPath(folder)));
    Update();
    // Emitted last, so that a receiver finds the new path and the new rows together.
    emit changed();
}

void TDirectoryListBox::Update()
{
    clear();
    const fs::path current = toPath(m_directory);
    const auto drive = drives::driveOfPath(current);
    // A folder on no known drive is shown from "/" down.
    const fs::path root = drive && !drive->root.empty() ? drive->root : fs::path("/");
    // The chain from the volume's root down to the folder, each one deeper.
    std::vector<fs::path> chain;
    for (fs::path p = current;; p = p.parent_path()) {
        chain.push_back(p);
        // The second test ends the climb at "/", which is its own parent, in case the volume's
        // root is never met on the way up.
        if (p == root || p == p.parent_path())
            break;
    }
    std::reverse(chain.begin(), chain.end());
    int depth = 0;
    auto add = [this](const fs::path &path, const QString &text, int indent) {
        auto *item = new QListWidgetItem(QString(indent * 2, QLatin1Char(' ')) + text, this);
        item->setData(kPathRole, fromPath(path));
        item->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
        return item;
    };
    QListWidgetItem *currentItem = nullptr;
    for (const fs::path &p : chain) {
        // The top row shows its full path, since "/" has no file name and a mount point's last
        // part alone would not tell where it is.
        const QString text = depth == 0 ? fromPath(p) : fromPath(p.filename());
        // Each step goes one level deeper, two blanks per level. For "/mnt/cd/a" on a volume at
        // "/mnt/cd" the rows are "/mnt/cd", then "a" with two blanks, then its subfolders with
        // four. After the loop currentItem is the folder itself.
        currentItem = add(p, text, depth++);
    }
    std::vector<fs::path> children;
    std::error_code ec;
    // Errors are collected in ec instead of thrown: a folder that cannot be read shows its
    // ancestors and no subfolders.
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one entry whose type cannot be read is skipped without
        // ending the whole listing. Links to folders count as folders here.
        std::error_code typeError;
        if (it->is_directory(typeError))
            children.push_back(it->path());
    }
    std::sort(children.begin(), children.end(), [](const fs::path &x, const fs::path &y) {
        return QString::compare(fromPath(x.filename()), fromPath(y.filename()), Qt::CaseInsensitive) < 0;
    });
    for (const fs::path &child : children)
        add(child, fromPath(child.filename()), depth);
    // The folder itself becomes the current row rather than a subfolder, so Enter right after a
    // move just reads the same folder again.
    setCurrentItem(currentItem);
}

// ---- the picker ------------------------------------------------------------------

TSelDirFrm::TSelDirFrm(QWidget *owner, const QString &startFolder)
    : vcl::DesignedDialog(owner, {QStringLiteral("SelDirFrm"), QStringLiteral("Select directory"), QSize(257, 314),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)}),
      MD1(this)
{
    MD1.LineSeparator = QStringLiteral("\\n");
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFixedWidth(240);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    // Never shown: FitDirText uses this label's font to measure a path.
    Label2->hide();
    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->setAccessibleName(QStringLiteral("Folders"));
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    // The filter notices when the combo gets the focus, which is when the drive to fall back to is
    // noted.
    DriveComboBox1->installEventFilter(this);
    BitBtn1 = new QPushButton(QStringLiteral("&Create new directory"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn3 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DirectoryListBox1, 1);
    layout->addWidget(DriveComboBox1);
    layout->addWidget(BitBtn1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    layout->addLayout(buttons);

    // The order counts. The combo must be filled before showDriveOf can find a drive in it, and
    // the signals are connected only further down, so the label and the remembered drive are set
    // by hand here.
    fillDrives();
    DirectoryListBox1->SetDirectory(startFolder.isEmpty() ? QDir::currentPath() : startFolder);
    showDriveOf(Directory());
    m_rememberedDrive = comboLetter();
    Label1->setText(FitDirText(Directory()));

    connect(DirectoryListBox1, &TDirectoryListBox::changed, this, [this] { vcl::guard([this] { DirectoryListBox1Change(); }); });
    connect(DirectoryListBox1, &QListWidget::itemClicked, this, [this] { vcl::guard([this] { DirectoryListBox1Change(); }); });
    // Index changes made while m_settingDrive is set come from the dialog itself; treating them as
    // a choice would move the list to the drive's root.
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_settingDrive)
            vcl::guard([this] { DriveComboBox1Change(); });
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { vcl::guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { vcl::guard([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    fitToControls();
}

void TSelDirFrm::fillDrives()
{
    m_settingDrive = true;
    DriveComboBox1->clear();
    // A drive without a root has no folder to go to and is left out. The letter is stored as an
    // int, the same type that the findData calls look for.
    for (const drives::Drive &d : drives::drives())
        if (!d.root.empty())
            DriveComboBox1->addItem(driveText(d), QVariant::fromValue(int(d.letter)));
    m_settingDrive = false;
}

void TSelDirFrm::showDriveOf(const QString &folder)
{
    const auto drive = drives::driveOfPath(toPath(folder));
    if (!drive)
        return;
    // A drive that is not in the combo gives -1, which leaves the combo with no selection. A
    // folder on no known drive, by contrast, leaves the selection alone.
    const int index = DriveComboBox1->findData(QVariant::fromValue(int(drive->letter)));
    m_settingDrive = true;
    DriveComboBox1->setCurrentIndex(index);
    m_settingDrive = false;
}

char TSelDirFrm::comboLetter() const
{
    // With nothing selected the data is empty and the result is 0, which is no drive letter.
    return char(DriveComboBox1->currentData().toInt());
}

void TSelDirFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    vcl::guard([this] { FormShow(); });
}

bool TSelDirFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DriveComboBox1 && event->type() == QEvent::FocusIn)
        vcl::guard([this] { DriveComboBox1Enter(); });
    // The event is only observed; the combo box still has to receive its own focus event.
    return false;
}

void TSelDirFrm::FormShow()
{
    // Fitted again here because the list box gets its real width from the layout only when the
    // dialog is shown; the constructor measured against an earlier one.
    Label1->setText(FitDirText(Directory()));
}

void TSelDirFrm::DirectoryListBox1Change()
{
    Label1->setText(FitDirText(Directory()));
    showDriveOf(Directory());
}

void TSelDirFrm::DriveComboBox1Enter()
{
    m_rememberedDrive = comboLetter();
}

// Goes to the root of the chosen drive. If the drive is not ready, the user may insert a disk and
// press OK for one more test; after Cancel or a second failure the combo returns to the remembered
// drive and the folder list stays where it was.
void TSelDirFrm::DriveComboBox1Change()
{
    const char letter = comboLetter();
    bool ready = DriveReady(letter);
    if (!ready) {
        QApplication::beep();
        const int answer = ShowMsg(QString(QChar::fromLatin1(letter)) + QStringLiteral(": is not ready.  Insert disk!"),
                                   vcl::MsgDlgType::Warning,
                                   vcl::buttonBit(vcl::MsgDlgBtn::OK) | vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        if (answer == vcl::modalResultOf(vcl::MsgDlgBtn::OK))
            ready = DriveReady(letter);
    }
    if (ready) {
        const auto drive = drives::driveOfLetter(letter);
        if (drive && !drive->root.empty())
            DirectoryListBox1->SetDirectory(fromPath(drive->root));
        // The focus may stay in the combo for the next choice, so no new focus event would note
        // this drive as the one to return to.
        m_rememberedDrive = letter;
        return;
    }
    // Without the flag, setting the old drive back would run this handler again and move the list
    // to that drive's root.
    m_settingDrive = true;
    DriveComboBox1->setCurrentIndex(DriveComboBox1->findData(QVariant::fromValue(int(m_rememberedDrive))));
    m_settingDrive = false;
}

void TSelDirFrm::BitBtn1Click()
{
    TNewDirFrm form(this);
    CenterForm(&form);
    // The field starts with the full current folder, so a name added to its end gives an absolute
    // path; a text typed in its place may be relative.
    form.Edit1->setText(Directory());
    if (form.exec() != QDialog::Accepted)
        return;
    const QString name = form.Edit1->text().trimmed();
    // A relative name lies below the folder the list shows.
    fs::path folder = toPath(name);
    // With the list at "/music", the name "new" becomes "/music/new".
    if (folder.is_relative())
        folder = toPath(Directory()) / folder;
    std::error_code ec;
    // Tested first, since create_directory also returns false for a folder that is already there,
    // and the user would then read that it could not be created.
    if (fs::exists(folder, ec)) {
        ShowMsg(QStringLiteral("Directory ") + name + QStringLiteral(" already exists!"),
                vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // Creates the last folder of the path only; if its parent does not exist, this fails and the
    // message appears.
    if (name.isEmpty() || !fs::create_directory(folder, ec) || ec) {
        ShowMsg(QStringLiteral("Unable to create directory:") + kCrLf2 + name, vcl::MsgDlgType::Warning,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    // Moves into the new folder, so that OK right afterwards chooses it.
    DirectoryListBox1->SetDirectory(fromPath(folder));
}

void TSelDirFrm::BitBtn2Click()
{
    const std::string folder = Directory().toStdString();
    if (!ExcludedDir.empty() && IsInsideFolder(folder, ExcludedDir)) {
        ShowMsg(QStringLiteral("You may not choose Tunemill directories as a destination.") + kCrLf2 +
                    QStringLiteral("Please select another directory."),
                vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // Free space and needs in 64 bits: a large volume is never refused
    // for a wrapped figure. Free space that cannot be read passes.
    const auto space = drives::spaceOf(toPath(Directory()));
    // NeededBytes is known to be above 0 before the cast, so a negative value can never turn into
    // a huge unsigned one. Exactly as much room as needed is enough.
    if (NeededBytes > 0 && space && space->freeBytes > 0 && space->freeBytes < uint64_t(NeededBytes)) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Insufficient free disk space:") + kCrLf2 + MegabyteText(space->freeBytes) +
                    QStringLiteral(" MB available vs. ") + MegabyteText(uint64_t(NeededBytes)) +
                    QStringLiteral(" MB needed") + kCrLf2 + QStringLiteral("Please try another drive !"),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    accept();
}

void TSelDirFrm::CenterForm(QWidget *form)
{
    vcl::centerOver(form, this);
}

int TSelDirFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    return MD1.ExecuteMsg(text, type, buttons, helpContext);
}

// Returns the path itself if it fits the width of the folder list, else a short form.
// "/music/cds/new" has its last slash at position 11 and becomes "/ .../new"; "/music" has it at 1
// and stays whole even when it is too wide.
QString TSelDirFrm::FitDirText(const QString &folder)
{
    Label2->setText(folder);
    const int needed = QFontMetrics(Label2->font()).horizontalAdvance(folder);
    if (DirectoryListBox1->width() >= needed)
        return folder;
    const PathPart part = LastPathPart(folder);
    // A folder right below the root keeps its form; deeper ones show the
    // root, an ellipsis and the last part.
    if (part.position <= 1)
        return folder;
    return QStringLiteral("/ .../") + part.last;
}
