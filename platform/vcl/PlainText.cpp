/*
 * Makes labels that are fixed to plain text, and shortens long lists for a message box.
 */
#include "platform/vcl/PlainText.h"

#include <QLabel>

namespace vcl {

namespace {
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(QWidget *parent) : QLabel(parent) { setWordWrap(true); }

    QSize sizeHint() const override
    {
        // The height belongs to this narrowest width; a layout that gives more width asks
        // heightForWidth again.
        const int width = minimumSizeHint().width();
        return QSize(width, heightForWidth(width));
    }
};
} // namespace

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

void setPlainText(QLabel *label, const QString &text)
{
    // Set before the text, so Qt never guesses the format from the new content.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    QLabel *label = new WrappedLabel(parent);
    setPlainText(label, text);
    return label;
}

QString listedLines(const QStringList &lines)
{
    constexpr qsizetype kNamed = 10;
    QString text = lines.mid(0, kNamed).join(QStringLiteral("\r\n"));
    // Twelve lines give ten and "(and 2 more)"; exactly ten get no tail.
    if (lines.size() > kNamed)
        text += QStringLiteral("\r\n(and %1 more)").arg(lines.size() - kNamed);
    return text;
}

} // namespace vcl
