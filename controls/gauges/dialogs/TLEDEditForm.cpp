/*
 * Builds the settings dialog of the LED gauge and applies edits to a preview copy of it.
 * LoadFromGauge replaces the preview with a fresh copy, fills the controls from it with drawing
 * held back, and draws once at the end. After that the controls' signals write straight to the
 * preview, which is null until the first load, so the handlers test it. The demo sweeps the
 * preview's display value up and down across the range boundaries, driven by the inherited timer.
 */
#include "controls/gauges/dialogs/TLEDEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"

namespace {

// The style box's items, in its order, with the shape each names.
constexpr TGaugeShape kStyleShapes[] = {gshapeRect, gshapeCircle, gshapeTriangle, gshapeDiamond, gshapeArrow};

} // namespace

// The answer is the shape's position in the style box, whose items must stay in the table's order.
// A shape outside the table gives -1, which the loader takes as a sign to leave the box alone.
int TLEDEditForm::StyleIndexOf(TGaugeShape shape)
{
    for (int i = 0; i < 5; ++i)
        if (kStyleShapes[i] == shape)
            return i;
    return -1;
}

// The index must be 0 to 4, as the table is read without a check; the style box's handler tests
// this before calling.
TGaugeShape TLEDEditForm::ShapeOfStyleIndex(int index) { return kStyleShapes[index]; }

// Four choices fold into two sides: Left (0) and Top (1) become loTop, Bottom (2) and Right (3)
// become loBottom.
TDirOrientation TLEDEditForm::OrientationOfIndex(int index) { return index <= 1 ? loTop : loBottom; }

TLEDEditForm::TLEDEditForm(QWidget *owner)
    : TLabelTabEditForm(owner, QStringLiteral("LED Configuration Form"), 217, 208, 388, 470, 100, {})
{
    setObjectName(QStringLiteral("LEDEditForm"));
    CheckBoxDemo->setObjectName(QStringLiteral("ShowDemo"));
    AddRangeBlock();
    EditLabel = new QLineEdit(MainPanel);
    EditLabel->setObjectName(QStringLiteral("EditLabel"));
    Button4 = new QPushButton(QStringLiteral("Label Font"), MainPanel);
    Button4->setObjectName(QStringLiteral("Button4"));
    ChannelComboBox = new QComboBox(MainPanel);
    ChannelComboBox->setObjectName(QStringLiteral("ChannelComboBox"));
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("Label Text:"), EditLabel);
    fields->addRow(QString(), Button4);
    fields->addRow(QStringLiteral("Channel:"), ChannelComboBox);
    MainLayout()->addLayout(fields);
    // Called once the main fields are in, so that the buttons land below them. The advanced
    // controls are built later and go in at position 0 of their layout, above the stretch and
    // refresh-rate row added here.
    FinishPanels();

    ComboBoxOrient = new QComboBox(AdvancedPanel);
    ComboBoxOrient->setObjectName(QStringLiteral("ComboBoxOrient"));
    ComboBoxOrient->addItems({QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Bottom"),
                              QStringLiteral("Right")});
    ColorBox1 = new TColorBox(AdvancedPanel);
    ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
    ComboBoxStyle = new QComboBox(AdvancedPanel);
    ComboBoxStyle->setObjectName(QStringLiteral("ComboBoxStyle"));
    ComboBoxStyle->addItems({QStringLiteral("Rectangle"), QStringLiteral("Circle"), QStringLiteral("Triangle"),
                             QStringLiteral("Diamond"), QStringLiteral("Arrow")});
    ColorBorder = new TColorBox(AdvancedPanel, TColorBox::cbStandardColors);
    ColorBorder->setObjectName(QStringLiteral("ColorBorder"));
    TrackBarBorder = MakeSlider("TrackBarBorder");
    // MakeSlider parents the slider to the form; moving it to the advanced panel makes it hide and
    // show with that panel.
    TrackBarBorder->setParent(AdvancedPanel);
    CheckBox1 = new QCheckBox(QStringLiteral("Show Border"), AdvancedPanel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    ShowLabelBorder = new QCheckBox(QStringLiteral("Show Label Border"), AdvancedPanel);
    ShowLabelBorder->setObjectName(QStringLiteral("ShowLabelBorder"));
    CheckBoxGamma = new QCheckBox(QStringLiteral("Gamma Correction"), AdvancedPanel);
    CheckBoxGamma->setObjectName(QStringLiteral("CheckBoxGamma"));
    auto *advanced = new QVBoxLayout;
    auto captioned = [&](const char *caption, QWidget *w) {
        advanced->addWidget(new QLabel(QString::fromLatin1(caption), AdvancedPanel));
        advanced->addWidget(w);
    };
    captioned("Label Orientation:", ComboBoxOrient);
    captioned("Label Tab Color:", ColorBox1);
    captioned("Style:", ComboBoxStyle);
    captioned("Color Border:", ColorBorder);
    captioned("Border Size:", TrackBarBorder);
    advanced->addWidget(CheckBox1);
    advanced->addWidget(ShowLabelBorder);
    advanced->addWidget(CheckBoxGamma);
    AdvancedLayout()->insertLayout(0, advanced);

    connect(EditLabel, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetLedLabel(ToCp1252(EditLabel->text()));
    });
    // The activated signal follows a user's choice, not setCurrentIndex, so correcting the box
    // inside the handler does not call it again. Picking Right (3), for example, sets loBottom and
    // moves the box to Bottom (2).
    connect(ComboBoxOrient, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!Preview || index < 0)
            return;
        const TDirOrientation orientation = OrientationOfIndex(index);
        Preview->SetLabelOrientation(orientation);
        // Show the side the tab is drawn on.
        ComboBoxOrient->setCurrentIndex(orientation == loTop ? 1 : 2);
    });
    connect(ComboBoxStyle, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (Preview && index >= 0 && index < 5)
            Preview->SetGaugeShape(ShapeOfStyleIndex(index));
    });
    connect(CheckBoxGamma, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetGammaCorrection(CheckBoxGamma->isChecked());
    });
    // The pointers are handed over by this call, so the six controls must have been created before
    // it.
    WireLabelTabControls({Button4, ColorBox1, ColorBorder, TrackBarBorder, CheckBox1, ShowLabelBorder});
}

// Runs before the base destructors delete the child widgets. Deleting the preview takes it off its
// Qt parent, so it is not deleted twice.
TLEDEditForm::~TLEDEditForm() { delete Preview; }

TGDIplusKVLabelTabGauge *TLEDEditForm::TabPreview() const { return Preview; }

void TLEDEditForm::LoadFromGauge(TGDIplusKVLabelLED *gauge)
{
    IsLoaded = false;
    // The dialog is reused, so the copy from an earlier showing is dropped here; edits that were
    // cancelled go with it.
    delete Preview;
    Preview = new TGDIplusKVLabelLED(ScrollBox1->Content(), gauge);
    // The loaded settings are drawn once, at the end, not by every field.
    Preview->Initializing = true;
    ShowPreview(Preview, gauge->GetBackgroundColor());
    ColorBox1->Select(Preview->GetColorLabelTab());
    ColorBorder->Select(Preview->GetColorBorder());
    SetChecked(CheckBox1, Preview->GetShowBorder());
    SetChecked(ShowLabelBorder, Preview->GetLabelBorder());
    SetChecked(CheckBoxGamma, Preview->GetLEDGammaCorrection());
    Ranges->Load();
    SelectRefreshRate(gauge->GetRefreshRate());
    SetItemIndex(ComboBoxOrient, Preview->GetLabelOrient() == loBottom ? 2 : 1);
    SetEditText(EditLabel, FromCp1252(Preview->GetLedLabel()));
    // The slider works in hundredths: a border size of 0.05 stands at 5, and the limits 2 and 18
    // correspond to 0.02 and 0.18.
    LoadSlider(TrackBarBorder, 2, 18, SliderPosition(Preview->GetBorderSize(), 100.0));
    const int style = StyleIndexOf(Preview->GetLEDStyle());
    if (style >= 0)
        SetItemIndex(ComboBoxStyle, style);
    Ranges->ComboBoxRangesChange();
    SetChecked(CheckBoxDemo, false);
    // Clearing the box from code does not fire its click handler, so the call is made by hand; it
    // stops a timer that may still be running.
    CheckBoxDemoClick();
    // The flag has to be cleared before the draw, which is the single one meant to show the loaded
    // settings.
    Preview->Initializing = false;
    Preview->DrawMainGauge();
    IsLoaded = true;
}

void TLEDEditForm::CheckBoxDemoClick()
{
    // The demo starts just below the first boundary, rising.
    if (CheckBoxDemo->isChecked()) {
        DemoRising = true;
        // With a first boundary of 20 the demo starts at 16, one step above the lower turning
        // point of 15 that Timer1Timer uses.
        if (Preview)
            Preview->SetDisplayValue(Preview->GetRange1() - 4);
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TLEDEditForm::Timer1Timer()
{
    if (!Preview)
        return;
    // One unit per tick, counted from the value the preview holds now, so the sweep carries on
    // from wherever that value stands.
    const double value = Preview->GetDisplayValue() + (DemoRising ? 1.0 : -1.0);
    Preview->SetDisplayValue(value);
    // The direction changes for the next tick, after this value has been shown. With boundaries 20
    // and 80 the sweep turns down at 85 and up again at 15. Both boundaries are read afresh on
    // each tick, so editing the ranges during the demo moves the turning points at once.
    if (value <= Preview->GetRange1() - 5)
        DemoRising = true;
    else if (value >= Preview->GetRange3() + 5)
        DemoRising = false;
}
