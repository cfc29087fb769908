// The map editor's closed-loop trims: the Looptrim switch-over and support
// check, the trim messages the device dialogs post, the trims question before
// a send, and the trim actions of the grid's pop-up menu.
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>

#include <QAction>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTimer>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "tuning/EditorPrompt.h"
#include "tuning/TFormLooptrimApplyTrims.h"
#include "tuning/TFormTBMain.h"

// The questions of removing a map position.
bool EditorPrompt::AskYesNo(const std::string &text, const std::string &caption)
{
    // Only the Yes button gives true; No, or a box closed without an answer, counts as a refusal.
    return MessageBox(m_editor.Handle(), text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// Asks where to save a map through the editor's ChooseSaveFile hook if one is set, otherwise
// through the standard dialog. An empty name, as from a cancelled dialog, comes back as nullopt,
// so a caller must test the result before using the path.
std::optional<std::filesystem::path> EditorPrompt::ChooseSavePath(const std::string &fileName,
                                                                  const std::string &filter)
{
    // The name offered is only a pattern ("*.k5m"); the filter carries it.
    (void)fileName;
    const QString qtFilter = DialogFilter(filter);
    const QString name = WithFilterExtension(
        m_editor.ChooseSaveFile ? m_editor.ChooseSaveFile(qtFilter)
                                : GetSaveFileName(&m_editor, QStringLiteral("Save Map"), QString(), qtFilter),
        qtFilter);
    if (name.isEmpty())
        return std::nullopt;
    return std::filesystem::path(name.toStdString());
}

// Turns a filter of description and pattern pairs split by bars into Qt's form. Only the even
// parts, the descriptions, are kept: "Map File (*.k5m)|*.k5m|All (*.*)|*.*" becomes "Map File
// (*.k5m);;All (*.*)". Qt reads the pattern from the parentheses, so a description without them
// would lose its pattern.
QString EditorPrompt::DialogFilter(const std::string &filter)
{
    QStringList parts = FromCp1252(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2)
        out << parts[i];
    return out.join(QStringLiteral(";;"));
}

// Follows a change of the device's Looptrim setting. The map is restructured only when changed is
// nonzero and enabled disagrees with looptrimMode; a repeated message with the same state just
// refreshes the editor through MapReplaced.
void TFormTBMain::OnLooptrimSwitched(WPARAM enabled, LPARAM changed)
{
    const bool wasRunning = Timer1->isActive();
    // The message boxes below run their own event loop, in which a running timer would go on
    // firing while the map is half changed. It is started again at the end only if it was running
    // here.
    Timer1->stop();
    deviceChanged = true;
    ForgetSentMap();
    bool restructured = false;
    if (changed != 0 && !looptrimMode && enabled != 0) {
        EditorPrompt prompt(*this);
        // The closed-loop mode runs on one map position: position 1 stays.
        RemoveMapPosition(map, 2, &prompt);
        // The block starts zeroed and readable records whether it was really filled. Without a
        // device, or on a nonzero read result, the test below stops before SupportsLooptrim sees
        // it and the map is converted. CheckLooptrimSupport treats an unreadable block the other
        // way and leaves the tables alone.
        std::array<uint8_t, 48> option{};
        const bool readable = device && device->ReadOptionConfig(option.data()) == 0;
        if (!readable || !map->SupportsLooptrim(option)) {
            // The answer decides only about saving. After No, or after Yes with a cancelled file
            // dialog, the conversion still goes ahead.
            if (MessageBox(Handle(),
                           "Current Trimbay map does not support Looptrim and Looptrim is enabled.\n"
                           "Map will be converted to a base configuration supporting Looptrim.\n"
                           "Save current open map before proceeding?",
                           "Warning - Looptrim not Supported", MB_YESNO | MB_ICONWARNING) == IDYES) {
                const QString filter = QStringLiteral("Map File (*.k5m)");
                const QString name = WithFilterExtension(
                    ChooseSaveFile ? ChooseSaveFile(filter)
                                   : GetSaveFileName(this, QStringLiteral("Save Map"), QString(), filter),
                    filter);
                if (!name.isEmpty())
                    map->SaveMapFile(name.toStdString());
            }
            // currentTable is a plain pointer to a table that the map owns. It is dropped before
            // the conversion, which may destroy that table and leave the pointer dangling.
            currentTable = nullptr;
            ConvertMapToLooptrimBase(map);
        }
        looptrimMode = true;
        currentTable = nullptr;
        RebuildMap(map, map->GetPositionNumber(0), true);
        mapChanged = true;
        restructured = true;
    } else if (changed != 0 && looptrimMode && enabled == 0) {
        // Switching off needs no support check and no question: the map is rebuilt around its
        // first position with the last argument false, where switching on passes true.
        looptrimMode = false;
        currentTable = nullptr;
        RebuildMap(map, map->GetPositionNumber(0), false);
        mapChanged = true;
        restructured = true;
    }
    // A restructured map no longer has the device's layout: it goes whole.
    if (restructured)
        MarkLayoutChanged();
    MapReplaced();
    if (wasRunning)
        Timer1->start();
}

// Settles the trims, then sends the map: apply folds them into the fuel tables, otherwise they are
// zeroed. If no trim cell is nonzero it returns at once and nothing is sent from here.
void TFormTBMain::SendWithTrims(bool apply)
{
    if (!HasTrims())
        return;
    // Lowered only around this one send, since the trims question has been answered by now. It
    // must be set before ActionSendMapExecute and raised after it.
    confirmSend = false;
    if (apply)
        ApplyAllTrims();
    else
        ClearAllTrims();
    mapChanged = true;
    // The cells were changed in the map's data, not through the grid, so the open table has to be
    // shown again to display the new values.
    if (currentTable)
        ShowTable(currentTable);
    ActionSendMapExecute();
    confirmSend = true;
}

void TFormTBMain::KeepFirstPosition()
{
    // Nothing in the program posts this message, and removing a position
    // must never follow from a message alone: it is ignored.
}

// Shows the text in the trims dialog. OK folds the trims into the fuel tables; any other result
// discards them, because the trims are cleared in both cases.
void TFormTBMain::PromptApplyTrims(const std::string &text)
{
    TFormLooptrimApplyTrims dialog(this);
    dialog.statTxtApplyTrims->setText(FromCp1252(text));
    if (dialog.ShowModal() == mrOk)
        ApplyAllTrims();
    // This has to follow ApplyAllTrims: cleared first, the trims would be folded in as zeros and
    // lost.
    ClearAllTrims();
    mapChanged = true;
    if (currentTable)
        ShowTable(currentTable);
}

// Fits the map to a device that has Looptrim enabled. A map without support is converted; a
// supported map that merely lacks the tables gets them if the user agrees; in other cases only the
// removal of a position can change it.
void TFormTBMain::CheckLooptrimSupport()
{
    if (!IsLooptrimEnabled())
        return;
    // Kept only to compare addresses: a different address after RemoveMapPosition means the map
    // object was replaced. It must not be dereferenced then, as the old map may be gone.
    const KR5Map *before = map.get();
    EditorPrompt prompt(*this);
    RemoveMapPosition(map, 2, &prompt);
    bool restructured = map.get() != before;
    std::array<uint8_t, 48> option{};
    const bool readable = device && device->ReadOptionConfig(option.data()) == 0;
    if (readable && !map->SupportsLooptrim(option)) {
        if (MessageBox(Handle(),
                       "Map being sent does not support Looptrim and Looptrim is enabled.\n"
                       "Map will be converted to a base configuration supporting Looptrim.\n"
                       "Save current map before proceeding?",
                       "Warning - Looptrim not Supported", MB_YESNO | MB_ICONWARNING) == IDYES)
            SaveMapToFile(*map);
        currentTable = nullptr;
        ConvertMapToLooptrimBase(map);
        looptrimMode = true;
        restructured = true;
    } else if (readable && !map->HasLooptrimTables()) {
        // Answering No leaves the tables and looptrimMode as they are, so this branch alone does
        // not mark the map as changed.
        if (MessageBox(Handle(),
                       "This map does not have looptrim tables and looptrim is enabled.\n"
                       "Would you like to add looptrim tables?",
                       "Warning", MB_YESNO | MB_ICONWARNING) == IDYES) {
            looptrimMode = true;
            currentTable = nullptr;
            RebuildMap(map, map->GetPositionNumber(0), true);
            restructured = true;
        }
    }
    if (restructured) {
        MarkLayoutChanged();
        mapChanged = true;
        MapReplaced();
    }
}

// Tells whether any usable trim table holds a nonzero cell, stopping at the first one. Tables
// lacking an axis, or not fitting the map's blocks, are passed over because their cells cannot be
// addressed.
bool TFormTBMain::HasTrims() const
{
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        if (t->header.kind != KR5Map::kKindRLXTrim && t->header.kind != KR5Map::kKindKR5Trim)
            continue;
        if (!t->xAxis || !t->yAxis || !map->TableFitsBlocks(*t))
            continue;
        // A y axis that is the map's defaultAxis means a table with a single row, so that axis's
        // own count is not used. The same rule returns in ApplyAllTrims and in the selected-trims
        // action.
        const int rows = t->yAxis == &map->defaultAxis ? 1 : t->yAxis->count;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < t->xAxis->count; ++c)
                if (GetTableCellValue(*map, *t, r, c) != 0.0)
                    return true;
    }
    return false;
}

// Folds each trim table into the KR5 fuel tables that belong to it. The trim tables themselves are
// not altered here; clearing them is left to the caller.
void TFormTBMain::ApplyAllTrims()
{
    for (const std::unique_ptr<KR5Table> &trim : map->tables) {
        if (trim->header.kind != KR5Map::kKindRLXTrim && trim->header.kind != KR5Map::kKindKR5Trim)
            continue;
        if (!map->TableFitsBlocks(*trim))
            continue;
        const int rows = trim->yAxis == &map->defaultAxis ? 1 : trim->yAxis->count;
        const int cols = trim->xAxis->count;
        for (const std::unique_ptr<KR5Table> &fuel : map->tables) {
            // A pair must share its subKind, and the fuel table's valueChannel must be 82 above
            // the trim's: a trim on channel 10 goes with fuel on channel 92.
            if (fuel->header.kind != KR5Map::kKindKR5Fuel || fuel->header.subKind != trim->header.subKind ||
                fuel->header.valueChannel != trim->header.valueChannel + 82 || !map->TableFitsBlocks(*fuel))
                continue;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    const double t = GetTableCellValue(*map, *trim, r, c);
                    const double f = GetTableCellValue(*map, *fuel, r, c);
                    // Both values are percentages and are compounded, not added: trim 10 on fuel
                    // 20 gives 1.1 * 1.2 = 1.32, so 32 is stored and not 30.
                    const double folded = ((1 + 0.01 * t) * (1 + 0.01 * f) - 1) * 100;
                    // Reading takes row and column from 0, writing takes them from 1 as the grid
                    // counts them; hence the + 1 on both.
                    SetTableCellValue(*map, *fuel, r + 1, c + 1, fuel->xAxis->count, folded);
                }
            }
        }
    }
}

// Zeroes the trim tables and also the Looptrim work tables. The whole cell array is filled,
// including cells beyond the axis counts, and tables without data are skipped.
void TFormTBMain::ClearAllTrims()
{
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        switch (t->header.kind) {
        case KR5Map::kKindRLXLooptrimWork:
        case KR5Map::kKindRLXTrim:
        case KR5Map::kKindKR5LooptrimWork:
        case KR5Map::kKindKR5Trim:
            if (t->data)
                t->data->cells.fill(0);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- the trim actions

void TFormTBMain::BuildTrimActions()
{
    // Adding the action to the form as well as to the menu lets its shortcut work while the menu
    // is closed.
    auto make = [this](QAction *&action, const char *name, const char *text) {
        action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action);
    };
    make(ActionApplyAllTrims, "ActionApplyAllTrims", "Apply All Trims");
    make(ActionClearAllTrims, "ActionClearAllTrims", "Clear All Trims");
    make(ActExit, "ActExit", "Exit Trimbay");
    ActionApplyAllTrims->setShortcut(QKeySequence(Qt::Key_F9));
    ActionClearAllTrims->setShortcut(QKeySequence(Qt::Key_F10));
    for (QAction *a : {ActionApplyAllTrims, ActionClearAllTrims})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // In the grid's pop-up menu after the selected-trims entries.
    QAction *after = nullptr;
    const QList<QAction *> entries = PopupMenu1->actions();
    const qsizetype at = entries.indexOf(ActionClearSelectedTrims);
    // Finds the entry that follows ActionClearSelectedTrims; both actions are inserted before it,
    // so Apply comes above Clear. If that entry is last or absent, after stays null and
    // insertAction appends to the end.
    if (at >= 0 && at + 1 < entries.size())
        after = entries[at + 1];
    PopupMenu1->insertAction(after, ActionApplyAllTrims);
    PopupMenu1->insertAction(after, ActionClearAllTrims);
    connect(ActionApplySelectedTrims, &QAction::triggered, this, [this] { ActionApplySelectedTrimsExecute(); });
    connect(ActionClearSelectedTrims, &QAction::triggered, this, [this] { ActionClearSelectedTrimsExecute(); });
    connect(ActionApplyAllTrims, &QAction::triggered, this, [this] { ActionApplyAllTrimsExecute(); });
    connect(ActionClearAllTrims, &QAction::triggered, this, [this] { ActionClearAllTrimsExecute(); });
    connect(ActExit, &QAction::triggered, this, [this] { ActExitExecute(); });
}

void TFormTBMain::ActionApplyAllTrimsExecute()
{
    // The map must not change under a running transfer, so the command is dropped, not queued.
    if (transferRunning || !map)
        return;
    map->ApplyTrims();
    // The fuel tables took the trims: the map differs from what was read or saved.
    mapChanged = true;
    if (currentTable)
        ShowTable(currentTable);
}

void TFormTBMain::ActionClearAllTrimsExecute()
{
    if (transferRunning || !map)
        return;
    map->ClearTrims();
    mapChanged = true;
    if (currentTable)
        ShowTable(currentTable);
}

// Moves the trims of the selected cells into the RLX fuel tables that own their records. Unlike
// ApplyAllTrims it adds the plain values: fuel 20 with trim 3 becomes 23. It needs the focus in
// the grid and a read-only table on display.
void TFormTBMain::ActionApplySelectedTrimsExecute()
{
    if (transferRunning || !StringGrid1->hasFocus() || !IsReadOnlyTable(currentTable))
        return;
    KR5Table *trim = nullptr;
    for (const std::unique_ptr<KR5Table> &t : map->tables)
        if (t->header.kind == KR5Map::kKindRLXTrim) {
            trim = t.get();
            break;
        }
    if (!trim || !TableShowable(*trim))
        return;
    const auto rowsOf = [this](const KR5Table &t) { return t.yAxis == &map->defaultAxis ? 1 : t.yAxis->count; };
    const std::vector<std::pair<int, int>> cells = SelectedCells();
    for (const std::unique_ptr<KR5Table> &fuel : map->tables) {
        if (fuel->header.kind != KR5Map::kKindRLXFuel || fuel->linkState != KR5Table::kOwnRecords ||
            !TableShowable(*fuel))
            continue;
        // The selection counts columns and rows from 1, so reads below subtract 1 while writes and
        // the grid use c and r directly.
        for (auto [c, r] : cells) {
            // A selected cell must exist in both tables, which may differ in size; one outside
            // either is skipped and the rest go on.
            if (c > fuel->xAxis->count || r > rowsOf(*fuel) || c > trim->xAxis->count || r > rowsOf(*trim))
                continue;
            const double t = GetTableCellValue(*map, *trim, r - 1, c - 1);
            const double v = GetTableCellValue(*map, *fuel, r - 1, c - 1) + t;
            // The fuel cell takes the whole sum or nothing: a sum beyond the
            // table's limits is refused and the trim stays for another try.
            const auto [minimum, maximum] = GetTableValueLimits(fuel->header, map->deviceType, &map->boostConfig);
            if (!std::isfinite(v) || v < minimum || v > maximum)
                continue;
            // The trim is zeroed only after the fuel cell has taken the sum. If the write is
            // refused, grid and trim keep their values.
            if (!SetTableCellValue(*map, *fuel, r, c, fuel->xAxis->count, v))
                continue;
            mapChanged = true;
            StringGrid1->SetCell(c, r, "0");
            double zero = 0;
            if (CheckCellValue(*trim, zero))
                SetTableCellValue(*map, *trim, r, c, trim->xAxis->count, zero);
        }
    }
    StringGrid1->Invalidate();
}

// Zeroes the selected cells of the table on display, in the grid and in the map, without touching
// fuel. The xAxis test comes first because its count is passed to each write.
void TFormTBMain::ActionClearSelectedTrimsExecute()
{
    if (transferRunning || !StringGrid1->hasFocus() || !IsReadOnlyTable(currentTable) || !currentTable->xAxis)
        return;
    for (auto [c, r] : SelectedCells()) {
        StringGrid1->SetCell(c, r, "0");
        double zero = 0;
        if (CheckCellValue(*currentTable, zero))
            SetTableCellValue(*map, *currentTable, r, c, currentTable->xAxis->count, zero);
        // Set inside the loop, so an empty selection does not mark the map as changed.
        mapChanged = true;
    }
    StringGrid1->Invalidate();
}

void TFormTBMain::ActExitExecute()
{
    // close() sends a close event, so a close handler can still refuse the exit.
    close();
}
