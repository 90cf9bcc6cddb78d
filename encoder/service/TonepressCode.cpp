#include "encoder/service/TonepressCode.h"

#include "encoder/protocol/AtomJob.h"
#include "encoder/protocol/FlavorTransfer.h"
#include "encoder/protocol/JobFile.h"
#include "encoder/protocol/MessageNames.h"


#include <cstdio>
#include <exception>

namespace encoder {

TTonepressFrm *TTonepressFrm::s_encoding = nullptr;

namespace {

constexpr int kFileCheckMs = 250;
constexpr int kEncodeTimerMs = 250;
constexpr int kCloseDelayMs = 500;
constexpr int kMasterCheckMs = 5000;
// How often the flavor list is offered again until Tunemill's window exists.
constexpr int kFlavorRetryMs = 100;
constexpr size_t kFlavorNameBuffer = 513;

} // namespace

TTonepressFrm::TTonepressFrm(std::filesystem::path appDir, std::function<void()> onClosed, pid_t starter,
                             std::optional<JobChannel> channel)
    : AppDir(std::move(appDir)), m_channel(channel ? std::move(*channel) : sharedJobChannel(AppDir)),
      m_onClosed(std::move(onClosed)), m_starter(starter)
{
    for (QTimer *timer : {&FileCheckTimer, &EncodeTimer, &TimerX, &MasterTimer, &FlavorRetryTimer})
        timer->setSingleShot(true);
    FileCheckTimer.setInterval(kFileCheckMs);
    EncodeTimer.setInterval(kEncodeTimerMs);
    TimerX.setInterval(kCloseDelayMs);
    MasterTimer.setInterval(kMasterCheckMs);
    FlavorRetryTimer.setInterval(kFlavorRetryMs);
    QObject::connect(&FileCheckTimer, &QTimer::timeout, [this] { guarded("FileCheckTimer", [this] { FileCheckTimerTimer(); }); });
    QObject::connect(&EncodeTimer, &QTimer::timeout, [this] { guarded("EncodeTimer", [this] { EncodeTimerTimer(); }); });
    QObject::connect(&TimerX, &QTimer::timeout, [this] { guarded("TimerX", [this] { TimerXTimer(); }); });
    QObject::connect(&MasterTimer, &QTimer::timeout, [this] { guarded("MasterTimer", [this] { MasterTimerTimer(); }); });
    QObject::connect(&FlavorRetryTimer, &QTimer::timeout, [this] { guarded("SendFlavors", [this] { SendFlavors(); }); });
    guarded("FormCreate", [this] { FormCreate(); });
    MasterTimer.start();
}

TTonepressFrm::~TTonepressFrm()
{
    if (!m_closed)
        FormClose();
}

void TTonepressFrm::report(const std::string &text) const
{
    // A hidden program has no box to show; its standard error is the log.
    std::fprintf(stderr, "Tonepress: %s\n", text.c_str());
}

void TTonepressFrm::guarded(const char *where, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        report(std::string(where) + ": " + e.what());
    } catch (...) {
        report(std::string(where) + ": unknown error");
    }
}

void TTonepressFrm::FormCreate()
{
    // A job file left by a Tonepress that was killed is no job of this run;
    // it goes before the window exists, so no new job can be sent yet.
    if (!deleteJobFile(m_channel))
        report("cannot remove the old job file");
    m_window = std::make_unique<TonepressWindow>(
        [this](winmsg::Msg message, winmsg::WParam wParam, winmsg::LParam lParam) {
            guarded("WndProc", [&] { WndProc(message, wParam, lParam); });
        },
        m_channel.windowName);
    if (!m_window->ok()) {
        // Without its window Tonepress can neither be reached nor report.
        report("cannot create the window: " + m_window->error());
        QTimer::singleShot(0, &TimerX, [this] { close(); });
        return;
    }
    m_library = std::make_unique<QuillonLibrary>(AppDir / "QuillonEnc.dll");
    if (!m_library->loaded()) {
        report(m_library->error());
        return;
    }
    uint32_t h = m_library->initialize();
    uint32_t n = m_library->getNumFlavors(h);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t len = m_library->getFlavorName(h, i, nullptr, 0);
        // Sized by the reported length, so no name is cut.
        std::string name(std::max<size_t>(len + 1, kFlavorNameBuffer), '\0');
        m_library->getFlavorName(h, i, name.data(), uint32_t(name.size()));
        name.resize(std::min<size_t>(len, name.find('\0')));
        Flavors.push_back(name);
    }
    m_library->terminate(h);
    SendFlavors();
}

std::string TTonepressFrm::JoinFlavors() const
{
    return joinFlavors(Flavors);
}

void TTonepressFrm::SendFlavors()
{
    if (m_flavorsSent || m_closed)
        return;
    auto receiver = findReceiver();
    if (!receiver) {
        // Tunemill starts Tonepress while its window is still being made:
        // offer the list again until the window is there (the master check
        // still ends Tonepress when none comes).
        if (!FlavorRetryTimer.isActive() && !m_flavorRetrying)
            report("RA Receiver not found");
        m_flavorRetrying = true;
        FlavorRetryTimer.start();
        return;
    }
    m_flavorsSent = true;
    for (const FlavorChunk &chunk : cutFlavorChunks(JoinFlavors()))
        m_window->sendText(receiver, kMsgFlavors, chunk.last ? 1 : 0, chunk.text);
}

void TTonepressFrm::WndProc(winmsg::Msg message, winmsg::WParam, winmsg::LParam lParam)
{
    if (m_closed)
        return;
    if (m_window->is(message, kMsgDoEncode)) {
        m_fileRequest = ++m_requests;
        FileCheckTimer.start();
    } else if (m_window->is(message, kMsgCancel)) {
        m_cancelledUpTo = m_requests;
    } else if (m_window->is(message, kMsgClose)) {
        m_cancelledUpTo = m_requests;
        m_closing = true;
        if (!TimerX.isActive())
            TimerX.start();
    } else if (message == kAtomJobMessage) {
        AtomJobMessage(lParam);
    }
}

void TTonepressFrm::AtomJobMessage(winmsg::LParam lParam)
{
    // No atom reads as an empty job, never as the one taken before.
    AtomJob = m_window->takeAtomText(lParam).value_or(std::string());
    m_atomRequest = ++m_requests;
    EncodeTimer.start();
}

bool TTonepressFrm::cancelled() const
{
    return m_closing || m_cancelledUpTo >= m_runningRequest;
}

void TTonepressFrm::FileCheckTimerTimer()
{
    if (Busy) {
        // Never a second encode inside the running one: this job waits.
        m_fileJobWaiting = true;
        return;
    }
    m_receiver = findReceiver();
    const uint64_t request = m_fileRequest;
    auto refuse = [&] {
        if (m_receiver)
            m_window->send(m_receiver, kMsgRaxErr, 1, 1);
        else
            report("hw = 0");
    };
    if (!m_library || !m_library->loaded()) {
        refuse();
        return;
    }
    JobFileRead read = readJobFile(m_channel);
    if (read.status != JobFileStatus::Ok) {
        refuse();
        return;
    }
    std::error_code ec;
    std::filesystem::remove(read.path, ec);
    const EncodeJob &job = read.job;
    FlavorIndex = job.flavorIndex;
    DoEncode(FlavorIndex, job.title, job.author, job.copyright, job.wavPath, job.raPath, true, job.perfectPlay,
             job.selectiveRecording, request);
}

void TTonepressFrm::EncodeTimerTimer()
{
    if (Busy || !m_library || !m_library->loaded())
        return;
    auto job = parseAtomJob(AtomJob);
    if (!job)
        return;
    DoEncode(job->flavorIndex, job->title, job->author, job->copyright, job->wavPath, job->raPath, false, false,
             false, m_atomRequest);
}

void TTonepressFrm::DoEncode(int flavorIndex, const std::string &title, const std::string &author,
                             const std::string &copyright, const std::string &wavPath, const std::string &raPath,
                             bool runWithoutReceiver, bool perfectPlay, bool selectiveRecording, uint64_t request)
{
    m_receiver = findReceiver();
    if (!m_receiver && !runWithoutReceiver)
        return;
    m_runningRequest = request;
    if (!cancelled()) {
        Busy = true;
        s_encoding = this;
        MaxProgress = 0;
        uint32_t h = m_library->initialize();
        // The result is not examined: Tunemill judges the job by the file.
        (void)m_library->encodeFile2(h, uint32_t(flavorIndex), title.c_str(), author.c_str(), copyright.c_str(),
                                     selectiveRecording ? 1 : 0, perfectPlay ? 1 : 0, wavPath.c_str(),
                                     raPath.c_str(), &TTonepressFrm::ProgressCallback);
        m_library->terminate(h);
        s_encoding = nullptr;
        Busy = false;
    }
    SendDone();
    if (m_closeWaiting) {
        FormClose();  // a close that came during the encode
        return;
    }
    if (m_fileJobWaiting) {
        m_fileJobWaiting = false;
        FileCheckTimer.start();
    }
}

int32_t TTonepressFrm::ProgressCallback(uint32_t, int32_t value)
{
    TTonepressFrm *self = s_encoding;
    if (!self)
        return -1;
    self->guarded("ProgressCallback", [&] {
        if (value > self->MaxProgress) {
            self->MaxProgress = value;
            if (self->m_channel.paired() && self->m_starter.gone())
                self->m_receiver = {};
            else if (!self->m_receiver)
                self->m_receiver = self->findReceiver();
            if (self->m_receiver)
                self->m_window->send(self->m_receiver, kMsgProgress, winmsg::WParam(value), value);
        }
        // How "TonepressCancel" and "TonepressClose" reach a running encode.
        winmsg::processPendingMessages();
    });
    return self->cancelled() ? -1 : 0;
}

void TTonepressFrm::SendDone()
{
    if (auto receiver = findReceiver())
        m_window->send(receiver, kMsgDone, 0, 0);
}

winmsg::WindowHandle TTonepressFrm::findReceiver() const
{
    // The Tunemill on this desktop now may be a later one than the one
    // this Tonepress works for: it gets nothing.
    if (m_channel.paired() && m_starter.gone())
        return {};
    return m_window->findTunemill();
}

void TTonepressFrm::TimerXTimer()
{
    close();
}

void TTonepressFrm::MasterTimerTimer()
{
    // Another Tunemill's window is no reason to stay once the program that
    // started this one has gone.
    if (!m_starter.gone() && findReceiver())
        MasterTimer.start();
    else
        close();
}

void TTonepressFrm::close()
{
    if (m_closed)
        return;
    m_closing = true;
    if (Busy) {
        // Never release the library under a running encode: it stops at its
        // next progress step and the window closes after it.
        m_closeWaiting = true;
        return;
    }
    FormClose();
}

void TTonepressFrm::FormClose()
{
    m_closed = true;
    m_closing = true;
    for (QTimer *timer : {&FileCheckTimer, &EncodeTimer, &TimerX, &MasterTimer, &FlavorRetryTimer})
        timer->stop();
    Flavors.clear();
    m_library.reset();
    m_window.reset();
    if (m_onClosed)
        m_onClosed();
}

} // namespace encoder
