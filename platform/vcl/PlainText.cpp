#include "platform/vcl/PlainText.h"

#include <QLabel>

namespace vcl {

namespace {
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(QWidget *parent) : QLabel(parent) { setWordWrap(true); }

    QSize sizeHint() const override
    {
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
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    QLabel *label = new WrappedLabel(parent);
    setPlainText(label, text);
    return label;
}

} // namespace vcl
