#pragma once

#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace testsupport {

// Sends `signal` to a running program and waits up to 30 s for its end,
// killing it then, so no test leaves a program behind.
inline void endProcess(QProcess &process, int signal)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), signal);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace testsupport
