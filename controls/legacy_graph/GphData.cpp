/*
 * Gives guarded access to runs and their channels and works out the value ranges for drawing. Most
 * accessors look the run up through Run and answer zero, null or nothing done when it is absent.
 * Ranges come in two stages: ScanRun stores the limits of the current segment in each slot
 * channel, then ScanAxes merges those limits over all runs into the axis arrays. After samples or
 * the current segment change, ScanRun must therefore come before ScanAxes.
 */
#include "controls/legacy_graph/GphData.h"

#include <cmath>
#include <limits>

namespace trgraph {

namespace {

// Start value of the searches below: any finite sample replaces it, and a limit still infinite
// afterwards shows that none was found.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Max and min that keep the first operand on ties.
float Max(float a, float b) { return b > a ? b : a; }
float Min(float a, float b) { return b < a ? b : a; }

} // namespace

TGphData::TGphData() = default;
TGphData::~TGphData() = default;

// Changes the count only; the Runs list itself is not resized here.
void TGphData::SetNumRuns(int n)
{
    if (n != NumRuns)
        NumRuns = n;
}

int TGphData::GetNumChan(int run) const
{
    const TRunData *r = Run(run);
    return r ? r->NumChan : 0;
}

void TGphData::SetNumChan(int run, int n)
{
    if (TRunData *r = Run(run))
        r->NumChan = n;
}

int TGphData::GetNumPoints(int run, int ch) const
{
    const TRunData *r = Run(run);
    const TChannel *c = r ? r->Channel(ch) : nullptr;
    return c ? c->NumPoints : 0;
}

void TGphData::SetNumPoints(int run, int ch, int n)
{
    TRunData *r = Run(run);
    if (TChannel *c = r ? r->Channel(ch) : nullptr)
        c->NumPoints = n;
}

float TGphData::GetAxisMax(int i) const { return i >= 0 && i <= 6 ? AxisMax[i] : 0; }
float TGphData::GetAxisMin(int i) const { return i >= 0 && i <= 6 ? AxisMin[i] : 0; }

// The run keeps ownership of the pen, so the pointer must not be used after the run is removed.
TPen *TGphData::GetPen(int run, int s) const
{
    if (s < 0 || s >= 6)
        return nullptr;
    const TRunData *r = Run(run);
    return r ? r->Pens[s].get() : nullptr;
}

int TGphData::GetChannelAxis(int run, int j) const
{
    const TRunData *r = Run(run);
    const TChannel *c = r ? r->Channel(j) : nullptr;
    return c ? c->Axis : 0;
}

// Axis 0 asks whether any channel has a Y axis at all; another number asks for that very axis.
bool TGphData::AxisInUse(int a) const
{
    for (int i = 0; i < NumRuns; ++i) {
        const TRunData *r = Run(i);
        if (!r)
            continue;
        for (int j = 0; j < r->ChannelTotal(); ++j) {
            const TChannel *c = r->Channels[j].get();
            if (c && (a != 0 ? c->Axis == a : c->Axis > 0))
                return true;
        }
    }
    return false;
}

// Later runs move down by one index, so indices held elsewhere must be adjusted.
bool TGphData::RemoveRun(int i)
{
    if (!Run(i))
        return false;
    Runs.erase(Runs.begin() + i);
    --NumRuns;
    return true;
}

bool TGphData::ValidValue(double x) { return std::isfinite(x); }

void TGphData::ScanRun(int run)
{
    TRunData *r = Run(run);
    if (!r)
        return;
    // A host scans a run after it has filled or changed its samples: what
    // the drawing kept of them is taken again.
    for (const std::unique_ptr<TChannel> &c : r->Channels)
        if (c)
            c->Summary.Clear();
    for (TChannel *c : r->Slots)
        if (c)
            c->Summary.Clear();
    const TChannel *xc = r->FirstXChannel();
    for (TChannel *c : r->Slots) {
        // A channel skipped here or for lack of a current segment keeps the limits it had.
        if (!c || !c->Segments || c->XValues.empty() || c->YValues.empty())
            continue;
        const TSegmentTable &seg = *c->Segments;
        const int k = seg.CurrentSegment;
        if (!seg.HasSegment(k))
            continue;
        float maxY = -kInf, minY = kInf, maxX = -kInf, minX = kInf;
        // Segment bounds are cut to the samples present: a last point of 500 with 300 samples
        // becomes 299.
        const int last = std::min(seg.LastPoint[k], c->SampleCount() - 1);
        for (int j = std::max(0, seg.FirstPoint[k]); j <= last; ++j) {
            const float y = c->YValues[j];
            const float x = c->XValues[j];
            // A sample counts only as a finite pair, so a bad X also drops its Y.
            if (!ValidValue(y) || !ValidValue(x))
                continue;
            maxY = Max(maxY, y);
            minY = Min(minY, y);
            maxX = Max(maxX, x);
            minX = Min(minX, x);
        }
        const float yMax = ValidValue(maxY) ? maxY : 100.0f;
        const float yMin = ValidValue(minY) ? minY : 0.0f;
        float xMax = 100.0f, xMin = 0.0f;
        // Without a finite X in the segment, the limits of the run's first X channel serve, and
        // failing those 0 to 100.
        if (ValidValue(maxX))
            xMax = maxX;
        else if (xc && ValidValue(xc->MaxY))
            xMax = xc->MaxY;
        if (ValidValue(minX))
            xMin = minX;
        else if (xc && ValidValue(xc->MinY))
            xMin = xc->MinY;
        // A finite fixed limit overrides the measured one; each end is decided separately.
        c->MaxY = ValidValue(c->FixedMax) ? c->FixedMax : yMax;
        c->MinY = ValidValue(c->FixedMin) ? c->FixedMin : yMin;
        c->MaxX = xMax;
        c->MinX = xMin;
    }
}

void TGphData::ScanAxes()
{
    float span = kInf;
    AxisMax.fill(-kInf);
    AxisMin.fill(kInf);
    for (int i = 0; i < NumRuns; ++i) {
        const TRunData *r = Run(i);
        if (!r)
            continue;
        for (int k = 0; k < 12; ++k) {
            const TChannel *c = r->Slots[k];
            if (!c || c->XValues.empty())
                continue;
            // Slots six apart share a Y axis: 0 and 6 belong to axis 1, 5 and 11 to axis 6.
            const int a = k % 6 + 1;
            // A fixed limit does not cap the axis: a channel fixed at 50 beside one reaching 80
            // gives 80.
            AxisMax[a] = Max(AxisMax[a], ValidValue(c->FixedMax) ? c->FixedMax : c->MaxY);
            AxisMin[a] = Min(AxisMin[a], ValidValue(c->FixedMin) ? c->FixedMin : c->MinY);
            AxisMax[0] = Max(AxisMax[0], c->MaxX);
            AxisMin[0] = Min(AxisMin[0], c->MinX);
            span = Min(span, c->ChannelMinSpan);
        }
    }
    // MinSpan is thus never zero or infinite, even with no channels.
    MinSpan = !ValidValue(span) || span == 0 ? 0.01f : span;
    for (int a = 0; a < 7; ++a) {
        if (!ValidValue(AxisMin[a]))
            AxisMin[a] = 0;
        if (!ValidValue(AxisMax[a]))
            AxisMax[a] = 100;
        // An axis holding only zeros would have no extent, so it gets 0 to 100.
        if (AxisMin[a] == 0 && AxisMax[a] == 0)
            AxisMax[a] = 100;
    }
}

} // namespace trgraph
