// Without XDG_RUNTIME_DIR, Qt makes a runtime folder of its own in the
// temporary folder and leaves it there, and so do the programs a test
// starts. Every test process therefore gets a private one of its own when
// none is set, which its programs inherit, and removes it when it ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class RuntimeFolder {
public:
    RuntimeFolder()
    {
        if (const char *set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
            return;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tunemill-runtime-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        m_owner = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        // A forked child (a death test) leaves it to the process that made it.
        if (m_path.empty() || ::getpid() != m_owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

private:
    std::string m_path;
    pid_t m_owner = 0;
};

const RuntimeFolder g_runtimeFolder;

} // namespace
