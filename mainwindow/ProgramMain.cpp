#include "mainwindow/ProgramMain.h"

#include "mainwindow/OnceOnly.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/Trace.h"
#include "platform/base/Heap.h"
#include "platform/base/Paths.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/QtThreads.h"
#include "platform/vcl/TerminationSignals.h"
#include "platform/winmsg/Window.h"

#include <cstdio>
#include <stdexcept>

int ProgramMain(int argc, char **argv)
{
    platform::keepFreedMemoryOnHeap();

    // The program's units start: the trace message is registered.
    RegisterTraceMessage();

    std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Settings, titles and playlists live in the program folder: without it
    // nothing is started, and nothing written anywhere else in its place.
    const bool folderKnown = !platform::programFolder().empty();
    // The lock it holds keeps any later start from running beside this one.
    InstanceStart instance;
    if (folderKnown)
        instance = ClaimInstance(TPlatewiseFrm7::WindowClassName, parameters);
    if (instance.endNow && instance.refusal.empty())
        return 0;

    // The application makes Qt's first threads.
    vcl::endWhenQtCannotMakeAThread();
    vcl::GuardedApplication app(argc, argv);
    winmsg::setExceptionHook(vcl::handleException);
    QApplication::setApplicationName(QStringLiteral("Tunemill"));
    if (!folderKnown || !instance.refusal.empty()) {
        const std::string why = folderKnown ? "Tunemill cannot tell whether it runs already on this desktop:\r\n\r\n" +
                                                  instance.refusal + "\r\n\r\nThis start ends."
                                            : "Tunemill cannot find its own program folder: the system does not name "
                                              "it (/proc is not mounted).";
        std::fprintf(stderr, "%s\n", QString::fromStdString(why).simplified().toLocal8Bit().constData());
        vcl::handleException(std::make_exception_ptr(std::runtime_error(why)));
        return 1;
    }
    app.setProperty("helpFile", QStringLiteral("TUNEMILL.HLP"));
    // Closing the main window ends the program, whatever else is open.
    app.setQuitOnLastWindowClosed(false);
    // From here a termination signal ends the program through its close
    // sequence, also while the main window is still being made.
    vcl::installTerminationSignals();
    vcl::endStartOnUnansweredSignals();

    // The CD library is loaded before any window exists.
    LoadCDReaderLibrary(platform::programFolder().string());
    TPlatewiseFrm7 form;
    vcl::guard([&form] { form.CreateRecordMonitor(); });
    vcl::runMainForm(&form);
    return 0;
}
