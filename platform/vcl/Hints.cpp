/*
 * Keeps a control's whole hint in a dynamic property and its short part as the tooltip, so that
 * the long part can be found later by walking up the parents.
 */
#include "platform/vcl/Hints.h"

#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace vcl {

namespace {
constexpr const char *kHintProperty = "tunemillHint";
}

QString shortHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // Only the first bar splits: "a|b|c" gives "a" and "b|c".
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void setHint(QWidget *control, const QString &hint)
{
    if (!control)
        return;
    control->setProperty(kHintProperty, hint);
    // A tooltip that looks like markup is shown as the characters it holds.
    const QString tip = shortHint(hint);
    control->setToolTip(Qt::mightBeRichText(tip) ? QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>") : tip);
}

QString hintOf(const QWidget *control)
{
    return control ? control->property(kHintProperty).toString() : QString();
}

QString effectiveLongHint(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        const QString hint = hintOf(w);
        // A hint such as "Open|" is not empty, so it ends the search with an empty long text.
        if (!hint.isEmpty())
            return longHint(hint);
        // The parent of a dialog belongs to another window, whose hints do not apply inside the
        // dialog.
        if (w->isWindow())
            break;
    }
    return {};
}

} // namespace vcl
