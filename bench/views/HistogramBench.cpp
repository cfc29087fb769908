// "Show All" of the histogram view over a one-hour run of 40 channels (one
// sample every 50 ms each, 72 000 a channel), as a ratio against a plain read
// of the same run file's bytes in the same run:
//   ratio_show_all : the whole run accumulated into the table / the file read
//   ratio_show_all_vs_open : the same / the run file loaded into its channels once
// The per-sample trace lines go to a quiet sink, as they do without a debugger.
// Run by hand: build-rel/bench/hxr_views_bench

#include <fcntl.h>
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
#include "runs/ReplayFile.h"
#include "views/TAppHistogramView.h"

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

bool PlainRead(const std::filesystem::path &path, std::vector<char> &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done == buffer.size();
}

void BM_RatioShowAllVsReadingTheRunFile(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "hxr_views_bench";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("HXR_APP_DIR", (Folder() / "app").c_str(), 1);
    setenv("HXR_SETTINGS_DIR", (Folder() / "settings").c_str(), 1);
    static QApplication application(argc, argv);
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

        std::vector<char> buffer(std::filesystem::file_size(path));
        std::vector<double> ratios;
        std::vector<double> times;
        TraceSink previous = SetTraceSink([](std::string_view) {});
        for (auto _ : state) {
            const auto t0 = Clock::now();
            if (!PlainRead(path, buffer))
                state.SkipWithError("plain read failed");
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
        state.counters["file_mb"] = static_cast<double>(buffer.size()) / 1e6;
    }
    TForm::SetMDIArea(nullptr);
    core->Destroy();
    SetCore(nullptr);
}
BENCHMARK(BM_RatioShowAllVsReadingTheRunFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
