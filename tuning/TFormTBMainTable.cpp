// The map editor's table tree, the table in the grid with its axes, the
// trace channels, the notes and the panel layout, and the painting of the
// grid's cells with the live trace feed.
#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/HXR_Core.h"
#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "controls/gauges/TKVRotateLabel.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/MapPosNode.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "tuning/TFormTBMain.h"
#include "tuning/TableNames.h"

namespace {

// Shows the open map as a tree of tables and the chosen table in a grid, and follows channel
// samples in it. BuildTableTree hangs a table pointer on each table's leaf; a click or a refresh
// makes it currentTable, and ShowTable copies its axes and cells into the grid and its axes into
// core. BindTraceChannels then marks the live channels of those axes as used, and FeedTrace passes
// their latest samples to the grid as X and Y positions. The cell painter works from the grid's
// texts alone. The rest places the notes, captions and panels around the grid.
constexpr int kTableRole = Qt::UserRole + 1;
// Fills selected cells outright and is mixed at 17 percent into the other cells of the selected
// rows and columns.
constexpr TColor kSelectionTint = 0xF2F200;

// Sorts the children of a node by their texts, and theirs below them.
void SortBranch(QTreeWidgetItem *node)
{
    // The children are detached, sorted as a list and attached again. The sort is stable, so items
    // whose texts differ only in case keep the order in which they were added.
    QList<QTreeWidgetItem *> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
    });
    node->addChildren(children);
    for (QTreeWidgetItem *child : children)
        SortBranch(child);
}

// Reads four bytes with the lowest first: 10 27 00 00 in hex gives 0x2710, which is 10000. The
// index may be at most 16. The top byte is widened before the shift because a value of 0x80 or
// more would not fit a signed int.
uint32_t U32At(const std::array<uint8_t, 20> &bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

// ---------------------------------------------------------------- the table tree

KR5Table *TFormTBMain::TableOf(const QTreeWidgetItem *node)
{
    // Group and position nodes carry no pointer and give null, as does a null node. The tree does
    // not own the tables: the map does, so the tree has to be rebuilt when the map is replaced.
    return node ? static_cast<KR5Table *>(node->data(0, kTableRole).value<void *>()) : nullptr;
}

// Empty for a map with one position; TablePathText then also leaves out the separator behind it.
std::string TFormTBMain::PositionName(int number) const
{
    return map->PosNodeCount() > 1 ? "Map " + std::to_string(number) : std::string();
}

// The title depends on the table kind and, for some kinds, on an axis channel or a configuration
// block of the map. Without a channel list the channel names are empty, so kind 1 reads just " vs
// RPM". Kinds not listed give an empty title.
std::string TFormTBMain::TableTitle(const KR5Table &table) const
{
    auto longName = [this](uint8_t id) { return channelList ? channelList->LongNameOfId(id) : std::string(); };
    const KR5TableHeader &h = table.header;
    switch (h.kind) {
    case 0: return "Invalid Table";
    case 1: return longName(table.yAxis ? table.yAxis->channelId : axisInfo_t::kNoChannel) + " vs RPM";
    case 2: return "All Cyl";
    case 3: {
        // The block holds four 32-bit numbers at offsets 0, 4, 8 and 12, and one channel byte for
        // each at 16 to 19. The first number equal to the table's subKind decides the name. For
        // example, if the first number differs, the second is 5, subKind is 5 and byte 17 is 26,
        // the title is the name of channel 10 plus " Clamp".
        const std::array<uint8_t, 20> &c = map->clampConfig;
        std::string name;
        if (h.subKind == U32At(c, 0)) {
            // The first two entries accept just two byte values each, which differ by 16 and name
            // the same channel; with another value the title is " Clamp" without a name.
            if (c[16] == 8 || c[16] == 24)
                name = longName(8);
        } else if (h.subKind == U32At(c, 4)) {
            if (c[17] == 10 || c[17] == 26)
                name = longName(10);
        } else if (h.subKind == U32At(c, 8)) {
            name = longName(c[18]);
        } else if (h.subKind == U32At(c, 12)) {
            name = longName(c[19]);
        } else if (h.subKind == 16) {
            name = longName(83);
        }
        return name + " Clamp";
    }
    case 4: return "Scale Table";
    case 6:
        // Only the low four bits choose the title: 0x12 gives 2, "Boost Duty Cycle".
        switch (map->boostConfig[0] & 0x0F) {
        case 1: return "Boost Offset";
        case 2: return "Boost Duty Cycle";
        case 3: return "Boost Target";
        default: return "";
        }
    case 8: return "Target Lambda";
    case 9:
    case 76: return "Trim";
    case 10: return longName(table.xAxis ? table.xAxis->channelId : axisInfo_t::kNoChannel) + " Transform";
    case 64:
    case 65: return "Table";
    case 74: return "Target AFR";
    default: return "";
    }
}

QTreeWidgetItem *TFormTBMain::FindChildNode(QTreeWidgetItem *parent, const std::string &text)
{
    // Converted the same way as in AddChildNode, so a node added with a text is found again by it.
    // Only direct children are searched, and case matters.
    const QString wanted = FromCp1252(text);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == wanted)
            return parent->child(i);
    return nullptr;
}

QTreeWidgetItem *TFormTBMain::AddChildNode(QTreeWidgetItem *parent, const std::string &text, KR5Table *data)
{
    // Passing the parent to the constructor appends the node and makes the parent its owner.
    auto *node = new QTreeWidgetItem(parent, QStringList{FromCp1252(text)});
    if (data)
        node->setData(0, kTableRole, QVariant::fromValue(static_cast<void *>(data)));
    if (text == "Looptrim") {
        // The closed-loop category stands out: red, bold and underlined.
        QFont font = node->font(0);
        font.setBold(true);
        font.setUnderline(true);
        node->setFont(0, font);
        node->setForeground(0, QBrush(QColor(255, 0, 0)));
    }
    return node;
}

// Builds the path category, cylinder group, gear group, title. Existing groups are reused, so
// tables of one category share a branch, while the group levels appear only for masks the map
// reports as partial.
QTreeWidgetItem *TFormTBMain::AddTableNode(QTreeWidgetItem *positionNode, const _POS_NODE &entry)
{
    if (!entry.table)
        return nullptr;
    const KR5Table &table = *entry.table;
    const std::string category = TableKindName(table.header.kind);
    QTreeWidgetItem *node = FindChildNode(positionNode, category);
    if (!node)
        node = AddChildNode(positionNode, category, nullptr);
    if (map->IsPartialCylinderMask(entry.cylinderMask)) {
        const std::string text = CylinderText(entry.cylinderMask);
        QTreeWidgetItem *group = FindChildNode(node, text);
        node = group ? group : AddChildNode(node, text, nullptr);
    }
    if (map->IsPartialGearMask(entry.gearMask)) {
        const std::string text = GearText(entry.gearMask);
        QTreeWidgetItem *group = FindChildNode(node, text);
        node = group ? group : AddChildNode(node, text, nullptr);
    }
    // The leaf is added without a search, so two tables with the same title each keep their own
    // node and pointer.
    return AddChildNode(node, TableTitle(table), entry.table);
}

void TFormTBMain::BuildTableTree()
{
    TreeView1->clear();
    if (map->posNodes.empty())
        return;
    // Asked once before the loops, since the answer comes from reading the device.
    const bool looptrimOn = IsLooptrimEnabled();
    for (const std::unique_ptr<MapPosNode> &position : map->posNodes) {
        if (!position)
            continue;
        // A position gets its node even if none of its tables is listed; such a node is a leaf
        // without a table.
        auto *top = new QTreeWidgetItem(TreeView1, QStringList{FromCp1252(position->name)});
        for (const std::unique_ptr<_POS_NODE> &entry : position->entries) {
            if (!entry || !entry->table)
                continue;
            switch (entry->table->header.kind) {
            case 1: case 2: case 3: case 6: case 8: case 9: case 10: case 64: case 65:
                AddTableNode(top, *entry);
                break;
            case 74:
            case 76:
                // Closed-loop tables show when the device has the option on or when looptrimMode
                // is set. Without a connected device, looptrimMode alone decides.
                if (looptrimOn || looptrimMode)
                    AddTableNode(top, *entry);
                break;
            default:
                break;
            }
        }
    }
    // Positions in name order; inside the fuel, ignition and closed-loop
    // categories the groups and titles too. Other categories keep the map's order.
    QList<QTreeWidgetItem *> tops;
    // Taking the first item each time keeps the map's order in the list, which the stable sort
    // needs to leave equal names in that order. The items belong to no tree until they are added
    // again.
    while (TreeView1->topLevelItemCount() > 0)
        tops.append(TreeView1->takeTopLevelItem(0));
    std::stable_sort(tops.begin(), tops.end(), [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
    });
    TreeView1->addTopLevelItems(tops);
    for (QTreeWidgetItem *top : tops)
        for (int i = 0; i < top->childCount(); ++i) {
            const QString text = top->child(i)->text(0);
            if (text == QLatin1String("Fuel") || text == QLatin1String("Ignition") || text == QLatin1String("Looptrim"))
                SortBranch(top->child(i));
        }
}

// Gives the text above the grid. A table without a position entry, or of a kind not handled here,
// gives an empty text.
std::string TFormTBMain::TablePathText(const KR5Table *table) const
{
    if (!table || !table->posEntry)
        return {};
    const std::string sep = " - ";
    const uint8_t kind = table->header.kind;
    const std::string category = TableKindName(kind);
    const _POS_NODE &entry = *table->posEntry;
    if ((kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 10))
        return category + (category.empty() ? "" : sep) + TableTitle(*table);
    if (kind == 64 || kind == 65) {
        // With two positions the text starts with "Map 1 - " or "Map 2 - "; with one position it
        // starts directly with the category.
        const std::string position = PositionName(table->header.PositionNumber());
        return position + (position.empty() ? "" : sep) + category + sep + CylinderText(entry.cylinderMask) + sep +
               GearText(entry.gearMask);
    }
    if (kind == 74 || kind == 76)
        return category + sep + TableTitle(*table) + sep + CylinderText(entry.cylinderMask) + sep +
               GearText(entry.gearMask);
    return {};
}

void TFormTBMain::ShowTablePath(QTreeWidgetItem *node)
{
    lblTreePath->setText(FromCp1252(TablePathText(TableOf(node))));
    // The label must take the size of its new text before it is centred by its width. With a grid
    // at x 24 that is 600 wide and a label 200 wide, x becomes (600 - 200) / 2 + 24 = 224.
    lblTreePath->adjustSize();
    lblTreePath->move((StringGrid1->width() - lblTreePath->width()) / 2 + StringGrid1->x(), lblTreePath->y());
}

// Follows the first child down to a leaf. The result is null for an empty tree and can be a
// position node without tables, so callers still have to check TableOf.
QTreeWidgetItem *TFormTBMain::FirstTableNode() const
{
    QTreeWidgetItem *node = TreeView1->topLevelItemCount() > 0 ? TreeView1->topLevelItem(0) : nullptr;
    while (node && node->childCount() > 0)
        node = node->child(0);
    return node;
}

bool TFormTBMain::IsLooptrimEnabled()
{
    if (!device || !device->IsConnected())
        return false;
    std::array<uint8_t, 48> option{};
    // The buffer is looked at only after the read returned 0; a failed read or a missing
    // connection counts as off. Only bit 0x40 of byte 4 matters, so 0x60 means on.
    return device->ReadOptionConfig(option.data()) == 0 && (option[4] & 0x40) != 0;
}

void TFormTBMain::RefreshTableTree()
{
    BuildTableTree();
    if (map && TreeView1->topLevelItemCount() > 0) {
        if (QTreeWidgetItem *leaf = FirstTableNode()) {
            ShowTablePath(leaf);
            // Becomes null when the first leaf is a position without tables; the path text is then
            // empty and the grid is not filled.
            currentTable = TableOf(leaf);
            if (currentTable)
                ShowTable(currentTable);
            TreeView1->expandAll();
            TreeView1->setFocus();
            TreeView1->setCurrentItem(leaf);
        }
    }
    ShowMapNotes();
}

void TFormTBMain::TreeView1MouseUp(Qt::MouseButton button, QPoint at)
{
    if (button != Qt::LeftButton)
        return;
    QTreeWidgetItem *node = TreeView1->itemAt(at);
    // Nodes with children are groups, and clicking them leaves the shown table as it is.
    if (!node || node->childCount() > 0)
        return;
    // Beside the text is not on the item.
    const QRect textRect = TreeView1->visualItemRect(node);
    if (!textRect.contains(at))
        return;
    TreeView1->setCurrentItem(node);
    // A value still being typed belongs to the table shown until now.
    StringGrid1->SetEditorMode(false);
    currentTable = TableOf(node);
    ShowTablePath(node);
    if (currentTable)
        ShowTable(currentTable);
    StringGrid1->SetEditorMode(false);
    // Has to come after currentTable is set, because the channels are picked from that table's
    // axes.
    BindTraceChannels();
}

// ---------------------------------------------------------------- the table in the grid

bool TFormTBMain::TableShowable(const KR5Table &table) const
{
    // Counts and block sizes come from the device or a file: a table whose
    // axes hold more values than their records can, or whose cells would
    // reach beyond the data block, is never shown.
    if (!table.xAxis || !table.yAxis || !table.data)
        return false;
    if (table.xAxis->count > GetAxisCapacity(*map, *table.xAxis))
        return false;
    // The map's shared default axis stands for a table without a Y axis. It is recognised by its
    // address, and its count is not used.
    if (table.yAxis != &map->defaultAxis && table.yAxis->count > GetAxisCapacity(*map, *table.yAxis))
        return false;
    const int cell = GetElementSize(GetChannelValueType(table.header.valueChannel, map->deviceType));
    const uint64_t rows = table.yAxis == &map->defaultAxis ? 1 : table.yAxis->count;
    // The product is formed in 64 bits so that large counts cannot wrap round and pass. With 16 X
    // values, 16 Y values and 2 bytes per cell the table needs 512 bytes; on the default axis it
    // counts as one row and needs 32.
    return uint64_t{table.xAxis->count} * rows * static_cast<uint64_t>(cell) <= tableData_t::kSize;
}

void TFormTBMain::ClearCoreAxes()
{
    if (!core)
        return;
    // Just the points are cleared, not the counts or channels, so a shorter axis leaves no values
    // of the previous table behind its own.
    core->axisX.Points.fill(0);
    core->axisY.Points.fill(0);
}

// Fills the grid from the table, and core's axes too when there is a core. It does not set
// currentTable or bind the trace channels; callers do that.
void TFormTBMain::ShowTable(KR5Table *table)
{
    if (!table)
        return;
    // An editor still open is closed without storing: its cell is rewritten.
    editTable = nullptr;
    StringGrid1->SetEditorMode(false);
    if (!TableShowable(*table)) {
        // The grid shrinks to one blank cell with its headings. The callers have already set
        // currentTable to this table, which is why BindTraceChannels tests TableShowable again.
        StringGrid1->SetColCount(2);
        StringGrid1->SetRowCount(2);
        StringGrid1->SetCell(0, 1, "");
        StringGrid1->SetCell(1, 0, "");
        StringGrid1->SetCell(1, 1, "");
        statusHoldMs = 5000;
        SetStatus("Status: Error", "The table does not fit its records and is not shown.");
        StringGrid1->Invalidate();
        return;
    }
    const bool defaultY = table->yAxis == &map->defaultAxis;
    if (core && channelList) {
        const uint32_t xCode = channelList->CodeOfId(table->xAxis->channelId);
        const uint32_t yCode = defaultY ? 0 : channelList->CodeOfId(table->yAxis->channelId);
        // The list is walked to its end, so the last channel with a matching code is taken. A
        // channel that matches both axes counts as X.
        for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
            if (c->ChanID.ParamID == xCode)
                core->axisX.Channel = c->ChanID;
            else if (c->ChanID.ParamID == yCode)
                core->axisY.Channel = c->ChanID;
        }
    }
    ClearCoreAxes();
    const int xCount = table->xAxis->count;
    const int yCount = defaultY ? 1 : table->yAxis->count;
    // One extra column and row hold the axis values: 16 X values and 12 Y values make a grid of 17
    // by 13.
    StringGrid1->SetColCount(xCount + 1);
    StringGrid1->SetRowCount(yCount + 1);
    if (defaultY) {
        if (core)
            core->axisY.Count = 0;
        // The dash marks a missing Y axis; StringGrid1DrawCell does not try to read it as a
        // number.
        StringGrid1->SetCell(0, 1, "-");
    } else {
        if (core)
            core->axisY.Count = static_cast<uint32_t>(yCount);
        for (int i = 0; i < yCount; ++i) {
            const double v = DecodeChannelValue(*map, *table->yAxis, i, true);
            StringGrid1->SetCell(0, i + 1, FloatToStr(v));
            // The array in core has a fixed size, so values beyond it are left out there, while
            // the grid still shows them.
            if (core && i < static_cast<int>(HXR_Core::kMaxAxisPoints))
                core->axisY.Points[static_cast<size_t>(i)] = v;
        }
    }
    if (core)
        core->axisX.Count = static_cast<uint32_t>(xCount);
    for (int j = 0; j < xCount; ++j) {
        const double v = DecodeChannelValue(*map, *table->xAxis, j, true);
        StringGrid1->SetCell(j + 1, 0, FloatToStr(v));
        if (core && j < static_cast<int>(HXR_Core::kMaxAxisPoints))
            core->axisX.Points[static_cast<size_t>(j)] = v;
        // The table is addressed by row and then column, the grid by column and then row, each
        // shifted by one for the headings: i = 2 and j = 5 land in grid column 6, row 3.
        for (int i = 0; i < yCount; ++i)
            StringGrid1->SetCell(j + 1, i + 1, FloatToStr(GetTableCellValue(*map, *table, i, j)));
    }
    StringGrid1->SetCell(0, 0, "");
    if (channelList) {
        KVRotateLabelXAxis->SetCaption(channelList->LongNameOfId(table->xAxis->channelId));
        KVRotateLabelYAxis->SetCaption(defaultY ? std::string() : channelList->LongNameOfId(table->yAxis->channelId));
    } else {
        KVRotateLabelXAxis->SetCaption("Unknown Chan");
        KVRotateLabelYAxis->SetCaption("Unknown Chan");
    }
    // The trim commands make sense only for the two kinds that TableTitle calls "Trim".
    const bool trims = table->header.kind == 76 || table->header.kind == 9;
    ActionApplySelectedTrims->setEnabled(trims);
    ActionClearSelectedTrims->setEnabled(trims);
    StringGrid1->Invalidate();
}

// Gives back the uses that BindTraceChannels added. The caller's flag is only ever set, not
// cleared, so one flag can collect the changes of both steps.
void TFormTBMain::ReleaseTraceChannels(bool &changed)
{
    // An empty mark (kind 0) matches no live channel.
    for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
        // Channels are found again by their ID and not by a stored pointer, so one that has left
        // the list in the meantime is not touched.
        if (xTraceChannel.Kind != 0 && c->ChanID.Equals(xTraceChannel)) {
            c->ReleaseUse();
            changed = true;
        } else if (yTraceChannel.Kind != 0 && c->ChanID.Equals(yTraceChannel)) {
            c->ReleaseUse();
            changed = true;
        }
    }
    // With the marks emptied, a second call releases nothing.
    xTraceChannel = ChannelID();
    yTraceChannel = ChannelID();
}

void TFormTBMain::BindTraceChannels()
{
    if (!map || !channelList)
        return;
    bool changed = false;
    // The marks of the previous table go whatever the trace or channel mode
    // is now: a use added while it was on must never stay behind.
    ReleaseTraceChannels(changed);
    if (StringGrid1->GetTraceOn() && currentTable && core && core->GetChannelMode() == 1 &&
        TableShowable(*currentTable)) {
        const uint32_t xCode = channelList->CodeOfId(currentTable->xAxis->channelId);
        // A default axis has no channel, and the tests below refuse this code, so neither it nor
        // an axis channel without a code can match.
        const uint32_t yCode = currentTable->yAxis == &map->defaultAxis
                                   ? ChannelList::kNoCode
                                   : channelList->CodeOfId(currentTable->yAxis->channelId);
        for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
            if (c->IsRecorded())
                continue;
            if (c->ChanID.ParamID == xCode && xCode != ChannelList::kNoCode) {
                xTraceChannel = c->ChanID;
                c->AddUse();
                changed = true;
            } else if (c->ChanID.ParamID == yCode && yCode != ChannelList::kNoCode) {
                yTraceChannel = c->ChanID;
                c->AddUse();
                changed = true;
            }
        }
    }
    // One message covers releases and additions together, and none is sent if no use changed.
    if (core && changed && core->GetMessageHandler())
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

// Selects the cell nearest to the current trace position by comparing it with the midpoints
// between neighbouring axis values, which assumes rising axes. With headings 1000, 2000 and 3000
// and a position of 1600, the midpoint 1500 is passed and 2500 is not, so the second column is
// chosen. A position exactly on a midpoint goes to the higher cell, and the last cell takes
// everything above. Headings that are not numbers count as 0.
void TFormTBMain::ActionGoToCurrentCellExecute()
{
    auto number = [this](int col, int row) { return StrToFloatDef(StringGrid1->GetCell(col, row), 0); };
    const int lastCol = StringGrid1->GetColCount() - 1;
    const int lastRow = StringGrid1->GetRowCount() - 1;
    int col = 0;
    for (int c = 1; c <= lastCol; ++c) {
        if (c == lastCol || number(c, 0) + (number(c + 1, 0) - number(c, 0)) * 0.5 > StringGrid1->GetXPosition()) {
            col = c;
            break;
        }
    }
    int row = 0;
    for (int r = 1; r <= lastRow; ++r) {
        if (r == lastRow || number(0, r) + (number(0, r + 1) - number(0, r)) * 0.5 > StringGrid1->GetYPosition()) {
            row = r;
            break;
        }
    }
    StringGrid1->SetSelection({col, row, col, row});
    StringGrid1->Invalidate();
}

// ---------------------------------------------------------------- notes and layout

void TFormTBMain::ShowMapNotes()
{
    LabelNotesTitle1->setText(map->deviceType == KR5Map::kDeviceKR5 ? QStringLiteral("Map 1 Notes")
                                                                      : QStringLiteral("Notes"));
    // setPlainText emits a change signal; blocking it keeps loaded notes from being reported like
    // typed ones. The blocks end with this method.
    const QSignalBlocker block1(MemoNotes1);
    const QSignalBlocker block2(MemoNotes2);
    MemoNotes1->setPlainText(FromCp1252(map->notes[0]));
    MemoNotes2->setPlainText(FromCp1252(map->notes[1]));
    LayoutNotes();
}

// Works from the bottom up: the notes sit at the lower edge, their titles above them, and the grid
// panel gets what is left. The panel's width must already be set, as the notes are divided by it.
void TFormTBMain::LayoutNotes()
{
    const bool two = showNotes && map && map->PosNodeCount() == 2;
    MemoNotes1->setVisible(showNotes);
    LabelNotesTitle1->setVisible(showNotes);
    MemoNotes2->setVisible(two);
    LabelNotesTitle2->setVisible(two);
    const int gridWidth = GridPanel->width();
    // With a panel 600 high, notes 80 high and a title of 15, the notes start at 510 and the title
    // at 490. The grid panel then runs from 10 to 475, or to 585 when the notes are hidden.
    const int top = MainPanel->height() - (MemoNotes1->height() + 10);
    const int titleHeight = LabelNotesTitle1->sizeHint().height();
    const int titleTop = top - (titleHeight + 5);
    if (!two) {
        MemoNotes1->setGeometry(GridPanel->x(), top, gridWidth, MemoNotes1->height());
        LabelNotesTitle1->setGeometry(GridPanel->x(), titleTop, gridWidth, titleHeight);
    } else {
        // Two equal halves with a gap of 6: a width of 600 gives 297 each, the second starting 303
        // from the left.
        const int w = gridWidth / 2 - 3;
        MemoNotes1->setGeometry(GridPanel->x(), top, w, MemoNotes1->height());
        MemoNotes2->setGeometry(MemoNotes1->x() + w + 6, top, w, MemoNotes1->height());
        LabelNotesTitle1->setGeometry(GridPanel->x(), titleTop, w, titleHeight);
        LabelNotesTitle2->setGeometry(GridPanel->x() + w + 6, titleTop, w, titleHeight);
    }
    const int bottom = showNotes ? titleTop : MainPanel->height();
    GridPanel->setGeometry(GridPanel->x(), 10, GridPanel->width(), std::max(0, bottom - 25));

    // Inside the grid panel: the path on top, the X caption above the grid,
    // the Y caption turned beside it.
    const int pathHeight = lblTreePath->sizeHint().height();
    lblTreePath->move(lblTreePath->x(), 0);
    // The left 24 pixels stay free for the turned Y caption, which is 22 wide; the grid below
    // starts at the same x.
    KVRotateLabelXAxis->setGeometry(24, pathHeight + 2, std::max(0, GridPanel->width() - 24), 20);
    const int gridTop = pathHeight + 24;
    KVRotateLabelYAxis->setGeometry(0, gridTop, 22, std::max(0, GridPanel->height() - gridTop));
    StringGrid1->setGeometry(24, gridTop, std::max(0, GridPanel->width() - 24),
                             std::max(0, GridPanel->height() - gridTop));
}

void TFormTBMain::MainPanelResize()
{
    // Lets a resize that comes before the panel exists pass without effect.
    if (!MainPanel)
        return;
    for (QPushButton *button : Buttons)
        button->move(ButtonPanel->width() / 2 - button->width() / 2, button->y());
    // Must come before LayoutNotes, which takes its widths from this panel. The 25 pixels taken
    // off are the left margin of 12 and 13 on the right.
    GridPanel->setGeometry(12, GridPanel->y(), std::max(0, MainPanel->width() - 25), GridPanel->height());
    LayoutNotes();
    // The tree gets the height that the logo and, if shown, the buttons leave over: 700 - 100 -
    // 200 = 400, and 390 after the margins.
    const int treeHeight = LeftPanel->height() - LogoPanel->height() - (ButtonPanel->isVisible() ? ButtonPanel->height() : 0);
    TreeView1->setGeometry(5, 5, std::max(0, LeftPanel->width() - 10), std::max(0, treeHeight - 10));
    Logo->move(LogoPanel->width() / 2 - Logo->width() / 2, LogoPanel->height() / 2 - Logo->height() / 2);
}

// ---------------------------------------------------------------- painting and the trace

TColor TFormTBMain::ValueColor(double v) const
{
    if (!showCellColors)
        return clWhite;
    // The turning points lie halfway between the middle and each end. With limits -100, 0 and 100
    // they are 50 and -50, so 25 is mixed half from the middle and half from the mid-maximum
    // colour, and -75 half from the minimum and half from the mid-minimum colour. If an end equals
    // the middle, the ranges on that side are empty, so none of the divisions is by zero.
    const double upper = sgMaxVal - (sgMaxVal - sgMidVal) * 0.5;
    const double lower = sgMinVal - (sgMinVal - sgMidVal) * 0.5;
    auto blend = [](TColor a, TColor b, double t) { return BlendColors(a, b, static_cast<float>(t)); };
    if (v == sgMidVal)
        return sgMidColor;
    if (v > sgMidVal && v <= upper)
        return blend(sgMidColor, sgMidMaxColor, (v - sgMidVal) / (upper - sgMidVal));
    if (v > upper && v <= sgMaxVal)
        return blend(sgMidMaxColor, sgMaxColor, (v - upper) / (sgMaxVal - upper));
    if (v > sgMaxVal)
        return sgMaxColor;
    if (v >= lower && v < sgMidVal)
        return blend(sgMidMinColor, sgMidColor, (v - lower) / (sgMidVal - lower));
    if (v >= sgMinVal && v < lower)
        return blend(sgMinColor, sgMidMinColor, (v - sgMinVal) / (lower - sgMinVal));
    // Reached for values below the minimum.
    return sgMinColor;
}

void TFormTBMain::StringGrid1DrawCell(int col, int row, TRect rect, unsigned state)
{
    TCanvas &canvas = StringGrid1->Canvas();
    const std::string text = StringGrid1->GetCell(col, row);
    double v = 0;
    bool readable = true;
    // Empty cells and the dash skip the conversion and count as the value 0.
    if (!text.empty() && text != "-")
        readable = TryStrToFloat(text, v);
    const TGridRect selection = StringGrid1->GetSelection();
    const bool inColumns = col >= selection.Left && col <= selection.Right;
    const bool inRows = row >= selection.Top && row <= selection.Bottom;
    TFontStyles style = 0;
    if (col == 0 && row == 0) {
        canvas.Brush.Color = clBlack;
    } else if (col == 0 || row == 0) {
        style = fsBold;
        // Headings of selected columns and rows are darker, so the selection can be followed to
        // its axis values.
        canvas.Brush.Color = (col > 0 && inColumns) || (row > 0 && inRows) ? 0xBBBBBB : 0xDDDDDD;
    } else if (state & gdSelected) {
        canvas.Brush.Color = kSelectionTint;
        style = fsBold;
    } else if (readable) {
        TColor c = ValueColor(v);
        if (inColumns || inRows)
            c = BlendColors(c, kSelectionTint, 0.17f);
        canvas.Brush.Color = c;
    }
    canvas.Brush.Style = bsSolid;
    // The font is taken afresh from the grid for each cell, so bold from the cell drawn before
    // does not carry over.
    canvas.Font = StringGrid1->Font();
    canvas.Font.SetColor(clBlack);
    canvas.Font.SetStyle(style);
    canvas.FillRect(rect);
    const int width = rect.Right - rect.Left;
    const int textWidth = canvas.TextWidth(text);
    // The background is already filled; a clear brush keeps the text from painting a box of its
    // own over it.
    canvas.Brush.Style = bsClear;
    // Centres the text: a cell 60 wide and a text 24 wide give an offset of 18. A text wider than
    // its cell starts left of it.
    canvas.TextOut(rect.Left + (width - textWidth) / 2, rect.Top, text);
}

void TFormTBMain::FeedTrace()
{
    if (!core)
        return;
    const bool live = core->GetChannelMode() == 1;
    for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
        // Skips the channels of the other mode: recorded ones while live, live ones otherwise.
        if (c->IsRecorded() == live)
            continue;
        // The lock covers both fetching the sample and reading its value through the pointer.
        // Nothing in between may leave the loop body early, or the channel would stay locked.
        c->Lock();
        GenericSample *sample = c->LastSample();
        if (sample && currentTable && channelList && StringGrid1->GetTraceOn()) {
            // A channel drives at most one position, X before Y. The default axis is left out, so
            // a table without a Y axis gets no Y position. ActionGoToCurrentCellExecute later
            // reads these positions back from the grid.
            if (currentTable->xAxis && channelList->CodeOfId(currentTable->xAxis->channelId) == c->ChanID.ParamID)
                StringGrid1->SetXPosition(sample->value);
            else if (currentTable->yAxis && currentTable->yAxis != &map->defaultAxis &&
                     channelList->CodeOfId(currentTable->yAxis->channelId) == c->ChanID.ParamID)
                StringGrid1->SetYPosition(sample->value);
        }
        c->Unlock();
    }
}
