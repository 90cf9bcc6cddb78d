#pragma once

// Disc images and emulated drive lists for tests: images come from the
// staged mkdisc, drive lists are files TUNEMILL_CDROMS points at.

#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Runs mkdisc --out <base> <args> and returns the .cue path.
inline std::filesystem::path makeDisc(const std::filesystem::path &base, const std::string &args)
{
    const std::string command = "'" + (stagedProgramFolder() / "mkdisc").string() + "' --out '"
                                + base.string() + "' " + args + " >/dev/null";
    if (runCommand(command) != 0)
        throw std::runtime_error("mkdisc failed: " + command);
    return base.string() + ".cue";
}

// A drive-list line for the image: its path in double quotes, as a path
// with blanks needs, then the options, if any.
inline std::string driveLine(const std::filesystem::path &cue, const std::string &options = {})
{
    return "\"" + cue.string() + "\"" + (options.empty() ? std::string() : " " + options);
}

// Writes a drive list and points TUNEMILL_CDROMS at it while the object
// lives. rewrite() replaces the lines (atomically), as a test that swaps a
// disc at run time does.
class DriveListFile {
public:
    explicit DriveListFile(const std::vector<std::string> &lines)
    {
        const char *old = std::getenv("TUNEMILL_CDROMS");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        rewrite(lines);
        ::setenv("TUNEMILL_CDROMS", path().c_str(), 1);
    }
    ~DriveListFile()
    {
        if (m_had)
            ::setenv("TUNEMILL_CDROMS", m_old.c_str(), 1);
        else
            ::unsetenv("TUNEMILL_CDROMS");
    }
    std::filesystem::path path() const { return m_dir / "cdroms"; }
    void rewrite(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        writeFile(m_dir / "cdroms.new", text);
        std::filesystem::rename(m_dir / "cdroms.new", path());
    }

private:
    TempDir m_dir;
    bool m_had = false;
    std::string m_old;
};

} // namespace testsupport
