#include "platform/vcl/QtThreads.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vcl {

namespace {
QtMessageHandler g_previous = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // QThread::start's only word of a thread it could not make.
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        const qsizetype open = message.indexOf(u'(');
        const QByteArray why = open < 0 ? QByteArray("no reason given") : message.mid(open + 1).chopped(1).toLocal8Bit();
        std::fprintf(stderr, "%s: a thread cannot be made (%s); the program ends\n", program_invocation_short_name,
                     why.constData());
        std::fflush(stderr);
        _exit(1);
    }
    if (g_previous)
        g_previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

void endWhenQtCannotMakeAThread()
{
    QtMessageHandler previous = qInstallMessageHandler(onQtMessage);
    if (previous != onQtMessage)
        g_previous = previous;
}

} // namespace vcl
