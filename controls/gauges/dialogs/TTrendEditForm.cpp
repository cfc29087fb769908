/*
 * Builds the trend dialog on top of its base form and keeps a preview gauge in step with the
 * controls. The constructor creates the widgets and wires them; LoadFromGauge later replaces the
 * preview with a new one made from the given gauge and fills the controls from it. Until that
 * first load Preview is null, so the handlers connected here test it before use. The base form
 * works on the same preview through ReadoutPreview and DemoTicked.
 */
#include "controls/gauges/dialogs/TTrendEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"

TTrendEditForm::TTrendEditForm(QWidget *owner)
    : TMultiChannelEditForm(owner, QStringLiteral("Trend Configuration Form"), 401, 208, 0, 600,
                            TRangeEditor::Options{false, true, true}, true)
{
    setObjectName(QStringLiteral("TrendEditForm"));
    CheckBoxDemo->setObjectName(QStringLiteral("ShowDemo"));
    EditTitle = new QLineEdit(MainPanel);
    EditTitle->setObjectName(QStringLiteral("EditTitle"));
    EditSeconds = new QLineEdit(MainPanel);
    EditSeconds->setObjectName(QStringLiteral("EditSeconds"));
    EditPadding = new QLineEdit(MainPanel);
    EditPadding->setObjectName(QStringLiteral("EditPadding"));
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("Primary Title:"), EditTitle);
    fields->addRow(QStringLiteral("Seconds:"), EditSeconds);
    fields->addRow(QStringLiteral("Padding:"), EditPadding);
    MainLayout()->addLayout(fields);
    AddRangeBlock();
    MainLayout()->addWidget(GroupBox1);
    FinishPanels();

    TrackBarDisplay = MakeSlider("TrackBarDisplay");
    // Moves the slider under AdvancedPanel, which then owns and deletes it.
    TrackBarDisplay->setParent(AdvancedPanel);
    TrackBar2 = MakeSlider("TrackBar2");
    TrackBar2->setParent(AdvancedPanel);
    CheckBoxDisplay = new QCheckBox(QStringLiteral(" Digital Display"), AdvancedPanel);
    CheckBoxDisplay->setObjectName(QStringLiteral("CheckBoxDisplay"));
    CheckBoxDashed = new QCheckBox(QStringLiteral("Dashed Grid"), AdvancedPanel);
    CheckBoxDashed->setObjectName(QStringLiteral("CheckBoxDashed"));
    ColorBackground = new TColorBox(AdvancedPanel);
    ColorBackground->setObjectName(QStringLiteral("ColorBackground"));
    ColorShade = new TColorBox(AdvancedPanel);
    ColorShade->setObjectName(QStringLiteral("ColorShade"));
    Button4 = new QPushButton(QStringLiteral("Title Font"), AdvancedPanel);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = new QPushButton(QStringLiteral("Number Font"), AdvancedPanel);
    Button5->setObjectName(QStringLiteral("Button5"));
    auto *advanced = new QVBoxLayout;
    // Stacks a caption label above its control; the order of the calls is the order on screen from
    // top to bottom.
    auto captioned = [&](const char *caption, QWidget *w) {
        advanced->addWidget(new QLabel(QString::fromLatin1(caption), AdvancedPanel));
        advanced->addWidget(w);
    };
    captioned("Digital Display Size", TrackBarDisplay);
    captioned("Border Size", TrackBar2);
    advanced->addWidget(CheckBoxDisplay);
    advanced->addWidget(CheckBoxDashed);
    captioned("Background Color", ColorBackground);
    captioned("Shade Color", ColorShade);
    advanced->addWidget(Button4);
    advanced->addWidget(Button5);
    // Index 0 puts this block above whatever the advanced layout already holds.
    AdvancedLayout()->insertLayout(0, advanced);

    // textChanged also fires when code sets the text, not just on typing, unless the field's
    // signals are blocked.
    connect(EditTitle, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetTitle(ToCp1252(EditTitle->text()));
    });
    connect(EditSeconds, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetSeconds(LeadingFloat(EditSeconds));
    });
    connect(EditPadding, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetPadding(LeadingFloat(EditPadding));
    });
    for (int i = 0; i < kLines; ++i) {
        // The trace index travels with the box as a property and the handler reads it back from
        // the box it is given, so nothing depends on the loop variable after the loop ends.
        ColorBox[i]->setProperty("Tag", i);
        ColorBox[i]->OnChange = [this](TColorBox *box) {
            if (Preview)
                Preview->SetClrLines(box->property("Tag").toInt(), box->Selected());
        };
    }
    // clicked, unlike toggled, does not fire on setChecked, so code that sets the box does not
    // write back to the preview.
    connect(CheckBoxDashed, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->SetShwDashes(CheckBoxDashed->isChecked());
    });
    WireReadoutControls(
        {TrackBar2, TrackBarDisplay, CheckBoxDisplay, ColorBackground, ColorShade, Button4, Button5, true});
}

// Deleting the preview first takes it out of its parent's child list, so the widget cleanup that
// follows cannot delete it again.
TTrendEditForm::~TTrendEditForm() { delete Preview; }

TGDIplusKVReadoutGauge *TTrendEditForm::ReadoutPreview() const { return Preview; }

void TTrendEditForm::DemoTicked()
{
    // The interval is in milliseconds: at 500 ms each tick moves the time index on by 0.5.
    if (Preview)
        Preview->SetTimeIndex(Preview->GetTimeIndex() + Timer1->interval() / 1000.0);
}

// The gauge must not be null, nor the form's own current preview, which is deleted before the
// gauge is read.
void TTrendEditForm::LoadFromGauge(TGDIplusKVTrendLite *gauge)
{
    IsLoaded = false;
    IsLoading = true;
    delete Preview;
    Preview = new TGDIplusKVTrendLite(ScrollBox1->Content(), gauge);
    // The loaded settings are drawn once, at the end, not by every field.
    Preview->Initializing = true;
    ShowPreview(Preview, gauge->GetBackgroundColor());
    LoadLines(Preview->GetTitle2());
    SelectRefreshRate(gauge->GetRefreshRate());
    SetEditText(EditTitle, FromCp1252(Preview->GetTitle()));
    SetChecked(CheckBoxDashed, Preview->GetShowDashedGrid());
    SetFieldNumber(EditSeconds, Preview->GetSeconds());
    SetFieldNumber(EditPadding, Preview->GetPadding());
    // The range editor fetches its preview through a function, so the new Preview has to be in
    // place before this call.
    Ranges->Load();
    LoadReadoutControls();
    // The index matches the Tag stored by the constructor, so box i both shows and edits trace i.
    for (int i = 0; i < kLines; ++i)
        ColorBox[i]->Select(Preview->GetClrLines(i));
    FinishLoading();
}
