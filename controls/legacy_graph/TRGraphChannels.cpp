// Choosing the channel of an axis: the axis buttons' menus, the choice, the
// ranges taken from the new channel, and the host-facing channel lookup.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QTreeWidget>

#include "controls/legacy_graph/QMBox.h"
#include "controls/legacy_graph/TRGraph.h"
#include "platform/text/Text.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
bool Valid(float v) { return std::isfinite(v); }
} // namespace

// Before the index moves on, the outgoing Y axis writes its range into its channel in each run,
// paired with the X range. Axes 1 to 6 use slots 0 to 5, hence k - 1; axis 0 is X and has no slot,
// so nothing is saved for it.
void TTRGraph::AxisBtnClick(QObject *sender)
{
    const int k = AxisButtonIndex;
    if (k >= 1 && k <= 6)
        for (int r = 0; r < FData->NumRuns; ++r)
            if (const TRunData *run = FData->Run(r); run && run->Slots[k - 1]) {
                TChannel *c = run->Slots[k - 1];
                c->DispMaxY = FRangeMax[k];
                c->DispMinY = FRangeMin[k];
                c->DispMaxX = FRangeMax[0];
                c->DispMinX = FRangeMin[0];
            }
    // A sender that is none of the buttons leaves AxisButtonIndex alone, and the menu is then
    // rebuilt for the axis that was already current.
    for (int a = 0; a < kAxes; ++a)
        if (FAxisButtons[a] == sender)
            AxisButtonIndex = a;
    initAxisMenus();
}

// Rebuilds the one shared menu for the current axis. Each channel gets an item, even when it is
// not allowed on this axis, because SelectChannel reads an item's position in FAxisMenuItems as
// the channel index.
void TTRGraph::initAxisMenus()
{
    delete FAxisMenu;
    FAxisMenu = new QMenu(this);
    // The deleted menu owned its actions, so the old pointers must go before anything can look
    // them up.
    FAxisMenuItems.clear();
    const int a = std::clamp(AxisButtonIndex, 0, kAxes - 1);
    for (int i = 0; i < FData->ChannelTotal(); ++i) {
        std::string caption = trgraph::TGphData::TextAt(FData->ChannelNames, i);
        // IDs from 0x10000 up carry a number in their upper part, shown counting from one: 0x20005
        // / 0x10000 is 2, which gives " - 3".
        if (FData->ChannelIDs[i] >= 0x10000)
            caption += " - " + std::to_string(FData->ChannelIDs[i] / 0x10000 + 1);
        QAction *item = FAxisMenu->addAction(FromCp1252(caption));
        const auto &allowed = FData->AxisChannelAllowed[a];
        // Disallowed channels are hidden rather than left out, which keeps positions aligned. An
        // index beyond the end of the allowed list counts as disallowed.
        item->setVisible(i < static_cast<int>(allowed.size()) && allowed[i]);
        connect(item, &QAction::triggered, this, [this, item] { SelectChannel(item); });
        FAxisMenuItems.push_back(item);
    }
    FAxisButtons[a]->DropdownMenu = FAxisMenu;
}

// Menu entry point: it samples the Ctrl key at the moment of the call and passes it on as a shift
// state.
void TTRGraph::SelectChannel(QObject *sender)
{
    SelectChannel(sender, QGuiApplication::keyboardModifiers() & Qt::ControlModifier ? ssCtrl : 0);
}

// Assigns the picked channel to the current axis, lets the host supply data, then derives the axis
// range from the runs and redraws. The order matters: tags and IDs must be set before
// OnRequestData, and the ranges are read only after it.
void TTRGraph::SelectChannel(QObject *sender, TShiftState keys)
{
    const int i = static_cast<int>(std::find(FAxisMenuItems.begin(), FAxisMenuItems.end(), sender) -
                                   FAxisMenuItems.begin());
    // A sender not found in the menu yields the list size and is dropped here, as is an index the
    // channel list no longer covers.
    if (i >= static_cast<int>(FAxisMenuItems.size()) || i >= FData->ChannelTotal())
        return;
    const int k = std::clamp(AxisButtonIndex, 0, kAxes - 1);
    const bool ctrl = (keys & ssCtrl) != 0;
    // Ctrl on a Y axis skips the assignment but still refreshes captions, requests data and
    // recomputes the range. On the X axis Ctrl has no effect.
    if (!(ctrl && k > 0)) {
        TAxisButton *b = FAxisButtons[k];
        bool changed = false;
        if (b->Tag != i) {
            b->Tag = i;
            changed = true;
        }
        // While the X channel is 3, picking the same entry again still counts as a change.
        if (k == 0 && FData->XChannel == 3)
            changed = true;
        // A channel sits on one Y axis at a time. If axis 5 shows index 4 and axis 2 now picks it,
        // axis 5 falls back to index 0 and YChannels[4] becomes 0.
        if (k > 0)
            for (int o = 1; o < kAxes; ++o)
                if (o != k && FAxisButtons[o]->Tag == i) {
                    FAxisButtons[o]->Tag = 0;
                    SetAxisCaption(o);
                    FData->YChannels[o - 1] = 0;
                }
        GetPermissions();
        if (changed) {
            const int id = static_cast<int>(FData->ChannelIDs[b->Tag]);
            if (k == 0) {
                FData->XChannel = id;
                for (int r = 0; r < FData->NumRuns; ++r)
                    if (TRunData *run = FData->Run(r); run && run->FirstXChannel()) {
                        TChannel *x = run->FirstXChannel();
                        // The X channel carries the axis range in its Y limits as well as its X
                        // limits; the X branch further down reads the Y pair back.
                        x->DispMaxY = x->DispMaxX = FRangeMax[0];
                        x->DispMinY = x->DispMinX = FRangeMin[0];
                    }
            } else {
                FData->YChannels[k - 1] = id;
                for (int r = 0; r < FData->NumRuns; ++r)
                    if (TRunData *run = FData->Run(r); run && run->Slots[k - 1]) {
                        TChannel *c = run->Slots[k - 1];
                        c->DispMaxY = FRangeMax[k];
                        c->DispMinY = FRangeMin[k];
                        c->DispMaxX = FRangeMax[0];
                        c->DispMinX = FRangeMin[0];
                    }
            }
        }
    }
    for (int a = 0; a < kAxes; ++a)
        SetAxisCaption(a);
    if (OnRequestData)
        OnRequestData(this);
    if (k > 0) {
        // If no run has a channel in this slot, the range keeps its old values and the axis is
        // marked as not fixed.
        bool fixed = false;
        GetRpmGears();
        bool first = true;
        for (int r = 0; r < FData->NumRuns; ++r) {
            const TRunData *run = FData->Run(r);
            const TChannel *c = run ? run->Slots[k - 1] : nullptr;
            if (!c)
                continue;
            if (first) {
                // The first run with a channel seeds the range instead of merging, so nothing of
                // the previous channel's range survives. A finite fixed limit takes precedence
                // over the display limit.
                FRangeMin[k] = Valid(c->FixedMin) ? (fixed = true, c->FixedMin) : c->DispMinY;
                FRangeMax[k] = Valid(c->FixedMax) ? (fixed = true, c->FixedMax) : c->DispMaxY;
                first = false;
                continue;
            }
            // A later fixed limit replaces the merged one outright. With 10 to 50 from the first
            // run, then a fixed minimum of 0 and a display maximum of 80, the axis becomes 0 to 80
            // and counts as fixed.
            if (Valid(c->FixedMin)) {
                FRangeMin[k] = c->FixedMin;
                fixed = true;
            } else {
                FRangeMin[k] = std::min(FRangeMin[k], c->DispMinY);
            }
            if (Valid(c->FixedMax)) {
                FRangeMax[k] = c->FixedMax;
                fixed = true;
            } else {
                // std::max would keep a NaN held in its first argument, so a non-finite maximum is
                // replaced rather than compared.
                FRangeMax[k] = Valid(FRangeMax[k]) ? std::max(FRangeMax[k], c->DispMaxY) : c->DispMaxY;
            }
        }
        FData->FixedRange[k - 1] = fixed;
        // The view follows the new range here only when auto scaling is off.
        if (!FAutoScaling) {
            FViewMin[k] = FRangeMin[k];
            FViewMax[k] = FRangeMax[k];
            UpdateZoom();
        }
    } else {
        GetRpmGears();
        bool first = true;
        for (int r = 0; r < FData->NumRuns; ++r) {
            TRunData *run = FData->Run(r);
            TChannel *x = run ? run->FirstXChannel() : nullptr;
            if (ListView && r < ListView->topLevelItemCount() && ListView->columnCount() > 5)
                FillCorrectionColumn(ListView->topLevelItem(r), run);
            if (!x)
                continue;
            if (first) {
                // Two zero display limits mean none are set, so the channel's own extent is used:
                // display 0 and 0 with data from 2 to 90 gives 2 to 90.
                const bool disp = x->DispMaxY != 0 || x->DispMinY != 0;
                FRangeMax[0] = disp ? x->DispMaxY : x->MaxY;
                FRangeMin[0] = disp ? x->DispMinY : x->MinY;
                first = false;
                continue;
            }
            if (x->DispMaxY == 0 && x->DispMinY == 0)
                FData->ScanRun(r);
            if (x->DispMaxX > FRangeMax[0])
                FRangeMax[0] = x->DispMaxY;
            if (x->DispMinX < FRangeMin[0])
                FRangeMin[0] = x->DispMinY;
        }
        if (!FAutoScaling) {
            FViewMin[0] = FRangeMin[0];
            FViewMax[0] = FRangeMax[0];
            UpdateZoom();
        }
    }
    if (FQuickMoveBox)
        FQuickMoveBox->Draw();
    DrawGraph();
    DoLVIcons();
}

// Turns the stored channel IDs back into button tags, which are indices into ChannelIDs. If an ID
// occurs twice the last index wins; an ID that is not listed leaves its button's tag unchanged.
void TTRGraph::SetAxisBtnTags()
{
    for (int j = 0; j < FData->ChannelTotal(); ++j) {
        const int id = static_cast<int>(FData->ChannelIDs[j]);
        if (id == FData->XChannel)
            FAxisButtons[0]->Tag = j;
        for (int l = 0; l < 6; ++l)
            if (id == FData->YChannels[l])
                FAxisButtons[l + 1]->Tag = j;
    }
}

// Takes IDs in axis order, X first. A short list changes only the leading axes: a count of 2
// replaces X and the first Y axis, and the rest keep their stored IDs. Button tags are not touched
// here.
void TTRGraph::SetAxisChannels(const int *ids, int count)
{
    if (!ids)
        return;
    count = std::clamp(count, 0, kAxes);
    for (int i = 0; i < count; ++i)
        FAxisChannels[i] = ids[i];
    FData->XChannel = FAxisChannels[0];
    for (int l = 0; l < 6; ++l)
        FData->YChannels[l] = FAxisChannels[l + 1];
}

// Returns the first channel matching both ID and sub-ID, or null. The run keeps ownership.
TChannel *TTRGraph::ChannelByID(int run, int id, int subId) const
{
    const TRunData *r = FData->Run(run);
    if (!r)
        return nullptr;
    for (int j = 0; j < r->ChannelTotal(); ++j)
        if (TChannel *c = r->Channels[j].get(); c && c->SubID == subId && c->ChannelID == id)
            return c;
    return nullptr;
}

// Looks the channel up and, if it is absent, asks the host for it through OnRequestData. Success
// is recognised by the run's channel count growing; otherwise the result is null.
TChannel *TTRGraph::GetChannel(int run, int id, int subId)
{
    if (TChannel *c = ChannelByID(run, id, subId))
        return c;
    TRunData *r = FData->Run(run);
    if (!r || !OnRequestData)
        return nullptr;
    const int n = r->NumChan;
    OnRequestData(this);
    // The run is fetched again because the handler may have changed the run data.
    r = FData->Run(run);
    if (!r || r->NumChan <= n || r->ChannelTotal() == 0)
        return nullptr;
    // The last channel is taken as the one just added and stamped with the requested IDs, so that
    // the next lookup finds it without asking the host.
    TChannel *c = r->Channels[r->ChannelTotal() - 1].get();
    c->ChannelID = id;
    c->SubID = subId;
    if (c->Segments)
        c->Segments->CurrentSegment = 1;
    return c;
}
