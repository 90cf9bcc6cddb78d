#pragma once

// The class library's media player, as the CD page uses it: an invisible
// player of MCI CD audio on the default CD drive. Every command that the
// device refuses raises EMCIDeviceError with the device's text. With Notify
// set, a command that succeeded reports nvSuccessful to OnNotify once the
// event loop runs again; Notify then falls back to off, as it applies to one
// command. OnNotify must not throw: the owner runs its handler inside the
// program's exception guard (what still escapes is dropped, never passed to
// Qt). UI thread only. Positions and lengths are in the time format:
// milliseconds, or packed MSF (minutes in byte 0, seconds in byte 1, frames
// in byte 2).

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum class TMPTimeFormats { tfMilliseconds, tfMSF };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    // The drive the device opens ("D:"); empty: the first CD drive of the
    // drive table.
    std::string FileName;
    bool Enabled = false;
    bool Notify = false;
    bool Wait = true;   // commands of the stand-in always complete before returning
    bool Shareable = true;
    std::function<void()> OnNotify;

    void Open();
    void Close();                  // nothing when not open
    bool IsOpen() const { return m_deviceId != 0; }
    uint32_t DeviceID() const { return m_deviceId; }

    // mpNotReady while the device is not open or does not answer.
    TMPModes Mode();
    void SetTimeFormat(TMPTimeFormats format);
    TMPTimeFormats TimeFormat() const { return m_timeFormat; }
    int Tracks();
    uint32_t TrackPosition(int track);  // 1-based track number
    uint32_t TrackLength(int track);
    uint32_t Position();
    // Range of the next Play; set to 0 for "from the position" / "to the end".
    uint32_t StartPos = 0;
    uint32_t EndPos = 0;
    void Play();
    void Pause();
    void Resume();
    void Stop();
    // Opens or closes the tray.
    void SetDoor(bool open);
    // The device's media identity text; false when the device cannot tell.
    bool MediaIdentity(std::string &identity);

    int Error() const { return int(m_error); }
    std::string ErrorMessage() const;
    TMPNotifyValues NotifyValue() const { return m_notifyValue; }

    // "D:" for the first CD drive of the drive table; empty when there is none.
    static std::string DefaultDrive();

private:
    // Records the result; raises on an error, or queues the notification.
    void check(uint32_t result);
    uint32_t m_deviceId = 0;
    uint32_t m_error = 0;
    TMPTimeFormats m_timeFormat = TMPTimeFormats::tfMilliseconds;
    TMPNotifyValues m_notifyValue = TMPNotifyValues::nvSuccessful;
};
