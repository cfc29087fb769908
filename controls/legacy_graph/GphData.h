#pragma once

#include <array>

#include "controls/legacy_graph/GraphInfo.h"
#include "platform/vcl/Events.h"

namespace trgraph {

// What the run graph draws: the runs and the value ranges of its seven axes
// (0 = X, 2g+1 / 2g+2 = left / right Y axis of graph g). The holder never
// fires its own events: the host that fills it fires OnAddRun after it has
// appended a run and raised NumRuns, and OnClearRuns after it has emptied
// the runs. User-interface thread only.
class TGphData : public TDllData {
public:
    TGphData();
    ~TGphData() override;

    std::array<float, 7> AxisMax{};
    std::array<float, 7> AxisMin{};
    float BufferPercent = 0;
    TNotifyEvent OnAddRun;
    TNotifyEvent OnClearRuns;
    TNotifyEvent OnRequestData;
    std::array<int, 7> AxisSelection{};
    std::array<bool, 12> FixedRange{}; // entry a-1 for Y axis a
    float MinSpan = 0.01f;

    int GetNumRuns() const { return NumRuns; }
    void SetNumRuns(int n);
    int GetNumChan(int run) const;
    void SetNumChan(int run, int n);
    int GetNumPoints(int run, int ch) const;
    void SetNumPoints(int run, int ch, int n);
    float GetAxisMax(int i) const;
    float GetAxisMin(int i) const;
    TPen *GetPen(int run, int s) const;
    int GetChannelAxis(int run, int j) const;
    bool AxisInUse(int a) const;
    bool RemoveRun(int i);
    static bool ValidValue(double x);

    // Ranges of the current segment of every slot channel of one run.
    void ScanRun(int run);
    // Ranges of every axis over all runs, and MinSpan.
    void ScanAxes();
};

} // namespace trgraph
