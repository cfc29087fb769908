/*
 * Modal dialog that picks the RPM resolution and the fuel, ignition and target table structures of
 * one map position, then has the map model lay that position out anew. Run lends the form a holder
 * through working, and each showing refills the lists from the device's records and selects what
 * the map has now. The target list depends on the fuel choice, so it is rebuilt whenever that
 * changes. OK settles fuel and target conflicts by question, offers a save and restructures the
 * map. Tag and rebuilt carry the result back to Run.
 */
#include "tuning/TFormAdvDemMap.h"

#include <algorithm>
#include <exception>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Lower bound only: the constructor takes the larger of this and the layout's size hint, so longer
// translated texts still fit.
constexpr QSize kClientSize(364, 212);

QComboBox *MakeCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumWidth(190);
    return combo;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TFormAdvDemMap::TFormAdvDemMap(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormAdvDemMap"));
    SetDialogBorder();
    SetCaption(FromCp1252(m_caption));
    // Indexed by structure code, 0 to 3. These English texts must be in place before Translate
    // runs, which passes each one as the fallback for its own translation.
    structureNames = {"Basic", "Cylinder Advanced", "Gear Advanced", "Cylinder & Gear Advanced"};
    invalidText = "Invalid";
    incompatibleCaption = "Warning - Incompatible Map Structure";
    overwriteCaption = "Warning - Overwrite Current Map?";
    cylinderQuestion = "The target A/F tables are cylinder advanced.\nThe fuel tables must also be cylinder advanced.\n"
                       "Do you want to cylinder advance the fuel tables?";
    gearQuestion = "The target A/F tables are gear advanced.\r\nThe fuel tables must also be gear advanced.\r\n"
                   "Do you want to gear advance the fuel tables?";
    overwriteQuestion = "These changes will overwrite the current map.\nWould you like to save it before the changes?";

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    PanelMain = new QWidget(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    m_rows = new QFormLayout(PanelMain);
    m_rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_rows->setVerticalSpacing(10);
    m_rows->setContentsMargins(12, 12, 12, 12);
    LabelRPMRes = MakeLabel(PanelMain, "LabelRPMRes", "RPM Resolution:");
    ComboBoxRPMRes = MakeCombo(PanelMain, "ComboBoxRPMRes");
    ComboBoxRPMRes->addItems({QStringLiteral("250"), QStringLiteral("500")});
    LabelFuelTbls = MakeLabel(PanelMain, "LabelFuelTbls", "Fuel Tables:");
    ComboBoxFuelTbls = MakeCombo(PanelMain, "ComboBoxFuelTbls");
    LabelIgnTbls = MakeLabel(PanelMain, "LabelIgnTbls", "Ignition Tables:");
    ComboBoxIgnTbls = MakeCombo(PanelMain, "ComboBoxIgnTbls");
    LabelTargetAFRTbls = MakeLabel(PanelMain, "LabelTargetAFRTbls", "Target AFR Tables:");
    ComboBoxTargetAFRTbls = MakeCombo(PanelMain, "ComboBoxTargetAFRTbls");
    m_rows->addRow(LabelRPMRes, ComboBoxRPMRes);
    m_rows->addRow(LabelFuelTbls, ComboBoxFuelTbls);
    m_rows->addRow(LabelIgnTbls, ComboBoxIgnTbls);
    m_rows->addRow(LabelTargetAFRTbls, ComboBoxTargetAFRTbls);
    outer->addWidget(PanelMain);
    outer->addStretch(1);

    auto *buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    // The user's choices only: selections made by code fire nothing.
    connect(ComboBoxFuelTbls, &QComboBox::activated, this, [this] { ComboBoxFuelTblsChange(); });
    connect(ComboBoxIgnTbls, &QComboBox::activated, this, [this] { ComboBoxIgnTblsChange(); });
    connect(ComboBoxTargetAFRTbls, &QComboBox::activated, this, [this] { ComboBoxTargetAFRTblsChange(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        // An exception must not travel from a slot into Qt's event loop, so whatever ButtonOKClick
        // throws ends here. The modal result is set as its last step, hence the dialog is still
        // open after the message.
        try {
            ButtonOKClick();
        } catch (const std::exception &e) {
            // The class library's conversion error: reported, the dialog stays open.
            MessageBox(nullptr, e.what(), "Error", MB_OK | MB_ICONERROR);
        }
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    core = GetCore();
    Translate();
    // Measured after Translate, because the translated labels decide how wide the rows are.
    const QSize hint = sizeHint();
    resize(std::max(kClientSize.width(), hint.width()), std::max(kClientSize.height(), hint.height()));
}

TFormAdvDemMap::~TFormAdvDemMap() = default;

// Replaces the English texts where the language has its own. Without a core, a lock or a language
// it returns early and the English texts stay.
void TFormAdvDemMap::Translate()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TFormAdvDemMap::TFormAdvDemMap");
    Language *language = guard ? core->GetLanguage() : nullptr;
    if (!language)
        return;
    auto text = [language](uint32_t id, const std::string &fallback) { return language->GetString(id, fallback); };
    m_caption = text(140, m_caption);
    SetCaption(FromCp1252(m_caption));
    LabelRPMRes->setText(FromCp1252(text(141, "RPM Resolution:")));
    LabelFuelTbls->setText(FromCp1252(text(142, "Fuel Tables:")));
    LabelIgnTbls->setText(FromCp1252(text(143, "Ignition Tables:")));
    LabelTargetAFRTbls->setText(FromCp1252(text(144, "Target AFR Tables:")));
    ButtonOK->setText(FromCp1252(text(1, "OK")));
    ButtonCancel->setText(FromCp1252(text(2, "Cancel")));
    // Codes 0 to 3 take the string ids 145 to 148; 149 is the text for a code outside that range.
    for (uint32_t code = 0; code < structureNames.size(); ++code)
        structureNames[code] = text(145 + code, structureNames[code]);
    invalidText = text(149, invalidText);
    incompatibleCaption = text(150, incompatibleCaption);
    overwriteCaption = text(151, overwriteCaption);
    cylinderQuestion = text(152, cylinderQuestion);
    gearQuestion = text(153, gearQuestion);
    overwriteQuestion = text(154, overwriteQuestion);
}

std::string TFormAdvDemMap::StructureName(uint32_t code) const
{
    return code < structureNames.size() ? structureNames[code] : invalidText;
}

// The code is the item's data, not its index, since a list may offer only some of the codes. No
// selection gives none, which callers must keep apart from code 0, a valid structure.
std::optional<uint32_t> TFormAdvDemMap::SelectedCode(const QComboBox *combo)
{
    if (!combo || combo->currentIndex() < 0)
        return std::nullopt;
    return combo->currentData().toUInt();
}

// Asks the layout for the row's own state; the combo's isVisible would also be false whenever the
// dialog itself is not on screen.
bool TFormAdvDemMap::TargetRowShown() const { return m_rows->isRowVisible(ComboBoxTargetAFRTbls); }

void TFormAdvDemMap::FillList(QComboBox *combo, const std::vector<uint32_t> &codes)
{
    combo->clear();
    for (uint32_t code : codes)
        combo->addItem(FromCp1252(StructureName(code)), code);
    // Qt may select the first item by itself when an empty combo gets items. Clearing that leaves
    // the choice to SelectCode, so no structure counts as chosen by accident.
    combo->setCurrentIndex(-1);
}

// Reads the fuel combo's current selection, so fuel must be selected before this is called. It
// leaves the target combo without a selection.
void TFormAdvDemMap::FillTargetList()
{
    FillList(ComboBoxTargetAFRTbls, advdem::TargetCodes(records, SelectedCode(ComboBoxFuelTbls)));
}

// Selects the item holding this code. If the code is none or not in the list, the combo stays
// unselected, shows the "Invalid" text as its placeholder and thereby keeps OK disabled until the
// user picks an entry.
void TFormAdvDemMap::SelectCode(QComboBox *combo, std::optional<uint32_t> code)
{
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText(FromCp1252(invalidText));
    if (code) {
        const int at = combo->findData(*code);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
    UpdateOKButton();
}

void TFormAdvDemMap::UpdateOKButton()
{
    // The target list counts also while its row is hidden.
    ButtonOK->setEnabled(ComboBoxFuelTbls->currentIndex() >= 0 && ComboBoxIgnTbls->currentIndex() >= 0 &&
                         ComboBoxTargetAFRTbls->currentIndex() >= 0);
}

// Rebuilds the dialog's state on showing. Run must have set working before; without a map the
// target list stays empty and OK stays disabled.
void TFormAdvDemMap::FormShow()
{
    // The placeholder is cleared too, so "Invalid" appears only where SelectCode sets it again.
    for (QComboBox *combo : {ComboBoxRPMRes, ComboBoxFuelTbls, ComboBoxIgnTbls, ComboBoxTargetAFRTbls}) {
        combo->setCurrentIndex(-1);
        combo->setPlaceholderText(QString());
    }
    m_rows->setRowVisible(ComboBoxTargetAFRTbls, false);

    DeviceBaseKR5 *d = device.Get();
    records = advdem::ReadDeviceRecords(d);
    KR5Map *map = working ? working->get() : nullptr;

    const bool deviceOpen = d && d->IsConnected();
    // The order of the tests matters: d and map are dereferenced only once both are known to be
    // there.
    m_rows->setRowVisible(ComboBoxIgnTbls, deviceOpen && map && d->HasSecondPositionKind(map->deviceRecord.data()));
    // The target row sits under the ignition row, or in its place.
    if (advdem::LooptrimEnabled(records))
        m_rows->setRowVisible(ComboBoxTargetAFRTbls, true);

    FillList(ComboBoxFuelTbls, advdem::FuelCodes(records));
    FillList(ComboBoxIgnTbls, advdem::IgnitionCodes(records));
    ComboBoxTargetAFRTbls->clear();

    if (map) {
        currentRecord = map->GetTableCoverage();
        if (currentRecord) {
            // Fuel comes first, then the target list built from it, then the target selection. In
            // another order the target code would be looked up in an empty or outdated list.
            SelectCode(ComboBoxFuelTbls, currentRecord->fuelSplit);
            SelectCode(ComboBoxIgnTbls, currentRecord->ignitionSplit);
            FillTargetList();
            SelectCode(ComboBoxTargetAFRTbls, currentRecord->targetSplit);
        }
        const uint32_t resolution = advdem::RpmResolution(*map);
        // The indexes follow the order in which the constructor added "250" and "500". Another
        // resolution leaves the combo empty; that does not disable OK, but OK then ends in the
        // conversion error until one is chosen.
        ComboBoxRPMRes->setCurrentIndex(resolution == 250 ? 0 : resolution == 500 ? 1 : -1);
    }
    UpdateOKButton();
}

// Refilling clears the target selection, so it is remembered first and selected again if the new
// fuel structure still offers it. Otherwise the target shows "Invalid" and OK is disabled, even
// while the target row is hidden.
void TFormAdvDemMap::ComboBoxFuelTblsChange()
{
    const std::optional<uint32_t> target = SelectedCode(ComboBoxTargetAFRTbls);
    FillTargetList();
    SelectCode(ComboBoxTargetAFRTbls, target);
}

void TFormAdvDemMap::ComboBoxIgnTblsChange() { UpdateOKButton(); }

void TFormAdvDemMap::ComboBoxTargetAFRTblsChange() { UpdateOKButton(); }

void TFormAdvDemMap::ButtonOKClick()
{
    bool cancelled = false;
    KR5Map *map = working ? working->get() : nullptr;
    const std::optional<uint32_t> fuel = SelectedCode(ComboBoxFuelTbls);
    const std::optional<uint32_t> ignition = SelectedCode(ComboBoxIgnTbls);
    if (map && fuel && ignition && *fuel <= 3 && *ignition <= 3) {
        // A working copy: a Yes below adds bits to f but leaves the combo as it was, so a
        // cancelled attempt changes no selection.
        uint32_t f = *fuel;
        const uint32_t g = *ignition;
        uint32_t a = 0;
        // A hidden target row counts as 0 whatever its combo holds. With code 3 selected but the
        // row hidden, a stays 0, neither question is asked and the record gets target 0.
        if (TargetRowShown())
            a = std::min<uint32_t>(SelectedCode(ComboBoxTargetAFRTbls).value_or(0), 3);
        if ((a & advdem::kCylinder) && !(f & advdem::kCylinder)) {
            if (MessageBox(nullptr, cylinderQuestion, incompatibleCaption, MB_YESNO | MB_ICONWARNING) == IDYES)
                f |= advdem::kCylinder;
            else
                cancelled = true;
        }
        // Asked only if the cylinder question was not declined. A target with both bits over a
        // fuel choice with neither asks twice; two Yes answers give f both bits, one No stops the
        // whole change.
        if (!cancelled && (a & advdem::kGear) && !(f & advdem::kGear)) {
            if (MessageBox(nullptr, gearQuestion, incompatibleCaption, MB_YESNO | MB_ICONWARNING) == IDYES)
                f |= advdem::kGear;
            else
                cancelled = true;
        }
        if (!cancelled) {
            const int r = StrToInt(ToCp1252(ComboBoxRPMRes->currentText()));
            if (r == 250 || r == 500) {
                TableCoverage record;
                record.fuelSplit = f;
                record.ignitionSplit = g;
                record.targetSplit = a;
                record.reserved = 0;
                record.rpmStep = static_cast<uint32_t>(r);
                // Nothing to lay out: the dialog still ends with OK, but rebuilt stays false and
                // no save is offered.
                if (currentRecord && advdem::SameStructure(record, *currentRecord)) {
                    changed = false;
                } else {
                    // No means going on without saving, not cancelling; the new layout follows
                    // either answer.
                    if (MessageBox(nullptr, overwriteQuestion, overwriteCaption, MB_YESNO | MB_ICONWARNING) == IDYES &&
                        operations.saveMap)
                        operations.saveMap(*map);
                    // The configuration as the device has it now.
                    const advdem::DeviceRecords fresh = advdem::ReadDeviceRecords(device.Get());
                    // Works on the holder, so read working->get() again rather than use map in
                    // code added after this call.
                    if (advdem::Restructure(*working, record, fresh.config)) {
                        rebuilt = true;
                    } else {
                        MessageBox(nullptr,
                                   "The map cannot be laid out in this structure at this RPM resolution.\r\n"
                                   "The map is unchanged.",
                                   "Error!", MB_OK | MB_ICONERROR);
                        // Keeps the dialog open with its selections, so the user can try another
                        // structure or resolution.
                        cancelled = true;
                    }
                }
            }
        }
    }
    if (cancelled)
        return;
    // Read by Run's callback after ShowModal returns; the cancelled paths above leave it
    // untouched.
    Tag = 1;
    SetModalResult(mrOk);
}

void TFormAdvDemMap::ButtonCancelClick() { SetModalResult(mrCancel); }

void TFormAdvDemMap::Run(std::unique_ptr<KR5Map> &map)
{
    if (!map)
        return;
    const advdem::RunResult result =
        advdem::RunOnMap(map, operations, [this, &map](std::unique_ptr<KR5Map> &edited, int position) {
            // FormShow and ButtonOKClick reach the map through this pointer, so it is set before
            // ShowModal and cleared right after. The address comparison below tells a position's
            // copy from the caller's own holder; position 2 gives "Advance/Demote Map 2" with the
            // English caption.
            working = &edited;
            // A position of a two-position map is named in the caption.
            if (&edited != &map)
                SetCaption(FromCp1252(m_caption + std::to_string(position)));
            ShowModal();
            working = nullptr;
            // True only for a real new layout; OK on an unchanged structure reports false, like
            // Cancel.
            return Tag == 1 && rebuilt;
        });
    // The edit itself succeeded and set rebuilt, but the caller's map did not take it over. Both
    // flags are reset so that they describe the map as it still is.
    if (result == advdem::RunResult::NotJoined) {
        changed = false;
        rebuilt = false;
        MessageBox(nullptr,
                   "The changed map position could not be joined with the other position.\r\n"
                   "The map is unchanged.",
                   "Error!", MB_OK | MB_ICONERROR);
    }
}
