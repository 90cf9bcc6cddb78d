/*
 * Hands an address to the shell and turns a failure into a message for the user.
 */
#include "dialogs/WebAddress.h"

#include "platform/shell/Shell.h"
#include "platform/vcl/ScreenCursor.h"

QString OpenWebAddress(const QString &address)
{
    int result = 0;
    {
        // The inner block limits the busy cursor to the shell call.
        vcl::ScreenCursorScope cursor(Qt::BusyCursor);
        result = platform::shell::shellExecute(QStringLiteral("open"), address);
    }
    // As with ShellExecute, results up to 32 are errors.
    if (result > 32)
        return {};
    QString text = QStringLiteral("An error occured trying to open URL: ") + address;
    if (result == platform::shell::ShellNoAssociation)
        text += QStringLiteral("\r\n\r\nNo application is associated with this URL type.");
    text += QStringLiteral("\r\n\r\nPlease point your browser to this URL manually.");
    return text;
}
