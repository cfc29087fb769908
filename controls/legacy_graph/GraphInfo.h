#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/legacy_graph/LineSummary.h"
#include "platform/canvas/Canvas.h"

// The records of the run graph's data holder: one run with its channels,
// each channel with its samples and its segments (gears). A host fills them;
// the graph reads them and writes only the per-channel result fields (ranges,
// offsets, areas). These are not the run records of the run files, hence
// their own namespace.
namespace trgraph {

// The segments (gears) of one drum's channels; only the current one is
// scanned and drawn. The channels of a drum share one table, so a gear chosen
// for the drum's X channel is the gear of every curve drawn against it.
struct TSegmentTable {
    std::vector<float> CorrFactor;
    std::vector<int> FirstPoint;
    std::vector<int> LastPoint;
    int CurrentSegment = 0;
    int SegmentCount = 0;

    // Whether segment k exists in every array.
    bool HasSegment(int k) const
    {
        return k >= 0 && k < SegmentCount && k < static_cast<int>(FirstPoint.size()) &&
               k < static_cast<int>(LastPoint.size());
    }
    bool HasIndexArrays() const { return !FirstPoint.empty() && !LastPoint.empty(); }
};

struct TChannel {
    // Not owned: the table of the channel's drum, held by its run (SegmentTables).
    TSegmentTable *Segments = nullptr;
    int NumPoints = 0;
    std::vector<float> XValues; // empty: no X array
    std::vector<float> YValues; // empty: no Y array
    float MaxY = 0, MinY = 0;
    float MaxX = 0, MinX = 0;
    float XOffset = 0, YOffset = 0;
    int Axis = 0; // 0 none, 1..6, -1 released from an axis
    int ChannelID = 0;
    int SubID = 0; // 4: air/fuel ratio
    float ChannelMinSpan = 0;
    float Area = 0;
    float AreaHeight = 0;
    float AreaWidth = 0;
    float DispMaxY = 0, DispMinY = 0;
    float DispMaxX = 0, DispMinX = 0;
    float FixedMin = std::numeric_limits<float>::quiet_NaN(); // not finite: none
    float FixedMax = std::numeric_limits<float>::quiet_NaN();
    // What the drawing keeps of the samples (LineSummary); the holder's
    // ScanRun drops it, for samples rewritten in place.
    TLineCache Summary;

    // Samples both arrays hold, at most NumPoints.
    int SampleCount() const
    {
        const size_t n = std::min(XValues.size(), YValues.size());
        return static_cast<int>(std::min<size_t>(n, NumPoints > 0 ? static_cast<size_t>(NumPoints) : 0));
    }
};

// One run. It owns its channels, its segment tables and its pens; XChannels
// and Slots point into Channels, each channel's Segments into SegmentTables.
class TRunData {
public:
    TRunData();
    virtual ~TRunData();
    TRunData(const TRunData &) = delete;
    TRunData &operator=(const TRunData &) = delete;

    // One table per drum, shared by the drum's channels. Declared before
    // Channels, so that the channels go first when the run is freed.
    std::vector<std::unique_ptr<TSegmentTable>> SegmentTables;
    // A new empty table held by the run, for the channels of one drum.
    TSegmentTable *AddSegmentTable();

    bool Crossed = false;
    int NumChan = 0;
    std::vector<std::unique_ptr<TChannel>> Channels;
    std::vector<TChannel *> XChannels; // per drum; the first is the run's X channel
    std::array<TChannel *, 12> Slots{}; // s 0..5 on axis s+1; s+6 a second channel there
    std::string Title;
    std::string Info4;
    std::string Info1, Info2, Info3;
    double CondValue2 = 0;
    double CondValue1 = 0;
    double Humidity = 0;
    double CondValue3 = 0;
    int MarkerCount = 0;
    std::vector<int> Markers;
    // Pen s serves slots s and s+6; its Color is a colour slot 0..11, not an RGB value.
    std::array<std::unique_ptr<TPen>, 6> Pens;

    // Channel j when 0 <= j < NumChan and it exists, else nullptr.
    TChannel *Channel(int j) const;
    int ChannelTotal() const { return std::min(NumChan, static_cast<int>(Channels.size())); }
    TChannel *FirstXChannel() const { return XChannels.empty() ? nullptr : XChannels.front(); }
    // The markers that exist (MarkerCount clamped to the array).
    int MarkerTotal() const { return std::max(0, std::min(MarkerCount, static_cast<int>(Markers.size()))); }
};

struct TUnitInfo {
    std::string Text;
};

// The storage of the holder: runs, unit texts, the channels that can be put
// on an axis and their captions. Counts name how many entries are in use.
class TDllData {
public:
    TDllData();
    virtual ~TDllData();
    TDllData(const TDllData &) = delete;
    TDllData &operator=(const TDllData &) = delete;

    int PictureIndex = 0;
    int XChannel = 0;
    std::array<int, 12> YChannels{}; // 0..5 for Y axes 1..6
    int NumRuns = 0;
    std::vector<std::unique_ptr<TRunData>> Runs;
    int UnitCount = 0;
    std::vector<std::unique_ptr<TUnitInfo>> Units;
    int ChannelCount = 0;
    std::vector<uint32_t> ChannelIDs; // 0x10000 and above carry an instance in the high 16 bits
    std::vector<std::string> ChannelNames;
    std::vector<std::string> ChannelCaptions;
    std::vector<std::string> ChannelAbbrevs;
    std::array<std::vector<bool>, 7> AxisChannelAllowed;

    // Run i when 0 <= i < NumRuns and it exists, else nullptr.
    TRunData *Run(int i) const;
    // Selectable channels that have an ID (ChannelCount clamped to the array).
    int ChannelTotal() const { return std::max(0, std::min(ChannelCount, static_cast<int>(ChannelIDs.size()))); }
    // Entry j of a caption array, or an empty text when it is missing.
    static const std::string &TextAt(const std::vector<std::string> &texts, int j);
};

} // namespace trgraph
