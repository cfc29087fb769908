/*
 * Edits a seven-segment display gauge through a preview copy, so that the gauge itself is not
 * changed while the user tries settings. The constructor builds the controls and connects them to
 * setters of the preview; LoadFromGauge replaces the preview and fills the controls from it, and
 * must run before the controls have any effect. On confirmation, ExtraOkCheck reduces a maximum
 * that the chosen digits cannot show. Timer1Timer moves the preview's value up and down between
 * its limits for the demo.
 */
#include "controls/gauges/dialogs/TDisplayEditForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "controls/gauges/dialogs/TUpDown.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/SysUtils.h"

TDisplayEditForm::TDisplayEditForm(QWidget *owner)
    : TLabelTabEditForm(owner, QStringLiteral("Digital Display Configuration Form"), 225, 288, 399, 560, 10, {})
{
    setObjectName(QStringLiteral("DisplayEditForm"));
    AddRangeBlock();
    LabelText = new QLineEdit(MainPanel);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setMaxLength(20);
    Button4 = new QPushButton(QStringLiteral("Label Font"), MainPanel);
    Button4->setObjectName(QStringLiteral("Button4"));
    ChannelComboBox = new QComboBox(MainPanel);
    ChannelComboBox->setObjectName(QStringLiteral("ChannelComboBox"));
    EditPrecision = new QLineEdit(MainPanel);
    EditPrecision->setObjectName(QStringLiteral("EditPrecision"));
    UpDownPrecision = new TUpDown(MainPanel, EditPrecision, 0, 6);
    UpDownPrecision->setObjectName(QStringLiteral("UpDownPrecision"));
    EditDigits = new QLineEdit(MainPanel);
    EditDigits->setObjectName(QStringLiteral("EditDigits"));
    UpDownDigits = new TUpDown(MainPanel, EditDigits, 0, 10);
    UpDownDigits->setObjectName(QStringLiteral("UpDownDigits"));
    // Puts a narrow edit and its arrows side by side without a gap; the stretch takes the
    // remaining width, so the pair stays at the left.
    auto withUpDown = [this](QLineEdit *edit, TUpDown *upDown) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        edit->setFixedWidth(40);
        row->addWidget(edit);
        row->addWidget(upDown);
        row->addStretch(1);
        return row;
    };
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("Label Text"), LabelText);
    fields->addRow(QString(), Button4);
    fields->addRow(QStringLiteral("Channel:"), ChannelComboBox);
    fields->addRow(QStringLiteral("Decimal places:"), withUpDown(EditPrecision, UpDownPrecision));
    fields->addRow(QStringLiteral("Number of digits*:"), withUpDown(EditDigits, UpDownDigits));
    MainLayout()->addLayout(fields);
    auto *note = new QLabel(QStringLiteral("*Display may not work correctly if number of "
                                           "digits is set to high for width of Display"),
                            MainPanel);
    note->setWordWrap(true);
    FinishPanels();
    MainLayout()->addWidget(note);

    ComboBox1 = new QComboBox(AdvancedPanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Top"), QStringLiteral("Bottom")});
    EditValue = new QLineEdit(AdvancedPanel);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    TrackBarSegment = MakeSlider("TrackBarSegment");
    TrackBarSegment->setParent(AdvancedPanel);
    TrackBarBorder = MakeSlider("TrackBarBorder");
    TrackBarBorder->setParent(AdvancedPanel);
    ComboStyle = new QComboBox(AdvancedPanel);
    ComboStyle->setObjectName(QStringLiteral("ComboStyle"));
    ComboStyle->addItems({QStringLiteral("7 Segment"), QStringLiteral("5x7 Matrix")});
    // Takes the member pointer by reference, so the new box is stored in the form's own field.
    auto colour = [this](TColorBox *&box, const char *name, unsigned style) {
        box = new TColorBox(AdvancedPanel, style);
        box->setObjectName(QString::fromLatin1(name));
    };
    colour(ColorDigitOff, "ColorDigitOff", TColorBox::kDefaultStyle);
    colour(ColorBackground, "ColorBackground", TColorBox::kDefaultStyle);
    colour(ColorBorder, "ColorBorder", TColorBox::cbStandardColors);
    colour(ColorBox1, "ColorBox1", TColorBox::kDefaultStyle);
    auto check = [this](QCheckBox *&box, const char *name, const char *caption) {
        box = new QCheckBox(QString::fromLatin1(caption), AdvancedPanel);
        box->setObjectName(QString::fromLatin1(name));
    };
    check(ShowLabelBorder, "ShowLabelBorder", "Show Label Border");
    check(CheckBoxShowGap, "CheckBoxShowGap", "Show Segment Gap");
    check(CheckBoxBorder, "CheckBoxBorder", "Show Border");
    auto *advanced = new QFormLayout;
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->addRow(QStringLiteral("Label Orientation"), ComboBox1);
    advanced->addRow(QStringLiteral("Display Value"), EditValue);
    advanced->addRow(new QLabel(QStringLiteral("(Display Value used for Demo on right)"), AdvancedPanel));
    advanced->addRow(QStringLiteral("Segment Size"), TrackBarSegment);
    advanced->addRow(QStringLiteral("Border Size"), TrackBarBorder);
    advanced->addRow(QStringLiteral("Style"), ComboStyle);
    advanced->addRow(QStringLiteral("Segment Off"), ColorDigitOff);
    advanced->addRow(QStringLiteral("Background"), ColorBackground);
    advanced->addRow(QStringLiteral("Border"), ColorBorder);
    advanced->addRow(QStringLiteral("Label Tab Color"), ColorBox1);
    advanced->addRow(ShowLabelBorder);
    advanced->addRow(CheckBoxShowGap);
    advanced->addRow(CheckBoxBorder);
    // Index 0 places these rows above whatever the advanced layout already holds.
    AdvancedLayout()->insertLayout(0, advanced);

    // textChanged fires for typing and for text set by code alike. Preview is null until
    // LoadFromGauge has run, which is why the handlers test it.
    connect(LabelText, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetDisplayLabel(ToCp1252(LabelText->text()));
    });
    connect(EditPrecision, &QLineEdit::textChanged, this, [this] {
        // An empty field counts as 0 and a fraction is cut off, so "2.7" sets 2 places.
        if (Preview)
            Preview->SetPrecision(static_cast<int>(LeadingFloat(EditPrecision)));
    });
    connect(EditDigits, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetFNumDigits(static_cast<int>(LeadingFloat(EditDigits)));
    });
    // activated is emitted for a choice by the user, not when code sets the index, so filling the
    // form does not come through here.
    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (Preview && index >= 0)
            Preview->SetLabelOrientation(index == 0 ? loTop : loBottom);
    });
    // One rule for both events: the value is applied at each change of the text and once more when
    // the field is left.
    auto applyValue = [this] {
        if (Preview)
            Preview->SetDispVal(LeadingFloat(EditValue));
    };
    connect(EditValue, &QLineEdit::textChanged, this, applyValue);
    OnFieldExit(EditValue, applyValue);
    // The slider works in whole hundredths: position 7 becomes a segment size of 0.07.
    // LoadFromGauge uses the factor 100 for the way back, so the two must change together.
    TrackBarSegment->OnChange = [this](QObject *) {
        if (Preview)
            Preview->SetSegmentSize(TrackBarSegment->GetValueCurrent() * 0.01);
    };
    connect(ComboStyle, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (Preview && index >= 0)
            Preview->SetDisplayStyle(index == 0 ? dtSegment : dtMatrix);
    });
    // The setter is a plain function pointer, so the lambdas passed in may not capture anything;
    // they get the current preview as an argument. That keeps them valid after LoadFromGauge has
    // replaced the preview.
    auto onColour = [this](TColorBox *box, void (*apply)(TGDIplusKV7SegDisp &, TColor)) {
        box->OnChange = [this, apply](TColorBox *sender) {
            if (Preview && sender->HasSelection())
                apply(*Preview, sender->Selected());
        };
    };
    onColour(ColorDigitOff, [](TGDIplusKV7SegDisp &g, TColor c) { g.SetDigitOffClr(c); });
    onColour(ColorBackground, [](TGDIplusKV7SegDisp &g, TColor c) { g.SetBkgndClr(c); });
    // clicked reports user actions only; setting the box from code does not emit it.
    connect(CheckBoxShowGap, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetShowSegGap(CheckBoxShowGap->isChecked());
    });
    // Hands the controls common to label tab gauges to the base class. They are passed as
    // pointers, so this call has to come after all of them have been created.
    WireLabelTabControls({Button4, ColorBox1, ColorBorder, TrackBarBorder, CheckBoxBorder, ShowLabelBorder});
}

// The preview is also a child of the scroll box content. Deleting it here is no double deletion,
// because a QObject leaves its parent's list when destroyed, and this body runs before the child
// widgets go.
TDisplayEditForm::~TDisplayEditForm() { delete Preview; }

// Gives the base class the current preview, which is null before the first load.
TGDIplusKVLabelTabGauge *TDisplayEditForm::TabPreview() const { return Preview; }

void TDisplayEditForm::LoadFromGauge(TGDIplusKV7SegDisp *gauge)
{
    // Stays false until the last line of the load, so the form does not count as loaded while its
    // controls are half filled.
    IsLoaded = false;
    delete Preview;
    // Cleared at once, so a handler that runs before the new preview exists finds null and not a
    // deleted object.
    Preview = nullptr;
    DemoValue = 0.0;
    DemoRising = true;
    // Most fields below are filled from this preview, not from the gauge; the background passed to
    // ShowPreview and the refresh rate come from the gauge.
    Preview = new TGDIplusKV7SegDisp(ScrollBox1->Content(), gauge);
    // The loaded settings are drawn once, at the end, not by every field.
    Preview->Initializing = true;
    ShowPreview(Preview, gauge->GetBackgroundColor());
    // The same number goes into EditValue below, so field and picture agree from the start.
    Preview->SetDispVal(7.77);
    Ranges->Load();
    UpDownPrecision->SetPosition(Preview->GetPrecision());
    UpDownDigits->SetPosition(Preview->GetDigitsDiplayed());
    ColorDigitOff->Select(Preview->GetColorDigitOff());
    ColorBackground->Select(Preview->GetColorBackground());
    ColorBorder->Select(Preview->GetColorBorder());
    ColorBox1->Select(Preview->GetColorLabelTab());
    SetEditText(EditValue, QStringLiteral("7.77"));
    SetEditText(LabelText, FromCp1252(Preview->GetLabel()));
    SetItemIndex(ComboBox1, Preview->GetLabelOrient() == loBottom ? 1 : 0);
    SetChecked(ShowLabelBorder, Preview->GetLabelBorder());
    SelectRefreshRate(gauge->GetRefreshRate());
    SetItemIndex(ComboStyle, Preview->GetDisplayStyle() == dtSegment ? 0 : 1);
    SetChecked(CheckBoxShowGap, Preview->GetShowSegGap());
    SetChecked(CheckBoxBorder, Preview->GetShowBorder());
    // The slider runs from 4 to 10, which stands for segment sizes of 0.04 to 0.10.
    LoadSlider(TrackBarSegment, 4, 10, SliderPosition(Preview->GetSegmentSize(), 100.0));
    LoadSlider(TrackBarBorder, 2, 18, SliderPosition(Preview->GetBorderSize(), 100.0));
    Ranges->ComboBoxRangesChange();
    SetChecked(CheckBoxDemo, false);
    // Called directly so that the demo handler runs even if the box was already unchecked.
    CheckBoxDemoClick();
    // The flag is lowered before drawing, and the bitmaps are rebuilt for the loaded settings
    // before the gauge is drawn from them.
    Preview->Initializing = false;
    Preview->InitializeBitmaps();
    Preview->DrawMainGauge();
    IsLoaded = true;
}

// The largest number that fits, built as text: 5 digits with 2 decimals give "999.99", and 5 with
// none give "99999". At least one whole digit is kept, so 2 digits with 3 decimals give "9.999".
double TDisplayEditForm::DigitLimit(int digits, int decimals)
{
    const int whole = std::max(1, digits - decimals);
    // The cap of 300 nines keeps the value within the range of a double, which ends near 1.8e308.
    std::string text(static_cast<size_t>(std::min(whole, 300)), '9');
    if (decimals > 0)
        text += "." + std::string(static_cast<size_t>(std::min(decimals, 300)), '9');
    return StrToFloat(text);
}

// Reads the fields with the strict parsers, which raise an error on text that is not a number,
// unlike LeadingFloat in the handlers. With 3 digits, 1 decimal and a maximum of 150 the limit is
// 99.9, so the user is warned and the field becomes 99.9.
void TDisplayEditForm::CheckMaxDigits()
{
    const int digits = StrToInt(FieldText(EditDigits));
    const int decimals = StrToInt(FieldText(EditPrecision));
    const double mx = StrToFloat(FieldText(EditMax));
    const double limit = DigitLimit(digits, decimals);
    if (mx <= limit)
        return;
    const std::string text = "               The max value of " + FieldText(EditMax) +
                             " is larger than the LED Display \r\n       can output with only " +
                             FieldText(EditDigits) + " digits. You max value has been reduced to " +
                             FloatToStr(limit);
    MessageBox(nullptr, text, "HXR", MB_OK | MB_ICONWARNING);
    SetFieldNumber(EditMax, limit);
    // Writing the text moves no focus and so causes no exit event; the range block's exit rule is
    // run by hand to take over the reduced maximum.
    Ranges->EditMaxExit();
}

bool TDisplayEditForm::ExtraOkCheck()
{
    // Runs the check inside Guarded because its parsers can raise conversion errors, and passes
    // Guarded's answer on as the result.
    return Ranges->Guarded([this] { CheckMaxDigits(); });
}

// One demo step of 0.01. The direction turns only after a limit has been passed, so the value
// shown can overshoot it by about one step. The demo starts at 0 even when that lies outside the
// range: with limits 50 and 100 it climbs until it gets there, and with -20 and -10 the first step
// turns it downwards.
void TDisplayEditForm::Timer1Timer()
{
    if (!Preview)
        return;
    DemoValue += DemoRising ? 0.01 : -0.01;
    Preview->SetDispVal(DemoValue);
    if (DemoValue > Preview->GetMaximumValue())
        DemoRising = false;
    else if (DemoValue < Preview->GetMinimumValue())
        DemoRising = true;
}
