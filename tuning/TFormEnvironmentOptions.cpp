/*
 * Builds a fixed-size options window from Qt widgets and leaves them in public fields, through
 * which the caller fills in the settings before showing it and reads them after OK. The
 * constructor sets English texts first, lets Translate replace them under the core's guard, and
 * measures the window last, so that translated texts count towards its size. The buttons do no
 * more than set a modal result. The save-on-exit choice goes in and out as an index from 0 to 2,
 * with -1 for none checked.
 */
#include "tuning/TFormEnvironmentOptions.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "platform/text/Text.h"

// Widgets are appended to the main column in the order of the calls below, so moving a block moves
// it on the screen too. They are parented to the window or to a group box, which deletes them; the
// pointers in the header own nothing.
TFormEnvironmentOptions::TFormEnvironmentOptions(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormEnvironmentOptions"));
    SetCaption(QStringLiteral("Trimbay Options"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    RadioGroupSaveOnExit = new QGroupBox(QStringLiteral("Save Map on Exit"), this);
    RadioGroupSaveOnExit->setObjectName(QStringLiteral("RadioGroupSaveOnExit"));
    auto *radios = new QHBoxLayout(RadioGroupSaveOnExit);
    const char *items[3] = {"Ask", "Always", "Never"};
    for (int i = 0; i < 3; ++i) {
        // Radio buttons with the same parent exclude one another in Qt, so the group box as parent
        // is what makes this a single choice. None is checked here: until SetSaveOnExitIndex is
        // called or the user clicks, SaveOnExitIndex gives -1.
        SaveOnExitItems[i] = new QRadioButton(QString::fromLatin1(items[i]), RadioGroupSaveOnExit);
        radios->addWidget(SaveOnExitItems[i]);
    }
    layout->addWidget(RadioGroupSaveOnExit);

    auto *fontRow = new QHBoxLayout;
    StaticText1 = new QLabel(QStringLiteral("String Grid Font Size:"), this);
    ComboBoxFontSize = new QComboBox(this);
    ComboBoxFontSize->setObjectName(QStringLiteral("ComboBoxFontSize"));
    ComboBoxFontSize->addItems({QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large")});
    ComboBoxFontSize->setCurrentIndex(0);
    fontRow->addWidget(StaticText1);
    fontRow->addWidget(ComboBoxFontSize, 1);
    layout->addLayout(fontRow);

    // Takes the field by reference, so a call both creates the box and stores its pointer in the
    // member. With no layout given the box goes to the end of the main column.
    auto check = [this, layout](QCheckBox *&box, const char *name, const char *text, QLayout *into = nullptr) {
        box = new QCheckBox(QString::fromLatin1(text), this);
        box->setObjectName(QString::fromLatin1(name));
        (into ? into : layout)->addWidget(box);
    };
    check(CheckBoxShowSendConfirmation, "CheckBoxShowSendConfirmation", "Show confirmation on successfully sending a map");
    check(CheckBoxGetMapOnConnect, "CheckBoxGetMapOnConnect", "Open device map on connect");
    check(CheckBoxShowNotes, "CheckBoxShowNotes", "Show Notes");
    check(CheckBoxShowTrace, "CheckBoxShowTrace", "Show Cell Trace");

    GroupBox1 = new QGroupBox(QStringLiteral("Cell Trace Options"), this);
    // The columns are caption, input and the unit. The inputs are plain text boxes without a
    // validator, so whoever reads EditDwell and EditUpdate has to convert the text and be ready
    // for one that is not a number.
    auto *trace = new QGridLayout(GroupBox1);
    StaticTextDwellTime = new QLabel(QStringLiteral("Dwell Time:"), GroupBox1);
    EditDwell = new QLineEdit(GroupBox1);
    EditDwell->setObjectName(QStringLiteral("EditDwell"));
    StaticTextUpdatePeriod = new QLabel(QStringLiteral("Update Period:"), GroupBox1);
    EditUpdate = new QLineEdit(GroupBox1);
    EditUpdate->setObjectName(QStringLiteral("EditUpdate"));
    CheckBoxTraceDefaults = new QCheckBox(QStringLiteral("Restore Defaults"), GroupBox1);
    CheckBoxTraceDefaults->setObjectName(QStringLiteral("CheckBoxTraceDefaults"));
    trace->addWidget(StaticTextDwellTime, 0, 0);
    trace->addWidget(EditDwell, 0, 1);
    trace->addWidget(new QLabel(QStringLiteral("s"), GroupBox1), 0, 2);
    trace->addWidget(StaticTextUpdatePeriod, 1, 0);
    trace->addWidget(EditUpdate, 1, 1);
    trace->addWidget(new QLabel(QStringLiteral("s"), GroupBox1), 1, 2);
    trace->addWidget(CheckBoxTraceDefaults, 2, 0, 1, 3);
    layout->addWidget(GroupBox1);

    check(CheckBoxShowColors, "CheckBoxShowColors", "Show Cell Colors");
    GroupBox2 = new QGroupBox(QStringLiteral("Color Options"), this);
    auto *colors = new QGridLayout(GroupBox2);
    auto colorBox = [this](TColorBox *&box, const char *name) {
        box = new TColorBox(GroupBox2);
        box->setObjectName(QString::fromLatin1(name));
    };
    StaticTextMinVal = new QLabel(QStringLiteral("String Grid Min Value:"), GroupBox2);
    EditSGMinVal = new QLineEdit(GroupBox2);
    StaticTextMidVal = new QLabel(QStringLiteral("String Grid Mid Value:"), GroupBox2);
    EditSGMidVal = new QLineEdit(GroupBox2);
    StaticTextMaxVal = new QLabel(QStringLiteral("String Grid Max Value:"), GroupBox2);
    EditSGMaxVal = new QLineEdit(GroupBox2);
    colorBox(ColorBoxMin, "ColorBoxMin");
    colorBox(ColorBoxMidMin, "ColorBoxMidMin");
    colorBox(ColorBoxMid, "ColorBoxMid");
    colorBox(ColorBoxMidMax, "ColorBoxMidMax");
    colorBox(ColorBoxMax, "ColorBoxMax");
    // The thresholds change through the defaults only: their boxes show them.
    for (QLineEdit *edit : {EditSGMinVal, EditSGMidVal, EditSGMaxVal}) {
        edit->setReadOnly(true);
        edit->setFixedWidth(56);
    }
    // Rows 0, 2 and 4 pair a threshold with its colour; rows 1 and 3 hold just a colour, placed
    // between two thresholds. Read downwards, column 2 is thus the colour scale from minimum to
    // maximum.
    colors->addWidget(StaticTextMinVal, 0, 0);
    colors->addWidget(EditSGMinVal, 0, 1);
    colors->addWidget(ColorBoxMin, 0, 2);
    colors->addWidget(ColorBoxMidMin, 1, 2);
    colors->addWidget(StaticTextMidVal, 2, 0);
    colors->addWidget(EditSGMidVal, 2, 1);
    colors->addWidget(ColorBoxMid, 2, 2);
    colors->addWidget(ColorBoxMidMax, 3, 2);
    colors->addWidget(StaticTextMaxVal, 4, 0);
    colors->addWidget(EditSGMaxVal, 4, 1);
    colors->addWidget(ColorBoxMax, 4, 2);
    CheckBoxColorDefaults = new QCheckBox(QStringLiteral("Restore Defaults"), GroupBox2);
    CheckBoxColorDefaults->setObjectName(QStringLiteral("CheckBoxColorDefaults"));
    colors->addWidget(CheckBoxColorDefaults, 5, 0, 1, 3);
    layout->addWidget(GroupBox2);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    core = GetCore();
    // Has to come before the size is measured, since longer translated texts widen the size hint.
    Translate();
    // At least the designed client area; wider where the texts need it.
    const QSize hint = sizeHint();
    // Each dimension takes the larger value: a hint of 300 x 560 gives 320 x 560, one of 350 x 500
    // gives 350 x 538.
    setFixedSize(std::max(320, hint.width()), std::max(538, hint.height()));
}

// Scans for the checked button and gives its place in the order Ask, Always, Never, or -1 when
// none is checked. Callers must allow for -1 before they store the value.
int TFormEnvironmentOptions::SaveOnExitIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (SaveOnExitItems[i]->isChecked())
            return i;
    return -1;
}

// Checks the button at the index; Qt then clears the others. An index outside 0 to 2 unchecks
// nothing, because a Qt auto-exclusive group refuses to clear its checked button: with Always
// checked, passing -1 leaves SaveOnExitIndex at 1.
void TFormEnvironmentOptions::SetSaveOnExitIndex(int index)
{
    for (int i = 0; i < 3; ++i)
        SaveOnExitItems[i]->setChecked(i == index);
}

void TFormEnvironmentOptions::Translate()
{
    // Both early returns leave the constructor's English texts standing, so the window also works
    // without a core, without the guard or without a language.
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TFormEnvironmentOptions::TFormEnvironmentOptions");
    Language *language = guard ? core->GetLanguage() : nullptr;
    if (!language)
        return;
    // Language strings are taken as Windows-1252 bytes, hence the conversion before they reach a
    // widget. The fallbacks repeat the constructor's English texts, so a changed wording has to be
    // changed in both places.
    auto text = [language](uint32_t id, const char *fallback) {
        return FromCp1252(language->GetString(id, fallback));
    };
    SetCaption(text(360, "Trimbay Options"));
    RadioGroupSaveOnExit->setTitle(text(379, "Save Map on Exit"));
    SaveOnExitItems[0]->setText(text(380, "Ask"));
    SaveOnExitItems[1]->setText(text(381, "Always"));
    SaveOnExitItems[2]->setText(text(382, "Never"));
    StaticText1->setText(text(363, "String Grid Font Size:"));
    ComboBoxFontSize->setItemText(0, text(376, "small"));
    ComboBoxFontSize->setItemText(1, text(377, "medium"));
    ComboBoxFontSize->setItemText(2, text(378, "large"));
    CheckBoxShowSendConfirmation->setText(text(361, "Show confirmation on successfully sending a map"));
    CheckBoxGetMapOnConnect->setText(text(362, "Open device map on connect"));
    CheckBoxShowNotes->setText(text(373, "Show Notes"));
    CheckBoxShowTrace->setText(text(374, "Show Cell Trace"));
    GroupBox1->setTitle(text(364, "Cell Trace Options"));
    StaticTextDwellTime->setText(text(365, "Dwell Time:"));
    StaticTextUpdatePeriod->setText(text(366, "Update Period:"));
    CheckBoxTraceDefaults->setText(text(367, "Restore Defaults"));
    CheckBoxShowColors->setText(text(375, "Show Cell Colors"));
    GroupBox2->setTitle(text(368, "Color Options"));
    StaticTextMinVal->setText(text(369, "String Grid Min Value:"));
    StaticTextMidVal->setText(text(370, "String Grid Mid Value:"));
    StaticTextMaxVal->setText(text(371, "String Grid Max Value:"));
    CheckBoxColorDefaults->setText(text(372, "Restore Defaults"));
    ButtonOK->setText(text(1, "OK"));
    ButtonCancel->setText(text(2, "Cancel"));
}
