// The program as a user meets a long run of the older dyno software: the real
// main window with a graph view of the run's power, torque, drum speed and
// engine speed on two panes, in replay mode, opens a session of about 150 MB
// (bench/shell/OlderRunWriter.h: an M301 run with 38 logged signals, an MH703
// run with two drums and 576 logged signals) as the file dialog's request
// opens it. Each repetition runs in a fresh process, so its memory is the
// program's own. Figures, each the median of the repetitions with its lowest
// and highest:
//   open_ms      : request until the graph has painted the run's channels
//   gap_ms       : the longest wait of a 5 ms timer of the user-interface
//                  thread over the same time
//   reference_ms : the work any open must do, on the same file in the same
//                  process: a plain read of the file's bytes, then
//                  Ravel32::LoadRunFile and Ravel32::GetChannel of every
//                  channel the window published, called directly
//   load_ms, calc_ms : the reference's read and computation
//   ratio_open   : open_ms / reference_ms
//   ratio_rss    : resident memory with the run shown, above the idle
//                  program before the request / the file's size
//   ratio_rss_trimmed : the same after the allocator gave back what it holds free
//   ratio_peak   : the peak resident memory of the open above the idle
//                  program / the file's size
//   channels     : the run's replayed channels
// Run: QT_QPA_PLATFORM=offscreen build-release/bench/hxr_shell_bench --benchmark_filter=OlderRun

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ThreadSafe.h"
#include "platform/dialogs/MessageBox.h"
#include "runs/legacy/LegacyRunChannels.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"
#include "shell/TFrmHXRMain.h"

#include "bench/shell/OlderRunWriter.h"
#include "bench/shell/ShellBench.h"

namespace fs = std::filesystem;
using namespace shellbench;

namespace {

// HXR_BENCH_REPEATS sets another number of repetitions.
const int kRepeats = Repeats(3);
constexpr size_t kAxes = 4;

enum class OlderFormat { M301, MH703 };

struct Figures {
    double openMs = 0, gapMs = 0, referenceMs = 0, loadMs = 0, calcMs = 0;
    double rssAboveIdleMb = 0, trimmedAboveIdleMb = 0, peakAboveIdleMb = 0, fileMb = 0, channels = 0;
    int ok = 0;
};

// A channel the older runs' reader computes, as the window publishes it.
ChannelID Computed(uint16_t quantity, uint16_t index = 0)
{
    ChannelID id;
    id.Kind = 0;
    id.TypeID = quantity;
    id.Index = index;
    id.ParamID = static_cast<uint32_t>(index) << 16 | quantity;
    return id;
}

fs::path RunPath(OlderFormat format)
{
    // Any extension but the program's own two opens as a run of the older software.
    return Scratch() / (format == OlderFormat::M301 ? "session.001" : "session.002");
}

// One repetition, in the calling (fresh) process.
Figures MeasureOnce(OlderFormat format)
{
    Figures figures;
    const fs::path run = RunPath(format);
    BenchWindow bench;
    if (!bench.Start({Computed(LegacyRunChannels::kPower), Computed(LegacyRunChannels::kTorque),
                      Computed(LegacyRunChannels::kSpeed), Computed(LegacyRunChannels::kRPM)}))
        return figures;
    HXR_Core &core = *bench.core;
    TFrmHXRMain *window = bench.window.get();
    // A run that does not open says so in a box: answered, noted, and the
    // wait ends. The hook stays for the process's life.
    static std::atomic<bool> refused{false};
    SetMessageBoxHook([](std::string_view, std::string_view, unsigned) {
        refused = true;
        return IDOK;
    });
    PaintWatch watch(bench.graph, kAxes);

    malloc_trim(0);
    const double idleMb = ResidentMb();
    ResetPeakResident();
    GapMeter gaps;
    gaps.Start();
    const auto start = Clock::now();
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    if (!Until([&] { return watch.shown || refused; }, 300000) || refused)
        return figures;
    figures.openMs = MsSince(start);
    figures.gapMs = gaps.Stop();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    figures.rssAboveIdleMb = ResidentMb() - idleMb;
    figures.peakAboveIdleMb = PeakResidentMb() - idleMb;
    malloc_trim(0);
    figures.trimmedAboveIdleMb = ResidentMb() - idleMb;
    figures.fileMb = static_cast<double>(fs::file_size(run)) / (1024.0 * 1024.0);
    if (const char *folder = std::getenv("HXR_TEST_PNG_DIR"))
        window->grab().save(QString::fromLocal8Bit(folder) + (format == OlderFormat::M301
                                                                   ? QStringLiteral("/open-older-run-m301.png")
                                                                   : QStringLiteral("/open-older-run-mh703.png")));

    // The run's replayed channels: their codes, and the names the window gave them.
    std::vector<uint32_t> codes;
    std::set<std::string> names;
    {
        ThreadSafeGuard guard(core, "OpenOlderRunBench");
        ChannelFactory *factory = guard ? core.GetChannelFactory() : nullptr;
        if (!factory)
            return figures;
        KVListT<GenericChannel> recorded;
        factory->FindMatching(&recorded, ChannelID{}, ChannelFactory::kMaskFromFile);
        for (GenericChannel *channel = recorded.First(); channel; channel = recorded.Next()) {
            codes.push_back(channel->ChanID.ParamID);
            names.insert(channel->Name);
        }
        recorded.Clear(false);
    }
    figures.channels = static_cast<double>(codes.size());
    bool named = true;
    for (const char *name : {"RP0_Power", "RP0_Torque", "RP0_Speed", "RP0_RPM"})
        named = named && names.count(name) == 1;

    // The reference, on the window's own reader (the float channels' codes
    // are its identifiers): what must be done whatever thread does it.
    Ravel32 *ravel = core.GetRavel();
    if (!ravel)
        return figures;
    const double readMs = PlainReadMs(run);
    TRunData data;
    data.despikeFlag = core.advancedRPMFiltering;
    auto step = Clock::now();
    const uint16_t status = ravel->LoadRunFile(run.string(), &data, core.GetCorrectionStandard());
    figures.loadMs = MsSince(step);
    std::vector<float> values(data.resampleCount), times(data.resampleCount);
    step = Clock::now();
    for (uint32_t code : codes) {
        ravel->GetChannel(&data, code, values.data(), times.data(), data.resampleCount);
        benchmark::DoNotOptimize(values.data());
    }
    figures.calcMs = MsSince(step);
    figures.referenceMs = readMs + figures.loadMs + figures.calcMs;
    const bool checksummed = !(data.statusFlags & TRunData::kStatusCrcMismatch);
    data.Clear();

    figures.ok = named && status == 0 && checksummed && bench.graph && watch.shown ? 1 : 0;
    bench.Close();
    return figures;
}

void BM_OpenOlderRunToGraph(benchmark::State &state, OlderFormat format)
{
    const fs::path run = RunPath(format);
    const bool written = fs::exists(run) || InChild([&] {
                             return format == OlderFormat::M301 ? WriteLongM301Run(run) : WriteLongMH703Run(run);
                         });
    if (!written) {
        state.SkipWithError("the run file could not be written");
        return;
    }
    std::vector<Figures> all;
    for (auto _ : state)
        all = RepeatInFreshProcesses<Figures>(kRepeats, [&] { return MeasureOnce(format); });
    if (all.empty()) {
        state.SkipWithError("no repetition completed (the run did not open, or lacked its channels)");
        return;
    }
    ReportEach(state, "open_ms", all, [](const Figures &f) { return f.openMs; });
    ReportEach(state, "gap_ms", all, [](const Figures &f) { return f.gapMs; });
    ReportEach(state, "reference_ms", all, [](const Figures &f) { return f.referenceMs; });
    ReportEach(state, "load_ms", all, [](const Figures &f) { return f.loadMs; });
    ReportEach(state, "calc_ms", all, [](const Figures &f) { return f.calcMs; });
    ReportEach(state, "ratio_open", all, [](const Figures &f) { return f.openMs / f.referenceMs; });
    ReportEach(state, "ratio_rss", all, [](const Figures &f) { return f.rssAboveIdleMb / f.fileMb; });
    ReportEach(state, "ratio_rss_trimmed", all, [](const Figures &f) { return f.trimmedAboveIdleMb / f.fileMb; });
    ReportEach(state, "ratio_peak", all, [](const Figures &f) { return f.peakAboveIdleMb / f.fileMb; });
    state.counters["file_mb"] = all.front().fileMb;
    state.counters["channels"] = all.front().channels;
    state.counters["repeats"] = static_cast<double>(all.size());
}
BENCHMARK_CAPTURE(BM_OpenOlderRunToGraph, M301, OlderFormat::M301)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OpenOlderRunToGraph, MH703, OlderFormat::MH703)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
