#include "dialogs/CopyProgressCode.h"

#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/PlainText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TCopyAnimation::TCopyAnimation(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Animate1"));
    setFixedSize(sizeHint());
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % (StopFrame + 1);
        update();
    });
}

void TCopyAnimation::setActive(bool on)
{
    if (on) {
        m_timer.start();
        return;
    }
    m_timer.stop();
    m_frame = StopFrame;
    update();
}

void TCopyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor folder(230, 190, 70);
    auto drawFolder = [&](int x) {
        p.setPen(QColor(120, 90, 20));
        p.setBrush(folder);
        p.drawRect(x, 24, 44, 30);
        p.drawRect(x, 18, 18, 6);
    };
    drawFolder(8);
    drawFolder(width() - 52);
    // The sheet flies on an arc from the left folder to the right one.
    const double t = double(m_frame) / StopFrame;
    const int x = int(30 + t * (width() - 90));
    const int y = int(30 - 26 * 4 * t * (1 - t));
    p.setPen(Qt::darkGray);
    p.setBrush(Qt::white);
    p.drawRect(x, y, 16, 20);
    for (int line = 0; line < 3; ++line)
        p.drawLine(x + 3, y + 5 + 5 * line, x + 13, y + 5 + 5 * line);
}

TCopyProgressFrm::TCopyProgressFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("CopyProgressFrm"), QStringLiteral("Copying files"), QSize(288, 178),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    Animate1 = new TCopyAnimation(this);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setFixedWidth(272);
    pbFile = new QProgressBar(this);
    pbFile->setObjectName(QStringLiteral("pbFile"));
    pbFile->setTextVisible(false);
    Label1 = new QLabel(QStringLiteral("Overall progress"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    pbOverall = new QProgressBar(this);
    pbOverall->setObjectName(QStringLiteral("pbOverall"));
    pbOverall->setTextVisible(false);
    pbOverall->setRange(0, 100);
    pbOverall->setValue(0);
    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button1Click(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Animate1, 0, Qt::AlignHCenter);
    layout->addWidget(Label2);
    layout->addWidget(pbFile);
    layout->addWidget(Label1);
    layout->addWidget(pbOverall);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    FormCreate();
    fitToControls();
}

void TCopyProgressFrm::FormCreate()
{
    m_cancelled = false;
}

void TCopyProgressFrm::Button1Click()
{
    m_cancelled = true;
    setResult(QDialog::Rejected);
}

void TCopyProgressFrm::SetAnimate(bool on)
{
    Animate1->setActive(on);
}

void TCopyProgressFrm::SetOverallMax(int n)
{
    pbOverall->setMaximum(std::max(n, pbOverall->minimum()));
}

// A bar takes a change without painting it at once, as it would on most
// changes, which takes longer than copying a chunk: the window paints it at
// its next run of events that is due to paint.
template <class Change>
static void changeQuietly(QProgressBar *bar, Change change)
{
    if (!bar->updatesEnabled()) {
        change();
        return;
    }
    bar->setUpdatesEnabled(false);
    change();
    bar->setUpdatesEnabled(true);
}

// A bar stays at its maximum: Qt drops a value beyond the range.
static void stepBar(QProgressBar *bar)
{
    changeQuietly(bar, [bar] { bar->setValue(std::min(std::max(bar->value(), bar->minimum()) + 1, bar->maximum())); });
}

void TCopyProgressFrm::StepOverall()
{
    stepBar(pbOverall);
}

void TCopyProgressFrm::SetFileName(const std::string &name)
{
    Label2->setText(QString::fromStdString(name));
}

void TCopyProgressFrm::StartFile(int steps)
{
    changeQuietly(pbFile, [&] {
        pbFile->setRange(0, std::max(steps, 0));
        pbFile->setValue(0);
    });
    // A Cancel pressed meanwhile then stops the file after its first chunk.
    runEvents();
}

void TCopyProgressFrm::StepFile()
{
    // A file's last step always runs events, so a Cancel is seen between
    // files.
    const bool due = !m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= EventGapMs ||
                     pbFile->value() + 1 >= pbFile->maximum();
    stepBar(pbFile);
    if (due)
        runEvents();
}

void TCopyProgressFrm::ProcessPendingEvents()
{
    runEvents();
}

void TCopyProgressFrm::runEvents()
{
    // The window paints at most every EventGapMs: in between it keeps what
    // it last showed, and then it paints all that changed at once. The
    // paint goes before the events, as a window system may deliver a
    // requested paint only after the next run.
    const bool paint = !m_sincePaint.isValid() || m_sincePaint.elapsed() >= EventGapMs;
    setUpdatesEnabled(paint);
    if (paint) {
        repaint();
        m_sincePaint.start();
    }
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

CopyEndMessage CopyEndMessageOf(bool cancelled, const std::vector<std::string> &notCopied)
{
    if (cancelled)
        return {QStringLiteral("File copy canceled!"), vcl::MsgDlgType::Information};
    if (notCopied.empty())
        return {QStringLiteral("File copy completed!"), vcl::MsgDlgType::Information};
    QStringList files;
    for (const std::string &file : notCopied)
        files.append(QString::fromStdString(file));
    return {QStringLiteral("These files could not be copied:\r\n\r\n") + vcl::listedLines(files),
            vcl::MsgDlgType::Warning};
}
