// Jukecrate's player page: the player panel over the title list of the
// playlist "1", one title or the list in order or at random.

#include "player/JukecrateMainCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/MixerSliders.h"
#include "dialogs/PlayerSliders.h"
#include "dialogs/TitleList.h"
#include "dialogs/TimeTexts.h"
#include "library/LabelText.h"
#include "library/RAClient.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/StyleIcons.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <tuple>

using namespace jukecrate;

namespace {

// The ShowMsg result that counts as Yes. PlayShownList compares against it, so any other result
// leaves the current play alone.
constexpr int kModalYes = 6;
const QString kCrLf2 = QStringLiteral("\r\n\r\n");

QString qs(const std::string &text) { return QString::fromStdString(text); }

// Makes one flat button at a fixed x on the panel. Icon, caption and style are set before the
// geometry because sizeHint() depends on them: a hint of 28 pixels gives the minimum of 36, a hint
// of 52 gives 52. An empty caption makes an icon-only button.
QToolButton *speedButton(QWidget *parent, const char *name, QStyle::StandardPixmap picture, const QString &caption,
                         const QString &hint, int x)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(vcl::styleIcon(parent, picture));
    button->setText(caption);
    button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The design's 36 pixels, wider when the caption needs it: a caption
    // is shown whole, never cut.
    button->setGeometry(x, 2, std::max(36, button->sizeHint().width()), 34);
    vcl::setHint(button, hint);
    return button;
}

// Makes one green text line at a fixed place. The text is plain, so an author or title containing
// something like "<b>" appears as typed instead of being read as markup by the label.
QLabel *panelLabel(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label->setPalette(palette);
    return label;
}

// An unchecked cast back to the real type of LeftLevel and RightLevel, whose fields are declared
// as plain QWidget. It is valid only while BuildPlayerPage creates both as progress bars.
QProgressBar *meter(QWidget *w) { return static_cast<QProgressBar *>(w); }

} // namespace

// Creates the page's widgets, wires their signals and finally lends them to Player. TabSheet2 and
// EP1 must exist before the call. The other methods here use the widget fields without a null
// check, so this has to run before any of them.
void TJukecrateFrm::BuildPlayerPage()
{
    auto *page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(2, 2, 2, 2);
    page->setSpacing(2);
    Panel5 = new QFrame(TabSheet2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFixedHeight(92);
    page->addWidget(Panel5);

    // Hidden holders of the glyphs the play and shrink buttons take over.
    sbtnPlay = speedButton(Panel5, "sbtnPlay", QStyle::SP_MediaPlay, {}, {}, 0);
    sbtnPause = speedButton(Panel5, "sbtnPause", QStyle::SP_MediaPause, {}, {}, 0);
    sbtnExpand = speedButton(Panel5, "sbtnExpand", QStyle::SP_TitleBarUnshadeButton, {}, {}, 0);
    sbtnShrink = speedButton(Panel5, "sbtnShrink", QStyle::SP_TitleBarShadeButton, {}, {}, 0);
    for (QAbstractButton *hidden : {sbtnPlay, sbtnPause, sbtnExpand, sbtnShrink})
        hidden->hide();

    // Left to right, each button beside the one before.
    int buttonsEnd = 2;
    // Moves the running x past the button just made. QRect::right() is x + width - 1, hence the +
    // 1: a button at 2 that is 36 wide ends at 37, so the next starts at 38. Wider captions push
    // all later buttons along.
    const auto next = [&buttonsEnd](QToolButton *button) {
        buttonsEnd = button->geometry().right() + 1;
        return button;
    };
    sbtnPlayMany = next(speedButton(Panel5, "sbtnPlayMany", QStyle::SP_FileDialogListView, QStringLiteral("List"),
                                    QStringLiteral("Play playlist as ordered|Play playlist as ordered"), buttonsEnd));
    sbtnPlayRandom =
        next(speedButton(Panel5, "sbtnPlayRandom", QStyle::SP_BrowserReload, QStringLiteral("Random"),
                         QStringLiteral("Play playlist in random order|Play playlist in random order"), buttonsEnd));
    sbtnOnePlay = next(speedButton(Panel5, "sbtnOnePlay", QStyle::SP_MediaPlay, QStringLiteral("Play"),
                                   QStringLiteral("Play title|Play the title currently selected"), buttonsEnd));
    sbtnStop = next(speedButton(Panel5, "sbtnStop", QStyle::SP_MediaStop, QStringLiteral("Stop"),
                                QStringLiteral("Stop|Stop all play"), buttonsEnd));
    sbtnPrevious = next(speedButton(Panel5, "sbtnPrevious", QStyle::SP_MediaSkipBackward, QStringLiteral("Previous"),
                                    QStringLiteral("Previous|Play previous title in playlist"), buttonsEnd));
    sbtnNext = next(speedButton(Panel5, "sbtnNext", QStyle::SP_MediaSkipForward, QStringLiteral("Next"),
                                QStringLiteral("Next|Play next title in playlist"), buttonsEnd));
    // These three have nothing to act on until something plays.
    for (QAbstractButton *off : {sbtnStop, sbtnPrevious, sbtnNext})
        off->setEnabled(false);

    auto *position = new PositionSliderWidget(Panel5);
    position->setObjectName(QStringLiteral("PositionSlider"));
    position->setRange(0, 100);
    // From beside the buttons to the shrink button.
    position->setGeometry(buttonsEnd + 4, 10, 418 - (buttonsEnd + 4), 18);
    position->setEnabled(false);
    vcl::setHint(position, QStringLiteral("Track position|Slide to adjust position within a track that's playing"));
    PositionSlider = position;

    auto *shrink = speedButton(Panel5, "ShrinkFrm", QStyle::SP_TitleBarShadeButton, {},
                               QStringLiteral("Shrink window"), 424);
    shrink->setGeometry(424, 12, 14, 14);
    ShrinkFrm = shrink;

    using Picture = MixerSliderWidget::Picture;
    const std::tuple<QSlider **, const char *, int, int, Picture, const char *> mixerSliders[] = {
        {&mmsVolume, "mmsVolume", 446, 32, Picture::Loudspeaker, "Volume|Slide to adjust volume"},
        {&mmsBass, "mmsBass", 466, 16, Picture::Bass, "Bass|Slide to adjust bass level"},
        {&mmsTreble, "mmsTreble", 486, 16, Picture::Treble, "Treble|Slide to adjust treble level"}};
    // Each entry carries the address of the field to fill, so one loop builds all three sliders.
    // The range is set before valueChanged is connected, so setting it up does not reach
    // MixerSliderChanged.
    for (auto [target, name, x, top, picture, hint] : mixerSliders) {
        auto *mixerSlider = new MixerSliderWidget(picture, Panel5);
        mixerSlider->setObjectName(QString::fromLatin1(name));
        mixerSlider->setFilledGroove(true);
        mixerSlider->setRange(0, top);
        mixerSlider->setGeometry(x, 2, 16, 86);
        mixerSlider->setEnabled(false);
        vcl::setHint(mixerSlider, QString::fromLatin1(hint));
        // The slider is captured by value because the loop variable is gone by the time the signal
        // fires. The handler needs it to tell which mixer control to change.
        connect(mixerSlider, &QSlider::valueChanged, this,
                [this, mixerSlider] { vcl::guard([this, mixerSlider] { MixerSliderChanged(mixerSlider); }); });
        *target = mixerSlider;
    }
    volumeSlider = new QSlider(Qt::Horizontal, Panel5);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setRange(0, 100);
    volumeSlider->hide();
    volumeSlider->setEnabled(false);

    Panel6 = new QFrame(Panel5);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Sunken);
    // Without this a child widget does not paint its own Window colour, and the black set below
    // would not show behind the green labels.
    Panel6->setAutoFillBackground(true);
    QPalette black = Panel6->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel6->setPalette(black);
    // A click parks the focus here; Tab passes it by, as nothing on it is
    // operated by keys.
    Panel6->setFocusPolicy(Qt::ClickFocus);
    Panel6->setAccessibleName(QStringLiteral("Player"));
    Panel6->setGeometry(2, 38, 436, 52);
    AuthorLabel = panelLabel(Panel6, "AuthorLabel", QStringLiteral("Author"), QRect(4, 2, 210, 15));
    TitleLabel = panelLabel(Panel6, "TitleLabel", QStringLiteral("Title"), QRect(4, 18, 300, 15));
    PlayListLabel = panelLabel(Panel6, "PlayListLabel", QStringLiteral("Playlist"), QRect(218, 2, 150, 15));
    StatusLabel = panelLabel(Panel6, "StatusLabel", QStringLiteral("Idle"), QRect(308, 18, 60, 15));
    PosLenLabel = panelLabel(Panel6, "PosLenLabel", QStringLiteral("0:00.0 / 0:00.0"), QRect(218, 34, 150, 15));
    SMBox = new QFrame(Panel6);
    SMBox->setObjectName(QStringLiteral("SMBox"));
    SMBox->setFrameShape(QFrame::Box);
    SMBox->setGeometry(2, 34, 200, 16);
    StreamModeLabel = panelLabel(Panel6, "StreamModeLabel", QStringLiteral("Stream mode"), QRect(6, 34, 190, 15));

    auto *shape = new QFrame(Panel6);
    shape->setObjectName(QStringLiteral("Shape1"));
    shape->setGeometry(400, 2, 32, 48);
    Shape1 = shape;
    const std::tuple<QWidget **, const char *, int> levels[] = {{&LeftLevel, "LeftLevel", 404},
                                                                {&RightLevel, "RightLevel", 418}};
    for (auto [target, name, x] : levels) {
        auto *level = new QProgressBar(Panel6);
        level->setObjectName(QString::fromLatin1(name));
        level->setOrientation(Qt::Vertical);
        level->setRange(0, 32767);
        level->setValue(0);
        level->setTextVisible(false);
        level->setGeometry(x, 4, 10, 44);
        *target = level;
    }
    // The frame was created before the two level bars and would lie under them. Raised, it covers
    // both (x 400 to 431 over bars at 404 and 418), so a press on either meter reaches the frame's
    // filter and opens the on/off menu. It draws no shape, so the bars stay visible through it.
    shape->raise();
    VisEPopup = new QMenu(this);
    VisEPopup->setObjectName(QStringLiteral("VisEPopup"));
    VisEYes = VisEPopup->addAction(QStringLiteral("O&n"));
    VisENo = VisEPopup->addAction(QStringLiteral("O&ff"));
    VisEYes->setCheckable(true);
    VisEYes->setChecked(true);
    VisENo->setCheckable(true);
    VisEPopup->addSeparator();
    VisEPopup->addAction(QStringLiteral("&Cancel"));
    connect(VisEPopup, &QMenu::aboutToShow, this, [this] { vcl::guard([this] { VisEPopupPopup(); }); });
    connect(VisEYes, &QAction::triggered, this, [this] { vcl::guard([this] { VisEYesClick(); }); });
    connect(VisENo, &QAction::triggered, this, [this] { vcl::guard([this] { VisENoClick(); }); });
    Shape1->installEventFilter(new vcl::PressFilter(this, [this] { VisEPopup->popup(QCursor::pos()); }));

    // The title list, with the picture behind it.
    auto *listArea = new QWidget(TabSheet2);
    listArea->setObjectName(QStringLiteral("ListArea"));
    ListArea = listArea;
    auto *stack = new QVBoxLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(listArea);
    Image1->setObjectName(QStringLiteral("Image1"));
    auto *list = new TitleListView(listArea);
    // The list reports the start and end of a drag through plain callbacks, not signals; the
    // handlers are the reordering code of the window.
    list->onStartDrag = [this](QDrag *drag) { RADBLVStartDrag(drag); };
    list->onEndDrag = [this] { RADBLVEndDrag(); };
    RADBLV = list;
    RADBLV->setObjectName(QStringLiteral("RADBLV"));
    SetUpTitleList(RADBLV, {100, 125, 50, 100, 58, 80}, {ColLength, ColSize});
    RADBLV->header()->setSectionsClickable(false);
    RADBLV->setAccessibleName(QStringLiteral("Titles"));
    stack->addWidget(RADBLV);
    page->addWidget(listArea, 1);

    MainPopUp = new QMenu(RADBLV);
    MainPopUp->setObjectName(QStringLiteral("MainPopUp"));
    Playtitle1 = MainPopUp->addAction(QStringLiteral("&Play single"));
    MainPopUp->setDefaultAction(Playtitle1);
    MainPopUp->addSeparator();
    Edit1 = MainPopUp->addAction(QStringLiteral("&Edit"));
    Deletetitle1 = MainPopUp->addAction(QStringLiteral("&Delete"));
    // "&Cancel" below has the C already.
    Copytodisk1 = MainPopUp->addAction(QStringLiteral("C&opy to disk"));
    MainPopUp->addSeparator();
    MainPopUp->addAction(QStringLiteral("&Cancel"));
    const std::pair<QAction *, void (TJukecrateFrm::*)()> menuHandlers[] = {
        {Playtitle1, &TJukecrateFrm::Playtitle1Click},
        {Edit1, &TJukecrateFrm::Edit1Click},
        {Deletetitle1, &TJukecrateFrm::Deletetitle1Click},
        {Copytodisk1, &TJukecrateFrm::Copytodisk1Click}};
    // The handler is copied into a capture of its own because a structured binding cannot be
    // captured directly by a lambda in C++17.
    for (auto [action, handler] : menuHandlers)
        connect(action, &QAction::triggered, this, [this, handler = handler] {
            vcl::guard([this, handler] { (this->*handler)(); });
        });
    connect(MainPopUp, &QMenu::aboutToShow, this, [this] { vcl::guard([this] { MainPopUpPopup(); }); });
    AttachTitleListMenu(RADBLV, MainPopUp);

    // Connects a button to a member function inside vcl::guard. An exception must not travel out
    // through Qt's signal delivery, so new buttons should be wired through this helper as well.
    auto click = [this](QAbstractButton *button, void (TJukecrateFrm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
    };
    click(sbtnOnePlay, &TJukecrateFrm::sbtnOnePlayClick);
    click(sbtnStop, &TJukecrateFrm::sbtnStopClick);
    click(sbtnPlayMany, &TJukecrateFrm::sbtnPlayManyClick);
    click(sbtnPlayRandom, &TJukecrateFrm::sbtnPlayRandomClick);
    click(sbtnPrevious, &TJukecrateFrm::sbtnPreviousClick);
    click(sbtnNext, &TJukecrateFrm::sbtnNextClick);
    click(ShrinkFrm, &TJukecrateFrm::ShrinkFrmClick);
    connect(position, &QSlider::sliderPressed, this, [this] { vcl::guard([this] { PositionSliderEnter(); }); });
    connect(position, &QSlider::sliderMoved, this, [this] { vcl::guard([this] { PositionSliderTrack(); }); });
    connect(position, &QSlider::sliderReleased, this, [this] { vcl::guard([this] { PositionSliderTrackEnd(); }); });
    // Takes the focus off the slider after a mouse drag, so that later arrow keys do not go on
    // changing the tone.
    for (QSlider *s : {mmsBass, mmsTreble})
        connect(s, &QSlider::sliderReleased, this, [this] { vcl::guard([this] { Panel6->setFocus(); }); });
    // The filter sees the press before the tab bar has handled it, when the old page is still
    // current. The queued call lets the tab bar switch first, so EP1MouseDown sees the page the
    // user chose.
    EP1->tabBar()->installEventFilter(new vcl::PressFilter(this, [this] {
        QMetaObject::invokeMethod(this, [this] { vcl::guard([this] { EP1MouseDown(); }); }, Qt::QueuedConnection);
    }));

    // Player only borrows these pointers, so every widget has to exist by now. The play and pause
    // holders supply the pictures for the one play button, which serves both purposes.
    Player.playButton = sbtnOnePlay;
    Player.playPicture = sbtnPlay;
    Player.pausePicture = sbtnPause;
    Player.stopButton = sbtnStop;
    Player.playManyButton = sbtnPlayMany;
    Player.playRandomButton = sbtnPlayRandom;
    Player.previousButton = sbtnPrevious;
    Player.nextButton = sbtnNext;
    Player.position = PositionSlider;
    Player.author = AuthorLabel;
    Player.title = TitleLabel;
    Player.status = StatusLabel;
    Player.playList = PlayListLabel;
    Player.posLen = PosLenLabel;
    Player.streamMode = StreamModeLabel;
    Player.streamModeBox = SMBox;
    Player.regMark = &RegMark;
    Player.streamModeHint = true;
    Player.nameControls({ShrinkFrm, mmsVolume, mmsBass, mmsTreble});
}

// ---- the list ---------------------------------------------------------------

void TJukecrateFrm::ShowPlaylist(const QString &id, bool forced)
{
    if (forced || id != ShownListId) {
        ShownListId = id;
        // Painting is held back while the rows are replaced. The catch block must turn it on again
        // before rethrowing, or a failed read would leave a list that no longer repaints.
        RADBLV->setUpdatesEnabled(false);
        try {
            RADBLV->clear();
            ShownRows.Clear();
            TStringList ids;
            RAListManager->GetPlayListTitles(id.toStdString(), ids);
            // One reading of the title file for the whole list: a long
            // playlist must not read it once per entry.
            std::vector<CatalogRow> rows = CatalogRows::ReadTitles(*RAInfoManager, ids);
            ShownRows.Reserve(rows.size());
            for (CatalogRow &row : rows)
                AddTitleRow(std::move(row));
        } catch (...) {
            RADBLV->setUpdatesEnabled(true);
            throw;
        }
        RADBLV->setUpdatesEnabled(true);
    }
    std::string name;
    int32_t seconds = 0;
    // A negative result means no information for this playlist; the previous name and caption then
    // stay.
    if (RAListManager->GetPlayListInfo(id.toStdString(), name, seconds) >= 0) {
        ShownListName = qs(name);
        UpdateCaption(ShownListName);
    }
}

// Adds the visible line and its data row together, which keeps line i of RADBLV and
// ShownRows.At(i) the same title. The line is made first because the row is moved away afterwards.
void TJukecrateFrm::AddTitleRow(CatalogRow row)
{
    AddTitleItem(RADBLV, row, {ColLength, ColSize});
    ShownRows.Append(std::move(row));
}

// Counts and totals come from ShownRows, so the rows must be up to date before this is called. A
// list named " Evening " with 12 rows gives "Jukecrate  -  Evening  (12 titles --- " followed by
// the total time and ")".
void TJukecrateFrm::UpdateCaption(const QString &name)
{
    const int64_t seconds = ShownRows.TotalSeconds();
    setWindowTitle(QStringLiteral("Jukecrate  -  ") + name.trimmed() + QStringLiteral("  (") +
                   QString::number(ShownRows.Count()) + QStringLiteral(" titles --- ") +
                   qs(SecondsToTimeText(seconds)) + QStringLiteral(")"));
}

// Returns the topmost selected line, or -1 for none. The loop is bounded by both the widget and
// ShownRows, so the result can be used as an index into ShownRows directly.
int TJukecrateFrm::FirstSelectedRow() const
{
    for (int i = 0; i < RADBLV->topLevelItemCount() && size_t(i) < ShownRows.Count(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

// ---- playing ------------------------------------------------------------------

void TJukecrateFrm::PlayTitle(const QString &id, const QString &author, const QString &streamMode,
                              const QString &fileName, const QString &title)
{
    if (::chdir(AppDir.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "I/O error");
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    // Only a bare name inside this folder is played; anything else is a
    // file that is not there.
    const std::string file = RAInfoManager->TitleFilePath(fileName.toStdString());
    // The engine is not asked at all when the name was refused; the refusal is reported through
    // the same message as a missing file. A pending open counts as opened, since RaBegin may
    // follow it.
    RaResult code = file.empty() ? RA_E_NOFILE : RaOpen(RAHandle, 0, file.c_str(), 1, 0);
    RAOpened = code == RA_OK || code == RA_OK_PENDING;
    if (!RAOpened) {
        vcl::MessageBoxRequest request;
        request.text = library::ErrorText(code);
        request.buttons = {vcl::MsgDlgBtn::OK};
        request.plainBox = true;
        request.owner = this;
        vcl::messagePresenter().present(request);
        return;
    }
    code = RaBegin(RAHandle);
    if (code != 0) {
        StatusLabel->setText(QStringLiteral("Error"));
        QApplication::beep();
        ShowMsg(library::ErrorText(code), vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    RAPlaying = true;
    RAPaused = false;
    // From here RACTimerTimer follows the position and notices the end of the title.
    RACTimer.setEnabled(true);
    CurrentTitleId = id;
    Player.showStarted(author, title, streamMode);
}

// Plays only the first line of a multiple selection and does nothing when none is selected.
void TJukecrateFrm::PlaySelectedTitle()
{
    const int index = FirstSelectedRow();
    if (index < 0)
        return;
    const CatalogRow &row = ShownRows.At(size_t(index));
    PlayTitle(qs(row.id), qs(row.author), qs(row.streamMode), qs(row.fileName), qs(row.title));
}

// One button with three uses, tested in this order: playing and paused resumes, playing pauses,
// and otherwise the selected title starts. The paused test has to come first, because RAPlaying
// stays true during a pause.
void TJukecrateFrm::sbtnOnePlayClick()
{
    if (RAPlaying && RAPaused) {
        (void)RaBegin(RAHandle);
        RAPaused = false;
        Player.showResumed();
        return;
    }
    if (RAPlaying) {
        (void)RaPause(RAHandle);
        RAPaused = true;
        Player.showPaused();
        return;
    }
    if (FirstSelectedRow() < 0) {
        ShowMsg(QStringLiteral("First, please select a title to play."), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    PlayListLabel->setText(QStringLiteral("Single"));
    PlaySelectedTitle();
    // A disabled list button also serves as the sign that something is playing: PlayShownList
    // looks at it to decide whether to ask first.
    sbtnPlayMany->setEnabled(false);
    sbtnPlayRandom->setEnabled(false);
}

void TJukecrateFrm::Playtitle1Click()
{
    PlayListLabel->setText(QStringLiteral("Single"));
    // Paints the new label at once, since PlayTitle keeps the UI thread busy while it opens the
    // file.
    repaint();
    PlaySelectedTitle();
    sbtnPlayMany->setEnabled(false);
}

void TJukecrateFrm::sbtnPlayManyClick()
{
    PlayShownList();
}

void TJukecrateFrm::sbtnPlayRandomClick()
{
    // Must be set before the call, because StartQueue reads it when it hands the ids to the queue.
    // sbtnStopClick resets it.
    PlayRandom = true;
    sbtnPlayManyClick();
}

// Starts the shown list, in order or at random. If sbtnPlayMany is disabled, something is already
// playing and the user has to agree to replace it. That button cannot be clicked in this state,
// but the random button can still lead here.
void TJukecrateFrm::PlayShownList()
{
    if (!sbtnPlayMany->isEnabled() &&
        ShowMsg(QStringLiteral("Stop current play and restart with playlist?"), vcl::MsgDlgType::Confirmation,
                vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0) != kModalYes)
        return;
    Player.showListStarting();
    repaint();
    StartQueue();
}

// Copies the ids in row order, so a position in the queue is also a line number in the list.
// PlayQueueItem relies on this when it selects the line being played.
void TJukecrateFrm::BuildPlayQueue(QString &name, QStringList &ids)
{
    name = ShownListName;
    ids.clear();
    for (const CatalogRow &row : ShownRows.Rows())
        ids.append(qs(row.id));
}

void TJukecrateFrm::StartQueue()
{
    QString name;
    QStringList ids;
    BuildPlayQueue(name, ids);
    PlayQueue.start(name, ids, PlayRandom, *QRandomGenerator::global());
    // Set before the first step, so that PlayQueueItem already finds the shown list to be the
    // playing one and selects its line.
    PlayingListId = ShownListId;
    // The list is locked while the queue runs, which keeps its lines matching the queue's
    // positions. sbtnStopClick and EndQueue unlock it.
    RADBLV->setEnabled(false);
    PlayQueueItem(true);
}

// Moves the queue one step forward or back and plays the title there. A negative position means
// there is nothing left in that direction, and the whole queue ends. Next, Previous and the timer
// at a title's end all come through here.
void TJukecrateFrm::PlayQueueItem(bool next)
{
    const int position = PlayQueue.step(next);
    if (position < 0) {
        EndQueue();
        return;
    }
    Player.showListPlace(PlayQueue.caption(), PlayQueue.hint());
    const QString id = PlayQueue.idAt(position);
    std::string author, title, length, streamMode, copyright, fileName;
    int32_t fileSize = 0, seconds = 0;
    RAInfoManager->GetTitleInfo(id.toStdString(), author, title, length, streamMode, copyright, fileName, fileSize,
                                seconds);
    // The position is a line number only in the list the queue was built from, so the line is
    // selected only while that list is shown.
    if (ShownListId == PlayingListId)
        SelectTitleLine(RADBLV, position);
    PlayTitle(id, qs(author), qs(streamMode), qs(fileName), qs(title));
}

// Ends list play. The queue is cleared before sbtnStopClick is called because that method calls
// back here while the queue is not empty; in the other order the two would call each other without
// end.
void TJukecrateFrm::EndQueue()
{
    PlayQueue.clear();
    PlayingListId = QStringLiteral("-2");
    RADBLV->setEnabled(true);
    sbtnPrevious->setEnabled(false);
    sbtnNext->setEnabled(false);
    sbtnStopClick();
}

void TJukecrateFrm::sbtnNextClick()
{
    PlayQueueItem(true);
}

void TJukecrateFrm::sbtnPreviousClick()
{
    PlayQueueItem(false);
}

// Runs every 100 ms during play: reads the engine's status, handles errors and the end of a title,
// and updates the position display. At the end of a title the queue decides: empty means play is
// over, otherwise the next item starts.
void TJukecrateFrm::RACTimerTimer()
{
    int32_t position = 0, length = 0;
    const RaResult code = RaGetStatus(RAHandle, &position, &length);
    if (code != 0) {
        // Stopped before the box opens, because timers go on firing while a message box waits and
        // each tick would bring up another one.
        RACTimer.setEnabled(false);
        ShowMsg(QStringLiteral("Playback error:") + kCrLf2 + library::ErrorText(code), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    if (library::TitleEnded(position, length)) {
        (void)RaClose(RAHandle);
        // Off while titles change; PlayTitle turns it on again once the next title has started.
        RACTimer.setEnabled(false);
        // The display below then starts at zero instead of repeating the end position of the title
        // just closed.
        position = 0;
        if (PlayQueue.isEmpty()) {
            RAPlaying = false;
            PlayQueue.clear();
            PlayRandom = false;
            Player.showEnded();
            ResetPlayerLabels();
        } else {
            PlayQueueItem(true);
        }
    }
    // The flags are read after a possible change of title, so they describe the new state.
    // Dragging tells the panel that the user is holding the slider.
    Player.showPosition(position, length, RAPaused, !RAPlaying, Dragging);
}

void TJukecrateFrm::PositionSliderEnter()
{
    Dragging = true;
}

void TJukecrateFrm::PositionSliderTrack()
{
    Dragging = true;
    Player.showDragPosition();
}

// Applies the position where the slider was let go. The engine is told to seek and then to begin
// again, so dragging during a pause also resumes play. With nothing opened only the drag state and
// the focus change.
void TJukecrateFrm::PositionSliderTrackEnd()
{
    Panel6->setFocus();
    Dragging = false;
    if (RAOpened) {
        StatusLabel->setText(QStringLiteral("Seeking"));
        (void)RaSeek(RAHandle, PositionSlider->sliderPosition());
        (void)RaBegin(RAHandle);
        RAPaused = false;
        Player.showResumed();
    }
}

// Returns the engine, flags, timer and panel to idle. With a queue still present it goes on to
// EndQueue, which empties the queue and calls this method once more; that second pass finds no
// queue and stops there. It may be called when nothing is playing.
void TJukecrateFrm::sbtnStopClick()
{
    (void)RaClose(RAHandle);
    RAOpened = RAPlaying = RAPaused = false;
    RACTimer.setEnabled(false);
    Player.showStopped();
    // The value the field starts with: no list is playing.
    PlayingListId = QStringLiteral("-2");
    RADBLV->setEnabled(true);
    PlayRandom = false;
    ResetPlayerLabels();
    if (!PlayQueue.isEmpty())
        EndQueue();
}

// Acts on error records only; every other kind is ignored. Play is stopped after the user has
// answered the box, and through vcl::silently, so that trouble while stopping does not bring up a
// second message.
void TJukecrateFrm::RANotify(const RaNotifyRecord &record)
{
    if (record.kind != RA_NOTIFY_ERROR)
        return;
    QApplication::beep();
    ShowMsg(QStringLiteral("RealAudio") + RegMark + QStringLiteral(" playback error:") + kCrLf2 +
                library::NotificationText(record),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    vcl::silently([this] { sbtnStopClick(); });
}

void TJukecrateFrm::ResetPlayerLabels()
{
    Player.resetLabels();
}

void TJukecrateFrm::SetStreamModeLabel(const QString &text)
{
    Player.showStreamMode(text);
}

// ---- meters, mixer, shrinking -------------------------------------------------

void TJukecrateFrm::CreatePeakMeter()
{
    // The mixer must exist before the sliders are loaded from it and before MetersOn, which starts
    // its timer only when there is a mixer.
    PlayerMixer = platform::mixer::Mixer::create();
    LoadMixerSliders(*PlayerMixer, mmsVolume, mmsBass, mmsTreble);
    MetersOn();
}

void TJukecrateFrm::MixerSliderChanged(QSlider *s)
{
    // Until CreatePeakMeter has run there is no mixer, and a slider change has no effect beyond
    // the slider itself.
    if (PlayerMixer)
        StoreMixerSlider(*PlayerMixer, s, mmsVolume, mmsBass);
}

void TJukecrateFrm::tmrMetersTimer()
{
    ShowPeakLevels(PlayerMixer.get(), meter(LeftLevel), meter(RightLevel));
}

void TJukecrateFrm::MetersOff()
{
    tmrMeters.setEnabled(false);
    // Stopping the timer alone would leave the bars standing at the last level shown.
    meter(LeftLevel)->setValue(0);
    meter(RightLevel)->setValue(0);
    LeftLevel->setEnabled(false);
    RightLevel->setEnabled(false);
}

void TJukecrateFrm::MetersOn()
{
    LeftLevel->setEnabled(true);
    RightLevel->setEnabled(true);
    // Without a mixer there are no levels to read, so the bars are enabled but the timer stays
    // off.
    tmrMeters.setEnabled(PlayerMixer != nullptr);
}

// On and Off are separate checkable actions, and choosing one toggles only its own mark. Both are
// therefore set from VisualEffectsOn each time the menu opens.
void TJukecrateFrm::VisEPopupPopup()
{
    VisEYes->setChecked(VisualEffectsOn);
    VisENo->setChecked(!VisualEffectsOn);
}

void TJukecrateFrm::VisEYesClick()
{
    VisualEffectsOn = true;
    MetersOn();
}

void TJukecrateFrm::VisENoClick()
{
    VisualEffectsOn = false;
    MetersOff();
}

void TJukecrateFrm::ShrinkFrmClick()
{
    // Asks the status bar rather than Shrunk, since EP1MouseDown can expand the window while
    // Shrunk stays true. A visible status bar means the window is expanded now, so the click
    // shrinks it.
    SetShrunk(!StatusBar1->isHidden());
}

// Switches between the full window and the player panel alone. The button takes the icon and hint
// of the opposite action, so it always shows what the next click will do.
void TJukecrateFrm::SetShrunk(bool shrink)
{
    Shrunk = shrink;
    if (shrink) {
        // The designed 148 pixels cut the panel where Qt's page control is
        // taller than the design's: the window ends below the panel instead.
        const int panelOnly = ShrunkClientHeight(this, EP1, TabSheet2, Panel5, 100);
        StatusBar1->hide();
        ListArea->hide();
        Panel5->setFixedHeight(100);
        setFixedHeight(panelOnly);
        ShrinkFrm->setIcon(sbtnExpand->icon());
        SetPlayerHint(ShrinkFrm, QStringLiteral("Expand window"));
    } else {
        StatusBar1->show();
        ListArea->show();
        Panel5->setFixedHeight(92);
        // 358 is the height including the window frame, while setFixedHeight wants it without, so
        // the frame's share is taken off first.
        setFixedHeight(vcl::clientSizeFromOuter(QSize(0, 358)).height());
        ShrinkFrm->setIcon(sbtnShrink->icon());
        SetPlayerHint(ShrinkFrm, QStringLiteral("Shrink window"));
    }
}

// The small window has room only for the player panel, so choosing another tab expands it and
// returning to the player page shrinks it again. SetShrunk overwrites Shrunk, so the user's choice
// is saved and put back: shrunk, then the information tab, gives a full window with Shrunk still
// true.
void TJukecrateFrm::EP1MouseDown()
{
    const bool was = Shrunk;
    SetShrunk(Shrunk && EP1->currentWidget() == TabSheet2);
    Shrunk = was;
}

void TJukecrateFrm::EP1Change()
{
    // A drag interrupted by a change of page may never deliver its release, and the flag would
    // then stay set.
    Dragging = false;
    if (EP1->currentWidget() == TabSheet3)
        EnsureInfoPage();
    // Coming back to the player page puts the keys on the title list.
    if (EP1->currentWidget() == TabSheet2)
        TabSheet2Enter();
}

void TJukecrateFrm::TabSheet2Enter()
{
    vcl::silently([this] { RADBLV->setFocus(); });
}

// Runs just before the menu opens, so the three actions reflect the selection at that moment and
// need no updating when the selection changes.
void TJukecrateFrm::MainPopUpPopup()
{
    const bool any = !GetSelectedRows().isEmpty();
    Deletetitle1->setEnabled(any);
    Playtitle1->setEnabled(any);
    Copytodisk1->setEnabled(any);
}
