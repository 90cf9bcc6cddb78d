// The player page's upper part: the playback engine's set-up and
// notifications, the player panel and the play queue it walks.

#include "mainwindow/PWXMainCode.h"
#include "dialogs/MixerSliders.h"
#include "dialogs/PlayerSliders.h"
#include "dialogs/TitleList.h"

#include "audio/MMCDRead.h"
#include "catalog/CDInfoManager.h"
#include "library/RAClient.h"
#include "platform/base/Paths.h"
#include "platform/cdrom/MediaPlayer.h"
#include "platform/mixer/Mixer.h"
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
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <tuple>

// Filled by RaSetup through its address and passed to each later engine call. It is 0 before
// SetupRAEngine runs and again after ShutdownRAEngine.
uint32_t RAHandle = 0;
// Buffer in which the engine forms the client id. SetupRAEngine sizes it and ShutdownRAEngine
// gives its memory back.
std::vector<char> RAClientId;
// True when the last RaOpen answered RA_OK or RA_OK_PENDING. A seek is sent to the engine only
// while this holds.
bool RAOpened = false;
// Stays true while a title is paused. Playing is RAPlaying without RAPaused, paused is both, and
// sbtnOnePlayClick picks resume, pause or a new start from that pair.
bool RAPlaying = false;
bool RAPaused = false;

namespace {

uint32_t ModuleInstance = 0;
// The answer ShowMsg gives for the Yes button. The callers compare with it alone, so every other
// result counts as a refusal.
constexpr int kModalYes = 6;
const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// Makes a 25 by 25 button at a fixed place, owned by its parent. Callers that need another size
// resize it afterwards.
QToolButton *speedButton(QWidget *parent, const char *name, QStyle::StandardPixmap picture, const QString &hint,
                         int x, int y)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(vcl::styleIcon(parent, picture));
    button->setAutoRaise(true);
    button->setGeometry(x, y, 25, 25);
    vcl::setHint(button, hint);
    return button;
}

// Plain text is forced because author and title come from the catalogue: QLabel's automatic format
// would take a title containing tags for markup and render it.
QLabel *panelLabel(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

// Unchecked cast for the members kept as plain QWidget pointers. It holds only for those that
// BuildPlayerPage filled with a QSlider or a class derived from it; null stays null.
QSlider *slider(QWidget *w)
{
    return static_cast<QSlider *>(w);
}

// As slider(), for the two level meters, which BuildPlayerPage creates as QProgressBar.
QProgressBar *meter(QWidget *w)
{
    return static_cast<QProgressBar *>(w);
}

} // namespace

// ---- engine binding -----------------------------------------------------

extern "C" void RANotifyCallback(const RaNotifyRecord *record)
{
    // Without a record or a window there is nobody to tell, so the notification is dropped. The
    // window is checked once more when the queued call runs, as it may have gone by then.
    if (!record || !PlatewiseFrm7)
        return;
    try {
        // The record is copied by value because the queued lambda runs after this function has
        // returned, when the engine's pointer need no longer be valid.
        const RaNotifyRecord copy = *record;
        // The engine may call from inside its own calls: the message box
        // and the stop run later, on the UI thread, outside the engine.
        QMetaObject::invokeMethod(
            PlatewiseFrm7, [copy] { vcl::guard([&copy] { if (PlatewiseFrm7) PlatewiseFrm7->RANotify(copy); }); },
            Qt::QueuedConnection);
    } catch (...) {
        // Nothing may leave a C callback; a lost notification is the least harm.
    }
}

// Runs on the UI thread by way of the queued call in RANotifyCallback. Kinds other than errors are
// ignored.
void TPlatewiseFrm7::RANotify(const RaNotifyRecord &record)
{
    if (record.kind != RA_NOTIFY_ERROR)
        return;
    const QString text = library::NotificationText(record);
    QApplication::beep();
    ShowMsg(QStringLiteral("RealAudio") + RegMark + QStringLiteral(" playback error:") + kCrLf2 + text,
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 13);
    // An error ends the whole play, queue included, instead of moving on to the next title. A
    // failure while stopping is swallowed, since the user has already seen the error.
    vcl::silently([this] { StopRAPlay(); });
}

// Brings the engine up in a fixed order: RaSetup must come first, as it yields the handle that the
// later steps pass on. A failing step is reported but does not stop the rest.
void TPlatewiseFrm7::SetupRAEngine()
{
    RAHandle = 0;
    ModuleInstance = 0x400000;
    // Starts as an error so that an exception in the very first step leaves a code that is not 0.
    // RaSetup raising then shows two boxes, the exception text and the text for -1; if the next
    // step returns 0, last becomes 0 and that step stays silent.
    RaResult last = -1;
    // Each call's result becomes the last code; an exception leaves it. Any
    // last code but 0 is reported, so a failing step is reported again by
    // the steps after it that raise.
    auto step = [&](const char *exceptionText, const char *errorText, const std::function<RaResult()> &call) {
        try {
            last = call();
        } catch (const std::exception &e) {
            // This box does not end the step: control falls through to the check of last below.
            ShowMsg(QStringLiteral("RealAudio") + RegMark + QString::fromLatin1(exceptionText) + kCrLf2 +
                        QString::fromUtf8(e.what()),
                    vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        }
        if (last != 0)
            ShowMsg(QStringLiteral("RealAudio") + RegMark + QString::fromLatin1(errorText) + kCrLf2 +
                        library::ErrorText(last),
                    vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    };
    step(" setup exception: ", " setup error:", [] { return RaSetup(&ModuleInstance, &RAHandle, 0); });
    // Notifications are asked for twice with the same mask, here as a window message and in the
    // next step through the C callback.
    step(" RegisterNotify exception: ", " RegisterNotify error:", [this] {
        return RaRegisterNotifyWnd(RAHandle, uint32_t(effectiveWinId()), library::kRANotifyMessage,
                                   library::kRANotifyMask);
    });
    step(" RNC exception: ", " RNC error:",
         [] { return RaRegisterNotifyCallback(RAHandle, RANotifyCallback, library::kRANotifyMask); });
    step(" SCL exception: ", " SCL error:", [] { return RaSetClientLocale(RAHandle, 0); });

    // Zero-filled to a fixed size, which is handed to the engine as the limit for what it may
    // write.
    RAClientId.assign(500, 0);
    const std::string program = (platform::programFolder() / "Tunemill.exe").string();
    QString clientId;
    // Here 0 means success, as with the other engine calls.
    if (RaFormClientIdString(RAClientId.data(), uint32_t(RAClientId.size()), program.c_str(), "0.1.1", "EN",
                             "VodiVer") == 0) {
        // Ends the text even if the engine used all 500 bytes; fromUtf8 would otherwise read past
        // the buffer looking for the terminator.
        RAClientId.back() = 0;
        clientId = QString::fromUtf8(RAClientId.data()).trimmed();
    } else {
        // The set-up goes on with this text as the id, so the client id step below runs in either
        // case.
        clientId = QStringLiteral("Unkown ClientID String");
    }
    // Kept in a local so that the pointer given to RaSetClientId stays valid through the call. The
    // step runs its lambda at once, which makes capturing by reference sound.
    const QByteArray id = clientId.toUtf8();
    step(" SetCL exception: ", " SetCL error:", [&id] { return RaSetClientId(RAHandle, id.constData()); });
}

// Undoes SetupRAEngine, and also stops what polls: the timers go first, then the title is closed,
// then the engine is shut down.
void TPlatewiseFrm7::ShutdownRAEngine()
{
    // Stopped before the handle is closed, so that no later tick asks for the status of a closed
    // title.
    RACTimer.setEnabled(false);
    tmrMeters.setEnabled(false);
    (void)RaClose(RAHandle);
    const RaResult code = RaShutdown(RAHandle);
    RAHandle = 0;
    RAOpened = RAPlaying = RAPaused = false;
    // Only positive codes are shown here, unlike in the set-up, where any code but 0 is reported.
    if (code > 0)
        ShowMsg(QStringLiteral("Error shutting down RA client") + kCrLf2 + library::ErrorText(code),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    RAClientId.clear();
    RAClientId.shrink_to_fit();
}

// The one way into the engine for both single titles and queue items. It silences other sound
// sources, opens and begins the file, and records the playing state only after both succeeded. It
// leaves PlayingListId and the queue to its callers.
void TPlatewiseFrm7::PlayTitle(const QString &id, const QString &author, const QString &title,
                               const QString &fileName, const QString &streamMode)
{
    CloseWavePreview();
    // The recorder is left alone in one case only: MPMode off and CDDAMode on.
    if (Settings.MPMode || !Settings.CDDAMode)
        vcl::silently([this] { StopCDRecorder(); });
    // Stopping the CD is done silently, so a drive that fails to answer does not keep the title
    // from playing.
    vcl::silently([this] {
        bool cdAudio = CDPlaying || CDPaused;
        if (Settings.MPMode) {
            if (MediaPlayer1) {
                const TMPModes mode = MediaPlayer1->Mode();
                // The media player's own mode replaces the paused flag. With CDPaused set,
                // CDPlaying clear and the player reporting neither playing nor paused, cdAudio
                // becomes false and no stop is sent. Without a MediaPlayer1 the flags decide
                // alone.
                cdAudio = CDPlaying || mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused;
            }
        } else if (CD1) {
            const audio::TMMDriveStatus status = CD1->GetDeviceStatus();
            // Here the drive's status only adds to the flags: either one saying playing or paused
            // is enough.
            cdAudio = cdAudio || status == audio::dsPlaying || status == audio::dsPaused;
        }
        if (cdAudio)
            CDStopClick();
    });
    // The wait cursor lasts until this function returns by any path, so it also covers the error
    // boxes below.
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    const QByteArray name = fileName.toUtf8();
    RaResult code = RaOpen(RAHandle, 0, name.constData(), 1, 0);
    // A pending open counts as open, and RaBegin is called without waiting for it to complete.
    RAOpened = code == RA_OK || code == RA_OK_PENDING;
    if (!RAOpened) {
        ShowMsg(QStringLiteral("Unable to open ") + fileName + QStringLiteral(":") + kCrLf2 + library::ErrorText(code),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    code = RaBegin(RAHandle);
    if (code != 0) {
        StatusLabel->setText(QStringLiteral("Error"));
        QApplication::beep();
        ShowMsg(QStringLiteral("Unable to play ") + fileName + QStringLiteral(":") + kCrLf2 + library::ErrorText(code),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    RAPlaying = true;
    RAPaused = false;
    // Starts the status polling; from here RACTimerTimer follows the position and notices the end
    // of the title.
    RACTimer.setEnabled(true);
    // Set only once play has begun. PlayingRowIndex and PlayingTitleRenamed use it to find the
    // title again.
    PlayingTitleId = id;
    Player.showStarted(author, title, streamMode);
}

// ---- the page -------------------------------------------------------------

void TPlatewiseFrm7::BuildPlayerPage()
{
    // The layout places only Panel5. Everything inside it has fixed coordinates, so changing one
    // width means checking its neighbours.
    auto *page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    Panel5 = new QFrame(TabSheet2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFixedHeight(92);
    page->addWidget(Panel5);

    Panel6 = new QFrame(Panel5);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Sunken);
    // The window parks the focus here (after a seek, on shrinking) and a
    // click does; Tab passes it by, as nothing on it is operated by keys.
    Panel6->setFocusPolicy(Qt::ClickFocus);
    Panel6->setAccessibleName(QStringLiteral("Player"));
    // Width of the inner panel, 528: the 600 of the window less the two page margins of 4 and a
    // strip of 64 for the mixer sliders. The last slider starts at 528 + 44 and is 16 wide, so it
    // ends at 588, inside the 592 available.
    const int p6 = 600 - 8 - 64;
    Panel6->setGeometry(0, 0, p6, 88);

    // The pictures the play and shrink buttons take over.
    sbtnPlay = speedButton(Panel6, "sbtnPlay", QStyle::SP_MediaPlay, QString(), 0, 0);
    sbtnPause = speedButton(Panel6, "sbtnPause", QStyle::SP_MediaPause, QString(), 0, 0);
    sbtnExpand = speedButton(Panel6, "sbtnExpand", QStyle::SP_TitleBarUnshadeButton, QString(), 0, 0);
    sbtnShrink = speedButton(Panel6, "sbtnShrink", QStyle::SP_TitleBarShadeButton, QString(), 0, 0);
    // These four are never shown or clicked. They hold icons that the visible buttons copy, so
    // they must live as long as the page.
    for (QAbstractButton *hidden : {sbtnPlay, sbtnPause, sbtnExpand, sbtnShrink})
        hidden->hide();

    sbtnOnePlay = speedButton(Panel6, "sbtnOnePlay", QStyle::SP_MediaPlay,
                              QStringLiteral("Play single title|Play the title currently selected"), 4, 4);
    sbtnStop = speedButton(Panel6, "sbtnStop", QStyle::SP_MediaStop, QStringLiteral("Stop|Stop all play"), 30, 4);
    // Nothing plays yet, so there is nothing to stop; previous and next start disabled below for
    // the same reason.
    sbtnStop->setEnabled(false);
    sbtnPlayMany = speedButton(Panel6, "sbtnPlayMany", QStyle::SP_FileDialogListView,
                               QStringLiteral("Play playlist in order|Play currently selected playlist in title order"),
                               62, 4);
    sbtnPlayRandom = speedButton(Panel6, "sbtnPlayRandom", QStyle::SP_BrowserReload,
                                 QStringLiteral("Play random|Play playlist in random order"), 88, 4);
    sbtnPrevious = speedButton(Panel6, "sbtnPrevious", QStyle::SP_MediaSkipBackward,
                               QStringLiteral("Previous|Play previous title"), 120, 4);
    sbtnNext = speedButton(Panel6, "sbtnNext", QStyle::SP_MediaSkipForward, QStringLiteral("Next|Play next title"),
                           146, 4);
    sbtnPrevious->setEnabled(false);
    sbtnNext->setEnabled(false);
    auto *shrink = speedButton(Panel6, "ShrinkFrm", QStyle::SP_TitleBarShadeButton,
                               QStringLiteral("Shrink window|Shrink window to size of Jukecrate controls"), p6 - 12, 2);
    // Overrides the 25 by 25 that speedButton gives.
    shrink->resize(10, 10);
    ShrinkFrm = shrink;

    auto *position = new PositionSliderWidget(Panel6);
    position->setObjectName(QStringLiteral("PositionSlider"));
    position->setRange(0, 100);
    position->setGeometry(176, 8, p6 - 242, 18);
    // Disabled at first, since there is no open title to seek in.
    position->setEnabled(false);
    PositionSlider = position;

    AuthorLabel = panelLabel(Panel6, "AuthorLabel", QStringLiteral("Author"), QRect(6, 34, p6 - 323, 16));
    TitleLabel = panelLabel(Panel6, "TitleLabel", QStringLiteral("Title"), QRect(6, 52, p6 - 173, 16));
    PlayListLabel = panelLabel(Panel6, "PlayListLabel", QStringLiteral("Playlist"), QRect(p6 - 313, 34, 140, 16));
    PosLenLabel = panelLabel(Panel6, "PosLenLabel", QStringLiteral("0:00.0 / 0:00.0"), QRect(p6 - 166, 52, 26, 16));
    // This replaces the rectangle given at creation. The upper text line then reads, in pixels,
    // author 6 to 211, playlist 215 to 355 and position 362 to 486.
    PosLenLabel->move(p6 - 166, 34);
    PosLenLabel->resize(124, 16);
    StatusLabel = panelLabel(Panel6, "StatusLabel", QStringLiteral("Idle"), QRect(p6 - 138, 52, 96, 16));
    vcl::setHint(StatusLabel, QStringLiteral("Current play mode"));
    vcl::setHint(PosLenLabel, QStringLiteral("Position / Length"));
    for (QLabel *label : {AuthorLabel, TitleLabel, PlayListLabel})
        label->setTextFormat(Qt::PlainText);

    SMBox = new QFrame(Panel6);
    SMBox->setObjectName(QStringLiteral("SMBox"));
    SMBox->setFrameShape(QFrame::Box);
    SMBox->setGeometry(4, 68, 200, 18);
    StreamModeLabel = panelLabel(Panel6, "StreamModeLabel", QString(), QRect(10, 69, 180, 16));

    // Level meters and the frame whose press opens their menu.
    auto *frame = new QFrame(Panel6);
    frame->setObjectName(QStringLiteral("Shape1"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(p6 - 32, 4, 30, 80);
    Shape1 = frame;
    // Pairs each member with its name and place, so one loop builds both meters and stores them
    // through the member's address. The mixer sliders below are made the same way.
    const std::tuple<QWidget **, const char *, int> levels[] = {{&LeftLevel, "LeftLevel", p6 - 25},
                                                                {&RightLevel, "RightLevel", p6 - 13}};
    for (auto [target, name, x] : levels) {
        auto *level = new QProgressBar(Panel6);
        level->setObjectName(QString::fromLatin1(name));
        level->setOrientation(Qt::Vertical);
        level->setRange(0, 32767);
        level->setValue(0);
        level->setTextVisible(false);
        level->setGeometry(x, 8, 10, 72);
        *target = level;
    }
    VisEPopup = new QMenu(this);
    VisEPopup->setObjectName(QStringLiteral("VisEPopup"));
    VisEYes = VisEPopup->addAction(QStringLiteral("O&n"));
    VisENo = VisEPopup->addAction(QStringLiteral("O&ff"));
    VisEYes->setCheckable(true);
    VisENo->setCheckable(true);
    VisEPopup->addSeparator();
    // Has no handler: choosing it just closes the menu.
    VisEPopup->addAction(QStringLiteral("&Cancel"));
    connect(VisEPopup, &QMenu::aboutToShow, this, [this] { vcl::guard([this] { VisEPopupPopup(); }); });
    connect(VisEYes, &QAction::triggered, this, [this] { vcl::guard([this] { VisEYesClick(); }); });
    connect(VisENo, &QAction::triggered, this, [this] { vcl::guard([this] { VisENoClick(); }); });
    // One filter serves the frame and both meters, because the meters lie on top of the frame and
    // would otherwise take the press themselves. The window owns it.
    auto *metersPress = new vcl::PressFilter(this, [this] { VisEPopup->popup(QCursor::pos()); });
    for (QWidget *w : {Shape1, LeftLevel, RightLevel})
        w->installEventFilter(metersPress);
    // The shrink button stands in the meters' corner: above them, so all of
    // it takes the press.
    shrink->raise();
    tmrMeters.onTimer = [this] { tmrMetersTimer(); };

    // The mixer's sliders beside the inner panel.
    using Picture = MixerSliderWidget::Picture;
    // The fourth number is the top of the range: volume has 33 steps, 0 to 32, while bass and
    // treble have 17, 0 to 16.
    const std::tuple<QWidget **, const char *, int, int, Picture> mixerSliders[] = {
        {&mmsVolume, "mmsVolume", p6 + 4, 32, Picture::Loudspeaker},
        {&mmsBass, "mmsBass", p6 + 24, 16, Picture::Bass},
        {&mmsTreble, "mmsTreble", p6 + 44, 16, Picture::Treble}};
    for (auto [target, name, x, top, picture] : mixerSliders) {
        auto *mixerSlider = new MixerSliderWidget(picture, Panel5);
        mixerSlider->setObjectName(QString::fromLatin1(name));
        mixerSlider->setRange(0, top);
        mixerSlider->setGeometry(x, 4, 16, 84);
        mixerSlider->setEnabled(false);
        // Qt sends valueChanged for values set by code as well as for the user's moves, so loading
        // a slider can also end up in MixerSliderChanged unless its signals are blocked.
        connect(mixerSlider, &QSlider::valueChanged, this,
                [this, mixerSlider] { vcl::guard([this, mixerSlider] { MixerSliderChanged(mixerSlider); }); });
        *target = mixerSlider;
    }
    vcl::setHint(mmsVolume, QStringLiteral("Volume|Wave volume"));
    vcl::setHint(mmsBass, QStringLiteral("Bass|Bass"));
    vcl::setHint(mmsTreble, QStringLiteral("Treble|Treble"));

    // Wraps each click handler in vcl::guard, because an exception must not pass through Qt's
    // signal delivery into the event loop.
    auto click = [this](QAbstractButton *button, void (TPlatewiseFrm7::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { vcl::guard([this, handler] {
                    (this->*handler)();
                }); });
    };
    click(sbtnOnePlay, &TPlatewiseFrm7::sbtnOnePlayClick);
    click(sbtnStop, &TPlatewiseFrm7::sbtnStopClick);
    click(sbtnPlayMany, &TPlatewiseFrm7::sbtnPlayManyClick);
    click(sbtnPlayRandom, &TPlatewiseFrm7::sbtnPlayRandomClick);
    click(sbtnPrevious, &TPlatewiseFrm7::sbtnPreviousClick);
    click(sbtnNext, &TPlatewiseFrm7::sbtnNextClick);
    click(shrink, &TPlatewiseFrm7::ShrinkFrmClick);
    // Press, move and release form one seek: the first two mark the drag, and only the release
    // sends the position to the engine.
    connect(position, &QSlider::sliderPressed, this, [this] { vcl::guard([this] { PositionSliderEnter(); }); });
    connect(position, &QSlider::sliderMoved, this, [this] { vcl::guard([this] { PositionSliderTrack(); }); });
    connect(position, &QSlider::sliderReleased, this, [this] { vcl::guard([this] { PositionSliderTrackEnd(); }); });
    // The page control's press acts once the page it chose is shown.
    EP1->tabBar()->installEventFilter(new vcl::PressFilter(this, [this] {
        QMetaObject::invokeMethod(this, [this] { vcl::guard([this] { EP1MouseDown(); }); }, Qt::QueuedConnection);
    }));

    // Player is handed the widgets only now, when all of them exist. It keeps plain pointers and
    // owns none of them through these assignments.
    Player.playButton = sbtnOnePlay;
    Player.playPicture = sbtnPlay;
    Player.pausePicture = sbtnPause;
    Player.stopButton = sbtnStop;
    Player.playManyButton = sbtnPlayMany;
    Player.playRandomButton = sbtnPlayRandom;
    Player.previousButton = sbtnPrevious;
    Player.nextButton = sbtnNext;
    Player.position = position;
    Player.author = AuthorLabel;
    Player.title = TitleLabel;
    Player.status = StatusLabel;
    Player.playList = PlayListLabel;
    Player.posLen = PosLenLabel;
    Player.streamMode = StreamModeLabel;
    Player.streamModeBox = SMBox;
    // The address is passed, not the text, so RegMark has to outlive Player's use of it.
    Player.regMark = &RegMark;
    Player.playListHint = true;
    // The position slider has no hint to take its name from.
    position->setAccessibleName(QStringLiteral("Position"));
    // Comes last because the accessible names are taken from the hints, which must already be set.
    Player.nameControls({ShrinkFrm, mmsVolume, mmsBass, mmsTreble});
}

void TPlatewiseFrm7::SetStreamModeLabel(const QString &text)
{
    // Callers may arrive before BuildPlayerPage has made the label; then nothing happens.
    if (StreamModeLabel)
        Player.showStreamMode(text);
}

void TPlatewiseFrm7::ResetPlayerLabels()
{
    Player.resetLabels();
}

// ---- the catalogue list as the player reads it ------------------------------

void TPlatewiseFrm7::BuildPlayerMenus()
{
    if (!MainPopUp)
        return;
    Playtitle1 = new QAction(QStringLiteral("&Play single"), MainPopUp);
    Playtitle1->setObjectName(QStringLiteral("Playtitle1"));
    // Puts the action at the top of the menu. For an empty menu value(0) is null, and insertAction
    // with null appends, so this works there too.
    MainPopUp->insertAction(MainPopUp->actions().value(0), Playtitle1);
    MainPopUp->setDefaultAction(Playtitle1);
    connect(Playtitle1, &QAction::triggered, this, [this] { vcl::guard([this] { Playtitle1Click(); }); });
}

int TPlatewiseFrm7::FirstSelectedCatalogueRow() const
{
    // By position: a playlist may list a title more than once.
    if (!RADBLV)
        return -1;
    // Line i of the tree stands for row i of ShownRows. The loop stops at the shorter of the two,
    // so a returned index is valid in both.
    for (int i = 0; i < RADBLV->topLevelItemCount() && size_t(i) < ShownRows.Count(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

int TPlatewiseFrm7::PlayingRowIndex() const
{
    // The list id "-1" stands for the whole catalogue. In a playlist the same title may stand on
    // several lines, so there its id alone would not tell which line is playing, and -1 is
    // returned.
    if (PlayingListId != QStringLiteral("-1") || PlayingTitleId.isEmpty())
        return -1;
    return ShownRows.IndexOfId(PlayingTitleId.toStdString());
}

void TPlatewiseFrm7::PlayingTitleRenamed(const QString &id, const QString &author, const QString &title)
{
    // RAPlaying is also true while paused, so a paused title gets its new name as well.
    if (RAPlaying && id == PlayingTitleId)
        Player.showTitle(author, title);
}

// ---- playing ------------------------------------------------------------

void TPlatewiseFrm7::PlaySelectedTitle()
{
    // With no line selected this does nothing, so callers that need to know must check the
    // selection themselves.
    const int index = FirstSelectedCatalogueRow();
    if (index < 0)
        return;
    const CatalogRow &row = ShownRows.At(size_t(index));
    PlayTitle(QString::fromStdString(row.id), QString::fromStdString(row.author), QString::fromStdString(row.title),
              QString::fromStdString(row.fileName), QString::fromStdString(row.streamMode));
}

void TPlatewiseFrm7::Playtitle1Click()
{
    // "-2" means that no list is playing, which covers both silence and a single title. A playing
    // single title is therefore replaced without a question.
    if (PlayingListId != QStringLiteral("-2")) {
        if (ShowMsg(QStringLiteral("Stop play of current playlist?"), vcl::MsgDlgType::Confirmation,
                    vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0) != kModalYes)
            return;
        vcl::silently([this] { StopRAPlay(); });
    }
    PlayListLabel->setText(QStringLiteral("Single"));
    vcl::setHint(PlayListLabel, QStringLiteral("Single"));
    // Lets the title run up to the status text. As BuildPlayerPage places them that is 390 - 6 =
    // 384 pixels, instead of 355.
    TitleLabel->resize(StatusLabel->x() - TitleLabel->x(), TitleLabel->height());
    PlayingListId = QStringLiteral("-2");
    ClearPlayingNode();
    // Paints the new labels at once, since opening the title may hold up the event loop.
    repaint();
    PlaySelectedTitle();
    // Besides blocking the button, this marks that a single title was started: ConfirmQueueStart
    // reads the disabled state as play in progress.
    sbtnPlayMany->setEnabled(false);
    sbtnPlayRandom->setEnabled(false);
}

void TPlatewiseFrm7::sbtnOnePlayClick()
{
    Timer1.setEnabled(false);
    // Pause and resume act on what plays, whatever the list shows selected.
    if (RAPlaying && RAPaused) {
        (void)RaBegin(RAHandle);
        // RAPlaying was never cleared by the pause, so dropping this flag alone restores the
        // playing state.
        RAPaused = false;
        Player.showResumed();
    } else if (RAPlaying) {
        (void)RaPause(RAHandle);
        RAPaused = true;
        Player.showPaused();
    } else if (PlaylistListShown()) {
        // Reached only when nothing plays. A playlist shown in the list goes before a selected
        // title.
        PlayPlaylistById(SelectedPlaylistId());
    } else if (FirstSelectedCatalogueRow() >= 0) {
        PlayListLabel->setText(QStringLiteral("Single"));
        vcl::setHint(PlayListLabel, QStringLiteral("Single"));
        PlaySelectedTitle();
        sbtnPlayMany->setEnabled(false);
        sbtnPlayRandom->setEnabled(false);
    }
}

// isHidden looks only at the list's own flag. Hiding its parent area in SetShrunk leaves it false,
// whereas isVisible would turn false and lose the choice.
bool TPlatewiseFrm7::PlaylistListShown() const
{
    // The list chosen in the tree, also while the shrunk window hides it.
    return LVPL && !LVPL->isHidden() && PlayerPageShown();
}

void TPlatewiseFrm7::sbtnStopClick()
{
    StopRAPlay();
}

// Brings engine, flags, marks and labels back to idle, and ends a queue if there is one. It can be
// called when nothing plays.
void TPlatewiseFrm7::StopRAPlay()
{
    CloseWavePreview();
    (void)RaClose(RAHandle);
    RAOpened = RAPlaying = RAPaused = false;
    RACTimer.setEnabled(false);
    Player.showStopped();
    PlayingListId = QStringLiteral("-2");
    // StartQueue disables the list for the time of the queue; here it becomes usable again.
    if (RADBLV)
        RADBLV->setEnabled(true);
    ClearPlayingNode();
    ClearPlayingRow();
    ResetPlayerLabels();
    PlayRandom = false;
    // EndQueue empties the queue and then calls back into this function through sbtnStopClick. On
    // that second pass the queue is empty, so the calls end there.
    if (!PlayQueue.isEmpty())
        EndQueue();
}

void TPlatewiseFrm7::sbtnPlayManyClick()
{
    Timer1.setEnabled(false);
    if (PlaylistListShown())
        PlayPlaylistById(SelectedPlaylistId());
    else
        PlayShownList();
}

void TPlatewiseFrm7::sbtnPlayRandomClick()
{
    // Set before the start, because StartQueue passes the flag to PlayQueue.start. It stays set
    // until a stop, the end of the queue or inorder1Click clears it.
    PlayRandom = true;
    sbtnPlayManyClick();
}

void TPlatewiseFrm7::inorder1Click()
{
    PlayRandom = false;
    PlayShownList();
}

void TPlatewiseFrm7::random1Click()
{
    PlayRandom = true;
    PlayShownList();
}

void TPlatewiseFrm7::PlayShownList()
{
    // Only a real playlist is tested for being empty; the whole catalogue, "-1", goes straight on.
    if (ShownListId != QStringLiteral("-1") && RAListManager &&
        RAListManager->GetPlayListCount(ShownListId.toStdString()) <= 0) {
        ShowMsg(QStringLiteral("No titles in playlist!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    if (!ConfirmQueueStart())
        return;
    StartQueue();
}

// Answers whether a new queue may start, and asks only if something plays: either a list, or a
// single title, which shows in the disabled sbtnPlayMany.
bool TPlatewiseFrm7::ConfirmQueueStart()
{
    if (PlayingListId != QStringLiteral("-2") || !sbtnPlayMany->isEnabled()) {
        if (ShowMsg(QStringLiteral("Stop current play and restart with new playlist?"),
                    vcl::MsgDlgType::Confirmation,
                    vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0) != kModalYes)
            return false;
        // Drops the marks of the old play before StartQueue sets those of the new one. On a
        // refusal they all stay as they were.
        PlayingListId = QStringLiteral("-2");
        ClearPlayingNode();
        ClearPlayingRow();
    }
    Player.showListStarting();
    repaint();
    return true;
}

// The ids are taken in the order of the shown rows, duplicates included. A queue position is
// therefore also a line number in the list, which PlayQueueItem relies on when it selects a line.
void TPlatewiseFrm7::BuildPlayQueue(QString &name, QStringList &ids)
{
    name = QStringLiteral("Database");
    if (ShownListId != QStringLiteral("-1") && RAListManager) {
        std::string stored;
        int32_t seconds = 0;
        RAListManager->GetPlayListInfo(ShownListId.toStdString(), stored, seconds);
        name = QString::fromStdString(stored);
    }
    ids.clear();
    for (const CatalogRow &row : ShownRows.Rows())
        ids.append(QString::fromStdString(row.id));
}

void TPlatewiseFrm7::StartQueue()
{
    QString name;
    QStringList ids;
    BuildPlayQueue(name, ids);
    PlayQueue.start(name, ids, PlayRandom, *QRandomGenerator::global());
    // Must be set before PlayQueueItem, which compares it with ShownListId to decide whether to
    // select the playing line.
    PlayingListId = ShownListId;
    if (RADBLV)
        RADBLV->setEnabled(false);
    MarkPlayingNode(PlayingListId);
    MarkPlayingRow(PlayingListId);
    // Steps forward from the start of the fresh queue, which yields its first title.
    PlayQueueItem(true);
}

void TPlatewiseFrm7::PlayQueueItem(bool forward)
{
    const int position = PlayQueue.step(forward);
    // A negative position means there is no title in that direction, and the queue ends.
    if (position < 0) {
        EndQueue();
        return;
    }
    Player.showListPlace(PlayQueue.caption(), PlayQueue.hint());
    const QString id = PlayQueue.idAt(position);
    // These defaults remain in place if there is no catalogue manager to fill them.
    std::string author = "No data", title = "No data", length, streamMode, copyright, fileName;
    int32_t fileSize = 0, seconds = 0;
    if (RAInfoManager)
        RAInfoManager->GetTitleInfo(id.toStdString(), author, title, length, streamMode, copyright, fileName,
                                    fileSize, seconds);
    // The position fits only the list the queue was built from. With another list on show it would
    // select an unrelated line.
    if (RADBLV && ShownListId == PlayingListId)
        SelectTitleLine(RADBLV, position);
    PlayTitle(id, QString::fromStdString(author), QString::fromStdString(title), QString::fromStdString(fileName),
              QString::fromStdString(streamMode));
}

void TPlatewiseFrm7::EndQueue()
{
    PlayRandom = false;
    // Must come before sbtnStopClick below. StopRAPlay calls EndQueue as long as the queue holds
    // something, so with the queue still filled the two would call each other without end.
    PlayQueue.clear();
    ClearPlayingNode();
    PlayingListId = QStringLiteral("-2");
    if (RADBLV)
        RADBLV->setEnabled(true);
    sbtnPrevious->setEnabled(false);
    sbtnNext->setEnabled(false);
    sbtnStopClick();
}

void TPlatewiseFrm7::sbtnNextClick()
{
    PlayQueueItem(true);
}

void TPlatewiseFrm7::sbtnPreviousClick()
{
    PlayQueueItem(false);
}

void TPlatewiseFrm7::RACTimerTimer()
{
    // Off during the work, so no second tick arrives while a title is being opened or a message
    // box is up.
    RACTimer.setEnabled(false);
    bool stopped = false;
    int32_t position = 0, length = 0;
    // If the status cannot be read, the timer stays off and polling stops until something starts
    // it again.
    if (RaGetStatus(RAHandle, &position, &length) != 0)
        return;
    if (library::TitleEnded(position, length)) {
        (void)RaClose(RAHandle);
        // The finished title's position must not be shown for the next one.
        position = 0;
        if (!PlayQueue.isEmpty()) {
            PlayQueueItem(true);
        } else {
            // Only the end of a single title sets this; it keeps the timer from being started
            // again below.
            stopped = true;
            RAPlaying = false;
            Player.showEnded();
            ResetPlayerLabels();
        }
    }
    Player.showPosition(position, length, RAPaused, stopped, PositionDragging);
    if (!stopped)
        RACTimer.setEnabled(true);
}

// ---- seeking --------------------------------------------------------------

void TPlatewiseFrm7::PositionSliderEnter()
{
    // Passed on by RACTimerTimer to showPosition, so that the display knows a drag is in progress.
    PositionDragging = true;
}

void TPlatewiseFrm7::PositionSliderTrack()
{
    PositionDragging = true;
    Player.showDragPosition();
}

void TPlatewiseFrm7::PositionSliderTrackEnd()
{
    PositionDragging = false;
    // Without an open title the release has no effect on the engine; only the drag flag and the
    // focus change.
    if (RAOpened) {
        StatusLabel->setText(QStringLiteral("Seeking"));
        (void)RaSeek(RAHandle, slider(PositionSlider)->sliderPosition());
        (void)RaBegin(RAHandle);
        // Seeking in a paused title resumes it, since RaBegin was called after the seek.
        RAPaused = false;
        Player.showResumed();
    }
    // Takes the focus away from the slider and parks it on the panel.
    Panel6->setFocus();
}

// ---- level meters and mixer sliders ----------------------------------------

void TPlatewiseFrm7::CreatePeakMeter()
{
    PlayerMixer = platform::mixer::Mixer::open(MainMixerDevice);
    PlayerMixer->setOnChange([this] { ShowMixerValues(); });
    // The callback tells only of changes from now on, so the present values are read once here.
    ShowMixerValues();
    LeftLevel->setEnabled(true);
    RightLevel->setEnabled(true);
    tmrMeters.setEnabled(true);
}

// Runs when a mixer is opened and on each change the mixer reports, so the sliders also follow
// changes made outside this window.
void TPlatewiseFrm7::ShowMixerValues()
{
    if (!PlayerMixer)
        return;
    // Both pages' sliders stand for the same mixer controls.
    if (mmsVolume)
        ShowMixerValues(slider(mmsVolume), slider(mmsBass), slider(mmsTreble));
    if (MMMixerSlider1)
        ShowMixerValues(MMMixerSlider1, MMMixerSlider2, MMMixerSlider3);
}

// Expects an open mixer: the caller has to check PlayerMixer first, as it is dereferenced here.
void TPlatewiseFrm7::ShowMixerValues(QAbstractSlider *volume, QAbstractSlider *bass, QAbstractSlider *treble)
{
    LoadMixerSliders(*PlayerMixer, volume, bass, treble);
}

void TPlatewiseFrm7::MixerSliderChanged(QAbstractSlider *s)
{
    if (!PlayerMixer)
        return;
    // The player page's sliders and the WAV page's preview ones.
    const bool wav = s == MMMixerSlider1 || s == MMMixerSlider2 || s == MMMixerSlider3;
    // The volume and bass sliders of the same page go along, so s can be told apart from them. For
    // mmsTreble these are mmsVolume and mmsBass, and s equals neither.
    StoreMixerSlider(*PlayerMixer, s, wav ? MMMixerSlider1 : slider(mmsVolume), wav ? MMMixerSlider2 : slider(mmsBass));
}

void TPlatewiseFrm7::tmrMetersTimer()
{
    ShowPeakLevels(PlayerMixer.get(), meter(LeftLevel), meter(RightLevel));
}

void TPlatewiseFrm7::MetersOff()
{
    // Stopped first, so that no later tick fills the meters again after they were set to 0.
    tmrMeters.setEnabled(false);
    if (LeftLevel && RightLevel) {
        meter(LeftLevel)->setValue(0);
        meter(RightLevel)->setValue(0);
        LeftLevel->setEnabled(false);
        RightLevel->setEnabled(false);
    }
}

void TPlatewiseFrm7::MetersOn()
{
    // The user's setting comes first: with effects off, a call to switch the meters on switches
    // them off instead.
    if (!Settings.VisualEffects) {
        MetersOff();
        return;
    }
    if (LeftLevel && RightLevel) {
        LeftLevel->setEnabled(true);
        RightLevel->setEnabled(true);
    }
    // Without a mixer there is nothing to measure, so the timer stays off until one exists and it
    // is started again.
    tmrMeters.setEnabled(PlayerMixer != nullptr);
}

void TPlatewiseFrm7::VisEPopupPopup()
{
    // The marks are set from the setting each time the menu opens, as the setting is what counts.
    VisEYes->setChecked(Settings.VisualEffects);
    VisENo->setChecked(!Settings.VisualEffects);
}

void TPlatewiseFrm7::VisEYesClick()
{
    // Qt toggles a checkable action when it is clicked, so choosing On while it is already on
    // would remove its mark. Setting both marks keeps exactly one checked.
    VisEYes->setChecked(true);
    VisENo->setChecked(false);
    if (!Settings.VisualEffects) {
        Settings.VisualEffects = true;
        MetersOn();
    }
}

void TPlatewiseFrm7::VisENoClick()
{
    VisENo->setChecked(true);
    VisEYes->setChecked(false);
    Settings.VisualEffects = false;
    MetersOff();
}

// ---- shrinking ------------------------------------------------------------

void TPlatewiseFrm7::ShrinkFrmClick()
{
    // Goes by what is visible, not by Shrunk: EP1MouseDown can leave Shrunk true while the window
    // stands expanded on another page.
    SetShrunk(!StatusBar1->isHidden());
    Panel6->setFocus();
}

void TPlatewiseFrm7::SetShrunk(bool shrink)
{
    if (shrink) {
        // The normal size is stored only on the way from normal to shrunk. Shrinking again with
        // Shrunk still set must not overwrite it.
        if (!Shrunk) {
            const QSize outer = vcl::outerSizeFromClient(size());
            NormalWidth = outer.width();
            NormalHeight = outer.height();
        }
        Shrunk = true;
        // The designed 148 pixels cut the panel where Qt's page control is
        // taller than the design's: the window ends below the panel instead.
        const int panelOnly = ShrunkClientHeight(this, EP1, TabSheet2, Panel5, 98);
        StatusBar1->hide();
        if (ListArea)
            ListArea->hide();
        // Kept as an outer height, frame included, since the resize below converts back from outer
        // size. If this gives 190, the larger of 147 and 190 is asked for, and the panel is not
        // cut.
        MinHeight = vcl::outerSizeFromClient(QSize(0, panelOnly)).height();
        MinWidth = 600;
        // The new minimum is put in force before the resize; the normal minimum height of 414
        // would hold the window open.
        WMGetMinMaxInfo();
        // The minimum raises the 147 asked for.
        resize(vcl::clientSizeFromOuter(QSize(600, std::max(147, MinHeight))));
        static_cast<QAbstractButton *>(ShrinkFrm)->setIcon(sbtnExpand->icon());
        SetPlayerHint(ShrinkFrm, QStringLiteral("Expand window|Expand window"));
        // The same 98 that ShrunkClientHeight was given above; the two have to agree for the
        // window to end just below the panel.
        Panel5->setFixedHeight(98);
    } else {
        // Showing the status bar may resize the window before the size
        // comes back, and every resize while not shrunk is remembered.
        const QSize normal(NormalWidth, NormalHeight);
        Shrunk = false;
        StatusBar1->show();
        if (ListArea)
            ListArea->show();
        // Back to the height set in BuildPlayerPage, with the normal minimum sizes following.
        Panel5->setFixedHeight(92);
        MinHeight = 414;
        MinWidth = 600;
        WMGetMinMaxInfo();
        resize(vcl::clientSizeFromOuter(normal));
        static_cast<QAbstractButton *>(ShrinkFrm)->setIcon(sbtnShrink->icon());
        SetPlayerHint(ShrinkFrm, QStringLiteral("Shrink window|Shrink window to size of Jukecrate controls"));
    }
}

// Lets the shrunk state belong to the player page: another page is shown at full size, and coming
// back shrinks the window again.
void TPlatewiseFrm7::EP1MouseDown()
{
    // SetShrunk changes the flag, so it is saved and put back. With Shrunk true and another page
    // chosen, SetShrunk(false) expands the window, yet Shrunk returns to true; the next press that
    // leads to the player page then calls SetShrunk(true).
    const bool was = Shrunk;
    SetShrunk(Shrunk && PlayerPageShown());
    Shrunk = was;
}
