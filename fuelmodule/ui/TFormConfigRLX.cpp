/*
 * Builds the three-page device configuration dialog and keeps its controls in step with Model,
 * which holds the shown values, the enabled flags and the decisions about input. The constructor
 * creates the pages, connects the controls and then translates the texts; values appear when
 * ShowPreparation or FormShow calls ShowModel. After that, user input runs in a loop: a signal
 * passes the new value to Model, and in most handlers ShowModel then copies the model's state back
 * onto the controls. Setting an edit from code raises the same signal as typing, so ConnectEdit
 * has to recognise the model's own text for the loop to end. OK calls Model.ButtonOKClick before
 * closing, while Cancel only closes.
 */
#include "fuelmodule/ui/TFormConfigRLX.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"

using namespace rlxconfig;

namespace {

constexpr int kEditWidth = 90;
// ShowPreparation gives this kind to the first two pages; the Looptrim page does not receive it.
constexpr int kPageSkinKind = 100;

// Built-in texts by text id.
struct IdText {
    uint32_t id;
    const char *text;
};
// The ids tie three places together: MakeLabel looks up its first text here, the constructor
// copies the table into m_texts, and Translate asks the language for the same ids. An id used with
// an empty fallback, as the combo box items are, must have an entry here or the item would come
// out blank.
constexpr IdText kBuiltIn[] = {
    {230, "Device Configuration"},
    {1, "OK"},
    {2, "Cancel"},
    {231, "General"},
    {232, "Channel Defines"},
    {233, "Crank Teeth:"},
    {234, "Injector Clamp:"},
    {235, "Boost Control Style:"},
    {236, "Analog 1 (In):"},
    {237, "Analog 2 (In):"},
    {238, "Analog 3 (In):"},
    {239, "Analog 4 (In):"},
    {240, "Global Fuel Scalar:"},
    {241, "Boost Offset Modifier:"},
    {255, "MAF Type:"},
    {258, "RPM Source:"},
    {242, "Offset"},
    {243, "Open Loop"},
    {244, "MAF"},
    {245, "MAP"},
    {246, "TPS"},
    {247, "Ana 1"},
    {248, "Ana 2"},
    {249, "Ana 3"},
    {250, "Ana 4"},
    {256, "Voltage"},
    {257, "Frequency"},
    {476, "No MAF"},
    {259, "Crank"},
    {475, "Injector"},
    {5, "Error!"},
    {251, "Value should be an integer greater than 0 and less than 100."},
    {252, "Value should be an integer greater than 0 and less than 360000."},
    {253, "Value should be an integer between -100 and 100."},
    {6, "Attention!"},
    {477, "The Analog 2 Channel has been changed to MAF."},
};

QLineEdit *MakeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(kEditWidth);
    return edit;
}

QComboBox *MakeCombo(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumWidth(120);
    return box;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const char *text)
{
    auto *check = new QCheckBox(QString::fromLatin1(text), parent);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

// A check box set from code fires its click; a disabled one cannot be
// clicked, so it only shows the state (the model ran the click already).
void ShowCheck(QCheckBox *box, bool checked)
{
    // ShowModel sets the ticks before it sets the enabled states, so this test sees the state left
    // by the previous pass, not the one the model is about to give.
    if (box->isEnabled()) {
        SetChecked(box, checked);
        return;
    }
    // The blocker holds back the box's signals until the function returns, so setting the tick
    // here runs no handler.
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

// The caption is the built-in text for the id, or empty if the table has no such id. The label
// also carries the id with it, so that Translate can find its text later without a list of labels.
QLabel *MakeLabel(QWidget *parent, uint32_t id)
{
    const char *text = "";
    for (const IdText &t : kBuiltIn)
        if (t.id == id)
            text = t.text;
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    // The property name must match the one Translate reads; a label without it keeps the text it
    // was created with.
    label->setProperty("textId", id);
    return label;
}

} // namespace

// The order matters: m_texts is filled before Translate walks it, and the pages are built before
// Translate because that fills the combo boxes and relabels what already exists. No model values
// are shown yet.
TFormConfigRLX::TFormConfigRLX(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormConfigRLX"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();
    // These copies are the fallbacks for the translation: a text that is not replaced stays as the
    // built-in English one.
    for (const IdText &t : kBuiltIn)
        m_texts[t.id] = t.text;

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(8);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    rows->addWidget(PageControl1, 1);
    // The pages start without a parent. addTab takes them into the tab control, which makes them
    // descendants of the form, so they are destroyed with it and their labels are found by
    // findChildren.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("General"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Channel Defines"));
    // Translate renames tabs 0 and 1 by position, so inserting a page ahead of them would put the
    // translated captions on the wrong tabs. This third caption is not translated.
    PageControl1->addTab(TabSheet3, QStringLiteral("Looptrim"));
    BuildGeneralPage();
    BuildChannelPage();
    BuildLooptrimPage();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOK = MakeButton(this, "ButtonOK", "OK");
    ButtonCancel = MakeButton(this, "ButtonCancel", "Cancel");
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    rows->addLayout(buttons);
    // Typed and picked values have already reached the model by now, so OK has no controls to
    // read. The model finishes its work before the modal result is set.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        Model.ButtonOKClick();
        SetModalResult(mrOk);
    });
    // Cancel does not undo anything in Model: it still holds the values entered, but its
    // ButtonOKClick has not run.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    SetCaption(QStringLiteral("Device Configuration"));
    Translate();
    PageControl1->setCurrentIndex(0);
    resize(420, 380);
    CentreOnMainWindow(*this);
}

TFormConfigRLX::~TFormConfigRLX() = default;

// Looks in the fetched texts first and uses the fallback only for an id that m_texts does not
// hold. An entry that is present but empty is returned empty.
std::string TFormConfigRLX::Text(uint32_t id, const std::string &fallback) const
{
    const auto it = m_texts.find(id);
    return it != m_texts.end() ? it->second : fallback;
}

void TFormConfigRLX::BuildGeneralPage()
{
    auto *grid = new QGridLayout(TabSheet1);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    EditCrankTeeth = MakeEdit(TabSheet1, "EditCrankTeeth");
    EditInjectorClamp = MakeEdit(TabSheet1, "EditInjectorClamp");
    EditFuel = MakeEdit(TabSheet1, "EditFuel");
    ComboBoxBoostStyle = MakeCombo(TabSheet1, "ComboBoxBoostStyle");
    EditOffsetMod = MakeEdit(TabSheet1, "EditOffsetMod");
    ComboBoxMAFType = MakeCombo(TabSheet1, "ComboBoxMAFType");
    ComboBoxRPMSource = MakeCombo(TabSheet1, "ComboBoxRPMSource");
    // The order of this list is the order on the page; the ids only select the captions and need
    // not be in sequence.
    const std::pair<uint32_t, QWidget *> rowsOf[] = {
        {233, EditCrankTeeth},     {234, EditInjectorClamp}, {240, EditFuel},          {235, ComboBoxBoostStyle},
        {241, EditOffsetMod},      {255, ComboBoxMAFType},   {258, ComboBoxRPMSource},
    };
    int row = 0;
    for (const auto &[id, control] : rowsOf) {
        grid->addWidget(MakeLabel(TabSheet1, id), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        // The fuel edit shares its cell with the unit label, so both go into a small row layout of
        // their own. The trailing stretch keeps them together at the left.
        if (control == EditFuel) {
            // The scalar is a percentage (the controller keeps tenths).
            LabelFuelUnit = new QLabel(QStringLiteral("%"), TabSheet1);
            LabelFuelUnit->setObjectName(QStringLiteral("LabelFuelUnit"));
            auto *withUnit = new QHBoxLayout;
            withUnit->addWidget(EditFuel);
            withUnit->addWidget(LabelFuelUnit);
            withUnit->addStretch();
            grid->addLayout(withUnit, row, 1);
        } else {
            grid->addWidget(control, row, 1, Qt::AlignLeft);
        }
        ++row;
    }

    // After the seven rows 0 to 6, row is 7: the group goes there across both columns, and row 8
    // takes the spare height so that the rows above stay together at the top.
    GroupBox4 = new QGroupBox(QStringLiteral("Analog Transform Tables:"), TabSheet1);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    auto *group = new QGridLayout(GroupBox4);
    // The captions of the two check boxes are only initial ones; ShowModel replaces them with the
    // captions the model holds.
    CheckBoxEnableAna2xform = MakeCheck(GroupBox4, "CheckBoxEnableAna2xform", "Enable MAF Transform Table");
    ButtonDeleteAna2xformTable = MakeButton(GroupBox4, "ButtonDeleteAna2xformTable", "Delete Table");
    CheckBoxEnableAna4xform = MakeCheck(GroupBox4, "CheckBoxEnableAna4xform", "Enable MAP Transform Table");
    ButtonDeleteAna4xformTable = MakeButton(GroupBox4, "ButtonDeleteAna4xformTable", "Delete Table");
    group->addWidget(CheckBoxEnableAna2xform, 0, 0);
    group->addWidget(ButtonDeleteAna2xformTable, 0, 1);
    group->addWidget(CheckBoxEnableAna4xform, 1, 0);
    group->addWidget(ButtonDeleteAna4xformTable, 1, 1);
    group->setColumnStretch(0, 1);
    grid->addWidget(GroupBox4, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(1, 1);

    ConnectEdit(EditCrankTeeth, Field::CrankTeeth);
    ConnectEdit(EditInjectorClamp, Field::InjectorClamp);
    ConnectEdit(EditFuel, Field::Fuel);
    ConnectEdit(EditOffsetMod, Field::OffsetMod);
    // activated reports a pick by the user even if the same item is chosen again, so the model may
    // be handed the item it already has. The full refresh afterwards shows what the choice changed
    // in other controls.
    connect(ComboBoxBoostStyle, &QComboBox::activated, this, [this](int item) {
        Model.ComboBoxBoostStyleChange(item);
        ShowModel();
    });
    connect(ComboBoxRPMSource, &QComboBox::activated, this, [this](int item) {
        Model.ComboBoxRPMSourceChange(item);
        ShowModel();
    });
    // The model may answer a new MAF type by moving the Analog 2 channel to MAF, and returns true
    // when the user has to be told. The controls are refreshed first, so the new channel is
    // already visible behind the message.
    connect(ComboBoxMAFType, &QComboBox::activated, this, [this](int item) {
        const bool attention = Model.ComboBoxMAFTypeChange(item);
        ShowModel();
        if (attention)
            MessageBox(nullptr, Text(477, kMafForcedText), Text(6, kAttentionCaption), MB_OK);
    });
    connect(CheckBoxEnableAna2xform, &QCheckBox::clicked, this, [this](bool ticked) {
        Model.CheckBoxEnableAna2xformClick(ticked);
        ShowModel();
    });
    connect(CheckBoxEnableAna4xform, &QCheckBox::clicked, this, [this](bool ticked) {
        Model.CheckBoxEnableAna4xformClick(ticked);
        ShowModel();
    });
    connect(ButtonDeleteAna2xformTable, &QPushButton::clicked, this, [this] { Model.ButtonDeleteAna2xformTableClick(); });
    connect(ButtonDeleteAna4xformTable, &QPushButton::clicked, this, [this] { Model.ButtonDeleteAna4xformTableClick(); });
}

// Lays out one box per analog input. Only the last three are driven by the model's channel items;
// they are reached by index through m_analogBoxes.
void TFormConfigRLX::BuildChannelPage()
{
    auto *grid = new QGridLayout(TabSheet2);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    ComboBox1 = MakeCombo(TabSheet2, "ComboBox1");
    ComboBoxAna2 = MakeCombo(TabSheet2, "ComboBoxAna2");
    ComboBoxAna3 = MakeCombo(TabSheet2, "ComboBoxAna3");
    ComboBoxAna4 = MakeCombo(TabSheet2, "ComboBoxAna4");
    // The index is shared with the model's analogItem and analogEnabled and is not the channel
    // number: index 0 is Analog 2 and index 2 is Analog 4.
    m_analogBoxes = {ComboBoxAna2, ComboBoxAna3, ComboBoxAna4};
    QComboBox *boxes[] = {ComboBox1, ComboBoxAna2, ComboBoxAna3, ComboBoxAna4};
    for (int i = 0; i < 4; ++i) {
        // The four captions have consecutive ids, so i = 2 gives 238, "Analog 3 (In):", beside
        // ComboBoxAna3.
        grid->addWidget(MakeLabel(TabSheet2, 236 + uint32_t(i)), i, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(boxes[i], i, 1, Qt::AlignLeft);
    }
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    // ShowModel does not touch this box, so the disabled state set here stays, as does the empty
    // selection left by Translate.
    ComboBox1->setEnabled(false);
    connect(ComboBox1, &QComboBox::activated, this, [this] { Model.ComboBox1Change(); });
    for (int box = 0; box < kAnalogBoxes; ++box) {
        // box is captured by value because each connection needs its own index after the loop has
        // ended.
        connect(m_analogBoxes[size_t(box)], &QComboBox::activated, this, [this, box](int item) {
            Model.ComboBoxAnaChange(box, item);
            ShowModel();
        });
    }
}

// The captions on this page are plain texts without a text id, so Translate leaves them as they
// are.
void TFormConfigRLX::BuildLooptrimPage()
{
    auto *grid = new QGridLayout(TabSheet3);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    CheckBoxEnableLooptrim = MakeCheck(TabSheet3, "CheckBoxEnableLooptrim", "Enable Looptrim");
    ButtonDeleteLooptrimTables = MakeButton(TabSheet3, "ButtonDeleteLooptrimTables", "Delete Looptrim Tables");
    ButtonClearTrims = MakeButton(TabSheet3, "ButtonClearTrims", "Clear Trims");
    ButtonAcceptTrims = MakeButton(TabSheet3, "ButtonAcceptTrims", "Accept Trims");
    grid->addWidget(CheckBoxEnableLooptrim, 0, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonDeleteLooptrimTables);
    buttons->addWidget(ButtonClearTrims);
    buttons->addWidget(ButtonAcceptTrims);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 2);

    CheckBoxRequireRunTime = MakeCheck(TabSheet3, "CheckBoxRequireRunTime", "Require Run Time");
    grid->addWidget(CheckBoxRequireRunTime, 2, 0, 1, 2);
    EditMinRunTime = MakeEdit(TabSheet3, "EditMinRunTime");
    EditMaxEnrich = MakeEdit(TabSheet3, "EditMaxEnrich");
    EditMaxEnlean = MakeEdit(TabSheet3, "EditMaxEnlean");
    EditMaxSample = MakeEdit(TabSheet3, "EditMaxSample");
    CheckBoxTPSFilter = MakeCheck(TabSheet3, "CheckBoxTPSFilter", "TPS Filter Enabled");
    EditTPFilterTime = MakeEdit(TabSheet3, "EditTPFilterTime");
    EditMaxTPAccel = MakeEdit(TabSheet3, "EditMaxTPAccel");
    EditMaxTPDecel = MakeEdit(TabSheet3, "EditMaxTPDecel");
    const std::pair<const char *, QLineEdit *> upper[] = {{"Minimum Run Time:", EditMinRunTime},
                                                          {"Max Enrich Trim:", EditMaxEnrich},
                                                          {"Max Enlean Trim:", EditMaxEnlean},
                                                          {"Max Sample Lamda:", EditMaxSample}};
    // The counter runs through both lists: the upper edits take rows 3 to 6, the TPS filter box
    // row 7, the lower edits rows 8 to 10, and row 11 gets the stretch.
    int row = 3;
    for (const auto &[text, edit] : upper) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), TabSheet3), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row++, 1, Qt::AlignLeft);
    }
    grid->addWidget(CheckBoxTPSFilter, row++, 0, 1, 2);
    const std::pair<const char *, QLineEdit *> lower[] = {{"TPS Filter Time (ms):", EditTPFilterTime},
                                                          {"Max TP Accel:", EditMaxTPAccel},
                                                          {"Max TP Decel:", EditMaxTPDecel}};
    for (const auto &[text, edit] : lower) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), TabSheet3), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row++, 1, Qt::AlignLeft);
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    ConnectEdit(EditMinRunTime, Field::MinRunTime);
    ConnectEdit(EditMaxEnrich, Field::MaxEnrich);
    ConnectEdit(EditMaxEnlean, Field::MaxEnlean);
    ConnectEdit(EditMaxSample, Field::MaxSample);
    ConnectEdit(EditTPFilterTime, Field::TPFilterTime);
    ConnectEdit(EditMaxTPAccel, Field::MaxTPAccel);
    ConnectEdit(EditMaxTPDecel, Field::MaxTPDecel);
    connect(CheckBoxEnableLooptrim, &QCheckBox::clicked, this, [this](bool ticked) {
        Model.CheckBoxEnableLooptrimClick(ticked);
        ShowModel();
    });
    // This tick and the TPS filter tick are only passed on, without a refresh. The edits that go
    // with them do not depend on the ticks: ShowModel enables them by the common Looptrim flag.
    connect(CheckBoxRequireRunTime, &QCheckBox::clicked, this, [this](bool ticked) {
        Model.CheckBoxRequireRunTimeClick(ticked);
    });
    connect(CheckBoxTPSFilter, &QCheckBox::clicked, this, [this](bool ticked) { Model.CheckBoxTPSFilterClick(ticked); });
    connect(ButtonDeleteLooptrimTables, &QPushButton::clicked, this, [this] {
        Model.ButtonDeleteLooptrimTablesClick();
        ShowModel();
    });
    // The refresh after each table or trim command brings in the button states the model holds
    // once the command has run.
    connect(ButtonClearTrims, &QPushButton::clicked, this, [this] {
        Model.ButtonClearTrimsClick();
        ShowModel();
    });
    connect(ButtonAcceptTrims, &QPushButton::clicked, this, [this] {
        Model.ButtonAcceptTrimsClick();
        ShowModel();
    });
}

// Registers the edit under its field, so that ShowModel can fill it, and handles its changes.
// textChanged fires on every keystroke and also when code sets the text. A keystroke goes to the
// model, ShowModel writes the model's text back, and the nested signal this may raise finds typed
// equal to that text and returns. Without that comparison, a refresh would be treated as fresh
// input.
void TFormConfigRLX::ConnectEdit(QLineEdit *edit, Field field)
{
    m_edits[size_t(field)] = edit;
    connect(edit, &QLineEdit::textChanged, this, [this, edit, field](const QString &text) {
        const std::string typed = ToCp1252(text);
        // A text the model already holds is the model's own, shown from code.
        if (typed == Model.C.text[size_t(field)])
            return;
        // The model decides on the whole text, not on the single character, and is asked at each
        // step of the typing.
        const EditResult result = Model.EditChange(field, typed);
        // The refresh comes before the refusal is reported, so the edit already shows the text the
        // model kept when the message box opens. Selecting it all lets the next key replace it.
        ShowModel();
        if (!result.refused)
            return;
        edit->selectAll();
        // An id of 0 means that there is no translatable text, and the model's own wording is
        // shown unchanged.
        const std::string message = result.messageId ? Text(result.messageId, result.message) : result.message;
        const std::string caption = result.captionId ? Text(result.captionId, result.caption) : result.caption;
        MessageBox(nullptr, message, caption, MB_OK);
    });
}

QLineEdit *TFormConfigRLX::EditOf(Field field) const { return m_edits[size_t(field)]; }

// Fetches every text in m_texts first, passing the current one as the default, and only then
// relabels the controls. The fetched texts stay in the map, so messages shown later use them
// without going back to the language.
void TFormConfigRLX::Translate()
{
    TranslateUnderCore(m_core, "TFormConfigRLX::TFormConfigRLX", [this](Language &language) {
        for (auto &[id, text] : m_texts)
            text = language.GetString(id, text);
    });
    SetCaption(FromCp1252(Text(230, "Device Configuration")));
    ButtonOK->setText(FromCp1252(Text(1, "OK")));
    ButtonCancel->setText(FromCp1252(Text(2, "Cancel")));
    PageControl1->setTabText(0, FromCp1252(Text(231, "General")));
    PageControl1->setTabText(1, FromCp1252(Text(232, "Channel Defines")));
    // The search goes through all levels and so reaches the labels inside the pages. Those without
    // a text id, such as the percent sign, are skipped.
    for (QLabel *label : findChildren<QLabel *>()) {
        const QVariant id = label->property("textId");
        if (id.isValid())
            label->setText(FromCp1252(Text(id.toUInt(), ToCp1252(label->text()))));
    }
    // Refills a box and leaves it without a selection. Qt selects the first item added to an empty
    // box, so the index is set back to -1 until ShowModel supplies the real one.
    auto fill = [this](QComboBox *box, std::initializer_list<uint32_t> ids) {
        box->clear();
        for (uint32_t id : ids)
            box->addItem(FromCp1252(Text(id, "")));
        SetItemIndex(box, -1);
    };
    // The position in each list is the item number exchanged with the model, so reordering ids
    // changes the meaning of a choice: in the MAF type box, 0 is Voltage, 1 is Frequency and 2 is
    // No MAF.
    fill(ComboBoxBoostStyle, {242, 243});
    fill(ComboBox1, {244, 245, 246, 247, 248, 249, 250});
    // The three analog boxes use one scheme: item 0 is the channel's own plain input, then come
    // MAF, TPS and MAP. Item 1 therefore means MAF in each of them.
    fill(ComboBoxAna2, {248, 244, 246, 245});
    fill(ComboBoxAna3, {249, 244, 246, 245});
    fill(ComboBoxAna4, {250, 244, 246, 245});
    fill(ComboBoxMAFType, {256, 257, 476});
    fill(ComboBoxRPMSource, {259, 475});
}

void TFormConfigRLX::ShowPreparation()
{
    // Without a skin object the pages simply keep their normal look.
    if (SkinObject *skin = GetSkin()) {
        skin->SetSkinKind(TabSheet1, kPageSkinKind);
        skin->SetSkinKind(TabSheet2, kPageSkinKind);
    }
    ShowModel();
}

void TFormConfigRLX::FormShow()
{
    // The model takes its own opening step first, so that the refresh shows the result of it.
    Model.FormShow();
    ShowModel();
    // Last, after every text was set: nothing has been changed by the user.
    Model.Changed = false;
}

// Copies the model to the controls in one direction; nothing is read back here. Setting a control
// may raise its event and so enter a handler, which can call this method again before the outer
// call has finished.
void TFormConfigRLX::ShowModel()
{
    // This is a reference, not a copy, so if a handler raised by one of the setters changes the
    // model, the lines after it already use the new state.
    const RLXConfiguration::Controls &c = Model.C;
    // A field for which no edit was registered has a null entry and is passed over.
    for (int f = 0; f < kFieldCount; ++f)
        if (QLineEdit *edit = m_edits[size_t(f)])
            SetEditText(edit, FromCp1252(c.text[size_t(f)]));
    SetItemIndex(ComboBoxBoostStyle, c.boostStyleItem);
    SetItemIndex(ComboBoxMAFType, c.mafTypeItem);
    SetItemIndex(ComboBoxRPMSource, c.rpmSourceItem);
    for (int box = 0; box < kAnalogBoxes; ++box)
        SetItemIndex(m_analogBoxes[size_t(box)], c.analogItem[size_t(box)]);
    // The ticks come before the enabled states below, and ShowCheck chooses between raising the
    // click and staying quiet by the state the box has at this moment.
    ShowCheck(CheckBoxEnableLooptrim, c.enableLooptrim);
    ShowCheck(CheckBoxRequireRunTime, c.requireRunTime);
    ShowCheck(CheckBoxTPSFilter, c.tpsFilter);
    ShowCheck(CheckBoxEnableAna2xform, c.ana2Transform);
    ShowCheck(CheckBoxEnableAna4xform, c.ana4Transform);
    CheckBoxEnableAna2xform->setText(FromCp1252(c.ana2TransformCaption));
    CheckBoxEnableAna4xform->setText(FromCp1252(c.ana4TransformCaption));

    // One flag covers crank teeth and injector clamp. The fuel scalar edit has no flag in this
    // method and keeps its state.
    EditCrankTeeth->setEnabled(c.generalEnabled);
    EditInjectorClamp->setEnabled(c.generalEnabled);
    ComboBoxBoostStyle->setEnabled(c.boostStyleEnabled);
    EditOffsetMod->setEnabled(c.offsetModEnabled);
    ComboBoxMAFType->setEnabled(c.mafTypeEnabled);
    ComboBoxRPMSource->setEnabled(c.rpmSourceEnabled);
    for (int box = 0; box < kAnalogBoxes; ++box)
        m_analogBoxes[size_t(box)]->setEnabled(c.analogEnabled[size_t(box)]);
    // One flag switches all the Looptrim inputs together, including the Enable Looptrim box
    // itself, so they follow the model's flag and not that box's tick. The list type is spelled
    // out because the elements are pointers to different widget classes.
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBoxEnableLooptrim, EditMaxEnrich, EditMaxEnlean,
                                                       CheckBoxRequireRunTime, EditMinRunTime, EditMaxSample,
                                                       EditTPFilterTime, EditMaxTPAccel, EditMaxTPDecel,
                                                       CheckBoxTPSFilter})
        w->setEnabled(c.looptrimInputsEnabled);
    // The three commands have flags of their own, so each can be available while the inputs above
    // are disabled, or the other way round.
    ButtonDeleteLooptrimTables->setEnabled(c.deleteLooptrimEnabled);
    ButtonClearTrims->setEnabled(c.clearTrimsEnabled);
    ButtonAcceptTrims->setEnabled(c.acceptTrimsEnabled);
    CheckBoxEnableAna2xform->setEnabled(c.transformsEnabled);
    CheckBoxEnableAna4xform->setEnabled(c.transformsEnabled);
    ButtonDeleteAna2xformTable->setEnabled(c.deleteAna2Enabled);
    ButtonDeleteAna4xformTable->setEnabled(c.deleteAna4Enabled);
}
