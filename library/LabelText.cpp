/*
 * Cuts a caption to a label's width by growing a prefix until the caller's measure says it is too
 * wide.
 */
#include "library/LabelText.h"

namespace library {

QString FitLabelText(const QString &text, int labelWidth, const std::function<int(const QString &)> &width)
{
    if (width(text) <= labelWidth)
        return text;
    QString prefix;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character: never split it.
        prefix += text[i];
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            prefix += text[++i];
        // If no prefix trips this, the whole text still gets three dots.
        if (width(prefix + QStringLiteral("......")) > labelWidth)
            break;
    }
    return prefix + QStringLiteral("...");
}

} // namespace library
