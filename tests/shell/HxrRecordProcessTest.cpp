// A run recorded by the real program, offscreen on the simulated dyno, with
// no keyboard: the simulated hand pendant presses its sample key at the
// times HXR_SIM_PENDANT_KEYS gives. The first press is refused (no run
// configuration yet) and the second acknowledges that message, which takes
// the operator to the run configuration; the third accepts it; the fourth
// starts sampling (and the simulated pull) and the fifth stops it. The run
// is then in the run folder as a ".kvl", read back here with the project's
// readers, and a second start opens it from its command line. A whole pull
// recorded so reads as the simulated 600 cc's at the wheel.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "runs/DeviceLog.h"
#include "runs/legacy/Ravel32.h"
#include "simulator/SimulatedDrumNode.h"
#include "tests/shell/FrameTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";

class HxrRecordProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = hxrtest::MakeTempDir("hxrrec-app");
        settings = hxrtest::MakeTempDir("hxrrec-settings");
        home = hxrtest::MakeTempDir("hxrrec-home");
        frametest::WriteEmptyWorkspace(app);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
        // The default run folder is "DynoRuns" in the home folder.
        env.insert("HOME", QString::fromStdString(home.string()));
        return env;
    }

    static void Read(QProcess &process, QByteArray &output) { output += process.readAll(); }

    // The first run file in the run folder, once its writing is through.
    fs::path FindRun() const
    {
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(home / "DynoRuns", ec))
            if (entry.path().extension() == ".kvl")
                return entry.path();
        return {};
    }

    void Stop(QProcess &hxr, QByteArray &out)
    {
        hxr.terminate();
        QElapsedTimer timer;
        timer.start();
        while (hxr.state() != QProcess::NotRunning && timer.elapsed() < kTimeoutMs) {
            hxr.waitForFinished(200);
            Read(hxr, out);
        }
        Read(hxr, out);
        EXPECT_EQ(hxr.state(), QProcess::NotRunning) << out.toStdString();
        EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    }

    // Starts the program with the pendant's key times, waits for the run it
    // records and ends the program; the run's path, empty when none came.
    fs::path RecordWithKeys(const char *keys, QProcessEnvironment &env)
    {
        QProcess hxr;
        env.insert("HXR_SIM_PENDANT_KEYS", keys);
        hxr.setProcessEnvironment(env);
        hxr.setProcessChannelMode(QProcess::MergedChannels);
        hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
        EXPECT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        fs::path run;
        while (run.empty() && timer.elapsed() < kTimeoutMs && hxr.state() != QProcess::NotRunning) {
            hxr.waitForReadyRead(200);
            Read(hxr, out);
            run = FindRun();
        }
        EXPECT_FALSE(run.empty()) << out.toStdString();
        // The file opens and the logs are reset before the program is asked
        // to close (it refuses while the logs are processed).
        hxrtest::WaitFor([] { return false; }, 3000);
        Read(hxr, out);
        Stop(hxr, out);
        EXPECT_TRUE(out.contains(kStarted)) << out.toStdString();
        EXPECT_TRUE(out.contains("Before sampling you must enter the run information")) << out.toStdString();
        EXPECT_EQ(out.indexOf("unable to open"), -1) << out.toStdString();
        EXPECT_EQ(run.parent_path(), home / "DynoRuns");
        return run;
    }

    // The run's length in ms and the channels its modules' logs rebuild.
    static double ReadRun(const fs::path &run, std::map<std::string, std::vector<GenericSample>> &channels)
    {
        KVFileRunFile8 file;
        file.FileName = run;
        std::vector<std::unique_ptr<GenericChannel>> sections;
        EXPECT_EQ(file.LoadChannels(sections), 0);
        double start = 0.0, stop = 0.0;
        EXPECT_EQ(file.GetLogTimes(start, stop), 0);
        DeviceLog log;
        log.Load(&file);
        for (size_t i = 0; i < log.ChannelCount(); ++i)
            channels[log.Channel(i)->Name] = log.Samples(i);
        return stop - start;
    }

    fs::path app, settings, home;
};

} // namespace

TEST_F(HxrRecordProcess, ThePendantRecordsAPullIntoTheRunFolderAndTheRunReadsBack)
{
    QProcessEnvironment env = Environment();
    const fs::path run = RecordWithKeys("6000,8500,11000,13500,21000", env);
    ASSERT_FALSE(run.empty());
    std::map<std::string, std::vector<GenericSample>> channels;
    const double lengthMs = ReadRun(run, channels);
    // From the fourth key to the fifth, less the time the keys take.
    EXPECT_GT(lengthMs, 4000.0);
    EXPECT_LT(lengthMs, 12000.0);
    ASSERT_TRUE(channels.count("Speed 1"));
    ASSERT_TRUE(channels.count("RPM"));
    const std::vector<GenericSample> &speed = channels["Speed 1"];
    const std::vector<GenericSample> &rpm = channels["RPM"];
    // One drum sample per tab: at least the 50 ft/s the pull starts from
    // over the run's length.
    EXPECT_GT(static_cast<double>(speed.size()),
              50.0 / kSimulatedDrumCircumferenceFt * kSimulatedDrumTabs * lengthMs / 1000.0 * 0.9);
    // One engine sample per two crank revolutions, from 3000 rpm up.
    EXPECT_GT(static_cast<double>(rpm.size()), 3000.0 / 120.0 * lengthMs / 1000.0 * 0.9);
    EXPECT_NEAR(speed.back().time, lengthMs, 500.0);
    EXPECT_NEAR(rpm.back().time, lengthMs, 500.0);
    EXPECT_GT(rpm.back().value, 5000.0);

    // A second start opens the run from its command line.
    QProcess again;
    env.remove("HXR_SIM_PENDANT_KEYS");
    QElapsedTimer timer;
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QStringLiteral(HXR_EXECUTABLE), {QString::fromStdString(run.string())});
    ASSERT_TRUE(again.waitForStarted(kTimeoutMs));
    QByteArray second;
    timer.start();
    while (!second.contains(kStarted) && timer.elapsed() < kTimeoutMs && again.state() != QProcess::NotRunning) {
        again.waitForReadyRead(200);
        Read(again, second);
    }
    hxrtest::WaitFor([] { return false; }, 2000);
    Read(again, second);
    Stop(again, second);
    EXPECT_TRUE(second.contains(kStarted)) << second.toStdString();
    EXPECT_EQ(second.indexOf("unable to open"), -1) << second.toStdString();
}


TEST_F(HxrRecordProcess, AWholePullRecordedByThePendantReadsAsA600ccAtTheWheelFromTimeZero)
{
    // Sampling from the fourth key to well past the limiter (the roll-on
    // takes some 8 s) and into the coast.
    QProcessEnvironment env = Environment();
    const fs::path run = RecordWithKeys("6000,8500,11000,13500,27000", env);
    ASSERT_FALSE(run.empty());
    std::map<std::string, std::vector<GenericSample>> channels;
    ReadRun(run, channels);
    for (const char *name : {"Speed 1", "Power 1", "Torque 1", "RPM"})
        ASSERT_TRUE(channels.count(name)) << name;
    // Max Power and Max Torque as the graph gives them at its top smoothing.
    Ravel32 ravel;
    auto most = [&](const std::vector<GenericSample> &samples) {
        std::vector<float> values;
        for (const GenericSample &g : samples)
            values.push_back(static_cast<float>(g.value));
        EXPECT_EQ(ravel.SmoothChannel(values.data(), static_cast<uint32_t>(values.size()), 5), 0);
        return values.empty() ? 0.0f : *std::max_element(values.begin(), values.end());
    };
    const float maxPower = most(channels["Power 1"]);
    const float maxTorque = most(channels["Torque 1"]);
    frametest::ExpectA600ccAtTheWheel(maxPower, maxTorque);
    // The pull reached the limiter, and the run's time starts at 0.
    float topRpm = 0.0f;
    for (const GenericSample &r : channels["RPM"])
        topRpm = std::max(topRpm, static_cast<float>(r.value));
    EXPECT_GT(topRpm, 14000.0f);
    for (const char *name : {"Speed 1", "Power 1", "RPM"}) {
        EXPECT_GE(channels[name].front().time, 0.0) << name;
        EXPECT_LT(channels[name].front().time, 100.0) << name;
    }
}
