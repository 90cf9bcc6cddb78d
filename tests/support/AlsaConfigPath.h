#pragma once

// Points ALSA_CONFIG_PATH at a configuration file while the object lives.
// ALSA splits the variable at colons and blanks, so the file is named
// through a descriptor held open (/proc/self/fd/N), whatever its path holds.

#include "tests/support/ScopedEnvironment.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testsupport {

class AlsaConfigPath {
public:
    explicit AlsaConfigPath(const std::filesystem::path &file)
        : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            throw std::runtime_error("cannot open " + file.string());
        m_env.set("ALSA_CONFIG_PATH", "/proc/self/fd/" + std::to_string(m_fd));
    }
    ~AlsaConfigPath() { ::close(m_fd); }
    AlsaConfigPath(const AlsaConfigPath &) = delete;
    AlsaConfigPath &operator=(const AlsaConfigPath &) = delete;

private:
    int m_fd;
    ScopedEnvironment m_env;
};

} // namespace testsupport
