// Digital extraction straight from a drive of the drive list: a worker
// reads blocks of frames and appends them to the WAV file; the UI thread
// hears of the start and the end through queued calls.

#include "mainwindow/DigitalCapture.h"

#include "platform/cdrom/DriveList.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr int32_t kFrameBytes = 2352;
// 61152 bytes at a time. The stop flag is looked at between blocks, so this also bounds how much
// is still read after Stop.
constexpr int32_t kBlockFrames = 26;

void put32(unsigned char *p, uint32_t v)
{
    // Lowest byte first on any host, as RIFF wants it: 44100 is stored as 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// RIFF "WAVE" with an 18-byte "fmt " chunk (CD audio: 44.1 kHz, 16 bits,
// stereo), the samples from byte 46 and a "fact" chunk behind them.
std::string wavHeader(uint32_t dataBytes)
{
    // The zero fill supplies the upper bytes of the 16-bit fields and the empty extension size at
    // byte 36.
    unsigned char h[46] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: the rest of this header, the data, a pad byte
    // for odd data, and the 12-byte "fact" chunk. One block of 61152 bytes gives 61202 in a file
    // of 61210.
    put32(h + 4, 38 + dataBytes + (dataBytes & 1) + 12);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18);
    h[20] = 1;               // PCM
    h[22] = 2;               // channels
    put32(h + 24, 44100);
    put32(h + 28, 176400);
    h[32] = 4;               // block align
    h[34] = 16;              // bits
    std::memcpy(h + 38, "data", 4);
    put32(h + 42, dataBytes);
    return std::string(reinterpret_cast<char *>(h), sizeof h);
}

std::string factChunk(uint32_t dataBytes)
{
    unsigned char f[12] = {};
    std::memcpy(f, "fact", 4);
    put32(f + 4, 4);
    // Samples per channel, at 4 bytes for a stereo pair: one CD frame holds 588.
    put32(f + 8, dataBytes / 4);
    return std::string(reinterpret_cast<char *>(f), sizeof f);
}

// The UI thread sets up the drive, range and path, and one worker thread does the copy. Position
// and flags are atomic and the error text has a mutex, but m_drive, m_first and m_count are plain
// members the worker reads, so they must stay unchanged from Start until Close has joined it.
class DriveCapture : public TDigitalCapture {
public:
    explicit DriveCapture(QObject *context) : m_context(context) {}
    ~DriveCapture() override { joinWorker(); }

    void OpenDevice(int driveIndex) override
    {
        auto &list = platform::cdrom::DriveList::instance();
        if (driveIndex < 0 || driveIndex >= list.count())
            throw std::runtime_error("No CD-ROM drive found");
        m_drive = list.drive(driveIndex);
        if (!m_drive)
            throw std::runtime_error("No CD-ROM drive found");
    }
    void CloseDevice() override { m_drive.reset(); }
    bool DeviceOpen() const override { return m_drive != nullptr; }

    std::vector<CaptureTrack> TrackList() override
    {
        std::vector<CaptureTrack> tracks;
        if (!m_drive)
            return tracks;
        const auto toc = m_drive->readToc();
        if (!toc)
            return tracks;
        for (size_t i = 0; i < toc->tracks.size(); ++i) {
            const auto &entry = toc->tracks[i];
            // A track runs to the start of the next one, and the last to the lead-out. Starts at 0
            // and 15000 with the lead-out at 40000 give 15000 and 25000 frames.
            const int32_t next = i + 1 < toc->tracks.size() ? toc->tracks[i + 1].lba : toc->leadOut;
            // Bit 2 of the control field marks a data track.
            tracks.push_back({entry.lba, next - entry.lba, (entry.control & 0x04) == 0});
        }
        return tracks;
    }

    void SetRange(int32_t first, int32_t count) override
    {
        m_first = first;
        m_count = count;
        m_current = first;
    }
    void SetFileName(const std::string &path) override
    {
        if (m_opened)
            throw std::runtime_error("The WAV file is in use");
        m_path = path;
    }

    void Start() override
    {
        // Remains so after the worker has finished: only Close makes another Start possible.
        if (m_opened)
            return;
        if (!m_drive || !m_drive->discPresent())
            throw std::runtime_error("CD-ROM drive not ready");
        if (m_path.empty())
            throw std::runtime_error("No WAV file name");
        // Opened here and not in the worker, so that a bad path throws straight to the caller.
        std::FILE *file = std::fopen(m_path.c_str(), "wb");
        if (!file)
            throw std::runtime_error("Unable to create " + m_path + ":\n\r" + std::strerror(errno));
        // Position, stop flag and error must be reset before the thread exists, because the worker
        // tests the first two at once.
        m_current = m_first;
        m_stop = false;
        {
            std::lock_guard lock(m_mutex);
            m_writeError.clear();
        }
        m_opened = true;
        // Queued before the worker starts, so OnStart always comes ahead of OnStop, even for an
        // empty range.
        post([this] {
            if (OnStart)
                OnStart();
        });
        // The worker takes over the file and closes it on every path.
        m_worker = std::thread([this, file] { copy(file); });
    }

    void Stop() override { m_stop = true; }

    void Close() override
    {
        // The flag goes first, or the join would wait for the whole range. The worker only queues
        // OnStop, so it cannot block on the waiting UI thread, and OnStop may still arrive after
        // Close has returned.
        m_stop = true;
        joinWorker();
        m_opened = false;
    }
    bool Opened() const override { return m_opened; }
    void CloseFile() override {} // the worker closes the file when it ends

    int32_t FirstFrame() const override { return m_first; }
    int32_t CurrentFrame() const override { return m_current; }
    int32_t EndFrame() const override { return m_first + m_count; }
    std::string WriteError() const override
    {
        std::lock_guard lock(m_mutex);
        return m_writeError;
    }

private:
    void post(std::function<void()> call)
    {
        QPointer<QObject> context = m_context;
        // Queued even when called on the UI thread, so OnStart runs from the event loop and not
        // inside Start.
        QMetaObject::invokeMethod(
            m_context, [context, call = std::move(call)] {
                if (context)
                    call();
            },
            Qt::QueuedConnection);
    }

    void joinWorker()
    {
        // A std::thread must be joined before it is destroyed or assigned anew, otherwise the
        // program terminates.
        if (m_worker.joinable())
            m_worker.join();
    }

    void copy(std::FILE *file)
    {
        std::string failure;
        uint32_t written = 0;
        // Holds the place of the header; its sizes are known only at the end.
        if (std::fwrite(wavHeader(0).data(), 1, 46, file) != 46)
            failure = std::strerror(errno);
        std::vector<uint8_t> block(size_t(kBlockFrames) * kFrameBytes);
        const int32_t end = m_first + m_count;
        while (failure.empty() && !m_stop && m_current < end) {
            // The last block may be shorter: 60 frames are copied as 26, 26 and 8.
            const int32_t frames = std::min(kBlockFrames, end - m_current);
            // A frame that cannot be read ends the copy early; the run then
            // sees a short copy.
            if (!m_drive->readAudio(m_current, frames, block.data()))
                break;
            const size_t bytes = size_t(frames) * kFrameBytes;
            if (std::fwrite(block.data(), 1, bytes, file) != bytes) {
                failure = std::strerror(errno);
                break;
            }
            written += uint32_t(bytes);
            // Advanced only after the write, so CurrentFrame() short of EndFrame() tells how much
            // is missing from the file.
            m_current += frames;
        }
        // A failed read or a Stop leaves `failure` empty, so a short copy is still completed as a
        // valid WAV file of its actual length.
        if (failure.empty()) {
            const std::string fact = factChunk(written);
            if (std::fwrite(fact.data(), 1, fact.size(), file) != fact.size() || std::fseek(file, 0, SEEK_SET) != 0
                || std::fwrite(wavHeader(written).data(), 1, 46, file) != 46)
                failure = std::strerror(errno);
        }
        // Closing flushes buffered data, so a full disk may show only here. An earlier error is
        // kept, being the first cause.
        if (std::fclose(file) != 0 && failure.empty())
            failure = std::strerror(errno);
        // Stored before OnStop is queued, so its handler can already read WriteError().
        if (!failure.empty()) {
            std::lock_guard lock(m_mutex);
            m_writeError = failure;
        }
        post([this] {
            if (OnStop)
                OnStop();
        });
    }

    QObject *m_context;
    std::shared_ptr<platform::cdrom::CdDrive> m_drive;
    std::string m_path;
    int32_t m_first = 0, m_count = 0;
    std::atomic<int32_t> m_current{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    mutable std::mutex m_mutex;
    std::string m_writeError;
    std::thread m_worker;
};

} // namespace

std::unique_ptr<TDigitalCapture> CreateDriveCapture(QObject *context)
{
    return std::make_unique<DriveCapture>(context);
}
