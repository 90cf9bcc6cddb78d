/*
 * Runs a modal file chooser around a folder tree, a file list and a name field. A tree change
 * moves the file list to the tree's folder at once or, when the drive does not answer, queues
 * AskForDrive for the next turn of the event loop. Selecting a file copies its name into the
 * field, and the text in parentheses of the chosen file type becomes the list's mask. Every close
 * goes through done(), where FormClose builds ChosenFile from the field, the tree, the selection
 * and the mask. FormShow resets the state for each showing, so StartDir has to be set before that.
 */
#include "dialogs/SaveCode.h"

#include "dialogs/DirTree.h"
#include "dialogs/FileListBox.h"
#include "dialogs/SelDirCode.h"
#include "platform/base/Paths.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Trim.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>


namespace {

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Without a slash lastIndexOf gives -1, so the whole text is the name; a path that ends in a slash
// has an empty name.
QString bareName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool FileNameHasPoint(const QString &path)
{
    return bareName(path).contains(QLatin1Char('.'));
}

TSaveFrm::TSaveFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("SaveFrm"), QStringLiteral("SaveFrm"), QSize(540, 320),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)}),
      MD1(this)
{
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;

    DirTree1 = new TDirTree(this);
    DirTree1->setObjectName(QStringLiteral("DirTree1"));
    DirTree1->SetDirType({TDirAttr::dtReadOnly, TDirAttr::dtHidden, TDirAttr::dtSystem, TDirAttr::dtArchive,
                          TDirAttr::dtNormal, TDirAttr::dtAll});
    DirTree1->SetAllowNetwork(true);
    DirTree1->SetGoBelowRecycleBin(true);
    DirTree1->FastLoad = true;
    DirTree1->ReadOnStart = true;
    DirTree1->setMinimumWidth(153);
    DirTree1->installEventFilter(this);
    DirTree1->setAccessibleName(QStringLiteral("Folders"));

    FLB1 = new TFileListBox(this);
    FLB1->setObjectName(QStringLiteral("FLB1"));
    FLB1->SetMask(QStringLiteral("*.txt"));
    FLB1->setAccessibleName(QStringLiteral("Files"));

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(DirTree1);
    Splitter1->addWidget(FLB1);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({153, 387});

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    comboFilters = new QComboBox(this);
    comboFilters->setObjectName(QStringLiteral("comboFilters"));
    Label1 = new QLabel(QStringLiteral("&File name"), this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setBuddy(Edit1);
    Label2 = new QLabel(QStringLiteral("File &type"), this);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setBuddy(comboFilters);
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Neither button may become the default by itself: Enter in the name field is handled by the
    // event filter, and elsewhere it must not press OK or Cancel for the user.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    auto *bottom = new QGridLayout;
    bottom->addWidget(Label1, 0, 0);
    bottom->addWidget(Edit1, 0, 1);
    bottom->addWidget(Button1, 0, 2);
    bottom->addWidget(Label2, 1, 0);
    bottom->addWidget(comboFilters, 1, 1);
    bottom->addWidget(Button2, 1, 2);
    bottom->setColumnStretch(1, 1);
    auto *box = new QVBoxLayout(this);
    box->addWidget(Splitter1, 1);
    box->addLayout(bottom);

    DirTree1->OnChange = [this](QTreeWidgetItem *) { DirTree1Change(); };
    FLB1->OnChange = [this] { FLB1Change(); };
    FLB1->OnDblClick = [this] { Button1Click(); };
    connect(comboFilters, &QComboBox::currentIndexChanged, this,
            [this] { vcl::guard([this] { comboFiltersChange(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(DirTree1, FLB1);
    setTabOrder(FLB1, Edit1);
    setTabOrder(Edit1, comboFilters);
    setTabOrder(comboFilters, Button1);
    setTabOrder(Button1, Button2);
    fitToControls();

    // The tree reads the drives now and starts in the program folder.
    DirTree1->Loaded();
    vcl::silently([this] {
        DirTree1->SetDirectory(QString::fromStdString(platform::programFolder().string()));
    });
}

TSaveFrm::~TSaveFrm()
{
    // The handlers capture this dialog, while the tree and the list are child widgets destroyed
    // later, by the base class. A change reported at that stage would otherwise call into an
    // object that is already gone.
    DirTree1->OnChange = nullptr;
    FLB1->OnChange = nullptr;
}

void TSaveFrm::SetFilters(const QStringList &filters)
{
    {
        // Clearing and refilling the combo moves its current index, and each move would run
        // comboFiltersChange on a half-filled list.
        const QSignalBlocker quiet(comboFilters);
        comboFilters->clear();
        comboFilters->addItems(filters);
    }
    if (!filters.isEmpty()) {
        comboFilters->setCurrentIndex(0);
        // Called directly because filling the emptied combo has already selected entry 0, so
        // setCurrentIndex(0) finds nothing to change and emits no signal.
        ApplyFilter();
    }
}

void TSaveFrm::ApplyFilter()
{
    const QString entry = comboFilters->currentText();
    // Takes what lies between the first "(" and the first ")". In "Wav files (*.wav)" they are at
    // 10 and 16, so mid(11, 5) gives "*.wav". An entry without both, or with nothing between them,
    // leaves the mask as it was.
    const qsizetype p = entry.indexOf(QLatin1Char('(')), q = entry.indexOf(QLatin1Char(')'));
    if (p >= 0 && q >= 0 && p + 1 < q)
        FLB1->SetMask(entry.mid(p + 1, q - p - 1));
}

void TSaveFrm::comboFiltersChange()
{
    ApplyFilter();
}

QString TSaveFrm::DefaultExtension() const
{
    const QString mask = FLB1->Mask();
    if (mask == QLatin1String("*.*"))
        return {};
    return mask.mid(1, 4);
}

bool TSaveFrm::HasChosenFile() const
{
    // ChosenFile is filled in on Cancel too, so the path alone does not show that the user agreed
    // to it.
    if (!Accepted || ChosenFile.isEmpty())
        return false;
    const QString name = bareName(ChosenFile);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString extension = DefaultExtension();
    // With the mask "*.wav" a path such as "/music/.WAV" holds nothing but the extension and is
    // refused. "*.*" has no extension to compare with, so there the name passes.
    return extension.isEmpty() || name.compare(extension, Qt::CaseInsensitive) != 0;
}

int TSaveFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    return MD1.ExecuteMsg(text, type, buttons, helpContext);
}

void TSaveFrm::FollowTree()
{
    FLB1->SetDirectory(DirTree1->Directory());
}

void TSaveFrm::DirTree1Change()
{
    const char d = DirTree1->GetDrive();
    // "?" means that the tree's node belongs to no drive letter. It has to be sorted out first, as
    // IsDriveReady throws for a character that is no letter.
    if (d == '?')
        return;
    if (IsDriveReady(d)) {
        DirTree1->SetDrive(d);
        FollowTree();
        return;
    }
    // The question and the way back run once the tree has finished its own
    // change, so a click that chose the drive does not select it afterwards.
    if (!m_askPending) {
        // Changes that arrive before the question is shown share that one question.
        m_askPending = true;
        // The dialog is the timer's context object, so the call is dropped if the dialog is
        // destroyed before it is due.
        QTimer::singleShot(0, this, [this] { vcl::guard([this] { AskForDrive(); }); });
    }
}

void TSaveFrm::AskForDrive()
{
    // Cleared before the message opens, so that a change made from here on can queue a question of
    // its own.
    m_askPending = false;
    // The drive is read anew, since the tree may have moved on after the question was queued; a
    // drive that is ready by now is simply taken.
    const char d = DirTree1->GetDrive();
    if (d == '?')
        return;
    bool ready = IsDriveReady(d);
    if (!ready) {
        QApplication::beep();
        const int answer = ShowMsg(QString(QLatin1Char(d)) + QStringLiteral(": is not ready.  Insert disk!"),
                                   vcl::MsgDlgType::Warning,
                                   vcl::buttonBit(vcl::MsgDlgBtn::OK) | vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        // OK only asks for a second look. If the drive still does not answer, the result is the
        // same as for Cancel: the tree goes back to LastDrive.
        ready = answer == vcl::modalResultOf(vcl::MsgDlgBtn::OK) && IsDriveReady(d);
    }
    if (ready)
        DirTree1->SetDrive(d);
    else
        DirTree1->SetDrive(LastDrive);
    // Needed on both ways out, because DirTree1Change left the file list on the earlier folder
    // when it queued the question.
    FollowTree();
}

void TSaveFrm::DirTree1Enter()
{
    LastDrive = DirTree1->GetDrive();
}

void TSaveFrm::FLB1Change()
{
    const QString path = FLB1->FileName();
    // Losing the selection reports an empty path, which must not wipe out a name the user has
    // typed.
    if (!path.isEmpty())
        Edit1->setText(bareName(path));
}

void TSaveFrm::Button1Click()
{
    // A typed mask such as "*.mp3" is not a file name: it filters the list and the dialog stays
    // open. DefaultExtension and FormClose then work with this mask as well.
    if (Edit1->text().startsWith(QLatin1String("*."))) {
        FLB1->SetMask(Edit1->text());
        return;
    }
    // Has to come before accept(), which ends in done(), where this flag decides the dialog's
    // result.
    Accepted = true;
    accept();
}

bool TSaveFrm::Edit1KeyPress(int key)
{
    if (!isEnter(key))
        return false;
    Button1Click();
    return true;
}

void TSaveFrm::FormShow()
{
    // The same dialog may be shown again, and an earlier OK must not turn this showing's Cancel
    // into an acceptance.
    Accepted = false;
    const QString start = vcl::trim(StartDir);
    if (!start.isEmpty() && QFileInfo(start).isDir())
        vcl::silently([&] { DirTree1->SetDirectory(start); });
    // Read after the tree has moved to StartDir, so a drive that is not ready leads back to the
    // drive shown at opening.
    LastDrive = DirTree1->GetDrive();
    // It opens with the folder's name and those of its subfolders readable
    // in the narrow tree, scrolled no further sideways than that takes, and
    // a name typed at once goes into the name field, not into a search of
    // the tree.
    DirTree1->ShowNamesOf(DirTree1->currentItem());
    Edit1->setFocus(Qt::OtherFocusReason);
}

// Builds ChosenFile from the first source that fits: the selected file if the field still shows
// its name, a full path, a "~/" path, a name in the tree's folder, and last the selection alone. A
// name without a point then gets the mask's extension: "list" in "/music/" with "*.wav" becomes
// "/music/list.wav".
void TSaveFrm::FormClose()
{
    const QString name = vcl::trim(Edit1->text());
    const QString selected = FLB1->FileName();
    bool typedPath = false;
    // The untrimmed text is compared, as a file name with blanks at its ends would never equal its
    // trimmed form.
    if (!selected.isEmpty() && Edit1->text() == bareName(selected)) {
        // The selected file as it is on disk, blanks and breaks at its ends
        // included.
        ChosenFile = selected;
    } else if (name.startsWith(QLatin1Char('/'))) {
        // A full path typed is taken as it is, whatever folder the tree shows.
        ChosenFile = name;
        typedPath = true;
    } else if (name.startsWith(QLatin1String("~/"))) {
        const auto home = platform::homeFolder();
        // Both characters of "~/" are cut off; a slash left in front would make the rest absolute,
        // and joining would then drop the home folder. Without a home folder nothing is chosen.
        ChosenFile = home ? QString::fromStdString((*home / name.mid(2).toStdString()).string()) : QString();
        typedPath = true;
    } else if (!name.isEmpty()) {
        const QString folder = DirTree1->Directory();
        // No slash is put between the two, so this relies on the tree's folder ending in one.
        ChosenFile = folder == QLatin1String("?") ? QString() : folder + name;
    } else {
        ChosenFile = selected;
    }
    // A full path typed names the file the user means: one that is there
    // keeps its name, ending or not, and the caller says what it is.
    if (typedPath && QFileInfo::exists(ChosenFile) && !QFileInfo(ChosenFile).isDir())
        return;
    // Nothing chosen stays nothing: a bare extension names no file.
    if (!ChosenFile.isEmpty() && !bareName(ChosenFile).isEmpty() && !FileNameHasPoint(ChosenFile)
        && FLB1->Mask() != QLatin1String("*.*"))
        ChosenFile += FLB1->Mask().mid(1, 4);
}

void TSaveFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Running FormShow then would throw the user back to StartDir.
    if (!event->spontaneous())
        vcl::guard([this] { FormShow(); });
}

bool TSaveFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DirTree1 && event->type() == QEvent::FocusIn)
        vcl::guard([this] { DirTree1Enter(); });
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        bool taken = false;
        vcl::guard([&] { taken = Edit1KeyPress(static_cast<QKeyEvent *>(event)->key()); });
        // True keeps Enter from the field and the dialog; for other keys false lets the field
        // handle them as usual.
        return taken;
    }
    return vcl::DesignedDialog::eventFilter(watched, event);
}

void TSaveFrm::done(int result)
{
    // ChosenFile must be complete before the base class ends exec(), because the caller reads it
    // straight afterwards.
    vcl::guard([this] { FormClose(); });
    vcl::DesignedDialog::done(Accepted ? int(QDialog::Accepted) : result);
}
