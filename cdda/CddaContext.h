#pragma once

// One library handle of PITREEL.DLL: the selected drive, the access mode,
// the read settings and the state of a running copy.

#include "cdda/MMCDATyp.h"
#include "platform/cdrom/SystemDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cdda {

// A CD-ROM device the ASPI scan found.
struct AspiDevice {
    int hostAdapter = 0, target = 0, lun = 0;
    uint8_t inquiry[56] = {};
};

// Read settings the vendor rules choose.
enum ReadCommand : int { ReadTen = 0, ReadVendorD4 = 1, ReadVendorD8 = 2, ReadCd = 3 };

class CddaContext {
public:
    CddaContext();
    ~CddaContext();

    // Library frame (start, devices, names, letters).
    void init(int32_t &tag, bool &win32Mode);
    int32_t numDevices() const;
    int32_t setDeviceId(int32_t index);
    int32_t setDeviceType(uint8_t type, bool apply);
    int32_t deviceName(int32_t index, std::string &name) const;
    int32_t driveLetter(int32_t index, char &letter) const;
    void done();

    // Drive control and table of contents.
    int32_t openDevice(bool forReading);
    int32_t closeDevice();
    int32_t deviceReady();
    int32_t deviceStatus();
    int32_t position();
    int32_t currentTrack();
    int32_t readToc(TMMCDTOC &toc);
    int32_t lockMedia(bool lock);
    int32_t loadMedia(bool load);
    int32_t playAudio(uint32_t start, uint32_t length);
    int32_t stopAudio();
    int32_t pauseAudio();
    int32_t resumeAudio();

    // Raw audio reading.
    int32_t readAudio(void *buffer, int32_t first, int32_t count);
    int32_t initBurstCopy(int32_t blockCount, int32_t first, int32_t count);
    int32_t readAudioBurst(void *buffer);
    int32_t doneBurstCopy();
    int32_t initSyncCopy(int32_t blockCount, int32_t first, int32_t count);
    int32_t readAudioSync(void *buffer);
    int32_t doneSyncCopy();

private:
    // The lock of the handle: held around each drive request and around the
    // copy state the burst reader thread shares.
    std::mutex m_lock;

    int32_t m_deviceIndex = -1;
    char m_driveLetter = 0;
    std::atomic<bool> m_open{false};
    int64_t m_mciDevice = -1;
    bool m_aspiMode = false;
    int m_aspiEvent = -1;
    std::atomic<bool> m_requestInProgress{false};
    bool m_eventMaybeSet = false;
    uint8_t m_hostAdapters = 0;
    std::vector<AspiDevice> m_devices;
    const AspiDevice *m_currentDevice = nullptr;
    uint8_t m_deviceType = dtAUTO;
    int32_t m_sectorSize = FrameBytes;
    bool m_byteSwap = false;
    int m_readCommand = ReadCd;
    std::atomic<bool> m_firstRead{false};
    std::atomic<int> m_readsInProgress{0};
    std::atomic<bool> m_copyActive{false};
    bool m_systemDeviceMode = false;
    int m_deviceHandle = -1;
    platform::cdrom::sysdev::RawReadInfo m_rawRead{};

    // ASPI requests (AspiLink.cpp).
    int32_t scanDevices();
    int32_t sendRequest(void *request);
    int32_t deviceRequest(const uint8_t *cdb, int cdbLength, uint8_t direction, void *data, uint32_t length);

    // System-device mode.
    std::vector<char> systemCdLetters() const;
    int32_t temporaryOpen(bool &opened);
    int32_t mediaCommand(const uint8_t (&cdb)[6], int32_t failure,
                         const std::function<bool()> &systemRequest);
    void temporaryClose(bool opened);
    int32_t mciStatus(uint32_t item, uint32_t &value, int track = 0);

    // Reading.
    int32_t readOnce(uint8_t *buffer, int32_t first, int32_t count);
    int32_t readChunk(uint8_t *buffer, int32_t first, int32_t count);

    // Burst copy. Blocks are read in order, each straight into the buffer
    // of the call that delivers it whenever that call comes before the
    // block is begun: the caller then reads it itself, with no hand-over
    // and no copy. The reader thread reads the next block ahead into a
    // buffer of its own only while the caller stays away (longer than a
    // grace period after its last call), so a caller busy elsewhere still
    // finds it read. The copy lock guards the range and the read-ahead
    // buffer; both sides wait on the condition alone.
    enum class Ahead { Empty, Reading, Held, Failed };
    std::mutex m_copyLock;
    int32_t m_blockCount = 0;
    int32_t m_nextFrame = 0;          // the next block nobody has begun
    int32_t m_framesLeft = 0;
    bool m_burstStop = false;
    bool m_callerReading = false;     // a call reads the next block itself
    Ahead m_ahead = Ahead::Empty;
    int32_t m_aheadFrames = 0;
    std::vector<uint8_t> m_aheadData;
    std::chrono::steady_clock::time_point m_lastCall;
    std::condition_variable m_burstWake;   // a read ended, the caller left, or stop
    std::thread m_burstThread;
    void burstReader();
    void stopBurstReader();

    // Synchronised copy. The joined stream goes straight into the caller's
    // buffer as far as it reaches; only what a read brings beyond it waits
    // in `pending` for the next call.
    struct SyncState {
        int32_t rangeFirst = 0, rangeEnd = 0;     // frames [first, end)
        int64_t joinedBytes = 0;                  // bytes of the range joined so far
        int64_t deliveredBytes = 0;
        std::vector<uint8_t> pending;             // given back by a failed call
        size_t pendingStart = 0;
        std::vector<uint8_t> readBlock;
        size_t heldStart = 0, heldEnd = 0;        // joined, not yet delivered, in readBlock
        std::vector<uint8_t> tail;                // the last joined bytes
        int stepsWithoutProgress = 0;
        // Where a step puts the first bytes it joins, and how many fit.
        uint8_t *direct = nullptr;
        size_t directRoom = 0;
        void join(const uint8_t *data, size_t n);
    } m_sync;
    int32_t syncStep();
    int32_t joinFrom(size_t join, size_t readLength, int64_t need);
};

// The text of a result code; nullptr when it has none.
const char *errorText(int32_t code);
// The ASPI time-out in milliseconds (10 s; TUNEMILL_ASPI_TIMEOUT_MS for tests).
int aspiTimeoutMs();

} // namespace cdda
