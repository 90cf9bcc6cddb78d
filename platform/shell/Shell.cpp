#include "platform/shell/Shell.h"

#include <QProcess>

namespace platform::shell {

int shellExecute(const QString &verb, const QString &address)
{
    if (address.trimmed().isEmpty())
        return ShellFileNotFound;
    if (verb.compare(QStringLiteral("open"), Qt::CaseInsensitive) != 0)
        return ShellNoAssociation;
    QString opener = qEnvironmentVariable("TUNEMILL_URL_OPENER");
    if (opener.isEmpty())
        opener = QStringLiteral("xdg-open");
    // An opener that cannot even be started means nothing on this desktop
    // is set up to open addresses.
    if (!QProcess::startDetached(opener, {address}))
        return ShellNoAssociation;
    return 42;
}

} // namespace platform::shell
