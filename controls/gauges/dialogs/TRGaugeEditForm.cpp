/*
 * Builds the settings dialog of a round gauge and ties its controls to a preview gauge.
 * LoadFromGauge makes the preview from the given gauge and fills the controls from it; until then
 * the handlers set up in the constructor find no preview and do nothing. After that they write
 * edits straight to the preview, and no setter is called here on the gauge passed in. Min and Max
 * are checked against each other when either field is left, and the demo timer sweeps the
 * preview's value up and down between them.
 */
#include "controls/gauges/dialogs/TRGaugeEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/SysUtils.h"

// The main panel is filled first, then the advanced panel, and the handlers are connected last,
// when the controls they read exist. The widgets belong to their Qt parents, which delete them.
TRGaugeEditForm::TRGaugeEditForm(QWidget *owner)
    : TGaugeEditForm(owner, QStringLiteral("Round Gauge Configuration Form"), 217, 416, 330, 420, 100)
{
    setObjectName(QStringLiteral("RGaugeEditForm"));
    // The member is taken by reference to a pointer, so the new field lands in the form's own
    // variable.
    auto edit = [this](QLineEdit *&field, const char *name) {
        field = new QLineEdit(MainPanel);
        field->setObjectName(QString::fromLatin1(name));
    };
    edit(EditMin, "EditMin");
    edit(EditMax, "EditMax");
    edit(EditTitleUpper, "EditTitleUpper");
    edit(EditTitleLower, "EditTitleLower");
    ChannelComboBox = new QComboBox(MainPanel);
    ChannelComboBox->setObjectName(QStringLiteral("ChannelComboBox"));
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("Min"), EditMin);
    fields->addRow(QStringLiteral("Max"), EditMax);
    fields->addRow(QStringLiteral("Upper Title"), EditTitleUpper);
    fields->addRow(QStringLiteral("Lower Title"), EditTitleLower);
    fields->addRow(QStringLiteral("Channel:"), ChannelComboBox);
    MainLayout()->addLayout(fields);
    CheckBoxCaution = new QCheckBox(QStringLiteral("Show Caution"), MainPanel);
    CheckBoxCaution->setObjectName(QStringLiteral("CheckBoxCaution"));
    CheckBoxDanger = new QCheckBox(QStringLiteral("Show Danger"), MainPanel);
    CheckBoxDanger->setObjectName(QStringLiteral("CheckBoxDanger"));
    MainLayout()->addWidget(CheckBoxCaution);
    MainLayout()->addWidget(CheckBoxDanger);
    FinishPanels();

    // Advanced panel: sliders, style and fonts on the left, the colours on the right.
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    // MakeSlider is not told the panel, so the bar is given AdvancedPanel as its parent before it
    // joins that panel's layout.
    auto slider = [&](TKVGradProgressBar *&bar, const char *name, const char *caption) {
        bar = MakeSlider(name);
        bar->setParent(AdvancedPanel);
        left->addWidget(new QLabel(QString::fromLatin1(caption), AdvancedPanel));
        left->addWidget(bar);
    };
    slider(TrackBarDisplay, "TrackBarDisplay", "Digital Display Size");
    slider(TrackBarCaution, "TrackBarCaution", "Caution Opacity");
    slider(TrackBarDanger, "TrackBarDanger", "Danger Opacity");
    slider(TrackBar2, "TrackBar2", "Border Size");
    ComboStyle = new QComboBox(AdvancedPanel);
    ComboStyle->setObjectName(QStringLiteral("ComboStyle"));
    // The order counts: index 0 is read as gmFull and index 1 as gmHalf, both in the handler below
    // and in LoadFromGauge.
    ComboStyle->addItems({QStringLiteral("Full"), QStringLiteral("Half")});
    auto *style = new QHBoxLayout;
    style->addWidget(new QLabel(QStringLiteral("Style"), AdvancedPanel));
    style->addWidget(ComboStyle, 1);
    left->addLayout(style);
    CheckBoxDisplay = new QCheckBox(QStringLiteral("Show Digital Display"), AdvancedPanel);
    CheckBoxDisplay->setObjectName(QStringLiteral("CheckBoxDisplay"));
    left->addWidget(CheckBoxDisplay);
    auto button = [&](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QString::fromLatin1(caption), AdvancedPanel);
        b->setObjectName(QString::fromLatin1(name));
        left->addWidget(b);
    };
    button(Button4, "Button4", "Upper Title Font");
    button(Button5, "Button5", "Lower Title Font");
    button(Button6, "Button6", "Number Font");
    left->addStretch(1);
    columns->addLayout(left, 1);

    GroupColors = new QGroupBox(QStringLiteral("Gauge Colors"), AdvancedPanel);
    // The object name differs from the member's name, so a lookup with findChild has to ask for
    // "GroupBox1".
    GroupColors->setObjectName(QStringLiteral("GroupBox1"));
    auto *colors = new QFormLayout(GroupColors);
    auto colour = [&](TColorBox *&box, const char *name, const char *caption) {
        box = new TColorBox(GroupColors);
        box->setObjectName(QString::fromLatin1(name));
        colors->addRow(QString::fromLatin1(caption), box);
    };
    colour(ColorBoxHub, "ColorBoxHub", "Hub Color");
    colour(ColorBoxNeedle, "ColorBoxNeedle", "Needle Color");
    colour(ColorBoxCaution, "ColorBoxCaution", "Caution Color");
    colour(ColorBoxDanger, "ColorBoxDanger", "Danger Color");
    colour(ColorShade, "ColorShade", "Shade Color");
    colour(ColorBackground, "ColorBackground", "Background Color");
    colour(ColorTicks, "ColorTicks", "Tick Color");
    auto *right = new QVBoxLayout;
    right->addWidget(GroupColors);
    right->addStretch(1);
    columns->addLayout(right, 1);
    // Position 0 puts the two columns above whatever the advanced layout already holds.
    AdvancedLayout()->insertLayout(0, columns);

    // Every edit goes to the preview at once.
    OnFieldExit(EditMin, [this] {
        // Text that is not a number makes StrToFloat throw, and the exception must not escape into
        // Qt's event handling. Both limits are converted before either is changed, so after an
        // error the preview still has its old ones.
        try {
            EditMinExit();
        } catch (const EConvertError &e) {
            ShowConvertError(this, e.what());
        }
    });
    OnFieldExit(EditMax, [this] {
        try {
            EditMaxExit();
        } catch (const EConvertError &e) {
            ShowConvertError(this, e.what());
        }
    });
    // textChanged fires on each keystroke and also on setText, so the title in the preview follows
    // the typing without waiting for the field to be left.
    connect(EditTitleUpper, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetTitle(ToCp1252(EditTitleUpper->text()));
    });
    connect(EditTitleLower, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetLowerTitle(ToCp1252(EditTitleLower->text()));
    });
    // activated is sent only when the user picks an entry, so filling or selecting from code does
    // not change the preview's channel.
    connect(ChannelComboBox, qOverload<int>(&QComboBox::activated), this, [this] { ChannelComboBoxSelect(); });
    // clicked is not sent by setChecked, so ticking the box from code while a gauge is loaded does
    // not write back to the preview.
    connect(CheckBoxCaution, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetHiCautionArc(CheckBoxCaution->isChecked());
    });
    connect(CheckBoxDanger, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetHiDangerArc(CheckBoxDanger->isChecked());
    });
    connect(CheckBoxDisplay, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetEnable7Seg(CheckBoxDisplay->isChecked());
    });
    // The slider counts hundredths: position 10 gives a height of 0.10.
    TrackBarDisplay->OnChange = [this](QObject *) {
        if (Preview)
            Preview->DigitalDisplay()->SetHeight(TrackBarDisplay->GetValueCurrent() * 0.01);
    };
    // One slider step is 12 units of opacity, so position 10 sets 120. LoadFromGauge has to use
    // the inverse factor, 1/12.
    TrackBarCaution->OnChange = [this](QObject *) {
        if (Preview)
            Preview->SetCautionOpacity(TrackBarCaution->GetValueCurrent() * 12);
    };
    TrackBarDanger->OnChange = [this](QObject *) {
        if (Preview)
            Preview->SetDangerOpacity(TrackBarDanger->GetValueCurrent() * 12);
    };
    // The slider runs against the stored number: position 5 sets (100 - 5) * 0.01 = 0.95, and
    // position 18 sets 0.82.
    TrackBar2->OnChange = [this](QObject *) {
        if (Preview)
            Preview->SetBorderSize((100 - TrackBar2->GetValueCurrent()) * 0.01);
    };
    connect(ComboStyle, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (Preview && index >= 0)
            Preview->SetGaugeMode(index == 0 ? gmFull : gmHalf);
    });
    connect(Button4, &QPushButton::clicked, this, [this] {
        if (!Preview)
            return;
        // The dialog works on a local copy of the font, and the preview gets it only when
        // RunFontDialog returns true.
        TFont font = Preview->GetTitleUpperFont();
        if (RunFontDialog(this, font))
            Preview->SetTtlUprFont(&font);
    });
    connect(Button5, &QPushButton::clicked, this, [this] {
        if (!Preview)
            return;
        TFont font = Preview->GetTitleLowerFont();
        if (RunFontDialog(this, font))
            Preview->SetTtlLwrFont(&font);
    });
    connect(Button6, &QPushButton::clicked, this, [this] {
        if (!Preview)
            return;
        TFont font = Preview->GetLabelValueFont();
        if (RunFontDialog(this, font))
            Preview->SetLblValFont(&font);
    });
    // The box keeps this handler after the constructor has returned, so the form pointer and the
    // function pointer are captured by value. A change that leaves the box without a selection is
    // ignored.
    auto onColour = [this](TColorBox *box, void (*apply)(TGDIplusKVGauge &, TColor)) {
        box->OnChange = [this, apply](TColorBox *sender) {
            if (Preview && sender->HasSelection())
                apply(*Preview, sender->Selected());
        };
    };
    // These lambdas capture nothing, which is what lets them convert to the plain function pointer
    // that onColour takes. The gauge has to come in as an argument.
    onColour(ColorBoxHub, [](TGDIplusKVGauge &g, TColor c) { g.Needle()->SetHubClr(c); });
    onColour(ColorBoxNeedle, [](TGDIplusKVGauge &g, TColor c) { g.Needle()->SetNdlClr(c); });
    onColour(ColorBoxCaution, [](TGDIplusKVGauge &g, TColor c) { g.SetColorCaution(c); });
    onColour(ColorBoxDanger, [](TGDIplusKVGauge &g, TColor c) { g.SetColorDanger(c); });
    onColour(ColorShade, [](TGDIplusKVGauge &g, TColor c) { g.SetColorShadeto(c); });
    onColour(ColorBackground, [](TGDIplusKVGauge &g, TColor c) { g.SetColorBackground(c); });
    onColour(ColorTicks, [](TGDIplusKVGauge &g, TColor c) { g.SetColorTicks(c); });
}

// The preview goes before the base class destroys the widgets. As a QObject it takes itself off
// its parent's child list, so it is not deleted a second time.
TRGaugeEditForm::~TRGaugeEditForm() { delete Preview; }

// Null until LoadFromGauge has run, so callers have to check.
TGDIplusKVMainGauge *TRGaugeEditForm::PreviewGauge() const { return Preview; }

// A round gauge shows a single channel, so the list has one entry.
std::vector<QComboBox *> TRGaugeEditForm::ChannelBoxes() const { return {ChannelComboBox}; }

// Can be called again for another gauge: the old preview is deleted and the demo starts afresh.
// The gauge must not be null, as it is read without a check.
void TRGaugeEditForm::LoadFromGauge(TGDIplusKVGauge *gauge)
{
    // While this is false MinMaxRuleApplies says no, so half-loaded limits, a new Min beside an
    // old Max, are not corrected against each other.
    IsLoaded = false;
    delete Preview;
    Preview = new TGDIplusKVGauge(ScrollBox1->Content(), gauge);
    // The loaded settings are drawn once, at the end, not by every field.
    Preview->Initializing = true;
    ShowPreview(Preview, gauge->GetBackgroundColor());
    DemoValue = 0.0;
    DemoRising = true;
    SetFieldNumber(EditMin, Preview->GetMinimumValue());
    SetFieldNumber(EditMax, Preview->GetMaximumValue());
    SetEditText(EditTitleUpper, FromCp1252(Preview->GetTitle()));
    SetEditText(EditTitleLower, FromCp1252(Preview->GetTitleLower()));
    SetChecked(CheckBoxCaution, Preview->GetShowHiCautionArc());
    SetChecked(CheckBoxDanger, Preview->GetShowHiDangerArc());
    SetChecked(CheckBoxDisplay, Preview->GetShowDigitalDisp());
    ColorBoxHub->Select(Preview->Needle()->GetHubColor());
    ColorBoxNeedle->Select(Preview->Needle()->GetColor());
    ColorBoxCaution->Select(Preview->GetColorHiCaution());
    ColorBoxDanger->Select(Preview->GetColorHiDanger());
    ColorShade->Select(Preview->GetColorShade());
    ColorBackground->Select(Preview->GetColorBackground());
    ColorTicks->Select(Preview->GetColorTickMarks());
    SelectRefreshRate(gauge->GetRefreshRate());
    // A mode other than gmFull is shown as "Half".
    SetItemIndex(ComboStyle, Preview->GetMode() == gmFull ? 0 : 1);
    // Each factor undoes the one in the slider's OnChange: a height of 0.10 belongs at position
    // 10, an opacity of 120 at 10, and a border size of 0.95 at (1 - 0.95) * 100 = 5. Change a
    // factor here and in the handler together, or loading and saving would shift the setting.
    LoadSlider(TrackBarDisplay, 5, 15, SliderPosition(Preview->DigitalDisplay()->GetHeight(), 100.0));
    LoadSlider(TrackBarCaution, 0, 12, SliderPosition(Preview->GetOpacityCaution(), 1.0 / 12.0));
    LoadSlider(TrackBarDanger, 0, 12, SliderPosition(Preview->GetOpacityDanger(), 1.0 / 12.0));
    LoadSlider(TrackBar2, 2, 18, SliderPosition(1.0 - Preview->GetBorderSize(), 100.0));
    SetChecked(CheckBoxDemo, false);
    // The handler is called directly, so the demo state follows the cleared box without relying on
    // a signal.
    CheckBoxDemoClick();
    // Has to be cleared before the redraw, which then shows all the loaded settings in one go.
    Preview->Initializing = false;
    Preview->RedrawGauge();
    IsLoaded = true;
}

// An empty field is left alone, because there is no number in it to compare and StrToFloat would
// throw.
bool TRGaugeEditForm::MinMaxRuleApplies() const
{
    return IsLoaded && !EditMin->text().isEmpty() && !EditMax->text().isEmpty();
}

// The field just left wins and the other limit gives way. With Max at 40, entering 50 as Min moves
// Max to 51.
void TRGaugeEditForm::EditMinExit()
{
    if (!Preview)
        return;
    if (MinMaxRuleApplies()) {
        const double mn = StrToFloat(FieldText(EditMin));
        const double mx = StrToFloat(FieldText(EditMax));
        // Equal limits count as out of order too. Max is raised in the preview before the new Min
        // is set below, so Min does not pass Max on the way.
        if (mx <= mn) {
            SetFieldNumber(EditMax, mn + 1);
            Preview->SetMaxValue(mn + 1);
        }
    }
    Preview->SetMinValue(LeadingFloat(EditMin));
}

// Mirror image of EditMinExit: with Min at 20, entering 10 as Max moves Min down to 9, and the
// preview gets the lower Min before the new Max.
void TRGaugeEditForm::EditMaxExit()
{
    if (!Preview)
        return;
    if (MinMaxRuleApplies()) {
        const double mn = StrToFloat(FieldText(EditMin));
        const double mx = StrToFloat(FieldText(EditMax));
        if (mx <= mn) {
            SetFieldNumber(EditMin, mx - 1);
            Preview->SetMinValue(mx - 1);
        }
    }
    Preview->SetMaxValue(LeadingFloat(EditMax));
}

// Only the first channel name is replaced; further names in the list stay as they are.
void TRGaugeEditForm::ChannelComboBoxSelect()
{
    if (!Preview || ChannelComboBox->currentIndex() < 0)
        return;
    const std::string name = ToCp1252(ChannelComboBox->currentText());
    // The list may be missing or empty, and index 0 can be assigned only when an entry exists.
    if (Preview->ChannelNames) {
        if (Preview->ChannelNames->Count() == 0)
            Preview->ChannelNames->Add(name);
        else
            (*Preview->ChannelNames)[0] = name;
    } else {
        Preview->ChannelNames = std::make_unique<TStringList>();
        Preview->ChannelNames->Add(name);
    }
    // The name was written into the list directly, not through a setter of the gauge, so the
    // redraw is asked for here.
    Preview->RedrawGauge();
}

// One demo tick: moves the value by a step, shows it, and then picks the direction of the next
// tick.
void TRGaugeEditForm::Timer1Timer()
{
    if (!Preview)
        return;
    // The step is 1% of Max, not of the span between the limits. With Max 200 it is 2, so the
    // climb from 0 takes about 100 ticks.
    const double step = 0.01 * Preview->GetMaximumValue();
    DemoValue += DemoRising ? step : -step;
    Preview->SetValue(DemoValue);
    // The limits are tested after the move, so the value can pass one by up to a step before it
    // turns.
    if (DemoValue >= Preview->GetMaximumValue())
        DemoRising = false;
    else if (DemoValue <= Preview->GetMinimumValue())
        DemoRising = true;
}
