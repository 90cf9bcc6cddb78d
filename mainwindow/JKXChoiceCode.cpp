/*
 * Shows three exclusive options as radio buttons, each with a bold title and a description that
 * act as larger click targets. The constructor builds the rows through one lambda and preselects
 * the first. SetExistingInfo then fills in the heading for the folder found, and mouse releases on
 * the labels come through eventFilter to the Label...Click methods, which check the matching
 * button. Closing returns no choice of its own: the caller reads the radio buttons.
 */
#include "mainwindow/JKXChoiceCode.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TJKXChoiceFrm::TJKXChoiceFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("JKXChoiceFrm"), QStringLiteral("Existing Jukecrate location !"),
                                  QSize(402, 292), vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The heading takes in a playlist name and a folder, so plain text keeps characters such as
    // "<" from being read as markup.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);

    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    auto *grid = new QGridLayout(bevel);
    // Builds one option. The last three parameters are references to the member pointers, so the
    // lambda fills them in. The radio buttons share bevel as parent, which makes them exclude one
    // another.
    auto option = [&](int row, const char *radioName, const char *titleName, const char *title, const char *textName,
                      const char *text, QRadioButton *&radio, QLabel *&titleLabel, QLabel *&textLabel) {
        radio = new QRadioButton(bevel);
        radio->setObjectName(QString::fromLatin1(radioName));
        titleLabel = new QLabel(QString::fromLatin1(title), bevel);
        titleLabel->setObjectName(QString::fromLatin1(titleName));
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        // The buddy makes the title's "&" letter a shortcut to the radio button, whose own text is
        // empty.
        titleLabel->setBuddy(radio);
        textLabel = new QLabel(QString::fromLatin1(text), bevel);
        textLabel->setObjectName(QString::fromLatin1(textName));
        textLabel->setTextFormat(Qt::PlainText);
        textLabel->setWordWrap(true);
        titleLabel->installEventFilter(this);
        textLabel->installEventFilter(this);
        // Each option takes two grid rows: option 1 has its button and title in row 2 and its
        // description in row 3, under the title.
        grid->addWidget(radio, row * 2, 0);
        grid->addWidget(titleLabel, row * 2, 1);
        grid->addWidget(textLabel, row * 2 + 1, 1);
    };
    option(0, "RadioButton1", "Label3", "&Merge Jukecrate playlists", "Label4",
           "The resulting Jukecrate will have the titles both from the existing and the new playlists, and will "
           "use the new playlist name.",
           RadioButton1, Label3, Label4);
    option(1, "RadioButton2", "Label5", "&Replace existing playlist with new playlist", "Label6",
           "The old Jukecrate's playlist will be discarded and replaced with the new playlist.  This will free disk "
           "space on the destination drive.",
           RadioButton2, Label5, Label6);
    option(2, "RadioButton3", "Label2", "&Leave existing Jukecrate unchanged", "Label7",
           "Cancel new Jukecrate creation.", RadioButton3, Label2, Label7);
    grid->setColumnStretch(1, 1);
    // Merge is the answer when the user closes the dialog without picking.
    RadioButton1->setChecked(true);

    Button1 = new QPushButton(QStringLiteral("&Done"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button1Click(); }); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(bevel, 1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    fitToControls();
}

void TJKXChoiceFrm::SetExistingInfo(const QString &folder, const QString &name, qint64 count)
{
    Label1->setText(QStringLiteral("A Jukecrate (with playlist \"") + name + QStringLiteral("\", ") +
                    QString::number(count) + QStringLiteral(" titles) already exists in directory ") + folder +
                    QStringLiteral(" .   ") + QStringLiteral("Please pick from the following options:"));
    // The heading wraps, so a long folder or name can need more height than the constructor
    // fitted.
    fitToControls();
}

void TJKXChoiceFrm::Button1Click()
{
    accept();
}

void TJKXChoiceFrm::Label3Click()
{
    RadioButton1->setChecked(true);
}

void TJKXChoiceFrm::Label5Click()
{
    RadioButton2->setChecked(true);
}

void TJKXChoiceFrm::Label2Click()
{
    RadioButton3->setChecked(true);
}

bool TJKXChoiceFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Other events on the labels pass through untouched; the release is what completes a click.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    vcl::guard([this, watched] {
        if (watched == Label3 || watched == Label4)
            Label3Click();
        else if (watched == Label5 || watched == Label6)
            Label5Click();
        else if (watched == Label2 || watched == Label7)
            Label2Click();
    });
    // The event is not consumed, so the label still handles it after the button has been checked.
    return false;
}
