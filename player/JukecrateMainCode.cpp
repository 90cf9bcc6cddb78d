// Jukecrate's start and close: codec installation, settings, splash, the
// purge of vanished titles, the playback engine's set-up and shutdown.

#include "player/JukecrateMainCode.h"

#include "catalog/CDInfoManager.h"
#include "library/ExportWriter.h"
#include "library/RAClient.h"
#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/ini/IniFile.h"
#include "platform/vcl/AppEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/TerminationSignals.h"
#include "player/EngineFiles.h"
#include "player/SplashFrmJKXCode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace jukecrate {
// The engine's handle: 0 until RaSetup fills it in, and 0 again after ShutdownRAEngine.
uint32_t RAHandle = 0;
std::vector<char> RAClientId;
int FrameHeight = 0;
// These three describe the playback state that buttons and hint texts go by; ShutdownRAEngine
// clears them together.
bool RAOpened = false;
bool RAPlaying = false;
bool RAPaused = false;
} // namespace jukecrate

using namespace jukecrate;

// The way for the engine's plain C callback to find the window. Set first thing in the constructor
// and cleared in the destructor, so users must test it for null.
TJukecrateFrm *JukecrateFrm = nullptr;

const QString TJukecrateFrm::VersionText = QStringLiteral("Version 1.0.6 ");
const QString TJukecrateFrm::MakerWebAddress = QStringLiteral("https://www.tunemill.example.org/");
const QString TJukecrateFrm::RealWebAddress = QStringLiteral("https://www.streamingaudio.example.org/");
const QString TJukecrateFrm::CopyrightNotice = QStringLiteral("\u00A9 1998-1999 The Tunemill makers");

namespace {

const QString kCrLf2 = QStringLiteral("\r\n\r\n");
// RaSetup is given the address of this variable, not its value.
uint32_t ModuleInstance = 0x400000;
// The designed client area.
constexpr int kClientWidth = 517;
// Only the width is fixed; the height is merely a starting size, so the window can be made shorter
// and taller again by the program.
constexpr int kClientHeight = 331;
const char kSettingsFileName[] = "jukecrate.ini";

} // namespace

// Builds the controls, wires the timers and runs FormCreate last, because that already writes to
// the status bar, sets the volume slider and renames a tab.
TJukecrateFrm::TJukecrateFrm(const std::string &appDir, QWidget *parent)
    : QMainWindow(parent), MD1(this), m_appDir(appDir)
{
    JukecrateFrm = this;
    setObjectName(QStringLiteral("JukecrateFrm"));
    setWindowTitle(QStringLiteral("Jukecrate"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    // Two characters, a backslash and an n, not a line break.
    MD1.LineSeparator = QStringLiteral("\\n");
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;

    EP1 = new QTabWidget(this);
    EP1->setObjectName(QStringLiteral("EP1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    EP1->addTab(TabSheet2, QStringLiteral("Jukecrate"));
    EP1->addTab(TabSheet3, QStringLiteral("Information and help"));
    EP1->setTabToolTip(0, QStringLiteral("Play RealAudio titles"));
    EP1->setTabToolTip(1, QStringLiteral("Information and help"));
    setCentralWidget(EP1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    QFont bold = font;
    bold.setBold(true);
    StatusBar1->setFont(bold);
    setStatusBar(StatusBar1);
    setFixedWidth(kClientWidth);
    resize(kClientWidth, kClientHeight);

    BuildPlayerPage();
    WireMouseMoveTexts();
    RACTimer.onTimer = [this] { RACTimerTimer(); };
    tmrRestart.onTimer = [this] { tmrRestartTimer(); };
    tmrMeters.onTimer = [this] { tmrMetersTimer(); };
    // Connected only after both tabs are in: adding the first tab to an empty QTabWidget emits
    // currentChanged, which would call EP1Change on a half-built window.
    connect(EP1, &QTabWidget::currentChanged, this, [this] { vcl::guard([this] { EP1Change(); }); });

    vcl::guard([this] { FormCreate(); });
}

TJukecrateFrm::~TJukecrateFrm()
{
    // m_closed lets FormClose run once, whether the window is closed first or destroyed without a
    // close.
    if (!m_closed) {
        m_closed = true;
        vcl::guard([this] { FormClose(); });
    }
    if (SplashFrm)
        delete SplashFrm.data();
    // Cleared only if it still names this window, so that another one registered since is not
    // lost.
    if (JukecrateFrm == this)
        JukecrateFrm = nullptr;
}

// The order matters: AppDir comes first as all file names are built on it, the two managers next,
// then the settings, which decide where the window and the splash go. The purge needs the managers
// and runs under the splash; the engine is set up last, after its files were installed.
void TJukecrateFrm::FormCreate()
{
    AppDir = m_appDir.empty() ? platform::programFolder().string() : m_appDir;
    // With the closing slash in place file names can simply be appended: "/opt/juke" becomes
    // "/opt/juke/", and the settings file "/opt/juke/jukecrate.ini".
    if (AppDir.empty() || AppDir.back() != '/')
        AppDir += '/';

    // The folder is anybody's: a link in place of a file this player
    // writes would have it rewrite a file elsewhere. Dropped, the link
    // gives way to a file of the player's own at the first write.
    for (const char *name : {library::ExportDataFileName, library::ExportPlaylistFileName, kSettingsFileName})
        library::DetachLink(AppDir, name);

    InstallEngineFiles();
    vcl::silently([this] { CreatePeakMeter(); });

    qApp->setProperty("helpFile", QString::fromStdString(AppDir + "JUKECRATE.HLP"));
    vcl::AppEvents &app = vcl::AppEvents::instance();
    app.setMainForm(this);
    connect(&app, &vcl::AppEvents::minimized, this, [this] { vcl::guard([this] { AppMinimize(); }); });
    connect(&app, &vcl::AppEvents::restored, this, [this] { vcl::guard([this] { AppRestore(); }); });
    connect(&app, &vcl::AppEvents::hintChanged, this,
            [this](const QString &hint) { vcl::guard([this, hint] { AppHint(hint); }); });
    app.setShowHint(true);

    RAInfoManager = std::make_unique<TRAInfoManager>();
    RAInfoManager->SetIniFileName(AppDir + library::ExportDataFileName);
    // Whatever the data file says, only bare names inside this folder are
    // this player's titles.
    RAInfoManager->SetTitleFolder(AppDir);
    // Tells the store which names no title may claim: the player's own files and the engine files
    // lying in the same folder. Engine names are matched without regard to case, so "pncrtd.dll"
    // is reserved as well.
    RAInfoManager->SetReservedFileNames([](std::string_view name) {
        if (library::IsPlayerOwnFile(name))
            return true;
        for (const char *engineFile : player::kEngineFiles)
            if (platform::equalsNoCase(name, engineFile))
                return true;
        return false;
    });
    RAListManager = std::make_unique<TRAListManager>();
    RAListManager->SetIniFileName(AppDir + library::ExportPlaylistFileName);
    // The list manager gets a bare pointer and does not own it, so the info manager has to be made
    // first.
    RAListManager->SetInfoManager(RAInfoManager.get());

    // Has to precede the load, which uses both the SettingsFile path and the FirstRun flag set
    // there.
    InitSettingsFile();
    LoadSaveSettings(true);
    // Here AppMinimize stands for its one effect, switching the meters off; the window is not
    // minimized.
    if (!VisualEffectsOn)
        AppMinimize();

    auto *splash = new TSplashFrm(VersionText + CopyrightNotice, InfoLogo(), InfoRALogo(), InfoRALogoPos);
    SplashFrm = splash;
    // On a first run the window has no stored place yet, so the splash is centred on the first
    // screen; later it goes over the window, which the settings have already positioned.
    if (FirstRun) {
        const auto screens = vcl::availableScreenAreas();
        if (!screens.empty())
            splash->move(vcl::centeredOver(screens.front(), splash->frameGeometry().size()));
    } else {
        CenterForm(splash);
    }
    splash->show();
    // Lets the splash be painted now; the purge below does not return to the event loop.
    QCoreApplication::processEvents();

    // The purge of a folder of many titles and playlists takes a while: a
    // termination signal meanwhile stops it, to be done at the next start.
    const auto ending = [] { return vcl::terminationSignalled(); };
    RAInfoManager->PurgeMissingFiles(AppDir + "/", ending);
    RAListManager->PurgeAllPlayLists(ending);

    EP1->setTabText(EP1->indexOf(TabSheet2), QStringLiteral("RealAudio") + RegMark + QStringLiteral(" Jukecrate"));
    SetupRAEngine();
    PlayQueue.clear();
    Shrunk = false;
}

// Reads the source folder once for all names and then installs them one by one. The bool results
// are dropped, since what matters later is kept in RestartNeeded and EngineFileFailed.
void TJukecrateFrm::InstallEngineFiles()
{
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    StatusBar1->showMessage(QStringLiteral("Initializing player engine files..."));
    try {
        // A folder of many titles takes a while to read: a termination
        // signal meanwhile leaves the install to the next start.
        const auto ending = [] { return vcl::terminationSignalled(); };
        const std::map<std::string, std::filesystem::path> sources = player::FindEngineSources(AppDir, ending);
        for (const char *name : player::kEngineFiles) {
            // Tested before each file: a reading cut short by the signal leaves names out of
            // sources, and those would be handled as if the folder lacked them.
            if (ending())
                break;
            const auto found = sources.find(name);
            (void)InstallEngineFile(AppDir, name,
                                    found == sources.end() ? std::nullopt
                                                           : std::optional<std::filesystem::path>(found->second));
        }
    } catch (...) {
        // Also after a failure, or the status bar would go on saying that the initialization is
        // under way.
        StatusBar1->showMessage(QStringLiteral("Done initializing player engine files!"));
        throw;
    }
    StatusBar1->showMessage(QStringLiteral("Done initializing player engine files!"));
}

bool TJukecrateFrm::InstallEngineFile(const std::string &sourceFolder, const std::string &name)
{
    return InstallEngineFile(sourceFolder, name, platform::findFileNoCase(sourceFolder, name));
}

// Installs one file and notes the outcome for FormShow: a copy asks for a restart, a failure rules
// it out. The folder serves only the message text here, as the file was looked up before. Returns
// true when the file was already there or has been copied.
bool TJukecrateFrm::InstallEngineFile(const std::string &sourceFolder, const std::string &name,
                                      const std::optional<std::filesystem::path> &source)
{
    const std::string system = platform::systemFolder().string();
    const player::EngineFileResult result = player::InstallEngineFile(source, system, name);
    if (result.state == player::EngineFileState::Copied)
        RestartNeeded = true;
    // Only this state is told to the user; a file without a source or a system folder is passed
    // over in silence.
    if (result.state == player::EngineFileState::Failed) {
        EngineFileFailed = true;
        std::string from = sourceFolder;
        if (from.empty() || from.back() != '/')
            from += '/';
        std::string target = system;
        if (target.back() != '/')
            target += '/';
        ShowMsg(QStringLiteral("Unable to copy ") + QString::fromStdString(name) + QStringLiteral(" from ") +
                    QString::fromStdString(from) + QStringLiteral(" to ") + QString::fromStdString(target) +
                    QStringLiteral(":") + kCrLf2 + QString::fromStdString(result.error) + kCrLf2 +
                    QStringLiteral("Please try copying this file manually!"),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
    return result.installed();
}

void TJukecrateFrm::InitSettingsFile()
{
    SettingsFile = AppDir + kSettingsFileName;
    std::error_code ec;
    // No settings file means a first run; FormClose writes one through LoadSaveSettings, so the
    // next start finds it. With the error code form a failed check also counts as a first run
    // instead of throwing.
    FirstRun = !std::filesystem::exists(SettingsFile, ec);
}

// One method for both directions, so that the section and key names stay side by side: true loads
// into the controls, false stores from them. A key added to one half needs its partner in the
// other.
void TJukecrateFrm::LoadSaveSettings(bool read)
{
    // A link put there since the start is not written through either.
    if (!read)
        library::DetachLink(AppDir, kSettingsFileName);
    platform::IniFile ini(SettingsFile);
    if (read) {
        int left = ini.readInteger("Position", "Left", 40);
        int top = ini.readInteger("Position", "Top", 40);
        // On a first run left and top are just the defaults of 40; the position is left alone, and
        // showEvent centres the window.
        if (!FirstRun)
            vcl::moveToStoredPosition(this, QPoint(left, top));
        volumeSlider->setValue(ini.readInteger("RealAudio", "VolumeLevel", 50));
        VisualEffectsOn = ini.readInteger("Format", "VisualEffects", 1) != 0;
        return;
    }
    ini.writeInteger("Position", "Left", x());
    ini.writeInteger("Position", "Top", y());
    ini.writeInteger("RealAudio", "VolumeLevel", volumeSlider->value());
    // Stored as text "1" or "0", which the readInteger above takes as a number; anything but 0 is
    // on, and so is an absent key.
    ini.writeString("Format", "VisualEffects", VisualEffectsOn ? "1" : "0");
    ini.flush();
}

void TJukecrateFrm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window appears again; the rest is for the first time
    // only.
    if (m_shown)
        return;
    m_shown = true;
    if (FirstRun) {
        const auto screens = vcl::availableScreenAreas();
        // size() is the client area alone, so the frame is added before centring, or the window
        // would sit off by half of it.
        if (!screens.empty())
            move(vcl::centeredOver(screens.front(), vcl::outerSizeFromClient(size())));
    }
    vcl::guard([this] { FormShow(); });
    platform::env::reportShown();
}

void TJukecrateFrm::FormShow()
{
    {
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        SetStreamModeLabel(QStringLiteral("Stream mode"));
        ShowPlaylist(QStringLiteral("1"), true);
    }
    // QRandomGenerator::global() is seeded by the system already.
    const int volume = mmsVolume->value();
    {
        // Steps the slider off its value and back, so 50 goes to 49 and then 50, while one at its
        // minimum goes up by one first. A changed value makes the slider redraw itself; with its
        // signals blocked no handler takes the two steps for a change of volume.
        const QSignalBlocker quiet(mmsVolume);
        mmsVolume->setValue(volume > mmsVolume->minimum() ? volume - 1 : volume + 1);
    }
    {
        const QSignalBlocker quiet(mmsVolume);
        mmsVolume->setValue(volume);
    }
    // Qt sizes the client area itself, so the frame needs no growing.
    FrameHeight = vcl::kDesignFrameHeight;
    // The restart request says the initialization was done: not while a
    // file it names as not copied is still missing.
    tmrRestart.setEnabled(RestartNeeded && !EngineFileFailed);
}

void TJukecrateFrm::tmrRestartTimer()
{
    // Switched off before the box opens: the box runs its own event loop, in which the timer could
    // fire again and bring up a second one.
    tmrRestart.setEnabled(false);
    ShowMsg(QStringLiteral("Jukecrate performed a one-time playback engine initialization.") + kCrLf2 +
                QStringLiteral("Please restart Jukecrate!"),
            vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    close();
}

void TJukecrateFrm::closeEvent(QCloseEvent *event)
{
    // The mark is set before the call, because FormClose can show a box, and a second close
    // request during it must not start the shutdown again.
    if (!m_closed) {
        m_closed = true;
        vcl::guard([this] { FormClose(); });
    }
    event->accept();
    // Ends the event loop explicitly, also when another window such as the splash is still open.
    QCoreApplication::quit();
}

void TJukecrateFrm::FormClose()
{
    // Timers stop first, so that none fires into a manager or an engine already gone. Each later
    // step has its own vcl::silently, so a failure in one, such as an unwritable settings file,
    // does not keep the engine from being shut down.
    RACTimer.setEnabled(false);
    tmrRestart.setEnabled(false);
    tmrMeters.setEnabled(false);
    vcl::silently([this] { LoadSaveSettings(false); });
    vcl::silently([this] { RAInfoManager.reset(); });
    vcl::silently([this] { RAListManager.reset(); });
    vcl::silently([this] { ShutdownRAEngine(); });
    PlayQueue.clear();
}

void TJukecrateFrm::CenterForm(QWidget *form)
{
    vcl::centerOver(form, this);
}

void TJukecrateFrm::AppMinimize()
{
    MetersOff();
}

void TJukecrateFrm::AppRestore()
{
    // Restoring the window must not bring back meters that the settings have switched off.
    if (VisualEffectsOn)
        MetersOn();
}

// Returns the number of the chosen button, which callers with a question compare, as
// DeleteSelectedTitles does with kModalYes.
int TJukecrateFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    return MD1.ExecuteMsg(text, type, buttons, helpContext);
}

void TJukecrateFrm::SetStatusText(const QString &text)
{
    StatusBar1->showMessage(text);
}

// ---- engine -----------------------------------------------------------------

extern "C" void JukecrateNotifyCallback(const RaNotifyRecord *record)
{
    if (!record || !JukecrateFrm)
        return;
    try {
        // The record is the engine's and need not last beyond this call, so the queued call
        // carries its own copy. JukecrateFrm is tested again when that runs, as the window may
        // have gone in between.
        const RaNotifyRecord copy = *record;
        // The engine calls from inside its own calls: the box and the stop
        // run afterwards on the UI thread.
        QMetaObject::invokeMethod(
            JukecrateFrm, [copy] { vcl::guard([&copy] { if (JukecrateFrm) JukecrateFrm->RANotify(copy); }); },
            Qt::QueuedConnection);
    } catch (...) {
        // Nothing may leave a C callback.
    }
}

void TJukecrateFrm::SetupRAEngine()
{
    // If RaSetup fails, the steps after it run with handle 0 and report their own errors.
    RAHandle = 0;
    // Each step runs whatever the one before gave; a failure only shows.
    auto step = [&](const QString &errorText, vcl::MsgDlgButtons errorButtons, const QString &exceptionText,
                    const std::function<RaResult()> &call) {
        try {
            const RaResult code = call();
            if (code != 0)
                ShowMsg(QStringLiteral("RealAudio") + RegMark + errorText + kCrLf2 + library::ErrorText(code),
                        vcl::MsgDlgType::Error, errorButtons, 0);
        } catch (const std::exception &e) {
            // An empty exception text means the step has no message of its own: the exception
            // leaves SetupRAEngine and skips the steps that remain. The last two steps are of this
            // kind.
            if (exceptionText.isEmpty())
                throw;
            ShowMsg(QStringLiteral("RealAudio") + RegMark + exceptionText + kCrLf2 + QString::fromUtf8(e.what()),
                    vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        }
    };
    const auto cancel = vcl::buttonBit(vcl::MsgDlgBtn::Cancel);
    const auto ok = vcl::buttonBit(vcl::MsgDlgBtn::OK);
    step(QStringLiteral("RaSetup error: "), cancel, QStringLiteral("RaSetup exception: "),
         [] { return RaSetup(&ModuleInstance, &RAHandle, 0); });
    step(QStringLiteral("RaRegisterNotifyWnd error: "), cancel, QStringLiteral("RaRegisterNotifyWnd exception: "),
         [this] { return RaRegisterNotifyWnd(RAHandle, uint32_t(effectiveWinId()), library::kRANotifyMessage, -1); });
    step(QStringLiteral(" RNC error:"), ok, QStringLiteral(" RNC exception: "),
         [] { return RaRegisterNotifyCallback(RAHandle, JukecrateNotifyCallback, library::kRANotifyMask); });
    step(QStringLiteral(" RaSetClientLocale error:"), ok, QString(), [] { return RaSetClientLocale(RAHandle, 0); });

    RAClientId.assign(500, 0);
    const std::string program = AppDir + "Jukecrate.exe";
    QByteArray id;
    if (RaFormClientIdString(RAClientId.data(), uint32_t(RAClientId.size()), program.c_str(), "0.1.1", "EN",
                             "VodiVer") == 0) {
        // The last byte is set to zero, so that reading the buffer as a C string ends inside its
        // 500 bytes.
        RAClientId.back() = 0;
        id = QString::fromUtf8(RAClientId.data()).trimmed().toUtf8();
    } else {
        // The buffer's content is undefined then: a fixed id instead.
        id = QByteArrayLiteral("Jukecrate");
    }
    // id may be captured by reference because step runs the call before it returns.
    step(QStringLiteral(" RaSetClientID error:"), ok, QString(), [&id] { return RaSetClientId(RAHandle, id.constData()); });
}

void TJukecrateFrm::ShutdownRAEngine()
{
    (void)RaClose(RAHandle);
    // The answer of RaClose is dropped, but that of RaShutdown is kept until the handle and flags
    // are reset; so the state is already clear when the box below opens.
    const RaResult code = RaShutdown(RAHandle);
    RAHandle = 0;
    RAOpened = RAPlaying = RAPaused = false;
    // Only positive codes are shown here, unlike in SetupRAEngine, where every code other than 0
    // is.
    if (code > 0) {
        vcl::MessageBoxRequest request;
        request.text = QStringLiteral("Error shutting down RA client");
        request.buttons = {vcl::MsgDlgBtn::OK};
        request.plainBox = true;
        request.owner = this;
        vcl::messagePresenter().present(request);
    }
    RAClientId.clear();
    // clear() alone would keep the 500 bytes reserved; this asks for them to be given back.
    RAClientId.shrink_to_fit();
}
