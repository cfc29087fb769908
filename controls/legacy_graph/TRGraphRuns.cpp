// Runs taken from the data holder, the optional run list and the axis captions.
#include "controls/legacy_graph/TRGraph.h"
#include "platform/text/Text.h"

#include <cstdio>

#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

using trgraph::TChannel;
using trgraph::TGphData;
using trgraph::TRunData;

namespace {

// "%.2F" of the class library, printed with a '.'.
std::string TwoDecimals(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

QString Text(const std::string &s) { return FromCp1252(s); }

// The correction factor of a run's X channel, or "N/A".
std::string CorrectionText(const TRunData *run)
{
    const TChannel *x = run ? run->FirstXChannel() : nullptr;
    if (x && x->Segments) {
        const int k = x->Segments->CurrentSegment;
        if (k >= 0 && k < static_cast<int>(x->Segments->CorrFactor.size())) {
            const float cf = x->Segments->CorrFactor[k];
            // A factor of exactly 1 is shown as "N/A", while 1.001 passes the test and prints as
            // "1.00".
            if (TGphData::ValidValue(cf) && cf != 1.0f)
                return TwoDecimals(cf);
        }
    }
    return "N/A";
}

} // namespace

// Takes ownership of the holder and releases the previous one. Null leaves the current holder in
// place. Passing the same holder must do nothing, since reset would delete the object it is about
// to keep. The events are installed again because they belong to the holder.
void TTRGraph::SetData(TGphData *holder)
{
    if (!holder || holder == FData.get())
        return;
    FData.reset(holder);
    InstallHolderEvents();
    FRunCount = FData->NumRuns;
}

void TTRGraph::GetPermissions()
{
    if (OnRequestPermissions)
        OnRequestPermissions(this, FData.get());
}

void TTRGraph::FillCorrectionColumn(QTreeWidgetItem *item, const TRunData *run) const
{
    item->setText(5, Text(CorrectionText(run)));
}

// Expects the new run to be the last one in the holder already. It gives the run the lowest free
// colour slot, adds its list row, ties the axis buttons to channels and sets the ranges. Returning
// early leaves FRunCount as it was.
void TTRGraph::NewRun(QObject *)
{
    if (FData->NumRuns > kMaxRuns || FData->NumRuns < 1)
        return;
    // A run beyond the free colour slots is not shown either.
    int slot = -1;
    for (int i = 0; i < kColorSlots && slot < 0; ++i)
        if (FColorFree[i])
            slot = i;
    if (slot < 0)
        return;
    FRunCount = FData->NumRuns;
    GetPermissions();
    if (OnRequestData)
        OnRequestData(this);
    // Fetched after the callbacks, which may have changed the data.
    TRunData *run = FData->Run(FRunCount - 1);
    if (ListView && run) {
        ListView->setUpdatesEnabled(false);
        auto *item = new QTreeWidgetItem(ListView);
        // The row holds a bare pointer to the run and does not own it, so the row has to go when
        // the run is removed, as DeleteRun does.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(run)));
        item->setText(0, Text(run->Title));
        item->setText(1, Text(run->Info1));
        item->setText(2, Text(run->Info2));
        item->setText(3, Text(run->Info3));
        item->setText(4, Text(run->Info4));
        FillCorrectionColumn(item, run);
        ListView->setUpdatesEnabled(true);
    }
    if (run) {
        // The six pens form three pairs, one per plot. They share the run's colour slot, and the
        // two of a pair differ by line style.
        for (int p = 0; p < 6; p += 2) {
            if (run->Pens[p]) {
                run->Pens[p]->Color = slot;
                run->Pens[p]->Style = FLineStyles[slot][0];
            }
            if (run->Pens[p + 1]) {
                run->Pens[p + 1]->Color = slot;
                run->Pens[p + 1]->Style = FLineStyles[slot][1];
            }
        }
    }
    FColorFree[slot] = false;
    // A button's Tag is the position in the channel list, not the ID: if the X channel's ID stands
    // at index 3, button 0 gets 3. Y channel l belongs to button l + 1.
    for (int j = 0; j < FData->ChannelTotal(); ++j) {
        const auto id = static_cast<int>(FData->ChannelIDs[j]);
        if (id == FData->XChannel)
            FAxisButtons[0]->Tag = j;
        for (int l = 0; l < 6; ++l)
            if (id == FData->YChannels[l])
                FAxisButtons[l + 1]->Tag = j;
    }
    // The full range is taken from the data at the first run; later runs do not change it here.
    if (FRunCount == 1) {
        FData->ScanAxes();
        for (int k = 0; k < kAxes; ++k) {
            FRangeMax[k] = FData->AxisMax[k];
            FRangeMin[k] = FData->AxisMin[k];
        }
    }
    if (!FAutoScaling) {
        FViewMax = FRangeMax;
        FViewMin = FRangeMin;
        UpdateZoom();
    }
    DoLVIcons();
}

void TTRGraph::RunsCleared(QObject *)
{
    if (OnRequestData)
        OnRequestData(this);
    if (ListView)
        ListView->clear();
    // Tag 0 makes SetAxisCaption blank the caption and return the axis to 0 to 100.
    for (int a = 0; a < kAxes; ++a) {
        FAxisButtons[a]->Tag = 0;
        SetAxisCaption(a);
    }
    FRunCount = 0;
    // With no run left every colour slot is free again, so the next runs
    // start at the first colours instead of running out after twelve.
    FColorFree.fill(true);
}

void TTRGraph::DeleteRun(int index)
{
    const TRunData *run = FData->Run(index);
    if (run) {
        // Read before RemoveRun, after which the run may no longer exist.
        const int slot = run->Pens[0] ? run->Pens[0]->Color : 0;
        if (FData->RemoveRun(index)) {
            if (SlotColorValid(slot))
                FColorFree[slot] = true;
            // Rows and runs share their index, so both must be removed together. takeTopLevelItem
            // hands the row to the caller, hence the delete.
            if (ListView && index < ListView->topLevelItemCount())
                delete ListView->takeTopLevelItem(index);
            FRunCount = FData->NumRuns;
        }
    }
    if (FData->NumRuns == 0)
        RunsCleared(this);
    GetPermissions();
    DoLVIcons();
}

void TTRGraph::RunSelected(QObject *sender, QTreeWidgetItem *item, bool selected)
{
    if (!item)
        return;
    const int i = item->treeWidget() ? item->treeWidget()->indexOfTopLevelItem(item) : -1;
    // A running timer is not restarted, so several selection changes in a row end in one redraw by
    // ListViewTimerTimer.
    if (FListViewTimer && !FListViewTimer->isActive())
        FListViewTimer->start();
    if (TRunData *run = FData->Run(i)) {
        // Selection thickens the pens of the axes the run's channels use, leaving wider ones
        // alone. Channels with axis 0 or -1 have no pen and are passed over.
        if (selected) {
            for (int c = 0; c < run->ChannelTotal(); ++c) {
                const int a = run->Channels[c] ? run->Channels[c]->Axis : 0;
                if (a > 0 && a <= 6 && run->Pens[a - 1] && run->Pens[a - 1]->Width < 2)
                    run->Pens[a - 1]->Width = 2;
            }
        } else {
            for (int c = 0; c < std::min(run->NumChan, 6); ++c)
                if (run->Pens[c])
                    run->Pens[c]->Width = 1;
        }
    }
    if (FPrevSelectItem)
        FPrevSelectItem(sender, item, selected);
}

void TTRGraph::ListViewTimerTimer(QObject *)
{
    if (ListView && FListViewTimer && FListViewTimer->isActive()) {
        // Stopping the timer makes it fire once per start.
        FListViewTimer->stop();
        ListView->setUpdatesEnabled(false);
        DrawGraph();
        ListView->setUpdatesEnabled(true);
    }
}

// Builds a 16 by 16 icon per run: the left half in the first pen's colour, the right half in the
// second's, with a diagonal if the run is crossed. It reads the pens, so callers set their colours
// first.
void TTRGraph::DoLVIcons()
{
    if (!FRunIconsExist)
        return;
    FRunIcons.clear();
    TBitmap icon(16, 16);
    for (int i = 0; i < FRunCount; ++i) {
        const TRunData *run = FData->Run(i);
        if (!run || !run->Pens[0] || !run->Pens[1])
            continue;
        TCanvas &c = icon.Canvas();
        c.Pen = TPen{};
        c.Brush.Style = bsSolid;
        c.Brush.Color = FLineColors[SafeSlot(run->Pens[0]->Color)][0];
        c.FillRect(Rect(0, 0, 8, 16));
        c.Brush.Color = FLineColors[SafeSlot(run->Pens[1]->Color)][1];
        c.FillRect(Rect(8, 0, 16, 16));
        c.Brush.Color = clBlack;
        c.FrameRect(Rect(0, 0, 16, 16));
        if (run->Crossed) {
            c.MoveTo(0, 0);
            c.LineTo(16, 16);
        }
        // The same bitmap is painted again for the next run, so a copy of its own is stored.
        FRunIcons.push_back(icon.Image().copy());
        if (ListView && i < ListView->topLevelItemCount())
            ListView->topLevelItem(i)->setIcon(0, QIcon(QPixmap::fromImage(FRunIcons.back())));
    }
}

// Does nothing while the graph is not visible, and still returns true.
bool TTRGraph::ReInit()
{
    if (!m_visible)
        return true;
    if (FUsePicture) {
        // The pictures are the host's; without one nothing is loaded.
        QImage picture(QStringLiteral(":/SMILE%1").arg(FData->PictureIndex));
        if (!picture.isNull())
            FPicture.LoadFromImage(picture);
    }
    LoadStrings();
    DoLVIcons();
    DrawGraph();
    return true;
}

// --- axis captions ---

bool TTRGraph::ValidAxes() const
{
    // Channel 0 means none. Lines can be drawn once X and at least one Y channel are chosen.
    if (FData->XChannel == 0)
        return false;
    for (int l = 0; l < 6; ++l)
        if (FData->YChannels[l] != 0)
            return true;
    return false;
}

void TTRGraph::SetAxisCaption(int axis)
{
    if (axis < 0 || axis >= kAxes)
        return;
    TAxisButton *b = FAxisButtons[axis];
    if (b->Tag < 0 || b->Tag >= FData->ChannelTotal())
        b->Tag = 0;
    const int t = b->Tag;
    if (axis > 0) {
        // Detaches the channels that used this axis by setting their axis to -1, so the former
        // choice no longer claims it.
        for (int r = 0; r < FRunCount; ++r)
            if (TRunData *run = FData->Run(r))
                for (int s = 0; s < 6; ++s)
                    if (run->Slots[s] && run->Slots[s]->Axis == axis)
                        run->Slots[s]->Axis = -1;
    }
    FData->AxisSelection[axis] = t;
    // With no channel list the caption is blank rather than read past the list.
    const std::string &caption = TGphData::TextAt(FData->ChannelCaptions, t);
    if (t < 1) {
        b->SetCaption(" " + caption + " ");
        // An axis without a channel gets 0 to 100, so its span is not zero when the plot is
        // scaled.
        FViewMax[axis] = FRangeMax[axis] = 100;
        FViewMin[axis] = FRangeMin[axis] = 0;
    } else {
        std::string text = " " + caption;
        const uint32_t id = FData->ChannelIDs[t];
        // Caption "RPM" with ID 0x10007 becomes " RPM - 2 "; an ID below 0x10000 gets no number.
        if (id >= 0x10000)
            text += " - " + std::to_string(id / 0x10000 + 1) + " ";
        b->SetCaption(text);
    }
}
