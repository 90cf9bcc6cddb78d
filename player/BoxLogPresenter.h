#pragma once

// The message presenter of a program run by a whole-program test
// (TUNEMILL_BOX_LOG): every box's text is appended to the log file, one
// line each with line breaks as "|", and answered with its default button
// without being shown. UI thread only.

#include "platform/vcl/MessagePresenter.h"

#include <string>

namespace player {

class BoxLogPresenter : public vcl::MessagePresenter {
public:
    explicit BoxLogPresenter(std::string path) : m_path(std::move(path)) {}
    int present(const vcl::MessageBoxRequest &request) override;
    int presentForm(QDialog &form) override;

private:
    void append(const QString &line);
    std::string m_path;
};

} // namespace player
