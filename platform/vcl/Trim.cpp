/*
 * Narrows the text from both ends with two indexes and returns the part between them.
 */
#include "platform/vcl/Trim.h"

namespace vcl {

namespace {

bool trimmable(QChar c)
{
    return c.unicode() <= ' ' || c.isSpace();
}

} // namespace

QString trim(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && trimmable(text.at(begin)))
        ++begin;
    // Stops at begin, so all-blank text gives length 0.
    while (end > begin && trimmable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace vcl
