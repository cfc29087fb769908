// The ShowConfig of each gauge kind: the show protocol of its settings
// dialog and the copy of the edited settings from the dialog's preview into
// the gauge after OK. Kept beside the dialogs rather than in the kinds' own
// sources because it is the dialogs' half of the protocol; as members of the
// kinds they read the preview's settings directly.

#include <type_traits>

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

// Steps 1 to 5 of the protocol, the refresh period of step 6 and the channel
// choice. The edited preview when the user pressed OK and the period was a
// number (the gauge then has it and the channels), else null.
template <typename Form, typename Gauge>
const Gauge *EditedPreview(Gauge &gauge, QWidget *editorPanel, const TStringList *channelNames)
{
    Form &form = GaugeEditFormOf<Form>(gauge);
    if (const auto *panel = dynamic_cast<const TGDIplusEditorPanel *>(editorPanel))
        gauge.SetBackgroundColor(panel->GetColor());
    form.LoadFromGauge(&gauge);
    form.FillChannelBoxes(channelNames, gauge.ChannelNames.get());
    if (form.Execute() != mrOk)
        return nullptr;
    int period = 0;
    if (!form.RefreshPeriod(period)) {
        ShowConvertError(&form, "'" + ToCp1252(form.RefreshRate->currentText()) + "' is not a valid integer value");
        return nullptr;
    }
    gauge.SetRefreshRate(period);
    if constexpr (std::is_base_of_v<TMultiChannelEditForm, Form>)
        TakeFiveChannels(gauge, form.ChannelBoxes());
    else
        TakeSingleChannel(gauge, form.ChannelComboBox);
    return form.GetPreview();
}

// Copies each listed setting of the dialog's preview into the gauge.
template <typename Gauge, typename... Member>
void TakeFields(Gauge &gauge, const Gauge &preview, Member... members)
{
    ((gauge.*members = preview.*members), ...);
}

} // namespace

bool TGDIplusKVGauge::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    const TGDIplusKVGauge *edited = EditedPreview<TRGaugeEditForm>(*this, editorPanel, channelNames);
    if (!edited)
        return false;
    const TGDIplusKVGauge &P = *edited;
    using G = TGDIplusKVGauge;
    TakeFields(*this, P, &G::MinimumValue, &G::MaximumValue, &G::Title, &G::TitleLower, &G::MarkerValue,
               &G::ShowDigitalDisp, &G::ShowHiCautionArc, &G::ShowHiDangerArc, &G::ColorBackground, &G::ColorShade,
               &G::ColorTickMarks, &G::OpacityCaution, &G::OpacityDanger, &G::Color1, &G::Color2);
    m_digitalDisplay->SetHeight(P.m_digitalDisplay->GetHeight());
    SetTtlUprFont(&P.TitleUpperFont);
    SetTtlLwrFont(&P.TitleLowerFont);
    SetLblValFont(&P.LabelValueFont);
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
    const TGDIplusKV7SegDisp *edited = EditedPreview<TDisplayEditForm>(*this, editorPanel, channelNames);
    if (!edited)
        return false;
    const TGDIplusKV7SegDisp &P = *edited;
    using G = TGDIplusKV7SegDisp;
    TakeBandsFrom(P);
    TakeFields(*this, P, &G::ShowBorder, &G::DigitsDiplayed, &G::Precision, &G::DisplayStyle, &G::ColorBorder,
               &G::ColorLabelTab, &G::LabelBorder, &G::ColorBackground, &G::ColorDigitOff, &G::BorderSize,
               &G::SegmentSize, &G::ShowSegGap);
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
    const TGDIplusKVLabelLED *edited = EditedPreview<TLEDEditForm>(*this, editorPanel, channelNames);
    if (!edited)
        return false;
    const TGDIplusKVLabelLED &P = *edited;
    using G = TGDIplusKVLabelLED;
    TakeBandsFrom(P);
    TakeFields(*this, P, &G::LEDGammaCorrection, &G::LEDStyle, &G::ShowBorder, &G::BorderSize, &G::ColorBorder,
               &G::ColorLabelTab, &G::LabelBorder);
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
    const TGDIplusKVMultiBar *edited = EditedPreview<TMultibarEditForm>(*this, editorPanel, channelNames);
    if (!edited)
        return false;
    const TGDIplusKVMultiBar &P = *edited;
    using G = TGDIplusKVMultiBar;
    SetFTitleFont(P.TitleFont);
    SetFLabelValueFont(P.LabelValueFont);
    TitleSecondary.Assign(P.TitleSecondary);
    TakeBandsFrom(P);
    TakeFields(*this, P, &G::Title, &G::ColorBackground, &G::ColorShade, &G::NumChannels, &G::ShowDigitalDisp,
               &G::BorderSize, &G::Orientation, &G::Show3DBars);
    DigitalDisplay->SetHeight(P.DigitalDisplay->GetHeight());
    const bool vertical = Orientation == boVertical;
    Constraints.MinWidth = vertical ? 100 : 200;
    Constraints.MinHeight = vertical ? 200 : 100;
    DrawMainGauge();
    update();
    return true;
}

bool TGDIplusKVTrendLite::ShowConfig(QWidget *editorPanel, const TStringList *channelNames)
{
    const TGDIplusKVTrendLite *edited = EditedPreview<TTrendEditForm>(*this, editorPanel, channelNames);
    if (!edited)
        return false;
    const TGDIplusKVTrendLite &P = *edited;
    using G = TGDIplusKVTrendLite;
    TitleSecondary.Assign(P.TitleSecondary);
    TakeBandsFrom(P);
    TakeFields(*this, P, &G::Title, &G::ShowDashedGrid, &G::ShowDigitalDisp, &G::Padding, &G::NumChannels,
               &G::ColorBackground, &G::ColorShade, &G::BorderSize, &G::TraceColors);
    SetFTitleFont(P.TitleFont);
    SetFLabelValueFont(P.LabelValueFont);
    if (ShowDigitalDisp)
        DigitalDisplay->SetHeight(P.DigitalDisplay->GetHeight());
    SetSeconds(P.Seconds);
    DrawMainGauge();
    update();
    return true;
}
