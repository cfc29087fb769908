/*
 * Builds the multi-bar dialog on the shared channel lines and edits a copy of the gauge, not the
 * gauge itself. The constructor places the controls, wires title, style and 3D bars here and
 * leaves the other advanced settings to WireReadoutControls. LoadFromGauge replaces the preview,
 * fills the controls and ends with FinishLoading; it can be called again for another gauge. Until
 * the first load Preview is null and the edit handlers do nothing.
 */
#include "controls/gauges/dialogs/TMultibarEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"

TMultibarEditForm::TMultibarEditForm(QWidget *owner)
    : TMultiChannelEditForm(owner, QStringLiteral("Multibar Configuration Form"), 353, 240, 433, 560,
                            TRangeEditor::Options{true, false, false}, false)
{
    setObjectName(QStringLiteral("MultibarEditForm"));
    CancelButton->setObjectName(QStringLiteral("Button4"));
    EditTitle1 = new QLineEdit(MainPanel);
    EditTitle1->setObjectName(QStringLiteral("EditTitle1"));
    auto *title = new QFormLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->addRow(QStringLiteral("Primary Title"), EditTitle1);
    MainLayout()->addLayout(title);
    AddRangeBlock();
    // The base constructor made GroupBox1 without placing it; here it goes below the title and the
    // range block.
    MainLayout()->addWidget(GroupBox1);
    FinishPanels();

    ComboBoxStyle = new QComboBox(AdvancedPanel);
    ComboBoxStyle->setObjectName(QStringLiteral("ComboBoxStyle"));
    ComboBoxStyle->addItems({QStringLiteral("Vertical"), QStringLiteral("Horizontal")});
    TrackBar2 = MakeSlider("TrackBar2");
    TrackBar2->setParent(AdvancedPanel);
    TrackBar1 = MakeSlider("TrackBar1");
    TrackBar1->setParent(AdvancedPanel);
    CBDigDisplay = new QCheckBox(QStringLiteral("Digital Display"), AdvancedPanel);
    CBDigDisplay->setObjectName(QStringLiteral("CBDigDisplay"));
    CheckBox3D = new QCheckBox(QStringLiteral("3D Bars"), AdvancedPanel);
    CheckBox3D->setObjectName(QStringLiteral("CheckBox3D"));
    ColorBackground = new TColorBox(AdvancedPanel);
    ColorBackground->setObjectName(QStringLiteral("ColorBackground"));
    ColorShade = new TColorBox(AdvancedPanel);
    ColorShade->setObjectName(QStringLiteral("ColorShade"));
    Button1 = new QPushButton(QStringLiteral("Title Font"), AdvancedPanel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button5 = new QPushButton(QStringLiteral("Number Font"), AdvancedPanel);
    Button5->setObjectName(QStringLiteral("Button5"));
    auto *advanced = new QFormLayout;
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->addRow(QStringLiteral("Style"), ComboBoxStyle);
    advanced->addRow(QStringLiteral("Border Size"), TrackBar2);
    advanced->addRow(QStringLiteral("Digital Display"), TrackBar1);
    advanced->addRow(CBDigDisplay);
    advanced->addRow(CheckBox3D);
    advanced->addRow(QStringLiteral("Background Color"), ColorBackground);
    advanced->addRow(QStringLiteral("Shade Color"), ColorShade);
    advanced->addRow(Button1);
    advanced->addRow(Button5);
    // Position 0 puts these settings above whatever the advanced page already holds.
    AdvancedLayout()->insertLayout(0, advanced);

    connect(EditTitle1, &QLineEdit::textChanged, this, [this] {
        if (Preview)
            Preview->SetTitle(ToCp1252(EditTitle1->text()));
    });
    // The order of the items is the mapping: 0 is vertical, 1 horizontal. LoadFromGauge relies on
    // the same order.
    connect(ComboBoxStyle, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (Preview && index >= 0)
            Preview->SetFOrientation(index == 0 ? boVertical : boHorizontal);
    });
    connect(CheckBox3D, &QCheckBox::clicked, this, [this] {
        if (Preview)
            Preview->Set3D(CheckBox3D->isChecked());
    });
    // Filled by position: the border slider, then the readout slider. Both have the same type, so
    // swapping them would still compile but make each one drive the other's setting.
    WireReadoutControls({TrackBar2, TrackBar1, CBDigDisplay, ColorBackground, ColorShade, Button1, Button5, false});
}

// The preview is also a child widget. Deleting it here, before the base destructors run, removes
// it from its parent, so it is not deleted a second time.
TMultibarEditForm::~TMultibarEditForm() { delete Preview; }

TGDIplusKVReadoutGauge *TMultibarEditForm::ReadoutPreview() const { return Preview; }

// The gauge must not be null, nor this form's own preview, which is deleted before the copy is
// made. IsLoading is set first so that filling the label fields does not write titles back to the
// preview.
void TMultibarEditForm::LoadFromGauge(TGDIplusKVMultiBar *gauge)
{
    IsLoaded = false;
    IsLoading = true;
    delete Preview;
    Preview = new TGDIplusKVMultiBar(ScrollBox1->Content(), gauge);
    // The loaded settings are drawn once, at the end, not by every field.
    Preview->Initializing = true;
    Preview->move(0, 0);
    ShowPreview(Preview, gauge->GetBackgroundColor());
    LoadLines(Preview->GetTitle2());
    SetEditText(EditTitle1, FromCp1252(Preview->GetTitle()));
    SelectRefreshRate(gauge->GetRefreshRate());
    Ranges->Load();
    LoadReadoutControls();
    SetItemIndex(ComboBoxStyle, Preview->GetOrientation() == boVertical ? 0 : 1);
    SetChecked(CheckBox3D, Preview->GetShow3DBars());
    FinishLoading();
}
