// The WAV page: choosing a PCM WAV file, listening to it through wave-out,
// and encoding it into a catalogue title through the encoder driver.

#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/SpectrumView.h"

#include "audio/MMCDRead.h"
#include "dialogs/PlayerSliders.h"
#include "dialogs/SaveCode.h"
#include "audio/MMWave.h"
#include "audio/MMWaveOut.h"
#include "dialogs/TimeTexts.h"
#include "encoder/protocol/JobFile.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "mainwindow/StreamUi.h"
#include "mainwindow/Trace.h"
#include "platform/ini/FileIo.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/StyleIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace fs = std::filesystem;

using streamui::fileExists;
using streamui::qs;
using streamui::setLabelColours;
using streamui::timeGetTime;

namespace {
const QString kDefaultExtension = QStringLiteral(".wav");
// Marks a field nothing was entered in. The file name field uses it too, so the fileExists checks
// on that field's text keep Play from working before a file is chosen.
const QString kEmpty = QStringLiteral("...");

// The copyright to file with the title: what the user typed, and nothing
// while the field still shows the empty form's "...".
QString typedCopyright(const QLineEdit *edit)
{
    // QLineEdit clears its modified flag on setText and sets it on typing. An untouched "..."
    // therefore gives an empty string, while a user who really types "..." gets it filed, and a
    // field the user has emptied gives an empty string as well.
    return edit->isModified() || edit->text() != kEmpty ? edit->text() : QString();
}
} // namespace

// ---- the controls -----------------------------------------------------------

void TPlatewiseFrm7::BuildWavPage()
{
    // The child widgets get a Qt parent and are freed with the page, so the members set here are
    // plain pointers that own nothing. The WAV reader and the wave-out at the end are not widgets
    // and are held by unique_ptr.
    auto *page = new QVBoxLayout(tsWav);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    auto tight = [](QLayout *layout) {
        layout->setContentsMargins(6, 2, 6, 4);
        layout->setSpacing(3);
    };
    auto label = [](QWidget *parent, const char *name, const QString &text) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        // Plain text keeps Qt from reading a label's contents as rich text when they happen to
        // look like markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // Takes the click handler as a member pointer, so each button differs only in its arguments.
    // Every click runs inside vcl::guard, which keeps the error handling in one place instead of
    // in each handler.
    auto button = [this](QWidget *parent, const char *name, const QString &text, const QString &hint,
                         void (TPlatewiseFrm7::*handler)()) {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        vcl::setHint(b, hint);
        connect(b, &QPushButton::clicked, this, [this, handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
        return b;
    };

    // 1. Pick file
    auto *pick = new QGroupBox(QStringLiteral("1. Pick file"), tsWav);
    pick->setObjectName(QStringLiteral("gbWavPick"));
    auto *pickGrid = new QGridLayout(pick);
    tight(pickGrid);
    sbtnWavOpen = button(pick, "sbtnWavOpen", QStringLiteral("&Browse"),
                         QStringLiteral("Find|Find the Wav file you want to stream"), &TPlatewiseFrm7::sbtnWavOpenClick);
    // Texts are set after construction, as on the CD page.
    edWFN = new QLineEdit(pick);
    edWFN->setText(kEmpty);
    edWFN->setObjectName(QStringLiteral("edWFN"));
    edWFN->setReadOnly(true);
    edWFN->setAccessibleName(QStringLiteral("Wav file"));
    lblWavMode = label(pick, "lblWavMode", QStringLiteral("Mode"));
    lblWavSampleRate = label(pick, "lblWavSampleRate", QStringLiteral("Hz"));
    lblWavTime = label(pick, "lblWavTime", QStringLiteral("0:00"));
    lblWavSize = label(pick, "lblWavSize", QStringLiteral("Mb"));
    pickGrid->addWidget(sbtnWavOpen, 0, 0);
    pickGrid->addWidget(edWFN, 0, 1, 1, 4);
    pickGrid->addWidget(lblWavMode, 1, 1);
    pickGrid->addWidget(lblWavSampleRate, 1, 2);
    pickGrid->addWidget(lblWavTime, 1, 3);
    pickGrid->addWidget(lblWavSize, 1, 4);
    page->addWidget(pick);

    // 2. Enter file information
    auto *info = new QGroupBox(QStringLiteral("2.  Enter file information"), tsWav);
    info->setObjectName(QStringLiteral("gbWavInfo"));
    auto *infoGrid = new QGridLayout(info);
    tight(infoGrid);
    // Holds the addresses of the member pointers, so one loop can create the three edits and store
    // each in its own member. The order must match captions below, because both arrays are read
    // with the same index.
    const std::pair<QLineEdit **, const char *> edits[] = {
        {&edWavArtist, "edWavArtist"}, {&edWavTitle, "edWavTitle"}, {&edWavCopyright, "edWavCopyright"}};
    const char *captions[] = {"&Artist", "&Title", "&Copyright"};
    for (int i = 0; i < 3; ++i) {
        auto *edit = new QLineEdit(info);
        edit->setText(kEmpty);
        edit->setObjectName(QString::fromLatin1(edits[i].second));
        auto *caption = label(info, "", QString::fromLatin1(captions[i]));
        // The ampersand in the caption makes a shortcut only through the buddy: Alt+A on "&Artist"
        // moves the focus to the artist edit.
        caption->setBuddy(edit);
        infoGrid->addWidget(caption, i, 0);
        infoGrid->addWidget(edit, i, 1);
        *edits[i].first = edit;
    }
    auto *middle = new QHBoxLayout;
    middle->setSpacing(4);
    // The stretch of 3 here and the 2 given to the preview further down share the row's width,
    // roughly three fifths to two fifths.
    middle->addWidget(info, 3);
    page->addLayout(middle);

    // 3. Stream Wav file to RealAudio
    auto *stream = new QGroupBox(QStringLiteral("3. Stream Wav file to RealAudio"), tsWav);
    stream->setObjectName(QStringLiteral("gbWavStream"));
    // Label23 is the group box itself, not a separate label, so code that changes Label23 changes
    // the caption of the whole group.
    Label23 = stream;
    auto *streamGrid = new QGridLayout(stream);
    tight(streamGrid);
    comboWavFlavors = new QComboBox(stream);
    comboWavFlavors->setObjectName(QStringLiteral("comboWavFlavors"));
    comboWavFlavors->setAccessibleName(QStringLiteral("RealAudio streaming mode"));
    vcl::setHint(comboWavFlavors,
                 QStringLiteral("RealAudio streaming mode|Select 'Dual ISDN stereo' for best sound quality!"));
    // QComboBox emits activated only when the user picks an entry. Filling the list or setting the
    // index from code does not reach comboWavFlavorsChange, so the saved index survives the list
    // being rebuilt.
    connect(comboWavFlavors, &QComboBox::activated, this, [this] { vcl::guard([this] { comboWavFlavorsChange(); }); });
    sbtnWavSetup = button(stream, "sbtnWavSetup", QStringLiteral("&Setup"),
                          QStringLiteral("Setup streaming|Set-up CD audio extrating and streaming parameters"),
                          &TPlatewiseFrm7::sbtnWavSetupClick);
    bbtnWavStream = button(stream, "bbtnWavStream", QStringLiteral("&Stream !"), QString(),
                           &TPlatewiseFrm7::bbtnWavStreamClick);
    QFont bold = bbtnWavStream->font();
    bold.setBold(true);
    bbtnWavStream->setFont(bold);
    // Stays off until ShowWavFile has accepted a file and filled in the length, size and channel
    // count that a job needs.
    bbtnWavStream->setEnabled(false);
    sbtnWavAbort = button(stream, "sbtnWavAbort", QStringLiteral("&Abort"),
                          QStringLiteral("Stop streaming|Stop all stream copy of CD track(s)"),
                          &TPlatewiseFrm7::sbtnWavAbortClick);
    sbtnWavAbort->setEnabled(false);
    gWavEncoding = new QProgressBar(stream);
    gWavEncoding->setObjectName(QStringLiteral("gWavEncoding"));
    // Progress is counted in 500 steps, so one step is 0.2 percent and half way is 250. Code that
    // sets the value has to scale to this range, not to 100.
    gWavEncoding->setRange(0, 500);
    gWavEncoding->setValue(0);
    vcl::setHint(gWavEncoding,
                 QStringLiteral("Streaming progress|WAV file to RealAudio streaming progress for current track"));
    Label26 = label(stream, "Label26", QStringLiteral("Streaming"));
    Label27 = label(stream, "Label27", QStringLiteral("0 KB/s"));
    Label28 = label(stream, "Label28", QStringLiteral("Remaining"));
    Label29 = label(stream, "Label29", QStringLiteral("0:00"));
    streamGrid->addWidget(comboWavFlavors, 0, 0, 1, 3);
    streamGrid->addWidget(sbtnWavSetup, 0, 3);
    streamGrid->addWidget(bbtnWavStream, 0, 4);
    streamGrid->addWidget(sbtnWavAbort, 0, 5);
    streamGrid->addWidget(gWavEncoding, 1, 0, 1, 2);
    streamGrid->addWidget(Label26, 1, 2);
    streamGrid->addWidget(Label27, 1, 3);
    streamGrid->addWidget(Label28, 1, 4);
    streamGrid->addWidget(Label29, 1, 5);

    // The preview: spectrum, buttons, position, and the mixer's sliders.
    auto *preview = new QFrame(tsWav);
    preview->setObjectName(QStringLiteral("pnlWavPreview"));
    preview->setFrameShape(QFrame::StyledPanel);
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(4, 4, 4, 4);
    previewRow->setSpacing(4);
    auto *player = new QVBoxLayout;
    player->setSpacing(2);
    MMSpectrum1 = new SpectrumView(preview);
    MMSpectrum1->setObjectName(QStringLiteral("MMSpectrum1"));
    MMSpectrum1->setMinimumSize(120, 40);
    player->addWidget(MMSpectrum1, 1);
    auto *controls = new QGridLayout;
    controls->setSpacing(2);
    // The tool button counterpart of button above. These start disabled, since there is nothing to
    // play or stop until a file is shown.
    auto speed = [this, preview](const char *name, QStyle::StandardPixmap picture, const QString &hint,
                                 void (TPlatewiseFrm7::*handler)()) {
        auto *b = new QToolButton(preview);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(vcl::styleIcon(this, picture));
        b->setAutoRaise(true);
        b->setEnabled(false);
        vcl::setHint(b, hint);
        connect(b, &QToolButton::clicked, this, [this, handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
        return b;
    };
    sbtnWavPlay = speed("sbtnWavPlay", QStyle::SP_MediaPlay, QStringLiteral("Play|Play Wav file"),
                        &TPlatewiseFrm7::sbtnWavPlayClick);
    sbtnWavPlay->setAccessibleName(QStringLiteral("Play"));
    sbtnWavStop = speed("sbtnWavStop", QStyle::SP_MediaStop, QStringLiteral("Stop|Stop play"),
                        &TPlatewiseFrm7::sbtnWavStopClick);
    sbtnWavStop->setAccessibleName(QStringLiteral("Stop"));
    lblPosTime = label(preview, "lblPosTime", QStringLiteral("0:00"));
    lblTotTime = label(preview, "lblTotTime", QStringLiteral("0:00"));
    auto *position = new QSlider(Qt::Horizontal, preview);
    position->setObjectName(QStringLiteral("mmsWave"));
    // The range is only a starting value: sbtnWavPlayClick replaces the maximum with the file's
    // length in milliseconds.
    position->setRange(0, 100);
    position->setEnabled(false);
    position->setAccessibleName(QStringLiteral("Position"));
    vcl::setHint(position, QStringLiteral("Position|Slide to change position"));
    // sliderMoved and sliderReleased come from the user's dragging alone. The position timer calls
    // setValue on the same slider, and with valueChanged here each tick would look like a seek.
    connect(position, &QSlider::sliderMoved, this, [this] { vcl::guard([this] { mmsWaveTrack(); }); });
    connect(position, &QSlider::sliderReleased, this, [this] { vcl::guard([this] { mmsWaveTrackEnd(); }); });
    mmsWave = position;
    controls->addWidget(sbtnWavPlay, 0, 0);
    controls->addWidget(sbtnWavStop, 0, 1);
    controls->addWidget(lblPosTime, 0, 2);
    controls->addWidget(lblTotTime, 0, 3, Qt::AlignRight);
    controls->addWidget(position, 1, 0, 1, 4);
    player->addLayout(controls);
    previewRow->addLayout(player, 1);
    using Picture = MixerSliderWidget::Picture;
    // The third field is the top of the slider's range: volume has 32 steps, bass and treble 16
    // each. ShowMixerValues and MixerSliderChanged work with these same sliders, so a change of
    // range concerns them too.
    const std::tuple<QAbstractSlider **, const char *, int, Picture, const char *> mixers[] = {
        {&MMMixerSlider1, "MMMixerSlider1", 32, Picture::Loudspeaker, "Volume|Slide to adjust volume"},
        {&MMMixerSlider2, "MMMixerSlider2", 16, Picture::Bass, "Bass|Slide to adjust bass level"},
        {&MMMixerSlider3, "MMMixerSlider3", 16, Picture::Treble, "Treble|Slide to adjust treble level"}};
    for (auto [target, name, top, picture, hint] : mixers) {
        auto *s = new MixerSliderWidget(picture, preview);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, top);
        s->setFixedSize(16, 84);
        s->setEnabled(false);
        vcl::setHint(s, QString::fromLatin1(hint));
        s->setAccessibleName(vcl::shortHint(QString::fromLatin1(hint)));
        // Unlike the position slider this listens to valueChanged, which Qt also emits when code
        // sets a new value, unless signals are blocked. The lambda copies the pointer s, so it
        // does not depend on the loop's variables.
        connect(s, &QSlider::valueChanged, this, [this, s] { vcl::guard([this, s] { MixerSliderChanged(s); }); });
        previewRow->addWidget(s);
        *target = s;
    }
    // The preview goes into the middle row and the stream group is added below it, so the order on
    // screen differs from the order in which the groups are built.
    middle->addWidget(preview, 2);
    page->addWidget(stream);
    page->addStretch(1);

    WaveFilePlayer = std::make_unique<audio::TMMWaveFile>();
    // Positions are in milliseconds from here on. GetEndPos, SetPosition, the slider's range and
    // WavSeekBase all rely on this one unit.
    WaveFilePlayer->Wave().SetTimeFormat(audio::tfMillisecond);
    Waveout = std::make_unique<audio::TMMWaveOut>();
    Waveout->SetNumBuffers(20);
    Waveout->SetBufferSize(4096);
    // The wave-out gets a plain pointer and WaveFilePlayer keeps the ownership, so the reader must
    // live as long as the wave-out may still pull data from it.
    Waveout->SetInput(WaveFilePlayer.get());
    // The playing and paused flags change only in these callbacks, not in the click handlers. The
    // buttons therefore follow what the device reports, including the end of the file, which no
    // click announces.
    Waveout->OnStart = [this](audio::TMMDSPComponent *) { vcl::guard([this] { WaveoutStart(); }); };
    Waveout->OnPause = [this](audio::TMMDSPComponent *) { vcl::guard([this] { WaveoutPause(); }); };
    Waveout->OnRestart = [this](audio::TMMDSPComponent *) { vcl::guard([this] { WaveoutRestart(); }); };
    Waveout->OnStop = [this](audio::TMMDSPComponent *) { vcl::guard([this] { WaveoutStop(); }); };
    Waveout->OnClose = [this](audio::TMMDSPComponent *) { vcl::guard([this] { WaveoutClose(); }); };
    Waveout->OnBufferPlayed = [this](audio::TMMDSPComponent *, audio::TMMChainBuffer *buffer) {
        // The format is asked for on each buffer because the reader may hold another file by then,
        // or none, in which case there is nothing to draw.
        const audio::TWaveFormatEx *format = WaveFilePlayer->GetWaveFormat();
        if (MMSpectrum1 && format && buffer)
            MMSpectrum1->AddSamples(buffer->lpData, buffer->dwBytesRecorded, format->nChannels,
                                    format->wBitsPerSample, int(format->nSamplesPerSec));
    };
}

void TPlatewiseFrm7::ResetWavInfo()
{
    for (QLineEdit *edit : {edWFN, edWavArtist, edWavTitle, edWavCopyright})
        if (edit)
            edit->setText(kEmpty);
    // The four labels are created together in BuildWavPage, so testing the first one answers for
    // all.
    if (!lblWavMode)
        return;
    lblWavMode->setText(QStringLiteral("Mode"));
    lblWavSampleRate->setText(QStringLiteral("Hz"));
    lblWavTime->setText(QStringLiteral("0:00"));
    lblWavSize->setText(QStringLiteral("Mb"));
    // The mixer sliders show the card's values, as the player's do.
    if (!PlayerMixer)
        return;
    ShowMixerValues(MMMixerSlider1, MMMixerSlider2, MMMixerSlider3);
}

// ---- choosing a file --------------------------------------------------------

bool TPlatewiseFrm7::PickWavFile(std::string &path)
{
    // Shows the dialog modally and reads the outcome from the form's own Accepted, not from the
    // result of exec. On a cancel path is left as it was, so the caller must look at the return
    // value first.
    TSaveFrm form(this);
    form.setWindowTitle(QStringLiteral("Locate wav file"));
    form.StartDir = qs(Settings.WavInitialDir);
    form.SetFilters({QStringLiteral("Wav files (*.wav)")});
    CenterForm(&form);
    form.exec();
    if (!form.Accepted)
        return false;
    path = form.ChosenFile.toStdString();
    return true;
}

void TPlatewiseFrm7::sbtnWavOpenClick()
{
    std::string path;
    if (!PickWavFile(path))
        return;
    // The dialog accepts an empty choice as the bare default extension.
    const QString name = qs(fs::path(path).filename().string());
    // Only the last part of the path is compared: "/music/.WAV" gives ".WAV" and is refused, and
    // "/music/" has an empty file name and is refused too. "a.wav" passes.
    if (name.isEmpty() || name.compare(kDefaultExtension, Qt::CaseInsensitive) == 0) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Please choose a Wav file: select it in the list or type its name."),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // The job file is one field a line: a line break in the name would
    // change the path Tonepress reads.
    if (path.find_first_of("\r\n") != std::string::npos) {
        QApplication::beep();
        ShowMsg(QStringLiteral("The name of this Wav file holds a line break, so it cannot be streamed.\\n\\n"
                               "Please rename the file and choose it again."),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    ShowWavFile(path);
}

void TPlatewiseFrm7::ShowWavFile(const std::string &path)
{
    // Play and Stream go off first and come back on only after the checks below. Every early
    // return, and an exception from the WAV unit, thus leaves both off and the fields reset.
    sbtnWavPlay->setEnabled(false);
    // A file that cannot be opened must not leave the last file streamable.
    bbtnWavStream->setEnabled(false);
    ResetWavInfo();
    repaint();
    // The folder is remembered before the file is checked, so the next Browse starts there even
    // when this file turns out to be unusable.
    Settings.WavInitialDir = fs::path(path).parent_path().string();
    // A file that cannot be read is named, with the reason, after the WAV
    // unit's own words.
    try {
        // Opened only to learn whether reading works and, if not, why. The probe goes out of scope
        // at the end of the try block, before the WAV unit opens the same file.
        const platform::InputFile probe(path);
    } catch (const platform::FileIoError &error) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Error reading wave file\r\n\r\n") + qs(error.what()), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }

    // A local reader is used just for the header. WaveFilePlayer is left alone, and gets the path
    // only when Play is pressed.
    audio::TMMWaveFile file;
    file.Wave().SetFileName(path); // raises the component's error
    if (file.Wave().FormatTag() != audio::WAVE_FORMAT_PCM) {
        QApplication::beep();
        bbtnWavStream->setEnabled(false);
        ShowMsg(QStringLiteral("Wave file must be in PCM format!"), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        vcl::silently([this] { edWFN->setFocus(); });
        return;
    }
    edWFN->setText(qs(path));
    sbtnWavPlay->setEnabled(true);
    vcl::silently([this] { edWavArtist->setFocus(); });

    // Anything that is not stereo counts as one channel. CheckWavFlavor later relies on this
    // number to refuse stereo methods.
    const bool stereo = file.Wave().Mode() == audio::mStereo;
    WavChannels = stereo ? 2 : 1;
    lblWavMode->setText((stereo ? QStringLiteral("Stereo ") : QStringLiteral("Mono "))
                        + QString::number(file.Wave().BitLength()) + QStringLiteral(" bits"));
    const audio::TMMWaveIOInfo *info = file.Wave().Info();
    // Without header information the length falls back to 0 instead of following a null pointer.
    const int32_t ms = info ? audio::SamplesToMilliseconds(file.Wave().GetWaveFormat(), info->length) : 0;
    // Rounds to whole seconds, with halves going to the even number: 2500 ms becomes 2 and 3500 ms
    // becomes 4. The preview's total time cuts off instead, so for 61700 ms this holds 62 while
    // the preview shows 61 seconds.
    WavSeconds = int32_t(RoundHalfEven(ms / 1000.0));
    WavLengthText = SecondsToTimeText(WavSeconds);
    lblWavTime->setText(qs(WavLengthText));
    lblWavSampleRate->setText(QString::number(file.Wave().SampleRate()) + QStringLiteral(" Hz"));
    WavFileSize = file.Wave().FileSize();
    // One Mb here is 1024 times 1024 bytes: a file of 10584044 bytes is shown as "10.1 Mb".
    lblWavSize->setText(QString::asprintf("%.1f Mb", double(WavFileSize) / 1048576.0));
    // Comes last, when WavChannels, WavSeconds, WavLengthText and WavFileSize all belong to this
    // file, because bbtnWavStreamClick copies them without checking again.
    bbtnWavStream->setEnabled(true);
    file.Wave().CloseFile();
}

// ---- options and flavor -----------------------------------------------------

void TPlatewiseFrm7::sbtnWavSetupClick()
{
    TSetupFrm form(this);
    // The setup form is shared with other uses, so its first tab is hidden here and only the two
    // check boxes are carried over in either direction.
    form.EP1->setTabVisible(form.EP1->indexOf(form.TabSheet1), false);
    form.EP1->setCurrentWidget(form.TabSheet2);
    form.CheckBox1->setChecked(Settings.WavPerfectPlay);
    form.CheckBox2->setChecked(Settings.WavSelectiveRecording);
    CenterForm(&form);
    const bool ok = form.exec() == QDialog::Accepted;
    repaint();
    // A cancelled dialog leaves the settings untouched. Accepted values are read by DoWavEncoding
    // when it fills a job, so they take effect with the next one.
    if (!ok)
        return;
    Settings.WavPerfectPlay = form.CheckBox1->isChecked();
    Settings.WavSelectiveRecording = form.CheckBox2->isChecked();
}

void TPlatewiseFrm7::comboWavFlavorsChange()
{
    Settings.WavFlavorIndex = comboWavFlavors->currentIndex();
}

// ---- streaming --------------------------------------------------------------

bool TPlatewiseFrm7::CheckWavFlavor()
{
    // Looks for "STER" in the upper-cased name, so "Dual ISDN stereo" matches as "DUAL ISDN
    // STEREO". Only a mono file with a stereo method is refused; a stereo file may go through a
    // mono method.
    if (WavChannels == 1 && comboWavFlavors->currentText().toUpper().contains(QStringLiteral("STER"))) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Cannot encode a mono file using a stereo streaming method!\r\n\r\n"
                               "Please select a mono streaming method for this file."),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return false;
    }
    return true;
}

void TPlatewiseFrm7::SetWavStreamingUI(bool busy)
{
    // Abort is the reverse of everything else: it is on while busy and off otherwise. A call with
    // false switches on all of these controls, whatever state they had before the job.
    for (QWidget *w : std::initializer_list<QWidget *>{sbtnWavPlay, bbtnWavStream, sbtnWavSetup, sbtnWavOpen,
                                                       edWavArtist, edWavTitle, edWavCopyright, comboWavFlavors})
        if (w)
            w->setEnabled(!busy);
    // The WAV page's own tab is not in this list, so it stays reachable and Abort can be clicked
    // during a job.
    for (QWidget *page : {TabSheet1, TabSheet2, TabSheet3})
        if (page)
            EP1->setTabEnabled(EP1->indexOf(page), !busy);
    if (sbtnWavAbort)
        sbtnWavAbort->setEnabled(busy);
    EP1->update();
}

void TPlatewiseFrm7::bbtnWavStreamClick()
{
    // As the CD page does: a Tonepress that died or went is started anew,
    // or Stream goes off saying why, before anything is started.
    if (!EncoderReady())
        return;
    // A Tonepress started just now sends its list as soon as its window is
    // there.
    if (comboWavFlavors->count() == 0)
        platform::processEventsUntil([this] { return comboWavFlavors->count() > 0 || Closing; },
                                     kEncoderAnswerLimitMs);
    // Without Tonepress's list there is no flavor to encode with: a job
    // would carry no valid index.
    if (comboWavFlavors->count() == 0 || comboWavFlavors->currentIndex() < 0) {
        QApplication::beep();
        ShowMsg(QStringLiteral("No streaming method is available to encode this file.\\n\\n"
                               "Please shut down and then restart Tunemill."),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // The method is checked first and the folder only if that passed, so the user is told about
    // one problem at a time.
    if (!CheckWavFlavor() || !StreamFolderWritable())
        return;
    // The preview must be closed before the controls are locked. WaveoutStop enables Play whenever
    // the file exists, so running it after SetWavStreamingUI would turn Play back on in the middle
    // of a job.
    CloseWavePreview();
    SetWavStreamingUI(true);
    UserAbort = false;
    WavStreaming = true;
    // Copies the page's values into the track fields before the job starts, so they keep
    // describing this job whatever the page shows later.
    TrackArtist = edWavArtist->text().toStdString();
    TrackTitle = edWavTitle->text().toStdString();
    TrackCopyright = typedCopyright(edWavCopyright).toStdString();
    TrackFlavor = comboWavFlavors->currentText().toStdString();
    TrackSeconds = WavSeconds;
    TrackLengthText = WavLengthText;
    WFSize = WavFileSize;
    DoWavEncoding(edWFN->text().toStdString());
}

void TPlatewiseFrm7::DoWavEncoding(const std::string &wavPath)
{
    setLabelColours({Label26, Label27, Label28, Label29}, Qt::darkGreen);
    gWavEncoding->setValue(0);
    UserAbort = false;
    std::error_code ec;
    // With an error_code the call reports a failure instead of throwing, and a folder that is
    // there already is no error.
    fs::create_directories(RAFilesDir, ec);
    RAFileName = NewRAFileName(edWavArtist->text().toStdString(), edWavTitle->text().toStdString());

    encoder::EncodeJob job;
    job.flavorIndex = comboWavFlavors->currentIndex();
    job.title = edWavTitle->text().trimmed().toStdString();
    job.author = edWavArtist->text().trimmed().toStdString();
    job.copyright = typedCopyright(edWavCopyright).trimmed().toStdString();
    job.wavPath = wavPath;
    // The encoder writes to a work file whose path differs from RAFileName, the name made from
    // artist and title. Both are settled before the job starts.
    job.raPath = NewRAWorkFile();
    job.perfectPlay = Settings.WavPerfectPlay;
    job.selectiveRecording = Settings.WavSelectiveRecording;
    StartEncodeJob(job);
}

void TPlatewiseFrm7::sbtnWavAbortClick()
{
    // Only asks for the end: the flags are set before the cancel is sent, so whoever handles the
    // encoder's answer finds them in place. The controls stay locked until SetWavStreamingUI is
    // called with false.
    UserAbort = true;
    AbortAsked = true;
    SendEncoderCancel();
    PostTrace("WAVE ABORT REQUESTED");
}

// ---- preview ----------------------------------------------------------------

bool TPlatewiseFrm7::WavePreviewPlaying()
{
    return WavPlaying;
}

int32_t TPlatewiseFrm7::WavePreviewPosition() const
{
    // The device's played time is added to the point playback last started from. After a seek to
    // 30000 ms and 1500 ms of sound this gives 31500. The result is capped at the slider's
    // maximum, so with a 31000 ms file it is 31000.
    const int64_t played = WavSeekBase + (Waveout ? Waveout->PlayedMs() : 0);
    return int32_t(std::min<int64_t>(played, mmsWave ? mmsWave->maximum() : played));
}

void TPlatewiseFrm7::CloseWavePreview()
{
    vcl::silently([this] {
        if (Waveout && Waveout->IsOpen())
            Waveout->Close();
    });
}

void TPlatewiseFrm7::sbtnWavPlayClick()
{
    const std::string path = edWFN->text().toStdString();
    if (!fileExists(path))
        return;
    // WavPlaying stays true during a pause, so one button can serve as play, pause and resume:
    // this branch handles the last two and never reopens the file.
    if (WavPlaying) {
        if (WavPaused)
            Waveout->Restart();
        else
            Waveout->Pause();
        return;
    }
    vcl::silently([this] {
        bool readerPlays = false;
        // The drive is asked directly as well as the CD flags, so a disc that is playing or paused
        // is stopped even when the flags do not say so. An unavailable drive is not asked for its
        // status.
        if (CD1 && !CD1->Unavailable()) {
            const audio::TMMDriveStatus status = CD1->GetDeviceStatus();
            readerPlays = status == audio::dsPlaying || status == audio::dsPaused;
        }
        if (readerPlays || CDPlaying || CDPaused)
            CDStopClick();
    });
    vcl::silently([this] { StopRAPlay(); });
    try {
        if (Waveout->IsOpen())
            Waveout->Close();
        // A name given again is opened afresh: the file may have changed.
        WaveFilePlayer->Wave().SetFileName({});
        WaveFilePlayer->Wave().SetFileName(path);
        // Must be back at 0 before Start, or the first timer ticks would add the last seek of the
        // previous playback to the new position.
        WavSeekBase = 0;
        const int32_t end = WaveFilePlayer->Wave().GetEndPos();
        // Keeps the range at least 1 wide, so an empty or extremely short file still gives the
        // slider a usable maximum.
        mmsWave->setMaximum(std::max(end, 1));
        Waveout->Start();
        // Leaving here matters: enabling Stop and the timer now would undo the reset that
        // WaveoutStop has done and leave the timer running with nothing to follow.
        if (!Waveout->IsOpen())
            return; // nothing to play: it has stopped already
        sbtnWavStop->setEnabled(true);
        tmrWavePos.setEnabled(true);
        lblTotTime->setText(qs(SecondsToTimeText(end / 1000)));
        mmsWave->setEnabled(true);
        sbtnWavPlay->setIcon(sbtnPause ? sbtnPause->icon() : vcl::styleIcon(this, QStyle::SP_MediaPause));
    } catch (...) {
        ShowMsg(qs(vcl::exceptionText(std::current_exception())), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
    }
}

void TPlatewiseFrm7::sbtnWavStopClick()
{
    // The slider, icon, hint and timer are not touched here; putting them back is the work of
    // WaveoutStop.
    Waveout->Close();
    sbtnWavStop->setEnabled(false);
}

void TPlatewiseFrm7::tmrWavePosTimer()
{
    // During a drag the timer must not move the slider, or it would pull the handle away from the
    // user's mouse.
    if (WavSeeking || !mmsWave)
        return;
    mmsWave->setValue(WavePreviewPosition());
    lblPosTime->setText(qs(SecondsToTimeText(mmsWave->value() / 1000)));
}

void TPlatewiseFrm7::mmsWaveTrack()
{
    // Dragging changes only the time label. The sound goes on from the old place until the button
    // is released and mmsWaveTrackEnd performs the seek.
    WavSeeking = true;
    lblPosTime->setText(qs(SecondsToTimeText(mmsWave->sliderPosition() / 1000)));
}

void TPlatewiseFrm7::mmsWaveTrackEnd()
{
    if (Waveout->IsOpen()) {
        const int32_t target = mmsWave->sliderPosition();
        // The reader is moved first and the wave-out told afterwards, so it goes on with data from
        // the new place. WavSeekBase takes the same target, which WavePreviewPosition needs in
        // order to count on from there.
        WaveFilePlayer->Wave().SetPosition(target);
        WavSeekBase = target;
        Waveout->Reposition();
    }
    // Cleared only after the seek, so the next timer tick computes its value from the new base and
    // does not jump back.
    WavSeeking = false;
    // Letting go of the slider while paused resumes playback from the new position.
    if (WavPaused)
        Waveout->Restart();
}

void TPlatewiseFrm7::WaveoutStart()
{
    WavPlaying = true;
    WavPaused = false;
    // Borrows the picture from the player's pause button when there is one, and otherwise takes
    // the style's standard icon.
    sbtnWavPlay->setIcon(sbtnPause ? sbtnPause->icon() : vcl::styleIcon(this, QStyle::SP_MediaPause));
    vcl::setHint(sbtnWavPlay, QStringLiteral("Pause|Play Wav file play"));
}

void TPlatewiseFrm7::WaveoutPause()
{
    sbtnWavPlay->setIcon(sbtnPlay ? sbtnPlay->icon() : vcl::styleIcon(this, QStyle::SP_MediaPlay));
    vcl::setHint(sbtnWavPlay, QStringLiteral("Resume|Resume Wav file play"));
    // WavPlaying is deliberately left true, since sbtnWavPlayClick needs both flags to tell a
    // pause from a stop.
    WavPaused = true;
}

void TPlatewiseFrm7::WaveoutRestart()
{
    WavPaused = false;
    WavPlaying = true;
    sbtnWavPlay->setIcon(sbtnPause ? sbtnPause->icon() : vcl::styleIcon(this, QStyle::SP_MediaPause));
    vcl::setHint(sbtnWavPlay, QStringLiteral("Pause|Play Wav file play"));
}

void TPlatewiseFrm7::WaveoutStop()
{
    // The timer goes off before the slider is set to 0, so that no later tick writes an old
    // position back into it.
    tmrWavePos.setEnabled(false);
    mmsWave->setValue(0);
    mmsWave->setEnabled(false);
    lblPosTime->setText(QStringLiteral("0:00"));
    sbtnWavStop->setEnabled(false);
    WavPlaying = WavPaused = false;
    sbtnWavPlay->setIcon(sbtnPlay ? sbtnPlay->icon() : vcl::styleIcon(this, QStyle::SP_MediaPlay));
    // The file may have been removed or the field reset to "..." in the meantime, so Play comes
    // back only if the path still names an existing file.
    sbtnWavPlay->setEnabled(fileExists(edWFN->text().toStdString()));
    vcl::setHint(sbtnWavPlay, QStringLiteral("Play Wav|Play selected Wav file"));
    if (MMSpectrum1)
        MMSpectrum1->Clear();
}

void TPlatewiseFrm7::WaveoutClose()
{
    // Clears just the flags, so that the next click on Play opens the file anew instead of trying
    // to pause a closed device.
    WavPlaying = WavPaused = false;
}
