// What the graph view hands to the print preview: the graph, the settings
// key and one entry per run row with its line's pen and its texts.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/HXR_Core.h"
#include "core/GenericChannel.h"
#include "controls/graph/TAdvancedGraph.h"
#include "hardware/CorrectionStandard.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "runs/preview/TPreviewForm.h"
#include "views/TAppGraphView.h"

namespace {
const char *const kPrintPreviewKey = "\\Software\\Velmora Research Inc.\\HXR\\Print Preview";

// Cuts at the first underscore only: "Run1_Power" gives "Power" and "A_B_C" gives "B_C". A name
// without an underscore comes back whole.
std::string ChannelOf(const std::string &name)
{
    const size_t underscore = name.find('_');
    return underscore == std::string::npos ? name : name.substr(underscore + 1);
}
} // namespace

// Each row that has a line adds exactly one entry to every text list, even when its run is
// missing, so one index means the same run in all the lists and in RunPens. An early exit added
// halfway through the loop body would break that pairing.
void TAppGraphView::FillPreviewRunInfo(TPreviewForm &preview)
{
    const RunRowTable table = BuildRunRows();
    const std::string standard = CorrectionStandard(core ? core->GetCorrectionStandard() : 1).name;
    int filled = 0;
    for (const auto &row : table) {
        // The first axis with a line stands for the whole row and supplies its pen and run. A row
        // without lines is skipped before filled grows, so it leaves no gap.
        int first = -1;
        for (int axis = 0; axis < kAxisCount && first < 0; ++axis)
            if (row[static_cast<size_t>(axis)])
                first = axis;
        if (first < 0)
            continue;
        TLineData *s = row[static_cast<size_t>(first)];
        // The pen is passed by address, so the line must outlive the preview. Rows past the end of
        // RunPens still get their texts.
        if (filled < static_cast<int>(preview.RunPens.size()))
            preview.RunPens[static_cast<size_t>(filled)] = &s->Pen;
        ++filled;
        auto *item = static_cast<ReplayItem *>(s->UserData);
        const ReplayFile *run = item ? item->file : nullptr;
        // Paths are UTF-8; the preview's texts are in the code page of every text.
        preview.RunNames.Add(run ? Utf8ToCp1252(run->path) : std::string());
        preview.RunTitles.Add(run ? run->title : std::string());
        preview.RunNotes.Add(run ? run->notes : std::string());
        // Zero air pressure counts as no recorded conditions. Temperature goes from Celsius to
        // Fahrenheit: 25 * 1.8 + 32 = 77. The degree sign is a separate literal because a
        // following F would be read as another hex digit of the escape.
        if (run && run->airPressure != 0.0)
            preview.RunConditions.Add(FormatFloat("0.##", run->airTemperature * 1.8 + 32.0) + " \xB0" + "F, " +
                                      FormatFloat("0.##", run->airPressure) + " in.-Hg, Humidity: " +
                                      FormatFloat("0.##", run->humidity) + " %, " + standard + ": " +
                                      FormatFloat("0.##", run->correctionFactor));
        else
            preview.RunConditions.Add("No Conditions");
        std::string max;
        // Axes before first are already known to be empty.
        for (int axis = first; axis < kAxisCount; ++axis) {
            TLineData *line = row[static_cast<size_t>(axis)];
            if (!line)
                continue;
            line->FindMinMax();
            if (!max.empty())
                max += ", ";
            max += "Max " + ChannelOf(line->Name) + " = " + MaxText(line->GetYMax());
        }
        preview.RunMaxValues.Add(max);
    }
    AdvancedGraph1->update();
}

void TAppGraphView::PrintPreviewExecute()
{
    TPreviewForm preview(this);
    FillPreviewRunInfo(preview);
    preview.Graph = AdvancedGraph1;
    preview.RegistryKey = kPrintPreviewKey;
    preview.ShowModal();
}

void TAppGraphView::UpdateBottomTitle()
{
    if (!AdvancedGraph1)
        return;
    // The dyno models the shown runs were recorded on, each once.
    std::vector<std::string> designations;
    for (int i = 0; i < MenuChannels.Count(); ++i) {
        GenericChannel *channel = MenuChannels.Get(i);
        if (!channel)
            continue;
        const ReplayItem *item = nullptr;
        {
            std::lock_guard lock(*channel);
            item = GetReplayItem(channel);
        }
        const ReplayFile *run = item ? item->file : nullptr;
        if (!run || run->dynoDesignation.empty())
            continue;
        // Designations keep the order in which they first appear: A, B, A ends up as "A, B".
        if (std::find(designations.begin(), designations.end(), run->dynoDesignation) == designations.end())
            designations.push_back(run->dynoDesignation);
    }
    // Stays empty when no run names a dyno, which clears a title set earlier.
    std::string title;
    if (!designations.empty()) {
        title = "As tested on a Velmora ";
        for (size_t i = 0; i < designations.size(); ++i)
            title += (i ? ", " : "") + designations[i];
    }
    AdvancedGraph1->SetBottomTitle(title);
    AdvancedGraph1->update();
}
