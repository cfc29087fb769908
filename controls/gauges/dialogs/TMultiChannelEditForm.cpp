/*
 * Builds the channel lines of the multi-channel dialogs and carries edits to the preview that a
 * derived form supplies through ReadoutPreview(). The constructor leaves GroupBox1 for the derived
 * form to place, and WireReadoutControls must run before LoadReadoutControls, which uses the
 * controls stored there. A load fills the fields under IsLoading and ends with FinishLoading.
 * After that, edits go straight to the preview, and Timer1Timer moves its values for the demo.
 */
#include "controls/gauges/dialogs/TMultiChannelEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKVReadoutGauge.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/StringList.h"

TMultiChannelEditForm::TMultiChannelEditForm(QWidget *owner, const QString &caption, int mainWidth,
                                             int advancedWidth, int previewMinWidth, int clientHeight,
                                             TRangeEditor::Options options, bool lineColors)
    : TRangeEditForm(owner, caption, mainWidth, advancedWidth, previewMinWidth, clientHeight, 100, options)
{
    GroupBox1 = new QGroupBox(QStringLiteral("Channel Info"), MainPanel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *group = new QVBoxLayout(GroupBox1);
    group->setContentsMargins(6, 6, 6, 6);
    group->setSpacing(3);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Channels"), GroupBox1));
    ComboBoxLines = new QComboBox(GroupBox1);
    ComboBoxLines->setObjectName(QStringLiteral("ComboBoxLines"));
    for (int i = 1; i <= kLines; ++i)
        ComboBoxLines->addItem(QString::number(i));
    ComboBoxLines->setFixedWidth(48);
    countRow->addWidget(ComboBoxLines);
    countRow->addStretch(1);
    group->addLayout(countRow);

    // Columns line up through fixed widths shared by the heading and every line.
    const int numberWidth = 16;
    const int labelWidth = lineColors ? 95 : 120;
    const int colorWidth = 90;
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    // Skips the line number's width and the gap after it, so that "Channels" starts above the
    // channel boxes.
    heading->addSpacing(numberWidth + heading->spacing());
    heading->addWidget(new QLabel(QStringLiteral("Channels"), GroupBox1), 1);
    auto *labelsHeading = new QLabel(QStringLiteral("Labels"), GroupBox1);
    labelsHeading->setFixedWidth(labelWidth);
    heading->addWidget(labelsHeading);
    if (lineColors) {
        auto *colorsHeading = new QLabel(QStringLiteral("Colors"), GroupBox1);
        colorsHeading->setFixedWidth(colorWidth);
        heading->addWidget(colorsHeading);
    }
    group->addLayout(heading);
    for (int i = 0; i < kLines; ++i) {
        auto *line = new QWidget(GroupBox1);
        line->setObjectName(QStringLiteral("ChannelPanel%1").arg(i + 1));
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *number = new QLabel(QStringLiteral("%1:").arg(i + 1), line);
        number->setFixedWidth(numberWidth);
        layout->addWidget(number);
        Channel[i] = new QComboBox(line);
        Channel[i]->setObjectName(QStringLiteral("Channel%1").arg(i + 1));
        Channel[i]->setMinimumWidth(60);
        layout->addWidget(Channel[i], 1);
        ChannelLabel[i] = new QLineEdit(QStringLiteral("Title%1").arg(i), line);
        ChannelLabel[i]->setObjectName(QStringLiteral("ChannelLabel%1").arg(i + 1));
        ChannelLabel[i]->setFixedWidth(labelWidth);
        layout->addWidget(ChannelLabel[i]);
        // Without line colours the ColorBox entries stay null.
        if (lineColors) {
            ColorBox[i] = new TColorBox(line);
            ColorBox[i]->setObjectName(QStringLiteral("ColorBox%1").arg(i + 1));
            ColorBox[i]->setFixedWidth(colorWidth);
            layout->addWidget(ColorBox[i]);
        }
        group->addWidget(line);
        ChannelPanel[i] = line;
        // The count box starts on its first item, 1, so only the first line is visible at first.
        if (i > 0)
            line->hide();
        connect(ChannelLabel[i], &QLineEdit::textChanged, this, [this] { ChannelLabelChange(); });
    }
    // The activated signal comes only from a user's choice, so FinishLoading calls the rule
    // itself.
    connect(ComboBoxLines, qOverload<int>(&QComboBox::activated), this, [this] { ComboBoxLinesChange(); });
    connect(Ranges->Timer3, &QTimer::timeout, this, [this] { RelayoutLines(); });
    DemoRising.fill(false);
}

std::vector<QComboBox *> TMultiChannelEditForm::ChannelBoxes() const
{
    return {Channel.begin(), Channel.end()};
}

// Turns the list index into a count and shows as many lines. Index 2 means 3 channels: panels 1
// and 2 are shown, 3 and 4 hidden. Panel 0 is left out of the loop because the smallest count is
// one.
void TMultiChannelEditForm::ComboBoxLinesChange()
{
    const int index = ComboBoxLines->currentIndex();
    TGDIplusKVMainGauge *p = PreviewGauge();
    if (index < 0 || !p)
        return;
    p->SetNumChannels(index + 1);
    for (int i = 1; i < kLines; ++i)
        ChannelPanel[i]->setVisible(i <= index);
}

// Runs when Ranges->Timer3 fires. Hiding the lines and showing them again makes the layout place
// them anew. Without a selection the index is -1, and max(-1, 0) + 1 still shows one line.
void TMultiChannelEditForm::RelayoutLines()
{
    for (QWidget *line : ChannelPanel)
        line->hide();
    const int count = std::max(ComboBoxLines->currentIndex(), 0) + 1;
    for (int i = 0; i < count; ++i)
        ChannelPanel[i]->show();
    ComboBoxLines->hide();
    ComboBoxLines->show();
}

// Sends all five texts, those of hidden lines too, so title i belongs to line i whatever the
// count. The IsLoading test keeps half-filled fields from replacing the preview's titles during
// LoadLines.
void TMultiChannelEditForm::ChannelLabelChange()
{
    if (IsLoading || !PreviewGauge())
        return;
    TStringList titles;
    for (QLineEdit *label : ChannelLabel)
        titles.Add(ToCp1252(label->text()));
    ReadoutPreview()->SetTitle2(titles);
}

void TMultiChannelEditForm::LoadLines(const TStringList &titles)
{
    for (int i = 0; i < kLines; ++i)
        SetEditText(ChannelLabel[i], i < titles.Count() ? FromCp1252(titles[i]) : QString());
}

// Line i gets the value i + 1, so three lines start at 1, 2 and 3. All of them fall first, as
// DemoRising is false.
void TMultiChannelEditForm::StartDemo()
{
    TGDIplusKVReadoutGauge *p = ReadoutPreview();
    if (!p)
        return;
    for (int i = 0; i < std::min(p->GetNumChannels(), kLines); ++i)
        p->SetCurValue(i, i + 1);
    DemoRising.fill(false);
}

// Moves each line by 0.1 a tick and picks the next direction after the step. With a range of 0 to
// 3, a line at 5 goes to 4.9, stays falling and so drops into the range. The min keeps the index
// inside DemoRising if the gauge has more than five channels.
void TMultiChannelEditForm::Timer1Timer()
{
    TGDIplusKVReadoutGauge *p = ReadoutPreview();
    if (!p)
        return;
    for (int i = 0; i < std::min(p->GetNumChannels(), kLines); ++i) {
        const double value = p->GetCurValue(i) + (DemoRising[i] ? 0.1 : -0.1);
        p->SetCurValue(i, value);
        if (value <= p->GetMinimumValue())
            DemoRising[i] = true;
        else if (value >= p->GetMaximumValue())
            DemoRising[i] = false;
    }
    DemoTicked();
}

TGDIplusKVMainGauge *TMultiChannelEditForm::PreviewGauge() const { return ReadoutPreview(); }

// Keeps a copy of the struct because the handlers outlive the argument, which TMultibarEditForm
// passes as a temporary. The preview is fetched at each event, since a load can replace it.
void TMultiChannelEditForm::WireReadoutControls(const ReadoutControls &controls)
{
    m_readout = controls;
    m_readout.border->OnChange = [this](QObject *) {
        if (TGDIplusKVReadoutGauge *p = ReadoutPreview())
            p->SetFBorderSize(m_readout.border->GetValueCurrent() * 0.01);
    };
    m_readout.readout->OnChange = [this](QObject *) {
        if (TGDIplusKVReadoutGauge *p = ReadoutPreview())
            p->GetDigTemp()->SetHeight(m_readout.readout->GetValueCurrent() * 0.01);
    };
    connect(m_readout.showReadout, &QCheckBox::clicked, this, [this] {
        if (TGDIplusKVReadoutGauge *p = ReadoutPreview())
            p->SetFShowDigital(m_readout.showReadout->isChecked());
    });
    auto onColour = [this](TColorBox *box, void (TGDIplusKVReadoutGauge::*apply)(TColor)) {
        box->OnChange = [this, apply](TColorBox *sender) {
            TGDIplusKVReadoutGauge *p = ReadoutPreview();
            if (p && (!m_readout.needSelection || sender->HasSelection()))
                (p->*apply)(sender->Selected());
        };
    };
    onColour(m_readout.background, &TGDIplusKVReadoutGauge::SetFColorInside);
    onColour(m_readout.shade, &TGDIplusKVReadoutGauge::SetShadeColor);
    auto onFont = [this](QPushButton *button, const TFont &(TGDIplusKVReadoutGauge::*get)() const,
                         void (TGDIplusKVReadoutGauge::*set)(const TFont &)) {
        connect(button, &QPushButton::clicked, this, [this, get, set] {
            TGDIplusKVReadoutGauge *p = ReadoutPreview();
            if (!p)
                return;
            TFont font = (p->*get)();
            if (RunFontDialog(this, font))
                (p->*set)(font);
        });
    };
    onFont(m_readout.titleFont, &TGDIplusKVReadoutGauge::GetTitleFont, &TGDIplusKVReadoutGauge::SetFTitleFont);
    onFont(m_readout.numberFont, &TGDIplusKVReadoutGauge::GetLabelValueFont,
           &TGDIplusKVReadoutGauge::SetFLabelValueFont);
}

// Call only with a preview loaded and the controls wired. A count of 1 to 5 selects index count -
// 1; another count clears the selection, and ComboBoxLinesChange then leaves the preview's count
// alone.
void TMultiChannelEditForm::LoadReadoutControls()
{
    const TGDIplusKVReadoutGauge *p = ReadoutPreview();
    m_readout.background->Select(p->GetColorBackground());
    m_readout.shade->Select(p->GetColorShade());
    const int lines = p->GetNumChannels();
    SetItemIndex(ComboBoxLines, lines >= 1 && lines <= kLines ? lines - 1 : -1);
    SetChecked(m_readout.showReadout, p->GetShowDigitalDisp());
    LoadSlider(m_readout.border, 2, 18, SliderPosition(p->GetBorderSize(), 100.0));
    LoadSlider(m_readout.readout, 5, 15, SliderPosition(p->GetDigTemp()->GetHeight(), 100.0));
}

// The demo box is cleared before CheckBoxDemoClick, so that the handler finds it off. Initializing
// must be reset before DrawMainGauge, or the one drawing of the load would still be held back.
// IsLoaded comes last, when controls and preview agree.
void TMultiChannelEditForm::FinishLoading()
{
    StartDemo();
    ComboBoxLinesChange();
    Ranges->ComboBoxRangesChange();
    SetChecked(CheckBoxDemo, false);
    CheckBoxDemoClick();
    IsLoading = false;
    ReadoutPreview()->Initializing = false;
    ReadoutPreview()->DrawMainGauge();
    IsLoaded = true;
}
