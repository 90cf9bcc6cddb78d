/*
 * Turns the playback engine's raw text into QStrings, cutting a record's text to its buffer and
 * giving an empty string when an error code has none.
 */
#include "library/RAClient.h"

#include <cstring>

namespace library {

QString NotificationText(const RaNotifyRecord &record)
{
    const int32_t limit = int32_t(sizeof record.text);
    int32_t length = record.length < 0 ? 0 : (record.length > limit ? limit : record.length);
    // Searching only the clamped length keeps a text without a NUL within its array.
    if (const void *nul = std::memchr(record.text, 0, size_t(length)))
        length = int32_t(static_cast<const char *>(nul) - record.text);
    return QString::fromUtf8(record.text, length);
}

QString ErrorText(RaResult code)
{
    const char *text = RaGetErrorText(code);
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace library
