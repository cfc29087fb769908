// The graph view's lines: replay lines from the recorded samples of every
// opened run, live lines extended by the live timer, their colours and the
// labels of the key.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <QTimer>

#include "app/HXR_Core.h"
#include "controls/gauges/DrawingUtils.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "core/UnitsManager.h"
#include "hardware/CorrectionStandard.h"
#include "platform/messages/Messages.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "views/TAppGraphView.h"

namespace {

// The run rows of the label table; the last row also takes the lines
// without a run.
constexpr int kRunRows = 12;
// Rows 0 to 11 go to runs in the order they turn up, and index 12 is the shared one, so a table
// needs 13 rows.
constexpr int kLabelRows = kRunRows + 1;
// Channels of this type get a reference line and a fixed range.
constexpr uint16_t kReferenceType = 4;
// This value and the two range ends below go to the graph as they stand, without the unit
// conversion that sample values get.
constexpr double kReferenceValue = 13.0;
constexpr double kReferenceBottom = 10.0;
constexpr double kReferenceTop = 18.0;

constexpr TColor Rgb(int r, int g, int b)
{
    // Red sits in the lowest byte and blue in the third, the order of a Windows COLORREF: Rgb(255,
    // 168, 81) gives 0x51A8FF, not 0xFFA851.
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// GetLineColor wraps its index with a literal 11, so adding or removing an entry here means
// changing that number too.
constexpr TColor kLineColors[] = {
    Rgb(255, 0, 0),     Rgb(0, 0, 255),   Rgb(0, 223, 0),   Rgb(255, 168, 81), Rgb(177, 100, 255), Rgb(128, 128, 0),
    Rgb(255, 0, 255),   Rgb(128, 0, 0),   Rgb(0, 128, 128), Rgb(0, 0, 128),    Rgb(0, 128, 0),
};

// The channel part of a line's name: after its first "_".
std::string ChannelPart(const std::string &name)
{
    // Only the first underscore splits: "Run1_Engine_Speed" gives "Engine_Speed". A name without
    // one is returned whole.
    const size_t underscore = name.find('_');
    return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

std::string FileNamePart(const std::string &path)
{
    // Both kinds of separator are accepted, and the last of either counts. A path that ends in a
    // separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double ClampToLimits(double v, const GenericChannel &channel)
{
    // NaN and the infinities pass through unchanged. Without this test an infinite sample would
    // come back as the channel's limit and look like a real reading.
    if (!std::isfinite(v))
        return v;
    if (v > channel.GetMaxAllowed())
        return channel.GetMaxAllowed();
    if (v < channel.GetMinAllowed())
        return channel.GetMinAllowed();
    return v;
}

ReplayItem *ItemOf(GenericChannel *channel)
{
    // The lock covers only the look-up, not the later use of the item. Callers that keep the
    // pointer across events call this again and compare before they touch the samples.
    std::lock_guard lock(*channel);
    return GetReplayItem(channel);
}

} // namespace

TColor TAppGraphView::GetLineColor(int index)
{
    if (index < 0)
        return clBlack;
    // Indices past the palette start over: 11 gives the first colour again and 13 the third.
    return kLineColors[index % 11];
}

double TAppGraphView::Interpolate(double x0, double y0, double x, double x1, double y1)
{
    // A vertical step has no slope to divide by, so the first point's value stands. Otherwise,
    // from (0, 10) to (20, 30), x = 5 gives 10 + 5 * 20 / 20 = 15. An x outside the two points
    // extrapolates.
    if (x1 == x0)
        return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

std::pair<double, double> TAppGraphView::LiveYRange(double minimum, double maximum)
{
    double bottom = 0.0, top = 100.0;
    // A tenth of the span is added at each end: 20 to 120 becomes 10 to 130. A NaN limit also
    // takes this branch, since NaN compares unequal to everything, and is caught by the check at
    // the end.
    if (maximum != minimum) {
        const double span = maximum - minimum;
        bottom = minimum - 0.1 * span;
        top = maximum + 0.1 * span;
    } else {
        // A constant line: a tenth of its magnitude each side, so that a
        // negative constant is not turned upside down and 0 gets a range.
        const double margin = std::max(std::fabs(minimum) * 0.1, kMinimumLiveHalfSpan);
        bottom = minimum - margin;
        top = maximum + margin;
    }
    // Catches NaN, infinite and reversed ranges. A minimum of 10 with a maximum of 0 gives bottom
    // 11 and top -1, which falls back to 0 to 100. The negated comparison also rejects ranges that
    // have collapsed through rounding.
    if (!std::isfinite(bottom) || !std::isfinite(top) || !(bottom < top))
        return {0.0, 100.0};
    return {bottom, top};
}

std::string TAppGraphView::MaxText(double max) { return std::isfinite(max) ? FormatFloat("0.##", max) : "N/A"; }

bool TAppGraphView::Serves(const ChannelID &chosen, const ChannelID &channel)
{
    return GraphChannelChoices::Serves(chosen, channel);
}

UnitsManager::Conversion TAppGraphView::DisplayConversion(const GenericChannel &channel) const
{
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    UnitGroup *group = units ? units->FindGroup(static_cast<int32_t>(channel.Unit)) : nullptr;
    if (!group)
        return {};
    // The target id joins the channel's own unit group with that group's display unit, so channels
    // of one group are shown in the same unit.
    const int32_t display = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    return units->GetConversion(static_cast<int32_t>(channel.Unit), display);
}

double TAppGraphView::ToDisplay(const GenericChannel &channel, double value) const
{
    return DisplayConversion(channel).Apply(value);
}

double TAppGraphView::FromDisplay(const GenericChannel &channel, double value) const
{
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    UnitGroup *group = units ? units->FindGroup(static_cast<int32_t>(channel.Unit)) : nullptr;
    if (!group)
        return value;
    double result = value;
    const int32_t display = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    // The reverse of ToDisplay: the display unit is the source and the channel's unit the target.
    // If the conversion is refused, the value comes back unchanged, as it does without a unit
    // group.
    return units->Convert(value, display, result, static_cast<int32_t>(channel.Unit)) ? result : value;
}

UnitsManager::Conversion TAppGraphView::TimeDisplayConversion() const
{
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    UnitGroup *group = units ? units->FindGroup(UnitsManager::MakeUnitId(kTimeGroup, 0)) : nullptr;
    if (!group)
        return {};
    const int32_t display = UnitsManager::MakeUnitId(kTimeGroup, static_cast<int16_t>(group->GetDisplayUnit()));
    // Recorded times are taken as milliseconds, whatever unit the time group displays.
    // TimeFromDisplay goes back to the same unit.
    return units->GetConversion(UnitsManager::MakeUnitId(kTimeGroup, kMillisecondUnit), display);
}

double TAppGraphView::TimeToDisplay(double ms) const { return TimeDisplayConversion().Apply(ms); }

double TAppGraphView::TimeFromDisplay(double value) const
{
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    UnitGroup *group = units ? units->FindGroup(UnitsManager::MakeUnitId(kTimeGroup, 0)) : nullptr;
    if (!group)
        return value;
    double result = value;
    const int32_t display = UnitsManager::MakeUnitId(kTimeGroup, static_cast<int16_t>(group->GetDisplayUnit()));
    return units->Convert(value, display, result, UnitsManager::MakeUnitId(kTimeGroup, kMillisecondUnit)) ? result
                                                                                                          : value;
}

void TAppGraphView::RemoveAxisLines(int axis)
{
    // Lines still waiting for this axis go first. Otherwise a line built for the previous choice
    // would be added by CommitPendingLines after the axis had been cleared.
    DropPendingLines(axis);
    for (auto it = LineAxisMap.begin(); it != LineAxisMap.end();) {
        if (it->second == axis) {
            AdvancedGraph1->RemoveLine(it->first);
            // The id is read for the graph before the entry is erased, and erase hands back the
            // next valid iterator, so the loop must not advance it again.
            it = LineAxisMap.erase(it);
        } else {
            ++it;
        }
    }
}

void TAppGraphView::ApplyReferenceLine(const GenericChannel &channel)
{
    // The axis comes from CurrentAxis, not from a parameter, so it must be set and in range before
    // the call. Other channel types only hide the line and leave the axis range as it was.
    const size_t axis = static_cast<size_t>(CurrentAxis);
    if (channel.ChanID.TypeID == kReferenceType) {
        AdvancedGraph1->RefLineVisible[axis] = true;
        AdvancedGraph1->RefLineValue[axis] = kReferenceValue;
        AdvancedGraph1->SetYMin(CurrentAxis, kReferenceBottom);
        AdvancedGraph1->SetYMax(CurrentAxis, kReferenceTop);
    } else {
        AdvancedGraph1->RefLineVisible[axis] = false;
    }
}

void TAppGraphView::RebuildAxis(int axis)
{
    // Both builders and ApplyReferenceLine read the axis from this member, so it has to be set
    // before either builder runs.
    CurrentAxis = axis;
    if (LastLiveMode)
        BuildLiveLines();
    else
        BuildReplayLines();
}

// Makes one line for each menu channel that serves the axis's choice and has a run behind it. A
// short run is built and added here. A long one is queued in PendingLines, has its samples copied
// by SubmitPendingLine, is built on the builder's thread and reaches the graph through
// CommitPendingLines.
void TAppGraphView::BuildReplayLines()
{
    RemoveAxisLines(CurrentAxis);
    if (!core || CurrentAxis < 0 || CurrentAxis >= kAxisCount)
        return;
    const ChannelID chosen = Settings.YChannels[static_cast<size_t>(CurrentAxis)];
    const ChannelID chosenX = Settings.XChannel;
    const bool timeAxis = XAxisIsTime();
    const int smoothing = core->GetRavel() ? SmoothingLevel : 0;

    for (int c = 0; c < MenuChannels.Count(); ++c) {
        GenericChannel *channel = MenuChannels.Get(c);
        if (!channel || !Serves(chosen, channel->ChanID))
            continue;
        ReplayItem *item = ItemOf(channel);
        if (!item || !item->file)
            continue;
        const ReplayFile &run = *item->file;
        TimeSourceChannel = channel;
        ApplyReferenceLine(*channel);

        GenericChannel *xChannel = nullptr;
        ReplayItem *xItem = nullptr;
        if (!timeAxis) {
            for (int k = 0; k < MenuChannels.Count() && !xChannel; ++k) {
                GenericChannel *candidate = MenuChannels.Get(k);
                if (!candidate || !Serves(chosenX, candidate->ChanID) || !chosenX.Equals(candidate->ChanID))
                    continue;
                ReplayItem *candidateItem = ItemOf(candidate);
                // The X samples must come from the same run as the Y samples, as the two are
                // paired. Runs are matched by path, because the same channel identity can occur in
                // several opened runs.
                if (candidateItem && candidateItem->file && candidateItem->file->path == run.path) {
                    xChannel = candidate;
                    xItem = candidateItem;
                }
            }
            // A run without the X channel gives no line at all: an empty
            // line left behind would still count in the key and the extremes.
            if (!xChannel)
                continue;
            XAxisChannel = xChannel;
        }

        PendingLine pending;
        pending.axis = CurrentAxis;
        pending.colour = GetLineColor(run.fileNumber);
        // The colour follows the run, so a run's lines on both axes of a pane would look alike.
        // The odd axis of each pair, 1, 3 or 5, therefore gets an adjusted shade.
        if (CurrentAxis % 2 == 1)
            pending.colour = AdjustColorBrightness(pending.colour, 0.65f);
        pending.name = channel->Name;
        pending.path = run.path;
        pending.channel = channel;
        pending.item = item;

        pending.xChannel = xChannel;
        pending.xItem = xItem;
        pending.job = std::make_shared<ReplayLineJob>();
        ReplayLineInput &input = pending.job->input;
        input.timeAxis = timeAxis;
        // Both ends are converted before subtracting, so the difference is not formed in the
        // fields' own type.
        input.duration = static_cast<double>(run.stopTime) - static_cast<double>(run.startTime);
        input.minAllowed = channel->GetMinAllowed();
        input.maxAllowed = channel->GetMaxAllowed();
        input.smoothing = smoothing;
        {
            // The units are looked up under the core's lock.
            ThreadSafeGuard guard(*core, "TAppGraphView");
            if (!guard)
                continue;
            // The conversions are stored in the job's input, so they can be applied later without
            // going back to the units manager.
            input.toDisplay = DisplayConversion(*channel);
            input.timeToDisplay = TimeDisplayConversion();
            if (xChannel) {
                input.xToDisplay = DisplayConversion(*xChannel);
                input.xMinAllowed = xChannel->GetMinAllowed();
                input.xMaxAllowed = xChannel->GetMaxAllowed();
            }
        }

        // A short run is built at once only while nothing is queued. With a short, a long and a
        // short run, the first is added now and the other two wait, so the lines still reach the
        // graph in menu order.
        if (item->samples.size() < OffThreadLineSamples && PendingLines.empty()) {
            {
                ThreadSafeGuard guard(*core, "TAppGraphView");
                if (!guard)
                    continue;
                input.samples = item->samples;
                if (xItem)
                    input.xSamples = xItem->samples;
            }
            // The samples were copied inside the block above, so the core's lock is already
            // released while the line is worked out.
            AddReplayLine(pending, BuildReplayLine(input));
            continue;
        }
        PendingLines.push_back(pending);
        // One zero-delay timer is enough for the whole queue, since SubmitPendingLine schedules
        // itself again while lines wait. Copying long sample lists is thus spread over separate
        // turns of the event loop.
        if (!SubmitScheduled) {
            SubmitScheduled = true;
            QTimer::singleShot(0, this, [this] { SubmitPendingLine(); });
        }
    }
}

void TAppGraphView::SubmitPendingLine()
{
    // Cleared first, so that the flag set further down, or by BuildReplayLines later, stands for a
    // new timer and not for the one that has just fired.
    SubmitScheduled = false;
    const auto next = std::find_if(PendingLines.begin(), PendingLines.end(),
                                   [](const PendingLine &pending) { return !pending.submitted; });
    if (next == PendingLines.end() || !core)
        return;
    PendingLine &pending = *next;
    pending.submitted = true;
    ReplayLineInput &input = pending.job->input;
    // A run closed meanwhile took its items off the channels: nothing to copy.
    bool copied = false;
    // The stored item is compared as a pointer before its samples are read. If either channel now
    // has another item or none, the stored one is not touched.
    if (ItemOf(pending.channel) == pending.item && (!pending.xChannel || ItemOf(pending.xChannel) == pending.xItem)) {
        ThreadSafeGuard guard(*core, "TAppGraphView");
        if (guard) {
            input.samples = pending.item->samples;
            if (pending.xItem)
                input.xSamples = pending.xItem->samples;
            copied = true;
        }
    }
    // The next turn is arranged before the early return below, so a line whose samples could not
    // be copied does not hold up those behind it.
    if (std::any_of(PendingLines.begin(), PendingLines.end(),
                    [](const PendingLine &waiting) { return !waiting.submitted; })) {
        SubmitScheduled = true;
        QTimer::singleShot(0, this, [this] { SubmitPendingLine(); });
    }
    if (!copied) {
        // No builder message will come for this job, so it is marked done without a line and the
        // queue is checked here. The commit may empty PendingLines, after which the reference to
        // this entry must not be used.
        pending.job->done = true;
        CommitPendingLines();
        return;
    }
    if (!LineBuilder) {
        // Called on the builder's thread after each line: the window
        // takes the lines on its own thread, told through its own
        // messages, whose hand-over the thread sanitizer sees (a queued Qt
        // call would be built here and freed there, inside Qt's own locks).
        // The window joins the builder before it goes, and a post to a
        // handle given up is dropped.
        const HWND window = Handle();
        LineBuilder =
            std::make_unique<ReplayLineBuilder>([window] { PostMessage(window, WM_GRAPH_LINES_BUILT, 0, 0); });
    }
    // The input has to be complete before this call, since from here on the builder's thread works
    // with it.
    LineBuilder->Submit(pending.job);
}

void TAppGraphView::AddReplayLine(const PendingLine &pending, std::unique_ptr<TLineData> built)
{
    // A job that ended without a line, such as one whose samples were not copied, adds nothing.
    if (!built)
        return;
    built->Pen.Style = psSolid;
    built->Pen.Color = pending.colour;
    built->YAxis = pending.axis;
    built->Info = pending.path;
    built->Name = pending.name;
    built->CalcArea = true;
    // BuildRunRows and UpdateLineLabels cast this pointer back to a ReplayItem to find the run, so
    // nothing else may be stored here.
    built->UserData = pending.item;
    built->Selected = pending.selected;
    // The graph takes ownership and the local pointer is empty afterwards, so the id is read
    // through the returned pointer.
    TLineData *line = AdvancedGraph1->AddLine(std::move(built));
    LineAxisMap.emplace_back(line->GetID(), pending.axis);
    AdvancedGraph1->ShowLine(line->GetID());
}

void TAppGraphView::CommitPendingLines()
{
    if (PendingLines.empty())
        return;
    // One unfinished job holds back the whole batch, so the lines appear together and the labels
    // and scale are worked out once.
    for (const PendingLine &pending : PendingLines)
        if (!pending.job->done)
            return;
    std::vector<PendingLine> lines;
    // The queue is emptied before any line is added, so lines queued from here on form a new batch
    // and do not disturb the loop.
    lines.swap(PendingLines);
    TAdvancedGraph::DrawingHold hold(*AdvancedGraph1);
    for (const PendingLine &pending : lines) {
        // A run closed meanwhile took its item off the channel: its line is
        // left out (the channel refresh that follows the close rebuilds).
        if (ItemOf(pending.channel) != pending.item)
            continue;
        AddReplayLine(pending, std::move(pending.job->line));
    }
    UpdateLineLabels();
    if (!ManualScaling)
        Rescale();
}

void TAppGraphView::DropPendingLines(int axis)
{
    std::erase_if(PendingLines, [axis](const PendingLine &pending) {
        // A negative axis matches the lines of every axis.
        if (axis >= 0 && pending.axis != axis)
            return false;
        // The job is shared and may still be with the builder after its entry is erased, so the
        // flag is set on the job itself.
        pending.job->dropped = true;
        return true;
    });
}

void TAppGraphView::BuildLiveLines()
{
    RemoveAxisLines(CurrentAxis);
    if (CurrentAxis < 0 || CurrentAxis >= kAxisCount)
        return;
    XAxisChannel = nullptr;
    // Both channels are cleared before the checks below, so the timer cannot go on feeding the
    // axis from the previous choice.
    LiveAxisChannels[static_cast<size_t>(CurrentAxis)] = nullptr;
    if (!core)
        return;
    // The chosen identities decide the lines; the button captions are only
    // what the user reads.
    const ChannelID chosenX = Settings.XChannel;
    const ChannelID chosenY = Settings.YChannels[static_cast<size_t>(CurrentAxis)];
    GenericChannel *yChannel = nullptr;
    for (int c = 0; c < MenuChannels.Count(); ++c) {
        GenericChannel *channel = MenuChannels.Get(c);
        if (!channel)
            continue;
        // The exact identity wins over an equivalent one.
        if (Serves(chosenX, channel->ChanID) &&
            (!XAxisChannel || (chosenX.Equals(channel->ChanID) && !chosenX.Equals(XAxisChannel->ChanID))))
            XAxisChannel = channel;
        // The first serving channel is kept until an exact match turns up. Once an exact match is
        // held, later ones do not replace it.
        if (Serves(chosenY, channel->ChanID) &&
            (!yChannel || (chosenY.Equals(channel->ChanID) && !chosenY.Equals(yChannel->ChanID))))
            yChannel = channel;
    }
    if (yChannel) {
        ApplyReferenceLine(*yChannel);
        LiveAxisChannels[static_cast<size_t>(CurrentAxis)] = yChannel;
        TLineData *line = AdvancedGraph1->AddLine();
        line->Pen.Style = psSolid;
        line->YAxis = CurrentAxis;
        line->Pen.Color = GetLineColor(CurrentAxis);
        line->Name = yChannel->Name;
        line->CalcArea = false;
        AdvancedGraph1->ShowLine(line->GetID());
        LineAxisMap.emplace_back(line->GetID(), CurrentAxis);
    }
    // The test covers all axes, so the timer is also started when this axis found no channel but
    // another one has.
    if (std::any_of(LiveAxisChannels.begin(), LiveAxisChannels.end(), [](GenericChannel *c) { return c != nullptr; }))
        LiveChannelUpdate->start();
}

void TAppGraphView::LiveChannelUpdateTimer()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TAppGraphView", 1);
    if (!guard || !LastLiveMode)
        return;
    // Below, a missing X channel is read as a time axis. Without this return, points would be
    // placed by time on an axis chosen for another channel.
    if (!XAxisChannel && !XAxisIsTime())
        return;
    TAdvancedGraph &graph = *AdvancedGraph1;
    // The hold is lifted only after the loop, so the loop body must use continue and never return.
    graph.HoldUpdates = true;
    for (const auto &owned : graph.Lines) {
        TLineData &line = *owned;
        line.SetBuffer(kLivePoints);
        if (line.YAxis < 0 || line.YAxis >= kAxisCount)
            continue;
        GenericChannel *y = LiveAxisChannels[static_cast<size_t>(line.YAxis)];
        if (!y)
            continue;
        double x = 0.0;
        bool haveX = false;
        if (XAxisChannel) {
            std::lock_guard lock(*XAxisChannel);
            if (GenericSample *s = XAxisChannel->LastSample()) {
                x = ToDisplay(*XAxisChannel, s->value);
                const double xMax = ToDisplay(*XAxisChannel, XAxisChannel->GetMaxValue());
                const double xMin = ToDisplay(*XAxisChannel, XAxisChannel->GetMinValue());
                // The margin is a tenth of the maximum's magnitude, not of the span: 1000 to 6000
                // becomes 400 to 6600. Taking the absolute value keeps it pointing outwards for a
                // negative maximum.
                graph.SetXMin(xMin - std::fabs(xMax * 0.1));
                graph.SetXMax(xMax + std::fabs(xMax * 0.1));
                haveX = true;
            }
        }
        double yMax = 0.0, yMin = 0.0;
        bool haveY = false;
        {
            // The X channel's lock has already been released here, so choosing the same channel
            // for X and Y does not lock it twice.
            std::lock_guard lock(*y);
            if (GenericSample *s = y->LastSample()) {
                const float tm = static_cast<float>(s->time);
                if (!XAxisChannel) {
                    x = tm * 0.001;
                    haveX = true;
                    // The window stays at the start until the buffer length is passed, then
                    // slides. With a length of 60, x = 45 shows 0 to 60 and x = 75 shows 15 to
                    // 75.1.
                    if (x <= LiveBufferSeconds) {
                        graph.SetXMin(0.0);
                        graph.SetXMax(LiveBufferSeconds);
                    } else {
                        graph.SetXMin(x - LiveBufferSeconds);
                        graph.SetXMax(x + 0.1);
                    }
                }
                // Clamping comes before the conversion because the allowed limits are in the
                // channel's own unit.
                double value = ClampToLimits(s->value, *y);
                yMax = y->GetMaxValue();
                yMin = y->GetMinValue();
                if (std::isfinite(yMax) && yMax > y->GetMaxAllowed())
                    yMax = y->GetMaxAllowed();
                if (std::isfinite(yMin) && yMin < y->GetMinAllowed())
                    yMin = y->GetMinAllowed();
                value = ToDisplay(*y, value);
                yMax = ToDisplay(*y, yMax);
                yMin = ToDisplay(*y, yMin);
                haveY = true;
                // Without an X sample no point is added, but the Y range still follows the
                // channel.
                if (haveX) {
                    line.AddPointData(static_cast<float>(x), static_cast<float>(value), tm);
                    line.SetNumData(line.GetNumData() + 1);
                }
            }
        }
        if (haveY && !ManualScaling) {
            const auto [bottom, top] = LiveYRange(yMin, yMax);
            graph.SetYMin(line.YAxis, bottom);
            graph.SetYMax(line.YAxis, top);
        }
    }
    graph.HoldUpdates = false;
    if (!graph.Lines.empty()) {
        graph.ClearZoomLevels();
        graph.DrawGraphs();
        graph.update();
    }
}

TAppGraphView::RunRowTable TAppGraphView::BuildRunRows()
{
    TAdvancedGraph &graph = *AdvancedGraph1;
    RunRowTable table{};
    std::array<std::string, kLabelRows> paths;
    for (const auto &owned : graph.Lines) {
        TLineData *line = owned.get();
        if (line->YAxis < 0 || line->YAxis >= kAxisCount)
            continue;
        auto *item = static_cast<ReplayItem *>(line->UserData);
        int row = kRunRows;
        if (item && item->file) {
            const std::string &path = item->file->path;
            // -1 means no row yet, and both loops stop once it is replaced. The first looks for
            // the run's existing row, the second takes the first free one.
            row = -1;
            for (int r = 0; r < kRunRows && row < 0; ++r)
                if (paths[static_cast<size_t>(r)] == path)
                    row = r;
            for (int r = 0; r < kRunRows && row < 0; ++r)
                if (paths[static_cast<size_t>(r)].empty()) {
                    row = r;
                    paths[static_cast<size_t>(r)] = path;
                }
            if (row < 0) {
                // From the thirteenth run on, runs share this row with the lines that have no run.
                // A cell keeps the line met last, and the others stay without key text.
                row = kRunRows;
                paths[kRunRows] = path;
            }
        }
        table[static_cast<size_t>(row)][static_cast<size_t>(line->YAxis)] = line;
    }
    return table;
}

void TAppGraphView::UpdateLineLabels()
{
    TAdvancedGraph &graph = *AdvancedGraph1;
    // Only lines that hold a cell in the table get text below, so old texts are cleared from all
    // of them first.
    for (const auto &owned : graph.Lines)
        owned->KeyText.clear();
    const RunRowTable table = BuildRunRows();

    Settings.ShowFileName = (DisplayMode & kShowFileName) ? 1 : 0;
    Settings.ShowAxisName = (DisplayMode & kShowAxisName) ? 1 : 0;
    Settings.ShowAUC = (DisplayMode & kShowAUC) ? 1 : 0;
    Settings.ShowMinMax = (DisplayMode & kShowMinMax) ? 1 : 0;
    Settings.ShowConditions = (DisplayMode & kShowConditions) ? 1 : 0;

    const std::string standard = CorrectionStandard(core ? core->GetCorrectionStandard() : 1).name;
    for (size_t row = 0; row < kLabelRows; ++row) {
        for (size_t pane = 0; pane < 3; ++pane) {
            TLineData *left = table[row][2 * pane];
            TLineData *right = table[row][2 * pane + 1];
            // A pane's axes are 2 * pane and 2 * pane + 1. If only the second has a line, it moves
            // to the left place, so the code below can rely on left being set whenever the pane
            // has a line.
            if (!left) {
                left = right;
                right = nullptr;
            }
            if (!left)
                continue;
            auto *item = static_cast<ReplayItem *>(left->UserData);
            const ReplayFile *run = item ? item->file : nullptr;
            std::string text;
            bool written = false;
            if (DisplayMode != kShowNothing) {
                Settings.KeyShown = 1;
                graph.SetShowKey(true);
                if (run) {
                    // Paths are UTF-8, labels in the code page of every text.
                    text += Utf8ToCp1252(FileNamePart(run->path));
                    written = true;
                }
            } else {
                Settings.KeyShown = 0;
                graph.SetShowKey(false);
            }
            if (DisplayMode == kShowAxisName && !left->Name.empty()) {
                if (written)
                    text += ": ";
                text += ChannelPart(left->Name);
                // With a run, both names share the left line's entry, for example "a.dat: Torque,
                // Power". Without one, the right line gets an entry of its own.
                if (right && run)
                    text += ", " + ChannelPart(right->Name);
                else if (right)
                    right->KeyText = ChannelPart(right->Name);
                written = true;
            }
            if (DisplayMode == kShowAUC) {
                if (written)
                    text += " || ";
                text += "AUC: " + FormatFloat("0", left->Area);
                written = true;
                Settings.AUCStart = static_cast<float>(graph.AUCStartX);
                Settings.AUCEnd = static_cast<float>(graph.AUCEndX);
            }
            if (DisplayMode == kShowMinMax) {
                // The extremes must be found before GetYMax is read for the text.
                left->FindMinMax();
                if (written)
                    text += ": ";
                text += "Max " + ChannelPart(left->Name) + " = " + MaxText(left->GetYMax());
                if (right) {
                    right->FindMinMax();
                    const std::string max =
                        "Max " + ChannelPart(right->Name) + " = " + MaxText(right->GetYMax());
                    if (run)
                        text += ", " + max;
                    else
                        right->KeyText = max;
                }
                written = true;
            }
            if (DisplayMode == kShowConditions) {
                // A pressure of exactly 0 counts as no recorded conditions.
                if (run && run->airPressure != 0.0) {
                    if (written)
                        text += ": ";
                    // The temperature is turned from Celsius to Fahrenheit, so 20 prints as 68.
                    // The degree sign's literal is split from the "F" because F is a hex digit and
                    // would be read as part of the escape.
                    text += FormatFloat("0.##", run->airTemperature * 1.8 + 32.0) + " \xB0" + "F, " +
                            FormatFloat("0.##", run->airPressure) + " in.-Hg, Humidity: " +
                            FormatFloat("0.##", run->humidity) + " %, " + standard + ": " +
                            FormatFloat("0.##", run->correctionFactor);
                } else if (written) {
                    text += ": No Conditions";
                }
            }
            // With a run, the right line's key text stays empty, so each run has one entry per
            // pane.
            left->KeyText = text;
        }
    }
    graph.LayOutAndInvalidate();
}
