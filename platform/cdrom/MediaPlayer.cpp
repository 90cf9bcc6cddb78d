/*
 * Drives one MCI CD audio device through the mci functions. Commands, and the queries for tracks
 * and positions, hand their result code to check, which stores it, turns Notify off and then
 * either throws or queues OnNotify. Open has to succeed before the others have a device id to work
 * with. Mode and MediaIdentity bypass check, so they neither raise nor use up Notify.
 */
#include "platform/cdrom/MediaPlayer.h"

#include "platform/cdrom/MciCdAudio.h"
#include "platform/drives/DriveTable.h"

#include <QPointer>
#include <QTimer>

namespace mci = platform::mci;

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent) {}

TMediaPlayer::~TMediaPlayer()
{
    // mci::close is called directly because check can throw, which must not happen in a
    // destructor.
    if (m_deviceId != 0)
        mci::close(m_deviceId);
}

std::string TMediaPlayer::DefaultDrive()
{
    for (const platform::drives::Drive &drive : platform::drives::drives())
        if (drive.type == platform::drives::DriveType::CdRom)
            return std::string(1, drive.letter) + ":";
    return {};
}

std::string TMediaPlayer::ErrorMessage() const { return mci::errorText(m_error); }

void TMediaPlayer::check(uint32_t result)
{
    m_error = result;
    // Notify is cleared before the throw, so a failed command uses it up too and no notification
    // follows the error.
    const bool notify = Notify;
    Notify = false;
    if (result != mci::Ok)
        throw EMCIDeviceError(mci::errorText(result));
    if (!notify)
        return;
    m_notifyValue = TMPNotifyValues::nvSuccessful;
    // The zero timer runs the handler from the event loop, after the command has returned to its
    // caller; a player destroyed before then is not touched.
    QTimer::singleShot(0, this, [self = QPointer<TMediaPlayer>(this)] {
        if (!self || !self->OnNotify)
            return;
        try {
            self->OnNotify();
        } catch (...) {
            // Qt must not see it; the owner guards its handler.
        }
    });
}

void TMediaPlayer::Open()
{
    if (m_deviceId != 0)
        Close();
    const std::string element = FileName.empty() ? DefaultDrive() : FileName;
    uint32_t id = 0;
    check(mci::open(element, "cdaudio", id));
    // Stored only once check has passed, so a failed open leaves the player closed.
    m_deviceId = id;
    m_timeFormat = TMPTimeFormats::tfMilliseconds;
}

void TMediaPlayer::Close()
{
    if (m_deviceId == 0)
        return;
    const uint32_t id = m_deviceId;
    // The id is forgotten before check can throw: the player counts as closed even if the device
    // refuses, and the destructor will not close it a second time.
    m_deviceId = 0;
    check(mci::close(id));
}

TMPModes TMediaPlayer::Mode()
{
    uint32_t value = 0;
    if (m_deviceId == 0 || mci::status(m_deviceId, mci::ItemMode, value) != mci::Ok)
        return TMPModes::mpNotReady;
    switch (value) {
    case mci::ModeStopped: return TMPModes::mpStopped;
    case mci::ModePlaying: return TMPModes::mpPlaying;
    case mci::ModeRecording: return TMPModes::mpRecording;
    case mci::ModeSeeking: return TMPModes::mpSeeking;
    case mci::ModePaused: return TMPModes::mpPaused;
    case mci::ModeOpen: return TMPModes::mpOpen;
    default: return TMPModes::mpNotReady;
    }
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats format)
{
    check(mci::setTimeFormat(m_deviceId, format == TMPTimeFormats::tfMSF ? mci::TimeMSF
                                                                          : mci::TimeMilliseconds));
    m_timeFormat = format;
}

int TMediaPlayer::Tracks()
{
    uint32_t value = 0;
    check(mci::status(m_deviceId, mci::ItemNumberOfTracks, value));
    return int(value);
}

uint32_t TMediaPlayer::TrackPosition(int track)
{
    uint32_t value = 0;
    check(mci::status(m_deviceId, mci::ItemPosition, value, track));
    return value;
}

uint32_t TMediaPlayer::TrackLength(int track)
{
    uint32_t value = 0;
    check(mci::status(m_deviceId, mci::ItemLength, value, track));
    return value;
}

uint32_t TMediaPlayer::Position()
{
    uint32_t value = 0;
    check(mci::status(m_deviceId, mci::ItemPosition, value));
    return value;
}

void TMediaPlayer::Play()
{
    const uint32_t from = StartPos, to = EndPos;
    // The bounds are not reset here, so they apply again to later calls until the owner changes
    // them.
    check(mci::play(m_deviceId, from ? &from : nullptr, to ? &to : nullptr));
}

void TMediaPlayer::Pause() { check(mci::pause(m_deviceId)); }
void TMediaPlayer::Resume() { check(mci::resume(m_deviceId)); }
void TMediaPlayer::Stop() { check(mci::stop(m_deviceId)); }
void TMediaPlayer::SetDoor(bool open) { check(mci::setDoor(m_deviceId, open)); }

bool TMediaPlayer::MediaIdentity(std::string &identity)
{
    identity.clear();
    return m_deviceId != 0 && mci::mediaIdentity(m_deviceId, identity) == mci::Ok;
}
