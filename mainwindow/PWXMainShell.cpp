// The main window's shell: creation, first show, closing, application
// events, page switch, size rules and the layout on resizing.

#include "mainwindow/PWXMainCode.h"

#include "dialogs/CopyProgressCode.h"
#include "mainwindow/RecordChain.h"
#include "mainwindow/RecordCode.h"
#include "platform/wave/CdLineOutput.h"

#include "audio/MMCDRead.h"
#include "audio/MMWave.h"
#include "audio/MMWaveOut.h"
#include "catalog/CDInfoManager.h"
#include "encoder/protocol/JobFile.h"
#include "mainwindow/StreamChain.h"
#include "mainwindow/Trace.h"
#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/base/WindowsVersion.h"
#include "platform/cdrom/DriveList.h"
#include "platform/vcl/AppEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

// Brings the main window up and down in a fixed order and keeps its size limits and layout. The
// constructor builds the tabs, the timers, the message window and the pages, and then runs
// FormCreate for paths, settings and stores. The first show event runs FormShow, which looks for a
// CD drive and loads the catalogue. closeEvent runs FormClose once, after any running copy has
// ended, and the destructor runs FormDestroy. Many steps run under vcl::silently, so that one
// failing does not keep the later ones from running. Flags such as Closing, Shrunk and
// CDDeviceFound carry state between these stages and to the streaming code.
int MinWidth = 600;
int MinHeight = 414;
int FrameHeight = 0;
// The window's outer size when it was last resized while not shrunk; FormResize keeps it up to
// date.
int NormalWidth = 600;
int NormalHeight = 414;
// True when FormShow could select reader device 0 and found it available. An MCI drive does not
// set it, so false does not mean that there is no drive.
bool CDDeviceFound = false;
QStringList TrackOffsets;
TPlatewiseFrm7 *PlatewiseFrm7 = nullptr;

namespace {
// The outer size, frame included. Qt's resize takes the size without the frame, so buildShell
// converts it first.
constexpr QSize kDesignOuterSize(600, 414);

// The page field is a pointer to member, which lets one constant table fill the TabSheet fields of
// the window being built. An empty hint means that the page gets neither hint nor tab tooltip.
struct PageSpec {
    QWidget *TPlatewiseFrm7::*page;
    const char *objectName;
    const char *designCaption;
    const char *hint;
};
// The rows stand in tab order. FormCreate later replaces the captions of TabSheet1 and TabSheet2,
// so a change to those two here does not last. It finds the tabs by page and not by number, so the
// rows can be reordered.
const PageSpec kPages[] = {
    {&TPlatewiseFrm7::TabSheet2, "TabSheet2", "RealAudio", "Organize and play RealAudio(R) titles"},
    {&TPlatewiseFrm7::TabSheet1, "TabSheet1", "CD > RealAudio", "Record RealAudio(R) titles from your CDs"},
    {&TPlatewiseFrm7::tsWav, "tsWav", "Wav file streaming", "Convert Wav files to RealAudio(R)"},
    // The information page's hint is its own page's business.
    {&TPlatewiseFrm7::TabSheet3, "TabSheet3", "Information and help", ""},
};
} // namespace

// The order of the calls counts: buildShell makes the empty tab pages before the Build methods
// run, and FormCreate comes last because it works on finished controls such as EP1, Label5 and
// Label23.
TPlatewiseFrm7::TPlatewiseFrm7(const std::string &exeDir, QWidget *parent)
    : QMainWindow(parent)
    , MD1(this)
    , Timer1(this, 500), Timer2(this, 200), UpdateTimer(this, 500), CDLVTimer(this, 10)
    , RACTimer(this, 100), PostTonepressTimer(this, 100), tmrScreen1(this, 10)
    , tmrDoNextTrack(this, 2000), tmrInsert(this, 5), tmrTonepressError(this, 100)
    , tmrWavePos(this, 500), tmrCDR(this, 500), tmrMixerFrmNil(this, 100)
    , tmrEMailSendFrmNil(this, 100)
    , m_exeDir(exeDir)
{
    PlatewiseFrm7 = this;
    setObjectName(QStringLiteral("PlatewiseFrm7"));
    // The message component's form settings.
    MD1.LineSeparator = QStringLiteral("\\n");
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;
    buildShell();
    wireTimers();
    registerWindow();
    BuildPlayerPage();
    BuildCatalogueView();
    BuildPlayerMenus();
    BuildExportMenus();
    BuildMailMenu();
    BuildCDPage();
    BuildStreamControls();
    BuildWavPage();
    WireMouseMoveTexts();
    vcl::guard([this] { FormCreate(); });
}

TPlatewiseFrm7::~TPlatewiseFrm7()
{
    vcl::silently([this] { FreeEMailWindows(); });
    vcl::guard([this] { FormDestroy(); });
    m_findable.reset();
    // The exception handler holds this window's pointer and would be called on a destroyed object
    // if it stayed set. If the global names another window by now, both are left to that one.
    if (PlatewiseFrm7 == this) {
        PlatewiseFrm7 = nullptr;
        vcl::setExceptionHandler({});
    }
}

void TPlatewiseFrm7::buildShell()
{
    setWindowTitle(QStringLiteral("Tunemill"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    resize(vcl::clientSizeFromOuter(kDesignOuterSize));

    EP1 = new QTabWidget(this);
    EP1->setObjectName(QStringLiteral("EP1"));
    for (const PageSpec &spec : kPages) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(spec.objectName));
        this->*spec.page = page;
        const int index = EP1->addTab(page, QString::fromLatin1(spec.designCaption));
        if (*spec.hint) {
            vcl::setHint(page, QString::fromLatin1(spec.hint));
            EP1->setTabToolTip(index, vcl::shortHint(QString::fromLatin1(spec.hint)));
        }
    }
    // The start page is chosen before currentChanged is connected. Otherwise EP1Change would run
    // here, while the player page's controls are not built yet.
    EP1->setCurrentWidget(TabSheet2);
    setCentralWidget(EP1);
    connect(EP1, &QTabWidget::currentChanged, this, [this] { vcl::guard([this] { EP1Change(); }); });

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    QFont bold = StatusBar1->font();
    bold.setBold(true);
    StatusBar1->setFont(bold);
    StatusBar1->setSizeGripEnabled(true);
}

void TPlatewiseFrm7::registerWindow()
{
    // Tonepress and a second Tunemill find the program by this class name.
    std::string why;
    // The result starts at 0, which is the answer the sender gets when WndProc ends in an
    // exception.
    m_findable = winmsg::Window::create(WindowClassName, [this](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam l) {
        intptr_t result = 0;
        vcl::guard([&] { result = WndProc(msg, w, l); });
        return result;
    }, &why);
    // Without it every stream would fail later with no word of the cause.
    if (!m_findable)
        vcl::guard([&] {
            ShowMsg(QStringLiteral("Tunemill cannot make its window known to Tonepress:\r\n\r\n") +
                        QString::fromStdString(why) +
                        QStringLiteral("\r\n\r\nStreaming CD tracks and Wav files will not work."),
                    vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        });
}

void TPlatewiseFrm7::ReportSkippedDrives()
{
    auto &drives = platform::cdrom::DriveList::instance();
    // This is a copy, so the list's own error can be put in front of the skipped lines without
    // changing the DriveList.
    std::vector<std::string> lines = drives.skipped();
    if (!drives.usable())
        lines.insert(lines.begin(), drives.error());
    if (lines.empty())
        return;
    QStringList shown;
    for (const std::string &line : lines) {
        PostTrace("Drive list: " + line);
        shown << QString::fromStdString(line);
    }
    ShowMsg(QStringLiteral("Not every line of the CD drive list gave a drive:\r\n\r\n") + vcl::listedLines(shown),
            vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

// Returns 0 for every message, handled or not; the restore request of a second start is the one
// message it acts on.
intptr_t TPlatewiseFrm7::InheritedWndProc(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    if (msg == RestoreInstanceMessage) {
        // The parameters are not used beyond the trace; nobody else would
        // release the atom.
        std::string handed;
        // An lParam of 0 means that no atom was handed over. The name has to be read before the
        // atom is deleted, and an atom without a name is traced as empty text.
        if (lParam != 0) {
            const winmsg::Atom atom = winmsg::atomFromParam(static_cast<uint64_t>(lParam));
            handed = winmsg::globalGetAtomName(atom).value_or("");
            winmsg::globalDeleteAtom(atom);
        }
        PostTrace("Second start: " + std::to_string(wParam) + " parameters: " + handed);
        WMRestoreInstance();
    }
    return 0;
}

void TPlatewiseFrm7::wireTimers()
{
    const std::pair<vcl::Timer *, void (TPlatewiseFrm7::*)()> handlers[] = {
        {&Timer1, &TPlatewiseFrm7::Timer1Timer},
        {&Timer2, &TPlatewiseFrm7::Timer2Timer},
        {&UpdateTimer, &TPlatewiseFrm7::UpdateTimerTimer},
        {&CDLVTimer, &TPlatewiseFrm7::CDLVTimerTimer},
        {&RACTimer, &TPlatewiseFrm7::RACTimerTimer},
        {&PostTonepressTimer, &TPlatewiseFrm7::PostTonepressTimerTimer},
        {&tmrScreen1, &TPlatewiseFrm7::tmrScreen1Timer},
        {&tmrDoNextTrack, &TPlatewiseFrm7::tmrDoNextTrackTimer},
        {&tmrInsert, &TPlatewiseFrm7::tmrInsertTimer},
        {&tmrTonepressError, &TPlatewiseFrm7::tmrTonepressErrorTimer},
        {&tmrWavePos, &TPlatewiseFrm7::tmrWavePosTimer},
        {&tmrCDR, &TPlatewiseFrm7::tmrCDRTimer},
        {&tmrMixerFrmNil, &TPlatewiseFrm7::tmrMixerFrmNilTimer},
        {&tmrEMailSendFrmNil, &TPlatewiseFrm7::tmrEMailSendFrmNilTimer},
    };
    // The init capture copies the member pointer into the lambda: C++17 does not let a lambda
    // capture a structured binding by name, and the table is gone when this method returns.
    for (const auto &[timer, handler] : handlers)
        timer->onTimer = [this, handler = handler] { (this->*handler)(); };
}

// Later steps lean on earlier ones: ExeDir must be settled before the paths made from it,
// InitPaths sets FirstRun before LoadSaveSettings and the splash ask for it, and the settings must
// be read before VisualEffects is tested.
void TPlatewiseFrm7::FormCreate()
{
    PostTrace("FC start");
    vcl::silently([this] { CreatePeakMeter(); });
    Closing = false;
    MinWidth = 600;
    MinHeight = 414;
    resize(vcl::clientSizeFromOuter(QSize(600, 414)));
    // Called by hand to turn the MinWidth and MinHeight just set into Qt's size limits.
    WMGetMinMaxInfo();

    RegMark = QStringLiteral("\u00AE");
    IsNT = platform::isWindowsNT();
    NTEjectReady = false;

    vcl::AppEvents &app = vcl::AppEvents::instance();
    app.setMainForm(this);
    connect(&app, &vcl::AppEvents::activated, this, [this] { vcl::guard([this] { FormActivate(); }); });
    connect(&app, &vcl::AppEvents::deactivated, this, [this] { vcl::guard([this] { FormDeactivate(); }); });
    connect(&app, &vcl::AppEvents::minimized, this, [this] { vcl::guard([this] { AppMinimize(); }); });
    connect(&app, &vcl::AppEvents::restored, this, [this] { vcl::guard([this] { AppRestore(); }); });
    connect(&app, &vcl::AppEvents::hintChanged, this, [this](const QString &hint) {
        vcl::guard([this, hint] { AppHint(hint); });
    });
    vcl::setExceptionHandler([this](std::exception_ptr error) { AppException(error); });
    app.setShowHint(true);

    ExeDir = (m_exeDir.empty() ? platform::programFolder().string() : m_exeDir);
    // File names are appended to ExeDir without a separator, so it must end in a slash: "/opt/tm"
    // becomes "/opt/tm/" and gives "/opt/tm/Tips.txt".
    if (ExeDir.empty() || ExeDir.back() != '/')
        ExeDir += '/';
    qApp->setProperty("helpFile", QString::fromStdString(ExeDir + "TUNEMILL.HLP"));
    QApplication::setApplicationName(QStringLiteral("Tunemill"));

    // The job file is this run's own, under a key no other run knows: a
    // start never takes another desktop's job.
    EncoderKey = encoder::newPairingKey();
    if (const std::optional<encoder::JobChannel> jobs = EncoderJobChannel()) {
        RequestFileName = jobs->file().string();
        vcl::silently([&] { (void)encoder::deleteJobFile(*jobs); });
    }
    RAFilesDir = ExeDir + "RealAudio files";
    CreateStores();
    vcl::silently([this] { RemoveLeftoverWorkFiles(); });
    SelectedTracks.clear();
    Flavors.clear();

    InitPaths();
    LoadSaveSettings(true);
    UpdateModeLabels();
    if (!Settings.VisualEffects)
        MetersOff();

    // The splash is a window of its own; on a first run both it and the
    // main window sit in the screen centre.
    SplashFrm = CreateSplashForm();
    if (SplashFrm) {
        if (FirstRun) {
            const auto screens = vcl::availableScreenAreas();
            if (!screens.empty())
                SplashFrm->move(vcl::centeredOver(screens.front(), SplashFrm->frameGeometry().size()));
        } else {
            // LoadSaveSettings has already moved the window to its stored position, so the splash
            // can be centred over it.
            CenterForm(SplashFrm);
        }
        SplashFrm->show();
    }

    PurgeStores();
    // FormCreate has not yet returned to the event loop; handling the waiting events here lets the
    // splash paint before the start goes on.
    QCoreApplication::processEvents();
    StartEncoderHelper();

    if (Label5)
        Label5->setTitle(QStringLiteral("3. Stream track(s) to RealAudio") + RegMark);
    EP1->setTabText(EP1->indexOf(TabSheet1), QStringLiteral("CD streaming"));
    EP1->setTabText(EP1->indexOf(TabSheet2), QStringLiteral("Jukecrate"));

    SetupRAEngine();

    LastTargetPlaylist.clear();
    PlayingListId = QStringLiteral("-2");
    PlayQueue.clear();
    SortColumn = 0;
    Shrunk = false;

    loadTips();
    if (Label23)
        Label23->setTitle(Label23->title() + RegMark);
    TrackOffsets.clear();
    PostTrace("FC end");
}

void TPlatewiseFrm7::loadTips()
{
    Tips.clear();
    // The throw for a file that cannot be opened ends in silently, so this and any other failure
    // reach the same branch below through loaded being false.
    const bool loaded = vcl::silently([this] {
        QFile file(QString::fromStdString(ExeDir + "Tips.txt"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Tips.txt cannot be read");
        // The pair of carriage return and line feed is replaced before the single carriage return,
        // or each pair would count as two breaks. "a\r\nb\n" becomes "a\nb\n", splits into "a",
        // "b" and an empty text, and loses the last. An empty file gives an empty list and no
        // error.
        QString text = QString::fromUtf8(file.readAll());
        // Any of the three line ends; no pattern to compile at start.
        Tips = text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').split(u'\n');
        // A final line break ends the last line; it starts no empty one.
        if (!Tips.isEmpty() && Tips.back().isEmpty())
            Tips.removeLast();
    });
    if (!loaded) {
        // Drops whatever a broken load left, so the error line stands alone.
        Tips.clear();
        Tips << QStringLiteral("Error loading tips from file \"Tips.txt\"!");
    }
}

void TPlatewiseFrm7::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the start work must run once.
    // The flag is set before FormShow, so a show event that arrives during its message boxes does
    // not start it a second time.
    if (m_shown)
        return;
    m_shown = true;
    vcl::guard([this] { FormShow(); });
    platform::env::reportShown();
}

void TPlatewiseFrm7::FormShow()
{
    PostTrace("FS start");
    {
        // The inner block bounds the busy cursor, which ends with this object before the layout
        // work below.
        vcl::ScreenCursorScope cursor(Qt::BusyCursor);
        CreateDiscStore();
        ReportSkippedDrives();

        CDDeviceFound = vcl::silently([this] { ReaderSelectDevice(0); });
        // If ReaderUnavailable throws, the assignment inside is never made and the earlier true
        // would stay, so the failure is turned into false here.
        if (!vcl::silently([this] { CDDeviceFound = CDDeviceFound && !ReaderUnavailable(); }))
            CDDeviceFound = false;
        PostTrace(CDDeviceFound ? "CDDevice found" : "CDDevice NOT found");

        // Without a usable reader the program is switched to MCI mode for the rest of the run; a
        // setting that already asks for MCI mode takes the same branch.
        if (!CDDeviceFound || Settings.MPMode) {
            Settings.MPMode = true;
            // False when either opening or the first poll throws, so a drive that opens but cannot
            // be polled is reported as not found too.
            const bool opened = vcl::silently([this] {
                OpenMCIDrive();
                PollMCIDrive();
            });
            if (!opened) {
                PostTrace("Default CD device not found");
                ShowMsg(QStringLiteral("Cannot find CD-ROM drive."), vcl::MsgDlgType::Warning,
                        vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
                // No drive, so no poll will ever say so: nothing to stream.
                vcl::silently([this] { UpdateCDButtons(true); });
            }
        } else {
            FillDriveList();
            if (DriveCount() > 0)
                PollReaderDrive();
            else
                vcl::silently([this] { UpdateCDButtons(true); });
        }

        ShowDatabase();
        LoadPlaylists();
        ShowTip(true);
        SetStreamModeLabel(QStringLiteral("Stream mode"));
        ResetWavInfo();
        // Random play order draws from QRandomGenerator::global(), which
        // seeds itself from the system on first use: nothing to do here.
    }
    LayoutInfoTab();
    if (!RADBLV || RADBLV->topLevelItemCount() == 0)
        tmrScreen1.setEnabled(true);
    if (SplashFrm)
        SplashFrm->raise();
    // Qt sizes the client area itself, so no caption or border metrics eat
    // into it: the window keeps its designed client height as it is.
    FrameHeight = 0;
    PostTrace("FS end");
}

void TPlatewiseFrm7::closeEvent(QCloseEvent *event)
{
    // A copy still runs in a loop of its own on the stores: it is cancelled
    // first, and the window closes once the copy has ended.
    if (RunningCopy) {
        RunningCopy->Button1Click();
        CloseAfterCopy = true;
        event->ignore();
        return;
    }
    // A second close event must not run the shutdown again on stores that are already freed.
    if (!m_closed) {
        m_closed = true;
        vcl::guard([this] { FormClose(); });
    }
    event->accept();
    // Ends the event loop outright, so another window that is still open does not keep the program
    // running.
    QCoreApplication::quit();
}

void TPlatewiseFrm7::FormClose()
{
    Timer1.setEnabled(false);
    PostTrace("FClose start");
    // Both flags must be set before the recorder is stopped. Stopping it leads to mmwiCDRClose,
    // which would otherwise take the broken-off recording for a finished one and start to encode
    // it.
    Closing = true;
    ValidRecSession = false;
    vcl::silently([this] { StopCDRecorder(); });
    CloseWavePreview();
    vcl::silently([this] { SendEncoderCancel(); });
    // The cancelled job's partial output would lie in "RealAudio files"
    // outside the catalogue for good: it goes, as it does on an abort. Once
    // the cancel is handled, Tonepress either never starts the job or has
    // its file open already, so no file comes back after this. Only the
    // working name goes: no catalogue entry ever names it.
    vcl::silently([this] {
        if (EncodeRunning)
            RAWork.remove();
    });
    vcl::silently([this] { SendEncoderClose(); });
    // A job Tonepress never read is no job any more.
    vcl::silently([this] {
        if (const std::optional<encoder::JobChannel> jobs = EncoderJobChannel())
            (void)encoder::deleteJobFile(*jobs);
    });
    vcl::silently([this] {
        UserAbort = false;
        DoPostEncoding();
    });
    vcl::silently([this] { UnlockDiscAndStopAudio(); });
    vcl::silently([this] { CloseReaderDevice(); });
    vcl::silently([this] { StopAndCloseMCIDrive(); });
    FreeDiscStore();
    vcl::silently([this] { WaveWork.remove(); });
    SelectedTracks.clear();
    Flavors.clear();
    Tips.clear();
    TrackOffsets.clear();
    LoadSaveSettings(false);
    SendEncoderClose();
    FreeStores();
    ShutdownRAEngine();
    PlayQueue.clear();
    PostTrace("FClose end");
}

// The chain goes first because its display callback passes buffers to RecordFrm. The pointer is
// then cleared, since other code tests it to learn whether the monitor exists.
void TPlatewiseFrm7::FormDestroy()
{
    PostTrace("F destroy");
    // The recording monitor lives as long as the program's main window.
    m_recordChain.reset();
    delete RecordFrm;
    RecordFrm = nullptr;
}

bool TPlatewiseFrm7::CDPageShown() const
{
    return EP1 && EP1->currentWidget() == TabSheet1;
}

bool TPlatewiseFrm7::PlayerPageShown() const
{
    return EP1 && EP1->currentWidget() == TabSheet2;
}

void TPlatewiseFrm7::EP1Change()
{
    PositionDragging = false;
    if (EP1->currentWidget() == TabSheet3)
        EnsureInfoPage();
    // Disc polling pauses while a run goes on, whichever page it left shown.
    Timer1.setEnabled(CDPageShown() && !StreamRunning());
    // Leaving the player page turns the meters off and does not touch the focus.
    if (!PlayerPageShown()) {
        MetersOff();
        return;
    }
    // A disabled RADBLV cannot take the focus, so Panel6 gets it then, as it does when the window
    // is shrunk.
    if (Shrunk) {
        if (Panel6)
            Panel6->setFocus();
    } else if (RADBLV && RADBLV->isEnabled()) {
        RADBLV->setFocus();
    } else if (Panel6) {
        Panel6->setFocus();
    }
    MetersOn();
}

// With the program in front and the CD page shown, the disc is polled every 500 ms; FormDeactivate
// stretches that to 2500 ms.
void TPlatewiseFrm7::FormActivate()
{
    if (CDPageShown())
        Timer1.setInterval(500);
}

void TPlatewiseFrm7::FormDeactivate()
{
    if (CDPageShown())
        Timer1.setInterval(2500);
}

// AppRestore undoes these three, but it asks afresh whether each timer is needed, as the state may
// have changed in the meantime.
void TPlatewiseFrm7::AppMinimize()
{
    Timer1.setEnabled(false);
    MetersOff();
    tmrWavePos.setEnabled(false);
}

void TPlatewiseFrm7::AppRestore()
{
    // A timer that is already running is left alone. Otherwise polling resumes only on the CD page
    // and with no stream running, which the abort button's enabled state tells.
    if (!Timer1.enabled()) {
        const bool streamRunning = sbtnAbort && sbtnAbort->isEnabled();
        if (!streamRunning && CDPageShown())
            Timer1.setEnabled(true);
    }
    MetersOn();
    // The position timer comes back only if a preview is still playing.
    tmrWavePos.setEnabled(WavePreviewPlaying());
}

void TPlatewiseFrm7::AppHint(const QString &hint)
{
    ShowStatusText(hint);
}

// No timeout is passed, so the text stays until the next one. Hints and the streaming texts share
// this line, and the later call replaces the earlier.
void TPlatewiseFrm7::ShowStatusText(const QString &text)
{
    StatusBar1->showMessage(text);
}

void TPlatewiseFrm7::AppException(std::exception_ptr error)
{
    // An error of the CD reader brings up a box only while CopyStarting is set; at other times it
    // is dropped here without a word.
    if (IsCDReaderError(error) && !CopyStarting)
        return;
    vcl::MessageBoxRequest request;
    request.caption = QApplication::applicationName();
    request.text = QString::fromStdString(vcl::exceptionText(error));
    request.type = vcl::MsgDlgType::Error;
    request.buttons = {vcl::MsgDlgBtn::OK};
    request.owner = this;
    vcl::messagePresenter().present(request);
}

bool TPlatewiseFrm7::IsCDReaderError(std::exception_ptr error)
{
    // An exception_ptr does not show its type, so the error is thrown again and caught by class;
    // classes derived from EMMCDDAError match too. A null pointer throws nothing and gives false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const audio::EMMCDDAError &) {
        return true;
    } catch (...) {
    }
    return false;
}

void TPlatewiseFrm7::WMRestoreInstance()
{
    // Only a minimised program comes back; otherwise nothing moves.
    vcl::AppEvents::instance().restore();
}

// MinWidth and MinHeight are outer sizes, while Qt's limits leave out the frame. When Shrunk is
// set, the maximum equals the minimum and the user cannot resize the window; otherwise
// QWIDGETSIZE_MAX lifts the upper limit. It must be called again after any of these values
// changes.
void TPlatewiseFrm7::WMGetMinMaxInfo()
{
    const QSize minimum = vcl::clientSizeFromOuter(QSize(MinWidth, MinHeight));
    setMinimumSize(minimum);
    setMaximumSize(Shrunk ? minimum : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void TPlatewiseFrm7::CenterForm(QWidget *form)
{
    vcl::centerOver(form, this);
}

// If the message component itself throws, the text still appears in a plain box and the result is
// 0, whatever the user did there.
int TPlatewiseFrm7::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons,
                            int helpContext)
{
    try {
        return MD1.ExecuteMsg(text, type, buttons, helpContext);
    } catch (...) {
        ShowPlainBox(text);
        return 0;
    }
}

void TPlatewiseFrm7::ShowPlainBox(const QString &text)
{
    vcl::MessageBoxRequest plain;
    plain.caption = QApplication::applicationName();
    plain.text = text;
    plain.buttons = {vcl::MsgDlgBtn::OK};
    plain.plainBox = true;
    plain.owner = this;
    vcl::messagePresenter().present(plain);
}

void TPlatewiseFrm7::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    vcl::guard([this] { FormResize(); });
}

void TPlatewiseFrm7::FormResize()
{
    // The shrunk size must not overwrite the normal one, which would otherwise be lost.
    if (!Shrunk) {
        const QSize outer = vcl::outerSizeFromClient(size());
        NormalWidth = outer.width();
        NormalHeight = outer.height();
    }
    // The player page is laid out by hand from p6, the width of Panel6. With EP1 600 wide,
    // pageWidth is 592 and p6 is 528; PositionSlider is then 286 wide, ShrinkFrm starts at 516 and
    // mmsVolume at 532.
    const int pageWidth = EP1->width() - 8;
    const int p6 = pageWidth - 64;
    // Both helpers accept a control that is null, and they keep its height or its top as it is.
    auto setWidth = [](QWidget *w, int width) {
        if (w)
            w->resize(width, w->height());
    };
    auto setLeft = [](QWidget *w, int left) {
        if (w)
            w->move(left, w->y());
    };
    setWidth(Panel6, p6);
    setWidth(PositionSlider, p6 - 242);
    setLeft(ShrinkFrm, p6 - 12);
    setLeft(mmsVolume, p6 + 4);
    // Each slider is placed from its left neighbour's new position, so the order of the moves
    // counts: with mmsVolume at 532, mmsBass goes to 552 and mmsTreble to 572.
    if (mmsVolume) {
        setLeft(mmsBass, mmsVolume->x() + 20);
        if (mmsBass)
            setLeft(mmsTreble, mmsBass->x() + 20);
    }
    setLeft(LeftLevel, p6 - 25);
    // RightLevel follows the LeftLevel just moved: for a p6 of 528 they stand at 503 and 515.
    if (LeftLevel)
        setLeft(RightLevel, LeftLevel->x() + 12);
    setLeft(Shape1, p6 - 32);
    setLeft(PlayListLabel, p6 - 313);
    setLeft(StatusLabel, p6 - 138);
    setLeft(PosLenLabel, p6 - 166);
    // These two labels take up the width gained as the window grows: for a p6 of 528 they are 205
    // and 355 wide.
    setWidth(AuthorLabel, p6 - 323);
    setWidth(TitleLabel, p6 - 173);
}
