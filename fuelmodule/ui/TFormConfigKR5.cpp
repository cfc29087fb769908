/*
 * Builds the seven-page device configuration dialog and carries its values between the widgets and
 * Model, which makes the decisions. On show, the model is filled and its values are written to the
 * widgets. A click that can cause a conflict reads the widgets back, lets the model decide (it may
 * ask through the prompt methods at the end) and shows the result again. OK reads, checks and
 * gathers before it closes the dialog. Two pieces of state tie the methods together: m_showing
 * silences handlers while values are written from code, and m_labels, filled by the page builders,
 * tells Translate which caption has which text id.
 */
#include "fuelmodule/ui/TFormConfigKR5.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "fuelmodule/ui/TFormDisableLTrimMapSwitch.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"

using namespace kr5config;

namespace {

// Pixel sizes shared by the page builders. ShowGrid uses the title width again whenever it changes
// a grid's column count.
constexpr int kEditWidth = 70;
constexpr int kGridRowHeight = 22;
constexpr int kGridColumnWidth = 52;
constexpr int kGridTitleWidth = 84;

// Widgets whose caption comes from a text id.
void SetCaptionText(QObject *object, const QString &text)
{
    // Check boxes and push buttons both derive from QAbstractButton, so one branch serves them
    // both. An object of another kind is left as it is, so a new kind of captioned widget needs a
    // branch here and in CaptionText.
    if (auto *label = qobject_cast<QLabel *>(object))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        button->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(object))
        group->setTitle(text);
}

// The counterpart of SetCaptionText. Translate passes the caption now on the widget as the
// fallback for a text id, so a kind missing here would offer an empty fallback.
QString CaptionText(QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(object))
        return group->title();
    return {};
}

// Returns the same pointer with its own type, so that a widget can be created, named and assigned
// in one expression.
template <typename T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name)
{
    auto *edit = Named(new QLineEdit(parent), name);
    edit->setFixedWidth(kEditWidth);
    return edit;
}

TStringGrid *MakeGrid(QWidget *parent, const char *name)
{
    // One fixed title column and two editable columns, that is, two points of two values each. The
    // points lie side by side, so the grid grows to the right and keeps its two rows.
    auto *grid = Named(new TStringGrid(parent), name);
    grid->SetRowCount(2);
    grid->SetFixedRows(0);
    grid->SetFixedCols(1);
    grid->SetColCount(3);
    grid->SetDefaultRowHeight(kGridRowHeight);
    grid->SetDefaultColWidth(kGridColumnWidth);
    grid->SetColWidth(0, kGridTitleWidth);
    grid->Options |= goEditing | goTabs;
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two rows of 22 give 44, and the 24 added for the scroll bar that stays visible below them
    // make 68 pixels.
    grid->setFixedHeight(2 * kGridRowHeight + 24);
    return grid;
}

QComboBox *MakeColumnsBox(QWidget *parent, const char *name)
{
    auto *box = Named(new QComboBox(parent), name);
    // The item position stands for the number of points: item 0 is kMinPoints, item 1 is
    // kMinPoints + 1. ColumnsChanged turns the index back into a count by this rule, so the list
    // must stay gapless and ascending.
    for (int n = kMinPoints; n <= kMaxPoints; ++n)
        box->addItem(QString::number(n));
    box->setFixedWidth(kEditWidth);
    return box;
}

QComboBox *MakeModeBox(QWidget *parent, const char *name, const char *first, const char *second)
{
    // The item index itself is stored as the mode in the model, so the order of the two texts
    // carries meaning. Translating the texts does not disturb it.
    auto *box = Named(new QComboBox(parent), name);
    box->addItem(QString::fromLatin1(first));
    box->addItem(QString::fromLatin1(second));
    box->setCurrentIndex(0);
    return box;
}

// The model keeps its texts in code page 1252 and Qt works in Unicode. This pair converts at the
// border, one for each direction.
QString Text(const std::string &cp1252) { return FromCp1252(cp1252); }
std::string Std(const QLineEdit *edit) { return ToCp1252(edit->text()); }

} // namespace

TFormConfigKR5::TFormConfigKR5(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("FormConfigKR5"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Titles 0 and 1 head the rows of the pressure and engine temperature grids, 2 and 3 those of
    // the startup fuel grid. They must be set before Translate, which uses them as fallbacks.
    m_rowTitles = {"Voltage:", "Display Value:", "Temp:", "Adjust:"};
    // Both captions are kept because Page finds these two tabs by comparing their text. They must
    // match the tab titles exactly.
    m_looptrimCaption = QStringLiteral("Looptrim");
    m_mapSwitchCaption = QStringLiteral("Map Switch");

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(8);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // Every page's tab in sight: the dialog is as wide as the seven tabs.
    PageControl1->setUsesScrollButtons(false);
    rows->addWidget(PageControl1, 1);
    // The builders assign the member pointers that the connections below dereference, so they have
    // to run first. They also create the pages without a parent; addTab then hands them to the tab
    // widget.
    TabSheetPressure = BuildPressurePage();
    TabSheetEngineTemp = BuildEngineTempPage();
    TabSheetLooptrim = BuildLooptrimPage();
    TabSheetMapSwitch = BuildMapSwitchPage();
    TabSheetQuickShift = BuildQuickShiftPage();
    TabSheetStartupFuel = BuildStartupFuelPage();
    TabSheetAccelPump = BuildAccelPumpPage();
    // The order of the tabs is relied on elsewhere: Translate assigns text ids by position and
    // reads the Looptrim caption from tab 2 and the Map Switch caption from tab 3.
    PageControl1->addTab(TabSheetPressure, QStringLiteral("Pressure"));
    PageControl1->addTab(TabSheetEngineTemp, QStringLiteral("Engine Temperature"));
    PageControl1->addTab(TabSheetLooptrim, m_looptrimCaption);
    PageControl1->addTab(TabSheetMapSwitch, m_mapSwitchCaption);
    PageControl1->addTab(TabSheetQuickShift, QStringLiteral("Quick Shift"));
    PageControl1->addTab(TabSheetStartupFuel, QStringLiteral("Startup Fuel"));
    PageControl1->addTab(TabSheetAccelPump, QStringLiteral("Accel Pump"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOK = Named(new QPushButton(QStringLiteral("OK"), this), "ButtonOK");
    ButtonCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "ButtonCancel");
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    rows->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    // Cancel closes without reading the widgets, so entries not yet passed to the model stay out
    // of it.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    // Both check boxes share one handler, so a change to the switch requirement goes through the
    // same model decision as switching looptrim itself.
    connect(CheckBoxEnableLooptrim, &QCheckBox::clicked, this, [this] { CheckBoxEnableLooptrimClick(); });
    connect(CheckBoxRequireSwitch, &QCheckBox::clicked, this, [this] { CheckBoxEnableLooptrimClick(); });
    connect(CheckBoxMapSwitch, &QCheckBox::clicked, this, [this] { CheckBoxMapSwitchClick(); });
    connect(ButtonDeleteTables, &QPushButton::clicked, this, [this] { ButtonDeleteTablesClick(); });
    connect(ButtonAccept, &QPushButton::clicked, this, [this] { ButtonAcceptClick(); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { ButtonClearClick(); });
    // Connected after the boxes were filled, because adding the first item to an empty combo box
    // selects it and emits this signal. The last two arguments are the positions of the grid's row
    // titles in m_rowTitles.
    connect(ComboBoxNumPressureColumns, &QComboBox::currentIndexChanged, this, [this] {
        ColumnsChanged(PressureStringGrid, ComboBoxNumPressureColumns, Model.values.pressure, 0, 1);
    });
    connect(ComboBoxNumTempColumns, &QComboBox::currentIndexChanged, this, [this] {
        ColumnsChanged(EngineTempStringGrid, ComboBoxNumTempColumns, Model.values.engineTemp, 0, 1);
    });
    connect(ComboBoxStartFuelTempNumColumns, &QComboBox::currentIndexChanged, this, [this] {
        ColumnsChanged(StringGridStartFuelTemp, ComboBoxStartFuelTempNumColumns, Model.values.startFuelTemp, 2, 3);
    });

    SetCaption(QStringLiteral("Device Configuration"));
    // Has to come before the grids are shown, since ShowGrid copies the row titles into cells and
    // Translate does not touch cells.
    Translate();
    // The designed grids: row titles, two empty points.
    ShowGrid(PressureStringGrid, ComboBoxNumPressureColumns, Model.values.pressure, m_rowTitles[0], m_rowTitles[1]);
    ShowGrid(EngineTempStringGrid, ComboBoxNumTempColumns, Model.values.engineTemp, m_rowTitles[0], m_rowTitles[1]);
    ShowGrid(StringGridStartFuelTemp, ComboBoxStartFuelTempNumColumns, Model.values.startFuelTemp, m_rowTitles[2],
             m_rowTitles[3]);
    // The choice window is held as a callable, so it can be replaced without changing
    // ChooseDisableLooptrim. The tag is read while the window object still exists; a value of 1 on
    // the disable button counts as consent to disable looptrim.
    ChooseDisableLooptrimWindow = [this] {
        TFormDisableLTrimMapSwitch choice(this);
        choice.ShowModal();
        return TFormDisableLTrimMapSwitch::Tag(choice.btnDisableLooptrim) == 1;
    };
    // The size is set before centring because the centred position depends on it.
    resize(600, 340);
    CentreOnScreen(*this);
}

TFormConfigKR5::~TFormConfigKR5() = default;

// ---------------------------------------------------------------- pages

QWidget *TFormConfigKR5::BuildPressurePage()
{
    // Created without a parent on purpose: the tab widget takes the page over when the constructor
    // adds it. The controls inside have the page or a group box as their parent and are destroyed
    // with it.
    auto *page = Named(new QWidget, "TabSheetPressure");
    auto *v = new QVBoxLayout(page);
    CheckBoxEnablePressure = Named(new QCheckBox(QStringLiteral("Enable Pressure Sensor"), page), "CheckBoxEnablePressure");
    // Pairs the widget with its text id for Translate. A caption that is not registered keeps its
    // English text unless Translate handles it separately. An id may serve several widgets, as 263
    // and 264 do on this page and the next.
    m_labels.push_back({CheckBoxEnablePressure, 262});
    v->addWidget(CheckBoxEnablePressure);
    GroupBoxPressure = Named(new QGroupBox(QStringLiteral("Display Options"), page), "GroupBoxPressure");
    m_labels.push_back({GroupBoxPressure, 263});
    auto *g = new QVBoxLayout(GroupBoxPressure);
    PressureStringGrid = MakeGrid(GroupBoxPressure, "PressureStringGrid");
    g->addWidget(PressureStringGrid);
    auto *h = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Num Columns"), GroupBoxPressure);
    m_labels.push_back({label, 264});
    ComboBoxNumPressureColumns = MakeColumnsBox(GroupBoxPressure, "ComboBoxNumPressureColumns");
    h->addWidget(label);
    h->addWidget(ComboBoxNumPressureColumns);
    h->addStretch(1);
    g->addLayout(h);
    v->addWidget(GroupBoxPressure);
    v->addStretch(1);
    return page;
}

QWidget *TFormConfigKR5::BuildEngineTempPage()
{
    auto *page = Named(new QWidget, "TabSheetEngineTemp");
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    CheckBoxEnableEngineTemp = Named(new QCheckBox(QStringLiteral("Enable Engine Temperature Sensor"), page),
                                     "CheckBoxEnableEngineTemp");
    m_labels.push_back({CheckBoxEnableEngineTemp, 266});
    // These two names are not translated: Translate leaves this box out of its list of mode boxes.
    ComboBoxEngineTempMode = MakeModeBox(page, "ComboBoxEngineTempMode", "J1850", "ADC");
    top->addWidget(CheckBoxEnableEngineTemp);
    top->addWidget(ComboBoxEngineTempMode);
    top->addStretch(1);
    v->addLayout(top);
    GroupBoxEngineTemp = Named(new QGroupBox(QStringLiteral("Display Options"), page), "GroupBoxEngineTemp");
    m_labels.push_back({GroupBoxEngineTemp, 263});
    auto *g = new QVBoxLayout(GroupBoxEngineTemp);
    EngineTempStringGrid = MakeGrid(GroupBoxEngineTemp, "EngineTempStringGrid");
    g->addWidget(EngineTempStringGrid);
    auto *h = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Num Columns"), GroupBoxEngineTemp);
    m_labels.push_back({label, 264});
    ComboBoxNumTempColumns = MakeColumnsBox(GroupBoxEngineTemp, "ComboBoxNumTempColumns");
    h->addWidget(label);
    h->addWidget(ComboBoxNumTempColumns);
    h->addStretch(1);
    g->addLayout(h);
    v->addWidget(GroupBoxEngineTemp);
    v->addStretch(1);
    return page;
}

QWidget *TFormConfigKR5::BuildLooptrimPage()
{
    auto *page = Named(new QWidget, "TabSheetLooptrim");
    auto *grid = new QGridLayout(page);
    // The two check boxes here and the one on the map switch page are the three whose clicks are
    // passed to the model at once. The other check boxes are picked up at the next ReadValues.
    CheckBoxEnableLooptrim = Named(new QCheckBox(QStringLiteral("Enable Looptrim"), page), "CheckBoxEnableLooptrim");
    CheckBoxRequireSwitch = Named(new QCheckBox(QStringLiteral("Require Switch"), page), "CheckBoxRequireSwitch");
    m_labels.push_back({CheckBoxEnableLooptrim, 268});
    m_labels.push_back({CheckBoxRequireSwitch, 269});
    grid->addWidget(CheckBoxEnableLooptrim, 0, 0);
    grid->addWidget(CheckBoxRequireSwitch, 1, 0);

    GroupBoxStart = Named(new QGroupBox(QStringLiteral("Start Settings"), page), "GroupBoxStart");
    m_labels.push_back({GroupBoxStart, 270});
    auto *s = new QGridLayout(GroupBoxStart);
    CheckBoxEngineRunTime =
        Named(new QCheckBox(QStringLiteral("Engine Run Time (sec)"), GroupBoxStart), "CheckBoxEngineRunTime");
    m_labels.push_back({CheckBoxEngineRunTime, 271});
    EditEngineRunTime = MakeEdit(GroupBoxStart, "EditEngineRunTime");
    CheckBoxEngineTemp = Named(new QCheckBox(QStringLiteral("Engine Temperature"), GroupBoxStart), "CheckBoxEngineTemp");
    m_labels.push_back({CheckBoxEngineTemp, 265});
    EditEngineTemp = MakeEdit(GroupBoxStart, "EditEngineTemp");
    s->addWidget(CheckBoxEngineRunTime, 0, 0);
    s->addWidget(EditEngineRunTime, 0, 1);
    s->addWidget(CheckBoxEngineTemp, 1, 0);
    s->addWidget(EditEngineTemp, 1, 1);
    grid->addWidget(GroupBoxStart, 2, 0);

    ButtonDeleteTables = Named(new QPushButton(QStringLiteral("Delete Looptrim Tables"), page), "ButtonDeleteTables");
    m_labels.push_back({ButtonDeleteTables, 272});
    grid->addWidget(ButtonDeleteTables, 3, 0, Qt::AlignLeft);

    GroupBoxTrim = Named(new QGroupBox(QStringLiteral("Trim Settings"), page), "GroupBoxTrim");
    m_labels.push_back({GroupBoxTrim, 273});
    auto *t = new QGridLayout(GroupBoxTrim);
    auto *maxLabel = new QLabel(QStringLiteral("Max Enrichment Trim (%):"), GroupBoxTrim);
    auto *minLabel = new QLabel(QStringLiteral("Max Enleanment Trim (%):"), GroupBoxTrim);
    m_labels.push_back({maxLabel, 274});
    m_labels.push_back({minLabel, 275});
    EditTrimMax = MakeEdit(GroupBoxTrim, "EditTrimMax");
    EditTrimMin = MakeEdit(GroupBoxTrim, "EditTrimMin");
    t->addWidget(maxLabel, 0, 0);
    t->addWidget(EditTrimMax, 0, 1);
    t->addWidget(minLabel, 1, 0);
    t->addWidget(EditTrimMin, 1, 1);
    // Spans rows 0 to 2, beside the two check boxes and the start settings, so that the
    // Accept/Clear group in row 3 lines up with the delete button. The empty row 4 takes the spare
    // height.
    grid->addWidget(GroupBoxTrim, 0, 1, 3, 1, Qt::AlignTop);

    GroupBoxTrimAcceptClear =
        Named(new QGroupBox(QStringLiteral("Trims - Accept/Clear"), page), "GroupBoxTrimAcceptClear");
    m_labels.push_back({GroupBoxTrimAcceptClear, 276});
    auto *a = new QHBoxLayout(GroupBoxTrimAcceptClear);
    ButtonAccept = Named(new QPushButton(QStringLiteral("Accept"), GroupBoxTrimAcceptClear), "ButtonAccept");
    ButtonClear = Named(new QPushButton(QStringLiteral("Clear"), GroupBoxTrimAcceptClear), "ButtonClear");
    m_labels.push_back({ButtonAccept, 277});
    m_labels.push_back({ButtonClear, 278});
    a->addWidget(ButtonAccept);
    a->addWidget(ButtonClear);
    grid->addWidget(GroupBoxTrimAcceptClear, 3, 1);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget *TFormConfigKR5::BuildMapSwitchPage()
{
    auto *page = Named(new QWidget, "TabSheetMapSwitch");
    auto *v = new QVBoxLayout(page);
    CheckBoxMapSwitch = Named(new QCheckBox(QStringLiteral("Enable Map Switch"), page), "CheckBoxMapSwitch");
    m_labels.push_back({CheckBoxMapSwitch, 280});
    // The note is text alone. The rule it describes is handled by the model, which is called when
    // the dialog is shown and after a click on either feature.
    auto *note = new QLabel(QStringLiteral("Note: Map switch is not allowed if looptrim is enabled."), page);
    note->setWordWrap(true);
    m_labels.push_back({note, 281});
    v->addWidget(CheckBoxMapSwitch);
    v->addWidget(note);
    v->addStretch(1);
    return page;
}

QWidget *TFormConfigKR5::BuildQuickShiftPage()
{
    auto *page = Named(new QWidget, "TabSheetQuickShift");
    auto *grid = new QGridLayout(page);
    // Creates and registers a label in one step and returns it, so that it can be placed directly
    // in the grid.
    auto label = [&](const char *text, uint32_t id) {
        auto *l = new QLabel(QString::fromLatin1(text), page);
        m_labels.push_back({l, id});
        return l;
    };
    ComboBoxQuickShiftMode = MakeModeBox(page, "ComboBoxQuickShiftMode", "Single Time", "Gear Dependant");
    EditQuickShiftFilterTime = MakeEdit(page, "EditQuickShiftFilterTime");
    EditMinimumRPM = MakeEdit(page, "EditMinimumRPM");
    grid->addWidget(label("Mode:", 283), 0, 0);
    grid->addWidget(ComboBoxQuickShiftMode, 0, 1);
    grid->addWidget(label("Shift Interval (mS):", 284), 1, 0);
    grid->addWidget(EditQuickShiftFilterTime, 1, 1);
    grid->addWidget(label("Minimum RPM:", 291), 2, 0);
    grid->addWidget(EditMinimumRPM, 2, 1);
    auto *kill = new QGroupBox(QStringLiteral("Shift Kill Times (mS):"), page);
    m_labels.push_back({kill, 285});
    auto *k = new QGridLayout(kill);
    // Names, texts, ids and model entries run in step with the shift index. For i = 2 the edit is
    // Edit3to4Shift, the label is "3-4 Shift:" and its id is 286 + 2 = 288. A further shift would
    // collide with id 291, which belongs to the minimum RPM label.
    static const char *const kNames[kShifts] = {"Edit1to2Shift", "Edit2to3Shift", "Edit3to4Shift", "Edit4to5Shift",
                                                "Edit5to6Shift"};
    static const char *const kTexts[kShifts] = {"1-2 Shift:", "2-3 Shift:", "3-4 Shift:", "4-5 Shift:", "5-6 Shift:"};
    for (int i = 0; i < kShifts; ++i) {
        auto *l = new QLabel(QString::fromLatin1(kTexts[i]), kill);
        m_labels.push_back({l, 286 + uint32_t(i)});
        EditShift[size_t(i)] = MakeEdit(kill, kNames[i]);
        k->addWidget(l, i, 0);
        k->addWidget(EditShift[size_t(i)], i, 1);
    }
    // The group covers rows 0 to 3 in column 2, next to the three single fields. Column 3 and row
    // 4 are empty and absorb the spare space.
    grid->addWidget(kill, 0, 2, 4, 1, Qt::AlignTop);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget *TFormConfigKR5::BuildStartupFuelPage()
{
    auto *page = Named(new QWidget, "TabSheetStartupFuel");
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    CheckBoxStartFuelEnable =
        Named(new QCheckBox(QStringLiteral("Enable Startup Fuel"), page), "CheckBoxStartFuelEnable");
    m_labels.push_back({CheckBoxStartFuelEnable, 293});
    auto *mode = new QLabel(QStringLiteral("Mode:"), page);
    m_labels.push_back({mode, 283});
    // Index 0 is Time and index 1 is Temp. The groups below hold the settings for each of them in
    // the same order.
    ComboBoxStartupFuelMode = MakeModeBox(page, "ComboBoxStartupFuelMode", "Time", "Temp");
    top->addWidget(CheckBoxStartFuelEnable);
    top->addSpacing(16);
    top->addWidget(mode);
    top->addWidget(ComboBoxStartupFuelMode);
    top->addStretch(1);
    v->addLayout(top);

    auto *time = new QGroupBox(QStringLiteral("Time Config:"), page);
    m_labels.push_back({time, 294});
    auto *t = new QHBoxLayout(time);
    auto *timeLabel = new QLabel(QStringLiteral("Time (sec):"), time);
    auto *adjustLabel = new QLabel(QStringLiteral("Fuel Adjust:"), time);
    m_labels.push_back({timeLabel, 295});
    m_labels.push_back({adjustLabel, 296});
    EditStartupTime = MakeEdit(time, "EditStartupTime");
    EditStartFuelTimeAdjust = MakeEdit(time, "EditStartFuelTimeAdjust");
    t->addWidget(timeLabel);
    t->addWidget(EditStartupTime);
    t->addSpacing(16);
    t->addWidget(adjustLabel);
    t->addWidget(EditStartFuelTimeAdjust);
    t->addStretch(1);
    v->addWidget(time);

    auto *temp = new QGroupBox(QStringLiteral("Temp Config:"), page);
    m_labels.push_back({temp, 297});
    auto *g = new QVBoxLayout(temp);
    StringGridStartFuelTemp = MakeGrid(temp, "StringGridStartFuelTemp");
    auto *h = new QHBoxLayout;
    auto *columns = new QLabel(QStringLiteral("Num Columns"), temp);
    m_labels.push_back({columns, 264});
    ComboBoxStartFuelTempNumColumns = MakeColumnsBox(temp, "ComboBoxStartFuelTempNumColumns");
    h->addWidget(columns);
    h->addWidget(ComboBoxStartFuelTempNumColumns);
    h->addStretch(1);
    g->addLayout(h);
    g->addWidget(StringGridStartFuelTemp);
    v->addWidget(temp);
    v->addStretch(1);
    return page;
}

QWidget *TFormConfigKR5::BuildAccelPumpPage()
{
    auto *page = Named(new QWidget, "TabSheetAccelPump");
    auto *grid = new QGridLayout(page);
    CheckBoxAccelPumpEnable =
        Named(new QCheckBox(QStringLiteral("Enable Accel Pump"), page), "CheckBoxAccelPumpEnable");
    m_labels.push_back({CheckBoxAccelPumpEnable, 299});
    grid->addWidget(CheckBoxAccelPumpEnable, 0, 0, 1, 2);
    const std::pair<const char *, uint32_t> labels[] = {
        {"Duration (revs):", 300}, {"Fuel Change (%):", 301}, {"TPS Trigger (delta%):", 302}};
    EditAccelRevolutions = MakeEdit(page, "EditAccelRevolutions");
    EditAccelFuelChange = MakeEdit(page, "EditAccelFuelChange");
    EditAccelSensitivity = MakeEdit(page, "EditAccelSensitivity");
    // Runs parallel to the labels array above. For i = 1 the label "Fuel Change (%):" with id 301
    // meets EditAccelFuelChange in grid row 2, since row 0 holds the check box.
    QLineEdit *edits[] = {EditAccelRevolutions, EditAccelFuelChange, EditAccelSensitivity};
    for (int i = 0; i < 3; ++i) {
        auto *l = new QLabel(QString::fromLatin1(labels[i].first), page);
        m_labels.push_back({l, labels[i].second});
        grid->addWidget(l, i + 1, 0);
        grid->addWidget(edits[i], i + 1, 1);
    }
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return page;
}

void TFormConfigKR5::Translate()
{
    // The texts set by the constructor and the page builders double as fallbacks: the current text
    // goes along with each id. If the callback is not run, the dialog simply keeps those texts.
    TranslateUnderCore(GetCore(), "TFormConfigKR5::TFormConfigKR5", [this](Language &language) {
        auto text = [&](uint32_t id, const QString &fallback) {
            return FromCp1252(language.GetString(id, ToCp1252(fallback)));
        };
        SetCaption(text(260, Caption()));
        // One id for each tab, by position, so tab 2 gets 267. The loop runs over the tabs and not
        // over this array, so a tab added without an id here would read past its end.
        const uint32_t pages[] = {261, 265, 267, 279, 282, 292, 298};
        for (int i = 0; i < PageControl1->count(); ++i)
            PageControl1->setTabText(i, text(pages[i], PageControl1->tabText(i)));
        // Taken from the tabs after they were retitled. With the old captions Page would find no
        // match for these two pages, and SelectPage would then leave the dialog where it is.
        m_looptrimCaption = PageControl1->tabText(2);
        m_mapSwitchCaption = PageControl1->tabText(3);
        for (auto &[object, id] : m_labels) {
            QObject *o = object;
            SetCaptionText(o, text(id, CaptionText(o)));
        }
        ButtonOK->setText(text(1, ButtonOK->text()));
        ButtonCancel->setText(text(2, ButtonCancel->text()));
        // The number is the id of item 0, and item 1 uses the next one: 303 and 304 for the quick
        // shift modes, 305 and 306 for the startup fuel modes.
        for (auto [box, first] : {std::pair{ComboBoxQuickShiftMode, 303u}, std::pair{ComboBoxStartupFuelMode, 305u}}) {
            box->setItemText(0, text(first, box->itemText(0)));
            box->setItemText(1, text(first + 1, box->itemText(1)));
        }
        // The four row titles use ids 307 to 310 and the model's prompts follow from 311. Both are
        // stored as the language returns them, so they need no conversion here; the prompts live
        // in the model because it decides when to ask.
        for (size_t i = 0; i < m_rowTitles.size(); ++i)
            m_rowTitles[i] = language.GetString(307 + uint32_t(i), m_rowTitles[i]);
        for (size_t i = 0; i < Model.Prompts.size(); ++i)
            Model.Prompts[i] = language.GetString(311 + uint32_t(i), Model.Prompts[i]);
    });
}

QWidget *TFormConfigKR5::Page(kr5config::Page page) const
{
    // The two pages the prompts turn to are found by their captions.
    auto byCaption = [this](const QString &caption) -> QWidget * {
        // The first tab with the caption wins, so the translated captions of these two pages must
        // differ from each other and from the other tabs.
        for (int i = 0; i < PageControl1->count(); ++i) {
            if (PageControl1->tabText(i) == caption)
                return PageControl1->widget(i);
        }
        return nullptr;
    };
    // The member function hides the enum of the same name inside this class, which is why
    // parameters are written as kr5config::Page. In Page::Pressure the plain name works, because
    // lookup before :: ignores functions.
    switch (page) {
    case Page::Pressure: return TabSheetPressure;
    case Page::EngineTemp: return TabSheetEngineTemp;
    case Page::Looptrim: return byCaption(m_looptrimCaption);
    case Page::MapSwitch: return byCaption(m_mapSwitchCaption);
    case Page::QuickShift: return TabSheetQuickShift;
    case Page::StartupFuel: return TabSheetStartupFuel;
    case Page::AccelPump: return TabSheetAccelPump;
    }
    return nullptr;
}

// ---------------------------------------------------------------- values

void TFormConfigKR5::ShowGrid(TStringGrid *grid, QComboBox *columns, const PointGrid &points, const std::string &row0,
                              const std::string &row1)
{
    // Column 0 holds the row titles, so three points need four columns and point 0 stands in
    // column 1. Cells are addressed by column and then row, the points by point and then row.
    grid->SetColCount(points.Points() + 1);
    grid->SetColWidth(0, kGridTitleWidth);
    grid->Cells[0][0] = row0;
    grid->Cells[0][1] = row1;
    for (int i = 0; i < points.Points(); ++i) {
        grid->Cells[i + 1][0] = points.points[size_t(i)][0];
        grid->Cells[i + 1][1] = points.points[size_t(i)][1];
    }
    // Keeps the box in step with the grid. The change can reach ColumnsChanged, which is why
    // ShowValues sets m_showing before it calls this method.
    SetItemIndex(columns, points.ItemIndex());
    grid->Invalidate();
}

void TFormConfigKR5::ReadGrid(TStringGrid *grid, PointGrid &points) const
{
    // The count comes from the grid and not from the combo box. When ColumnsChanged calls this,
    // the box already has the new count while the grid still shows the old one. A grid of four
    // columns gives three points, without the title column.
    points.SetPoints(grid->GetColCount() - 1);
    for (int i = 0; i < points.Points(); ++i) {
        points.points[size_t(i)][0] = grid->GetCell(i + 1, 0);
        points.points[size_t(i)][1] = grid->GetCell(i + 1, 1);
    }
}

void TFormConfigKR5::ColumnsChanged(TStringGrid *grid, QComboBox *columns, PointGrid &points, int row0, int row1)
{
    // While ShowValues runs, a grid may still hold old cells, and reading it would overwrite the
    // model's points. An index of -1 means that nothing is selected and would give a count below
    // kMinPoints.
    if (m_showing || columns->currentIndex() < 0)
        return;
    // A cell still being edited has to be closed first, so that its text is in the grid when
    // ReadGrid collects the cells.
    if (grid->GetEditorMode())
        grid->SetEditorMode(false);
    // The order matters: the points on display are saved under the old count, then the new count
    // is set, then the grid is rebuilt from the model. If SetPoints came first, ReadGrid would set
    // the count back to that of the grid.
    ReadGrid(grid, points);
    points.SetPoints(columns->currentIndex() + kMinPoints);
    ShowGrid(grid, columns, points, m_rowTitles[size_t(row0)], m_rowTitles[size_t(row1)]);
}

void TFormConfigKR5::ShowValues()
{
    // Set from code: the check boxes fire their clicks and the edits their
    // changes (the class library's way), but the handlers leave the model
    // alone meanwhile, which already did what they would.
    m_showing = true;
    // This refers to the model itself and is not a copy. A handler that ran ReadValues halfway
    // through would replace values still to be shown with the old contents of their widgets.
    const Values &v = Model.values;
    SetChecked(CheckBoxEnablePressure, v.enablePressure);
    ShowGrid(PressureStringGrid, ComboBoxNumPressureColumns, v.pressure, m_rowTitles[0], m_rowTitles[1]);
    SetChecked(CheckBoxEnableEngineTemp, v.enableEngineTemp);
    SetItemIndex(ComboBoxEngineTempMode, v.engineTempMode);
    ShowGrid(EngineTempStringGrid, ComboBoxNumTempColumns, v.engineTemp, m_rowTitles[0], m_rowTitles[1]);
    SetItemIndex(ComboBoxQuickShiftMode, v.quickShiftMode);
    SetEditText(EditQuickShiftFilterTime, Text(v.shiftInterval));
    SetEditText(EditMinimumRPM, Text(v.minimumRPM));
    for (int i = 0; i < kShifts; ++i)
        SetEditText(EditShift[size_t(i)], Text(v.killTimes[size_t(i)]));
    SetEditText(EditAccelSensitivity, Text(v.accelSensitivity));
    SetEditText(EditAccelRevolutions, Text(v.accelRevolutions));
    SetEditText(EditAccelFuelChange, Text(v.accelFuelChange));
    ShowGrid(StringGridStartFuelTemp, ComboBoxStartFuelTempNumColumns, v.startFuelTemp, m_rowTitles[2],
             m_rowTitles[3]);
    SetItemIndex(ComboBoxStartupFuelMode, v.startupFuelMode);
    SetEditText(EditStartupTime, Text(v.startupTime));
    SetEditText(EditStartFuelTimeAdjust, Text(v.startFuelTimeAdjust));
    // Shows why the guard is needed: this can fire the looptrim handler, which would read the old
    // state of CheckBoxEnableLooptrim into the model before the line that shows the new one is
    // reached.
    SetChecked(CheckBoxRequireSwitch, v.requireSwitch);
    SetChecked(CheckBoxEngineRunTime, v.engineRunTime);
    SetChecked(CheckBoxEngineTemp, v.engineTempStart);
    SetEditText(EditEngineRunTime, Text(v.editEngineRunTime));
    SetEditText(EditEngineTemp, Text(v.editEngineTemp));
    SetEditText(EditTrimMax, Text(v.trimMax));
    SetEditText(EditTrimMin, Text(v.trimMin));
    SetChecked(CheckBoxEnableLooptrim, v.enableLooptrim);
    SetChecked(CheckBoxMapSwitch, v.mapSwitch);
    SetChecked(CheckBoxStartFuelEnable, v.startFuelEnable);
    SetChecked(CheckBoxAccelPumpEnable, v.accelPumpEnable);
    // This flag travels one way. ReadValues does not fetch it back, so the model alone decides
    // whether tables can be deleted.
    ButtonDeleteTables->setEnabled(v.deleteTablesEnabled);
    m_showing = false;
}

void TFormConfigKR5::ReadValues()
{
    Values &v = Model.values;
    // Open cell editors are closed before anything is read, for the reason given in
    // ColumnsChanged. Without this, pressing OK during an edit could miss the last entry.
    for (TStringGrid *grid : {PressureStringGrid, EngineTempStringGrid, StringGridStartFuelTemp}) {
        if (grid->GetEditorMode())
            grid->SetEditorMode(false); // keeps the text being typed
    }
    v.enablePressure = CheckBoxEnablePressure->isChecked();
    ReadGrid(PressureStringGrid, v.pressure);
    v.enableEngineTemp = CheckBoxEnableEngineTemp->isChecked();
    v.engineTempMode = ComboBoxEngineTempMode->currentIndex();
    ReadGrid(EngineTempStringGrid, v.engineTemp);
    v.enableLooptrim = CheckBoxEnableLooptrim->isChecked();
    v.requireSwitch = CheckBoxRequireSwitch->isChecked();
    v.engineRunTime = CheckBoxEngineRunTime->isChecked();
    v.engineTempStart = CheckBoxEngineTemp->isChecked();
    // Numbers are stored as the text typed, without parsing. Whether an entry fits is decided
    // later by Model.Check, so unfinished input survives a round trip through ReadValues and
    // ShowValues.
    v.editEngineRunTime = Std(EditEngineRunTime);
    v.editEngineTemp = Std(EditEngineTemp);
    v.trimMax = Std(EditTrimMax);
    v.trimMin = Std(EditTrimMin);
    v.mapSwitch = CheckBoxMapSwitch->isChecked();
    v.quickShiftMode = ComboBoxQuickShiftMode->currentIndex();
    v.shiftInterval = Std(EditQuickShiftFilterTime);
    for (int i = 0; i < kShifts; ++i)
        v.killTimes[size_t(i)] = Std(EditShift[size_t(i)]);
    v.minimumRPM = Std(EditMinimumRPM);
    v.startFuelEnable = CheckBoxStartFuelEnable->isChecked();
    v.startupFuelMode = ComboBoxStartupFuelMode->currentIndex();
    v.startupTime = Std(EditStartupTime);
    v.startFuelTimeAdjust = Std(EditStartFuelTimeAdjust);
    ReadGrid(StringGridStartFuelTemp, v.startFuelTemp);
    v.accelPumpEnable = CheckBoxAccelPumpEnable->isChecked();
    v.accelRevolutions = Std(EditAccelRevolutions);
    v.accelFuelChange = Std(EditAccelFuelChange);
    v.accelSensitivity = Std(EditAccelSensitivity);
}

// ---------------------------------------------------------------- handlers

void TFormConfigKR5::FormShow()
{
    // Set before the conflict is resolved, because the model may turn to another page for its
    // question and a later reset would undo that.
    PageControl1->setCurrentIndex(0);
    Model.Fill();
    // Shown once before ResolveConflict, so that a prompt appears over the filled-in values, and
    // once after it, to display whatever the answer changed.
    ShowValues();
    Model.ResolveConflict(*this);
    ShowValues();
}

void TFormConfigKR5::CheckBoxEnableLooptrimClick()
{
    if (m_showing)
        return;
    // Everything is read, not just the box that was clicked, because ShowValues afterwards
    // rewrites all the fields from the model. Without this step, entries typed since the last read
    // would be lost.
    ReadValues();
    Model.LooptrimClicked(*this);
    ShowValues();
}

void TFormConfigKR5::CheckBoxMapSwitchClick()
{
    if (m_showing)
        return;
    // The same read, decide and show cycle as for looptrim. The model may also change the other
    // feature's state, and ShowValues then brings that box into line.
    ReadValues();
    Model.MapSwitchClicked(*this);
    ShowValues();
}

// Works without a read or a refresh, so entries in progress stay in their widgets. The dialog is
// passed in to ask the questions.
void TFormConfigKR5::ButtonDeleteTablesClick() { Model.DeleteTablesClicked(*this); }

void TFormConfigKR5::PostToEditor(unsigned message)
{
    ICore *core = GetCore();
    if (!core)
        return;
    // The guard is held until the message has been handed over, so the message handler is fetched
    // and used under it. Without a core, a guard or a handler the request is dropped silently.
    ThreadSafeGuard guard(*core, "TFormConfigKR5::PostToEditor");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(message, 0, 0);
}

// Both buttons act through the message at once and leave the model and the dialog's result alone,
// so a later Cancel does not take them back.
void TFormConfigKR5::ButtonAcceptClick() { PostToEditor(WM_APPLY_TRIMS); }
void TFormConfigKR5::ButtonClearClick() { PostToEditor(WM_CLEAR_TRIMS); }

QWidget *TFormConfigKR5::FieldWidget(int field) const
{
    // The kill times form a consecutive range, and the distance from its start is the index:
    // kFieldKillTime1 + 2 gives EditShift[2], the 3-4 shift. Any field without an edit of its own
    // yields null, which the caller must expect.
    if (field >= kFieldKillTime1 && field < kFieldKillTime1 + kShifts)
        return EditShift[size_t(field - kFieldKillTime1)];
    switch (field) {
    case kFieldShiftInterval: return EditQuickShiftFilterTime;
    case kFieldMinimumRPM: return EditMinimumRPM;
    case kFieldStartupTime: return EditStartupTime;
    case kFieldStartFuelAdjust: return EditStartFuelTimeAdjust;
    case kFieldAccelRevolutions: return EditAccelRevolutions;
    case kFieldAccelFuelChange: return EditAccelFuelChange;
    case kFieldAccelSensitivity: return EditAccelSensitivity;
    default: return nullptr;
    }
}

void TFormConfigKR5::ButtonOKClick()
{
    // The check works on the model, so the widgets have to be read first; otherwise it would judge
    // the values from the last read.
    ReadValues();
    // An entry the module's field cannot hold keeps the dialog open on it.
    if (const std::optional<Refusal> refusal = Model.Check()) {
        // The page is turned before the message appears, so the user sees the entry concerned
        // behind it, and so that the edit is on the visible page when it gets the focus.
        SelectPage(refusal->page);
        MessageBox(Handle(), refusal->text, kErrorCaption, MB_OK | MB_ICONERROR);
        // The cast passes a null pointer through as null, so a refusal for a field without an edit
        // still shows its message and keeps the dialog open, just without moving the focus.
        if (auto *edit = qobject_cast<QLineEdit *>(FieldWidget(refusal->field))) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // Reached once the check has passed, so Gather works on accepted entries. The modal result
    // comes last, since it ends the dialog and tells the caller that the values can be used.
    Model.Gather();
    SetModalResult(mrOk);
}

// ---------------------------------------------------------------- prompts

bool TFormConfigKR5::AskYesNo(const std::string &text, const std::string &caption)
{
    // Any answer other than Yes counts as No, so the model gets consent from an explicit choice
    // alone.
    return MessageBox(Handle(), text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool TFormConfigKR5::AskOkCancel(const std::string &text, const std::string &caption)
{
    // Closing the box or pressing Escape counts as Cancel and returns false.
    return MessageBox(Handle(), text, caption, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

// An unset function counts as "do not disable". The test in front is needed because calling an
// empty std::function throws.
bool TFormConfigKR5::ChooseDisableLooptrim() { return ChooseDisableLooptrimWindow && ChooseDisableLooptrimWindow(); }

void TFormConfigKR5::SelectPage(kr5config::Page page)
{
    // Page is the member function here. If it finds no tab, the current page stays in front and
    // the caller goes on, so a prompt is still shown.
    if (QWidget *widget = Page(page))
        PageControl1->setCurrentWidget(widget);
}
