#pragma once

// Small helpers the stream run and the encoder driver share.

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace streamui {

// Milliseconds on one clock for the whole program (timeGetTime).
inline int64_t timeGetTime()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

inline QString qs(const std::string &text) { return QString::fromStdString(text); }

inline void setLabelColours(std::initializer_list<QLabel *> labels, const QColor &colour)
{
    for (QLabel *label : labels) {
        if (!label)
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

// True when the path names something, a dangling link included.
inline bool fileExists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

} // namespace streamui
