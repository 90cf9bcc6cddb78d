#pragma once

// The playback engine as the player uses it: the engine's own calls (linked
// by import from pnen3230.dll) and what the player reads out of them.

#include "platform/engines/playback/PlaybackEngine.h"

#include <QString>

namespace library {

// The engine's notification message number, registered at set-up.
constexpr uint32_t kRANotifyMessage = 40029;
// The notification kinds the program asks for: errors only.
constexpr int32_t kRANotifyMask = 32;

// The text of a notification record: at most its length and never more
// than the record holds (a negative length gives nothing), up to the first
// NUL, as UTF-8.
QString NotificationText(const RaNotifyRecord &record);

// The engine's text for a result code; "" when it gives none.
QString ErrorText(RaResult code);

// Whether a title's status means it has played to its end: the position
// has reached the length less a tenth, and is not the start.
constexpr bool TitleEnded(int32_t position, int32_t length)
{
    return position >= length - 1 && position > 0;
}

} // namespace library
