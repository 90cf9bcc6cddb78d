// Tunemill handed a 20 GB (sparse) file where a mail wants a small one, and
// then asked to end with SIGTERM: a title whose file grew to that size,
// mailed, and a recipient list file of that size, loaded in the recipient
// editor. For each, the peak memory of the program and the time from the
// signal to its end.
//
//   bench_mail
//
// The program runs in a child process of its own (offscreen, in a temporary
// program folder); the signal goes half a second after the send or the load
// started. A program still running 15 s after the signal, or past 3 GB of
// memory, is killed and reported so.

#include "catalog/CDInfoManager.h"
#include "internet/EMailDestCode.h"
#include "internet/EMailSendCode.h"
#include "dialogs/DirTree.h"
#include "dialogs/SaveCode.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/ini/IniFile.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/TerminationSignals.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kHugeBytes = 20ull << 30;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child: Tunemill's main window, as the program entry runs it, doing
// what the case names.
int runChild(int argc, char **argv, const std::string &which, const fs::path &work)
{
    vcl::GuardedApplication app(argc, argv);
    vcl::installTerminationSignals();
    vcl::ScriptedMessagePresenter boxes; // every box answered with its default
    const fs::path program = work / "Tunemill";
    TPlatewiseFrm7 form(program.string() + "/");
    std::unique_ptr<testsupport::ModalScript<TEMDestFrm>> editor;
    std::unique_ptr<testsupport::ModalScript<TSaveFrm>> files;
    QTimer start;
    start.setInterval(20);
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (!form.isVisible() || !form.RADBLV || form.RADBLV->topLevelItemCount() == 0)
            return;
        start.stop();
        if (which == "attachment")
            form.RADBLV->selectAll();
        form.Mail1->trigger();
        TEMailSendFrm *mail = EMailSendFrm;
        if (!mail)
            return;
        if (which == "attachment") {
            mail->comboTo->addItem(QStringLiteral("to@example.org"));
            mail->SubjectEdit->setText(QStringLiteral("A title"));
            mail->SendButton->click();
            say("go");
            return;
        }
        editor = std::make_unique<testsupport::ModalScript<TEMDestFrm>>([&](TEMDestFrm &dialog) {
            files = std::make_unique<testsupport::ModalScript<TSaveFrm>>([&](TSaveFrm &fileDialog) {
                fileDialog.DirTree1->SetDirectory(QString::fromStdString(work.string()));
                fileDialog.Edit1->setText(QStringLiteral("huge.txt"));
                say("go");
                fileDialog.Button1->click();
            });
            dialog.Button4->click();
        });
        mail->Button1->click();
    });
    start.start();
    vcl::runMainForm(&form);
    return 0;
}

long rssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void measure(const char *self, const std::string &which, const fs::path &work)
{
    int out[2];
    if (::pipe(out) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(self, self, "--child", which.c_str(), work.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[64] = {};
    const ssize_t got = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    if (got <= 0 || std::strncmp(buffer, "go", 2) != 0) {
        std::printf("%-11s the child never started the %s\n", which.c_str(), which == "attachment" ? "send" : "load");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long atSignal = rssKb(pid);
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    bool killed = false;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (!killed && (Clock::now() - signalled > std::chrono::seconds(15) || rssKb(pid) > 3l << 20)) {
            killed = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    std::printf("%-11s peak %7.0f MB   at SIGTERM %7.0f MB   ", which.c_str(), double(usage.ru_maxrss) / 1024,
                double(atSignal) / 1024);
    if (killed)
        std::printf("did not end: killed %.1f s after SIGTERM\n", ms / 1000);
    else
        std::printf("ended %.0f ms after SIGTERM (%s %d)\n", ms, WIFEXITED(status) ? "exit" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, argv[2], argv[3]);

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TUNEMILL_AUDIO", "virtual", 1);
    ::setenv("TUNEMILL_STAGE_DIR", TUNEMILL_STAGE_DIR, 0);
    // The child inherits the private folders and the program folder's copy.
    const testsupport::IsolatedEnvironment isolated;
    const fs::path work = isolated.root();
    const fs::path program = work / "Tunemill";
    testsupport::copyProgramFolder(program);
    ::setenv("TUNEMILL_TEMPROOTS", work.c_str(), 1);
    std::ofstream(work / "cdroms") << "-\n";
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);

    // One title, whose file became a 20 GB file after it was filed; a list
    // file of the same size; a mail server nobody answers on.
    const fs::path titles = program / "RealAudio files";
    fs::create_directories(titles);
    {
        TRAInfoManager store;
        store.SetIniFileName((titles / "TMXRAFDB.ini").string());
        const fs::path file = titles / "title.ra";
        std::ofstream(file) << "OggS";
        (void)store.AddTitle("Artist", "Title", "2:40", "Stereo", "(C)", file.string(), 4, 160);
        fs::resize_file(file, kHugeBytes);
    }
    std::ofstream(work / "huge.txt") << "a@example.org\r\n";
    fs::resize_file(work / "huge.txt", kHugeBytes);
    {
        platform::IniFile settings((program / "Tunemill.ini").string());
        settings.writeString("EMail", "Server", "127.0.0.1:1");
        settings.writeString("EMail", "EMail Address", "me@example.org");
        settings.writeInteger("EMail", "RAS", -1);
        settings.flush();
    }

    std::printf("20 GB sparse file, SIGTERM 0.5 s after the start of the work:\n");
    for (const char *which : {"attachment", "list"})
        measure(argv[0], which, work);
    return 0;
}
