// Tonepress.exe: the hidden encoding program Tunemill starts.

#include "encoder/service/TonepressCode.h"
#include "platform/base/Environment.h"
#include "platform/base/Paths.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    encoder::TTonepressFrm form(platform::programFolder(),
                                [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); },
                                pid_t(platform::env::starterProcess().value_or(0)));
    return app.exec();
}
