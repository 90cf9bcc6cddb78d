#include "mainwindow/TonepressProcess.h"

#include "platform/base/Environment.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

struct TonepressProcess::State {
    std::atomic<bool> ended{false};
    std::atomic<int> status{0};
};

std::shared_ptr<TonepressProcess> TonepressProcess::start(const std::string &path, const std::string &key,
                                                          std::string &error)
{
    // The environment as it is, with the starter and the key of this run in
    // place of any that came from outside.
    const std::string starter = std::string(platform::env::kStarterVariable) + "=";
    const std::string keyed = std::string(platform::env::kEncoderKeyVariable) + "=";
    std::vector<std::string> settings;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view setting(*entry);
        if (!setting.starts_with(starter) && !setting.starts_with(keyed))
            settings.emplace_back(setting);
    }
    settings.push_back(starter + std::to_string(::getpid()));
    if (!key.empty())
        settings.push_back(keyed + key);
    std::vector<char *> envp;
    for (std::string &setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    // A spawn does not copy this process as a fork would, which keeps the
    // start short, and it reports a program that cannot be run.
    pid_t pid = 0;
    char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
    if (const int failed = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()); failed != 0) {
        error = std::strerror(failed);
        return nullptr;
    }
    auto state = std::make_shared<State>();
    std::thread([pid, state] {
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        state->status = got == pid ? status : 0;
        state->ended = true;
    }).detach();
    return std::shared_ptr<TonepressProcess>(new TonepressProcess(pid, state));
}

bool TonepressProcess::ended() const
{
    return m_state->ended;
}

std::string TonepressProcess::howItEnded() const
{
    if (!ended())
        return {};
    const int status = m_state->status;
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}
