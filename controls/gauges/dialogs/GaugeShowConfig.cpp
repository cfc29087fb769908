// The ShowConfig of each gauge kind: the show protocol of its settings
// dialog and the copy of the edited settings from the dialog's preview into
// the gauge after OK. Kept beside the dialogs rather than in the kinds' own
// sources because it is the dialogs' half of the protocol; as members of the
// kinds they read the preview's settings directly.

#include <QComboBox>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "controls/gauges/dialogs/TDisplayEditForm.h"
#include "controls/gauges/dialogs/TLEDEditForm.h"
#include "controls/gauges/dialogs/TMultibarEditForm.h"
#include "controls/gauges/dialogs/TRGaugeEditForm.h"
#include "controls/gauges/dialogs/TTrendEditForm.h"
#include "platform/text/Text.h"

namespace {

// Steps 1 to 5 of the protocol and the refresh period of step 6. True when
// the user pressed OK and the period was a number (the gauge then has it).
template <typename Gauge, typename Form>
bool ShowDialog(Gauge &gauge, Form &form, QWidget *editorPanel, const TStringList *channelNames)
{
    if (const auto *panel = dynamic_cast<const TGDIplusEditorPanel *>(editorPanel))
        gauge.SetBackgroundColor(panel->GetColor());
    form.LoadFromGauge(&gauge);
    form.FillChannelBoxes(channelNames, gauge.ChannelNames.get());
    if (form.Execute() != mrOk)
        return false;
    int period = 0;
    if (!form.RefreshPeriod(period)) {
        ShowConvertError(&form, "'" + ToCp1252(form.RefreshRate->currentText()) + "' is not a valid integer value");
        return false;
    }
    gauge.SetRefreshRate(period);
    return true;
}

// A single-channel gauge takes the chosen name; with none chosen it keeps its list.
void TakeSingleChannel(TGDIplusKVMainGauge &gauge, const QComboBox *box)
{
    if (box->currentIndex() < 0)
        return;
    gauge.ChannelNames = std::make_unique<TStringList>();
    gauge.ChannelNames->Add(ToCp1252(box->currentText()));
}

// A multi-channel gauge always gets five names, empty for a line without a choice.
void TakeFiveChannels(TGDIplusKVMainGauge &gauge, const std::vector<QComboBox *> &boxes)
{
    gauge.ChannelNames = std::make_unique<TStringList>();
    for (const QComboBox *box : boxes)
        gauge.ChannelNames->Add(box->currentIndex() >= 0 ? ToCp1252(box->currentText()) : std::string());
}

} // namespace

bool TGDIplusKVGauge::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    auto &form = GaugeEditFormOf<TRGaugeEditForm>(*this);
    if (!ShowDialog(*this, form, editorPanel, channelNames))
        return false;
    TakeSingleChannel(*this, form.ChannelComboBox);
    const TGDIplusKVGauge &P = *form.GetPreview();
    MinimumValue = P.MinimumValue;
    MaximumValue = P.MaximumValue;
    Title = P.Title;
    TitleLower = P.TitleLower;
    MarkerValue = P.MarkerValue;
    ShowDigitalDisp = P.ShowDigitalDisp;
    m_digitalDisplay->SetHeight(P.m_digitalDisplay->GetHeight());
    ShowHiCautionArc = P.ShowHiCautionArc;
    ShowHiDangerArc = P.ShowHiDangerArc;
    ColorBackground = P.ColorBackground;
    ColorShade = P.ColorShade;
    ColorTickMarks = P.ColorTickMarks;
    SetTtlUprFont(&P.TitleUpperFont);
    SetTtlLwrFont(&P.TitleLowerFont);
    SetLblValFont(&P.LabelValueFont);
    OpacityCaution = P.OpacityCaution;
    OpacityDanger = P.OpacityDanger;
    Color1 = P.Color1;
    Color2 = P.Color2;
    SetBorderSize(P.BorderSize);
    m_needle->SetNdlClr(P.m_needle->GetColor());
    m_needle->SetHubClr(P.m_needle->GetHubColor());
    SetGaugeMode(P.Mode);
    RedrawGauge();
    update();
    return true;
}

bool TGDIplusKV7SegDisp::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    auto &form = GaugeEditFormOf<TDisplayEditForm>(*this);
    if (!ShowDialog(*this, form, editorPanel, channelNames))
        return false;
    TakeSingleChannel(*this, form.ChannelComboBox);
    const TGDIplusKV7SegDisp &P = *form.GetPreview();
    MinimumValue = P.MinimumValue;
    MaximumValue = P.MaximumValue;
    ShowBorder = P.ShowBorder;
    DigitsDiplayed = P.DigitsDiplayed;
    Precision = P.Precision;
    DisplayStyle = P.DisplayStyle;
    ColorBorder = P.ColorBorder;
    ColorLabelTab = P.ColorLabelTab;
    LabelBorder = P.LabelBorder;
    ColorBackground = P.ColorBackground;
    ColorDigitOff = P.ColorDigitOff;
    Color1 = P.Color1;
    Color2 = P.Color2;
    Color3 = P.Color3;
    Color4 = P.Color4;
    Range1 = P.Range1;
    Range2 = P.Range2;
    Range3 = P.Range3;
    NumRanges = P.NumRanges;
    BorderSize = P.BorderSize;
    SegmentSize = P.SegmentSize;
    ShowSegGap = P.ShowSegGap;
    // The label setters keep the display's own size as the preview's did,
    // so the gauge grows with a new label tab exactly as its preview.
    SetLabelFont(P.LabelFont);
    SetLabelOrientation(P.LabelOrient);
    SetDisplayLabel(P.Label);
    ResetFormatString();
    InitializeBitmaps();
    DrawMainGauge();
    update();
    return true;
}

bool TGDIplusKVLabelLED::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    auto &form = GaugeEditFormOf<TLEDEditForm>(*this);
    if (!ShowDialog(*this, form, editorPanel, channelNames))
        return false;
    TakeSingleChannel(*this, form.ChannelComboBox);
    const TGDIplusKVLabelLED &P = *form.GetPreview();
    Color1 = P.Color1;
    Color2 = P.Color2;
    Color3 = P.Color3;
    Color4 = P.Color4;
    Range1 = P.Range1;
    Range2 = P.Range2;
    Range3 = P.Range3;
    MaximumValue = P.MaximumValue;
    MinimumValue = P.MinimumValue;
    NumRanges = P.NumRanges;
    LEDGammaCorrection = P.LEDGammaCorrection;
    LEDStyle = P.LEDStyle;
    ShowBorder = P.ShowBorder;
    BorderSize = P.BorderSize;
    ColorBorder = P.ColorBorder;
    ColorLabelTab = P.ColorLabelTab;
    LabelBorder = P.LabelBorder;
    SetLabelFont(P.LabelFont);
    SetLabelOrientation(P.LabelOrient);
    SetLedLabel(P.Label);
    // The state follows the new bands: re-evaluate the value against them.
    const double value = DisplayValue;
    DisplayValue = value + 1.0;
    SetDisplayValue(value);
    DrawMainGauge();
    update();
    return true;
}

bool TGDIplusKVMultiBar::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    auto &form = GaugeEditFormOf<TMultibarEditForm>(*this);
    if (!ShowDialog(*this, form, editorPanel, channelNames))
        return false;
    TakeFiveChannels(*this, form.ChannelBoxes());
    const TGDIplusKVMultiBar &P = *form.GetPreview();
    SetFTitleFont(P.TitleFont);
    SetFLabelValueFont(P.LabelValueFont);
    Title = P.Title;
    ColorBackground = P.ColorBackground;
    ColorShade = P.ColorShade;
    TitleSecondary.Assign(P.TitleSecondary);
    Color1 = P.Color1;
    Color2 = P.Color2;
    Color3 = P.Color3;
    Color4 = P.Color4;
    Range1 = P.Range1;
    Range2 = P.Range2;
    Range3 = P.Range3;
    MinimumValue = P.MinimumValue;
    MaximumValue = P.MaximumValue;
    NumChannels = P.NumChannels;
    NumRanges = P.NumRanges;
    ShowDigitalDisp = P.ShowDigitalDisp;
    DigitalDisplay->SetHeight(P.DigitalDisplay->GetHeight());
    BorderSize = P.BorderSize;
    Orientation = P.Orientation;
    if (Orientation == boVertical) {
        Constraints.MinWidth = 100;
        Constraints.MinHeight = 200;
    } else {
        Constraints.MinWidth = 200;
        Constraints.MinHeight = 100;
    }
    Show3DBars = P.Show3DBars;
    DrawMainGauge();
    update();
    return true;
}

bool TGDIplusKVTrendLite::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    auto &form = GaugeEditFormOf<TTrendEditForm>(*this);
    if (!ShowDialog(*this, form, editorPanel, channelNames))
        return false;
    TakeFiveChannels(*this, form.ChannelBoxes());
    const TGDIplusKVTrendLite &P = *form.GetPreview();
    MinimumValue = P.MinimumValue;
    MaximumValue = P.MaximumValue;
    Title = P.Title;
    TitleSecondary.Assign(P.TitleSecondary);
    SetFTitleFont(P.TitleFont);
    SetFLabelValueFont(P.LabelValueFont);
    ShowDashedGrid = P.ShowDashedGrid;
    ShowDigitalDisp = P.ShowDigitalDisp;
    if (ShowDigitalDisp)
        DigitalDisplay->SetHeight(P.DigitalDisplay->GetHeight());
    Padding = P.Padding;
    Range1 = P.Range1;
    Range2 = P.Range2;
    Range3 = P.Range3;
    Color1 = P.Color1;
    Color2 = P.Color2;
    Color3 = P.Color3;
    Color4 = P.Color4;
    NumChannels = P.NumChannels;
    NumRanges = P.NumRanges;
    ColorBackground = P.ColorBackground;
    ColorShade = P.ColorShade;
    BorderSize = P.BorderSize;
    SetSeconds(P.Seconds);
    TraceColors = P.TraceColors;
    DrawMainGauge();
    update();
    return true;
}
