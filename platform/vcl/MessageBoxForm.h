#pragma once

#include "platform/vcl/MessagePresenter.h"

#include <QDialog>

#include <functional>

class QAbstractButton;

namespace vcl {

// Shows the help topic of a context number; set by the help layer. The Help
// button of a box calls it and leaves the box open.
void setMessageHelpHandler(std::function<void(int helpContext)> handler);

// The standard message box: icon by type, the text as plain text, one button
// per member of the set. Used only by the Qt presenter.
class MessageBoxForm : public QDialog {
    Q_OBJECT
public:
    explicit MessageBoxForm(const MessageBoxRequest &request);
    // Shows the box modally and returns the modal result (0 without one).
    int run();

private:
    MessageBoxRequest m_request;
    int m_result = 0;
};

} // namespace vcl
