/*
 * Builds the mail setup dialog in code: the constructor makes each labelled row through one of two
 * local helpers, fills the two fixed choice lists and ends with the buttons. The dial-up box gets
 * no items here, so they have to be added from outside before RASIndex can match anything. OK and
 * Cancel just close the dialog as accepted or rejected; the values stay in the widgets for the
 * caller to read.
 */
#include "internet/MailSetupCode.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSetupDlg::TSetupDlg(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("SetupDlg"), QStringLiteral("Tunemill mail setup"), QSize(337, 245),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto *form = new QFormLayout;
    auto edit = [&](QLineEdit *&e, const char *name, const char *caption, int help) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setProperty("helpContext", help);
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        // The ampersand in a caption works as a shortcut only while the label's text is plain and
        // it has a buddy: Alt+S moves the focus to ServerEdit.
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(e);
        form->addRow(label, e);
    };
    auto combo = [&](QComboBox *&c, const char *name, const char *caption, int help, bool editable) {
        c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(editable);
        // Otherwise Enter in the editable box would add the typed text as an item, and RASIndex
        // would return its index instead of -1.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setProperty("helpContext", help);
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(c);
        form->addRow(label, c);
    };
    edit(ServerEdit, "ServerEdit", "&SMTP server", 2001);
    edit(UserAddressEdit, "UserAddressEdit", "&EMail address", 2002);
    edit(UserNameEdit, "UserNameEdit", "&Name", 2003);
    combo(RASComboBox, "RASComboBox", "&RAS service", 2004, true);
    combo(EncodingComboBox, "EncodingComboBox", "&Encoding", 2005, false);
    combo(CharSetComboBox, "CharSetComboBox", "&Character Set", 2006, false);
    edit(LogFileNameEdit, "LogFileNameEdit", "&Log File Name", 2007);
    EncodingComboBox->addItems({QStringLiteral("MIME"), QStringLiteral("UUCode")});
    CharSetComboBox->addItems({QStringLiteral("US-ASCII"), QStringLiteral("ISO-8859-1")});
    EncodingComboBox->setCurrentIndex(0);
    CharSetComboBox->setCurrentIndex(0);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    fitToControls();
}

int TSetupDlg::RASIndex() const
{
    // Searches by text because currentIndex can keep the earlier selection while the user types.
    // Case counts: with an item "Office", typing "office" gives -1.
    return RASComboBox->findText(RASComboBox->currentText(), Qt::MatchExactly);
}

void TSetupDlg::showEvent(QShowEvent *event)
{
    setWindowTitle(QStringLiteral("Tunemill mail setup"));
    vcl::DesignedDialog::showEvent(event);
}
