#pragma once

// The capture setup dialog of the CD page: how tracks are captured (default
// drive through playback, or a chosen drive through playback or digital
// extraction), the reader's device type, copy mode and block count, and the
// two encoder options of CD streaming. The caller presets and reads the
// controls; the dialog only keeps them consistent. UI thread only.

#include "platform/vcl/DesignedDialog.h"

#include <QString>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// A radio group: a framed box with one button per item and an item index.
class TRadioGroup {
public:
    TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return int(m_buttons.size()); }
    // Removes the item; a checked item leaves the group without a choice.
    void RemoveItem(int index);
    QGroupBox *Box() const { return m_box; }
    QRadioButton *Button(int index) const { return m_buttons.at(size_t(index)); }
    QStringList Items() const;

private:
    QGroupBox *m_box;
    QButtonGroup *m_group;
    std::vector<QRadioButton *> m_buttons;
};

class TSetupFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TSetupFrm(QWidget *owner = nullptr);
    ~TSetupFrm() override;

    // Item indexes of the groups.
    enum { cdDefaultOnly = 0, cdSelectable = 1 };
    enum { rmPlayback = 0, rmDigital = 1 };

    void FormCreate();
    void FormShow();
    void rgCDModeClick() { UpdateControls(); }
    void rgReadModeClick() { UpdateControls(); }
    void UpdateControls();
    void BCSpinBtnChange();
    void BCSpinBtnDownClick();
    void BlockCountExit();

    // Set by the caller before showing.
    bool MCIOnly = false;         // no CD reader was found
    int ReaderBlockCount = 26;    // the reader's current values
    int ReaderDeviceType = 0;

    QTabWidget *EP1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    TRadioGroup *rgCDMode = nullptr;
    TRadioGroup *rgReadMode = nullptr;
    TRadioGroup *rgCopyMode = nullptr;
    QLabel *lblDeviceType = nullptr;
    QComboBox *comboDeviceType = nullptr;
    QLabel *lblBlockCount = nullptr;
    QSpinBox *BlockCount = nullptr; // the number edit with its spin button
    QLabel *lblComment = nullptr;
    QCheckBox *CheckBox1 = nullptr; // perfect play
    QCheckBox *CheckBox2 = nullptr; // selective recording

protected:
    void showEvent(QShowEvent *event) override;

private:
    TRadioGroup *m_groups[3] = {};
    bool m_updating = false;
};
