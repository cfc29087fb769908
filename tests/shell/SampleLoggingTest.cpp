// Recording a run in the real main window on the simulated dyno: the Sample
// action's refusals, a pull recorded and saved as a ".kvl" that opens at once
// and reads back with the drum's and the engine's logs, the save failures
// that must not lose the run, and a gateway unplugged while sampling.
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "core/SampleHistory.h"
#include "documents/KVFileHXRSettings.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceDrum.h"
#include "hardware/HardwareManager.h"
#include "hardware/ui/TFrmTorqueCalib.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/registry/Registry.h"
#include "runs/DeviceLog.h"
#include "runs/ReplayFile.h"
#include "runs/legacy/Ravel32.h"
#include "shell/TFormDynoMessage.h"
#include "shell/TFormProgress.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TFormRunConfig.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

void Snapshot(QWidget *widget, const char *name)
{
    if (const char *dir = hxrtest::PngDir())
        widget->grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromLatin1(name));
}

// A run file read back with the project's readers: its channel sections and
// what the modules' own logs rebuild.
struct ReadRun {
    double start = 0.0, stop = 0.0;
    std::map<std::string, std::vector<GenericSample>> channels;
    uint16_t status = 0;

    explicit ReadRun(const fs::path &path)
    {
        KVFileRunFile8 run;
        run.FileName = path;
        std::vector<std::unique_ptr<GenericChannel>> sections;
        status = run.LoadChannels(sections);
        if (status != 0)
            return;
        run.GetLogTimes(start, stop);
        for (auto &c : sections)
            if (c)
                channels[c->Name];
        DeviceLog log;
        log.Load(&run);
        for (size_t i = 0; i < log.ChannelCount(); ++i)
            channels[log.Channel(i)->Name] = log.Samples(i);
    }
};

// Calls its handler for every progress window as it is shown, before the
// code that showed it writes its first line.
class ProgressShownHook : public QObject {
public:
    std::function<void(TFormProgress *)> OnShown;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && OnShown)
            if (auto *progress = qobject_cast<TFormProgress *>(object))
                OnShown(progress);
        return false;
    }
};

class SampleLogging : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("logging-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("logging-settings").c_str(), 1);
        setenv("HXR_HID", "simulated", 1);
        // Both fuel devices: a pull records the channels of each.
        setenv("HXR_SIM_FUEL", "both", 1);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        unsetenv("HXR_SIM_FUEL");
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            if (answers.empty())
                return IDOK;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 30000));
        runs = hxrtest::MakeTempDir("logging-runs");
        core->GetSettings()->RunBaseFolder = runs.string();
        // The dialogs of the logging code are answered as they come up.
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [this] { AnswerDialogs(); });
        watcher.start();
        // Cancel is pressed the moment the drum's processing line is written,
        // not at the watcher's next look: on a loaded machine the drum's whole
        // log can be processed between two looks, and then nothing is cancelled.
        progressHook.OnShown = [this](TFormProgress *progress) {
            if (progress->property("hxrTestHooked").toBool())
                return;
            progress->setProperty("hxrTestHooked", true);
            QObject::connect(progress->MemoStatus, &QPlainTextEdit::textChanged, progress, [this, progress] {
                if (cancelProcessing && progress->Caption() == QLatin1String("Process Log") &&
                    progress->MemoStatus->toPlainText().contains(QStringLiteral("Drum: Processing the log..."))) {
                    cancelProcessing = false;
                    QTest::mouseClick(progress->ButtonCancel, Qt::LeftButton);
                }
            });
        };
        qApp->installEventFilter(&progressHook);
        // The start-up scan can miss the simulated gateway on a loaded machine.
        HardwareManager::ModuleList drums;
        if (core->GetHardwareManager()->GetCANExtModulesByType(243, drums) != 0 || drums.empty()) {
            core->GetHardwareManager()->ScanHIDDevices();
            core->GetHardwareManager()->ScanCANExtModules();
        }
        ASSERT_TRUE(hxrtest::WaitFor(
            [&] {
                HardwareManager::ModuleList found;
                core->GetHardwareManager()->GetCANExtModulesByType(243, found);
                return !found.empty() && found.front()->IsConnected();
            },
            20000));
    }
    void TearDown() override
    {
        watcher.stop();
        qApp->removeEventFilter(&progressHook);
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        window.reset();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        unsetenv("HXR_HID");
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    void AnswerDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *message = qobject_cast<TFormDynoMessage *>(widget)) {
                messages.push_back(message->Title + "|" + message->Message);
                if (messages.size() == 1)
                    Snapshot(message, "dyno-message.png");
                QTest::mouseClick(message->BitBtnOK, Qt::LeftButton);
                return;
            }
            if (auto *config = qobject_cast<TFormRunConfig *>(widget)) {
                ++configShown;
                configRunName = config->EditRunName->text().toStdString();
                configTitle = config->EditTitle->text().toStdString();
                configNotes = config->MemoNotes->toPlainText().toStdString();
                configMakes.clear();
                for (int i = 0; i < config->ComboBoxMake->count(); ++i)
                    configMakes.push_back(config->ComboBoxMake->itemText(i).toStdString());

                QTest::mouseClick(acceptConfig ? config->BitBtnOK : config->ButtonCancel, Qt::LeftButton);
                return;
            }
            if (auto *progress = qobject_cast<TFormProgress *>(widget)) {
                progressCaptions.insert(progress->Caption().toStdString());
                if (cancelProcessing && progress->Caption() == QLatin1String("Process Log") &&
                    progress->MemoStatus->toPlainText().contains(QStringLiteral("Drum: Processing the log..."))) {
                    cancelProcessing = false;
                    QTest::mouseClick(progress->ButtonCancel, Qt::LeftButton);
                    return;
                }
                if (progress->Caption() == QLatin1String("Process Log") && progress->MemoStatus->blockCount() > 2 &&
                    !progressShot) {
                    progressShot = true;
                    Snapshot(progress, "progress.png");
                }
            }
        }
    }

    std::vector<std::string> Files(const fs::path &folder) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The names of the replayed channels of the open files.
    std::multiset<std::string> ReplayedChannels() const
    {
        std::multiset<std::string> names;
        KVListT<GenericChannel> found;
        core->GetChannelFactory()->FindMatching(&found, ChannelID{}, ChannelFactory::kMaskFromFile);
        for (GenericChannel *c = found.First(); c; c = found.Next())
            names.insert(c->Name);
        found.Clear(false);
        return names;
    }

    // The live channel of that module kind and name once the module has
    // published it (null after 20 s), switched on, and recorded when asked.
    GenericChannel *LiveChannel(uint16_t kind, const std::string &name, bool recorded)
    {
        GenericChannel *channel = nullptr;
        hxrtest::WaitFor(
            [&] {
                KVListT<GenericChannel> found;
                ChannelID filter;
                filter.Kind = kind;
                core->GetChannelFactory()->FindMatching(&found, filter, 0);
                for (GenericChannel *c = found.First(); c; c = found.Next())
                    if (c->Name == name && !c->IsRecorded())
                        channel = c;
                found.Clear(false);
                return channel != nullptr;
            },
            20000);
        if (channel) {
            std::lock_guard lock(*channel);
            channel->SetActive(true);
            if (recorded)
                channel->SetLongHistory(true);
        }
        return channel;
    }

    void StartConfigured()
    {
        window->RunConfigured = true;
        window->ActionLogExecute(nullptr);
    }

    fs::path app, runs;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    QTimer watcher;
    ProgressShownHook progressHook;
    std::vector<std::string> boxes;
    std::vector<int> answers;
    std::vector<std::string> messages;
    std::set<std::string> progressCaptions;
    int configShown = 0;
    // What the run configuration showed when it came up.
    std::string configRunName, configTitle, configNotes;
    std::vector<std::string> configMakes;
    bool acceptConfig = true;
    bool progressShot = false;
    // Presses Cancel in "Process Log" once the drum's log is being processed.
    bool cancelProcessing = false;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(SampleLogging, EachRefusalSaysWhyAndAfterTheRunConfigurationSamplingStarts)
{
    // Replay mode.
    core->SetChannelMode(0);
    window->ActionLogExecute(nullptr);
    core->SetChannelMode(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error!|Cannot start sampling while in \"Replay\" mode.");
    EXPECT_FALSE(window->Sampling);
    EXPECT_EQ(window->SampleState, 0);

    // The brake on.
    window->RunConfigured = true;
    window->ToolButtonDynoBrake->setCheckable(true);
    window->ToolButtonDynoBrake->setChecked(true);
    window->ActionLogExecute(nullptr);
    window->ToolButtonDynoBrake->setChecked(false);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error starting sampling!|Cannot start sampling while brake is on.");
    EXPECT_FALSE(window->Sampling);

    // A dyno without a run configuration: the message, then the dialog.
    window->RunConfigured = false;
    acceptConfig = false;
    window->ActionLogExecute(nullptr);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2], "Error starting sampling!|Before sampling you must enter the run information in the log "
                           "configuration dialog.");
    EXPECT_TRUE(window->DynoPresent);
    EXPECT_EQ(configShown, 1);
    EXPECT_FALSE(window->RunConfigured);
    EXPECT_FALSE(window->Sampling);
    EXPECT_EQ(window->SampleState, 0);
    EXPECT_FALSE(window->ActionLog->isChecked());

    // Completed this time: the next press starts sampling.
    acceptConfig = true;
    window->ActionLogExecute(nullptr);
    EXPECT_EQ(configShown, 2);
    ASSERT_TRUE(window->RunConfigured);
    window->ActionLog->trigger();
    EXPECT_TRUE(window->Sampling);
    EXPECT_EQ(window->SampleState, 1);
    EXPECT_TRUE(window->ActionLog->isChecked());
    EXPECT_TRUE(window->ToolButtonSample->isChecked());
    EXPECT_EQ(window->ActionLog->toolTip(), QStringLiteral("Stop Sampling"));
    EXPECT_EQ(window->StatusPanel(1)->text(), QStringLiteral("Sampling"));
    EXPECT_EQ(window->GDIplusKVLabelLEDSampling->GetCurrentState(), LEDON);
    // The state panel is lime while sampling.
    QCoreApplication::processEvents();
    const QImage panel = window->StatusPanel(1)->grab().toImage();
    EXPECT_EQ(panel.pixelColor(3, panel.height() / 2), QColor(0x00, 0xFF, 0x00));
    hxrtest::WaitFor([] { return false; }, 600);
    Snapshot(window->StatusBar1, "status-sampling.png");
    // The lit lamp shows its green in its middle, whole inside the status
    // bar's row, as the bar shows it.
    TGDIplusKVLabelLED *led = window->GDIplusKVLabelLEDSampling;
    const QRect inBar(led->mapTo(window->StatusBar1, QPoint(0, 0)), led->size());
    EXPECT_TRUE(window->StatusBar1->rect().contains(inBar))
        << inBar.x() << "," << inBar.y() << " " << inBar.width() << "x" << inBar.height() << " in a bar of height "
        << window->StatusBar1->height();
    const QImage bar = window->StatusBar1->grab().toImage();
    const QColor middle = bar.pixelColor(inBar.center());
    EXPECT_GT(middle.green(), 150) << middle.name().toStdString();
    EXPECT_LT(middle.red(), 120) << middle.name().toStdString();

    // A click while a logging message is up changes nothing.
    window->SampleState = 2;
    window->ActionLog->trigger();
    EXPECT_TRUE(window->Sampling);
    EXPECT_TRUE(window->ActionLog->isChecked());
    window->SampleState = 1;

    window->ActionLog->trigger();
    EXPECT_FALSE(window->Sampling);
    EXPECT_EQ(window->SampleState, 0);
    EXPECT_EQ(window->StatusPanel(1)->text(), QStringLiteral("Ready"));
    EXPECT_EQ(window->GDIplusKVLabelLEDSampling->GetCurrentState(), LEDOFF);
}

TEST_F(SampleLogging, AWholePullReadsAsA600ccAtTheWheelAndItsLiveSpeedRisesWhileSampling)
{
    // The live channels of the drum, the engine speed, the air/fuel and the
    // atmosphere modules, as gauges show them.
    auto live = [&](uint16_t kind, const std::string &name) { return LiveChannel(kind, name, true); };
    GenericChannel *liveSpeed = live(8, "Speed");
    GenericChannel *liveRpm = live(10, "RPM");
    GenericChannel *liveLambda = live(4, "Lambda 1");
    GenericChannel *liveAir = live(5, "Air Temperature");
    GenericChannel *livePower = live(8, "Power 1");
    ASSERT_NE(livePower, nullptr);
    ASSERT_NE(liveSpeed, nullptr);
    ASSERT_NE(liveRpm, nullptr);
    ASSERT_NE(liveLambda, nullptr);
    ASSERT_NE(liveAir, nullptr);
    auto newestOf = [](GenericChannel *channel) {
        std::lock_guard lock(*channel);
        const GenericSample *sample = channel->LastSample();
        return sample ? *sample : GenericSample{-1.0, -1.0};
    };
    auto newest = [&] { return newestOf(liveSpeed).value; };
    // The fuel devices' streamed channels, as the table view and the map
    // editor's trace show them: the controller's (kind 2) and the tuning
    // module's (kind 3).
    struct Streamed {
        GenericChannel *channel;
        double low, high; // the channel's range
        double least = 1e300, most = -1e300;
    };
    std::vector<Streamed> streamed;
    for (auto [kind, name, low, high] : {std::tuple<uint16_t, const char *, double, double>{2, "Throttle Pos (%)", 0.0, 100.0},
                                         {2, "Engine Speed", 0.0, 16000.0},
                                         {2, "MAP In", 0.0, 5.0},
                                         {2, "Lambdex 2 Lambda", 0.68, 1.22},
                                         {2, "Run Time", 0.0, 36000.0},
                                         {3, "Engine Speed", 0.0, 16000.0}}) {
        GenericChannel *channel = live(kind, name);
        ASSERT_NE(channel, nullptr) << kind << " " << name;
        streamed.push_back({channel, low, high});
    }
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    for (const Streamed &s : streamed)
        ASSERT_TRUE(hxrtest::WaitFor([&] { return newestOf(s.channel).time > 0.0; }, 20000)) << s.channel->Name;
    const double runTimeBefore = newestOf(streamed[4].channel).value;
    ASSERT_TRUE(hxrtest::WaitFor([&] { return newest() > 0.0; }, 20000));
    // The live correction factor is SAE's (the default standard) for the
    // simulated cell's air, 14.5 psi (29.52 inHg), 22 degrees and 45 %: the
    // drum multiplies it into its force, power and torque. The table view
    // shows it as "1" (two decimals at most).
    GenericChannel *liveFactor = live(5, "Correction Factor");
    ASSERT_NE(liveFactor, nullptr);
    EXPECT_TRUE(hxrtest::WaitFor([&] { return std::abs(newestOf(liveFactor).value - 0.99681) < 1e-3; }, 20000))
        << newestOf(liveFactor).value;
    const double before = newest();
    StartConfigured();
    ASSERT_TRUE(window->Sampling) << (messages.empty() ? "" : messages.front());
    SimulatedDynoPull *pull = GetPopulatedPull();
    ASSERT_NE(pull, nullptr);
    // Read while sampling: the live speed and engine speed follow the pull
    // to the limiter, the mixture goes rich under load, the atmosphere
    // module goes on publishing.
    double fastest = 0.0, highestRpm = 0.0, richest = 10.0, mostPower = 0.0;
    const double airBefore = newestOf(liveAir).time;
    // Every live power sample of the pull, by its time (the channel keeps
    // only its newest few).
    std::map<double, double> livePowerTrace;
    auto watch = [&] {
        {
            std::lock_guard lock(*livePower);
            const SampleHistory *history = livePower->GetHistory();
            for (int32_t i = 0; i < history->Count(); ++i)
                if (const GenericSample *g = history->Get(i))
                    livePowerTrace[g->time] = g->value;
        }
        fastest = std::max(fastest, newest());
        highestRpm = std::max(highestRpm, newestOf(liveRpm).value);
        mostPower = std::max(mostPower, newestOf(livePower).value);
        for (Streamed &s : streamed) {
            const double v = newestOf(s.channel).value;
            s.least = std::min(s.least, v);
            s.most = std::max(s.most, v);
        }
        const double lambda = newestOf(liveLambda).value;
        if (lambda > 0.0)
            richest = std::min(richest, lambda);
    };
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            watch();
            return pull->PullsDone() >= 1;
        },
        30000));
    // On through the four seconds after which the drum's brake once came on
    // in the middle of the run: while the log runs it stays off.
    SimulatedDrumNode *drum = GetPopulatedDrumNode();
    ASSERT_NE(drum, nullptr);
    const auto coastStart = std::chrono::steady_clock::now();
    hxrtest::WaitFor(
        [&] {
            watch();
            EXPECT_EQ(drum->Brake(1), 0);
            return std::chrono::steady_clock::now() - coastStart > std::chrono::milliseconds(
                                                                     static_cast<int>(SimulatedDynoPull::kCoastS * 1000) + 1000);
        },
        30000);
    EXPECT_NEAR(before, SimulatedDynoPull::kStartRpm / SimulatedDynoPull::kRpmPerFtS, 1.0);
    EXPECT_GT(fastest, SimulatedDynoPull::kEndRpm / SimulatedDynoPull::kRpmPerFtS - 10.0);
    EXPECT_GT(highestRpm, SimulatedDynoPull::kEndRpm - 800.0);
    EXPECT_GT(mostPower, 85.0);
    EXPECT_LT(mostPower, 120.0);
    EXPECT_LT(richest, 0.92);
    EXPECT_GT(richest, 0.8);
    EXPECT_GT(newestOf(liveAir).time, airBefore + 5000.0);
    // The streamed values stay in their channels' ranges and follow the
    // pull: full throttle, the engine speed the dyno's module measures,
    // the mixture rich under load, the run time in seconds.
    for (const Streamed &s : streamed) {
        EXPECT_GE(s.least, s.low) << s.channel->Name;
        EXPECT_LE(s.most, s.high) << s.channel->Name;
    }
    EXPECT_GT(streamed[0].most, 95.0);
    EXPECT_LT(streamed[0].least, 5.0);
    EXPECT_NEAR(streamed[1].most, highestRpm, 500.0);
    EXPECT_NEAR(streamed[5].most, highestRpm, 500.0);
    EXPECT_GT(streamed[2].most, 4.0);
    EXPECT_LT(streamed[3].least, 0.92);
    EXPECT_NEAR(newestOf(streamed[4].channel).value - runTimeBefore, 10.0, 6.0);
    // The live power of the pull, sample by sample: it once fell for single
    // samples (some 60 hp to 10 and back) where the drum's two periods were
    // read from different moments of the pull. The worst such fall, where
    // the rider holds the throttle open (above 30 hp on both sides).
    double worstDrop = 0.0;
    {
        std::vector<double> values;
        for (const auto &[time, value] : livePowerTrace)
            values.push_back(value);
        ASSERT_GT(values.size(), 100u);
        for (size_t i = 1; i + 1 < values.size(); ++i)
            if (values[i - 1] > 30.0 && values[i + 1] > 30.0)
                worstDrop = std::max(worstDrop, std::min(values[i - 1], values[i + 1]) - values[i]);
    }
    RecordProperty("LivePowerWorstSingleSampleDrop", std::to_string(worstDrop));
    EXPECT_LT(worstDrop, 5.0);

    window->ActionLog->trigger();
    EXPECT_FALSE(window->Sampling);
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The brake comes once the log has stopped.
    EXPECT_TRUE(hxrtest::WaitFor([&] { return drum->Brake(1) != 0 || !pull->PullRunning(); }, 30000));

    fs::path file;
    for (const auto &entry : fs::recursive_directory_iterator(runs))
        if (entry.path().extension() == ".kvl")
            file = entry.path();
    ASSERT_FALSE(file.empty()) << ::testing::PrintToString(Files(runs));
    const ReadRun run(file);
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(run.channels.count("Power 1")) << (messages.empty() ? "" : messages.front());
    ASSERT_TRUE(run.channels.count("Torque 1")) << (messages.empty() ? "" : messages.front());
    // Max Power as the graph gives it, after its own smoothing (level 5).
    auto smoothed = [&](const std::vector<GenericSample> &samples) {
        std::vector<float> values;
        for (const GenericSample &g : samples)
            values.push_back(static_cast<float>(g.value));
        core->GetRavel()->SmoothChannel(values.data(), static_cast<uint32_t>(values.size()), 5);
        return values;
    };
    const std::vector<float> power = smoothed(run.channels.at("Power 1"));
    const std::vector<float> torque = smoothed(run.channels.at("Torque 1"));
    ASSERT_GT(power.size(), 1000u);
    const float maxPower = *std::max_element(power.begin(), power.end());
    const float maxTorque = *std::max_element(torque.begin(), torque.end());
    frametest::ExpectA600ccAtTheWheel(maxPower, maxTorque);
    // The coast reads the engine's braking only: some 20 hp, not hundreds.
    // (The smoothing rings for a few samples where the throttle shuts.)
    std::vector<float> sorted = power;
    std::sort(sorted.begin(), sorted.end());
    const float coast = sorted[sorted.size() / 200];
    EXPECT_GT(coast, -35.0f);
    EXPECT_LT(coast, -5.0f);
    // Nor does any sample hold the drum's brake (some -110 hp once).
    const float lowest = sorted.front();
    RecordProperty("LowestRecordedPower", std::to_string(lowest));
    EXPECT_GT(lowest, -50.0f);
    // The air/fuel module's own log: the mixture the live channel showed,
    // rich under load, on the run's time axis beside the engine speed and
    // the fuel device's recorded MAP (so a histogram over engine speed and
    // MAP can count it).
    for (const char *name : {"Airfuel 1", "Lambda 1", "Airfuel 2", "Lambda 2", "MAP In"})
        ASSERT_TRUE(run.channels.count(name)) << name;
    {
        const std::vector<GenericSample> &lambda = run.channels.at("Lambda 1");
        const std::vector<GenericSample> &afr = run.channels.at("Airfuel 1");
        const std::vector<GenericSample> &engine = run.channels.at("RPM");
        ASSERT_EQ(lambda.size(), afr.size());
        ASSERT_GT(lambda.size(), 500u); // one reading every 10 ms
        EXPECT_LT(lambda.front().time, 100.0);
        EXPECT_GT(lambda.back().time, engine.back().time - 500.0);
        // Under load: from 6000 to 14000 rpm on the way up.
        double underLoadLow = 10.0, underLoadHigh = 0.0;
        size_t at = 0;
        for (const GenericSample &r : engine) {
            if (r.value >= 14000.0)
                break;
            if (r.value < 6000.0)
                continue;
            while (at + 1 < lambda.size() && lambda[at + 1].time <= r.time)
                ++at;
            underLoadLow = std::min(underLoadLow, lambda[at].value);
            underLoadHigh = std::max(underLoadHigh, lambda[at].value);
            EXPECT_NEAR(afr[at].value / lambda[at].value, 14.7, 0.01) << r.time;
        }
        RecordProperty("RecordedLambdaUnderLoad", std::to_string(underLoadLow) + " .. " + std::to_string(underLoadHigh));
        EXPECT_GT(underLoadLow, 0.80);
        EXPECT_LT(underLoadHigh, 0.92);
        EXPECT_NEAR(underLoadLow, richest, 0.01);
    }
    const std::vector<GenericSample> &speed = run.channels.at("Speed 1");
    const std::vector<GenericSample> &rpm = run.channels.at("RPM");
    // The noise left after the smoothing is a real drum's: a few hp about
    // the curve (its mean over some 0.2 s) from 6000 to 14000 rpm, where
    // the throttle is wide open.
    {
        auto timeAtRpm = [&](double at) {
            for (const GenericSample &r : rpm)
                if (r.value >= at)
                    return r.time;
            return -1.0;
        };
        const double from = timeAtRpm(6000.0), to = timeAtRpm(14000.0);
        ASSERT_GT(from, 0.0);
        ASSERT_GT(to, from + 3000.0);
        const std::vector<GenericSample> &raw = run.channels.at("Power 1");
        constexpr size_t kHalf = 40;
        double squares = 0.0, widest = 0.0;
        size_t counted = 0;
        for (size_t i = kHalf; i + kHalf < raw.size(); ++i) {
            if (raw[i].time < from || raw[i].time > to)
                continue;
            double mean = 0.0;
            for (size_t k = i - kHalf; k <= i + kHalf; ++k)
                mean += power[k];
            mean /= 2 * kHalf + 1;
            const double off = power[i] - mean;
            squares += off * off;
            widest = std::max(widest, std::abs(off));
            ++counted;
        }
        ASSERT_GT(counted, 500u);
        const double rms = std::sqrt(squares / static_cast<double>(counted));
        RecordProperty("SmoothedNoiseRms", std::to_string(rms));
        RecordProperty("SmoothedNoiseWidest", std::to_string(widest));
        EXPECT_LT(rms, 2.0);
        EXPECT_LT(widest, 6.0);
    }
    // Engine speed and drum speed agree through the gear.
    size_t at = 0;
    int compared = 0;
    for (const GenericSample &r : rpm) {
        while (at + 1 < speed.size() && speed[at + 1].time <= r.time)
            ++at;
        if (r.time < speed.front().time || at + 1 >= speed.size() || r.value < 5500.0)
            continue;
        EXPECT_NEAR(r.value / speed[at].value, SimulatedDynoPull::kRpmPerFtS, 3.0) << r.time;
        ++compared;
    }
    EXPECT_GT(compared, 100);
    // Time starts at 0 with the run.
    EXPECT_GE(speed.front().time, 0.0);
    EXPECT_LT(speed.front().time, 100.0);
}

TEST_F(SampleLogging, APullIsRecordedSavedInTheRunFolderOpenedAtOnceAndReadsBack)
{
    GlobalSettings &s = *core->GetSettings();
    s.RunPaths = {"Acme", "Roadster", "", ""};
    s.RunTexts = {"Pull 2.1", "Baseline", "Stock exhaust"};
    const size_t previewsBefore = core->previewRuns.size();
    StartConfigured();
    ASSERT_TRUE(window->Sampling) << (messages.empty() ? "" : messages.front());
    SimulatedRPMNode *engine = GetPopulatedRPMNode();
    ASSERT_NE(engine, nullptr);
    // The simulated pull starts with the drum's log.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return engine->EngineSpeed() >= 9000.0f; }, 20000));
    window->ActionLog->trigger();
    EXPECT_FALSE(window->Sampling);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(progressCaptions.count("Process Log"));

    const fs::path file = runs / "Acme" / "Roadster" / "Pull 2.1.kvl";
    ASSERT_TRUE(fs::exists(file)) << ::testing::PrintToString(Files(runs));
    // Opened at once, and the next run's name proposed.
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(window->LastOpenedFiles, QStringList{QString::fromStdString(file.string())});
    EXPECT_EQ(core->previewRuns.size(), previewsBefore + 1);
    EXPECT_EQ(core->previewRuns.back(), file.string());
    EXPECT_EQ(s.LastRunFolder, (runs / "Acme" / "Roadster").string() + "/");
    EXPECT_FALSE(s.RunTexts[0].empty());
    EXPECT_NE(s.RunTexts[0], "Pull 2.1");
    // The replay speed arrows used to stay hidden for the run just recorded
    // (they showed only for runs opened from a dialog or the command line).
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->UpDownSpeed->isEnabled());
    EXPECT_TRUE(window->UpDownSpeed->isVisible());
    // The logs were reset after the good save.
    EXPECT_TRUE(engine->LogData().empty());

    const ReadRun run(file);
    ASSERT_EQ(run.status, 0);
    const double lengthMs = run.stop - run.start;
    EXPECT_GT(lengthMs, 2000.0);
    ASSERT_TRUE(run.channels.count("Speed 1")) << ::testing::PrintToString(run.channels.size());
    ASSERT_TRUE(run.channels.count("RPM"));
    const std::vector<GenericSample> &speed = run.channels.at("Speed 1");
    const std::vector<GenericSample> &rpm = run.channels.at("RPM");
    ASSERT_GT(speed.size(), 100u);
    ASSERT_GT(rpm.size(), 20u);
    // Both logs cover the run: the last samples lie within its length.
    EXPECT_NEAR(speed.back().time, lengthMs, 400.0);
    EXPECT_NEAR(rpm.back().time, lengthMs, 400.0);
    // One drum sample per tab (24 a revolution of 7.0686 ft), one engine
    // sample per two crank revolutions: the counts follow from the speeds.
    double tabs = 0.0, pulses = 0.0;
    for (size_t i = 1; i < speed.size(); ++i)
        tabs += speed[i].value / kSimulatedDrumCircumferenceFt * kSimulatedDrumTabs * (speed[i].time - speed[i - 1].time) / 1000.0;
    for (size_t i = 1; i < rpm.size(); ++i)
        pulses += rpm[i].value / 120.0 * (rpm[i].time - rpm[i - 1].time) / 1000.0;
    EXPECT_NEAR(tabs, static_cast<double>(speed.size() - 1), 0.02 * speed.size());
    EXPECT_NEAR(pulses, static_cast<double>(rpm.size() - 1), 0.05 * rpm.size() + 2);
    // The pull: the engine sweeps up in the gear of the simulated dyno, 60
    // rpm per ft/s of drum speed, at the same times in both logs.
    EXPECT_GT(rpm.back().value, 5000.0);
    EXPECT_GT(speed.back().value, speed.front().value + 20.0);
    size_t at = 0;
    int compared = 0;
    for (const GenericSample &r : rpm) {
        while (at + 1 < speed.size() && speed[at + 1].time <= r.time)
            ++at;
        if (r.time < speed.front().time || at + 1 >= speed.size())
            continue;
        EXPECT_NEAR(r.value / speed[at].value, SimulatedDynoPull::kRpmPerFtS, 3.0) << r.time;
        ++compared;
    }
    EXPECT_GT(compared, 10);

    // Reopened, the file gives the same channels.
    const std::multiset<std::string> opened = ReplayedChannels();
    EXPECT_GT(opened.size(), 2u);
    window->CloseFile(0);
    EXPECT_TRUE(ReplayedChannels().empty());
    ASSERT_EQ(window->OpenFile(QString::fromStdString(file.string())), 0);
    EXPECT_EQ(ReplayedChannels(), opened);
}

// The button used to stay grey until Enter had started sampling once (the
// action it shows was enabled without the button hearing of it), and to stay
// checked after a refused start: it now shows the action at all times.
TEST_F(SampleLogging, TheSampleButtonIsUsableAtOnceAndShowsTheStateBeforeDuringAndAfterARun)
{
    QToolButton *button = window->ToolButtonSample;
    ASSERT_EQ(core->GetChannelMode(), 1);
    EXPECT_TRUE(button->isEnabled()) << "before any run, in Live mode";
    EXPECT_FALSE(button->isChecked());

    // A refused start (the brake on) leaves it unchecked.
    window->RunConfigured = true;
    window->ToolButtonDynoBrake->setCheckable(true);
    window->ToolButtonDynoBrake->setChecked(true);
    QTest::mouseClick(button, Qt::LeftButton);
    window->ToolButtonDynoBrake->setChecked(false);
    EXPECT_FALSE(window->Sampling);
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(window->Sampling) << (messages.size() > 1 ? messages.back() : "");
    EXPECT_TRUE(button->isChecked()) << "during the run";
    EXPECT_TRUE(button->isEnabled());
    SimulatedRPMNode *engine = GetPopulatedRPMNode();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return engine->EngineSpeed() >= 3000.0f; }, 20000));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window->Sampling);
    EXPECT_FALSE(button->isChecked()) << "after the run";
    EXPECT_EQ(button->isEnabled(), core->GetChannelMode() == 1) << "enabled whenever sampling may start";
    EXPECT_FALSE(window->ActionLog->isChecked());

    // In Replay mode sampling cannot start: the button is grey; back in Live
    // mode it is usable again.
    for (int mode : {0, 1, 0, 1}) {
        if (core->GetChannelMode() != mode)
            window->ToolButtonLiveChannels->click();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return core->GetChannelMode() == mode; }, 20000)) << mode;
        QCoreApplication::processEvents();
        EXPECT_EQ(button->isEnabled(), mode == 1) << mode;
        EXPECT_FALSE(button->isChecked());
    }
}

TEST_F(SampleLogging, ARunThatCannotBeWrittenIsOfferedAnotherFileAndTheLogsStayUntilItIs)
{
    GlobalSettings &s = *core->GetSettings();
    // The first run folder level is a file: the run cannot be written there.
    std::ofstream(runs / "blocker") << "x";
    s.RunPaths = {"blocker", "", "", ""};
    s.RunTexts[0] = "Pull 7";
    std::vector<QString> offered;
    const fs::path elsewhere = hxrtest::MakeTempDir("logging-elsewhere");
    int dialogs = 0;
    window->ChooseRunFile = [&](const QString &folder, const QString &name) {
        offered.push_back(name);
        // Cancelled first, then a good file (named without its extension).
        return ++dialogs == 1 ? QString() : QString::fromStdString((elsewhere / "kept").string());
    };
    answers = {IDOK, IDYES};
    StartConfigured();
    ASSERT_TRUE(window->Sampling);
    hxrtest::WaitFor([] { return false; }, 1500);
    window->ActionLog->trigger();
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].rfind("Error!|The run could not be written to " + (runs / "blocker" / "Pull 7.kvl").string(), 0), 0u)
        << boxes[0];
    EXPECT_EQ(boxes[1].rfind("Warning!|The run has not been saved.", 0), 0u) << boxes[1];
    EXPECT_EQ(offered, (std::vector<QString>{QStringLiteral("Pull 7.kvl"), QStringLiteral("Pull 7.kvl")}));
    EXPECT_TRUE(fs::exists(elsewhere / "kept.kvl"));
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_TRUE(GetPopulatedRPMNode()->LogData().empty()) << "reset after the good save";

    // Refused altogether: nothing is reset, the modules keep their logs.
    boxes.clear();
    dialogs = 0;
    window->ChooseRunFile = [&](const QString &, const QString &) { return QString(); };
    answers = {IDOK, IDNO};
    StartConfigured();
    ASSERT_TRUE(window->Sampling);
    hxrtest::WaitFor([] { return false; }, 1500);
    window->ActionLog->trigger();
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[1].rfind("Warning!|The run has not been saved.", 0), 0u);
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_FALSE(GetPopulatedRPMNode()->LogData().empty()) << "the engine's log was reset although nothing was saved";
    EXPECT_EQ(window->SampleState, 0);
}

TEST_F(SampleLogging, RunNamesWithDotsStayApartAndAnExistingFileIsNeverReplacedUnasked)
{
    GlobalSettings &s = *core->GetSettings();
    window->DynoPresent = true;
    s.RunPaths = {"Acme", "", "", ""};
    const auto save = [&](const char *name) {
        s.RunTexts[0] = name;
        window->SampleStartTime = 1000;
        window->SampleStopTime = 2000;
        return window->SaveRunFile8();
    };
    ASSERT_TRUE(save("Pull 2.1"));
    ASSERT_TRUE(save("Pull 2.2"));
    EXPECT_EQ(Files(runs), (std::vector<std::string>{"Acme/Pull 2.1.kvl", "Acme/Pull 2.2.kvl"}));
    EXPECT_TRUE(boxes.empty());

    // Saved again under a name already used: asked, and No offers another file.
    const auto before = fs::last_write_time(runs / "Acme" / "Pull 2.1.kvl");
    std::vector<QString> offered;
    const fs::path chosen = hxrtest::MakeTempDir("logging-chosen");
    window->ChooseRunFile = [&](const QString &folder, const QString &name) {
        offered.push_back(folder + "|" + name);
        if (offered.size() == 1)
            return QString::fromStdString((runs / "Acme" / "Pull 2.1 again.kvl").string());
        return QString::fromStdString((chosen / ("chosen " + std::to_string(offered.size()))).string());
    };
    answers = {IDNO};
    ASSERT_TRUE(save("Pull 2.1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Warning!|" + (runs / "Acme" / "Pull 2.1.kvl").string() +
                            " already exists.\r\nDo you want to replace it?");
    EXPECT_EQ(fs::last_write_time(runs / "Acme" / "Pull 2.1.kvl"), before);
    EXPECT_TRUE(fs::exists(runs / "Acme" / "Pull 2.1 again.kvl"));
    EXPECT_EQ(offered.size(), 1u);

    // Yes replaces it.
    boxes.clear();
    answers = {IDYES};
    ASSERT_TRUE(save("Pull 2.2"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(offered.size(), 1u);

    // A name or a folder level that is not one path component never leaves
    // the run folder: the user is told and chooses the file.
    for (const char *bad : {"../escape", "a/b"}) {
        boxes.clear();
        const size_t asked = offered.size();
        answers = {};
        ASSERT_TRUE(save(bad));
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_NE(boxes[0].find("is not a single file name"), std::string::npos) << boxes[0];
        EXPECT_EQ(offered.size(), asked + 1);
    }
    s.RunPaths = {"..", "", "", ""};
    boxes.clear();
    ASSERT_TRUE(save("Pull 3"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("is not a single folder name"), std::string::npos) << boxes[0];
    EXPECT_FALSE(fs::exists(runs.parent_path() / "Pull 3.kvl"));
}

TEST_F(SampleLogging, AGatewayUnpluggedWhileSamplingStopsWithAMessageAndTheRunIsSaved)
{
    core->GetSettings()->RunTexts[0] = "Unplugged";
    // With the gateway gone there is no dyno at the save, but the run was
    // begun on it: it goes to its run folder as configured. It used to be
    // offered a file dialog instead.
    bool offered = false;
    window->ChooseRunFile = [&](const QString &, const QString &) {
        offered = true;
        return QString::fromStdString((runs / "Unplugged.kvl").string());
    };
    StartConfigured();
    ASSERT_TRUE(window->Sampling);
    hxrtest::WaitFor([] { return false; }, 1500);
    GetPopulatedGateway()->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->Sampling && window->SampleState == 0; }, 30000))
        << "sampling did not end after the unplug";
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("Disconnected while sampling: "), std::string::npos) << messages[0];
    EXPECT_TRUE(fs::exists(runs / "Unplugged.kvl")) << ::testing::PrintToString(Files(runs));
    EXPECT_FALSE(offered);
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
}

TEST_F(SampleLogging, SamplingStopsWhileTheSaveStillFitsInMemoryAndTheRunIsSaved)
{
    // Every sample stays in memory until the save, which copies them all
    // once more: sampling on until the system ran out had the program
    // killed with the whole run.
    core->GetSettings()->RunTexts[0] = "Short of memory";
    window->ChooseRunFile = [&](const QString &, const QString &) {
        return QString::fromStdString((runs / "Short of memory.kvl").string());
    };
    std::atomic<uint64_t> available{0}; // not known: sampling goes on
    window->AvailableMemory = [&] { return available.load(); };
    StartConfigured();
    ASSERT_TRUE(window->Sampling);
    // The samples the run's live channels hold.
    const auto held = [&] {
        uint64_t samples = 0;
        KVListT<GenericChannel> found;
        core->GetChannelFactory()->FindMatching(&found, ChannelID{}, 0);
        for (GenericChannel *channel = found.First(); channel; channel = found.Next()) {
            std::lock_guard lock(*channel);
            if (channel->IsLongHistory() && !channel->IsRecorded())
                samples += channel->GetHistory()->Size();
        }
        found.Clear(false);
        return samples;
    };
    ASSERT_TRUE(hxrtest::WaitFor([&] { return held() > 50; }, 30000)) << "no samples recorded";
    EXPECT_TRUE(window->Sampling);
    // Plenty left: sampling goes on while the watch looks a few times.
    available = 64ull << 30;
    const uint64_t before = held();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return held() > before + 50; }, 30000));
    EXPECT_TRUE(window->Sampling);
    EXPECT_TRUE(messages.empty());
    // Less than the stop needs: the watch stops sampling and the run is saved.
    available = 300ull << 20;
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->Sampling && window->SampleState == 0; }, 30000))
        << "sampling went on with the memory nearly used up";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !messages.empty(); }, 30000));
    EXPECT_NE(messages.back().find("memory was nearly full; the run recorded up to then is kept"), std::string::npos)
        << messages.back();
    EXPECT_TRUE(fs::exists(runs / "Short of memory.kvl")) << ::testing::PrintToString(Files(runs));
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
}

TEST_F(SampleLogging, TheDynoMessageGrowsWithItsTextAndThePendantKeyClosesIt)
{
    watcher.stop();
    // Shown by the logging code, which is busy meanwhile: the main window
    // takes the same key without acting on it.
    window->SampleState = 2;
    int widthShort = 0, widthLong = 0;
    for (int pass = 0; pass < 2; ++pass) {
        TFormDynoMessage message(window.get());
        message.Title = "Error!";
        message.Message = pass == 0 ? "Error stopping the log." : "Error stopping the log. Drum: 0x0013 RPM: 0x001A";
        QTimer::singleShot(100, [&] {
            // The pendant's sample key, as the hand pendant's host sends it.
            core->GetMessageHandler()->PostMessageNow(WM_PENDANT_KEY + 5, 0, 0);
        });
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] { message.close(); });
        closer.start(5000);
        EXPECT_EQ(message.ShowModal(), mrOk);
        EXPECT_TRUE(closer.isActive()) << "closed by the key, not the fallback";
        const int buttonCentre = message.BitBtnOK->x() + message.BitBtnOK->width() / 2;
        EXPECT_NEAR(buttonCentre, message.width() / 2, 1);
        EXPECT_EQ(message.width(), message.Label1->width() + 100);
        (pass == 0 ? widthShort : widthLong) = message.width();
    }
    EXPECT_GT(widthLong, widthShort);
    EXPECT_FALSE(window->Sampling);
    window->SampleState = 0;
}

TEST_F(SampleLogging, TheProgressWindowsCancelReachesTheCallerAndItsLogKeepsTheNewestLine)
{
    watcher.stop();
    TFormProgress progress(window.get());
    bool cancelled = false;
    progress.OnClose = [&] { cancelled = true; };
    progress.SetCaption(QStringLiteral("Process Log"));
    progress.MemoStatus->clear();
    progress.KVGradProgressBarStatus->SetValueMax(4);
    progress.KVGradProgressBarStatus->SetRangeStop(3);
    progress.show();
    for (const char *name : {"Drum", "RPM", "Airfuel", "Atmosphere"}) {
        progress.AddStatus(QString::fromLatin1(name) + QStringLiteral(": Updating the log..."));
        progress.AddStatus(QString::fromLatin1(name) + QStringLiteral(": Update complete."));
    }
    QCoreApplication::processEvents();
    Snapshot(&progress, "progress-memo.png");
    EXPECT_EQ(progress.MemoStatus->textCursor().position(), progress.MemoStatus->document()->characterCount() - 1);
    EXPECT_TRUE(progress.isVisible());
    QTest::mouseClick(progress.ButtonCancel, Qt::LeftButton);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(SampleLogging, ALogThatFailsToDownloadStillLeavesTheRunSavedAndTheModulesLogsKept)
{
    // The drum claims more of a log than it sends: that download fails.
    // Such a failure used to skip the save and lose the whole run.
    core->GetSettings()->RunTexts[0] = "Partial";
    GetPopulatedDrumNode()->SetReportedLogLength(4, 4000);
    StartConfigured();
    ASSERT_TRUE(window->Sampling);
    hxrtest::WaitFor([] { return false; }, 1500);
    window->ActionLog->trigger();
    GetPopulatedDrumNode()->SetReportedLogLength(4, 0);
    ASSERT_GE(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0].rfind("Error!|Error processing the log. Drum: 0x", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1].rfind("Error!|The run is saved without the logs that could not be downloaded", 0), 0u)
        << messages[1];
    EXPECT_TRUE(fs::exists(runs / "Partial.kvl")) << ::testing::PrintToString(Files(runs));
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_FALSE(GetPopulatedRPMNode()->LogData().empty()) << "no log is reset after a failed download";
    EXPECT_EQ(window->SampleState, 0);
}

// The names of the channels a run file holds as the host recorded them, and
// of those the modules' own logs rebuild.
std::pair<std::set<std::string>, std::set<std::string>> RunChannelNames(const fs::path &path)
{
    KVFileRunFile8 run;
    run.FileName = path;
    std::vector<std::unique_ptr<GenericChannel>> sections;
    std::set<std::string> host, logs;
    if (run.LoadChannels(sections) != 0)
        return {};
    for (auto &c : sections)
        if (c)
            host.insert(c->Name);
    DeviceLog log;
    log.Load(&run);
    for (size_t i = 0; i < log.ChannelCount(); ++i)
        logs.insert(log.Channel(i)->Name);
    return {host, logs};
}

// One lost answer to the engine module's log stop, or Cancel pressed in
// "Process Log", used to drop the whole run unasked. Now the run is saved
// with the channels the host recorded, the modules whose logs were not
// stopped or downloaded are named and left out, and no log is reset.
TEST_F(SampleLogging, ALostLogStopOrACancelledDownloadStillSavesTheHostsChannels)
{
    struct Case {
        const char *name;
        bool dropStop;
        const char *firstMessage; // a cancel in the midst of a log ends it with an error
        const char *leftOut;
        const char *leftOutLog, *keptLog;
    };
    // Each failing module's status is said in words after its code, which
    // used to stand alone.
    for (const Case &c : {Case{"Stopless", true, "Error!|Error stopping the log. RPM: 0x0008 (no reply in time)", "RPM",
                               "RPM", "Speed 1"},
                          Case{"Cancelled", false, "Error!|Error processing the log. Drum: 0x0044 (log download cancelled)",
                               "Drum", "Speed 1", "RPM"}}) {
        SCOPED_TRACE(c.name);
        messages.clear();
        core->GetSettings()->RunTexts[0] = c.name;
        SimulatedRPMNode *engine = GetPopulatedRPMNode();
        StartConfigured();
        ASSERT_TRUE(window->Sampling) << (messages.empty() ? "" : messages.front());
        ASSERT_TRUE(hxrtest::WaitFor([&] { return engine->EngineSpeed() >= 4500.0f; }, 20000));
        if (c.dropStop)
            engine->DropAnswersTo(SimulatedRPMNode::kCommandStopLog, 1);
        cancelProcessing = !c.dropStop;
        window->ActionLog->trigger();
        cancelProcessing = false;
        EXPECT_FALSE(window->Sampling);
        EXPECT_EQ(window->SampleState, 0);

        ASSERT_GE(messages.size(), 1u);
        const bool canceledBetweenLogs = !c.dropStop && messages[0].rfind("Error!|Process Canceled", 0) == 0;
        EXPECT_TRUE(messages[0].rfind(c.firstMessage, 0) == 0 || canceledBetweenLogs) << messages[0];
        const std::string &told = messages.back();
        EXPECT_NE(told.find("The run is saved without the logs of "), std::string::npos) << told;
        EXPECT_NE(told.find(std::string("logs of ") + c.leftOut + ";"), std::string::npos) << told;
        const fs::path file = runs / (std::string(c.name) + ".kvl");
        ASSERT_TRUE(fs::exists(file)) << ::testing::PrintToString(Files(runs)) << ::testing::PrintToString(messages);
        EXPECT_EQ(window->ReplayFiles.size(), 1u);
        const auto [host, logs] = RunChannelNames(file);
        // The host's own channels (the fuel controller's, sampled live).
        EXPECT_TRUE(host.count("Engine Speed")) << ::testing::PrintToString(host);
        // The logs that downloaded are in the run; the one left out is not.
        EXPECT_TRUE(logs.count(c.keptLog)) << ::testing::PrintToString(logs);
        EXPECT_FALSE(logs.count(c.leftOutLog)) << ::testing::PrintToString(logs);
        EXPECT_FALSE(engine->LogData().empty()) << "no log is reset after a partial save";
        window->CloseFile(0);
    }
}

// With a fresh settings folder the run configuration took the stored default
// "C:\DynoRuns" literally while runs were saved under ~/DynoRuns: its folder
// list was empty, it offered RunFile_001 although that run existed, and the
// save then asked to replace it. Both now use ~/DynoRuns.
TEST_F(SampleLogging, WithTheStoredDefaultFolderTheDialogAndTheSaveAgreeOnTheFolderAndTheNextName)
{
    const fs::path home = hxrtest::MakeTempDir("logging-home");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    GlobalSettings &s = *core->GetSettings();
    s.RunBaseFolder = "C:\\DynoRuns"; // as a fresh settings folder holds it
    s.RunPaths = {"", "", "", ""};
    s.RunTexts = {"", "", ""};
    const fs::path own = home / "DynoRuns";
    fs::create_directories(own / "Acme");
    {
        KVFileRunFile8 earlier;
        earlier.SetTitle("Baseline");
        earlier.SetNotes("Stock exhaust");
        ASSERT_EQ(earlier.Save(own / "RunFile_001.kvl"), 0);
    }
    const auto firstSize = fs::file_size(own / "RunFile_001.kvl");

    const fs::path userFile = core->UserSettingsPath();
    ASSERT_FALSE(fs::exists(userFile));
    window->MakeRunConfiguration1Click(window.get());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return configShown > 0; }, 20000));
    EXPECT_EQ(configRunName, "RunFile_002");
    EXPECT_EQ(configTitle, "Baseline") << "the newest run's title";
    EXPECT_EQ(configNotes, "Stock exhaust") << "and its notes";
    EXPECT_EQ(configMakes, std::vector<std::string>{"Acme"});
    // What the dialog took is on disk once it has closed.
    {
        KVFileHXRSettings stored;
        stored.FileName = userFile;
        ASSERT_EQ(stored.Load(), 0);
        std::string base;
        ASSERT_EQ(stored.GetRunBaseFolder(base), 0);
        EXPECT_EQ(base, "C:\\DynoRuns") << "the stored text is kept as it was";
    }

    StartConfigured();
    ASSERT_TRUE(window->Sampling) << (messages.empty() ? "" : messages.front());
    hxrtest::WaitFor([] { return false; }, 1500);
    window->ActionLog->trigger();
    EXPECT_FALSE(window->Sampling);
    EXPECT_TRUE(fs::exists(own / "RunFile_002.kvl")) << ::testing::PrintToString(Files(own));
    EXPECT_EQ(fs::file_size(own / "RunFile_001.kvl"), firstSize);
    for (const std::string &b : boxes)
        EXPECT_EQ(b.find("already exists"), std::string::npos) << b;
    setenv("HOME", savedHome.c_str(), 1);
}

// The torque-cell wizard on the simulated dyno: its zero step once read 61.5
// lb-ft of a cell with nothing on it while the drum went on turning. The
// brake stops the simulated drum, and released leaves it standing free to
// rotate, as the zero step asks; the cell reads no torque; the zero reading
// is the cell's, and the calibration mass hung for the span gives the cell's
// own lb-ft per count. The next pull rolls the drum up again.
TEST_F(SampleLogging, TheBrakeStopsTheSimulatedDrumAndTheTorqueCellWizardWalksToTheEndOnIt)
{
    SimulatedDrumNode *drum = GetPopulatedDrumNode();
    ASSERT_NE(drum, nullptr);
    auto liveDrum = [&](const std::string &name) { return LiveChannel(8, name, false); };
    GenericChannel *speed = liveDrum("Speed");
    GenericChannel *cell = liveDrum("Cell Torque");
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(cell, nullptr);
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    auto newest = [](GenericChannel *channel) {
        std::lock_guard lock(*channel);
        const GenericSample *sample = channel->LastSample();
        return sample ? sample->value : -1.0;
    };
    auto newestTime = [](GenericChannel *channel) {
        std::lock_guard lock(*channel);
        const GenericSample *sample = channel->LastSample();
        return sample ? sample->time : -1.0;
    };
    ASSERT_TRUE(hxrtest::WaitFor([&] { return newest(speed) > 40.0; }, 30000));
    // Nothing on the cell, the drum's own coefficients: no torque.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return newestTime(cell) > 0.0; }, 30000));
    EXPECT_NEAR(newest(cell), 0.0, 0.5);

    // The brake from the tool bar: the drum comes to a stand and is held.
    ASSERT_TRUE(window->ActionBrake->isEnabled());
    window->ActionBrake->trigger();
    ASSERT_TRUE(window->ActionBrake->isChecked());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return newest(speed) == 0.0; }, 30000)) << newest(speed);
    EXPECT_NE(drum->Brake(1), 0);
    window->ActionBrake->trigger();
    ASSERT_FALSE(window->ActionBrake->isChecked());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return drum->Brake(1) == 0; }, 30000));

    TFrmTorqueCalib wizard(window.get());
    wizard.Procedure().Sleep = [](uint32_t) {};
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    ASSERT_EQ(wizard.CellCount(), 1);
    auto step = [&] {
        for (QGroupBox *box : wizard.Steps)
            if (box->isVisible())
                return box->title().toStdString();
        return std::string();
    };
    EXPECT_EQ(step(), "Zero Calibration");
    // The gauge shows the cell's torque, about none (once 61.5), the drum
    // still standing.
    hxrtest::WaitFor([&] { return false; }, 1200);
    EXPECT_EQ(newest(speed), 0.0);
    EXPECT_LT(wizard.TorqueGauge->GetDisplayValue(), 0.5);
    Snapshot(&wizard, "torque-calib-simulated.png");
    ASSERT_TRUE(wizard.ButtonNext->isEnabled());
    QTest::mouseClick(wizard.ButtonNext, Qt::LeftButton);
    EXPECT_EQ(step(), "Calibration Mass") << ::testing::PrintToString(boxes);
    auto stored = [](const char *name) -> double {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(DeviceDrum::kTorqueCalibKey, false) || !registry.ValueExists(name))
            return -1.0;
        if (registry.GetDataType(name) == TRegDataType::rdInteger)
            return registry.ReadInteger(name);
        return registry.ReadFloat(name);
    };
    EXPECT_EQ(stored("11Calib"), kSimulatedCellZero);
    EXPECT_EQ(wizard.EditTorque->text(), QStringLiteral("467"));
    QTest::mouseClick(wizard.ButtonNext, Qt::LeftButton);
    EXPECT_EQ(step(), "Span Calibration");
    // The arm and its 467 on the cell.
    drum->SetCellReading(1, SimulatedCellReading(467.0));
    QTest::mouseClick(wizard.ButtonNext, Qt::LeftButton);
    EXPECT_EQ(step(), "Calibration Complete") << ::testing::PrintToString(boxes);
    EXPECT_NEAR(stored("11Coefs1"), kSimulatedCellLbFtPerCount, 0.0005);
    EXPECT_NEAR(stored("11Coefs0"), -stored("11Coefs1") * kSimulatedCellZero, 1e-6);
    // The live cell reads the mass with the arm on, nothing once it is off.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return std::abs(newest(cell) - 467.0) < 1.0; }, 30000)) << newest(cell);
    drum->SetCellReading(1, SimulatedCellReading(0.0));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return std::abs(newest(cell)) < 0.5; }, 30000)) << newest(cell);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    QTest::mouseClick(wizard.ButtonCancel, Qt::LeftButton);

    // A pull: the rider rolls the drum up and opens the throttle.
    EXPECT_EQ(newest(speed), 0.0);
    SimulatedDynoPull *pull = GetPopulatedPull();
    ASSERT_NE(pull, nullptr);
    pull->StartPull();
    EXPECT_TRUE(hxrtest::WaitFor([&] { return newest(speed) > 60.0; }, 30000)) << newest(speed);
}
