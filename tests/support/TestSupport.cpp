/*
 * Gives tests their surroundings: temporary folders, changed environment variables, small volumes,
 * watched pipes and child processes. SmallVolume and IsolatedEnvironment each hold a TempDir as a
 * member, so their destructors unmount or restore first and the folder is removed afterwards.
 * Commands go through runCommand, which haveProgram and inOwnMountNamespace build on; waiting for
 * states goes through pollUntil, which waitForChildProcesses uses. Where a system may lack the
 * rights to mount, SmallVolume and inOwnMountNamespace give a reason instead of throwing, so a
 * test can skip.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <condition_variable>
#include <mutex>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so the pattern must be a writable string, and it holds
    // the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "tunemill-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

void useAlsaConfig(const std::string &text)
{
    // Made once per process: a later call writes its text over the same asound.conf and keeps the
    // path.
    static const fs::path dir = [] {
        const std::string temp = fs::temp_directory_path().string();
        std::string pattern = (temp.find_first_of(" \t:") == std::string::npos ? temp : std::string("/tmp"))
                              + "/tunemill-alsa-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    // Constructed after `dir` and therefore destroyed before it, so the path is still there when
    // the destructor removes the folder.
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup;
    writeFile(dir / "asound.conf", text);
    setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
}

SmallVolume::SmallVolume(uint64_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_mounted = true;
    else
        m_reason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

SmallVolume::~SmallVolume()
{
    // Detaching works even while a file on the volume is still open. It has to come before m_dir
    // is destroyed, which then removes the plain folder underneath.
    if (m_mounted)
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
}

TempDir::~TempDir()
{
    // Errors go into codes throughout, since an exception leaving a destructor would end the test
    // program. The loop gives a folder its permissions before the increment steps into it, so a
    // folder left unreadable can still be entered.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable.
    // A link is left alone: its target may be gone or outside the folder.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_symlink(entryError))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entryError);
    }
    // The iterator yields only what lies below m_path, so the folder itself needs its own call.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

IsolatedEnvironment::IsolatedEnvironment()
{
    fs::create_directories(systemFolder());
    fs::create_directories(desktop());
    // Sets the mode to exactly 0700, whatever the umask made of the new folder.
    fs::permissions(desktop(), fs::perms::owner_all, fs::perm_options::replace);
    set("TUNEMILL_DESKTOP", desktop().string());
    set("TUNEMILL_WINDIR", windowsFolder().string());
    set("TUNEMILL_SYSDIR", systemFolder().string());
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    // Newest first, so a variable set twice ends with its oldest recorded value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second == "\x01unset")
            unsetenv(it->first.c_str());
        else
            setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

void IsolatedEnvironment::set(const char *name, const std::string &value)
{
    const char *old = getenv(name);
    // The list holds plain strings, so a marker text stands for a variable that was not set; an
    // empty value stays distinct from it.
    m_saved.emplace_back(name, old ? std::string(old) : std::string("\x01unset"));
    setenv(name, value.c_str(), 1);
}

fs::path stagedProgramFolder()
{
    const char *dir = getenv("TUNEMILL_STAGE_DIR");
    if (!dir)
        throw std::runtime_error("TUNEMILL_STAGE_DIR is not set (run the tests through ctest)");
    return dir;
}

fs::path sourceFolder()
{
    const char *dir = getenv("TUNEMILL_SOURCE_DIR");
    if (!dir)
        throw std::runtime_error("TUNEMILL_SOURCE_DIR is not set (run the tests through ctest)");
    return dir;
}

void copyProgramFolder(const fs::path &dest)
{
    fs::create_directories(dest);
    fs::copy(stagedProgramFolder(), dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> folderDigests(const fs::path &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Asked first because the folder and file checks follow links: a link to a folder would
        // otherwise be listed as a folder.
        if (entry.is_symlink()) {
            out[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            out[name] = "(folder)";
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> piece(1 << 20);
            uint64_t hash = 14695981039346656037ull, size = 0;
            // The last piece usually falls short, which makes read() report failure though
            // gcount() still tells how much came. A file of 1,500,000 bytes gives 1,048,576, then
            // 451,424 with a failed read, then 0, which ends the loop.
            while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
                for (std::streamsize i = 0; i < in.gcount(); ++i)
                    hash = (hash ^ uint8_t(piece[size_t(i)])) * 1099511628211ull;
                size += uint64_t(in.gcount());
            }
            // Sixteen hex digits and the terminating null.
            char digest[17];
            std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
            out[name] = std::to_string(size) + " bytes, digest " + digest;
        } else {
            out[name] = "(other)";
        }
    }
    return out;
}

bool pollUntil(const std::function<bool()> &done, int timeoutMs)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto step = 1ms;
    // `done` is asked before the deadline is looked at, so it gets one look even with a timeout of
    // 0, and a last one after the final sleep. The pauses run 1, 2, 4, 8, 16 and then 20 ms, so
    // the wait can pass the deadline by about one pause.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
        step = std::min(step * 2, std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

// The processes started by any thread of this process, zombies included.
int childProcessCount()
{
    int count = 0;
    std::error_code ec;
    // The kernel lists children per thread, so looking at the main thread alone would miss
    // programs started by others. A thread that ends during the walk leaves an unreadable file,
    // which adds nothing.
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::ifstream children(it->path() / "children");
        long pid;
        while (children >> pid)
            ++count;
    }
    return count;
}

} // namespace

bool waitForChildProcesses(int timeoutMs)
{
    return pollUntil([] { return childProcessCount() == 0; }, timeoutMs);
}

int runCommand(const std::string &command, std::string *output)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end even when no output is wanted, so the command cannot block on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    int status = pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string &name)
{
    return runCommand("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

bool inOwnMountNamespace(const std::string &unshareOptions, std::string *skipped)
{
    // The rerun below sets this variable, which is what stops the test from starting itself again
    // without end.
    if (std::getenv("TUNEMILL_TEST_OWN_MOUNTS"))
        return true;
    const std::string unshare = "unshare " + unshareOptions + " --propagation private ";
    // Tried with `true` first, so a system that refuses the namespace leads to a skip, and a
    // failure in the rerun counts as the test's own.
    if (runCommand(unshare + "true >/dev/null 2>&1") != 0) {
        *skipped = "no mount namespace of our own on this system (unshare " + unshareOptions + ")";
        return false;
    }
    const ::testing::TestInfo *self = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string output;
    const int status = runCommand("TUNEMILL_TEST_OWN_MOUNTS=1 " + unshare + "'" +
                                      fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=" +
                                      self->test_suite_name() + "." + self->name() + " 2>&1",
                                  &output);
    EXPECT_EQ(status, 0) << output;
    // The exit status is also 0 when the filter matches no test or the test skips itself, so the
    // summary must name one passed test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return false;
}

int endedProcessId()
{
    const pid_t child = ::fork();
    // _exit leaves out the exit handlers and buffered output copied from the parent. Collecting
    // the child afterwards matters too, as a zombie would keep its id in use.
    if (child == 0)
        ::_exit(0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child)
        throw std::runtime_error("cannot make an ended process");
    return int(child);
}

void ageFile(const fs::path &path, int seconds)
{
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot age " + path.string() + ": " + std::strerror(errno));
}

int childProcessNamed(const std::string &name, int parent)
{
    if (parent == 0)
        parent = int(::getpid());
    // The kernel keeps at most 15 characters of a program's name here, so a longer name has to be
    // passed in its cut form.
    const std::string tag = "(" + name + ")";
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat;
        try {
            stat = readFile(entry.path() / "stat");
        } catch (const std::exception &) {
            continue; // gone meanwhile
        }
        if (stat.find(tag) == std::string::npos)
            continue;
        // After the name: one state letter, then the parent's id.
        const size_t close = stat.rfind(')');
        if (std::atoi(stat.c_str() + close + 4) == parent)
            return std::atoi(pid.c_str());
    }
    return 0;
}

// Shared by the watching thread and heldUp(); `lock` guards both flags.
struct WatchedPipe::Watch {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool letGo = false;
    std::thread thread;
};

WatchedPipe::WatchedPipe(std::filesystem::path path, int deadlineMs)
    : m_path(std::move(path)), m_watch(std::make_unique<Watch>())
{
    // Made before the thread starts, so a failure throws while there is no thread to join.
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the named pipe " + m_path.string() + ": " + std::strerror(errno));
    m_watch->thread = std::thread([this, deadlineMs] {
        std::unique_lock guard(m_watch->lock);
        // True means heldUp() set `stop` in time, and letGo stays false.
        if (m_watch->wake.wait_for(guard, std::chrono::milliseconds(deadlineMs), [this] { return m_watch->stop; }))
            return;
        // Neither open waits: the one for writing lets a waiting reader go,
        // the one for reading a waiting writer; and so on for every later
        // wait until the watch ends.
        m_watch->letGo = true;
        do {
            for (const int flags : {O_WRONLY, O_RDONLY}) {
                const int fd = ::open(m_path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
                // With no reader there, the open for writing fails at once; nobody needs letting
                // go then, so the failure is passed over.
                if (fd >= 0)
                    ::close(fd);
            }
        } while (!m_watch->wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return m_watch->stop; }));
    });
}

// Destroying a thread that was not joined would end the program, so the watch is ended here if the
// test has not done it.
WatchedPipe::~WatchedPipe() { (void)heldUp(); }

bool WatchedPipe::heldUp()
{
    // Only the first call stops and joins the thread; later ones, the destructor's among them,
    // find it joined and return the same answer.
    if (m_watch->thread.joinable()) {
        {
            std::lock_guard guard(m_watch->lock);
            m_watch->stop = true;
        }
        // The lock is released by now; joining while holding it would deadlock, as the thread
        // needs it to return from its wait.
        m_watch->wake.notify_all();
        m_watch->thread.join();
    }
    return m_watch->letGo;
}

} // namespace testsupport
