/*
 * Sets up the guarded Qt application, then either runs the main form or, when the program folder
 * is unknown, reports that and shows no form. The message presenter is made only if a box log is
 * configured, and it stays registered through both branches. The result is 0 either way.
 */
#include "player/ProgramMain.h"

#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/TerminationSignals.h"
#include "player/BoxLogPresenter.h"
#include "player/JukecrateMainCode.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

int ProgramMain(int argc, char **argv)
{
    vcl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Jukecrate"));
    app.setProperty("helpFile", QStringLiteral("JUKECRATE.HLP"));
    app.setQuitOnLastWindowClosed(false);
    vcl::installTerminationSignals();

    std::unique_ptr<player::BoxLogPresenter> boxes;
    if (const std::optional<std::string> log = platform::env::boxLog()) {
        boxes = std::make_unique<player::BoxLogPresenter>(*log);
        // Only a raw pointer is handed over and `boxes` keeps the ownership, so the registration
        // has to be cleared before `boxes` is destroyed on return.
        vcl::setMessagePresenter(boxes.get());
    }

    // Its playlist and settings live beside it: never in another folder.
    if (platform::programFolder().empty()) {
        const std::string why =
            "Jukecrate cannot find its own program folder: the system does not name it (/proc is not mounted).";
        std::fprintf(stderr, "%s\n", why.c_str());
        vcl::handleException(std::make_exception_ptr(std::runtime_error(why)));
    } else {
        TJukecrateFrm form;
        vcl::runMainForm(&form);
    }
    if (boxes)
        vcl::setMessagePresenter(nullptr);
    return 0;
}
