/*
 * Builds a form of three labelled edits with an OK and a Cancel button, and carries their texts in
 * and out as strings. SetInfo fills the edits before the form runs, and GetInfo reads them back
 * trimmed once it was accepted. Key presses in the edits reach eventFilter first, which passes
 * them to the handler of the edit concerned, so Enter walks through the fields before QDialog can
 * take it as a press of its default button.
 */
#include "dialogs/TEdTitleFrm.h"

#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Trim.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter.
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

TEdTitleFrm::TEdTitleFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("EdTitleFrm"), QStringLiteral("Edit information"), QSize(313, 137),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    auto makeEdit = [this](const char *name, const char *caption, QLabel *&label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        label = new QLabel(QString::fromLatin1(caption), this);
        label->setTextFormat(Qt::PlainText);
        // The buddy makes the "&" in the caption an Alt shortcut to the edit: "&Title" gives
        // Alt+T. Qt offers this for plain text labels only.
        label->setBuddy(edit);
        edit->installEventFilter(this);
        return edit;
    };
    edArtist = makeEdit("edArtist", "&Author", Label1);
    edTitle = makeEdit("edTitle", "&Title", Label2);
    edCopyright = makeEdit("edCopyright", "&Copyright", Label3);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edArtist, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edTitle, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(edCopyright, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // Each call puts its second widget right after its first, so the pairs have to be chained in
    // this order.
    setTabOrder(edArtist, edTitle);
    setTabOrder(edTitle, edCopyright);
    setTabOrder(edCopyright, Button1);
    setTabOrder(Button1, Button2);
    fitToControls();
}

void TEdTitleFrm::SetInfo(const QString &author, const QString &title, const QString &copyright)
{
    edArtist->setText(author);
    edTitle->setText(title);
    edCopyright->setText(copyright);
}

void TEdTitleFrm::GetInfo(QString &author, QString &title, QString &copyright) const
{
    author = vcl::trim(edArtist->text());
    title = vcl::trim(edTitle->text());
    copyright = vcl::trim(edCopyright->text());
}

bool TEdTitleFrm::edArtistKeyPress(int key)
{
    if (!isEnter(key))
        return false;
    // With the Tab reason a QLineEdit selects its whole text on getting the focus, so typing
    // replaces the old value.
    edTitle->setFocus(Qt::TabFocusReason);
    return true;
}

bool TEdTitleFrm::edTitleKeyPress(int key)
{
    if (!isEnter(key))
        return false;
    edCopyright->setFocus(Qt::TabFocusReason);
    return true;
}

bool TEdTitleFrm::edCopyrightKeyPress(int key)
{
    if (!isEnter(key))
        return false;
    // Moves the focus only; accepting the form takes a further key press or click.
    Button1->setFocus(Qt::TabFocusReason);
    return true;
}

bool TEdTitleFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    bool taken = false;
    // A handler that throws leaves taken false, so the key is then not reported as used.
    vcl::guard([&] {
        if (watched == edArtist)
            taken = edArtistKeyPress(key);
        else if (watched == edTitle)
            taken = edTitleKeyPress(key);
        else if (watched == edCopyright)
            taken = edCopyrightKeyPress(key);
    });
    // True keeps the key from the edit, and so from the dialog behind it.
    return taken;
}

void TEdTitleFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    edArtist->setFocus(Qt::OtherFocusReason);
}
