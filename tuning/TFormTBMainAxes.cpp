// The map editor's table properties: new break points for the shown table's
// axes, every table on a changed axis resampled onto them, and the channel
// that drives the Y axis.
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "tuning/TFormTBMain.h"
#include "tuning/TFormTableProperties.h"

namespace {

// Axis values are decoded to two decimals (volts need both); break points
// are compared at that resolution, so a fine axis keeps every column.
constexpr int kAxisDigits = 2;

// The decimals a table's cells are kept at: what the map's coding of the
// table's kind and value channel can hold.
int CellDigits(const KR5Map &map, const KR5Table &table)
{
    // The RLX kinds listed have a fixed precision. Other kinds take it from the value channel's
    // coding, where a negative exponent becomes 0, so their resampled cells are rounded no coarser
    // than whole numbers.
    switch (table.header.kind) {
    case KR5Map::kKindRLXFuel:
    case KR5Map::kKindRLXBoost:
    case KR5Map::kKindRLXTrim: return 1;
    case KR5Map::kKindRLXClamp:
    case KR5Map::kKindRLXTransform:
    case KR5Map::kKindRLXTargetLambda: return 2;
    default: return std::max(0, GetDecimalExponent(GetChannelValueType(table.header.valueChannel, map.deviceType)));
    }
}

// Height at x of the straight line through (x0, y0) and (x1, y1). Coinciding break points give y0,
// which avoids a division by zero.
double Lerp(double x0, double y0, double x, double x1, double y1)
{
    if (x1 == x0)
        return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// The cells of one line resampled from the old break points onto the new.
std::vector<double> Resample(const std::vector<double> &oldPoints, const std::vector<double> &oldCells,
                             const std::vector<double> &newPoints, int digits)
{
    // Cells start at 0, and a new break point outside the old range keeps that 0: nothing is
    // extrapolated. With old points 1000 and 2000, a new point at 2500 gets 0.
    std::vector<double> out(newPoints.size(), 0.0);
    if (oldPoints.empty())
        return out;
    for (size_t c = 0; c < newPoints.size(); ++c) {
        const double target = RoundTo(newPoints[c], kAxisDigits);
        // Finds the first old point at or above the target, or the last one if none is. This
        // relies on the old points ascending.
        size_t i = 0;
        while (i + 1 < oldPoints.size() && RoundTo(oldPoints[i], kAxisDigits) < target)
            ++i;
        const double old = RoundTo(oldPoints[i], kAxisDigits);
        // A break point that survives takes its cell over unrounded. One in between is
        // interpolated: points 1000 and 2000 with cells 10 and 20 give 15 at 1500.
        if (old == target)
            out[c] = oldCells[i];
        else if (i > 0 && old > target)
            out[c] = RoundTo(Lerp(oldPoints[i - 1], oldCells[i - 1], target, oldPoints[i], oldCells[i]), digits);
    }
    return out;
}

std::vector<double> PreviewValues(TStringGrid &preview)
{
    // The whole row is converted before ChangeAxis is entered, so a text that is not a number
    // throws while the axis and its tables' cells are still untouched.
    std::vector<double> values;
    for (int i = 0; i < preview.GetColCount(); ++i)
        values.push_back(StrToFloat(preview.GetCell(i, 0)));
    return values;
}

} // namespace

void TFormTBMain::ActionTablePropertiesExecute()
{
    if (!map || !currentTable || !currentTable->xAxis || !currentTable->yAxis)
        return;
    auto dialog = std::make_unique<TFormTableProperties>(this);
    try {
        KR5Table &table = *currentTable;
        TKVCustomStringGrid &grid = *StringGrid1;
        // Row 0 and column 0 of the grid hold the break points, so the X axis has cols - 1 of them
        // and the Y axis rows - 1.
        const int cols = grid.GetColCount(), rows = grid.GetRowCount();
        // A table on the map's default axis has a single row and no Y break points to edit. Its Y
        // controls are disabled here and the Y part after the dialog is skipped.
        const bool defaultY = table.yAxis == &map->defaultAxis;
        int initial = -1;
        auto disable = [](QLineEdit *e) {
            e->setText(QStringLiteral("0"));
            e->setEnabled(false);
        };
        if (defaultY) {
            for (QLineEdit *e : {dialog->EditYMin, dialog->EditYMax, dialog->EditYStep, dialog->EditYElementCount})
                disable(e);
            dialog->ComboBoxYChannel->setEnabled(false);
            dialog->ComboBoxYChannel->setCurrentIndex(-1);
            dialog->StringGridYPreview->SetColCount(1);
            dialog->StringGridYPreview->SetCell(0, 0, "-");
            dialog->StringGridYPreview->setEnabled(false);
            dialog->CheckBoxCustomYRes->setEnabled(false);
        } else {
            const uint8_t id = table.yAxis->channelId;
            // Channels 8, 9 and 10 map to list entries 0, 1 and 2; -1 stands for any other
            // channel. The way back is 8 + selection below, so the entries must be added in this
            // order.
            initial = id == 8 ? 0 : id == 9 ? 1 : id == 10 ? 2 : -1;
            dialog->ComboBoxYChannel->clear();
            // The channel can be changed only if it is already one of the three and bit 0 of the
            // controller mode is set.
            if (initial != -1 && (map->controllerMode & 1) != 0) {
                dialog->ComboBoxYChannel->setEnabled(true);
                // Without a channel list the entries have empty names but still exist, so the
                // index keeps its meaning.
                for (uint8_t choice : {8, 9, 10})
                    dialog->ComboBoxYChannel->addItem(
                        FromCp1252(channelList ? channelList->LongNameOfId(choice) : std::string()));
                dialog->ComboBoxYChannel->setCurrentIndex(initial);
            } else {
                dialog->ComboBoxYChannel->setEnabled(false);
                dialog->ComboBoxYChannel->setCurrentIndex(-1);
            }
            dialog->EditYMin->setText(FromCp1252(grid.GetCell(0, 1)));
            dialog->EditYMax->setText(FromCp1252(grid.GetCell(0, rows - 1)));
            // The step is the distance between the first two break points. On an uneven axis such
            // as 500, 1000, 2000 it shows 500, which describes the first interval alone.
            dialog->EditYStep->setText(
                FromCp1252(FloatToStr(StrToFloat(grid.GetCell(0, 2)) - StrToFloat(grid.GetCell(0, 1)))));
            dialog->StringGridYPreview->SetColCount(rows - 1);
            for (int c = 0; c + 1 < rows; ++c)
                dialog->StringGridYPreview->SetCell(c, 0, grid.GetCell(0, c + 1));
            dialog->EditYElementCount->setText(QString::number(rows - 1));
        }
        dialog->EditXMin->setText(FromCp1252(grid.GetCell(1, 0)));
        dialog->EditXMax->setText(FromCp1252(grid.GetCell(cols - 1, 0)));
        dialog->EditXStep->setText(
            FromCp1252(FloatToStr(StrToFloat(grid.GetCell(2, 0)) - StrToFloat(grid.GetCell(1, 0)))));
        dialog->StringGridXPreview->SetColCount(cols - 1);
        for (int c = 1; c < cols; ++c)
            dialog->StringGridXPreview->SetCell(c - 1, 0, grid.GetCell(c, 0));
        dialog->EditXElementCount->setText(QString::number(cols - 1));

        // Up to here only the dialog was filled, so leaving it any other way than OK changes
        // nothing in the map.
        if (dialog->ShowModal() != mrOk)
            return;

        // X axis.
        {
            TStringGrid &preview = *dialog->StringGridXPreview;
            const int n = preview.GetColCount();
            // Both the axis record and the cell block of each table on it must have room before
            // anything is written. A refusal leaves the X axis as it was, and the Y axis is still
            // handled.
            if (GetAxisCapacity(*map, *table.xAxis) < n || !AxisFitsTables(*table.xAxis, n, true)) {
                MessageBox(Handle(), "Too many x-axis values.", "Error!", MB_OK | MB_ICONERROR);
            } else {
                // A different count settles it without comparing cells. Otherwise the texts are
                // compared, so the same number written differently counts as a change.
                bool changed = cols != n + 1;
                for (int j = 1; j <= n && !changed; ++j)
                    changed = preview.GetCell(j - 1, 0) != grid.GetCell(j, 0);
                if (changed)
                    table.xAxisChanged = 1;
                // The flag may still be set from an earlier change; the axis is then written again
                // even though the points match the grid.
                if (table.xAxisChanged)
                    ChangeAxis(*table.xAxis, PreviewValues(preview));
            }
        }
        // Y axis and its channel.
        if (!defaultY) {
            TStringGrid &preview = *dialog->StringGridYPreview;
            const int m = preview.GetColCount();
            if (GetAxisCapacity(*map, *table.yAxis) < m || !AxisFitsTables(*table.yAxis, m, false)) {
                MessageBox(Handle(), "Too many y-axis values.", "Error!", MB_OK | MB_ICONERROR);
            } else {
                // The grid still shows the old break points here, even after an X change, because
                // it is refilled only by ShowTable at the end.
                bool changed = rows != m + 1;
                for (int k = 1; k <= m && !changed; ++k)
                    changed = preview.GetCell(k - 1, 0) != grid.GetCell(0, k);
                if (changed)
                    table.yAxisChanged = 1;
                if (table.yAxisChanged)
                    ChangeAxis(*table.yAxis, PreviewValues(preview));
            }
            const int selection = dialog->ComboBoxYChannel->currentIndex();
            // The channel belongs to the axis record, so the new choice applies to every table
            // that shares this axis.
            if (dialog->ComboBoxYChannel->isEnabled() && selection != initial && selection >= 0 && selection <= 2) {
                layoutChanged[2] = true;
                table.yAxis->channelId = static_cast<uint8_t>(8 + selection);
                mapChanged = true;
                RefreshTableTree();
            }
        }
        if (currentTable)
            ShowTable(currentTable);
    } catch (const std::exception &) {
        MessageBox(Handle(), "Cannot edit table properties. No current table.", "Error!", MB_OK | MB_ICONERROR);
    }
}

bool TFormTBMain::AxisFitsTables(const axisInfo_t &axis, int count, bool) const
{
    // Every table on the axis must still fit its cell block with the new count.
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        if (t->linkState == KR5Table::kSharesData || !t->xAxis || !t->yAxis)
            continue;
        if (t->xAxis != &axis && t->yAxis != &axis)
            continue;
        // The axis under test counts with its new size, the other one with its present size, and
        // the default axis as one row. For example, 20 columns by 16 rows of 2-byte cells need 640
        // bytes.
        const uint64_t x = t->xAxis == &axis ? static_cast<uint64_t>(count) : t->xAxis->count;
        const uint64_t y = t->yAxis == &axis ? static_cast<uint64_t>(count)
                                             : (t->yAxis == &map->defaultAxis ? 1 : t->yAxis->count);
        const int size = std::max(1, GetElementSize(GetChannelValueType(t->header.valueChannel, map->deviceType)));
        if (x * y * static_cast<uint64_t>(size) > tableData_t::kSize)
            return false;
    }
    return true;
}

// Callers check the capacity and AxisFitsTables first; nothing here refuses a count that is too
// large. The old points and cells are read before the axis record is overwritten, because the
// resampling needs both.
void TFormTBMain::ChangeAxis(axisInfo_t &axis, const std::vector<double> &points)
{
    layoutChanged[2] = true;
    std::vector<double> oldPoints;
    for (int i = 0; i < axis.count; ++i)
        oldPoints.push_back(DecodeChannelValue(*map, axis, i, true));
    const int n = static_cast<int>(points.size());
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        // A data alias shares its cells with the table it copies: those are
        // resampled once, through that table.
        if (t->linkState == KR5Table::kSharesData || !t->xAxis || !t->yAxis || !t->data)
            continue;
        const bool alongX = t->xAxis == &axis;
        const bool alongY = t->yAxis == &axis && !alongX;
        if (!alongX && !alongY)
            continue;
        (alongX ? t->xAxisChanged : t->yAxisChanged) = 1;
        // These sizes come from the axis records, which is why axis.count must keep its old value
        // until the last table is done.
        const int oldCols = t->xAxis->count;
        const int oldRows = t->yAxis == &map->defaultAxis ? 1 : t->yAxis->count;
        const int newCols = alongX ? n : oldCols;
        const int newRows = alongY ? n : oldRows;
        std::vector<std::vector<double>> cells(static_cast<size_t>(newRows), std::vector<double>(newCols, 0.0));
        const int digits = CellDigits(*map, *t);
        if (alongX) {
            for (int r = 0; r < oldRows; ++r) {
                std::vector<double> line;
                for (int c = 0; c < oldCols; ++c)
                    line.push_back(GetTableCellValue(*map, *t, r, c));
                cells[static_cast<size_t>(r)] = Resample(oldPoints, line, points, digits);
            }
        } else {
            // Along Y each column is gathered into a line, resampled, and written back down the
            // same column of the new block.
            for (int c = 0; c < oldCols; ++c) {
                std::vector<double> line;
                for (int r = 0; r < oldRows; ++r)
                    line.push_back(GetTableCellValue(*map, *t, r, c));
                const std::vector<double> column = Resample(oldPoints, line, points, digits);
                for (int r = 0; r < newRows; ++r)
                    cells[static_cast<size_t>(r)][static_cast<size_t>(c)] = column[static_cast<size_t>(r)];
            }
        }
        // The block is laid out anew: clear it, then store row by row.
        t->data->cells.fill(0);
        for (int r = 0; r < newRows; ++r) {
            for (int c = 0; c < newCols; ++c) {
                double v = cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
                // CheckCellValue may also move v to the nearer limit, so a 0 from outside the old
                // range can be stored as the table's lower limit. A value that is not finite
                // becomes 0.
                if (!CheckCellValue(*t, v))
                    v = 0;
                // Storing counts rows and columns from 1, while the reads above count from 0. The
                // new column count is passed along because the axis record still holds the old
                // one.
                SetTableCellValue(*map, *t, r + 1, c + 1, newCols, v);
            }
        }
        mapChanged = true;
    }
    // The count is kept in one byte, so n must not exceed 255.
    axis.count = static_cast<uint8_t>(n);
    for (int l = 0; l < n; ++l)
        EncodeChannelValue(*map, axis, l, points[static_cast<size_t>(l)], true);
}
