#pragma once

// Jukecrate's one window TJukecrateFrm: the player page (player panel over
// the title list of the folder's playlist "1") and the information page.
// One class, member files by subject: JukecrateMainCode.cpp (start, codec
// installation, settings, engine set-up, close), JukecratePlayer.cpp (player
// panel, play queue), JukecrateEdit.cpp (delete, reorder, edit, copy to
// disk, information page, status-bar texts).
//
// Everything runs on the UI thread; every handler runs inside vcl::guard.
// The window plays, deletes and copies only the files its title store's
// confinement allows: bare names inside its own folder.

#include "dialogs/MsgDlg.h"
#include "dialogs/PlayerPanel.h"
#include "library/CatalogRows.h"
#include "library/PlayQueue.h"
#include "platform/mixer/Mixer.h"
#include "platform/vcl/VclTimer.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QDrag;
class QFrame;
class QLabel;
class QMenu;
class QSlider;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TRAInfoManager;
class TRAListManager;
struct RaNotifyRecord;

namespace jukecrate {
// Unit globals of JukecrateMainCode: the engine handle (0 before set-up),
// the client id buffer (500 bytes while set up), the frame height measured
// at the first show, and the play flags.
extern uint32_t RAHandle;
extern std::vector<char> RAClientId;
extern int FrameHeight;
extern bool RAOpened;
extern bool RAPlaying;
extern bool RAPaused;
} // namespace jukecrate

// The engine's notification callback: copies the record and leaves its work
// to the UI thread. Never throws.
extern "C" void JukecrateNotifyCallback(const RaNotifyRecord *record);

class TJukecrateFrm : public QMainWindow {
    Q_OBJECT
public:
    // The version the information page and the splash show.
    static const QString VersionText;
    static const QString MakerWebAddress;
    static const QString RealWebAddress;
    static const QString CopyrightNotice;

    // Builds the window and runs FormCreate (which may show boxes). `appDir`
    // stands in for the program's folder (tests); empty: the real one.
    explicit TJukecrateFrm(const std::string &appDir = {}, QWidget *parent = nullptr);
    ~TJukecrateFrm() override;

    // ---- start and close (JukecrateMainCode.cpp) --------------------------
    void FormCreate();
    void FormShow();
    void FormClose();
    void InstallEngineFiles();
    // True when the file is in the system folder afterwards.
    bool InstallEngineFile(const std::string &sourceFolder, const std::string &name);
    // The same with the source file looked up already (none: the folder
    // has no such file).
    bool InstallEngineFile(const std::string &sourceFolder, const std::string &name,
                           const std::optional<std::filesystem::path> &source);
    void InitSettingsFile();
    void LoadSaveSettings(bool read);
    void tmrRestartTimer();
    void CenterForm(QWidget *form);
    void AppMinimize();
    void AppRestore();
    virtual void SetupRAEngine();
    virtual void ShutdownRAEngine();
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);
    void SetStatusText(const QString &text);

    // ---- player (JukecratePlayer.cpp) -------------------------------------
    void BuildPlayerPage();
    void ShowPlaylist(const QString &id, bool forced);
    void UpdateCaption(const QString &name);
    void AddTitleRow(CatalogRow row);
    void PlayTitle(const QString &id, const QString &author, const QString &streamMode, const QString &fileName,
                   const QString &title);
    void PlaySelectedTitle();
    void sbtnOnePlayClick();
    void Playtitle1Click();
    void sbtnPlayManyClick();
    void sbtnPlayRandomClick();
    void PlayShownList();
    void BuildPlayQueue(QString &name, QStringList &ids);
    void StartQueue();
    void PlayQueueItem(bool next);
    void EndQueue();
    void sbtnNextClick();
    void sbtnPreviousClick();
    void RACTimerTimer();
    void PositionSliderEnter();
    void PositionSliderTrack();
    void PositionSliderTrackEnd();
    void sbtnStopClick();
    // A notification's work, on the UI thread.
    void RANotify(const RaNotifyRecord &record);
    void ResetPlayerLabels();
    void SetStreamModeLabel(const QString &text);
    void VisEPopupPopup();
    void VisEYesClick();
    void VisENoClick();
    void ShrinkFrmClick();
    void SetShrunk(bool shrink);
    void EP1MouseDown();
    void EP1Change();
    void TabSheet2Enter();
    void MainPopUpPopup();
    void MetersOn();
    void MetersOff();
    void tmrMetersTimer();
    void CreatePeakMeter();
    void MixerSliderChanged(QSlider *slider);

    // ---- editing, information page, status texts (JukecrateEdit.cpp) ------
    void BuildInfoPage();
    // The information page is built when it is first shown (EP1Change), not
    // before the window shows; until then its controls are null.
    void EnsureInfoPage();
    // Its logo and the streaming logo, which the splash copies; painted once.
    const QPixmap &InfoLogo();
    const QPixmap &InfoRALogo();
    static const QPoint InfoRALogoPos;
    void Deletetitle1Click();
    // The Del key in the list.
    void RADBLVKeyDown(int key);
    void DeleteSelectedTitles();
    QList<int> GetSelectedRows() const;
    QStringList GetSelectedTitleIds() const;
    void DeleteTitles(const QList<int> &rows);
    void RADBLVStartDrag(QDrag *drag);
    // True accepts a drag over the list.
    bool RADBLVDragOver(bool fromList);
    void RADBLVDragDrop(const QPoint &at);
    void RADBLVEndDrag();
    void MoveTitlesInPlaylist(int target);
    void Copytodisk1Click();
    // Copy to disk's two halves: the folder picker (false: nothing chosen)
    // and the copy under the progress window (true: it was cancelled).
    bool SelectCopyFolder(int64_t neededBytes, std::string &folder);
    // True when cancelled; `notCopied` names the files it passed over.
    bool CopyTitles(const std::string &folder, const std::vector<std::string> &ids,
                    std::vector<std::string> &notCopied);
    void Edit1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void lblURLClick();
    void imgRAlogoClick();
    void OpenURL(const QString &address);
    void AppHint(const QString &hint);
    void WireMouseMoveTexts();

    // ---- fields -----------------------------------------------------------
    std::string AppDir;       // with a trailing "/"
    std::string SettingsFile; // AppDir + "jukecrate.ini"
    bool FirstRun = false;
    bool RestartNeeded = false;
    bool EngineFileFailed = false; // an engine file could not be installed
    bool VisualEffectsOn = true;
    bool Shrunk = false;
    std::unique_ptr<TRAInfoManager> RAInfoManager;
    std::unique_ptr<TRAListManager> RAListManager;
    library::PlayQueue PlayQueue;
    QString ShownListId = QStringLiteral("1");
    QString ShownListName;
    QString PlayingListId = QStringLiteral("-2");
    QString CurrentTitleId;
    bool PlayRandom = false;
    bool Dragging = false;
    CatalogRows ShownRows; // the rows RADBLV shows, in playlist order
    QString RegMark = QStringLiteral("\u00AE");

    TMessageDialog MD1;
    QTabWidget *EP1 = nullptr;
    QWidget *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QFrame *Panel5 = nullptr, *Panel6 = nullptr, *SMBox = nullptr, *borderPanel = nullptr;
    QWidget *ListArea = nullptr; // the title list and the picture behind it; hidden while shrunk
    QAbstractButton *sbtnPlayMany = nullptr, *sbtnPlayRandom = nullptr, *sbtnOnePlay = nullptr,
                    *sbtnStop = nullptr, *sbtnPrevious = nullptr, *sbtnNext = nullptr, *ShrinkFrm = nullptr,
                    *sbtnPlay = nullptr, *sbtnPause = nullptr, *sbtnExpand = nullptr, *sbtnShrink = nullptr;
    QSlider *PositionSlider = nullptr, *mmsVolume = nullptr, *mmsBass = nullptr, *mmsTreble = nullptr,
            *volumeSlider = nullptr;
    QLabel *AuthorLabel = nullptr, *TitleLabel = nullptr, *StreamModeLabel = nullptr, *StatusLabel = nullptr,
           *PlayListLabel = nullptr, *PosLenLabel = nullptr, *Image1 = nullptr;
    QWidget *LeftLevel = nullptr, *RightLevel = nullptr, *Shape1 = nullptr;
    QTreeWidget *RADBLV = nullptr;
    QMenu *MainPopUp = nullptr, *VisEPopup = nullptr;
    QAction *Playtitle1 = nullptr, *Edit1 = nullptr, *Deletetitle1 = nullptr, *Copytodisk1 = nullptr,
            *VisEYes = nullptr, *VisENo = nullptr;
    QLabel *MMLabel2 = nullptr, *lblAppCopyright = nullptr, *lblURL = nullptr, *imgLogo = nullptr,
           *imgRAlogo = nullptr;
    QAbstractButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QPixmap m_infoLogo, m_infoRALogo;
    QPointer<QWidget> SplashFrm;
    std::unique_ptr<platform::mixer::Mixer> PlayerMixer;
    PlayerPanel Player; // the panel's widgets above, as the shared panel runs them
    vcl::Timer RACTimer{this, 100};
    vcl::Timer tmrRestart{this, 500};
    vcl::Timer tmrMeters{this, 25};

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int FirstSelectedRow() const;
    std::string m_appDir;
    bool m_shown = false;
    bool m_closed = false;
};

// The window while it exists (the notification callback reaches it here).
extern TJukecrateFrm *JukecrateFrm;
