#include "platform/vcl/TerminationSignals.h"

#include "platform/vcl/QtThreads.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vcl {

namespace {
int g_pipe[2] = {-1, -1};
// Read on any thread (terminationSignalled), set on the UI thread.
std::atomic<bool> g_requested{false};
QPointer<QWidget> g_mainForm;
volatile sig_atomic_t g_starting = 0;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_signalled = 0;
char g_unansweredText[256];

extern "C" void onTerminationSignal(int signal)
{
    // Only async-signal-safe work here: the UI thread does the rest.
    const int savedErrno = errno;
    g_signalled = 1;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_pipe[1], &byte, 1);
    if (g_starting && !g_signal) {
        g_signal = signal;
        alarm(StartSignalGraceSeconds);
    }
    errno = savedErrno;
}

// The UI thread did not take the signal up in time: the program ends as the
// signal would have ended it.
extern "C" void onUnansweredSignal(int)
{
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, g_unansweredText, strlen(g_unansweredText));
    const int signal = g_signal ? int(g_signal) : SIGTERM;
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void endModal(QWidget *widget)
{
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else
        widget->close();
}

// Once the program is ending, a modal window that shows is closed again from
// the loop it runs, so no box waits for an answer nobody will give.
class ModalEnder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->isModal())
                QMetaObject::invokeMethod(
                    widget, [w = QPointer<QWidget>(widget)] { if (w) endModal(w); }, Qt::QueuedConnection);
        }
        return false;
    }
};

void onTermination()
{
    alarm(0);
    if (!g_requested) {
        g_requested = true;
        qApp->installEventFilter(new ModalEnder(qApp));
    }
    // In the application's own loop with nothing modal open, closing is what
    // the user's click would do, and the close ends the loop.
    if (g_mainForm && QThread::currentThread()->loopLevel() == 1 && !QApplication::activeModalWidget()) {
        g_mainForm->close();
        return;
    }
    // Inside a modal loop, or before the application's loop runs, the form
    // cannot close under the code that waits for the box: end the modal loops
    // and the application's loop, and let the program entry close the form.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal())
            endModal(widget);
    QCoreApplication::exit(0);
}

// Takes up a signal that came: true when one was there.
bool takeUpSignal()
{
    char buffer[16];
    bool came = false;
    while (read(g_pipe[0], buffer, sizeof buffer) > 0)
        came = true;
    if (came)
        onTermination();
    return came;
}
} // namespace

void installTerminationSignals()
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { (void)takeUpSignal(); });
    std::snprintf(g_unansweredText, sizeof g_unansweredText,
                  "%s: a termination signal came while the program was busy starting and was not taken up "
                  "within %u s; it ends without its close sequence\n",
                  program_invocation_short_name, StartSignalGraceSeconds);
    struct sigaction unanswered = {};
    unanswered.sa_handler = onUnansweredSignal;
    sigemptyset(&unanswered.sa_mask);
    sigaction(SIGALRM, &unanswered, nullptr);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void closeOnTerminationSignals(QWidget *mainForm)
{
    installTerminationSignals();
    g_mainForm = mainForm;
}

void endStartOnUnansweredSignals()
{
    g_starting = 1;
}

bool terminationRequested()
{
    return g_requested;
}

bool terminationSignalled()
{
    return g_signalled != 0 || g_requested;
}

} // namespace vcl

namespace vcl {

void runMainForm(QWidget *mainForm)
{
    closeOnTerminationSignals(mainForm);
    // A signal that came while the form was made ends it before it shows.
    if (g_pipe[0] >= 0)
        (void)takeUpSignal();
    if (!terminationRequested())
        mainForm->show();
    // From the application's loop on, a signal is always taken up, and a
    // thread Qt cannot make fails what needed it instead of the program.
    QTimer::singleShot(0, qApp, [] {
        g_starting = 0;
        reportWhenQtCannotMakeAThread();
    });
    if (!terminationRequested())
        QApplication::exec();
    // A termination signal inside a modal loop, or before the loop ran,
    // leaves the close to here.
    mainForm->close();
}

} // namespace vcl
