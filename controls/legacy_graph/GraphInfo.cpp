/*
 * Builds a run with its six pens in place and looks up runs, channels and texts by index,
 * answering an index out of range with null or an empty text.
 */
#include "controls/legacy_graph/GraphInfo.h"

namespace trgraph {

TRunData::TRunData()
{
    for (auto &p : Pens)
        p = std::make_unique<TPen>();
}

TRunData::~TRunData() = default;

TSegmentTable *TRunData::AddSegmentTable()
{
    SegmentTables.push_back(std::make_unique<TSegmentTable>());
    return SegmentTables.back().get();
}

TChannel *TRunData::Channel(int j) const
{
    return j >= 0 && j < ChannelTotal() ? Channels[j].get() : nullptr;
}

TDllData::TDllData() = default;
TDllData::~TDllData() = default;

TRunData *TDllData::Run(int i) const
{
    if (i < 0 || i >= NumRuns || i >= static_cast<int>(Runs.size()))
        return nullptr;
    return Runs[i].get();
}

const std::string &TDllData::TextAt(const std::vector<std::string> &texts, int j)
{
    // Static, so the reference returned for a missing entry outlives the call.
    static const std::string kEmpty;
    return j >= 0 && j < static_cast<int>(texts.size()) ? texts[j] : kEmpty;
}

} // namespace trgraph
