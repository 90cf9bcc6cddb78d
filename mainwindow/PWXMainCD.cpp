// The CD page: its controls, disc polling and the table of contents in MCI
// mode, the no-disc state, the tray, the disc and track titles with their
// editors, the selected tracks and the default copyright text. Reader mode's
// own steps live in PWXMainCDReader.cpp.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"
#include "mainwindow/CDPageTexts.h"
#include "mainwindow/CDTrackList.h"
#include "platform/cdrom/MediaPlayer.h"
#include "platform/wave/CdLineOutput.h"
#include "dialogs/TimeTexts.h"
#include "catalog/cd_id.h"
#include "platform/base/Text.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/StyleIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// The current disc's table of contents: ReadTOCByMCI empties it and FillTrackRows sets it from the
// summary of the new tracks.
TCddbToc CDToc;
// Playing time in whole seconds, set by FillTrackRows and shown by ShowDiscTotal, so the two must
// run in that order.
int DiscSeconds = 0;
// Taken from PendingDiscIdText at the end of ShowDiscTotal. Until then it still holds its earlier
// value, although FillTrackRows has already computed the new one.
QString CddbDiscIdText;

namespace {

constexpr const char *kNoCDText = "No CD";
constexpr const char *kNoDiscInfo = "No CD information available";
constexpr const char *kNoCDInserted = "<No CD inserted>";

QString qs(const std::string &text) { return QString::fromStdString(text); }

void setEditColour(QLineEdit *edit, bool editing)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, editing ? QColor(Qt::yellow) : QColor(Qt::white));
    edit->setPalette(palette);
}

// Routes the focus, key and double-click events of the page's edits to the
// window's handlers, as the class library's OnEnter, OnExit, OnKeyPress and
// OnDblClick did.
class CDPageEvents : public QObject {
public:
    // The window is the parent, so the filter is deleted with it and m_window stays valid for the
    // filter's life.
    explicit CDPageEvents(TPlatewiseFrm7 *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Starts as false, so an event whose handler ends in an exception is passed on to the
        // edit.
        bool swallow = false;
        vcl::guard([&] { swallow = handle(watched, event); });
        return swallow;
    }

private:
    // The focus moves between controls, not away with the whole window (a
    // box or another program): only that enters or leaves a control.
    static bool leavesControl(QEvent *event)
    {
        // The cast holds for focus events alone; callers test the event type before they call
        // this.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    }

    bool handle(QObject *watched, QEvent *event)
    {
        TPlatewiseFrm7 &w = *m_window;
        const auto type = event->type();
        // A double click counts as entering because the edit can have the focus and still be
        // read-only, for instance after Escape. No FocusIn would come then to start editing again.
        const bool enter = (type == QEvent::FocusIn && leavesControl(event))
                           || type == QEvent::MouseButtonDblClick;
        if (watched == w.CDArtist) {
            if (enter)
                w.EditCDArtist();
            else if (type == QEvent::FocusOut && leavesControl(event))
                w.CDArtistExit();
            else if (type == QEvent::KeyPress)
                return w.CDArtistKeyPress(static_cast<QKeyEvent *>(event)->key());
        } else if (watched == w.CDTitle) {
            if (enter)
                w.EditCDTitle();
            else if (type == QEvent::FocusOut && leavesControl(event))
                w.CDTitleExit();
            else if (type == QEvent::KeyPress)
                return w.CDTitleKeyPress(static_cast<QKeyEvent *>(event)->key());
        } else if (watched == w.Roving) {
            if (type == QEvent::KeyPress)
                return w.rovingKeyPress(static_cast<QKeyEvent *>(event)->key());
            if (type == QEvent::FocusOut && leavesControl(event)) {
                // A press on the track list decides itself whether the edit
                // stays, is committed or is dropped (the list's mouse rules).
                QWidget *next = QApplication::focusWidget();
                // The focus can sit on the list itself or on a widget inside it; both count as the
                // list.
                const bool toList = next && (next == w.CDLV || w.CDLV->isAncestorOf(next));
                if (!(toList && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason))
                    w.rovingExit();
            }
        }
        // Focus and mouse events go on to the edit, which still needs them for its cursor and
        // selection.
        return false;
    }

    TPlatewiseFrm7 *m_window;
};

// An edit being edited is editable and yellow, else read-only and white.
void setEditing(QLineEdit *edit, bool editing)
{
    edit->setReadOnly(!editing);
    setEditColour(edit, editing);
}

// Maps the keypad's Enter to Return, so the key handlers compare with a single code.
int keyOf(int key) { return key == Qt::Key_Enter ? Qt::Key_Return : key; }

} // namespace

// ---- building the page ------------------------------------------------------

void TPlatewiseFrm7::BuildCDPage()
{
    auto *page = TabSheet1;
    auto *events = new CDPageEvents(this);

    DevCombo = new QComboBox(page);
    DevCombo->setObjectName(QStringLiteral("DevCombo"));
    vcl::setHint(DevCombo, QStringLiteral("Pick CD drive|Pick the CD drive from which to copy audio tracks"));
    DevCombo->setAccessibleName(QStringLiteral("Pick CD drive"));
    // activated fires for the user's picks, not for setCurrentIndex, so OpenMCIDrive and
    // ShowDriveText can change the index without starting a drive change.
    connect(DevCombo, &QComboBox::activated, this, [this] { vcl::guard([this] { DevComboChange(); }); });

    auto *eject = new QToolButton(page);
    eject->setObjectName(QStringLiteral("CDEject"));
    eject->setText(QStringLiteral("Eject"));
    eject->setAccessibleName(QStringLiteral("Eject"));
    CDEject = eject;
    vcl::setHint(CDEject, QStringLiteral("Eject|Open or close the CD tray"));
    connect(CDEject, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { CDEjectClick(); }); });

    // Texts are set after construction: a line edit made with its text lays
    // it out in the application's font first, loading a face nobody shows.
    CDArtist = new QLineEdit(page);
    CDArtist->setText(QStringLiteral("..."));
    CDArtist->setObjectName(QStringLiteral("CDArtist"));
    CDArtist->setReadOnly(true);
    vcl::setHint(CDArtist, QStringLiteral("CD artist|Edit the name of the CD artist"));
    CDArtist->setAccessibleName(QStringLiteral("CD artist"));
    CDTitle = new QLineEdit(page);
    CDTitle->setText(QStringLiteral("..."));
    CDTitle->setObjectName(QStringLiteral("CDTitle"));
    CDTitle->setReadOnly(true);
    vcl::setHint(CDTitle, QStringLiteral("CD title|Edit the title of the current CD"));
    CDTitle->setAccessibleName(QStringLiteral("CD title"));
    for (QLineEdit *edit : {CDArtist, CDTitle}) {
        setEditColour(edit, false);
        edit->installEventFilter(events);
    }

    auto *list = new TCDTrackList(page);
    CDLV = list;
    CDLV->setObjectName(QStringLiteral("CDLV"));
    CDLV->setRootIsDecorated(false);
    CDLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CDLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The list's own editor stays off; titles are edited in Roving, which CDLVDblClick lays over
    // the cell.
    CDLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CDLV->setAllColumnsShowFocus(true);
    CDLV->setHeaderLabels({QStringLiteral("Track"), QStringLiteral("Title"), QStringLiteral("Length"),
                           QStringLiteral("Size"), QStringLiteral("Copyright")});
    const int widths[] = {40, 135, 48, 52, 58};
    for (int c = 0; c < 5; ++c)
        CDLV->setColumnWidth(c, widths[c]);
    for (int c = 2; c < 5; ++c)
        CDLV->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    CDLV->header()->setSectionsClickable(true);
    CDLV->header()->setStretchLastSection(false);
    vcl::setHint(CDLV, QStringLiteral("CD tracks|Double click to edit CD track titles"));
    CDLV->setAccessibleName(QStringLiteral("CD tracks"));
    {
        // The selection stays visible while another control has the focus.
        QPalette palette = CDLV->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        CDLV->setPalette(palette);
    }
    list->onMouseDown = [this](Qt::MouseButton button) { CDLVMouseDown(button); };
    list->onDblClick = [this] { CDLVDblClick(); };
    list->onDragOver = [this] { CDLVDragOver(); };
    connect(CDLV->header(), &QHeaderView::sectionClicked, this,
            [this] { vcl::guard([this] { CDLVColumnClick(); }); });
    // Reaches UpdateTrackSelection through CDLVChange, which ignores changes while Roving is
    // visible.
    connect(CDLV, &QTreeWidget::itemSelectionChanged, this, [this] { vcl::guard([this] { CDLVChange(); }); });

    // The in-place title editor lies over the list, a child of the page.
    Roving = new QLineEdit(page);
    Roving->setObjectName(QStringLiteral("Roving"));
    // Visibility doubles as the state "a title is being edited": CDLVChange, CDLVMouseDown,
    // CDLVColumnClick and DropTrackTitleEdit all test it.
    Roving->hide();
    Roving->setFrame(false);
    setEditColour(Roving, true);
    vcl::setHint(Roving, QStringLiteral("Edit|Edit title (Esc to cancel)"));
    Roving->setAccessibleName(QStringLiteral("Edit"));
    Roving->installEventFilter(events);

    // The CD player panel: buttons of the player, the lookup, the disc's status.
    CDPanel = new QFrame(page);
    CDPanel->setObjectName(QStringLiteral("CDPanel"));
    // Makes a button of the player panel. The hint holds a short and a long text split by "|"; the
    // short one also names the button for screen readers.
    auto makeButton = [this](const char *name, QStyle::StandardPixmap icon, const char *hint) {
        auto *button = new QToolButton(CDPanel);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(vcl::styleIcon(this, icon));
        vcl::setHint(button, QString::fromLatin1(hint));
        button->setAccessibleName(vcl::shortHint(QString::fromLatin1(hint)));
        return button;
    };
    CDPlayPause = makeButton("CDPlayPause", QStyle::SP_MediaPlay, "Play|Play the CD track currently selected");
    CDStop = makeButton("CDStop", QStyle::SP_MediaStop, "Stop|Stop play");
    CDPrevious = makeButton("CDPrevious", QStyle::SP_MediaSkipBackward, "Previous track|Play the previous track");
    CDNext = makeButton("CDNext", QStyle::SP_MediaSkipForward, "Next track|Play the next track");
    CDStop->setEnabled(false);
    CDPrevious->setEnabled(false);
    CDNext->setEnabled(false);
    connect(CDPlayPause, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { CDPlayPauseClick(); }); });
    connect(CDStop, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { CDStopClick(); }); });
    connect(CDPrevious, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { CDPreviousClick(); }); });
    connect(CDNext, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { CDNextClick(); }); });
    auto *cddb = new QToolButton(CDPanel);
    cddb->setObjectName(QStringLiteral("sbtnCDDB"));
    cddb->setText(QStringLiteral("&Get from Web"));
    vcl::setHint(cddb, QStringLiteral("CD info from Web|Get CD artist, title and track information from the Web"));
    sbtnCDDB = cddb;
    connect(sbtnCDDB, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { sbtnCDDBClick(); }); });
    // Nothing to look up until a disc is read.
    sbtnCDDB->setEnabled(false);
    SpeedButton1 = makeButton("SpeedButton1", QStyle::SP_MediaVolume,
                              "Sound control|Playback and recording sound controls");
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { vcl::guard([this] { SpeedButton1Click(); }); });
    CDStatus = new QLabel(QString::fromLatin1(kNoCDText), CDPanel);
    CDStatus->setObjectName(QStringLiteral("CDStatus"));
    CDStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *panelRow = new QHBoxLayout(CDPanel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    // The casts give the braced list one element type; the members have different pointer types,
    // and the loop would not compile without them.
    for (QWidget *w : {static_cast<QWidget *>(CDPlayPause), static_cast<QWidget *>(CDStop),
                       static_cast<QWidget *>(CDPrevious), static_cast<QWidget *>(CDNext),
                       static_cast<QWidget *>(sbtnCDDB), static_cast<QWidget *>(SpeedButton1)})
        panelRow->addWidget(w);
    panelRow->addWidget(CDStatus, 1);

    RBDefault = new QRadioButton(QStringLiteral("&Default"), page);
    RBDefault->setObjectName(QStringLiteral("RBDefault"));
    RBDefault->setChecked(true);
    RBCustom = new QRadioButton(QStringLiteral("&Custom"), page);
    RBCustom->setObjectName(QStringLiteral("RBCustom"));
    CopyrightInfo = new QLineEdit(page);
    CopyrightInfo->setText(QStringLiteral("CDDA disc ID"));
    CopyrightInfo->setObjectName(QStringLiteral("CopyrightInfo"));
    CopyrightInfo->setEnabled(false);
    vcl::setHint(CopyrightInfo,
                 QStringLiteral("Copyright info|Copyright information included in the RealAudio file"));
    CopyrightInfo->setAccessibleName(QStringLiteral("Copyright info"));

    CurrentProgress = new QLabel(QStringLiteral(" Processing track 0 of 0 selected "), page);
    CurrentProgress->setObjectName(QStringLiteral("CurrentProgress"));

    // The streaming group, with room for the stream's own controls, which
    // its member file adds.
    Label5 = new QGroupBox(QStringLiteral("3. Stream track(s) to RealAudio"), page);
    Label5->setObjectName(QStringLiteral("Label5"));
    auto *streamGroup = new QVBoxLayout(Label5);
    streamGroup->setContentsMargins(6, 1, 6, 3);
    CDStreamArea = new QWidget(Label5);
    CDStreamArea->setObjectName(QStringLiteral("CDStreamArea"));
    streamGroup->addWidget(CDStreamArea);
    auto *streamColumn = new QVBoxLayout(CDStreamArea);
    streamColumn->setContentsMargins(0, 0, 0, 0);

    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(DevCombo, 0, 0, 1, 3);
    grid->addWidget(CDEject, 0, 3);
    grid->addWidget(CDArtist, 1, 0, 1, 2);
    grid->addWidget(CDTitle, 1, 2, 1, 2);
    grid->addWidget(CDLV, 2, 0, 1, 4);
    grid->addWidget(CDPanel, 3, 0, 1, 4);
    auto *copyright = new QHBoxLayout;
    copyright->addWidget(RBDefault);
    copyright->addWidget(RBCustom);
    copyright->addWidget(CopyrightInfo, 1);
    grid->addLayout(copyright, 4, 0, 1, 4);
    grid->addWidget(CurrentProgress, 5, 0, 1, 4);
    grid->addWidget(Label5, 6, 0, 1, 4);
    // The track list takes spare height. Columns 1 and 2 share spare width, so the artist field
    // (columns 0 and 1) and the title field (2 and 3) both grow.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Roving belongs to no layout. It is raised over siblings made after it, and CDLVDblClick sets
    // its place.
    Roving->raise();

    MediaPlayer1 = new TMediaPlayer(this);
    MediaPlayer1->OnNotify = [this] { vcl::guard([this] { MediaPlayer1Notify(); }); };
    CDLineOutput = platform::wave::CdLineOutput::create();
    // Needs CDStatus, so it comes after the panel is built. It changes the label alone; ShowNoCD
    // resets the disc's data as well.
    ShowNoCDTexts();
}

// Bold red marks the missing disc; ShowDiscTotal puts the plain black look back.
void TPlatewiseFrm7::ShowNoCDTexts()
{
    QFont font = CDStatus->font();
    font.setBold(true);
    CDStatus->setFont(font);
    QPalette palette = CDStatus->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    CDStatus->setPalette(palette);
    CDStatus->setText(QString::fromLatin1(kNoCDText));
}

void TPlatewiseFrm7::ShowDriveText(const QString &text)
{
    // A message is shown as placeholder text with no item selected, so it does not become a drive
    // in the list. An index of -1 therefore means "a message is showing", which DriveText and
    // PollMCIDrive rely on.
    DevCombo->setPlaceholderText(text);
    DevCombo->setCurrentIndex(-1);
}

QString TPlatewiseFrm7::DriveText() const
{
    return DevCombo->currentIndex() < 0 ? DevCombo->placeholderText() : DevCombo->currentText();
}

// ---- polling ------------------------------------------------------------------

void TPlatewiseFrm7::Timer1Timer()
{
    if (Settings.MPMode)
        vcl::silently([this] { PollMCIDrive(); });
    else
        vcl::silently([this] { PollReaderDrive(); });
    // PollMCIDrive turns the timer on again as it ends, so this test has to come after the poll.
    // It stops polling when the CD page is not shown, and leaves a stopped timer stopped.
    Timer1.setEnabled(Timer1.enabled() && CDPageShown());
}

void TPlatewiseFrm7::OpenMCIDrive()
{
    MediaPlayer1->Enabled = true;
    MediaPlayer1->Notify = true;
    MediaPlayer1->Wait = true;
    MediaPlayer1->Open();
    // The list is rebuilt with its single entry first. If the drive is not ready, ShowDriveText
    // then deselects that entry but keeps it, so a later poll can select it again.
    DevCombo->clear();
    DevCombo->addItem(QStringLiteral("<Default CD drive>"));
    DevCombo->setCurrentIndex(0);
    if (MediaPlayer1->Mode() == TMPModes::mpNotReady)
        ShowDriveText(QStringLiteral("Unable to open CD-ROM drive"));
}

void TPlatewiseFrm7::StopAndCloseMCIDrive()
{
    const TMPModes mode = MediaPlayer1->Mode();
    // In other states nothing is playing, and the device stays open as it is.
    if (mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused) {
        MediaPlayer1->Stop();
        MediaPlayer1->Close();
    }
}

void TPlatewiseFrm7::PollMCIDrive()
{
    // Stopped for the length of the poll, so a slow device call cannot be overtaken by the next
    // tick. Rearm's destructor starts it again on each return and on an exception.
    Timer1.setEnabled(false);
    struct Rearm {
        vcl::Timer &timer;
        ~Rearm() { timer.setEnabled(true); }
    } rearm{Timer1};

    TMPModes mode = MediaPlayer1->Mode();
    // A device that is open but not ready is left alone; one that is not open gets another try at
    // each poll.
    if (mode == TMPModes::mpRecording || (mode == TMPModes::mpNotReady && !MediaPlayer1->IsOpen())) {
        MediaPlayer1->Notify = true;
        MediaPlayer1->Wait = true;
        MediaPlayer1->Open();
        mode = MediaPlayer1->Mode();
    }
    switch (mode) {
    case TMPModes::mpNotReady:
    case TMPModes::mpOpen:
        // This sets DiscId to -1, so the same disc put back later differs from it and is read
        // afresh.
        ShowNoCD();
        return;
    case TMPModes::mpPlaying:
    case TMPModes::mpPaused: {
        // The division by 1000 below depends on milliseconds, and ReadTOCByMCI leaves the device
        // in MSF format. With start 2000, end 182000 and position 62000 the status shows 60 of 180
        // seconds.
        MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
        const int64_t start = MediaPlayer1->StartPos, end = MediaPlayer1->EndPos;
        const int64_t position = MediaPlayer1->Position();
        ShowStatusText(qs(SecondsToTimeText((position - start) / 1000)) + QStringLiteral(" / ")
                       + qs(SecondsToTimeText((end - start) / 1000)));
        return;
    }
    case TMPModes::mpStopped:
        // Stopped while CDPlaying is set and CDPaused is not means that play ended by itself, so
        // CDStopClick resets the buttons. The disc's identity is checked at the next poll, when
        // CDPlaying is false. A paused disc stays paused.
        if (CDPlaying) {
            if (!CDPaused)
                CDStopClick();
            return;
        }
        break;
    default:
        break;
    }
    // A device that was not ready when it opened answers now: its item
    // takes the place of the message.
    if (DevCombo->currentIndex() < 0 && DevCombo->count() > 0)
        DevCombo->setCurrentIndex(0);
    // An identity that cannot be read gives 0, which differs from the -1 of "no disc".
    // ReadTOCByMCI then refuses 0 and sets -1 again, so each later poll retries.
    const int id = GetMCIDiscId();
    if (id != DiscId)
        ShowNewDisc(id, [this] { ReadTOCByMCI(); });
}

// Switches the page to another disc. readToc does the reading and may itself end in ShowNoCD,
// which leaves DiscId at -1.
void TPlatewiseFrm7::ShowNewDisc(int id, const std::function<void()> &readToc)
{
    // Comes first, while the page still shows the old disc: a title being typed must not be
    // committed under the new id.
    DropTrackTitleEdit();
    UpdateCDButtons(false);
    // Set before readToc, because ReadTOCByMCI tests it and LoadCDInfoMCI uses it to find the
    // stored titles.
    DiscId = id;
    try {
        readToc();
    } catch (...) {
        // A table of contents that could not be read is read again at the
        // next poll; until then the page shows no disc.
        vcl::silently([this] { ShowNoCD(); });
        // Passed on after the page is reset, so the caller still learns of the failure.
        throw;
    }
    if (DiscId != -1)
        SetDefaultCopyright(true);
}

// Returns the identity as a number, or 0 when there is none or the text does not convert to an
// int. ReadTOCByMCI treats 0 as nothing read.
int TPlatewiseFrm7::GetMCIDiscId()
{
    std::string identity;
    if (!MediaPlayer1->MediaIdentity(identity))
        return 0;
    identity = identity.substr(0, 12); // the 13-byte buffer with its zero byte
    bool ok = false;
    const int id = QString::fromStdString(identity).toInt(&ok);
    return ok ? id : 0;
}

void TPlatewiseFrm7::ShowNoCD()
{
    UpdateCDButtons(true);
    ShowNoCDTexts();
    // With -1 here the Save methods store nothing, so the "<No CD inserted>" texts set below
    // cannot end up in the disc database.
    DiscId = -1;
    Disc.Clear();
    CDLV->clear();
    CDArtist->setText(QString::fromLatin1(kNoCDInserted));
    CDTitle->setText(QString::fromLatin1(kNoCDInserted));
    SetDefaultCopyright(false);
}

// ---- table of contents --------------------------------------------------------

void TPlatewiseFrm7::FillTrackRows(std::vector<CDDiscTrack> tracks)
{
    // The length texts must be ready before the tracks are moved into Disc; afterwards the local
    // vector is no longer usable.
    for (CDDiscTrack &track : tracks)
        track.LengthText = MSFToTimeText(track.Length, false);
    Disc.SetTracks(std::move(tracks));
    ShowDiscTracks();
    // Computed from the tracks just stored, so it has to follow SetTracks.
    const TDiscSummary disc = SummariseDisc(Disc.Toc());
    CDToc = disc.Toc;
    TrackOffsets.clear();
    for (const std::string &offset : disc.TrackOffsets)
        TrackOffsets << qs(offset);
    DiscSeconds = int(disc.DiscSeconds);
    // Held back here; ShowDiscTotal publishes it once the page is complete.
    PendingDiscIdText = qs(disc.CddbDiscIdText);
    if (CDLV->topLevelItemCount() > 0) {
        // The first track starts out selected, so a fresh disc has something to play or stream.
        // Nothing is selected when the list is empty.
        CDLV->setCurrentItem(CDLV->topLevelItem(0));
        CDLV->topLevelItem(0)->setSelected(true);
    }
}

void TPlatewiseFrm7::ShowDiscTracks()
{
    // Rebuilds the rows in the order of Disc.Tracks(). Row i is track index i, a rule that
    // EditRow, SelectedTracks and ShowTrackTitles depend on, so the list must not be sorted
    // separately. Rebuilding also loses the selection; ShowTrackTitles changes titles without
    // that.
    CDLV->clear();
    for (const CDDiscTrack &track : Disc.Tracks()) {
        auto *item = new QTreeWidgetItem(CDLV);
        item->setText(0, qs(track.NumberText()));
        item->setText(1, qs(track.Title));
        item->setText(2, qs(track.LengthText));
        item->setText(3, qs(track.SizeText()));
        item->setText(4, qs(track.Copyright));
        for (int c = 2; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
}

void TPlatewiseFrm7::ShowTrackTitles()
{
    // Stops at the shorter of list and disc, so a list just cleared is no problem.
    for (int i = 0; i < CDLV->topLevelItemCount() && i < Disc.TrackCount(); ++i)
        CDLV->topLevelItem(i)->setText(1, qs(Disc.TrackTitle(i)));
}

void TPlatewiseFrm7::ShowDiscNames(const std::string &artist, const std::string &title)
{
    // Puts the names in Disc and in the fields but not in the database. setText also clears a
    // field's modified flag, so leaving the field afterwards saves nothing.
    Disc.Artist = artist;
    Disc.Title = title;
    CDArtist->setText(qs(artist));
    CDTitle->setText(qs(title));
}

void TPlatewiseFrm7::ShowDiscTotal()
{
    QFont font = CDStatus->font();
    font.setBold(false);
    CDStatus->setFont(font);
    QPalette palette = CDStatus->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    CDStatus->setPalette(palette);
    CDStatus->setText(QStringLiteral("Total = ") + qs(SecondsToTimeText(DiscSeconds)));
    // Comes last, when the rows, titles and total of the new disc are in place.
    CddbDiscIdText = PendingDiscIdText;
}

// Reads the disc whose id ShowNewDisc has put in DiscId. The order matters: rows first, then the
// stored titles over them, then the total, which uses the seconds computed with the rows.
void TPlatewiseFrm7::ReadTOCByMCI()
{
    Disc.Clear();
    CDLV->clear();
    DiscSeconds = 0;
    const TMPModes mode = MediaPlayer1->Mode();
    // The track count is asked for only when the drive can answer; otherwise 0 leads to the
    // no-disc page below.
    const int tracks = (mode == TMPModes::mpNotReady || mode == TMPModes::mpOpen) ? 0 : MediaPlayer1->Tracks();
    if (tracks <= 0 || tracks > 200 || DiscId <= 0) {
        // Nothing was read: the disc counts as not seen, so the next poll
        // tries again instead of offering an empty disc for streaming.
        ShowNoCD();
        return;
    }
    CDToc = TCddbToc{};
    TrackOffsets.clear();
    SetDefaultCopyright(true);
    ShowDiscNames("Unknown", "Unknown");
    // Track positions and lengths are read as minutes, seconds and frames, and polling during play
    // switches the device to milliseconds, so the format is set before the loop.
    MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMSF);
    std::vector<CDDiscTrack> rows;
    // The device counts tracks from 1, while the rows and Disc count from 0: track 1 lands in row
    // 0.
    for (int track = 1; track <= tracks; ++track) {
        CDDiscTrack row;
        row.Number = track;
        row.Start = MediaPlayer1->TrackPosition(track);
        row.Length = MediaPlayer1->TrackLength(track);
        row.Copyright = "Unknown";
        rows.push_back(row);
    }
    FillTrackRows(std::move(rows));
    // Replaces the "Unknown" names with those of the disc database, which needs the rows to exist
    // already.
    LoadCDInfoMCI();
    ShowDiscTotal();
}

// ---- buttons and tray ----------------------------------------------------------

void TPlatewiseFrm7::UpdateCDButtons(bool noDisc)
{
    // Brings the player, lookup and stream buttons in line with whether a disc is present.
    // ShowNewDisc and ShowNoCD call it before they change DiscId.
    const QIcon play = vcl::styleIcon(this, QStyle::SP_MediaPlay);
    if (CDPaused)
        CDPlayPause->setIcon(play);
    sbtnCDDB->setEnabled(!noDisc);
    // Nothing to stream without a disc, nor without a selected track.
    if (noDisc) {
        // The stream button is tested because it can still be null when this runs.
        if (DoCopyBtn)
            DoCopyBtn->setEnabled(false);
    } else {
        // With a disc, the selection decides whether streaming is possible.
        UpdateStreamButton();
    }
    // Acts on a change of state only, so repeated polls without a disc do not set the icon again
    // and again.
    if (noDisc && CDPlayPause->isEnabled()) {
        CDPlayPause->setIcon(play);
        CDPlayPause->setEnabled(false);
    } else if (!noDisc && !CDPlayPause->isEnabled()) {
        CDPlayPause->setEnabled(true);
    }
    CDStop->setEnabled(!noDisc && (CDPlaying || CDPaused));
    CDPrevious->setEnabled(false);
    CDNext->setEnabled(false);
    CDPlaying = CDStop->isEnabled();
    CDPaused = CDStop->isEnabled();
}

// Stops play in the current mode and puts the buttons back. PollMCIDrive calls it too, when a
// track ends by itself. The device is stopped first: if that throws, the flags still say that play
// is going on.
void TPlatewiseFrm7::CDStopClick()
{
    if (Settings.MPMode)
        MediaPlayer1->Stop();
    else
        ReaderStopAudio();
    CDStop->setEnabled(false);
    CDPlayPause->setEnabled(true);
    SetPlayPauseButton(false, QStringLiteral("Play CD|Play CD track currently selected"));
    CDPrevious->setEnabled(false);
    CDNext->setEnabled(false);
    CDPlaying = false;
    CDPaused = false;
}

void TPlatewiseFrm7::CDEjectClick()
{
    // Runs on each way out, exceptions included, so the arrow cursor returns and polling resumes.
    struct Restore {
        TPlatewiseFrm7 *w;
        ~Restore()
        {
            vcl::setScreenCursor(Qt::ArrowCursor);
            w->Timer1.setEnabled(true);
        }
    } restore{this};

    if (!CDDeviceFound) {
        MCIDoorOpenClose();
        return;
    }
    // The first eject on this path opens the device, opens the door and closes the device again
    // through MediaPlayer1. Later clicks go to ReaderTrayToggle.
    if (IsNT && !NTEjectReady) {
        Timer1.setEnabled(false);
        vcl::setScreenCursor(Qt::BusyCursor);
        try {
            MediaPlayer1->Wait = true;
            MediaPlayer1->Enabled = true;
            UpdateCDButtons(true);
            MediaPlayer1->Open();
            MediaPlayer1->SetDoor(true);
            MediaPlayer1->Close();
            // Set after all three calls have succeeded, so a failed attempt is made the same way
            // at the next click.
            NTEjectReady = true;
        } catch (...) {
            vcl::setScreenCursor(Qt::ArrowCursor);
            // A second error while closing is kept quiet, so that the first one is what the caller
            // gets.
            vcl::silently([this] { MediaPlayer1->Close(); });
            throw;
        }
        return;
    }
    // No poll may query the drive while the tray is moving.
    Timer1.setEnabled(false);
    CDEject->setEnabled(false);
    // Declared after Restore and so destroyed before it: the button works again by the time
    // polling resumes. Disabling it meanwhile keeps a second click from reversing the tray.
    struct Reenable {
        QAbstractButton *button;
        ~Reenable() { button->setEnabled(true); }
    } reenable{CDEject};
    vcl::setScreenCursor(Qt::BusyCursor);
    ReaderTrayToggle();
}

void TPlatewiseFrm7::MCIDoorOpenClose()
{
    if (!MediaPlayer1->IsOpen())
        return;
    vcl::ScreenCursorScope cursor(Qt::BusyCursor);
    MediaPlayer1->Wait = true;
    // A toggle: mode mpOpen passes false to close the door, and other modes pass true to open it.
    MediaPlayer1->SetDoor(MediaPlayer1->Mode() != TMPModes::mpOpen);
}

void TPlatewiseFrm7::MediaPlayer1Notify()
{
    // Other notifications, such as a finished command, need no answer here; polling notices the
    // end of play.
    if (MediaPlayer1->NotifyValue() == TMPNotifyValues::nvFailure)
        ShowMsg(QStringLiteral("MCI notification error:\r\n\r\n") + qs(MediaPlayer1->ErrorMessage()),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

// ---- titles ------------------------------------------------------------------

void TPlatewiseFrm7::LoadCDInfo(int32_t discId, int trackCount)
{
    // Selecting the disc comes first, because the getters and the later Set calls work on the
    // database's current entry.
    CDInfo->SelectDisc(DiscSectionName(discId), trackCount);
    ShowDiscNames(CDInfo->GetArtist(), CDInfo->GetTitle());
    Disc.LoadStoredTitles(CDInfo->TrackTitles());
    ShowTrackTitles();
}

void TPlatewiseFrm7::LoadCDInfoMCI()
{
    // The selection is counted again once the titles are in, which also brings the stream button
    // up to date.
    LoadCDInfo(DiscId, MediaPlayer1->Tracks());
    UpdateTrackSelection();
}

// Titles go to the disc database on one line each; the field shows what was
// stored. With no disc in the drive nothing is stored: the database's current
// entry still belongs to the disc that was taken out.
static std::string oneLineText(QLineEdit *edit)
{
    const std::string text = platform::oneLine(edit->text().toStdString());
    if (qs(text) != edit->text()) {
        // setText clears the modified flag. It is put back because CDArtistExit and CDTitleExit
        // read it to decide whether to save.
        const bool modified = edit->isModified();
        edit->setText(qs(text));
        edit->setModified(modified);
    }
    return text;
}

void TPlatewiseFrm7::SaveCDArtist()
{
    if (!CDInfo || DiscId == -1)
        return;
    Disc.Artist = oneLineText(CDArtist);
    CDInfo->SetArtist(Disc.Artist);
}

void TPlatewiseFrm7::SaveCDTitle()
{
    if (!CDInfo || DiscId == -1)
        return;
    Disc.Title = oneLineText(CDTitle);
    CDInfo->SetTitle(Disc.Title);
}

void TPlatewiseFrm7::SaveTrackTitles()
{
    if (!CDInfo || DiscId == -1)
        return;
    // Each title is made one line in Disc first, so that the list and the database get the same
    // text.
    for (int i = 0; i < Disc.TrackCount(); ++i)
        Disc.SetTrackTitle(i, platform::oneLine(Disc.TrackTitle(i)));
    ShowTrackTitles();
    CDInfo->SetTrackTitles(Disc.TrackTitles());
}

// Takes over a lookup's result as if the user had typed it: each field is filled and then saved by
// its own Save method.
void TPlatewiseFrm7::StoreCDDBResult(const TCDDBResult &result)
{
    vcl::ScreenCursorScope cursor(Qt::BusyCursor);
    CDArtist->setText(qs(result.Artist));
    SaveCDArtist();
    CDTitle->setText(qs(result.Title));
    SaveCDTitle();
    // Needs the new title in CDTitle, so it follows it. An error here is kept quiet and does not
    // stop the track titles from being stored.
    vcl::silently([this] { SetDefaultCopyright(true); });
    // Titles are matched by position, so the counts must agree. With 12 tracks and 11 titles the
    // track titles stay as they were, while artist and disc title are already saved.
    if (size_t(Disc.TrackCount()) == result.TrackTitles.size()) {
        for (int i = 0; i < Disc.TrackCount(); ++i)
            Disc.SetTrackTitle(i, result.TrackTitles[size_t(i)]);
        ShowTrackTitles();
        SaveTrackTitles();
    }
}

// ---- artist and disc title editing ----------------------------------------------

void TPlatewiseFrm7::hideRovingForEdit()
{
    // Drops an unfinished track title when the artist or disc title is edited instead, and selects
    // its row again.
    if (!Roving->isVisible())
        return;
    Roving->hide();
    Roving->clear();
    if (EditRow >= 0 && EditRow < CDLV->topLevelItemCount())
        CDLV->topLevelItem(EditRow)->setSelected(true);
}

// A title being typed belongs to the disc that was in the drive: when
// another disc is shown, it is dropped rather than stored for that one. (A
// disc only taken out keeps the editor, which then says there is no CD.)
void TPlatewiseFrm7::DropTrackTitleEdit()
{
    // Roving is null until the page is built. No row is selected again here, unlike in
    // hideRovingForEdit, because the rows are about to be replaced.
    if (!Roving || !Roving->isVisible())
        return;
    Roving->clear();
    Roving->hide();
}

void TPlatewiseFrm7::EditCDArtist()
{
    // Kept so that Escape can put it back.
    SavedArtist = CDArtist->text();
    setEditing(CDArtist, true);
    hideRovingForEdit();
    // When the edit lacks the focus, setFocus causes a FocusIn that enters this method again; the
    // test ends it there.
    if (!CDArtist->hasFocus())
        CDArtist->setFocus();
}

void TPlatewiseFrm7::EditCDTitle()
{
    SavedTitle = CDTitle->text();
    setEditing(CDTitle, true);
    hideRovingForEdit();
    if (!CDTitle->hasFocus())
        CDTitle->setFocus();
}

// Returns true for a key that was dealt with and must not reach the edit or the window. Return
// moves from artist to title to track list, whether or not the field is being edited.
bool TPlatewiseFrm7::CDArtistKeyPress(int key)
{
    key = keyOf(key);
    if (key != Qt::Key_Return && key != Qt::Key_Escape)
        return false;
    if (CDArtist->isReadOnly()) {
        if (key == Qt::Key_Return)
            CDTitle->setFocus();
        // Escape is passed on when there is no edit to cancel.
        return key == Qt::Key_Return;
    }
    if (key == Qt::Key_Return) {
        SaveCDArtist();
        // Moving the focus makes CDArtistExit run, which turns the field read-only again, and
        // starts the editing of the title.
        CDTitle->setFocus();
    } else {
        setEditing(CDArtist, false);
        // setText also clears the modified flag, so leaving the field after Escape saves nothing.
        CDArtist->setText(SavedArtist);
    }
    return true;
}

bool TPlatewiseFrm7::CDTitleKeyPress(int key)
{
    key = keyOf(key);
    if (key != Qt::Key_Return && key != Qt::Key_Escape)
        return false;
    if (CDTitle->isReadOnly()) {
        if (key == Qt::Key_Return)
            CDLV->setFocus();
        return key == Qt::Key_Return;
    }
    if (key == Qt::Key_Return) {
        SaveCDTitle();
        setEditing(CDTitle, false);
        CDLV->setFocus();
    } else {
        CDTitle->setText(SavedTitle);
        setEditing(CDTitle, false);
    }
    return true;
}

void TPlatewiseFrm7::CDArtistExit()
{
    // Typing sets this flag and setText clears it, so a field that was merely visited is not
    // written. Clearing it after the save keeps the next exit from saving again.
    if (CDArtist->isModified()) {
        SaveCDArtist();
        CDArtist->setModified(false);
    }
    setEditing(CDArtist, false);
}

void TPlatewiseFrm7::CDTitleExit()
{
    if (CDTitle->isModified()) {
        SaveCDTitle();
        CDTitle->setModified(false);
        if (RBDefault->isChecked())
            SetDefaultCopyright(true);
    }
    setEditing(CDTitle, false);
}

// ---- in-place track title editor ------------------------------------------------

int TPlatewiseFrm7::firstSelectedRow() const
{
    for (int i = 0; i < CDLV->topLevelItemCount(); ++i)
        if (CDLV->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

void TPlatewiseFrm7::selectEditRow()
{
    // The row can be gone, since ShowNoCD empties the list while the editor may stay open.
    if (EditRow < 0 || EditRow >= CDLV->topLevelItemCount())
        return;
    QTreeWidgetItem *item = CDLV->topLevelItem(EditRow);
    item->setSelected(true);
    // NoUpdate moves the keyboard position without touching the selection, so other selected rows
    // stay selected.
    CDLV->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

void TPlatewiseFrm7::CDLVDblClick()
{
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    setUpdatesEnabled(false);
    // Remembered because the selection can move to another row while the editor is open; the text
    // still belongs to this one.
    EditRow = row;
    QTreeWidgetItem *item = CDLV->topLevelItem(row);
    // The title cell's place on the page; the editor keeps it while open.
    const QRect cell = CDLV->visualItemRect(item);
    // Cell positions are relative to the list's viewport, but Roving is a child of the page, so
    // they are converted. A 135-pixel title column gives an editor 130 wide, starting 2 pixels in;
    // a row 18 high gives 17, and a row 14 high the minimum of 15.
    const QPoint topLeft = CDLV->viewport()->mapTo(TabSheet1, QPoint(CDLV->columnViewportPosition(1), cell.top()));
    Roving->setGeometry(topLeft.x() + 2, topLeft.y() + 1, CDLV->columnWidth(1) - 5,
                        std::max(15, cell.height() - 1));
    Roving->setText(qs(Disc.TrackTitle(row)));
    Roving->show();
    Roving->raise();
    Roving->setFocus();
    setUpdatesEnabled(true);
}

// Stores the typed title for EditRow, in the list, in Disc and in the database, then closes the
// editor. With the list emptied, the bounds test and SaveTrackTitles' own test make it store
// nothing.
void TPlatewiseFrm7::CommitTrackTitleEdit()
{
    CDLV->setEnabled(true);
    if (EditRow >= 0 && EditRow < CDLV->topLevelItemCount()) {
        Disc.SetTrackTitle(EditRow, platform::trim(Roving->text().toStdString()));
        // Shown from Disc, and once more by SaveTrackTitles after line breaks have been dealt
        // with.
        CDLV->topLevelItem(EditRow)->setText(1, qs(Disc.TrackTitle(EditRow)));
    }
    Roving->clear();
    selectEditRow();
    SaveTrackTitles();
    const int first = firstSelectedRow();
    if (first >= 0)
        CDLV->scrollToItem(CDLV->topLevelItem(first), QAbstractItemView::EnsureVisible);
    // Hidden after selectEditRow, so CDLVChange ignores the selection made there.
    Roving->hide();
    CDLV->setFocus();
}

bool TPlatewiseFrm7::rovingKeyPress(int key)
{
    key = keyOf(key);
    // Cancels: Disc is not touched, and the text left in the box is replaced when CDLVDblClick
    // next opens it.
    if (key == Qt::Key_Escape) {
        Roving->hide();
        // The disc may have been taken out during the edit; with no rows the list does not take
        // the focus.
        if (CDLV->topLevelItemCount() > 0) {
            selectEditRow();
            CDLV->setFocus();
        }
        return true;
    }
    if (key == Qt::Key_Return) {
        CommitTrackTitleEdit();
        Roving->hide();
        if (CDLV->topLevelItemCount() > 0) {
            selectEditRow();
            CDLV->setFocus();
        }
        return true;
    }
    return false;
}

// Closes the editor when the focus goes elsewhere. The typed title is dropped, not stored; Return
// or a click on another row stores it.
void TPlatewiseFrm7::rovingExit()
{
    setUpdatesEnabled(false);
    Roving->hide();
    Roving->clear();
    if (CDLV->topLevelItemCount() > 0)
        selectEditRow();
    setUpdatesEnabled(true);
    update();
    // Picked up by CDLVMouseDown, which starts the timer that brings the focus back to the list.
    RefocusAfterEdit = true;
    // An empty list means that the disc went away during the edit, so the user is told why the
    // title is gone.
    if (CDLV->topLevelItemCount() == 0) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Check to make sure a CD is inserted or that a CD is not playing!"),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
    }
}

void TPlatewiseFrm7::CDLVMouseDown(Qt::MouseButton button)
{
    // A right click edits the first selected row, as a double click does.
    if (button == Qt::RightButton) {
        CDLVDblClick();
    } else if ((button == Qt::LeftButton || button == Qt::MiddleButton) && Roving->isVisible()) {
        // A press beside the rows took the focus from the editor: it is left.
        if (firstSelectedRow() < 0)
            rovingExit();
        else
            CDLVColumnClick();
    }
    if (RefocusAfterEdit) {
        RefocusAfterEdit = false;
        // The focus is moved by the timer, after this mouse press has been handled.
        CDLVTimer.setEnabled(true);
    }
}

void TPlatewiseFrm7::CDLVColumnClick()
{
    if (firstSelectedRow() < 0 || !Roving->isVisible())
        return;
    // The click stayed on the row being edited, so the editor gets the focus back and editing goes
    // on.
    if (firstSelectedRow() == EditRow) {
        Roving->setFocus();
        return;
    }
    // Another row was clicked. With row 2 in the editor and row 5 clicked, the commit selects row
    // 2 again, giving 2 and 5; deselecting row 2 below leaves 5. The editor is hidden by then, so
    // that last change reaches UpdateTrackSelection.
    CommitTrackTitleEdit();
    if (EditRow >= 0 && EditRow < CDLV->topLevelItemCount())
        CDLV->topLevelItem(EditRow)->setSelected(false);
}

void TPlatewiseFrm7::CDLVChange()
{
    // With the editor open the selection is in passing states, so it is not counted.
    if (!Roving->isVisible())
        UpdateTrackSelection();
}

// A drag over the list closes the editor without storing its text.
void TPlatewiseFrm7::CDLVDragOver() { Roving->hide(); }

void TPlatewiseFrm7::CDLVTimerTimer()
{
    // Turned off first, so each start gives one run.
    CDLVTimer.setEnabled(false);
    // The detour through CDArtist gives the list a real focus change even if it had the focus
    // already. The artist field opens for editing and closes again unmodified, so nothing is
    // saved.
    CDArtist->setFocus();
    update();
    CDLV->setFocus();
}

// ---- selection and copyright -----------------------------------------------------

void TPlatewiseFrm7::UpdateTrackSelection()
{
    // Holds row numbers counted from 0 as text: with the first and fourth tracks selected it is
    // "0" and "3", and the caption says "0 of 2 selected".
    SelectedTracks.clear();
    for (int i = 0; i < CDLV->topLevelItemCount(); ++i)
        if (CDLV->topLevelItem(i)->isSelected())
            SelectedTracks << QString::number(i);
    const QString caption =
        QStringLiteral(" Processing track 0 of ") + QString::number(SelectedTracks.size()) + QStringLiteral(" selected ");
    // Skips a needless repaint when the count is unchanged.
    if (CurrentProgress->text() != caption)
        CurrentProgress->setText(caption);
    UpdateStreamButton();
}

void TPlatewiseFrm7::SetDefaultCopyright(bool withDisc)
{
    // Reads the title field and DiscId as they are now, so callers set both first. It does not
    // look at the radio buttons; CDTitleExit tests RBDefault itself.
    CopyrightInfo->setText(withDisc ? qs(DefaultCopyrightText(CDTitle->text().toStdString(), DiscId))
                                    : QString::fromLatin1(kNoDiscInfo));
}
