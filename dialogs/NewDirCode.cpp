/*
 * Builds the one-line name dialog: an edit above OK and Cancel, which end it through accept and
 * reject. The caret is put behind the text in two places, by FormShow when the dialog is shown and
 * by the edit itself when it gains focus. The entered name is left in Edit1, unchecked.
 */
#include "dialogs/NewDirCode.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An edit that never selects its text on entry: activating the window
// focuses it once more, which would select it all.
class KeepCaretEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The base handler may select the whole text, so it has to run before the selection is
    // dropped.
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        deselect();
        setCursorPosition(int(text().size()));
    }
};

} // namespace

TNewDirFrm::TNewDirFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("NewDirFrm"), QStringLiteral("Enter new directory name"),
                                  QSize(345, 74), vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    Edit1 = new KeepCaretEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("New directory name"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Enter in the edit presses OK.
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Edit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    fitToControls();
}

void TNewDirFrm::FormShow()
{
    // The text stays unselected: the user types the new name behind it.
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->deselect();
    Edit1->setCursorPosition(int(Edit1->text().size()));
}

// Runs at each showing, not just the first; the base class goes first so that FormShow sets focus
// and caret last.
void TNewDirFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    vcl::guard([this] { FormShow(); });
}
