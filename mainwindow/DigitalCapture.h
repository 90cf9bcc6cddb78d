#pragma once

// The digital extraction of one track into a WAV file, as the stream run
// drives it: the CD reader's device and copy range, the trigger's start,
// stop and close, and the WAV file's name. One interface so the run does
// not care which chain does the copying.
//
// Threads: every member is called on the UI thread; OnStart and OnStop are
// called there too (the copying itself may run on a worker, which posts).
// Frames are logical block addresses; a frame is 2352 bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

struct CaptureTrack {
    int32_t start = 0;   // first frame
    int32_t frames = 0;  // length
    bool audio = true;
};

class TDigitalCapture {
public:
    virtual ~TDigitalCapture() = default;

    // Opens the drive of the drive list with this index; throws with the
    // reason when it cannot.
    virtual void OpenDevice(int driveIndex) = 0;
    virtual void CloseDevice() = 0;
    virtual bool DeviceOpen() const = 0;
    // The disc's tracks; empty without a disc.
    virtual std::vector<CaptureTrack> TrackList() = 0;
    // The frames the next Start copies.
    virtual void SetRange(int32_t first, int32_t count) = 0;
    // The WAV file the next Start writes (made or replaced).
    virtual void SetFileName(const std::string &path) = 0;
    // Starts the copy: OnStart follows, then OnStop once the range is copied,
    // a read fails or Stop was called. Throws when the copy cannot start.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Ends a stopped copy; Opened() is false afterwards.
    virtual void Close() = 0;
    virtual bool Opened() const = 0;
    // Closes the WAV file (its header written); nothing when it is closed.
    virtual void CloseFile() = 0;
    virtual int32_t FirstFrame() const = 0;
    virtual int32_t CurrentFrame() const = 0; // the next frame to copy
    virtual int32_t EndFrame() const = 0;     // one past the range
    // Why the last copy could not write its file (a full disk); empty when
    // it could.
    virtual std::string WriteError() const = 0;

    std::function<void()> OnStart;
    std::function<void()> OnStop;
};

// The copy straight from the drive model (emulated or real drive), on a
// worker thread. `context` lives on the UI thread and receives the events.
std::unique_ptr<TDigitalCapture> CreateDriveCapture(QObject *context);
