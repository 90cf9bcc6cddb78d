// Tonepress.exe: the hidden encoding program Tunemill starts.

#include "encoder/protocol/MessageNames.h"
#include "encoder/service/TonepressCode.h"
#include "platform/base/Paths.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

// The process id given after the starter argument; 0 when there is none
// that could be a starter.
pid_t handedStarter(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QString::fromLatin1(encoder::kStarterArgument));
    if (at < 0 || at + 1 >= arguments.size())
        return 0;
    bool ok = false;
    const int pid = arguments[at + 1].toInt(&ok);
    return ok && pid > 1 ? pid_t(pid) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Tunemill's settings and job files are found beside it, never elsewhere.
    if (platform::programFolder().empty()) {
        std::fprintf(stderr, "Tonepress cannot find its own program folder: the system does not name it\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    encoder::TTonepressFrm form(platform::programFolder(),
                                [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); },
                                handedStarter(app.arguments()));
    return app.exec();
}
