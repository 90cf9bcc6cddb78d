#include "player/ProgramMain.h"

#include "platform/base/Environment.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/TerminationSignals.h"
#include "player/BoxLogPresenter.h"
#include "player/JukecrateMainCode.h"

#include <memory>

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
        vcl::setMessagePresenter(boxes.get());
    }

    {
        TJukecrateFrm form;
        vcl::runMainForm(&form);
    }
    if (boxes)
        vcl::setMessagePresenter(nullptr);
    return 0;
}
