/*
 * Asks for one line of text and refuses a blank one in two places that share NameIsBlank. Each
 * text change sets whether OK is enabled, and accept tests the text again before it lets the
 * dialog close.
 */
#include "mainwindow/PLEnterCode.h"

#include "platform/vcl/Trim.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TPlayListFrm::TPlayListFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("PlayListFrm"), QStringLiteral("Please enter playlist name"),
                                  QSize(300, 90), std::nullopt})
{
    NameBox = new QLineEdit(this);
    NameBox->setObjectName(QStringLiteral("NameBox"));
    NameBox->setAccessibleName(QStringLiteral("Playlist name"));
    auto *ok = OKBtn = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // A playlist without a name reads as "(0 -- 0:00)" in the tree and
    // leaves the caption and every question about it naming nothing.
    ok->setEnabled(false);
    // A text set by the caller also fires textChanged, so a prefilled name enables OK without
    // typing.
    connect(NameBox, &QLineEdit::textChanged, this, [this] { OKBtn->setEnabled(!NameIsBlank()); });
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // accept is virtual, so the click reaches the override below with its blank test.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(NameBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    fitToControls();
}

bool TPlayListFrm::NameIsBlank() const
{
    return vcl::trim(NameBox->text()).isEmpty();
}

void TPlayListFrm::accept()
{
    // Returning without the base call leaves the dialog open.
    if (NameIsBlank())
        return;
    vcl::DesignedDialog::accept();
}
