/*
 * Builds a tabbed settings form, loads it from the core and writes it back when the user accepts.
 * FormShow calls RefreshConfig, which fills the controls and makes a working copy of each unit
 * group; selecting a unit or a default system changes these copies and not the core. ApplySettings
 * then moves language, units, correction, run path and filtering into the core, posts
 * WM_REOPEN_FILES and saves. Group rows find their copy by its index in m_copies, so rows and
 * copies have to be rebuilt together. m_markedRow follows the check mark in the type list, and
 * m_shownRunPath tells whether the user changed the path.
 */
#include "shell/TFrmConfig.h"

#include <array>
#include <cstring>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/vcl/ControlEvents.h"
#include "runs/RunFileNames.h"

namespace {

constexpr QSize kClientSize(565, 365);
constexpr int kRoleCopy = Qt::UserRole;     // group rows: index of the working copy
constexpr int kRoleUnit = Qt::UserRole + 1; // unit rows: the unit's index
constexpr int kRoleLanguage = Qt::UserRole + 2;

// One row per unit group that has its own defaults. The position in index is the UnitSystem value,
// so the order of the three numbers must stay that of the enum and of the items in
// DefaultUnitsCombo.
struct DefaultUnits {
    int16_t group;
    std::array<uint16_t, 3> index; // SAE, Metric, Japanese
};
// Read as group, then the unit index for each system: {12, {12, 3, 3}} gives group 12 unit 12
// under SAE and unit 3 under Metric and Japanese. A group without a row gets unit 1 from
// DefaultUnitIndex.
constexpr DefaultUnits kDefaultUnits[] = {
    {1, {6, 1, 1}},  {4, {5, 5, 5}}, {5, {4, 1, 1}},  {6, {1, 1, 1}},   {7, {6, 1, 1}},  {9, {7, 3, 3}},
    {11, {6, 1, 3}}, {12, {12, 3, 3}}, {14, {3, 2, 4}}, {15, {4, 4, 4}}, {16, {2, 1, 1}},
};

// Draws the mark at run time on a transparent 16 by 16 pixmap, so no image resource is needed.
// QPixmap needs the running application object, so this must not be called from a static
// initializer at file level.
QIcon CheckMark()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x10, 0x80, 0x10), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    return QIcon(picture);
}

// Shared set-up of the three one-column lists. Single selection matters: the handlers and
// ApplySettings work with one current row. The header is not clickable, and the rows have no
// expand marks because the lists are flat.
QTreeWidget *MakeList(QWidget *parent, const char *name, const char *column)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setHeaderLabels({QString::fromLatin1(column)});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(false);
    list->header()->setStretchLastSection(true);
    return list;
}

// Puts a space between the characters of kRefusedPathCharacters for the message, so "*?<>|"
// becomes "* ? < > |". A change to that constant therefore reaches both the check and the text
// shown.
QString RefusedCharactersText()
{
    QString text;
    for (const char *c = TFrmConfig::kRefusedPathCharacters; *c; ++c) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1Char(*c);
    }
    return text;
}

} // namespace

TFrmConfig::TFrmConfig(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FrmConfig"));
    SetCaption(QStringLiteral("Configuration"));
    // Stays null when the core is not an HXR_Core; the methods that use m_core test it first, and
    // the form then opens with empty lists.
    m_core = dynamic_cast<HXR_Core *>(GetCore());

    auto *rows = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    rows->addWidget(PageControl1, 1);

    // Languages.
    auto *languages = new QWidget(PageControl1);
    languages->setObjectName(QStringLiteral("TabSheetLanguages"));
    auto *languageRows = new QVBoxLayout(languages);
    LstvLanguage = MakeList(languages, "LstvLanguage", "Language");
    languageRows->addWidget(LstvLanguage);
    PageControl1->addTab(languages, QStringLiteral("Languages"));

    // Units.
    auto *units = new QWidget(PageControl1);
    units->setObjectName(QStringLiteral("TabSheetUnits"));
    auto *unitGrid = new QGridLayout(units);
    LstvUnitGroups = MakeList(units, "LstvUnitGroups", "Group");
    LstvUnitTypes = MakeList(units, "LstvUnitTypes", "Type");
    unitGrid->addWidget(LstvUnitGroups, 0, 0);
    unitGrid->addWidget(LstvUnitTypes, 0, 1);
    auto *defaults = new QHBoxLayout;
    auto *defaultsLabel = new QLabel(QStringLiteral("Default Units:"), units);
    defaultsLabel->setObjectName(QStringLiteral("LabelDefaultUnits"));
    DefaultUnitsCombo = new QComboBox(units);
    DefaultUnitsCombo->setObjectName(QStringLiteral("DefaultUnitsCombo"));
    DefaultUnitsCombo->addItems({QStringLiteral("SAE"), QStringLiteral("Metric"), QStringLiteral("Japanese")});
    // Only a starting choice for the combo box: the working copies keep the units the core has
    // until the user picks a system or WM_UNIT_DEFAULTS arrives.
    DefaultUnitsCombo->setCurrentIndex(kSAE);
    defaults->addWidget(defaultsLabel);
    defaults->addWidget(DefaultUnitsCombo);
    defaults->addStretch(1);
    unitGrid->addLayout(defaults, 1, 0, 1, 2);
    PageControl1->addTab(units, QStringLiteral("Units"));

    // Options.
    auto *options = new QWidget(PageControl1);
    options->setObjectName(QStringLiteral("TabSheetOptions"));
    auto *optionRows = new QVBoxLayout(options);
    auto *correction = new QHBoxLayout;
    auto *correctionLabel = new QLabel(QStringLiteral("Correction Factor:"), options);
    CmbCF = new QComboBox(options);
    CmbCF->setObjectName(QStringLiteral("CmbCF"));
    // The item order is the stored value: RefreshConfig uses correctionStandard as the item index
    // and ApplySettings writes the index back, so UNCORRECTED is 0 and JIS is 5. Inserting or
    // moving an item would change the meaning of saved settings.
    CmbCF->addItems({QStringLiteral("UNCORRECTED"), QStringLiteral("SAE"), QStringLiteral("DIN"), QStringLiteral("EEC"),
                     QStringLiteral("STD"), QStringLiteral("JIS")});
    correction->addWidget(correctionLabel);
    correction->addWidget(CmbCF);
    correction->addStretch(1);
    optionRows->addLayout(correction);
    CheckBoxRPMFiltering = new QCheckBox(
        QStringLiteral("Use advanced RPM filtering (improves the readability of some RPM signals)"), options);
    CheckBoxRPMFiltering->setObjectName(QStringLiteral("CheckBoxRPMFiltering"));
    optionRows->addWidget(CheckBoxRPMFiltering);
    optionRows->addSpacing(8);
    optionRows->addWidget(new QLabel(QStringLiteral("Default base run path:"), options));
    auto *path = new QHBoxLayout;
    // The folder the stored default text stands for, not the text itself.
    EditDefaultRunPath = new QLineEdit(FromCp1252(RunBaseFolderFor(m_storedRunPath)), options);
    // Read back from the edit field rather than computed again, so that the later comparison in
    // ApplySettings is made against exactly the text the field holds.
    m_shownRunPath = EditDefaultRunPath->text();
    EditDefaultRunPath->setObjectName(QStringLiteral("EditDefaultRunPath"));
    ButtonBrowse = new QPushButton(QStringLiteral("Browse"), options);
    ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
    path->addWidget(EditDefaultRunPath, 1);
    path->addWidget(ButtonBrowse);
    optionRows->addLayout(path);
    optionRows->addStretch(1);
    PageControl1->addTab(options, QStringLiteral("Options"));

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonApply = new QPushButton(QStringLiteral("Apply"), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    // An auto-default button takes over the default role when it gets the focus. With that off,
    // Cancel and Apply do not take it from OK.
    for (QPushButton *button : {ButtonOK, ButtonCancel, ButtonApply}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    rows->addLayout(buttons);

    resize(kClientSize);
    // Centres the form, so the size has to be set before. With 565 by 365 the form's own centre is
    // (282, 182); on a free area of 1920 by 1080 with its centre at (959, 539), the top left
    // corner goes to (677, 357).
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    if (SkinObject *skin = GetSkin()) {
        skin->SkinWindow(LstvUnitGroups);
        skin->SkinWindow(LstvUnitTypes);
    }

    // The signals are connected after the controls are built and filled with their first values,
    // so none of these handlers runs during set-up. Both list handlers get just the new current
    // row, which is null when there is none.
    connect(LstvUnitGroups, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item, QTreeWidgetItem *) { LstvUnitGroupsSelectItem(item); });
    connect(LstvUnitTypes, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item, QTreeWidgetItem *) { LstvUnitTypesSelectItem(item); });
    // The activated signal comes only from a choice by the user, also when the same item is picked
    // again. So a system can be applied a second time after single units were changed, and setting
    // the index in code does not overwrite the copies.
    connect(DefaultUnitsCombo, &QComboBox::activated, this, [this](int) { DefaultUnitsComboSelect(); });
    connect(EditDefaultRunPath, &QLineEdit::textChanged, this, [this](const QString &) { EditDefaultRunPathChange(); });
    connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // The message takes the same path as a choice in the combo box and uses the system selected
    // there; its parameters are not read.
    OnMessage(WM_UNIT_DEFAULTS, [this](WindowMessage &) {
        DefaultUnitsComboSelect();
        return 0;
    });
}

TFrmConfig::~TFrmConfig()
{
    // The rows refer to the copies by index only; the lists go with the form.
    m_copies.clear();
}

// Looks for the group in kDefaultUnits and takes the column of the system: Metric with group 14
// gives 2, Japanese with group 14 gives 4. A system outside the enum gives 1 as well, which also
// keeps the array index within its three elements.
uint16_t TFrmConfig::DefaultUnitIndex(UnitSystem system, int16_t group)
{
    if (system < kSAE || system > kJapanese)
        return 1;
    for (const DefaultUnits &row : kDefaultUnits)
        if (row.group == group)
            return row.index[static_cast<size_t>(system)];
    return 1;
}

// Runs at each showing, so choices left over from a cancelled session are replaced by what the
// core holds now.
void TFrmConfig::FormShow()
{
    RefreshConfig();
}

// Reads the core in two separate locked steps, first the languages, then units and options. If a
// lock is not obtained, the lists of that step stay empty and its other controls keep what they
// showed.
void TFrmConfig::RefreshConfig()
{
    LstvLanguage->clear();
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TFrmConfig::RefreshConfig");
        if (guard) {
            if (Language *language = m_core->GetLanguage()) {
                const uint16_t current = language->GetLanguage();
                KVListT<LangObj> &list = language->GetLanguages();
                // Held for the whole walk, so that the count and the entries read by index belong
                // together.
                KVListLock<LangObj> listLock(list);
                for (int32_t i = 0; i < list.Count(); ++i) {
                    const LangObj *lang = list.Get(i);
                    if (!lang)
                        continue;
                    // Takes the first name that is not empty: native name, then English name, then
                    // the language's first code, so that a row is not left blank.
                    const std::string &name = lang->nativeName.empty() ? lang->englishName : lang->nativeName;
                    auto *row = new QTreeWidgetItem(LstvLanguage, {FromCp1252(name.empty() ? lang->firstCode : name)});
                    // ApplySettings reads the language from this id and not from the row number;
                    // null entries are skipped above, so the two can differ.
                    row->setData(0, kRoleLanguage, lang->languageId);
                    // Making the row current in a single-selection list also selects it, which
                    // ApplySettings requires before it passes a language on.
                    if (lang->languageId == current)
                        LstvLanguage->setCurrentItem(row);
                }
            }
        }
    }

    // The mark and the rows go before the copies, because a row left behind would hold an index
    // into a list that no longer has that element.
    m_markedRow = -1;
    LstvUnitTypes->clear();
    LstvUnitGroups->clear();
    m_copies.clear();
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TFrmConfig::RefreshConfig");
        if (guard) {
            if (UnitsManager *units = m_core->GetUnitsManager()) {
                for (const auto &group : units->GetGroupList()) {
                    auto copy = std::make_unique<UnitGroup>(group->GetLanguage());
                    // The copy takes over the group's state, its display unit included. Edits stay
                    // in the copy until ApplySettings writes them back, which is what lets Cancel
                    // drop them.
                    group->CopyTo(*copy);
                    auto *row = new QTreeWidgetItem(LstvUnitGroups, {FromCp1252(copy->DisplayName())});
                    // The size before the push is the index the copy is about to get: 0 for the
                    // first group, 1 for the second. Storing it after the push would make each row
                    // point one copy too far.
                    row->setData(0, kRoleCopy, static_cast<int>(m_copies.size()));
                    m_copies.push_back(std::move(copy));
                }
            }
            // The combo box has items 0 to 5. A larger stored value selects nothing here and
            // leaves the combo box at its present item.
            if (m_core->correctionStandard <= 5)
                SetItemIndex(CmbCF, m_core->correctionStandard);
            SetChecked(CheckBoxRPMFiltering, m_core->advancedRPMFiltering);
            if (GlobalSettings *settings = m_core->GetSettings()) {
                // Shown as the folder runs really go to: a stored text this
                // platform cannot use as a folder (the Windows default) shows
                // the folder used in its place, and stays stored as it is
                // unless the user changes the path.
                m_storedRunPath = settings->RunBaseFolder;
                // Set before the edit field is filled, so that an untouched field compares equal
                // in ApplySettings.
                m_shownRunPath = FromCp1252(RunBaseFolderFor(m_storedRunPath));
                SetEditText(EditDefaultRunPath, m_shownRunPath);
            }
        }
    }
}

// Turns a group row into its working copy by the index stored in the row. A null row, a row
// without a number or an index outside m_copies gives null, so callers need only test the result.
// The copy stays owned by m_copies and is gone after the next RefreshConfig.
UnitGroup *TFrmConfig::CopyOf(QTreeWidgetItem *groupRow) const
{
    if (!groupRow)
        return nullptr;
    bool ok = false;
    const int index = groupRow->data(0, kRoleCopy).toInt(&ok);
    if (!ok || index < 0 || index >= static_cast<int>(m_copies.size()))
        return nullptr;
    return m_copies[static_cast<size_t>(index)].get();
}

void TFrmConfig::LstvUnitGroupsSelectItem(QTreeWidgetItem *item)
{
    FillUnitTypes(item);
}

// Rebuilds the type list for one group. The units offered come from the units manager, while the
// mark comes from the working copy, so a choice not yet applied is still shown when the user comes
// back to the group. With a null row, no core, no lock or no unit list, the list stays empty and
// m_markedRow stays -1.
void TFrmConfig::FillUnitTypes(QTreeWidgetItem *groupRow)
{
    // Rebuilding the rows moves the current row; that is no choice of the user.
    const QSignalBlocker blocker(LstvUnitTypes);
    LstvUnitTypes->clear();
    m_markedRow = -1;
    UnitGroup *copy = CopyOf(groupRow);
    if (!copy || !m_core)
        return;
    ThreadSafeGuard guard(*m_core, "TFrmConfig::LstvUnitGroupsSelectItem");
    if (!guard)
        return;
    UnitsManager *units = m_core->GetUnitsManager();
    const UnitGroup::UnitList *list = units ? units->GetGroupUnits(UnitsManager::MakeUnitId(copy->GetGroup(), 0)) : nullptr;
    if (!list)
        return;
    // Made at the first use, when the application object exists, and kept for later fills.
    static const QIcon mark = CheckMark();
    for (const auto &unit : *list) {
        auto *row = new QTreeWidgetItem(LstvUnitTypes, {FromCp1252(unit->GetDisplayName())});
        row->setData(0, kRoleUnit, unit->GetIndex());
        // Compared with the copy's display unit by unit index, not by row position, since the two
        // need not agree. If no unit matches, no row is marked.
        if (unit->GetIndex() == static_cast<int16_t>(copy->GetDisplayUnit())) {
            row->setIcon(0, mark);
            // The row was appended just now, so it is the last one: with three rows in the list
            // its position is 2.
            m_markedRow = LstvUnitTypes->topLevelItemCount() - 1;
        } else {
            row->setIcon(0, QIcon());
        }
    }
}

// Writes the chosen unit into the working copy of the current group and moves the mark. It does
// nothing when either row is missing or when the row already carries the mark.
void TFrmConfig::LstvUnitTypesSelectItem(QTreeWidgetItem *item)
{
    UnitGroup *copy = CopyOf(LstvUnitGroups->currentItem());
    if (!item || !copy)
        return;
    const int row = LstvUnitTypes->indexOfTopLevelItem(item);
    if (row == m_markedRow)
        return;
    static const QIcon mark = CheckMark();
    copy->SetDisplayUnit(static_cast<uint16_t>(item->data(0, kRoleUnit).toInt()));
    item->setIcon(0, mark);
    // m_markedRow must still hold the old row here; setting it first would take the mark off the
    // row that has just received it. At -1 there is no earlier mark to remove.
    if (QTreeWidgetItem *previous = m_markedRow >= 0 ? LstvUnitTypes->topLevelItem(m_markedRow) : nullptr)
        previous->setIcon(0, QIcon());
    m_markedRow = row;
}

void TFrmConfig::DefaultUnitsComboSelect()
{
    const auto system = static_cast<UnitSystem>(DefaultUnitsCombo->currentIndex());
    for (const auto &copy : m_copies)
        copy->SetDisplayUnit(DefaultUnitIndex(system, copy->GetGroup()));
    // Just the group on display needs new rows, as the other groups are filled from their copies
    // when they are selected.
    if (QTreeWidgetItem *group = LstvUnitGroups->currentItem())
        FillUnitTypes(group);
}

// Checks the whole text after each change, so pasted text is covered as well as typing. For
// "run*s?" the user gets one message and the field is set to "runs"; text without a refused
// character is left alone.
void TFrmConfig::EditDefaultRunPathChange()
{
    // Replacing the text below can raise textChanged again. The flag makes such a nested call
    // return at once, and it is set before the message box, since that can process events while it
    // is open.
    if (m_checkingPath)
        return;
    const QString text = EditDefaultRunPath->text();
    QString kept;
    int firstRefused = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Both limits are needed for strchr. A null character would match the end of the string,
        // and a character above 0x7F could be cut to a refused one by the cast: U+013F would
        // become 0x3F, the question mark.
        if (c.unicode() < 0x80 && c.unicode() != 0 &&
            std::strchr(kRefusedPathCharacters, static_cast<char>(c.unicode())) != nullptr) {
            if (firstRefused < 0)
                firstRefused = i;
            continue;
        }
        kept += c;
    }
    if (firstRefused < 0)
        return;
    // The refused characters go wherever they were typed or pasted; the rest
    // of the text stays as the user wrote it.
    m_checkingPath = true;
    const std::string message = "Path contains an invalid character. \nCannot contain the following characters: " +
                                ToCp1252(RefusedCharactersText());
    MessageBox(nullptr, message, "Error!", MB_OK | MB_ICONWARNING);
    SetEditText(EditDefaultRunPath, kept);
    EditDefaultRunPath->selectAll();
    m_checkingPath = false;
}

// Opens the folder choice at the folder the present text stands for, or at the home folder if that
// one does not exist. The chosen folder goes only into the edit field; the setting follows with OK
// or Apply.
void TFrmConfig::ButtonBrowseClick()
{
    // Where runs are saved for the text as it stands.
    const QString base = FromCp1252(RunBaseFolderFor(ToCp1252(EditDefaultRunPath->text())));
    const QString start = QDir(base).exists() ? base : QDir::homePath();
    const std::optional<QString> folder =
        BrowseForFolder(this, QStringLiteral("Please select a folder to use for your default run path:"), start);
    // No value or an empty folder leaves the text as it is.
    if (folder && !folder->isEmpty())
        SetEditText(EditDefaultRunPath, QDir::toNativeSeparators(*folder));
}

// Takes the core's lock anew for separate steps, so a step whose lock is not obtained is passed
// over while the next one still tries. An exception ends the steps inside the try block, but the
// save after it is still attempted, so what was already set is written out.
void TFrmConfig::ApplySettings()
{
    if (!m_core)
        return;
    try {
        if (QTreeWidgetItem *row = LstvLanguage->currentItem(); row && row->isSelected()) {
            ThreadSafeGuard guard(*m_core, "TFrmConfig::ApplySettings");
            if (guard)
                if (Language *language = m_core->GetLanguage())
                    language->SelectLanguage(static_cast<uint16_t>(row->data(0, kRoleLanguage).toUInt()));
        }
        {
            ThreadSafeGuard guard(*m_core, "TFrmConfig::ApplySettings");
            UnitsManager *units = guard ? m_core->GetUnitsManager() : nullptr;
            // Copies and groups are paired by position alone. If the number of groups has changed
            // since RefreshConfig, no unit is written, as the pairs could no longer be relied on.
            if (units && units->GetGroupList().size() == m_copies.size())
                for (size_t i = 0; i < m_copies.size(); ++i)
                    units->GetGroupList()[i]->SetDisplayUnit(m_copies[i]->GetDisplayUnit());
        }
        {
            ThreadSafeGuard guard(*m_core, "TFrmConfig::ApplySettings");
            // An index of -1 means no item is selected; cast to uint16_t it would be stored as
            // 65535.
            if (guard && CmbCF->currentIndex() >= 0)
                m_core->correctionStandard = static_cast<uint16_t>(CmbCF->currentIndex());
        }
        {
            ThreadSafeGuard guard(*m_core, "TFrmConfig::ApplySettings");
            if (guard)
                if (GlobalSettings *settings = m_core->GetSettings()) {
                    const QString text = EditDefaultRunPath->text();
                    // An untouched field keeps the stored text, even where the folder on display
                    // differs from it. After a change both remembered values move on, so a second
                    // Apply with the same text writes nothing more.
                    if (text != m_shownRunPath) {
                        settings->RunBaseFolder = ToCp1252(text);
                        m_storedRunPath = settings->RunBaseFolder;
                        m_shownRunPath = text;
                    }
                }
        }
        m_core->advancedRPMFiltering = CheckBoxRPMFiltering->isChecked();
        // Posted after the settings are in place, so that files reopened because of it find the
        // new values.
        if (MessageHandler *handler = m_core->GetMessageHandler())
            handler->PostMessageNow(WM_REOPEN_FILES, 0, 0);
    } catch (const std::exception &) {
        // As the dialog always did: the remaining steps are skipped.
    }
    // What was taken is on disk when the dialog closes, not only at the end
    // of the program.
    if (m_core->IsValid()) {
        ThreadSafeGuard guard(*m_core, "TFrmConfig::ApplySettings");
        if (guard)
            m_core->SaveUserSettings();
    }
}

void TFrmConfig::ButtonOKClick()
{
    ApplySettings();
    // The result is set before close, so that it is already there when the form closes.
    SetModalResult(mrOk);
    close();
}

// Applies and leaves the form open. The copies stay as they are, so later changes build on them.
void TFrmConfig::ButtonApplyClick()
{
    ApplySettings();
}

// Leaves the core untouched; the working copies with their changes remain until the next FormShow
// replaces them.
void TFrmConfig::ButtonCancelClick()
{
    SetModalResult(mrCancel);
    close();
}
