/*
 * Explains the standalone jukebox export and, on Proceed, has the user pick a destination
 * directory. The constructor builds the controls without title or text, which SetTexts fills in.
 * Proceed hides this window, runs the directory picker in its place and passes on the picker's
 * outcome as its own result. StartDir, ProgramDir and NeededBytes are inputs to have ready before
 * that; ChosenDir is the output.
 */
#include "mainwindow/ExportJKXCode.h"

#include "dialogs/SelDirCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TExportJKXFrm::TExportJKXFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("ExportJKXFrm"), QString(), QSize(392, 229),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    // The three pictures are standard icons of the current style, so they look different from one
    // platform to another.
    auto picture = [this, panel](const char *name, QStyle::StandardPixmap which) {
        auto *image = new QLabel(panel);
        image->setObjectName(QString::fromLatin1(name));
        image->setPixmap(style()->standardIcon(which).pixmap(32, 32));
        return image;
    };
    Image1 = picture("Image1", QStyle::SP_MediaPlay);
    Image2 = picture("Image2", QStyle::SP_DriveFDIcon);
    Image3 = picture("Image3", QStyle::SP_DirOpenIcon);
    Label1 = new QLabel(panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Keeps Qt from guessing whether the text is markup.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    auto *pictures = new QVBoxLayout;
    pictures->addWidget(Image1);
    pictures->addWidget(Image2);
    pictures->addWidget(Image3);
    pictures->addStretch(1);
    auto *inside = new QHBoxLayout(panel);
    inside->addLayout(pictures);
    inside->addWidget(Label1, 1);

    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Proceed"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button2Click(); }); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    // Focus given to the dialog as a whole lands on Proceed as well.
    setFocusProxy(Button2);
    Button2->setFocus();
}

void TExportJKXFrm::SetTexts()
{
    setWindowTitle(QStringLiteral("Create a standalone Jukecrate from this playlist"));
    Label1->setText(QStringLiteral("Create a standalone RealAudio\u00AE jukebox with the titles from this playlist.") +
                    QStringLiteral("\r\n\r\n") +
                    QStringLiteral("Just pick a destination drive and let Tunemill copy over all necessary files "
                                   "--- including its full featured player.  If needed, Tunemill will even help you "
                                   "merge Jukecrate playlists.") +
                    QStringLiteral("\r\n\r\n") +
                    QStringLiteral("Pick a removable drive (e.g. SparQ\u2122 or Zip\u2122) and take your new "
                                   "standalone Jukecrate wherever you go !"));
    // The label was empty until now, so the window has to be fitted to the long text.
    fitToControls();
}

void TExportJKXFrm::CenterForm(QWidget *form)
{
    vcl::centerOver(form, this);
}

void TExportJKXFrm::Button2Click()
{
    TSelDirFrm picker(this, StartDir);
    picker.setWindowTitle(QStringLiteral("Pick destination drive and directory"));
    // The picker gets its limits before exec(), as they have to be in place while the user
    // chooses.
    picker.ExcludedDir = ProgramDir;
    picker.NeededBytes = NeededBytes;
    CenterForm(&picker);
    // Hiding a dialog ends its own exec() loop, but that loop cannot return before this handler
    // does, so done() below still sets the result in time.
    hide();
    const int result = picker.exec();
    // Filled after a cancelled pick too, so the directory counts only when the result is Accepted.
    ChosenDir = picker.Directory();
    // Cancelling the picker closes this dialog as rejected; the user does not come back to the
    // explanation.
    done(result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
}
