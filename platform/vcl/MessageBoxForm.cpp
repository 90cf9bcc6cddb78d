/*
 * Builds one modal message box from a request and runs it. The constructor lays out icon, text and
 * buttons and ties each button either to a modal result or to the help call; run() then sizes,
 * places and executes the box and returns the result the pressed button stored. The help handler
 * is shared by the whole process and looked up at the click, so one set after a box was built
 * still works.
 */
#include "platform/vcl/MessageBoxForm.h"

#include "platform/vcl/PlainText.h"
#include "platform/vcl/TerminationSignals.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vcl {

namespace {
std::function<void(int)> &helpHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

QStyle::StandardPixmap iconOf(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgDlgType::Error: return QStyle::SP_MessageBoxCritical;
    case MsgDlgType::Information: return QStyle::SP_MessageBoxInformation;
    case MsgDlgType::Confirmation: return QStyle::SP_MessageBoxQuestion;
    case MsgDlgType::Custom: break;
    }
    // Stands for "no icon"; the constructor tests for this value and leaves the icon label out.
    return QStyle::SP_CustomBase;
}
} // namespace

void setMessageHelpHandler(std::function<void(int)> handler)
{
    helpHandler() = std::move(handler);
}

MessageBoxForm::MessageBoxForm(const MessageBoxRequest &request)
    : QDialog(request.owner ? request.owner->window() : nullptr)
    , m_request(request)
{
    setWindowTitle(request.caption);
    setModal(true);
    if (request.stayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    const QStyle::StandardPixmap icon = request.plainBox ? QStyle::SP_CustomBase : iconOf(request.type);
    if (icon != QStyle::SP_CustomBase) {
        auto *iconLabel = new QLabel(this);
        const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(extent, extent));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    // Texts come from file names, discs and servers: never interpreted.
    // Line breaks arrive as CR LF; a label wants LF alone.
    QLabel *text = plainLabel(QString(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(text, 1);
    layout->addLayout(top);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    std::vector<MsgDlgBtn> buttons = request.buttons;
    if (buttons.empty())
        buttons.push_back(MsgDlgBtn::OK);
    auto focus = request.defaultButton ? request.defaultButton : standardDefaultButton(buttons);
    for (MsgDlgBtn b : buttons) {
        auto *button = new QPushButton(buttonCaption(b), this);
        // Push buttons in a dialog are auto-default unless told otherwise, and the focused one
        // would then take over Enter. Turned off, Enter stays with the button made default below.
        button->setAutoDefault(false);
        row->addWidget(button);
        if (focus && *focus == b) {
            button->setDefault(true);
            button->setFocus();
        }
        if (b == MsgDlgBtn::Help) {
            // Copied out, so the click handler does not refer to the caller's request.
            const int context = request.helpContext;
            connect(button, &QPushButton::clicked, this, [context] {
                if (helpHandler())
                    helpHandler()(context);
            });
        } else {
            const int result = modalResultOf(b);
            connect(button, &QPushButton::clicked, this, [this, result] {
                // Every closing button ends in accept(), so the return value of exec() cannot tell
                // them apart; m_result does. Closing the box with Escape leaves it at 0.
                m_result = result;
                accept();
            });
        }
    }
    row->addStretch(1);
    layout->addLayout(row);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int MessageBoxForm::run()
{
    // The program is ending: nobody is there to answer.
    if (terminationRequested())
        return 0;
    // Comes before place is asked, which needs the size of the finished layout.
    adjustSize();
    if (m_request.place)
        if (auto where = m_request.place(frameGeometry().size()))
            move(*where);
    exec();
    return m_result;
}

} // namespace vcl
