// "Show All" of the histogram view over a one-hour run of 40 channels (one
// sample every 50 ms each, 72 000 a channel), as a ratio against the same
// placing done plainly in the same run: each data sample's axis values read
// at its time, its cell found among the table's headers by a binary search,
// the cell's count and mean kept, and the changed cells' texts made once:
//   ratio_show_all : the whole run accumulated into the table / the plain placing
//   ratio_show_all_vs_open : the same / the run file loaded into its channels once
// The per-sample trace lines go to a quiet sink, as they do without a debugger.
// Run by hand: build-rel/bench/hxr_views_bench

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMdiArea>

#include <benchmark/benchmark.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TPanelButton.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "documents/KVFileRunFile8.h"
#include "platform/forms/TForm.h"
#include "platform/trace/Trace.h"
#include "runs/DIReplay.h"
#include "core/ThreadSafe.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "views/HistogramTable.h"
#include "views/TAppHistogramView.h"

#include "bench/views/ViewsBenchSupport.h"

namespace {

constexpr int kChannels = 40;
constexpr double kStepMs = 50.0;
constexpr int kSamples = static_cast<int>(3600 * 1000 / kStepMs);

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::filesystem::path Folder()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = std::filesystem::temp_directory_path() / "hxr-views-bench";
        std::filesystem::create_directories(d / "app");
        std::filesystem::create_directories(d / "settings");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / "hxr-views-bench", ec);
        });
        return d;
    }();
    return dir;
}

// Channel 0 the data (air/fuel), 1 throttle, 2 engine speed, the rest filler.
double Value(int channel, double t)
{
    switch (channel) {
    case 0:
        return 13.0 + std::sin(t / 900.0);
    case 1:
        return 50.0 + 48.0 * std::sin(t / 1700.0);
    case 2:
        return 4500.0 + 2000.0 * std::sin(t / 23000.0);
    default:
        return channel + t * 1e-4;
    }
}

std::filesystem::path RunFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = Folder() / "hour.kvl";
        KVFileRunFile8 file;
        for (int c = 0; c < kChannels; ++c) {
            GenericChannel ch;
            ch.Name = c == 0 ? "Air/Fuel" : c == 1 ? "Throttle" : c == 2 ? "Engine Speed" : "Channel " + std::to_string(c);
            ch.ChanID.Kind = 10;
            ch.ChanID.ParamID = static_cast<uint32_t>(c + 1);
            ch.SetHistoryLimit(0);
            for (int i = 0; i < kSamples; ++i) {
                GenericSample s{Value(c, i * kStepMs), i * kStepMs};
                ch.AddSample(&s);
            }
            file.WriteChannel(static_cast<uint16_t>(c), ch);
        }
        file.SetChannelCount(kChannels);
        file.SetLogTimes(0, kSamples * kStepMs);
        file.Save(p);
        return p;
    }();
    return path;
}

// The placing of "Show All" done plainly, on the same recordings and headers.
struct PlainPlacing {
    std::vector<double> columns, rows; // ascending header values
    std::vector<int> counts;
    std::vector<double> means;
    std::vector<std::string> texts;
    int placed = 0;

    int percent = 90;

    // The cell of the header a value lies on or near (within the view's
    // share of half the step), -1 for none: a value between two cells'
    // reach is placed nowhere, as the view does.
    int Cell(const std::vector<double> &h, double v) const
    {
        const size_t k = static_cast<size_t>(std::lower_bound(h.begin(), h.end(), v) - h.begin());
        if (k < h.size() && h[k] == v)
            return static_cast<int>(k);
        if (k == 0 || k == h.size())
            return -1;
        const double lower = h[k - 1], upper = h[k];
        const double tolerance = (upper - lower) * 0.5 * percent / 100.0;
        if (v >= upper - tolerance)
            return static_cast<int>(k);
        if (lower < v && v <= lower + tolerance)
            return static_cast<int>(k - 1);
        return -1;
    }
    void Run(const std::vector<GenericSample> &data, const std::vector<GenericSample> &xs,
             const std::vector<GenericSample> &ys)
    {
        const size_t nc = columns.size(), nr = rows.size();
        counts.assign(nc * nr, 0);
        means.assign(nc * nr, 0.0);
        texts.assign(nc * nr, std::string());
        placed = 0;
        size_t xi = 0, yi = 0;
        for (const GenericSample &s : data) {
            while (xi < xs.size() && xs[xi].time < s.time)
                ++xi;
            while (yi < ys.size() && ys[yi].time < s.time)
                ++yi;
            if (xi >= xs.size() || yi >= ys.size())
                break;
            const int c = Cell(columns, HistogramTable::RoundTo2(xs[xi].value));
            const int r = Cell(rows, HistogramTable::RoundTo2(ys[yi].value));
            if (c < 0 || r < 0 || !std::isfinite(s.value))
                continue;
            const size_t k = static_cast<size_t>(c) * nr + static_cast<size_t>(r);
            const int n = ++counts[k];
            means[k] += (s.value - means[k]) / n;
            ++placed;
        }
        for (size_t k = 0; k < counts.size(); ++k)
            if (counts[k] > 0)
                texts[k] = std::to_string(std::round(means[k] * 100.0) / 100.0);
        benchmark::DoNotOptimize(texts.data());
    }
};

void BM_RatioShowAllVsPlainPlacing(benchmark::State &state)
{
    // The process's one application object; the graph benchmarks' scene
    // (and its core) goes first.
    viewsbench::DropScene();
    viewsbench::App();
    setenv("HXR_APP_DIR", (Folder() / "app").c_str(), 1);
    setenv("HXR_SETTINGS_DIR", (Folder() / "settings").c_str(), 1);
    const std::filesystem::path path = RunFile();

    auto core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    core->Initialize(nullptr);
    QMdiArea area;
    area.resize(1000, 700);
    TForm::SetMDIArea(&area);
    {
        DIReplay replay(core.get());
        ReplayFile record;
        record.path = path.string();
        record.fileNumber = 1;
        record.stopTime = static_cast<int32_t>(kSamples * kStepMs);
        double openSeconds = 0.0;
        {
            const auto o0 = Clock::now();
            KVFileRunFile8 file;
            file.FileName = path;
            std::vector<std::unique_ptr<GenericChannel>> channels;
            if (file.LoadChannels(channels) != 0)
                state.SkipWithError("the run file did not open");
            openSeconds = Seconds(o0, Clock::now());
            for (auto &channel : channels) {
                channel->Name = "RP1_" + channel->Name;
                replay.AddChannel(channel.get(), &record);
            }
        }
        TAppHistogramView view;
        view.SelectFile(record.path);
        view.ShowChannelPopup = [](QMenu *) {};
        // Throttle across, engine speed down, air/fuel in the cells.
        view.chooseFor = 0;
        view.XAxisButton->SetCaption("Throttle");
        view.BuildHistogram();
        view.chooseFor = 1;
        view.YAxisButton->SetCaption("Engine Speed");
        view.BuildHistogram();

        PlainPlacing plain;
        std::vector<GenericSample> dataSamples, xSamples, ySamples;
        {
            ThreadSafeGuard guard(*core, "HistogramBench");
            for (auto [channel, to] : {std::pair{view.dataChannel, &dataSamples}, std::pair{view.xChannel, &xSamples},
                                       std::pair{view.yChannel, &ySamples}})
                if (channel)
                    if (ReplayItem *item = GetReplayItem(channel))
                        *to = item->samples;
        }
        if (dataSamples.empty() || xSamples.empty() || ySamples.empty())
            state.SkipWithError("the histogram's channels have no recording");
        {
            auto headers = [](const std::vector<std::string> &texts) {
                return HistogramTable::ParseHeaders(texts).values;
            };
            std::vector<std::string> top, side;
            for (int c = 1; c < view.KVCustomStringGrid1->GetColCount(); ++c)
                top.push_back(view.KVCustomStringGrid1->GetCell(c, 0));
            for (int r = 1; r < view.KVCustomStringGrid1->GetRowCount(); ++r)
                side.push_back(view.KVCustomStringGrid1->GetCell(0, r));
            plain.columns = headers(top);
            plain.rows = headers(side);
            plain.percent = view.percent;
        }
        const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
        std::vector<double> ratios;
        std::vector<double> times;
        TraceSink previous = SetTraceSink([](std::string_view) {});
        for (auto _ : state) {
            const auto t0 = Clock::now();
            plain.Run(dataSamples, xSamples, ySamples);
            const auto t1 = Clock::now();
            view.AccumulateAll();
            const auto t2 = Clock::now();
            state.SetIterationTime(Seconds(t1, t2));
            ratios.push_back(Seconds(t1, t2) / Seconds(t0, t1));
            times.push_back(Seconds(t1, t2));
        }
        SetTraceSink(previous);
        int placed = 0;
        for (const auto &column : view.cellCounts)
            for (int n : column)
                placed += n;
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty()) {
            state.counters["ratio_show_all"] = ratios[ratios.size() / 2];
            state.counters["ratio_show_all_lo"] = ratios.front();
            state.counters["ratio_show_all_hi"] = ratios.back();
        }
        std::sort(times.begin(), times.end());
        if (!times.empty() && openSeconds > 0)
            state.counters["ratio_show_all_vs_open"] = times[times.size() / 2] / openSeconds;
        state.counters["samples_placed"] = placed;
        state.counters["plain_placed"] = plain.placed;
        state.counters["file_mb"] = fileBytes / 1e6;
    }
    TForm::SetMDIArea(nullptr);
    core->Destroy();
    SetCore(nullptr);
}
BENCHMARK(BM_RatioShowAllVsPlainPlacing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
