// Tonepress.exe: the hidden encoding program Tunemill starts.

#include "encoder/protocol/EncoderPairing.h"
#include "encoder/service/TonepressCode.h"
#include "platform/base/Environment.h"
#include "platform/base/Paths.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Tunemill's settings and job files are found beside it, never elsewhere.
    if (platform::programFolder().empty()) {
        std::fprintf(stderr, "Tonepress cannot find its own program folder: the system does not name it\n");
        return 1;
    }
    // Started by Tunemill, it takes jobs only through the pair's own file
    // and window; a key it cannot use is no reason to take anyone else's.
    std::optional<encoder::JobChannel> channel;
    if (const std::optional<std::string> key = platform::env::encoderKey()) {
        std::string error;
        channel = encoder::pairedJobChannel(*key, &error);
        if (!channel) {
            std::fprintf(stderr, "Tonepress: %s\n", error.c_str());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    encoder::TTonepressFrm form(platform::programFolder(),
                                [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); },
                                pid_t(platform::env::starterProcess().value_or(0)), channel);
    return app.exec();
}
