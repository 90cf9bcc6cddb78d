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

int ProgramMain(int argc, char **argv)
{
    platform::keepFreedMemoryOnHeap();

    // The program's units start: the trace message is registered.
    RegisterTraceMessage();

    std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The lock it holds keeps any later start from running beside this one.
    const InstanceStart instance = ClaimInstance(TPlatewiseFrm7::WindowClassName, parameters);
    if (instance.endNow)
        return 0;

    // The application makes Qt's first threads.
    vcl::endWhenQtCannotMakeAThread();
    vcl::GuardedApplication app(argc, argv);
    winmsg::setExceptionHook(vcl::handleException);
    QApplication::setApplicationName(QStringLiteral("Tunemill"));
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
