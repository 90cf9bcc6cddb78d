#pragma once

// The main window TPlatewiseFrm7: one class whose members live in several
// files, one per subsystem (PWXMain*.cpp here, the player and library
// members in library/). This header declares all of them.
//
// How a page gets its widgets: the constructor builds the shell (page
// control EP1 with its four pages, status bar, timers) and then calls one
// Build...Page member per page, in tab order. Each of those lives in the
// member file of the subsystem that owns the page and creates its controls
// as children of the page (TabSheet2, TabSheet1, tsWav, TabSheet3) at their
// design places, filling the control pointers declared below. Only after
// that does FormCreate run, as the class library ran OnCreate after loading
// the form. Members the shell calls for later work are named after that
// work and do nothing until it is built; the shell's sequences call them in
// their places.
//
// Everything here runs on the UI thread; every handler runs inside
// vcl::guard (timers through vcl::Timer, events through the application).

#include "catalog/CDDBResult.h"
#include "catalog/cd_id.h"
#include "library/CatalogRows.h"
#include "dialogs/MsgDlg.h"
#include "dialogs/PlayerPanel.h"
#include "mainwindow/CDDisc.h"
#include "mainwindow/PlaybackEnd.h"
#include "mainwindow/Settings.h"
#include "mainwindow/StreamFiles.h"
#include "encoder/protocol/FlavorTransfer.h"
#include "library/PlayQueue.h"
#include "platform/mixer/Mixer.h"
#include "platform/vcl/VclTimer.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDrag;
class QAbstractButton;
class QAbstractSlider;
class QAction;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTreeWidgetItem;
struct RaNotifyRecord;

class QComboBox;
class QProgressBar;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTreeWidgetItem;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class TRAInfoManager;
class TRAListManager;
class TCDInfoManager;
class TMediaPlayer;
class TMixerFrmF;
class TEMailSendFrm;
class TCopyProgressFrm;
class StreamChain;
class RecordChain;
namespace audio { class TMMCDReader; class TMMWaveFile; class TMMWaveOut; }
namespace library { class ExportUndo; }
namespace platform::wave { class CdLineOutput; }
namespace encoder { struct EncodeJob; struct JobChannel; }
class TonepressProcess;
class SpectrumView;
namespace winmsg { class Window; }

// Unit globals of the main window's unit.
extern int MinWidth;      // outer minimum size; 600 x 414, changed by the shrink
extern int MinHeight;
extern int FrameHeight;   // extra frame height over the design (0: Qt sizes the client)
extern int NormalWidth;   // last outer size while not shrunk
extern int NormalHeight;
extern bool CDDeviceFound;
extern QStringList TrackOffsets;
// The current disc's record for the CDDB lookup; the last disc's values stay
// while no disc is in the drive.
extern TCddbToc CDToc;
extern int DiscSeconds;
extern QString CddbDiscIdText;
// The playback engine: its handle (0 before set-up or when it failed), the
// client id buffer (500 bytes while set up), and the play flags.
extern uint32_t RAHandle;
extern std::vector<char> RAClientId;
extern bool RAOpened;
extern bool RAPlaying;
extern bool RAPaused;
// The engine's notification callback: copies the record and leaves its work
// to the UI thread. Never throws.
extern "C" void RANotifyCallback(const RaNotifyRecord *record);

// Loads PITREEL.DLL from the program folder once per process; when that
// fails, says "Unable to load PITREEL.DLL" (every CD reader is then
// unavailable). Later calls do nothing.
void LoadCDReaderLibrary(const std::string &folder);

class TPlatewiseFrm7;
// The global form variable ProgramMain fills; other windows reach the main
// window through it. Null while no main window exists.
extern TPlatewiseFrm7 *PlatewiseFrm7;

class TPlatewiseFrm7 : public QMainWindow {
    Q_OBJECT
public:
    // The window class name other programs find this window by; fixed.
    static constexpr const char *WindowClassName = "TPlatewiseFrm7";
    // Message 1455: a second instance hands over its command line.
    static constexpr unsigned RestoreInstanceMessage = 1455;

    // Builds the window and runs FormCreate (which may show boxes). `exeDir`
    // stands in for the program folder (tests); empty: the real one.
    explicit TPlatewiseFrm7(const std::string &exeDir = {}, QWidget *parent = nullptr);
    ~TPlatewiseFrm7() override; // FormDestroy

    // ---- shell: lifecycle, events, size rules (PWXMainShell.cpp) ----------
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void FormActivate();
    void FormDeactivate();
    void FormResize();
    void EP1Change();
    void AppException(std::exception_ptr error);
    void AppMinimize();
    void AppRestore();
    void AppHint(const QString &hint);
    // Messages from other programs reach the window here, on the UI thread.
    // What WndProc leaves alone goes on to the message methods:
    // WMRestoreInstance for message 1455 (its atom is released).
    intptr_t InheritedWndProc(unsigned msg, uintptr_t wParam, intptr_t lParam);
    void WMRestoreInstance();
    // Applies MinWidth/MinHeight and, while shrunk, the same maximum.
    void WMGetMinMaxInfo();
    void CenterForm(QWidget *form);
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);
    void ShowStatusText(const QString &text);
    // The class library's plain message box: the text and an OK button.
    void ShowPlainBox(const QString &text);
    bool CDPageShown() const;
    bool PlayerPageShown() const;

    // ---- settings (PWXMainSettings.cpp) -----------------------------------
    void InitPaths();
    void LoadSaveSettings(bool load);
    // Why the program folder or its "RealAudio files" cannot be written
    // (the system's reason, e.g. "Read-only file system"), with the folder
    // in `folder`; empty when both can.
    std::string ProgramFolderWriteProblem(std::string &folder) const;
    // Names a folder that cannot be written and the reason, and what will
    // not work; said once per run, whichever write finds it first.
    void ReportUnwritableFolder(const std::string &folder, const std::string &reason);
    // A stream files its titles and hands its job over in the program
    // folder: false, with the reason said, when that cannot be written.
    bool StreamFolderWritable();
    // The CD reader takes DeviceType (only when available), BlockCount and
    // CopyMode, and gives back its current values before they are written.
    virtual void ApplyReaderSettings();
    virtual void CollectReaderSettings();

    // ---- encoding service, Tunemill's side (PWXMainEncoder.cpp) -----------
    void StartEncoderHelper();
    // Whether Tonepress's window is there to take a job. A Tonepress of
    // this run that is still starting is waited for; one that is gone is
    // started anew first; there is never more than one. When none can be
    // had, the Stream button stays off and the status line says why, until
    // a Tonepress comes up after all.
    bool EncoderReady();
    void ShowEncoderUnavailable(const QString &reason);
    // Stream is usable again: a Tonepress of this run shows its window.
    void EncoderBack();
    // Watches a Tonepress that is starting, or Tonepress.exe while none
    // can be had.
    void tmrEncoderStartTimer();
    // Starts Tonepress.exe (registering the messages first); false, with
    // the status line's text in `why`, when it cannot be started.
    bool StartTonepress(QString &why);
    // The window of the Tonepress this run started, or an empty handle.
    std::string EncoderWindowPath() const;
    // Where this run's jobs go (EncoderPairing.h).
    std::optional<encoder::JobChannel> EncoderJobChannel() const;
    enum class EncoderAnswer { Answered, NoWindow, NoAnswer };
    // Sends a registered message to this run's Tonepress, waiting at most
    // kEncoderAnswerLimitMs, and not at all once the program is being
    // ended. Cancel and close go to a Tonepress that left a message
    // unanswered without waiting again.
    EncoderAnswer SendToEncoder(unsigned message, uintptr_t wParam, intptr_t lParam, bool mayWaitAgain);
    static constexpr int kEncoderAnswerLimitMs = 5000;
    static constexpr int kEncoderStartLimitMs = 10000;
    void SendEncoderCancel();
    void SendEncoderClose();
    // Later: job writing, progress, completion, flavor lists, power requests.
    virtual intptr_t WndProc(unsigned msg, uintptr_t wParam, intptr_t lParam);
    virtual void DoPostEncoding();
    void PostTonepressTimerTimer();
    void tmrTonepressErrorTimer();

    // ---- encoder driver (PWXMainEncode.cpp) -------------------------------
    // The encoding service's messages and the power requests; `handled`
    // false leaves the message to the rest of the window procedure.
    intptr_t EncoderWndProc(unsigned msg, uintptr_t wParam, intptr_t lParam, bool &handled);
    void BuildFlavorLists();
    virtual void DoEncoding();
    void ShowEncodeProgress(int value);
    void FlavorComboChange();
    // The text of a flavor chunk's atom, deleting the atom; nothing when
    // it cannot be read.
    virtual std::optional<std::string> TakeFlavorAtom(intptr_t lParam);
    // Hands the job to Tonepress's window.
    virtual EncoderAnswer SendEncodeJob();
    // Writes the job file and hands the job to Tonepress, watching it run;
    // a failure shows Tonepress's error.
    void StartEncodeJob(const encoder::EncodeJob &job);
    void tmrEncoderWatchTimer();
    // Why the job failed, for the encoding error message; empty: Tonepress
    // refused the job or could not be reached.
    QString EncoderErrorReason;
    // DoPostEncoding's steps: filing the title the job wrote, saying why a
    // track got none (true: the run ended there), removing what a
    // cancelled job wrote, and the end of a WAV page job or a track's.
    enum class TitleFiling { Filed, NoFile, Kept, NotCatalogued };
    TitleFiling FileEncodedTitle(bool wroteTitle);
    bool ReportUnfiledTitle(const std::string &noRoom);
    void RemoveCancelledTitle(const std::string &written);
    void EndWavJob(bool filed, bool notWritten);
    void EndTrackJob();
    // Files an encoded title in the catalogue store and view; nothing when
    // the RealAudio file cannot be opened.
    virtual void AddEncodedTitle(const std::string &author, const std::string &title, const std::string &length,
                                 const std::string &streamMode, const std::string &copyright,
                                 const std::string &fileName, int32_t seconds);

    // ---- catalogue view and title editor (PWXMainLibrary.cpp) -------------
    // The catalogue list RADBLV below the player panel, with its pop-up menu.
    void BuildCatalogueView();
    // Appends one row to ShownRows and the list; when `selected`, it becomes
    // the only selected row.
    QTreeWidgetItem *AddTitleRow(const CatalogRow &row, bool selected);
    // Sorts the shown rows by the column (0 to 5) and remembers it.
    void SortCatalogue(int column);
    // A header click sorts the catalogue; a playlist's order stays.
    void RADBLVColumnClick(int column);
    void TabSheet2Enter();
    // "&Edit": the title editor for the first selected row.
    void Editinfo1Click();
    // The ids of the selected rows, top to bottom.
    QStringList GetSelectedTitleIds() const;
    // The catalogue node's text from a title count and DatabaseSeconds.
    void SetDatabaseNodeText(size_t count);
    // The player's part: the row of the title being played while the
    // catalogue plays (-1: none), and the labels of the playing title when
    // its names were edited.
    virtual int PlayingRowIndex() const;
    virtual void PlayingTitleRenamed(const QString &id, const QString &author, const QString &title);

    CatalogRows ShownRows;  // the rows RADBLV shows, in its order
    QString ShownListId = QStringLiteral("-1");
    // The title whose author and title the caption shows since the mouse
    // went over its row; empty once a list's caption is back.
    std::string CaptionTitleId;
    // The playlist whose name the caption shows; empty while it shows
    // another text. A rename of that playlist renames the caption too.
    QString CaptionListId;
    // The caption of the list the catalogue list shows.
    void ShowListCaption();
    // The caption names the row's title: its author, two blanks, its title.
    void ShowTitleCaption(const CatalogRow &row);
    int64_t DatabaseSeconds = 0;
    QString DatabaseNodeText; // node 0 of the playlist tree
    QMenu *MainPopUp = nullptr;
    QAction *Editinfo1 = nullptr;

    // ---- playlist tree and list (PWXMainPlaylists.cpp) --------------------
    // The tree TreeView2 left of the catalogue list, and the playlist list
    // LVPL in the catalogue list's place, with their pop-up menus.
    void BuildPlaylistViews();
    void AddPlaylistNode(const QString &id, const QString &name, int count, int seconds, bool select);
    void AddPlaylistRow(const QString &id, const QString &name, int count, int seconds, bool select);
    QString NewPlaylist(const QString &name, bool select);
    void RefreshTreeNodeText(const QString &id);
    void RefreshLVPLItemText(const QString &id);
    void RefreshAllPlaylists();
    void ShowPlaylist(const QString &id, bool refresh);
    void ShowPlaylistList();
    // The id of the node at a point of the tree, or of the selected node
    // for (-1, -1); empty for none.
    QString PlaylistIdAt(int x, int y) const;
    QTreeWidgetItem *FindPlaylistNode(const QString &id) const;
    QString SelectedPlaylistId() const;
    // Indexes of the selected catalogue rows, ascending.
    QList<int> GetSelectedRows() const;
    bool IsTitleQueued(const QString &id) const;
    void RenamePlaylistById(const QString &id);
    void DeletePlaylistById(const QString &id);
    void DeleteSelectedPlaylist();
    void RemovePlaylistRow(const QString &id);
    void RemovePlaylistNode(const QString &id);
    void DeleteSelectedTitles();
    void DeleteTitles(const QList<int> &rows);
    // A node chosen by mouse or key: shows its list.
    void TreeView2Choose(QTreeWidgetItem *node);
    void TreePopUpPopup();
    void MainPopUpPopup();
    void Addplaylist1Click();
    void AddLVPLClick();
    void ViewLVPLClick();
    void PlayPlaylistById(const QString &id);
    void ordered1Click();
    void random2Click();
    // Step 2 of a queue start: false when the user keeps what plays.
    bool ConfirmQueueStart();
    void SetNodeImage(QTreeWidgetItem *node, int image);
    void SetRowImage(QTreeWidgetItem *row, int image);

    // Adding titles to a playlist and reordering the shown one.
    void AddTitlesToPlaylist(const QString &id, const QStringList &titleIds);
    void Movetoplaylist1Click();
    // Drag over and drop on the tree and the catalogue list; true accepts.
    bool TreeView2DragOver(const QPoint &at, bool fromList);
    void TreeView2DragDrop(const QPoint &at);
    bool RADBLVDragOver(const QPoint &at, bool fromList);
    void RADBLVDragDrop(const QPoint &at);
    // Gives a drag of catalogue rows its cursor: one row or several.
    void RADBLVStartDrag(QDrag *drag);
    void RADBLVEndDrag();
    void HideInsertMarker();
    void MoveTitlesInPlaylist(int target);
    bool InsertAfterLast = false;
    QFrame *pnlInsert = nullptr;
    QTreeWidget *TreeView2 = nullptr, *LVPL = nullptr;
    // The tree and the two lists under the player panel; hidden while the
    // window is shrunk.
    QWidget *ListArea = nullptr;
    QTreeWidgetItem *DatabaseNode = nullptr, *PlaylistsNode = nullptr;
    QMenu *TreePopUp = nullptr, *puLVPL = nullptr;
    QAction *Playplaylist1 = nullptr, *inorder1 = nullptr, *random1 = nullptr, *Exportplaylist1 = nullptr,
            *Addplaylist1 = nullptr, *Renameplaylist1 = nullptr, *Deleteplaylist1 = nullptr;
    QAction *Movetoplaylist1 = nullptr, *Deletetitle1 = nullptr;
    QAction *LVPLPlay = nullptr, *ordered1 = nullptr, *random2 = nullptr, *LVPLExport = nullptr,
            *LVPLView = nullptr, *LVPLAdd = nullptr, *LVPLRename = nullptr, *LVPLDelete = nullptr;

    // ---- export to a Jukecrate folder and save to disk (PWXMainExport.cpp)
    // The menu items of both, wired once the lists have their menus.
    void BuildExportMenus();
    // The tree menu's item: the list shown; the playlist list's item: the
    // selected playlist.
    void ExportplaylisttonewJukecrate1Click();
    void CreateJukecrate1Click();
    // The whole export of a playlist (empty id: the list shown). It works
    // on a list of its own: the queue that plays is never changed.
    void ExportToPlayer(const QString &playlistId);
    // The name and title ids an export takes.
    void ExportList(const QString &playlistId, QString &name, QStringList &ids);
    // The export dialog and its folder picker; false when cancelled.
    bool ChooseExportFolder(const QStringList &ids, std::string &folder);
    // Asks what to do with an export already in the folder; false: leave
    // it. Replace is done by WriteExport once the new export is whole.
    bool CheckExportFolder(const std::string &folder, bool &merge, bool &replace);
    // Copies the titles and the player, then writes the catalogue; a
    // failure gives the folder back as it was.
    void WriteExport(const std::string &folder, const QString &name, const QStringList &ids, bool merge,
                     bool replace);
    // The data file (`records`: nothing when no title was exported), then
    // the playlist file, each noted in `undo` first.
    void WriteExportCatalogue(const std::string &folder, const QString &name, const QStringList &ids, bool merge,
                              bool replace, const std::optional<std::string> &records, library::ExportUndo &undo);
    void ShowExportEnd(bool cancelled);
    void WriteExportPlaylist(const std::string &folder, const QString &name, bool merge, const QStringList &ids);
    // Each file noted in `undo`, when given, before it is copied.
    void CopyPlayerFiles(const std::string &folder, TCopyProgressFrm *progress, library::ExportUndo *undo = nullptr);
    void CopyPlayerFile(const std::string &folder, const std::string &source, TCopyProgressFrm *progress);
    void Savetodisk1Click();
    QAction *Savetodisk1 = nullptr;
    // The progress window of the copy that runs, if any; closing the window
    // cancels that copy and closes once it has ended.
    QPointer<TCopyProgressFrm> RunningCopy;
    bool CloseAfterCopy = false;
    // Where the folder picker starts (the process's current folder when
    // empty).
    QString PickerStartDir;

    // ---- stream run (PWXMainStream.cpp) -----------------------------------
    void BuildStreamControls();
    void DoCopyBtnClick();
    void SetStreamingUI(bool locked);
    // One selected track after the other, in these steps; the run ends
    // after the last one.
    void CopyNextTrack();
    // The next selected row becomes CurTrack; false after the last one.
    bool NextSelectedRow();
    // Digital mode resets the drive before the first tracks (NTReset).
    void ResetDriveBeforeTrack();
    void ShowTrackProgress();
    // TrackSeconds, TrackKB, the progress range and where the capture
    // reads; false for a data track or a row the disc does not have.
    bool SetTrackLengths();
    // What the track is filed under, as the page has it when it starts.
    void CopyTrackDetails();
    // Names the temporary WAV file, makes sure nothing is in its way and
    // hands it to the capture; false when the run was aborted instead.
    bool PrepareTempWavFile();
    void StartTrackCapture();
    // Starts the digital copy, once more after reopening the drive when the
    // first start fails; the error's text, empty when the copy runs.
    std::string StartDigitalCopy();
    // A digital copy that would not start: the warning and the abort.
    void CopyStartFailed(const std::string &error);
    // Whether the drive still holds a disc; a drive that cannot be asked
    // counts as holding one.
    virtual bool DiscInDrive();
    // The disc went, or another one went in, during the run: what is filed
    // stays, the rest goes, and the run ends with a message saying which.
    void DiscLeftDuringRun(bool changed);
    // The id of the disc in the drive, read afresh the way the run reads the
    // drive; 0 when the drive cannot say.
    int DriveDiscId();
    // Whether the drive holds another disc than the one the run started
    // with; a drive that cannot be asked counts as holding the same one.
    bool DiscChanged();
    // Ends the run when the disc went or was changed; true when it did.
    bool EndRunIfDiscLeft();
    // The Stream button: enabled when no run goes on, an encoder can be had
    // and the page lists a disc with at least one selected track.
    void UpdateStreamButton();
    // The figures of a run (speeds, remaining times, gauges) at their idle
    // values, as when no run goes on.
    void ShowIdleStreamFigures();
    // The capture time left of the current track: measured once the copy
    // has moved, otherwise expected from the stored speed.
    int32_t CaptureRemainingMs(int32_t measuredMs, int progress) const;
    // The temporary WAV file could not be written (a full disk): the
    // message naming the cause and the abort.
    void CopyWriteFailed(const std::string &error);
    // Names the file a full disk cut short and ends the run as aborted.
    void AbortForFullDisk(const std::string &fileName, const std::string &reason);
    void TriggerStart();
    void TriggerStop();
    void UpdateOverallProgress(int32_t trackRemaining, int32_t encodeRemaining);
    void sbtnAbortClick();
    void sbtnSetupClick();
    // Either copyright button: the default text, or the custom edit (with
    // the copyright hint the first times).
    void RBDefaultClick();
    // The folder the temporary WAV copies go in, with a trailing "/".
    std::string TempWavFolder();
    int32_t RemainingSelectionMB();
    void NTReset();
    // The two capture modes that record CD playback through wave-in
    // (PWXMainRecord.cpp).
    virtual bool StartReaderPlaybackCapture();
    virtual bool StartMCIPlaybackCapture();
    // Opens the recording chain's WAV file and starts the recorder (once
    // more when the first start fails); false when the run was aborted.
    bool StartWavRecording();
    void mmwiCDRStart();
    void mmwiCDRStop();
    void mmwiCDRClose();
    void ShowRecordFrm();
    // Whether the drive still plays the track being recorded.
    virtual bool CaptureDrivePlaying();
    // The sound control window on its recording page; the monitor's
    // "&Recording settings" calls it.
    virtual void ShowRecordingMixer();
    // The recording chain, made at its first use.
    RecordChain &RecordingChain();
    std::unique_ptr<RecordChain> m_recordChain;
    PlaybackEndWatch PlaybackEnd;
    // The folders the temporary folder may go in (default: the program
    // folder and the home folder; TUNEMILL_TEMPROOTS, colon-separated,
    // replaces them).
    virtual std::vector<std::string> TempRootCandidates();
    // Whether a stream run is going on (suspend requests are refused then).
    bool StreamRunning() const { return m_streamRunning; }

    // The end of a run: the completion message, the page unlocked, the
    // drive reset for the next use.
    void EndStreamRun();
    // After the last track in MCI mode: 10 ms of track 1, without notify.
    void DoShortPlay();
    // The digital extraction chain behind CD1, made at its first use.
    StreamChain &DigitalChain();

    // Stream run state.
    bool DigitalMode() const;
    bool MCIMode() const;
    std::unique_ptr<StreamChain> m_chain;
    int SelectionPos = -1;
    int CurTrack = 0;
    int32_t TrackSeconds = 0;
    int32_t TrackKB = 0;
    int32_t RemainingMB = 0;
    std::string TrackArtist, TrackTitle, TrackLengthText, TrackFlavor, TrackCopyright;
    int64_t CopyStartTime = 0, ClockStart = 0, ClockElapsed = 0;
    int64_t TrackStartTime = 0; // when the current track's turn came
    bool DirectAbort = false;
    // The user answered Yes to the abort question; an abort an error caused
    // is not reported as the user's.
    bool AbortAsked = false;
    bool ShortRead = false;
    bool NTResetRunning = false;
    bool CopyError = false;
    int TracksAttempted = 0, TracksFiled = 0;
    int RunDiscId = 0; // the disc the run started with, 0 when unknown
    // While "Are you sure you want to abort?" waits for its answer the run
    // takes no step of its own (no next track, no filing, no encoding): the
    // steps that come due are held, run after a No and dropped after a Yes.
    bool AbortAsking = false;
    std::vector<std::function<void()>> HeldRunSteps;
    // True when `step` was held for after the question.
    bool HoldWhileAskingAbort(std::function<void()> step);
    // Whether a catalogue title names the file `path` (its file may be gone).
    bool CatalogueNamesFile(const std::string &path) const;
    // The catalogue's RealAudio file name for a new title: free on disk and
    // named by no title.
    std::string NewRAFileName(const std::string &artist, const std::string &title) const;
    // Encoder driver state.
    encoder::FlavorListAssembler FlavorText;
    // The title's file once it is filed; Tonepress writes it under a
    // working name (RAWorkFileName) until then.
    std::string RAFileName;
    HeldWorkFile RAWork;
    std::string RAWorkFileName() const { return RAWork.held() ? RAWork.path() : std::string(); }
    // Makes the working file of RAFileName's title; its name, empty when
    // it cannot be made.
    std::string NewRAWorkFile();
    // Gives the finished file its title name, never over another file;
    // false when it cannot.
    bool FinishTitleFile();
    // After FinishTitleFile failed (errno says why): keeps the encoded file
    // under a name the message gives.
    void KeepUnfiledTitle();
    // Working files that no run holds: what a killed run left of its
    // temporary WAV copies and of its titles.
    void RemoveLeftoverWorkFiles();
    bool WavStreaming = false;
    int64_t EncodeStartTime = 0;
    int64_t WFSize = 0;
    bool EncodeRunning = false;
    // Set when no Tonepress could be started: nothing can be streamed.
    bool EncoderUnavailable = false;
    // The key this run shares with its Tonepress, and that Tonepress.
    std::string EncoderKey;
    std::shared_ptr<TonepressProcess> Tonepress;
    // The window of a Tonepress that left a message unanswered.
    std::string SilentEncoder;
    // Tonepress.exe as it was when it could not be started: a changed file
    // is tried again.
    std::string FailedTonepressStamp;
    vcl::Timer tmrEncoderStart;
    // The overall gauge of the run never goes back, whatever the estimates do.
    int OverallPercentShown = 0;

    QAbstractButton *sbtnSetup = nullptr;
    QComboBox *FlavorCombo = nullptr;
    QComboBox *comboWavFlavors = nullptr;
    QProgressBar *Meter1 = nullptr, *MMGauge2 = nullptr, *gOverall = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
           *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label18 = nullptr;
    vcl::Timer tmrEncoderWatch;

    // ---- later work the shell calls (PWXMainPending.cpp until built) ------
    // They are virtual so tests can make a step fail.
    // Catalogue stores: title and playlist stores on "RealAudio files",
    // linked; the purge of vanished titles; the disc database store.
    virtual void CreateStores();
    virtual void PurgeStores();
    virtual void FreeStores();
    virtual void CreateDiscStore();
    virtual void FreeDiscStore();
    // Pages: each creates its page's controls.
    virtual void BuildPlayerPage();
    virtual void BuildCDPage();
    virtual void BuildWavPage();
    virtual void BuildInfoPage();
    // Player panel and playback engine (PWXMainPlayer.cpp).
    virtual void CreatePeakMeter();
    virtual void MetersOff();
    virtual void MetersOn();
    virtual void SetupRAEngine();
    virtual void ShutdownRAEngine();
    virtual void SetStreamModeLabel(const QString &text);
    virtual void RACTimerTimer();
    virtual void tmrInsertTimer();
    // Catalogue and playlist views.
    virtual void ShowDatabase();
    virtual void LoadPlaylists();
    // CD page: reader, MCI device, disc polling, titles, capture.
    virtual void ReaderSelectDevice(int index); // throws while no reader can be opened
    virtual bool ReaderUnavailable();
    virtual void OpenMCIDrive();
    virtual void PollMCIDrive();
    virtual void FillDriveList();
    virtual int DriveCount();
    virtual void PollReaderDrive();
    virtual void UnlockDiscAndStopAudio();
    virtual void CloseReaderDevice();
    virtual void StopAndCloseMCIDrive();
    virtual void StopCDRecorder();
    virtual void UpdateModeLabels();
    virtual void Timer1Timer();
    virtual void Timer2Timer();
    virtual void UpdateTimerTimer();
    virtual void CDLVTimerTimer();
    virtual void tmrDoNextTrackTimer();
    virtual void tmrCDRTimer();
    virtual void CreateRecordMonitor();
    // WAV page (PWXMainWav.cpp).
    virtual void ResetWavInfo();
    virtual bool WavePreviewPlaying();
    virtual void tmrWavePosTimer();
    // The file dialog "Locate wav file": true with the chosen path when it
    // was accepted.
    bool PickWavFile(std::string &path);
    void sbtnWavOpenClick();
    // Steps 2 to 10 of a choice: shows the file's format or refuses it.
    void ShowWavFile(const std::string &path);
    void comboWavFlavorsChange();
    void sbtnWavSetupClick();
    void SetWavStreamingUI(bool busy);
    bool CheckWavFlavor();
    void bbtnWavStreamClick();
    void DoWavEncoding(const std::string &wavPath);
    void sbtnWavAbortClick();
    void sbtnWavPlayClick();
    void sbtnWavStopClick();
    void mmsWaveTrack();
    void mmsWaveTrackEnd();
    void WaveoutStart();
    void WaveoutPause();
    void WaveoutRestart();
    void WaveoutStop();
    void WaveoutClose();
    // Closes the preview when it is open; errors are dropped.
    void CloseWavePreview();
    // The preview's position in milliseconds.
    int32_t WavePreviewPosition() const;
    std::unique_ptr<audio::TMMWaveFile> WaveFilePlayer;
    std::unique_ptr<audio::TMMWaveOut> Waveout;
    SpectrumView *MMSpectrum1 = nullptr;
    int WavChannels = 2;
    int32_t WavSeconds = 0;       // kept from the file's choice
    std::string WavLengthText;
    int64_t WavFileSize = 0;
    bool WavPlaying = false, WavPaused = false, WavSeeking = false;
    int32_t WavSeekBase = 0;      // where the preview played from, ms
    QAbstractButton *sbtnWavOpen = nullptr, *sbtnWavSetup = nullptr, *bbtnWavStream = nullptr,
                    *sbtnWavAbort = nullptr, *sbtnWavPlay = nullptr, *sbtnWavStop = nullptr;
    QLineEdit *edWFN = nullptr, *edWavArtist = nullptr, *edWavTitle = nullptr, *edWavCopyright = nullptr;
    QLabel *lblWavMode = nullptr, *lblWavSampleRate = nullptr, *lblWavTime = nullptr, *lblWavSize = nullptr,
           *lblPosTime = nullptr, *lblTotTime = nullptr, *Label26 = nullptr, *Label27 = nullptr,
           *Label28 = nullptr, *Label29 = nullptr;
    QProgressBar *gWavEncoding = nullptr;
    QAbstractSlider *mmsWave = nullptr;
    QAbstractSlider *MMMixerSlider1 = nullptr, *MMMixerSlider2 = nullptr, *MMMixerSlider3 = nullptr;
    // Information page (PWXMainInfo.cpp).
    // Shows the next tip (forward) or the one before the tip shown, wrapping
    // at both ends; Settings.TipNumber is the index of the next one forward.
    virtual void ShowTip(bool Forward);
    virtual void LayoutInfoTab();
    // The page is built when it is first shown (EP1Change), not before the
    // window shows: until then its controls are null, and the tip shown last
    // (the one before Settings.TipNumber) goes into the memo when it is built.
    void EnsureInfoPage();
    // The logo and the streaming logo of the page, which the splash copies;
    // painted once, whether or not the page is built yet.
    const QPixmap &InfoLogo();
    const QPixmap &InfoRealLogo();
    static const QPoint InfoRealLogoPos;
    void Button5Click();
    void Button6Click();
    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn6Click();
    void imgRealClick();
    // Opens a web address with the desktop's handler; a failure is reported
    // in the message dialog.
    void OpenURL(const QString &address);
    static const QString MakerWebAddress;
    static const QString RealWebAddress;
    static const QString CopyrightNotice;
    QFrame *pnlLogo = nullptr;
    QLabel *imgLogo = nullptr, *imgReal = nullptr, *mmlblProgName = nullptr, *lblTMXCopyright = nullptr,
           *Image2 = nullptr;
    QAbstractButton *BitBtn1 = nullptr, *BitBtn3 = nullptr, *BitBtn6 = nullptr, *Button5 = nullptr,
                    *Button6 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPixmap m_infoLogo, m_infoRealLogo;
    // Status-bar texts of the controls that say more than their hint, on
    // every mouse move over them (PWXMainHints.cpp).
    void WireMouseMoveTexts();
    void RADBLVMouseMove(QPoint pos);
    void Image1MouseMove();
    void sbtnPlayManyMouseMove();
    void sbtnPlayRandomMouseMove();
    void sbtnOnePlayMouseMove();
    void sbtnStopMouseMove();
    void sbtnPreviousMouseMove();
    void sbtnNextMouseMove();
    void ShrinkFrmMouseMove();
    void DoCopyBtnMouseMove();
    void TreeView2MouseMove();
    void comboImageMouseMove();
    // The picture beside the flavor list, which speaks for it.
    QLabel *comboImage = nullptr;
    // Splash and welcome box (PWXMainSplash.cpp).
    virtual QWidget *CreateSplashForm();
    virtual void tmrScreen1Timer();
    // Sound control and e-mail windows.
    // The sound control window (PWXMainMixer.cpp): opened once, on its
    // recording page when the recording monitor asks; a second request
    // finds the one there is.
    void ShowMixerForm(bool FromRecording);
    void SpeedButton1Click();
    // The mixer device the player's sliders use becomes `device` (an index
    // of the mixer's device names); the sliders show its values.
    void SetMainMixerDevice(int device);
    int MainMixerDevice = 0;
    QAbstractButton *SpeedButton1 = nullptr;
    // Makes the window ShowMixerForm opens; virtual so tests can make it fail.
    virtual TMixerFrmF *CreateMixerForm();
    // The recording monitor, brought to front after a sound control window
    // it opened is freed; none while there is no monitor.
    virtual QWidget *RecordMonitorWindow();
    virtual void tmrMixerFrmNilTimer();
    virtual void tmrEMailSendFrmNilTimer();
    // The e-mail window's current folder, when that window exists.
    virtual bool EMailWindowFolder(std::string &folder);
    // ---- e-mail window (PWXMainMail.cpp) -----------------------------------
    // "&Mail to..." in the catalogue list's menu, before its last separator.
    void BuildMailMenu();
    // Fills the e-mail window with the selected titles and shows it; refused
    // while a send runs.
    void Mail1Click();
    // The e-mail window was closed: it is freed by the timer once its send
    // has ended.
    void EMailSendFrmHidden(TEMailSendFrm *form);
    // Frees every e-mail window, each after its worker has ended (closing
    // the program).
    void FreeEMailWindows();
    QAction *Mail1 = nullptr;
    // Closed e-mail windows waiting for the timer, each freed only by it.
    std::vector<QPointer<TEMailSendFrm>> ClosedEMailFrms;
    // ---- CD page: drives, polling, table of contents, titles (PWXMainCD.cpp,
    // reader mode in PWXMainCDReader.cpp) ----------------------------------
    void DevComboChange();
    int GetMCIDiscId();
    void ShowNoCD();
    // Virtual so tests can make a read fail.
    virtual void ReadTOCByReader();
    virtual void ReadTOCByMCI();
    void UpdateCDButtons(bool noDisc);
    void CDEjectClick();
    void MCIDoorOpenClose();
    void MediaPlayer1Notify();
    virtual void CDStopClick();
    // The CD player (PWXMainCDPlayer.cpp).
    void CDPlayPauseClick();
    void CDPreviousClick();
    void CDNextClick();
    void MCIPlayPause();
    void MCIPlayTrack();
    void MCIPause();
    void MCIResume();
    // Plays the track `step` (-1 or 1) from the one playing, past either
    // end the other end: on the media player, or on the reader.
    void MCIStepTrack(int step);
    void StepCDTrack(int step);
    // Sets the play/pause button's picture (pause while playing) and hint.
    void SetPlayPauseButton(bool pausePicture, const QString &hint);
    // Selects only `row`, scrolled into view, and gives the list the focus.
    void SelectPlayingRow(int row);
    int CDPlayTrack = 0;
    // An emulated drive's play heard on a real card (null on the virtual one).
    std::unique_ptr<platform::wave::CdLineOutput> CDLineOutput;
    void LoadCDInfoReader();
    void LoadCDInfoMCI();
    void SaveCDArtist();
    void SaveCDTitle();
    void SaveTrackTitles();
    void EditCDArtist();
    void EditCDTitle();
    bool CDArtistKeyPress(int key);  // true: the key is swallowed
    bool CDTitleKeyPress(int key);
    void CDArtistExit();
    void CDTitleExit();
    void CDLVDblClick();
    void CDLVMouseDown(Qt::MouseButton button);
    void CDLVColumnClick();
    void CDLVChange();
    void CDLVDragOver();
    void CommitTrackTitleEdit();
    bool rovingKeyPress(int key);
    void rovingExit();
    void UpdateTrackSelection();
    void SetDefaultCopyright(bool withDisc);
    // "&Get from Web": the lookup window over the disc; an accepted lookup
    // goes to the page and cdplayer.ini (PWXMainCDDB.cpp).
    void sbtnCDDBClick();
    // Puts an accepted CDDB lookup into the page and stores it.
    void StoreCDDBResult(const TCDDBResult &result);
    // Whether an exception is the CD reader's error, which the exception
    // filter drops unless a capture is starting.
    static bool IsCDReaderError(std::exception_ptr error);

    // ---- player panel and play queue (PWXMainPlayer.cpp) ------------------
    // The notification's work, on the UI thread.
    void RANotify(const RaNotifyRecord &record);
    void PlayTitle(const QString &id, const QString &author, const QString &title, const QString &fileName,
                   const QString &streamMode);
    void PlaySelectedTitle();
    void Playtitle1Click();
    void sbtnOnePlayClick();
    void sbtnStopClick();
    void StopRAPlay();
    void sbtnPlayManyClick();
    void sbtnPlayRandomClick();
    void inorder1Click();
    void random1Click();
    void PlayShownList();
    // Fills the caller's name and ids from the shown list; the queue that
    // plays is left alone.
    void BuildPlayQueue(QString &name, QStringList &ids);
    void StartQueue();
    void PlayQueueItem(bool forward);
    void EndQueue();
    void sbtnNextClick();
    void sbtnPreviousClick();
    void PositionSliderEnter();
    void PositionSliderTrack();
    void PositionSliderTrackEnd();
    void MarkPlayingNode(const QString &id);
    void MarkPlayingRow(const QString &id);
    void ClearPlayingNode();
    void ClearPlayingRow();
    void ResetPlayerLabels();
    void tmrMetersTimer();
    void VisEPopupPopup();
    void VisEYesClick();
    void VisENoClick();
    void ShrinkFrmClick();
    void SetShrunk(bool shrink);
    void EP1MouseDown();
    // Sets the card control a mixer slider (the player's or the WAV
    // page's) stands for.
    void MixerSliderChanged(QAbstractSlider *slider);
    // The player page's and the WAV page's volume, bass and treble sliders
    // show PlayerMixer's values (also after a change made elsewhere or the
    // choice of another device); an absent control's slider is off.
    void ShowMixerValues();
    // Shows the card's volume, bass and treble on three sliders, each
    // disabled when the card lacks its control; needs PlayerMixer.
    void ShowMixerValues(QAbstractSlider *volume, QAbstractSlider *bass, QAbstractSlider *treble);
    // The catalogue menu's player item, once the list has its menu.
    void BuildPlayerMenus();
    int FirstSelectedCatalogueRow() const;
    // The playlist list stands in the catalogue list's place on the page.
    bool PlaylistListShown() const;
    QAction *Playtitle1 = nullptr;

    QString PlayingTitleId;
    bool PlayRandom = false;
    QFrame *Panel5 = nullptr, *SMBox = nullptr;
    QAbstractButton *sbtnOnePlay = nullptr, *sbtnStop = nullptr, *sbtnPlayMany = nullptr,
                    *sbtnPlayRandom = nullptr, *sbtnPrevious = nullptr, *sbtnNext = nullptr,
                    *sbtnPause = nullptr, *sbtnPlay = nullptr, *sbtnExpand = nullptr, *sbtnShrink = nullptr;
    QLabel *StreamModeLabel = nullptr;
    QMenu *VisEPopup = nullptr;
    QAction *VisEYes = nullptr, *VisENo = nullptr;
    std::unique_ptr<platform::mixer::Mixer> PlayerMixer;
    PlayerPanel Player; // the panel's widgets, as the shared panel runs them
    vcl::Timer tmrMeters{this, 25};

    // ---- shell state -----------------------------------------------------
    std::string ExeDir;          // program folder with a trailing "/"
    std::string RAFilesDir;      // ExeDir + "RealAudio files"
    std::string RequestFileName; // this run's job file (EncoderPairing.h)
    std::string SettingsFile;
    bool FirstRun = false;
    bool UnwritableFolderReported = false;
    bool IsNT = false;
    bool NTEjectReady = false;
    bool Closing = false;
    bool ValidRecSession = false;
    bool UserAbort = false;
    bool CopyStarting = false;
    bool Shrunk = false;
    bool PositionDragging = false;
    bool CDPlaying = false;
    QString RegMark;
    std::string WaveFileName;    // temporary WAV file of the current track
    HeldWorkFile WaveWork;       // the run's hold on it
    TunemillSettings Settings;   // every key of Tunemill.ini while the program runs
    std::unique_ptr<TCDInfoManager> CDInfo;
    std::unique_ptr<TRAInfoManager> RAInfoManager;
    std::unique_ptr<TRAListManager> RAListManager;
    QStringList SelectedTracks;
    QStringList Flavors;
    // The list that plays; only a queue start assigns it.
    library::PlayQueue PlayQueue;
    QString PlayingListId;
    int SortColumn = 0;
    QString LastTargetPlaylist;
    QStringList Tips;
    // Registered numbers of the encoding service's messages; 0 = not registered.
    unsigned RADoEncodeMsg = 0, RACancelMsg = 0, RACloseMsg = 0, RAProgressMsg = 0,
             RAFlavorsMsg = 0, RADoneMsg = 0, RARAXErrMsg = 0;

    // ---- CD page state and controls (PWXMainCD.cpp) -----------------------
    int DiscId = -1;             // the disc in the drive, -1 for none
    // The disc's tracks and titles; the track list shows it, the stream run
    // reads it. Empty while there is no disc.
    CDDisc Disc;
    bool CDPaused = false;
    QString SavedArtist, SavedTitle;
    int EditRow = -1;            // row under the in-place title editor
    bool RefocusAfterEdit = false;
    TMediaPlayer *MediaPlayer1 = nullptr; // owned by the window
    std::shared_ptr<audio::TMMCDReader> CD1; // made at the first use (Reader())
    bool m_readerSettingsPending = false;    // settings read before CD1 was made
    audio::TMMCDReader &Reader();
    QComboBox *DevCombo = nullptr;
    QTreeWidget *CDLV = nullptr;
    QLabel *CDStatus = nullptr, *CurrentProgress = nullptr;
    QLineEdit *CDArtist = nullptr, *CDTitle = nullptr, *Roving = nullptr, *CopyrightInfo = nullptr;
    QRadioButton *RBDefault = nullptr, *RBCustom = nullptr;
    QAbstractButton *CDEject = nullptr, *sbtnCDDB = nullptr, *CDPlayPause = nullptr, *CDStop = nullptr,
                    *CDPrevious = nullptr, *CDNext = nullptr;
    QFrame *CDPanel = nullptr;
    QWidget *CDStreamArea = nullptr; // the stream's controls go here
    // The drive chooser's text: its item, or the message shown instead.
    QString DriveText() const;

    // ---- components ------------------------------------------------------
    TMessageDialog MD1;
    QTabWidget *EP1 = nullptr;
    QWidget *TabSheet2 = nullptr; // player and catalogue
    QWidget *TabSheet1 = nullptr; // the CD page
    QWidget *tsWav = nullptr;
    QWidget *TabSheet3 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QPointer<QWidget> SplashFrm;

    vcl::Timer Timer1, Timer2, UpdateTimer, CDLVTimer, RACTimer, PostTonepressTimer, tmrScreen1,
        tmrDoNextTrack, tmrInsert, tmrTonepressError, tmrWavePos, tmrCDR, tmrMixerFrmNil,
        tmrEMailSendFrmNil;

    // Controls of the pages that the shell touches; the page builders set
    // them, and the shell leaves alone what is not there.
    QFrame *Panel6 = nullptr;
    QWidget *PositionSlider = nullptr, *ShrinkFrm = nullptr, *mmsVolume = nullptr,
            *mmsBass = nullptr, *mmsTreble = nullptr, *LeftLevel = nullptr, *RightLevel = nullptr,
            *Shape1 = nullptr;
    QLabel *PlayListLabel = nullptr, *StatusLabel = nullptr, *PosLenLabel = nullptr,
           *AuthorLabel = nullptr, *TitleLabel = nullptr;
    QTreeWidget *RADBLV = nullptr;
    // The streaming groups of the CD and WAV pages; their captions are the
    // groups' labels.
    QGroupBox *Label5 = nullptr, *Label23 = nullptr;
    QAbstractButton *sbtnAbort = nullptr, *DoCopyBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Selects one more row, makes it current and, when asked, scrolls to it.
    void selectRow(int index, bool scroll);
    // CD page helpers.
    void ShowNoCDTexts();
    void ShowDriveText(const QString &text);
    void ShowNewDisc(int id, const std::function<void()> &readToc);
    // A table of contents just read: into the record and the list, with the
    // CDDB record of the disc; the first row is selected.
    void FillTrackRows(std::vector<CDDiscTrack> tracks);
    // The record's tracks as the list's rows, and its titles in their cells.
    void ShowDiscTracks();
    void ShowTrackTitles();
    // Artist and disc title into the record and their edits.
    void ShowDiscNames(const std::string &artist, const std::string &title);
    void ShowDiscTotal();
    void LoadCDInfo(int32_t discId, int trackCount);
    void hideRovingForEdit();
    void DropTrackTitleEdit();
    int firstSelectedRow() const;
    void selectEditRow();
    // Reader mode's share of the CD player and the tray.
    void ReaderStopAudio();
    void ReaderTrayToggle();
    QString PendingDiscIdText;

    void buildShell();
    void wireTimers();
    void registerWindow();
    // Names the lines of the emulated drive list that gave no drive.
    void ReportSkippedDrives();
    void loadTips();

    std::string m_exeDir;
    bool m_shown = false;
    bool m_closed = false;
    std::unique_ptr<winmsg::Window> m_findable;
    bool m_streamRunning = false;
};
