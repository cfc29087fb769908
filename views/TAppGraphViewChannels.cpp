// The graph view's channel refresh, channel menu and panes, and its cursor
// with the replay synchronisation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QTimer>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitsManager.h"
#include "platform/text/Text.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "views/TAppGraphView.h"

namespace {

// The largest replay moment a position message can carry: the replay scroll
// bar's range.
constexpr double kLargestReplayMs = 2147483647.0;

// A null channel gives null, so callers can pass an axis pointer without testing it first. The
// channel's lock covers only the lookup and is released before the caller reads the item.
ReplayItem *ItemOf(GenericChannel *channel)
{
    if (!channel)
        return nullptr;
    std::lock_guard lock(*channel);
    return GetReplayItem(channel);
}

} // namespace

// "A_B_C" becomes "B_C", and a name without an underscore is kept whole. The unit in brackets is
// the group's current display unit, not the unit the values are stored in, so the caption changes
// with the user's unit choice. Without a core, a units manager, a group or a label the bare name
// is returned. The menu refresh also uses the result to recognise duplicates.
std::string TAppGraphView::ChannelCaption(GenericChannel &channel) const
{
    const size_t underscore = channel.Name.find('_');
    std::string caption = underscore == std::string::npos ? channel.Name : channel.Name.substr(underscore + 1);
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (UnitGroup *group = units ? units->FindGroup(static_cast<int32_t>(channel.Unit)) : nullptr) {
        const std::string label = units->UnitLabel(
            UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
        if (!label.empty())
            caption += " (" + label + ")";
    }
    return caption;
}

// The button text itself is the state: the refresh and the channel menu set it, and the cursor
// code asks here. Matching a part of the text lets "Time" count with or without a unit behind it,
// as in "Time (Seconds)".
bool TAppGraphView::XAxisIsTime() const
{
    return AdvancedGraph1->GetXAxisButtonText().find("Time") != std::string::npos;
}

// Runs in two stages. The graph is emptied first without the core's lock, then the channel list,
// menu, axis choices and lines are rebuilt under it. Without a core, or when the lock is not
// obtained, the graph stays empty and the live timer stays stopped.
void TAppGraphView::RefreshChannelList()
{
    // Every axis is rebuilt and rescaled: the lines are drawn once, at the end.
    TAdvancedGraph::DrawingHold hold(*AdvancedGraph1);
    AdvancedGraph1->RemoveAllLines();
    // Lines still being built point at channels and items of the former list. They must go before
    // the rebuild, or they would later be added beside the new lines.
    DropPendingLines(-1);
    LineAxisMap.clear();
    AdvancedGraph1->RefLineVisible.fill(false);
    AdvancedGraph1->DrawGraphs();
    AdvancedGraph1->update();
    LiveChannelUpdate->stop();
    if (!core)
        return;
    {
        // Scoped: whatever a builder throws, the core is never left locked.
        ThreadSafeGuard guard(*core, "TAppGraphView");
        if (!guard)
            return;
        // The mode is read once here. The rest of the refresh and later menu picks use this copy,
        // so they agree with the list that was loaded even if the core's mode has changed since.
        LastLiveMode = core->GetChannelMode() != 0;
        MenuChannels.Clear(false);
        // These point into the former channel list, so they are cleared before the axes are
        // rebuilt. An axis that finds no channel then keeps no stale pointer.
        TimeSourceChannel = nullptr;
        XAxisChannel = nullptr;
        LiveAxisChannels.fill(nullptr);
        ChannelFactory *factory = core->GetChannelFactory();
        const ChannelID all;
        if (LastLiveMode) {
            MnuDisplayMinMax->setVisible(false);
            MnuDisplayConditions->setVisible(false);
            MnuDisplayFileName->setVisible(false);
            MnuDisplayAxisName->setVisible(true);
            // A choice of "nothing" survives the refresh. Any other label mode is replaced by the
            // mode's default: the axis name when live, minimum and maximum in a replay.
            if (!MnuDisplayNothing->isChecked())
                MnuDisplayAxisNameClick();
            if (factory)
                factory->FindMatching(&MenuChannels, all, ChannelFactory::kMaskActiveOrInUse);
            // Recorded channels are taken out while walking the list. After a removal the loop
            // goes on from Current() instead of Next(), so that the channel following the removed
            // one is not skipped.
            for (GenericChannel *channel = MenuChannels.First(); channel;) {
                if (channel->IsRecorded()) {
                    MenuChannels.RemoveCurrent();
                    channel = MenuChannels.Current();
                } else {
                    channel = MenuChannels.Next();
                }
            }
        } else {
            MnuDisplayMinMax->setVisible(true);
            MnuDisplayConditions->setVisible(true);
            MnuDisplayFileName->setVisible(true);
            MnuDisplayAxisName->setVisible(false);
            if (!MnuDisplayNothing->isChecked())
                MnuDisplayMinMaxClick();
            if (factory)
                factory->FindMatching(&MenuChannels, all, ChannelFactory::kMaskFromFile);
        }
        // A switch of mode brings back the choices made in this mode, and
        // the other mode's counterparts where none was made here.
        m_channelChoices.Refresh(Settings, LastLiveMode, MenuChannels);

        // The word "Time" has to stay in this caption, because XAxisIsTime looks for it on the
        // button. Live mode has a fixed unit, while a replay shows the display unit of the time
        // group.
        std::string timeCaption = "Time";
        if (LastLiveMode) {
            timeCaption += " (Seconds)";
        } else if (UnitsManager *units = core->GetUnitsManager()) {
            if (UnitGroup *group = units->FindGroup(UnitsManager::MakeUnitId(kTimeGroup, 0))) {
                const std::string label = units->UnitLabel(
                    UnitsManager::MakeUnitId(kTimeGroup, static_cast<int16_t>(group->GetDisplayUnit())));
                if (!label.empty())
                    timeCaption += " (" + label + ")";
            }
        }

        // The X and Y indexes are positions in this menu, so they are reset together with it.
        MnuChanlist->clear();
        YMenuIndex.fill(-1);
        XMenuIndex = -1;
        const int axes = 2 * AdvancedGraph1->GetNumGraphs();
        TStringList &yTexts = AdvancedGraph1->GetYAxisButtonsText();
        while (yTexts.Count() < axes)
            yTexts.Add("None");
        std::set<std::string> captions;
        // Counts the items offered, not the channels listed, so it equals an item's position in
        // the menu. With four channels of which one is skipped, the channels take 0 to 2, time
        // takes 3 and "None" takes 4.
        int index = 0;
        for (int c = 0; c < MenuChannels.Count(); ++c) {
            GenericChannel *channel = MenuChannels.Get(c);
            const std::string caption = ChannelCaption(*channel);
            // Two runs of one channel share a caption; internal channels
            // (negative first 32-bit key) are never offered.
            if (static_cast<int32_t>(channel->ChanID.ParamID) < 0 || !captions.insert(caption).second)
                continue;
            QAction *item = MnuChanlist->addAction(FromCp1252(caption));
            // The item carries its channel pointer for PopupMenuClick. The time and "None" items
            // carry no data and arrive there as null.
            item->setData(QVariant::fromValue(static_cast<void *>(channel)));
            connect(item, &QAction::triggered, this, [this, item] { PopupMenuClick(item); });
            // The search does not stop at the first match: if several offered channels serve the
            // choice, the last one sets the index and the button.
            if (Serves(Settings.XChannel, channel->ChanID)) {
                XMenuIndex = index;
                AdvancedGraph1->SetXAxisButtonText(caption);
                m_channelChoices.Seen(LastLiveMode, 0, Settings.XChannel, *channel);
            }
            for (int j = 0; j < axes; ++j) {
                const ChannelID &chosen = Settings.YChannels[static_cast<size_t>(j)];
                if (Serves(chosen, channel->ChanID)) {
                    YMenuIndex[static_cast<size_t>(j)] = index;
                    yTexts[j] = caption;
                    // In the stored choices slot 0 is the X axis, so Y axis j uses slot j + 1;
                    // axis 2, for example, goes to slot 3.
                    m_channelChoices.Seen(LastLiveMode, static_cast<size_t>(j) + 1, chosen, *channel);
                }
            }
            ++index;
        }
        QAction *timeItem = MnuChanlist->addAction(FromCp1252(timeCaption));
        // ShowChannelMenu finds the item by this object name, since its text varies with the unit.
        timeItem->setObjectName(QStringLiteral("TimeChannel"));
        connect(timeItem, &QAction::triggered, this, [this, timeItem] { PopupMenuClick(timeItem); });
        QAction *noneItem = MnuChanlist->addAction(QStringLiteral("None"));
        noneItem->setObjectName(QStringLiteral("NoChannel"));
        connect(noneItem, &QAction::triggered, this, [this, noneItem] { PopupMenuClick(noneItem); });

        SelectingYAxis = 1;
        // No offered channel serves the X choice, so the axis falls back to time, whose item sits
        // at position index. Only the button and the index change here; the chosen id in Settings
        // is left alone.
        if (XMenuIndex < 0) {
            XMenuIndex = index;
            AdvancedGraph1->SetXAxisButtonText(timeCaption);
        }
        // Unserved Y axes fall back to "None", one position after time. From here on each shown
        // axis has an index, so the loop below rebuilds them all, and axis 0 follows last.
        for (int j = 0; j < axes; ++j) {
            if (YMenuIndex[static_cast<size_t>(j)] < 0) {
                YMenuIndex[static_cast<size_t>(j)] = index + 1;
                yTexts[j] = "None";
            }
        }
        for (int j = 1; j < axes; ++j)
            if (YMenuIndex[static_cast<size_t>(j)] >= 0)
                RebuildAxis(j);
        SelectingYAxis = 0;
        CurrentAxis = 0;
        RebuildAxis(0);
        UpdateLineLabels();
        // Under manual scaling the user's ranges are kept, even though the lines are new.
        if (!ManualScaling)
            Rescale();
    }
    if (LastLiveMode)
        LiveChannelUpdate->start();
    else
        LiveChannelUpdate->stop();
}

void TAppGraphView::ShowChannelMenu(bool timeEnabled)
{
    // A refresh always adds the time and "None" items, so fewer than two entries means the menu
    // has not been filled yet.
    if (MnuChanlist->actions().size() < 2)
        return;
    for (QAction *item : MnuChanlist->actions())
        if (item->objectName() == QLatin1String("TimeChannel"))
            item->setEnabled(timeEnabled);
    // popup() returns at once. The axis being chosen must therefore stay in SelectingYAxis and
    // CurrentAxis until PopupMenuClick reads them.
    MnuChanlist->popup(QCursor::pos());
}

void TAppGraphView::AdvancedGraph1XAxisButtonClicked()
{
    if (MnuChanlist->actions().size() < 2)
        return;
    SelectingYAxis = 0;
    ShowChannelMenu(true);
}

// Remembers which axis the coming menu pick is for. The time item is disabled, as time can only be
// chosen for the X axis.
void TAppGraphView::AdvancedGraph1YAxisButtonClicked(int axis)
{
    if (MnuChanlist->actions().size() < 2 || axis < 0 || axis >= kAxisCount)
        return;
    SelectingYAxis = 1;
    CurrentAxis = axis;
    ShowChannelMenu(false);
}

// Applies the picked item to the axis noted by the button handlers. The settings record, the
// stored choices, the button text and the menu index are updated together under the core's lock,
// then the affected lines are rebuilt. Labels and scales come last because they depend on the new
// lines.
void TAppGraphView::PopupMenuClick(QAction *item)
{
    if (!item)
        return;
    LiveChannelUpdate->stop();
    TAdvancedGraph::DrawingHold hold(*AdvancedGraph1);
    // Drops a keyboard mnemonic mark from the item's text. The cleaned text matters for the time
    // and "None" items, as a channel's caption is worked out afresh below.
    QString text = item->text();
    if (const qsizetype amp = text.indexOf(QLatin1Char('&')); amp >= 0)
        text.remove(amp, 1);
    std::string caption = ToCp1252(text);
    auto *channel = static_cast<GenericChannel *>(item->data().value<void *>());
    const int index = static_cast<int>(MnuChanlist->actions().indexOf(item));
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::PopupMenuClick");
        if (guard) {
            // The button shows the channel's own caption, not the menu text
            // that went through the widget.
            if (channel)
                caption = ChannelCaption(*channel);
            // Time and "None" both store a default id, and only the button caption tells them
            // apart.
            const ChannelID chosen = channel ? channel->ChanID : ChannelID{};
            if (SelectingYAxis) {
                if (CurrentAxis < 0 || CurrentAxis >= kAxisCount)
                    CurrentAxis = 0;
                Settings.YChannels[static_cast<size_t>(CurrentAxis)] = chosen;
                m_channelChoices.Choose(LastLiveMode, static_cast<size_t>(CurrentAxis) + 1, chosen, channel);
                TStringList &yTexts = AdvancedGraph1->GetYAxisButtonsText();
                // The list may be shorter than the axis number, so it is padded before the entry
                // is assigned.
                while (yTexts.Count() <= CurrentAxis)
                    yTexts.Add("None");
                yTexts[CurrentAxis] = caption;
                YMenuIndex[static_cast<size_t>(CurrentAxis)] = index;
            } else {
                Settings.XChannel = chosen;
                m_channelChoices.Choose(LastLiveMode, 0, chosen, channel);
                AdvancedGraph1->SetXAxisButtonText(caption);
                XMenuIndex = index;
                // Every line takes its horizontal values from the X axis, so a new X choice
                // rebuilds all shown axes: those from 1 up here, and axis 0 by the call after this
                // branch. A new Y choice rebuilds only its own axis.
                const int axes = 2 * AdvancedGraph1->GetNumGraphs();
                for (int j = 1; j < axes; ++j)
                    if (YMenuIndex[static_cast<size_t>(j)] >= 0)
                        RebuildAxis(j);
                SelectingYAxis = 0;
                CurrentAxis = 0;
            }
            RebuildAxis(CurrentAxis);
        }
    }
    SelectingYAxis = 0;
    CurrentAxis = 0;
    UpdateLineLabels();
    if (!ManualScaling)
        Rescale();
}

void TAppGraphView::UpdateGraphQty(QAction *sender)
{
    // Stays 0 for a sender that is none of the three pane buttons, and nothing is changed then.
    int panes = 0;
    if (sender == ShowOneGraph)
        panes = 1;
    else if (sender == ShowTwoGraphs)
        panes = 2;
    else if (sender == ShowThreeGraphs)
        panes = 3;
    if (panes == 0)
        return;
    // Pane p owns axes 2p and 2p + 1, so with two panes the lines on axes 4 and 5 are removed.
    // erase() returns the following entry, which is why only the other branch advances.
    for (auto it = LineAxisMap.begin(); it != LineAxisMap.end();) {
        if (it->second >= 2 * panes) {
            AdvancedGraph1->RemoveLine(it->first);
            AdvancedGraph1->RefLineVisible[static_cast<size_t>(it->second)] = false;
            if (LiveAxisChannels[static_cast<size_t>(it->second)])
                LiveAxisChannels[static_cast<size_t>(it->second)] = nullptr;
            it = LineAxisMap.erase(it);
        } else {
            ++it;
        }
    }
    // The loop above reaches only axes that had a line; this one also hides the reference lines of
    // the empty ones.
    for (int axis = 2 * panes; axis < kAxisCount; ++axis)
        AdvancedGraph1->RefLineVisible[static_cast<size_t>(axis)] = false;
    // One row per pane count, one column per pane. Each row adds up to 1, the whole height.
    static constexpr double kHeights[3][3] = {{1, 0, 0}, {0.5, 0.5, 0}, {0.34, 0.33, 0.33}};
    AdvancedGraph1->SetGraph1PercentH(kHeights[panes - 1][0]);
    AdvancedGraph1->SetGraph2PercentH(kHeights[panes - 1][1]);
    AdvancedGraph1->SetGraph3PercentH(kHeights[panes - 1][2]);
    AdvancedGraph1->SetNumGraphs(panes);
    for (int axis = 2 * panes; axis < kAxisCount; ++axis)
        YMenuIndex[static_cast<size_t>(axis)] = -1;
    // Works on a copy that is cut or padded to two texts per pane and then handed back. Going from
    // one pane to two adds two entries: "None" if the first button already has a text, empty
    // otherwise.
    TStringList texts = AdvancedGraph1->GetYAxisButtonsText();
    while (texts.Count() > 2 * panes)
        texts.Delete(texts.Count() - 1);
    while (texts.Count() < 2 * panes)
        texts.Add(texts.Count() > 0 && !texts[0].empty() ? "None" : "");
    AdvancedGraph1->SetYAxisButtonsText(texts);
    // The context menu and the toolbar both show the pane count, so both are checked whichever one
    // was used. setChecked() does not emit triggered().
    MnuGraphCount[static_cast<size_t>(panes - 1)]->setChecked(true);
    sender->setChecked(true);
    AdvancedGraph1->DrawGraphs();
    AdvancedGraph1->update();
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::UpdateGraphQty");
        if (guard)
            Settings.GraphCount = AdvancedGraph1->GetNumGraphs();
    }
}

// ---- Cursor ------------------------------------------------------------

double TAppGraphView::ClampCursorTime(double ms, double durationMs)
{
    // NaN has to be caught first: std::clamp would pass it through, and converting it to an
    // integer later is undefined.
    if (std::isnan(ms))
        return 0.0;
    // With a duration of 12500 a moment of 13000 becomes 12500. With a duration of -1, meaning
    // unknown, only the largest replay moment limits it.
    const double top = std::isfinite(durationMs) && durationMs >= 0.0 ? std::min(durationMs, kLargestReplayMs)
                                                                      : kLargestReplayMs;
    return std::clamp(ms, 0.0, top);
}

WPARAM TAppGraphView::CursorMicroseconds(double ms)
{
    // The duration of -1 asks for the general limit only, as the run's own limit is applied by the
    // caller. 12500 ms gives 12500000, and the largest result, 2147483647000, does not fit in 32
    // bits. The cast drops any fraction of a microsecond.
    const double us = ClampCursorTime(ms, -1.0) * 1000.0;
    return static_cast<WPARAM>(us);
}

// Runs of 60000 and 90000 ms give 90000. The cast is unchecked, so a line's UserData must be null
// or a ReplayItem. When no drawn line has a run, for example while all are still being built, the
// time source's run is used instead.
double TAppGraphView::RunDuration() const
{
    double longest = -1.0;
    for (const auto &owned : AdvancedGraph1->Lines) {
        const auto *item = static_cast<const ReplayItem *>(owned->UserData);
        if (item && item->file)
            longest = std::max(longest, static_cast<double>(item->file->stopTime) - item->file->startTime);
    }
    if (longest < 0.0)
        if (ReplayItem *item = ItemOf(TimeSourceChannel); item && item->file)
            longest = static_cast<double>(item->file->stopTime) - item->file->startTime;
    return longest;
}

void TAppGraphView::Timer1Timer()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TAppGraphView", 1);
    if (!guard || !TimeSourceChannel)
        return;
    // Setting the cursor can raise the graph's cursor event. While this flag is set
    // AdvancedGraph1CursorChanged returns at once, so following the replay does not post the
    // position back as if the user had moved the cursor.
    CursorBusy = true;
    double value = 0.0;
    bool haveTime = false;
    double time = 0.0;
    {
        // Locked just long enough to copy the time, and released before the X channel is locked
        // below, so the two locks are not held together.
        std::lock_guard lock(*TimeSourceChannel);
        if (GenericSample *s = TimeSourceChannel->LastSample()) {
            haveTime = true;
            time = s->time;
        }
    }
    if (XAxisIsTime() && haveTime) {
        value = TimeToDisplay(time);
        // On a time axis the cursor goes to the newest sample's time. Otherwise it goes to the X
        // channel's newest value, or to 0 when there is no time sample or no X channel. An X
        // channel without samples leaves the cursor where it is.
        AdvancedGraph1->SetCursorVal(value);
    } else if (!haveTime || !XAxisChannel) {
        AdvancedGraph1->SetCursorVal(0.0);
    } else {
        // The sample belongs to the channel, so the lock is held until its value has been
        // converted.
        std::lock_guard lock(*XAxisChannel);
        if (GenericSample *s = XAxisChannel->LastSample())
            AdvancedGraph1->SetCursorVal(ToDisplay(*XAxisChannel, s->value));
    }
    CursorBusy = false;
}

// Sends one moment as two messages: whole milliseconds for the replay position and microseconds
// for the graph cursors. The caller has checked core and holds its lock.
void TAppGraphView::PostCursorTime(double ms)
{
    // Within the run: the replay scroll bar and the other views take the
    // moment as it is, so it must neither be negative nor beyond the run.
    // The display unit's conversion leaves 12.5 s a hair under 12500 ms: the
    // moment is rounded to the nearest millisecond first.
    const double duration = RunDuration();
    // Clamped again because rounding can pass the end: in a run of 12500.6 ms, the moment 12500.6
    // rounds to 12501 and is brought back to 12500.6.
    const double t = ClampCursorTime(std::round(ClampCursorTime(ms, duration)), duration);
    if (MessageHandler *handler = core->GetMessageHandler()) {
        handler->PostMessageNow(WM_REPLAY_POSITION, static_cast<WPARAM>(t), 0);
        handler->PostMessageNow(WM_GRAPH_CURSOR, CursorMicroseconds(t), 0);
    }
}

// Turns a cursor move into a replay moment. A time axis converts directly; with a channel on the X
// axis the moment is searched for in that channel's samples.
void TAppGraphView::AdvancedGraph1CursorChanged(double x)
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TAppGraphView::AdvancedGraph1CursorChanged");
    if (!guard || CursorBusy)
        return;
    if (XAxisIsTime()) {
        PostCursorTime(TimeFromDisplay(x));
        return;
    }
    if (!XAxisChannel)
        return;
    // The cursor is in the display unit but the samples hold stored values, so the position is
    // converted back before comparing.
    const double v = FromDisplay(*XAxisChannel, x);
    ReplayItem *item = ItemOf(XAxisChannel);
    if (!item)
        return;
    const std::vector<GenericSample> &s = item->samples;
    // Takes the first rising pair that strictly encloses the value. Samples of 1000 at 100 ms and
    // 2000 at 200 ms give 150 ms for 1500. A lower value of minus infinity is passed over, as
    // nothing can be interpolated from it. Writing i + 1 < size() also copes with an empty list,
    // where size() - 1 would wrap around. Without a match nothing is posted.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i].value < v && v < s[i + 1].value && s[i].value > -std::numeric_limits<double>::infinity()) {
            PostCursorTime(Interpolate(s[i].value, s[i].time, v, s[i + 1].value, s[i + 1].time));
            return;
        }
    }
}

// The reverse of AdvancedGraph1CursorChanged: the moment arrives in microseconds, so 12500000
// becomes 12500 ms, and the cursor is placed at the matching X position.
void TAppGraphView::MoveCursorToTime(WPARAM microseconds)
{
    const double t = static_cast<double>(microseconds) * 0.001;
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TAppGraphView::MoveCursorToTime");
    if (!guard || CursorBusy)
        return;
    if (XAxisIsTime()) {
        AdvancedGraph1->SetCursorVal(TimeToDisplay(t));
        return;
    }
    // A null X channel gives a null item, so the return below also covers the later use of
    // XAxisChannel.
    ReplayItem *item = ItemOf(XAxisChannel);
    if (!item)
        return;
    const std::vector<GenericSample> &s = item->samples;
    // Starts at 1 because each sample is paired with the one before it. Samples must be in time
    // order for the first one later than t to close the right pair. With 1000 at 100 ms and 2000
    // at 200 ms, 150 ms gives 1500, which is then converted to the display unit.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i].time > t && std::isfinite(s[i - 1].value) && std::isfinite(s[i].value)) {
            const double value = Interpolate(s[i - 1].time, s[i - 1].value, t, s[i].time, s[i].value);
            AdvancedGraph1->SetCursorVal(ToDisplay(*XAxisChannel, value));
            return;
        }
    }
}

void TAppGraphView::CursorToggleExecute()
{
    // The graph holds the actual state; the toolbar and menu check marks are set from it.
    const bool show = !AdvancedGraph1->GetShowCursor();
    CursorToggle->setChecked(show);
    MnuCursor->setChecked(show);
    AdvancedGraph1->SetShowCursor(show);
    // Places the cursor at the newest sample at once instead of waiting for the next timer tick.
    if (show)
        Timer1Timer();
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::CursorToggleExecute");
        if (guard)
            Settings.CursorShown = AdvancedGraph1->GetShowCursor() ? 1 : 0;
    }
}

void TAppGraphView::SelectReplayFile(const std::string &path)
{
    // Only the pens change: the lines are drawn again at the next paint.
    TAdvancedGraph::DrawingHold hold(*AdvancedGraph1);
    const bool haveX = Settings.XChannel.Kind != 0 || Settings.XChannel.TypeID != 0 || Settings.XChannel.ParamID != 0;
    for (int c = 0; c < MenuChannels.Count() && haveX; ++c) {
        GenericChannel *channel = MenuChannels.Get(c);
        ReplayItem *item = ItemOf(channel);
        if (!item || !item->file)
            continue;
        // Each run has its own copy of the X channel. Type and parameter identify the channel and
        // the path identifies the run, so the cursor then reads the selected run's samples.
        if (channel->ChanID.TypeID == Settings.XChannel.TypeID && channel->ChanID.ParamID == Settings.XChannel.ParamID &&
            item->file->path == path) {
            XAxisChannel = channel;
            break;
        }
    }
    // A line's Info is compared with the run's path. An empty path deselects every line.
    for (const auto &owned : AdvancedGraph1->Lines)
        owned->Selected = !path.empty() && owned->Info == path;
    // Lines not yet in the graph take the selection too, so it is not lost when they are added.
    for (PendingLine &pending : PendingLines)
        pending.selected = !path.empty() && pending.path == path;
    AdvancedGraph1->LayOutAndInvalidate();
}

// ---- Label modes -------------------------------------------------------

void TAppGraphView::SetDisplayMode(int mode, QAction *item)
{
    // The modes have separate bit values, but the field is replaced, not combined: one mode
    // applies at a time.
    DisplayMode = mode;
    // The area mode passes null and leaves the check marks of the label items as they are.
    if (item)
        item->setChecked(true);
    UpdateLineLabels();
}

void TAppGraphView::MnuDisplayAxisNameClick() { SetDisplayMode(kShowAxisName, MnuDisplayAxisName); }
void TAppGraphView::MnuDisplayFileNameClick() { SetDisplayMode(kShowFileName, MnuDisplayFileName); }
void TAppGraphView::MnuDisplayMinMaxClick() { SetDisplayMode(kShowMinMax, MnuDisplayMinMax); }
void TAppGraphView::MnuDisplayConditionsClick() { SetDisplayMode(kShowConditions, MnuDisplayConditions); }
void TAppGraphView::MnuDisplayNothingClick() { SetDisplayMode(kShowNothing, MnuDisplayNothing); }

void TAppGraphView::MnuAucActiveClick()
{
    MnuAucActive->setChecked(!MnuAucActive->isChecked());
    AdvancedGraph1->SetShowAUC(MnuAucActive->isChecked());
    SetDisplayMode(kShowAUC, nullptr);
}

void TAppGraphView::MnuAucMinClick()
{
    // The bound is the X position of the last mouse press in the graph, not the place where the
    // menu item was clicked.
    AdvancedGraph1->AUCStartX = MouseDownX;
    UpdateLineLabels();
}

void TAppGraphView::MnuAucMaxClick()
{
    AdvancedGraph1->AUCEndX = MouseDownX;
    UpdateLineLabels();
}

void TAppGraphView::AdvancedGraph1GraphMouseDown(double x, double y)
{
    // Kept for the menu commands that run after the press: the area's start and end are taken from
    // this X.
    MouseDownX = x;
    MouseDownY = y;
}
