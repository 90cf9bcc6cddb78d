/*
 * Shows HTML help topics in a single browser window shared by the whole process. winHelp() turns
 * the help file's name into a topic folder, checks that the contents page exists, then loads
 * either that page or a list of links built from the folder's files. The window is created on
 * demand and kept in g_window, which empties itself when the window is destroyed, so the next
 * command makes a new one.
 */
#include "platform/help/HelpEngine.h"

#include "platform/vcl/EscapeCloses.h"
#include "platform/vcl/FormGeometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

namespace platform::help {

namespace {

// A QPointer, because closing the window deletes it: the pointer then reads as null instead of
// dangling.
QPointer<QTextBrowser> g_window;

QTextBrowser &window()
{
    if (!g_window) {
        g_window = new QTextBrowser;
        // A keyboard user leaves it also where no window manager gives a button.
        vcl::closeOnEscape(g_window);
        g_window->setObjectName(QStringLiteral("HelpWindow"));
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setOpenExternalLinks(false);
        g_window->resize(480, 420);
        // The window outlives no application.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { closeHelp(); });
    }
    return *g_window;
}

QString titleOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo(path).completeBaseName();
    // The lazy match stops at the first closing tag, and the title may span lines. A page without
    // one goes by its file name, so fees.html is listed as "fees".
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const auto match = title.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).trimmed() : QFileInfo(path).completeBaseName();
}

// The finder: a page of its own linking every topic but the contents.
QString finderPage(const QDir &folder)
{
    QString html = QStringLiteral("<html><head><title>Help Topics</title></head><body><h2>Help Topics</h2><ul>");
    // Sorted by file name, not by the title shown.
    const QStringList files = folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        if (name == QLatin1String("contents.html"))
            continue;
        // Both values go into one arg() call, so a percent sign in the URL is not taken for a
        // placeholder.
        html += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                    .arg(QUrl::fromLocalFile(folder.filePath(name)).toString(),
                         titleOf(folder.filePath(name)).toHtmlEscaped());
    }
    return html + QStringLiteral("</ul></body></html>");
}
} // namespace

QString topicFolder(const QString &helpFile)
{
    const QFileInfo info(helpFile);
    // Only the last suffix is dropped: /app/RATES.HLP gives /app/RATES.help, and /app/A.B.HLP
    // gives /app/A.B.help.
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".help"));
}

bool winHelp(const QString &helpFile, unsigned command, unsigned, const QWidget *owner)
{
    const QDir folder(topicFolder(helpFile));
    const QString contents = folder.filePath(QStringLiteral("contents.html"));
    // Checked before window() is called, so a missing folder creates no empty window; the finder
    // needs the contents page too.
    if (!QFileInfo::exists(contents))
        return false;
    switch (command) {
    case HelpContents: {
        QTextBrowser &browser = window();
        browser.setSearchPaths({folder.path()});
        browser.setSource(QUrl::fromLocalFile(contents));
        browser.setWindowTitle(titleOf(contents));
        break;
    }
    case HelpFinder: {
        QTextBrowser &browser = window();
        browser.setSearchPaths({folder.path()});
        browser.setHtml(finderPage(folder));
        browser.setWindowTitle(QStringLiteral("Help Topics"));
        break;
    }
    default:
        return false;
    }
    // g_window is set here: both cases that reach this point went through window().
    if (!g_window->isVisible())
        vcl::centerOver(g_window, owner ? owner->window() : nullptr);
    g_window->show();
    g_window->raise();
    return true;
}

QTextBrowser *helpBrowser()
{
    return g_window.data();
}

void closeHelp()
{
    // Deleting null does nothing, so this may be called with no window open.
    delete g_window.data();
}

} // namespace platform::help
