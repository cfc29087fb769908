// The histogram view's table: binding the channels to the selected run file,
// the headers from the axis channels' values, placing samples into cells
// (one replay step at a time or the whole file at once) and painting cells.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <QComboBox>
#include <QTimer>

#include "app/HXR_Core.h"
#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/TPanelButton.h"
#include "core/GenericChannel.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "views/TAppHistogramView.h"

namespace {

// Given to every ThreadSafeGuard in this file. A guard that tests false means the lock was not
// obtained, and its holder then leaves the channels alone.
constexpr const char *kLockLabel = "TAppHistogramView";
constexpr int kColumnWidth = 45;
// Free width a column keeps around its text. In a 45 wide column a text of 40 exceeds 45 - 15 =
// 30, so the paint asks for 55.
constexpr int kTextMargin = 15;
// Stands for an axis that has no value at the sample's time. FindCell judges it like any other
// number.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr int32_t kMillisecondUnit = 0x60006;
constexpr int32_t kTimeGroup = 0x60000;
constexpr TColor kHeaderSelected = 0xBBBBBB;
constexpr TColor kHeaderPlain = 0xDDDDDD;
constexpr float kSelectionTint = 0.15f;
constexpr float kBandTint = 0.40f;

using namespace HistogramTable;

// Share of part in whole, held to 0..1, for blending. The comparisons are negated so that NaN also
// ends at 0, as does a whole of zero or less. Fraction(5, 20) gives 0.25.
float Fraction(double part, double whole)
{
    if (!(whole > 0.0))
        return 0.0f;
    const double t = part / whole;
    if (!(t > 0.0))
        return 0.0f;
    return t >= 1.0 ? 1.0f : static_cast<float>(t);
}

// The mean scale: blue, lime, white, yellow, red in four equal bands.
TColor MeanColor(double v, double lo, double hi)
{
    // A constant channel has no scale: every cell takes the top colour, as a
    // value at the maximum does.
    if (!(hi > lo) || !std::isfinite(hi - lo))
        return clRed;
    // With lo 0 and hi 100, q is 25: a value of 30 falls in the second band at (30 - 25) / 25 =
    // 0.2 between lime and white. Values below lo stay at the blue end because Fraction stops at
    // 0.
    const double q = (hi - lo) / 4.0;
    if (v < lo + q)
        return BlendColors(clBlue, clLime, Fraction(v - lo, q));
    if (v < lo + 2 * q)
        return BlendColors(clLime, clWhite, Fraction(v - lo - q, q));
    if (v < lo + 3 * q)
        return BlendColors(clWhite, clYellow, Fraction(v - lo - 2 * q, q));
    if (v < hi)
        return BlendColors(clYellow, clRed, Fraction(v - lo - 3 * q, q));
    return clRed;
}

// Tells the paint when to write in white. Red sits in the low byte. Pure red has (255 + 0) / 2 =
// 127 and counts as dark; 255, 80, 80 passes that test with 167 but is caught by its middle
// component of 80.
bool DarkColor(TColor color)
{
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    const int largest = std::max({r, g, b});
    const int smallest = std::min({r, g, b});
    const int middle = r + g + b - largest - smallest;
    return (largest + smallest) / 2 < 128 || middle < 81;
}

// One line of the debugger output per sample of a whole run: built without
// the class library's formatting, which would cost more than the placing.
void TraceSample(double value, size_t index)
{
    char line[96] = "DataSampleValue == ";
    char *at = line + 19;
    char *const end = line + sizeof line;
    // The 32 bytes held back at the end take the 9 characters of the index label and up to 20
    // digits of a 64-bit index, so the later writes fit. No terminator is written, as the
    // string_view carries the length.
    at = std::to_chars(at, end - 32, value, std::chars_format::general, 15).ptr;
    constexpr char kIndex[] = " Index = ";
    at = std::copy(kIndex, kIndex + sizeof kIndex - 1, at);
    at = std::to_chars(at, end, index).ptr;
    Trace(std::string_view(line, static_cast<size_t>(at - line)));
}

// Matches "Time" anywhere in the name, in this case only. Both placing paths then use the data
// sample's time for that axis instead of the channel's own samples. A null channel gives false.
bool NameHasTime(const GenericChannel *channel)
{
    return channel && channel->Name.find("Time") != std::string::npos;
}

} // namespace

// Converts from the channel's own unit to the display unit its group has at this moment. The
// caller picks the fallback, returned without a units manager, without a group or when the
// conversion fails.
double TAppHistogramView::Display(const GenericChannel &channel, double raw, double fallback) const
{
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (!units)
        return fallback;
    UnitGroup *group = units->FindGroup(static_cast<int32_t>(channel.Unit));
    if (!group)
        return fallback;
    double converted = 0.0;
    const int32_t target = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    return units->Convert(raw, static_cast<int32_t>(channel.Unit), converted, target) ? converted : fallback;
}

namespace {
double HoldToRange(const GenericChannel &channel, double v)
{
    // NaN and infinities pass unchanged, so the finite tests in PlaceSample still see them.
    if (std::isfinite(v)) {
        if (v > channel.GetMaxAllowed())
            return channel.GetMaxAllowed();
        if (v < channel.GetMinAllowed())
            return channel.GetMinAllowed();
    }
    return v;
}
} // namespace

// The allowed range applies only to a channel whose unit has no group. Otherwise the unrounded raw
// value is converted, and the rounded one serves only if the conversion fails.
double TAppHistogramView::AxisValue(const GenericChannel &channel, double raw) const
{
    const double held = HoldToRange(channel, RoundTo2(raw));
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (!units || !units->FindGroup(static_cast<int32_t>(channel.Unit)))
        return held;
    return Display(channel, raw, RoundTo2(raw));
}

// Follows the same two paths as AxisValue but without rounding, so the cell means are built from
// full values.
double TAppHistogramView::DataValue(const GenericChannel &channel, double raw) const
{
    const double held = HoldToRange(channel, raw);
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (!units || !units->FindGroup(static_cast<int32_t>(channel.Unit)))
        return held;
    return Display(channel, raw, raw);
}

// Headers use the conversion of the data values, so the axis range is in display units.
double TAppHistogramView::HeaderValue(const GenericChannel &channel, double raw) const
{
    return DataValue(channel, raw);
}

// Takes milliseconds and rounds them before converting. Without a units manager, a time group or a
// successful conversion the result stays in milliseconds.
double TAppHistogramView::TimeValue(double timeMs) const
{
    const double rounded = RoundTo2(timeMs);
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (!units)
        return rounded;
    UnitGroup *group = units->FindGroup(kTimeGroup);
    if (!group)
        return rounded;
    double converted = 0.0;
    const int32_t target = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    return units->Convert(rounded, kMillisecondUnit, converted, target) ? converted : rounded;
}

// With both sizes at 0, the range test in PlaceSample rejects every cell, so the empty vectors are
// never indexed.
void TAppHistogramView::DeleteCellTable()
{
    cellCounts.clear();
    cellMeans.clear();
    cellColumns = 0;
    cellRows = 0;
}

// Takes its size from the grid less the header row and column, so it must run after the axes have
// set the grid's counts. A grid of 11 columns and 9 rows gives 10 by 8 cells.
void TAppHistogramView::MakeCellTable()
{
    DeleteCellTable();
    cellColumns = std::max(0, KVCustomStringGrid1->GetColCount() - 1);
    cellRows = std::max(0, KVCustomStringGrid1->GetRowCount() - 1);
    cellCounts.assign(static_cast<size_t>(cellColumns), std::vector<int>(static_cast<size_t>(cellRows), 0));
    cellMeans.assign(static_cast<size_t>(cellColumns), std::vector<double>(static_cast<size_t>(cellRows), 0.0));
}

// Scans the channel's recording for its range, chooses a step if none is set, then sizes the grid
// along this axis and writes the header texts. The caller holds the core's lock.
void TAppHistogramView::BuildAxis(bool xAxis, GenericChannel &channel, double runLength)
{
    ReplayItem *item = GetReplayItem(&channel);
    if (!item)
        return; // its file was closed: nothing to build from
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (const GenericSample &s : item->samples) {
        // Written as a negated range test so that a NaN time is skipped too.
        if (!(s.time >= 0.0 && s.time <= runLength))
            continue;
        const double v = HeaderValue(channel, s.value);
        // Zeros do not count towards the minimum but do count towards the maximum. If the
        // recording holds nothing but zeros the minimum stays infinite, and the axis gets no lines
        // beyond its header.
        if (v != 0.0 && v != -std::numeric_limits<double>::infinity() && v < minimum)
            minimum = v;
        if (v != std::numeric_limits<double>::infinity() && v > maximum)
            maximum = v;
    }
    // A minimum less than one unit away from the channel's own is replaced by it: 0.9 against 0.2
    // differs by 0.7, which truncates to 0, so the axis starts from 0.2. An infinite minimum is
    // not caught by this when the channel's own is finite.
    if (std::fabs(std::trunc(minimum - channel.GetMinValue())) < 1.0)
        minimum = channel.GetMinValue();

    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    double &step = xAxis ? xStep : yStep;
    const bool finiteRange = std::isfinite(minimum) && std::isfinite(maximum) && maximum >= minimum;
    // A step of 0 means none is chosen yet; any other step is kept together with its combo
    // entries. The choice starts from a tenth of the range, so 1000 to 6000 asks for about 500.
    if (step == 0.0 && finiteRange) {
        const StepChoice choice = ChooseStep((maximum - minimum) * 0.1);
        step = choice.step;
        QComboBox *combo = xAxis ? XStepCombo : YStepCombo;
        combo->clear();
        for (const std::string &entry : choice.entries)
            combo->addItem(FromCp1252(entry));
        combo->setCurrentIndex(2);
    }
    // No finite range, no lines beyond the header. The headers start at the
    // first header value, which lies up to a whole unit below the minimum:
    // the lines are counted from there, so that the last header still
    // reaches the maximum (counted from the minimum, a MAP from 0.9 to
    // 4.29 V got headers up to 4 only, and a pull's samples at full load
    // were placed nowhere).
    const double first = finiteRange ? FirstHeaderValue(step, minimum) : 0.0;
    const int lines = finiteRange ? GridLines(std::min(first, minimum), maximum, step) : 1;
    if (xAxis) {
        grid.SetColCount(lines);
        for (int c = 1; c < lines; ++c)
            grid.SetCell(c, 0, FloatToStr((c - 1) * step + first));
    } else {
        grid.SetRowCount(lines);
        for (int r = 1; r < lines; ++r)
            grid.SetCell(0, r, FloatToStr((r - 1) * step + first));
    }
}

// Binds the channels from the button captions, rebuilds the time channel, then the axes and last
// the cell table. That order matters: a time axis needs the new time channel, and the table needs
// the final grid size. chooseFor says which axis was just picked: 0 for X, 1 for Y, 2 for neither.
void TAppHistogramView::BuildHistogram()
{
    if (!core || !channels)
        return;
    ThreadSafeGuard guard(*core, kLockLabel);
    if (!guard)
        return;
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    // Stays off until PlaceSample has a position to show.
    grid.SetTraceOn(false);
    DeleteCellTable();
    maxCount = 20;
    for (int c = 0; c < grid.GetColCount(); ++c)
        grid.SetColWidth(c, kColumnWidth);

    // Only the axis being chosen is unbound and looked up again; the other keeps its channel. The
    // data channel is looked up on every build.
    if (chooseFor == 1)
        yChannel = nullptr;
    else if (chooseFor == 0)
        xChannel = nullptr;
    dataChannel = nullptr;

    for (GenericChannel *channel = channels->First(); channel; channel = channels->Next()) {
        ReplayItem *item = GetReplayItem(channel);
        if (!item || !item->file || item->file->path != selectedFile)
            continue;
        const std::string name = DisplayName(*channel);
        // The captions carry the choice, so they must match DisplayName exactly, with "Data: " in
        // front for the data button. If two channels of the file share a display name, the later
        // one in the list is kept.
        if (chooseFor == 1 && name == YAxisButton->GetCaption())
            yChannel = channel;
        else if (chooseFor == 0 && name == XAxisButton->GetCaption())
            xChannel = channel;
        else if ("Data: " + name == DataButton->GetCaption())
            dataChannel = channel;
    }

    // Only one axis can be the time axis; X wins when both captions contain "Time".
    const bool xTime = XAxisButton->GetCaption().find("Time") != std::string::npos;
    const bool yTime = !xTime && YAxisButton->GetCaption().find("Time") != std::string::npos;

    ReplayItem *dataItem = GetReplayItem(dataChannel);
    double runLength = 0.0;
    // Upper limit for the sample times BuildAxis accepts. Without a data recording it stays 0.
    if (dataItem && dataItem->file)
        runLength = static_cast<double>(dataItem->file->stopTime) - static_cast<double>(dataItem->file->startTime);

    if (dataChannel && dataItem) {
        // Rebuilt from the data channel's recording: value = time of each
        // sample. An axis bound to the old one lets go of it; a time axis
        // takes the new one below.
        if (timeChannel) {
            if (xChannel == timeChannel.get())
                xChannel = nullptr;
            if (yChannel == timeChannel.get())
                yChannel = nullptr;
            // Unhooked before the item is freed, so the old channel does not point at a dead item
            // until it is replaced.
            timeChannel->SourceData = nullptr;
        }
        m_timeItem.reset();
        m_timeFile.reset();
        timeChannel = std::make_unique<GenericChannel>();
        timeChannel->Name = "Time";
        timeChannel->Unit = kMillisecondUnit;
        timeChannel->SetHistoryLimit(3);
        timeChannel->SetFrozen(false);
        timeChannel->SetRecorded(true);
        m_timeItem = std::make_unique<ReplayItem>();
        m_timeItem->samples.reserve(dataItem->samples.size());
        for (const GenericSample &s : dataItem->samples)
            m_timeItem->samples.push_back(GenericSample{s.time, s.time});
        m_timeItem->id = timeChannel->ChanID;
        if (dataItem->file)
            m_timeFile = std::make_unique<ReplayFile>(*dataItem->file);
        m_timeItem->file = m_timeFile.get();
        timeChannel->SourceData = m_timeItem.get();
    }

    if (yTime && timeChannel)
        yChannel = timeChannel.get();
    // A time axis is also rebuilt when only the data channel changed, as its times come from that
    // channel. While the other axis is being chosen its headers are left as they are.
    if (yChannel && (chooseFor == 1 || (yTime && chooseFor != 0)))
        BuildAxis(false, *yChannel, runLength);
    if (xTime && timeChannel)
        xChannel = timeChannel.get();
    if (xChannel && (chooseFor == 0 || (xTime && chooseFor != 1)))
        BuildAxis(true, *xChannel, runLength);

    // Without an X channel the table stays deleted, and samples are then placed nowhere.
    if (xChannel) {
        MakeCellTable();
        maxCount = 20;
    }
    // Back to neither, so a later build keeps both axis bindings unless a new choice is made.
    chooseFor = 2;
    grid.Invalidate();
}

// Headers come from the grid's own texts, so samples are placed by what the user sees, whoever
// wrote it. Entry 0 belongs to grid column 1.
HistogramTable::Headers TAppHistogramView::ColumnHeaders() const
{
    std::vector<std::string> texts;
    for (int c = 1; c < KVCustomStringGrid1->GetColCount(); ++c)
        texts.push_back(KVCustomStringGrid1->GetCell(c, 0));
    return ParseHeaders(texts);
}

HistogramTable::Headers TAppHistogramView::RowHeaders() const
{
    std::vector<std::string> texts;
    for (int r = 1; r < KVCustomStringGrid1->GetRowCount(); ++r)
        texts.push_back(KVCustomStringGrid1->GetCell(0, r));
    return ParseHeaders(texts);
}

// Shared by single replay steps and the whole-file run. It finds the cell, updates its count and
// mean, then moves the grid's position marks. The caller holds the lock.
void TAppHistogramView::PlaceSample(double x, double y, double v, const Headers &columns, const Headers &rows,
                                    std::vector<char> *changed)
{
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    // The result is a grid column, with 1 the first cell. A bad header on either axis drops the
    // sample entirely, position marks included.
    const int col = FindCell(x, columns, percent);
    if (col == kBadHeader)
        return;
    const int row = FindCell(y, rows, percent);
    if (row == kBadHeader)
        return;
    // A value that is not finite must stay out: a single NaN would turn the cell's mean into NaN
    // for every later sample.
    if (col >= 1 && col <= cellColumns && row >= 1 && row <= cellRows && std::isfinite(v)) {
        int &n = cellCounts[static_cast<size_t>(col - 1)][static_cast<size_t>(row - 1)];
        double &mean = cellMeans[static_cast<size_t>(col - 1)][static_cast<size_t>(row - 1)];
        ++n;
        // Starts at 20, so the colour scale for counts only stretches once a cell has more than 20
        // visits.
        maxCount = std::max(maxCount, n);
        // Running mean, with n already counting this sample. A mean of 10 over 3 values and a new
        // 14 give (3 * 10 + 14) / 4 = 11; at n = 1 the result is v itself.
        mean = ((n - 1) * mean + v) / n;
        if (changed)
            (*changed)[static_cast<size_t>(col - 1) * static_cast<size_t>(cellRows) + static_cast<size_t>(row - 1)] = 1;
        else
            WriteCell(col, row);
    }
    // Reached also when the sample fell in no cell, so the marks follow the operating point
    // outside the table.
    grid.SetTraceOn(true);
    if (std::isfinite(x))
        grid.SetXPosition(x);
    if (std::isfinite(y))
        grid.SetYPosition(y);
}

// Takes grid coordinates from 1 that must lie inside the cell table; nothing is checked here.
// Rounding affects only the text, while the stored mean keeps its full value.
void TAppHistogramView::WriteCell(int col, int row)
{
    const int n = cellCounts[static_cast<size_t>(col - 1)][static_cast<size_t>(row - 1)];
    const double mean = cellMeans[static_cast<size_t>(col - 1)][static_cast<size_t>(row - 1)];
    KVCustomStringGrid1->SetCell(col, row, CellFrequencyTool->isChecked() ? IntToStr(n) : FloatToStr(RoundTo2(mean)));
}

// Places the latest sample of each channel as it stands, without interpolating the axes to the
// data sample's time as AccumulateAll does. Nothing happens until all three channels are bound.
void TAppHistogramView::AddCurrentSample()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, kLockLabel);
    if (!guard || !dataChannel || !xChannel || !yChannel)
        return;
    // A binding whose run file was closed has no recording behind it any more.
    if (!GetReplayItem(dataChannel) || !GetReplayItem(xChannel) || !GetReplayItem(yChannel))
        return;
    const GenericSample *data = dataChannel->LastSample();
    if (!data)
        return;
    auto axis = [this, data](GenericChannel *channel) {
        if (NameHasTime(channel))
            return TimeValue(data->time);
        if (const GenericSample *s = channel->LastSample())
            return AxisValue(*channel, s->value);
        return kLowest;
    };
    const double x = axis(xChannel);
    const double y = axis(yChannel);
    const double v = DataValue(*dataChannel, data->value);
    PlaceSample(x, y, v, ColumnHeaders(), RowHeaders());
}

void TAppHistogramView::AccumulateAll()
{
    // Starts from empty cells, so showing the whole file twice does not count its samples twice.
    ClearData();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, kLockLabel);
    if (!guard || !dataChannel || !xChannel || !yChannel)
        return;
    ReplayItem *dataItem = GetReplayItem(dataChannel);
    ReplayItem *xItem = GetReplayItem(xChannel);
    ReplayItem *yItem = GetReplayItem(yChannel);
    if (!dataItem || !xItem || !yItem)
        return; // a file behind a binding was closed
    const Headers columns = ColumnHeaders();
    const Headers rows = RowHeaders();

    // One cursor per axis: the data samples come in time order, so each axis
    // recording is walked once. A time that goes back starts the cursor anew.
    struct Cursor {
        // Refers to the channel's own recording, which is why the guard above must outlive the
        // cursors.
        const std::vector<GenericSample> &samples;
        size_t next = 0;
        double lastTime = -std::numeric_limits<double>::infinity();
        bool Find(double t, double &value)
        {
            // Also true for a NaN time, which then searches anew instead of walking on. The search
            // relies on the recording being sorted by time.
            if (!(t >= lastTime))
                next = static_cast<size_t>(
                    std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const GenericSample &s, double v) { return s.time < v; }) -
                    samples.begin());
            lastTime = t;
            // Leaves next at the first sample not earlier than t, the upper neighbour for
            // interpolation.
            while (next < samples.size() && samples[next].time < t)
                ++next;
            if (next >= samples.size())
                return false; // after the last sample
            const GenericSample &s2 = samples[next];
            if (s2.time == t) {
                value = s2.value;
                return true;
            }
            if (next == 0)
                return false; // before the first sample
            const GenericSample &s1 = samples[next - 1];
            if (s1.time == t) {
                value = s1.value;
                return true;
            }
            if (s1.time < t && t < s2.time) {
                // Linear between the neighbours: 20 at 100 ms and 40 at 200 ms give 20 + 20 * 25 /
                // 100 = 25 at 125 ms. The strict test above keeps the divisor from being zero.
                value = s1.value + (s2.value - s1.value) * (t - s1.time) / (s2.time - s1.time);
                return true;
            }
            return false;
        }
    };
    Cursor xCursor{xItem->samples};
    Cursor yCursor{yItem->samples};
    auto axis = [this](GenericChannel *channel, Cursor &cursor, double t, bool &any) {
        if (NameHasTime(channel))
            return TimeValue(t);
        any = !cursor.samples.empty();
        double value = 0.0;
        // A time outside the axis recording yields the lowest value; only an empty recording makes
        // the caller skip the sample through any.
        if (!cursor.Find(t, value))
            return kLowest;
        return AxisValue(*channel, RoundTo2(value));
    };
    // The cells a sample went to; their texts are written once, at the end.
    std::vector<char> changed(static_cast<size_t>(cellColumns) * static_cast<size_t>(cellRows), 0);
    const std::vector<GenericSample> &data = dataItem->samples;
    for (size_t i = 0; i < data.size(); ++i) {
        const GenericSample &s = data[i];
        TraceSample(s.value, i);
        const double v = DataValue(*dataChannel, s.value);
        // Both start true because a time axis returns before setting its flag, and it needs no
        // recording of its own.
        bool xAny = true, yAny = true;
        const double x = axis(xChannel, xCursor, s.time, xAny);
        const double y = axis(yChannel, yCursor, s.time, yAny);
        if (!xAny || !yAny)
            continue; // an axis without any recording places nothing
        PlaceSample(x, y, v, columns, rows, &changed);
    }
    // However many samples a cell took, its text is set once. Cells without samples stay blank, as
    // ClearData left them.
    for (int c = 1; c <= cellColumns; ++c)
        for (int r = 1; r <= cellRows; ++r)
            if (changed[static_cast<size_t>(c - 1) * static_cast<size_t>(cellRows) + static_cast<size_t>(r - 1)])
                WriteCell(c, r);
}

// Empties texts, counts and means but keeps the headers, the bindings and the table's size, so
// placing can go on at once.
void TAppHistogramView::ClearData()
{
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    for (int r = 1; r < grid.GetRowCount(); ++r)
        for (int c = 1; c < grid.GetColCount(); ++c)
            grid.SetCell(c, r, std::string());
    for (auto &column : cellCounts)
        std::fill(column.begin(), column.end(), 0);
    for (auto &column : cellMeans)
        std::fill(column.begin(), column.end(), 0.0);
}

void TAppHistogramView::ShowCells()
{
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    for (int r = 1; r < grid.GetRowCount(); ++r)
        for (int c = 1; c < grid.GetColCount(); ++c)
            grid.SetCell(c, r, std::string());
    // When the grid and the table differ in size, for instance after the table was deleted, the
    // cells stay blank instead of being read out of range.
    if (grid.GetColCount() != cellColumns + 1 || grid.GetRowCount() != cellRows + 1)
        return;
    const bool counts = CellFrequencyTool->isChecked();
    for (int c = 0; c < cellColumns; ++c)
        for (int r = 0; r < cellRows; ++r) {
            const int n = cellCounts[static_cast<size_t>(c)][static_cast<size_t>(r)];
            // Counts are written for unvisited cells too, as 0. A mean is written only after a
            // visit, since the stored 0.0 of an unvisited cell would pass for a measured value.
            if (counts)
                grid.SetCell(c + 1, r + 1, IntToStr(n));
            else if (n > 0)
                grid.SetCell(c + 1, r + 1, FloatToStr(RoundTo2(cellMeans[static_cast<size_t>(c)][static_cast<size_t>(r)])));
        }
}

void TAppHistogramView::WidenColumnsLater(int col, int width)
{
    // A new entry starts at 0, so the widest request per column wins. One timer serves all
    // requests of a paint.
    int &wanted = m_pendingWidths[col];
    wanted = std::max(wanted, width);
    if (m_widenPosted)
        return;
    m_widenPosted = true;
    // A width set while painting would ask for another paint from inside
    // this one; it is set once the paint is over.
    QTimer::singleShot(0, this, [this] { ApplyPendingWidths(); });
}

void TAppHistogramView::ApplyPendingWidths()
{
    m_widenPosted = false;
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    // The grid may have lost columns since the paint, and a column is only ever widened here.
    // BuildHistogram sets the plain width again.
    for (const auto &[col, width] : m_pendingWidths)
        if (col < grid.GetColCount() && grid.GetColWidth(col) < width)
            grid.SetColWidth(col, width);
    m_pendingWidths.clear();
}

// Paints in layers: the fill, then the percent frame, then the centred text. Colours are worked
// out from the cell's text, so they match what is shown, be it counts or means.
void TAppHistogramView::KVCustomStringGrid1DrawCell(int col, int row, TRect rect, TGridDrawState)
{
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    TCanvas &canvas = grid.Canvas();
    const std::string text = grid.GetCell(col, row);
    const int textWidth = canvas.TextWidth(text);
    if (textWidth > grid.GetColWidth(col) - kTextMargin)
        WidenColumnsLater(col, textWidth + kTextMargin);

    const TGridRect selection = grid.GetSelection();
    // True for the whole rows and columns that cross the selection, headers included, which makes
    // the selected cell easy to trace to its headers.
    const bool inSelectionLines = (col >= selection.Left && col <= selection.Right) ||
                                  (row >= selection.Top && row <= selection.Bottom);
    const bool header = col == 0 || row == 0;
    TColor fill = grid.Color;
    TColor fontColor = clBlack;
    if (col == 0 && row == 0) {
        fill = clBlack;
    } else if (header) {
        canvas.Font.SetStyle(fsBold);
        fill = inSelectionLines ? kHeaderSelected : kHeaderPlain;
    } else if (selection.Contains(col, row)) {
        fill = clAqua;
    } else {
        bool valued = false;
        double v = 0.0;
        if (!text.empty() && dataChannel && core && TryStrToFloat(text, v)) {
            // If the lock is not obtained, the cell is painted like one without a value, and its
            // text still appears.
            ThreadSafeGuard guard(*core, kLockLabel);
            if (guard) {
                valued = true;
                if (CellFrequencyTool->isChecked()) {
                    // With maxCount at 20, a cell visited 5 times is a quarter of the way from
                    // white to red.
                    fill = BlendColors(clWhite, clRed, Fraction(v, maxCount));
                } else {
                    // The limits go through the same conversion as the data values, so they can be
                    // compared with the number in the cell's text.
                    const double lo = Display(*dataChannel, dataChannel->GetMinValue(), dataChannel->GetMinValue());
                    const double hi = Display(*dataChannel, dataChannel->GetMaxValue(), dataChannel->GetMaxValue());
                    fill = MeanColor(v, lo, hi);
                }
                if (inSelectionLines)
                    fill = BlendColors(fill, clAqua, kSelectionTint);
                fontColor = DarkColor(fill) ? clWhite : clBlack;
            }
        }
        if (!valued && inSelectionLines)
            fill = BlendColors(clWhite, clAqua, kSelectionTint);
    }
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = fill;
    canvas.FillRect(rect);

    if (!header && PercentRange->isChecked()) {
        // Half of what the percentage leaves over goes to each side. At 50 percent the share is
        // 0.25, so a 45 wide cell gets its frame 11 pixels in from left and right.
        const double share = (1.0 - percent / 100.0) / 2.0;
        const int dx = static_cast<int>(std::trunc(rect.Width() * share));
        const int dy = static_cast<int>(std::trunc(rect.Height() * share));
        TColor solid = fill;
        // A system colour is a flagged index, not colour components, and must be resolved before
        // it can be blended.
        if (solid & kSystemColorFlag)
            solid = ColorToRGB(solid);
        canvas.Brush.Color = BlendColors(solid, clSilver, kBandTint);
        canvas.FrameRect(Rect(rect.Left + dx, rect.Top + dy, rect.Right - dx, rect.Bottom - dy));
    }

    canvas.Font.SetColor(fontColor);
    // A clear brush keeps the text from painting a background over the fill and frame; solid is
    // restored afterwards.
    canvas.Brush.Style = bsClear;
    const int textHeight = canvas.TextHeight(text);
    canvas.TextOut(rect.Left + (rect.Width() - textWidth) / 2, rect.Top + (rect.Height() - textHeight) / 2, text);
    canvas.Brush.Style = bsSolid;
}
