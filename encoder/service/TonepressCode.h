#pragma once

#include "encoder/protocol/EncoderPairing.h"
#include "encoder/service/QuillonLibrary.h"
#include "encoder/service/TonepressWindow.h"
#include "platform/base/StartingProcess.h"

#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace encoder {

// Tonepress's one hidden window: takes encode jobs from Tunemill's window
// (class TPlatewiseFrm7) over the message layer, runs them through
// QuillonEnc.dll on the UI thread, and reports the flavor list, progress
// and completion back. Everything runs on the thread that created it, which
// must run a Qt event loop. `onClosed` is called once when the window closes
// (the program then ends). `starter` is the process id Tunemill handed over
// when it started this program (0: none; the parent then counts).
// `channel` is where the jobs come from and the name the window bears
// (EncoderPairing.h); none: the shared job file in `appDir` and a window
// found by its class alone. A paired Tonepress reports only to the Tunemill
// that started it, and to none once that has ended.
class TTonepressFrm {
public:
    TTonepressFrm(std::filesystem::path appDir, std::function<void()> onClosed, pid_t starter = 0,
                  std::optional<JobChannel> channel = std::nullopt);
    ~TTonepressFrm();
    TTonepressFrm(const TTonepressFrm &) = delete;
    TTonepressFrm &operator=(const TTonepressFrm &) = delete;

private:

    void FormCreate();
    void FormClose();
    void SendFlavors();
    std::string JoinFlavors() const;
    void WndProc(winmsg::Msg message, winmsg::WParam wParam, winmsg::LParam lParam);
    void AtomJobMessage(winmsg::LParam lParam);
    void FileCheckTimerTimer();
    void EncodeTimerTimer();
    void TimerXTimer();
    void MasterTimerTimer();
    void DoEncode(int flavorIndex, const std::string &title, const std::string &author, const std::string &copyright,
                  const std::string &wavPath, const std::string &raPath, bool runWithoutReceiver, bool perfectPlay,
                  bool selectiveRecording, uint64_t request);
    void SendDone();
    static int32_t ProgressCallback(uint32_t handle, int32_t value);

    bool cancelled() const;
    void close();
    void report(const std::string &text) const;
    // Runs a handler so that nothing it throws reaches the event loop.
    void guarded(const char *where, const std::function<void()> &handler);

    // Tunemill's window, unless a paired Tonepress's starter has ended.
    winmsg::WindowHandle findReceiver() const;

    std::filesystem::path AppDir;
    JobChannel m_channel;
    std::function<void()> m_onClosed;
    platform::StartingProcess m_starter; // Tunemill, when it started this program
    std::unique_ptr<TonepressWindow> m_window;
    winmsg::WindowHandle m_receiver;  // Tunemill's window found last
    std::unique_ptr<QuillonLibrary> m_library;
    std::vector<std::string> Flavors;
    bool Busy = false;
    int FlavorIndex = -1;
    std::string AtomJob;
    int MaxProgress = 0;

    // Every "TonepressDoEncode" or message 1455 is a request; a cancel
    // covers every request made before it, also one whose encode has not
    // started yet. Closing cancels everything for good.
    uint64_t m_requests = 0;
    uint64_t m_cancelledUpTo = 0;
    uint64_t m_runningRequest = 0;
    uint64_t m_fileRequest = 0;   // the request the next job file read serves
    uint64_t m_atomRequest = 0;
    bool m_closing = false;
    bool m_closed = false;
    bool m_closeWaiting = false;
    bool m_fileJobWaiting = false; // a job file request arrived while an encode ran
    bool m_flavorsSent = false;
    bool m_flavorRetrying = false;

    QTimer FileCheckTimer, EncodeTimer, TimerX, MasterTimer, FlavorRetryTimer;

    static TTonepressFrm *s_encoding;  // the window whose encode is running
};

} // namespace encoder
