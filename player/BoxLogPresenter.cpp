/*
 * Answers message boxes and forms without showing them: each is logged as one line, then gets a
 * fixed result. A log that cannot be opened loses the line but does not change the answer.
 */
#include "player/BoxLogPresenter.h"

#include <QDialog>
#include <QFile>

namespace player {

void BoxLogPresenter::append(const QString &line)
{
    QFile log(QString::fromStdString(m_path));
    if (!log.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    QString text = line;
    // CRLF goes first so that it becomes one bar; the other order would leave a stray carriage
    // return before it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    text.replace(QLatin1Char('\n'), QLatin1Char('|'));
    log.write(text.toUtf8() + '\n');
}

int BoxLogPresenter::present(const vcl::MessageBoxRequest &request)
{
    append(request.text);
    // The request's own default wins over the standard one for its buttons; with neither, the
    // result is 0.
    const std::optional<vcl::MsgDlgBtn> button =
        request.defaultButton ? request.defaultButton : vcl::standardDefaultButton(request.buttons);
    return button ? vcl::modalResultOf(*button) : 0;
}

int BoxLogPresenter::presentForm(QDialog &form)
{
    append(QStringLiteral("form ") + form.objectName());
    return QDialog::Accepted;
}

} // namespace player
