#include "platform/vcl/QtThreads.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vcl {

namespace {
QtMessageHandler g_previous = nullptr;
// Qt may fail to make a thread on any thread.
std::atomic<bool> g_startOver{false};

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // QThread::start's only word of a thread it could not make.
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        const qsizetype open = message.indexOf(u'(');
        const QByteArray why = open < 0 ? QByteArray("no reason given") : message.mid(open + 1).chopped(1).toLocal8Bit();
        QCoreApplication *app = QCoreApplication::instance();
        if (!g_startOver || !app) {
            std::fprintf(stderr, "%s: a thread cannot be made (%s); the program ends\n", program_invocation_short_name,
                         why.constData());
            std::fflush(stderr);
            _exit(1);
        }
        std::fprintf(stderr, "%s: a thread cannot be made (%s)\n", program_invocation_short_name, why.constData());
        // Queued: the handling may show a box, which must not run inside
        // the Qt call that failed, nor on another thread.
        const std::string text = "A thread cannot be made (" + why.toStdString() + ").";
        QMetaObject::invokeMethod(
            app, [text] { handleException(std::make_exception_ptr(std::runtime_error(text))); },
            Qt::QueuedConnection);
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

void endWhenQtCannotMakeAThread()
{
    g_startOver = false;
    QtMessageHandler previous = qInstallMessageHandler(onQtMessage);
    if (previous != onQtMessage)
        g_previous = previous;
}

void reportWhenQtCannotMakeAThread()
{
    g_startOver = true;
}

} // namespace vcl
