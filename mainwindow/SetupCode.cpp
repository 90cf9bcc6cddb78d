#include "mainwindow/SetupCode.h"

#include "cdda/MMCDATyp.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/PlainText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const QString kDefaultOnlyComment =
    QStringLiteral("Tunemill will play and record CD tracks from the default CD-ROM drive.");
const QString kOnlyOptionComment = QStringLiteral("\r\n\r\nThis is the only option available on your system.");
const QString kSelectableComment = QStringLiteral(
    "From the CD-ROM drive you select, Tunemill will play and record tracks instead of performing digital audio "
    "extraction.\r\n\r\nThis is slower but eliminates any jitter or static effect, if present.");
} // namespace

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : m_box(new QGroupBox(caption, parent)), m_group(new QButtonGroup(m_box))
{
    auto *column = new QVBoxLayout(m_box);
    // Tight as the design's groups: three of them share a small page.
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(2);
    for (const QString &item : items) {
        auto *button = new QRadioButton(item, m_box);
        m_group->addButton(button);
        m_buttons.push_back(button);
        column->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return int(i);
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count())
        m_buttons[size_t(index)]->setChecked(true);
}

void TRadioGroup::RemoveItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    QRadioButton *button = m_buttons[size_t(index)];
    m_group->removeButton(button);
    m_buttons.erase(m_buttons.begin() + index);
    delete button;
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (auto *button : m_buttons)
        items << button->text();
    return items;
}

TSetupFrm::TSetupFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("SetupFrm"), QStringLiteral("Setup"), QSize(257, 280),
                                  vcl::designFontPixels(QStringLiteral("Arial"), 11)})
{

    EP1 = new QTabWidget(this);
    EP1->setObjectName(QStringLiteral("EP1"));
    // Two pages: both captions stay in sight, with no scroll arrows over one.
    EP1->setUsesScrollButtons(false);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    EP1->addTab(TabSheet1, QStringLiteral("CD audio reading"));
    EP1->addTab(TabSheet2, QStringLiteral("RealAudio"));

    rgCDMode = new TRadioGroup(QStringLiteral(" CD-ROM drive "),
                               {QStringLiteral("&Default only"), QStringLiteral("&Selectable")}, TabSheet1);
    rgReadMode = new TRadioGroup(QStringLiteral(" Audio reading "),
                                 {QStringLiteral("&Playback"), QStringLiteral("Digital &extraction")}, TabSheet1);
    rgCopyMode = new TRadioGroup(QStringLiteral(" Copy mode "),
                                 {QStringLiteral("&Normal"), QStringLiteral("&Burst"),
                                  QStringLiteral("&Sector synchronization")},
                                 TabSheet1);
    rgCDMode->Box()->setObjectName(QStringLiteral("rgCDMode"));
    rgReadMode->Box()->setObjectName(QStringLiteral("rgReadMode"));
    rgCopyMode->Box()->setObjectName(QStringLiteral("rgCopyMode"));
    m_groups[0] = rgCDMode;
    m_groups[1] = rgReadMode;
    m_groups[2] = rgCopyMode;

    lblDeviceType = new QLabel(QStringLiteral("&Device type"), TabSheet1);
    comboDeviceType = new QComboBox(TabSheet1);
    comboDeviceType->setObjectName(QStringLiteral("comboDeviceType"));
    // The list is as wide as the page gives it; its drop-down shows the
    // long names whole.
    comboDeviceType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboDeviceType->setMinimumContentsLength(8);
    lblDeviceType->setBuddy(comboDeviceType);
    lblBlockCount = new QLabel(QStringLiteral("Block &count"), TabSheet1);
    BlockCount = new QSpinBox(TabSheet1);
    BlockCount->setObjectName(QStringLiteral("BlockCount"));
    BlockCount->setRange(1, 50);
    BlockCount->setValue(26);
    lblBlockCount->setBuddy(BlockCount);
    // The comment stands where the extraction controls stand, one or the
    // other shown, so the page keeps one arrangement in every state; it
    // takes the room they leave and asks for none.
    lblComment = vcl::wrappedLabel(QString(), TabSheet1);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    lblComment->setAlignment(Qt::AlignCenter);
    lblComment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // One column of rows, each arranged on its own; the comment spans the
    // rows of the extraction controls.
    auto *page1 = new QGridLayout(TabSheet1);
    page1->setContentsMargins(4, 4, 4, 4);
    page1->setSpacing(4);
    auto *modes = new QHBoxLayout;
    modes->addWidget(rgCDMode->Box());
    modes->addWidget(rgReadMode->Box(), 1);
    page1->addLayout(modes, 0, 0);
    auto *device = new QHBoxLayout;
    device->addWidget(lblDeviceType);
    device->addWidget(comboDeviceType, 1);
    page1->addLayout(device, 1, 0);
    auto *copying = new QHBoxLayout;
    copying->addWidget(rgCopyMode->Box(), 0, Qt::AlignTop);
    auto *blocks = new QVBoxLayout;
    blocks->addWidget(lblBlockCount);
    blocks->addWidget(BlockCount, 0, Qt::AlignLeft);
    blocks->addStretch(1);
    copying->addLayout(blocks, 1);
    page1->addLayout(copying, 2, 0);
    page1->addWidget(lblComment, 1, 0, 3, 1);
    // Room the page has over its controls goes below them.
    page1->setRowStretch(3, 1);

    CheckBox1 = new QCheckBox(QStringLiteral("Enable &perfect play"), TabSheet2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Enable &selective recording"), TabSheet2);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    auto *page2 = new QVBoxLayout(TabSheet2);
    page2->addWidget(CheckBox1);
    page2->addWidget(CheckBox2);
    page2->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);
    column->addWidget(EP1, 1);
    column->addWidget(buttons);
    // The dialog keeps its designed size in every state: its controls are
    // arranged to fit it, whatever is shown.

    // A group's choice runs however its button got checked (mouse, arrow
    // keys, an assistive tool); the button losing the check stays quiet.
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < m_groups[g]->Count(); ++i)
            connect(m_groups[g]->Button(i), &QRadioButton::toggled, this, [this](bool checked) {
                if (checked)
                    vcl::guard([this] { UpdateControls(); });
            });
    connect(BlockCount, &QSpinBox::editingFinished, this, [this] { vcl::guard([this] { BlockCountExit(); }); });
    FormCreate();
}

TSetupFrm::~TSetupFrm()
{
    for (auto *group : m_groups)
        delete group;
}

void TSetupFrm::FormCreate()
{
    MCIOnly = false;
}

void TSetupFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        vcl::guard([this] { FormShow(); });
}

void TSetupFrm::FormShow()
{
    EP1->setTabText(1, QStringLiteral("RealAudio") + QString::fromUtf8("\xC2\xAE") + QStringLiteral(" streaming"));
    BlockCount->setValue(ReaderBlockCount);
    comboDeviceType->clear();
    for (int t = 0; t < cdda::DeviceTypeCount; ++t)
        comboDeviceType->addItem(QString::fromLatin1(cdda::deviceTypeName(uint8_t(t))));
    comboDeviceType->setCurrentIndex(ReaderDeviceType);
    if (MCIOnly && rgCDMode->Count() > 1) {
        rgCDMode->RemoveItem(cdSelectable);
        rgCDMode->SetItemIndex(cdDefaultOnly);
    }
    UpdateControls();
}

void TSetupFrm::UpdateControls()
{
    // Forcing "Playback" below checks a button, which asks for this again.
    if (m_updating)
        return;
    const QScopedValueRollback<bool> busy(m_updating, true);
    const bool selectable = rgCDMode->ItemIndex() == cdSelectable;
    if (selectable) {
        rgReadMode->Box()->setEnabled(true);
    } else {
        rgReadMode->SetItemIndex(rmPlayback);
        rgReadMode->Box()->setEnabled(false);
    }
    const bool digital = rgReadMode->ItemIndex() == rmDigital;
    for (QWidget *w : {static_cast<QWidget *>(lblDeviceType), static_cast<QWidget *>(comboDeviceType),
                       static_cast<QWidget *>(rgCopyMode->Box()), static_cast<QWidget *>(lblBlockCount),
                       static_cast<QWidget *>(BlockCount)})
        w->setVisible(digital);
    lblComment->setVisible(!digital);
    if (!selectable)
        vcl::setPlainText(lblComment, MCIOnly ? kDefaultOnlyComment + kOnlyOptionComment : kDefaultOnlyComment);
    else
        vcl::setPlainText(lblComment, kSelectableComment);
}

// The number edit and its spin button are one control here, which keeps
// both in 1 to 50 by itself; the three handlers only re-state the range.
void TSetupFrm::BCSpinBtnChange() { BlockCount->setValue(qBound(1, BlockCount->value(), 50)); }
void TSetupFrm::BCSpinBtnDownClick() { BCSpinBtnChange(); }
void TSetupFrm::BlockCountExit() { BCSpinBtnChange(); }
