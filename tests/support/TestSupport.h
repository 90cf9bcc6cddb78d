#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Points ALSA at a configuration of `text` for this process (ALSA reads it
// once, at its first use). ALSA splits its configuration path at blanks
// and colons, so the file goes to a folder under /tmp when the temporary
// folder's path holds one; the folder goes when the process ends.
void useAlsaConfig(const std::string &text);

// A tmpfs of `bytes` mounted on a fresh temporary folder, unmounted when
// the object goes away: a volume that is nearly full on demand. mounted()
// is false, with the reason, where the process may not mount.
class SmallVolume {
public:
    explicit SmallVolume(uint64_t bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool mounted() const { return m_mounted; }
    const std::string &reason() const { return m_reason; }
    const std::filesystem::path &path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_reason;
};

// A named pipe made at `path` that no program reads or writes, watched:
// when the watch is still on once `deadlineMs` have passed, it opens the
// pipe for writing and for reading, and again every 50 ms until it ends, so
// a reader waiting for a writer gets an empty pipe, a writer waiting for a
// reader gets one, and the run goes on. heldUp() ends the watch and says whether the deadline passed,
// that is whether the code under test waited on the pipe.
class WatchedPipe {
public:
    explicit WatchedPipe(std::filesystem::path path, int deadlineMs = 30000);
    ~WatchedPipe();
    WatchedPipe(const WatchedPipe &) = delete;
    WatchedPipe &operator=(const WatchedPipe &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    bool heldUp();

private:
    struct Watch;
    std::filesystem::path m_path;
    std::unique_ptr<Watch> m_watch;
};

// Points every per-user folder of the system (desktop of findable windows,
// Windows folder, system folder) into a private temporary folder for the
// lifetime of the object, and restores the environment afterwards.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();

    const std::filesystem::path &root() const { return m_dir.path(); }
    std::filesystem::path desktop() const { return m_dir / "desktop"; }
    std::filesystem::path windowsFolder() const { return m_dir / "windows"; }
    std::filesystem::path systemFolder() const { return m_dir / "windows/system"; }

private:
    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_saved;
    void set(const char *name, const std::string &value);
};

// The program folder the build staged (every executable and library).
std::filesystem::path stagedProgramFolder();
// The source tree's root.
std::filesystem::path sourceFolder();
// Copies the staged program folder into dest, so a test may write into it.
void copyProgramFolder(const std::filesystem::path &dest);

std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &bytes);
// Each entry directly in `dir` by name: a file as its size and a digest of
// its bytes (read in pieces), a link as its target's text, a folder as
// "(folder)". Two of them compare like the folder's files do, and a
// failing comparison prints a line per file, never the files' bytes.
std::map<std::string, std::string> folderDigests(const std::filesystem::path &dir);

// Looks at `done` in short, growing steps until it says so or `timeoutMs`
// has passed; returns whether it said so. For states no event announces
// (a drive's play clock, a window of another process); where the Qt event
// loop runs, processEventsUntil (QtWait.h) waits instead.
bool pollUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Waits up to `timeoutMs` until every process this one started has ended
// (and was collected, by whoever collects it); returns whether they have.
// For fixtures that must outlive programs the code under test starts
// without waiting for them, since those programs may still remake folders.
bool waitForChildProcesses(int timeoutMs = 30000);

// Runs a command line through /bin/sh; returns its exit status and, when
// output is given, its standard output.
int runCommand(const std::string &command, std::string *output = nullptr);
// True when the named program is on PATH.
bool haveProgram(const std::string &name);

// For a test that mounts file systems: runs the current test once more in a
// mount namespace of its own, made with `unshare <options> --propagation
// private` ("-m" as root, "-rm" as the root of a user namespace of its own),
// and checks that it passed there. True inside that namespace, where the
// test goes on; false outside, where the test is done once it returns, or
// is to be skipped for the reason `skipped` gives (no such namespace here).
bool inOwnMountNamespace(const std::string &unshareOptions, std::string *skipped);

// The test's first statement where it needs a mount namespace of its own:
// outside it, the test ends here, skipped when no namespace can be had.
#define TUNEMILL_IN_OWN_MOUNT_NAMESPACE(options)                                                                     \
    do {                                                                                                               \
        std::string skipped_;                                                                                          \
        if (!testsupport::inOwnMountNamespace(options, &skipped_)) {                                                   \
            if (!skipped_.empty())                                                                                     \
                GTEST_SKIP() << skipped_;                                                                              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

// The id of a process that has ended (a child made and collected here), so
// no process of that id runs for the moment.
int endedProcessId();
// Sets the file's (or link's own) modification time `seconds` back.
void ageFile(const std::filesystem::path &path, int seconds);

// The process id of a running child of `parent` (this process unless
// told) whose program is `name` (as /proc shows it, e.g. "Tonepress.exe");
// 0 when there is none.
int childProcessNamed(const std::string &name, int parent = 0);

} // namespace testsupport
