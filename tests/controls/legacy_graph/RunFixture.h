#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "controls/legacy_graph/GphData.h"

namespace legacygraphtest {

// The segment table of one drum of the run, one segment over n samples.
inline trgraph::TSegmentTable *AddDrum(trgraph::TRunData &run, int n)
{
    trgraph::TSegmentTable *t = run.AddSegmentTable();
    t->CorrFactor = {1.0f};
    t->FirstPoint = {0};
    t->LastPoint = {n - 1};
    t->SegmentCount = 1;
    return t;
}

// A channel of n samples, X = i * xStep, Y = f(i), on the drum whose table is given.
inline std::unique_ptr<trgraph::TChannel> MakeChannel(int n, const std::function<float(int)> &y,
                                                      trgraph::TSegmentTable *segments, float xStep = 1.0f,
                                                      int axis = 1)
{
    auto c = std::make_unique<trgraph::TChannel>();
    c->NumPoints = n;
    c->XValues.resize(n);
    c->YValues.resize(n);
    for (int i = 0; i < n; ++i) {
        c->XValues[i] = i * xStep;
        c->YValues[i] = y(i);
    }
    c->Axis = axis;
    c->ChannelMinSpan = 0.01f;
    c->Segments = segments;
    return c;
}

// A run of one drum: an X channel and one channel per given axis (slots
// axis-1), all on the drum's one segment table.
inline std::unique_ptr<trgraph::TRunData> MakeRun(int n, const std::vector<int> &axes,
                                                  const std::function<float(int, int)> &y, float xStep = 1.0f)
{
    auto r = std::make_unique<trgraph::TRunData>();
    trgraph::TSegmentTable *drum = AddDrum(*r, n);
    auto x = MakeChannel(n, [&](int i) { return i * xStep; }, drum, xStep, 0);
    r->XChannels.push_back(x.get());
    r->Channels.push_back(std::move(x));
    for (int a : axes) {
        auto c = MakeChannel(n, [&](int i) { return y(a, i); }, drum, xStep, a);
        r->Slots[a - 1] = c.get();
        r->Channels.push_back(std::move(c));
    }
    r->NumChan = static_cast<int>(r->Channels.size());
    return r;
}

// Appends a run the way a host does: store it, raise NumRuns, fire OnAddRun.
inline void AddRun(trgraph::TGphData &data, std::unique_ptr<trgraph::TRunData> run, bool fire = true)
{
    data.Runs.push_back(std::move(run));
    data.SetNumRuns(static_cast<int>(data.Runs.size()));
    data.ScanRun(data.NumRuns - 1);
    if (fire && data.OnAddRun)
        data.OnAddRun(nullptr);
}

// Selectable channels: ID 1 X ("Speed"), 2 and 3 Y ("Power", "Torque").
inline void AddChannelList(trgraph::TGphData &data)
{
    data.ChannelIDs = {0, 1, 2, 3};
    data.ChannelNames = {"None", "Speed", "Power", "Torque"};
    data.ChannelCaptions = {"None", "Speed km/h", "Power kW", "Torque Nm"};
    data.ChannelAbbrevs = {"-", "Spd", "Pwr", "Trq"};
    data.ChannelCount = 4;
    data.XChannel = 1;
    data.YChannels[0] = 2;
    data.YChannels[1] = 3;
}

} // namespace legacygraphtest
