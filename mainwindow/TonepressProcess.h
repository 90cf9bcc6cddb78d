#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

// Tonepress as Tunemill starts it: spawned without being waited for, told
// this process's id and the pair's key in its environment, and collected by
// a thread of its own, so whether it still runs and how it ended can be
// asked at any time, and no zombie stays behind whichever program ends
// first. Any thread.
class TonepressProcess {
public:
    // Starts the program at `path` without parameters. Nothing, with the
    // system's reason in `error` (e.g. "Permission denied"), when it cannot
    // be started.
    static std::shared_ptr<TonepressProcess> start(const std::string &path, const std::string &key,
                                                   std::string &error);

    pid_t pid() const { return m_pid; }
    bool ended() const;
    // How it ended ("exit code 1", "signal 9"); empty while it runs.
    std::string howItEnded() const;

    struct State;

private:
    TonepressProcess(pid_t pid, std::shared_ptr<State> state) : m_pid(pid), m_state(std::move(state)) {}
    pid_t m_pid;
    std::shared_ptr<State> m_state;
};
