// A run recorded by the real program, offscreen on the simulated dyno, with
// no keyboard: the test presses the simulated hand pendant's sample key
// through the simulated bus (HXR_SIM_CONTROL=stdin), each press once the
// program's trace shows the state it is meant for. The first press is
// refused (no run configuration yet) and the second acknowledges that
// message, which takes the operator to the run configuration; the third
// accepts it; the fourth starts sampling (and the simulated pull) and the
// fifth stops it. The run is then in the run folder as a ".kvl", read back
// here with the project's readers, and a second start opens it from its
// command line. A whole pull recorded so reads as the simulated 600 cc's at
// the wheel.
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
constexpr const char *kMessageUp = "TForm: TFormDynoMessage shows modally";
constexpr const char *kMessageGone = "TForm: TFormDynoMessage closed with 1";
constexpr const char *kSampling = "TFrmHXRMain: sampling started";
constexpr const char *kThrough = "TFrmHXRMain: sampling stopped, the run is through";

// The real program on the simulated bus under the test's own commands
// (HXR_SIM_CONTROL=stdin), its trace and output merged. Each step waits for
// the trace line that shows the state it needs, in the output after the
// line the step before it found, with a generous deadline; never for a time.
class ControlledHxr {
public:
    ControlledHxr(QProcessEnvironment env, const QStringList &arguments = {})
    {
        env.insert("HXR_TRACE", "1");
        env.insert("HXR_SIM_CONTROL", "stdin");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(HXR_EXECUTABLE), arguments);
        m_started = m_process.waitForStarted(kTimeoutMs);
    }
    ~ControlledHxr()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeoutMs);
        }
    }

    bool Started() const { return m_started; }
    QProcess &Process() { return m_process; }
    const QByteArray &Output() const { return m_output; }
    std::string Text() const { return m_output.toStdString(); }
    void Read() { m_output += m_process.readAll(); }

    // Whether the text comes after the last text found; the next search
    // starts past it.
    bool Await(const char *text)
    {
        qsizetype at = -1;
        const bool found = Until([&] { return (at = m_output.indexOf(text, m_cursor)) >= 0; });
        if (found)
            m_cursor = at + qstrlen(text);
        return found;
    }

    // Waits until the condition holds, reading the output meanwhile.
    template <class Pred> bool Until(Pred condition)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            Read();
            if (condition())
                return true;
            if (timer.elapsed() > kTimeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }

    // Sends the simulated bus a command and waits until it is carried out
    // (what the program makes of it may come before or after that).
    bool Send(const std::string &command)
    {
        const QByteArray done = QByteArray::fromStdString("SimulatedBus: done \"" + command + "\"");
        const qsizetype before = m_output.count(done);
        m_process.write(QByteArray::fromStdString(command + "\n"));
        if (!m_process.waitForBytesWritten(kTimeoutMs) && m_process.bytesToWrite() > 0)
            return false;
        return Until([&] { return m_output.count(done) > before; });
    }

private:
    QProcess m_process;
    QByteArray m_output;
    qsizetype m_cursor = 0;
    bool m_started = false;
};

// From the program's start to a run configured from the pendant: the first
// key is refused (no run configuration), the second acknowledges that
// message, the third accepts the configuration it leads to.
::testing::AssertionResult ConfigureRun(ControlledHxr &hxr)
{
    const auto failed = [&hxr](const char *step) {
        return ::testing::AssertionFailure() << step << "\n" << hxr.Text();
    };
    if (!hxr.Await(kStarted))
        return failed("the program starts");
    if (!hxr.Send("key 2") || !hxr.Await("Before sampling you must enter the run information") ||
        !hxr.Await(kMessageUp))
        return failed("the first key is refused with a message");
    if (!hxr.Send("key 2") || !hxr.Await("TForm: TFormRunConfig shows modally"))
        return failed("the second key leads to the run configuration");
    if (!hxr.Send("key 2") || !hxr.Await("TForm: TFormRunConfig closed with 1"))
        return failed("the third key accepts it");
    return ::testing::AssertionSuccess();
}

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


    // The first run file in the run folder, once its writing is through.
    fs::path FindRun() const
    {
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(home / "DynoRuns", ec))
            if (entry.path().extension() == ".kvl")
                return entry.path();
        return {};
    }

    void Stop(ControlledHxr &hxr)
    {
        QProcess &process = hxr.Process();
        process.terminate();
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < kTimeoutMs) {
            process.waitForFinished(200);
            hxr.Read();
        }
        hxr.Read();
        EXPECT_EQ(process.state(), QProcess::NotRunning) << hxr.Text();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << hxr.Text();
        EXPECT_EQ(process.exitCode(), 0) << hxr.Text();
    }

    // Starts the program, records a run from the pendant, stopped once the
    // trace shows `stopWhen`, and ends the program; the run's path, empty
    // when none came.
    fs::path RecordUntil(const char *stopWhen, const QProcessEnvironment &env)
    {
        ControlledHxr hxr(env);
        EXPECT_TRUE(hxr.Started()) << hxr.Process().errorString().toStdString();
        fs::path run;
        if (hxr.Started()) {
            EXPECT_TRUE(ConfigureRun(hxr));
            EXPECT_TRUE(hxr.Send("key 2") && hxr.Await(kSampling)) << hxr.Text();
            EXPECT_TRUE(hxr.Await(stopWhen)) << hxr.Text();
            EXPECT_TRUE(hxr.Send("key 2")) << hxr.Text();
            hxr.Until([&] { return !(run = FindRun()).empty(); });
            // The file opens and the logs are reset before the program is
            // asked to close (it refuses while the logs are processed).
            EXPECT_TRUE(hxr.Await(kThrough)) << hxr.Text();
        }
        EXPECT_FALSE(run.empty()) << hxr.Text();
        Stop(hxr);
        const QByteArray &out = hxr.Output();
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
    // Stopped as the pull reaches the limiter, some 8 s into it.
    QProcessEnvironment env = Environment();
    const fs::path run = RecordUntil("SimulatedDynoPull: the pull reached its end speed", env);
    ASSERT_FALSE(run.empty());
    std::map<std::string, std::vector<GenericSample>> channels;
    const double lengthMs = ReadRun(run, channels);
    RecordProperty("RunLengthMs", std::to_string(lengthMs));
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
    ControlledHxr again(env, {QString::fromStdString(run.string())});
    ASSERT_TRUE(again.Started());
    // The run opens (in the trace before the start is through) and the
    // program has started.
    const QByteArray opened = QByteArray::fromStdString("TFrmHXRMain: opened " + run.string() + " as RP");
    EXPECT_TRUE(again.Until([&] { return again.Output().contains(opened) && again.Output().contains(kStarted); }))
        << again.Text();
    Stop(again);
    const QByteArray &second = again.Output();
    EXPECT_TRUE(second.contains(kStarted)) << second.toStdString();
    EXPECT_EQ(second.indexOf("unable to open"), -1) << second.toStdString();
}


TEST_F(HxrRecordProcess, AWholePullRecordedByThePendantReadsAsA600ccAtTheWheelFromTimeZero)
{
    // Sampling from the fourth key to well past the limiter (the roll-on
    // takes some 8 s) and into the coast, past the time the drum's brake
    // would come if the log did not run.
    QProcessEnvironment env = Environment();
    const fs::path run = RecordUntil("SimulatedDynoPull: coasting on past the brake's time", env);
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
    // Sampling on past the coast's first 4 s holds the pull and its coast: the drum's brake,
    // which once came on 4 s into the coast and pulled the power to some
    // -110 hp, waits for the log's stop. The power as the graph smooths it
    // (raw, it steps by some 15 hp at the top speeds: the microsecond of the
    // tab stamps).
    std::vector<float> power;
    for (const GenericSample &g : channels["Power 1"])
        power.push_back(static_cast<float>(g.value));
    ASSERT_EQ(ravel.SmoothChannel(power.data(), static_cast<uint32_t>(power.size()), 5), 0);
    const float lowest = *std::min_element(power.begin(), power.end());
    RecordProperty("LowestRecordedPower", std::to_string(lowest));
    EXPECT_GT(lowest, -50.0f);
    // The air/fuel module's log reads back, rich under load.
    ASSERT_TRUE(channels.count("Lambda 1"));
    ASSERT_TRUE(channels.count("Airfuel 1"));
    float richest = 10.0f;
    for (const GenericSample &l : channels["Lambda 1"])
        richest = std::min(richest, static_cast<float>(l.value));
    EXPECT_GT(richest, 0.80f);
    EXPECT_LT(richest, 0.92f);
}

// The dyno's modules leaving the bus while the real program records, each
// step sent to the simulated bus once the program's trace shows the state
// it needs (a schedule of fixed times once pressed a key before the drum had
// left, or into the message before the one it was meant for).
// First the drum alone drops off the CAN bus in the middle of a run and is
// still away when the run is stopped: the run is saved with what was
// recorded, without the drum's own log, and the messages name the drum. The
// drum comes back, a second run starts and load control is switched on from
// the pendant; then the gateway is unplugged, with every dyno module behind
// it: sampling stops with a message naming them, load control goes off, the
// run is saved in its run folder, and when the gateway comes back it is told
// that load control is off, never on.
TEST_F(HxrRecordProcess, ADrumOrGatewayLeavingWhileRecordingLeavesTheRunSavedAndLoadControlOff)
{
    ControlledHxr hxr(Environment());
    ASSERT_TRUE(hxr.Started()) << hxr.Process().errorString().toStdString();
    const auto runs = [this] {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(home / "DynoRuns", ec))
            if (entry.path().extension() == ".kvl")
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    // After the gateway's return: the trace from there on.
    const auto sinceReturn = [](const QByteArray &out) {
        const qsizetype at = out.indexOf("SimulatedBus: gateway is back on the bus");
        return at < 0 ? QByteArray() : out.mid(at);
    };

    ASSERT_TRUE(ConfigureRun(hxr));

    // Run 1: the drum leaves while it records and is still away at its
    // stop; the stop's message, then the check of the logs (which waits for
    // the absent drum's answers) are acknowledged.
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kSampling)) << hxr.Text();
    ASSERT_TRUE(hxr.Send("unplug drum")) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await("Error stopping the log. Drum: 0x")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kMessageUp)) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kMessageGone)) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kMessageUp)) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kThrough)) << hxr.Text();

    // Run 2 with the drum back, load control on; the gateway leaves and
    // comes back while the message about it shows, which the pendant
    // behind the returned gateway acknowledges.
    ASSERT_TRUE(hxr.Send("plug drum")) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kSampling)) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 0")) << hxr.Text();
    ASSERT_TRUE(hxr.Await("SimulatedGateway: load control on")) << hxr.Text();
    ASSERT_TRUE(hxr.Send("unplug gateway")) << hxr.Text();
    ASSERT_TRUE(hxr.Await("Disconnected while sampling: ")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kMessageUp)) << hxr.Text();
    ASSERT_TRUE(hxr.Send("plug gateway")) << hxr.Text();
    // The modules behind it are found again, the pendant among them.
    ASSERT_TRUE(hxr.Until([&] {
        const QByteArray since = sinceReturn(hxr.Output());
        return since.contains("Starting Thread: ModuleDrum") && since.contains("SimulatedGateway: load control off");
    })) << hxr.Text();
    ASSERT_TRUE(hxr.Send("key 2")) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kMessageGone)) << hxr.Text();
    ASSERT_TRUE(hxr.Await(kThrough)) << hxr.Text();
    ASSERT_TRUE(hxr.Until([&] { return runs().size() >= 2; })) << hxr.Text();

    // The close waits while the logs are still being handled: asked again
    // until the program has gone.
    QProcess &process = hxr.Process();
    QElapsedTimer closing;
    closing.start();
    while (process.state() != QProcess::NotRunning && closing.elapsed() < kTimeoutMs) {
        process.terminate();
        process.waitForFinished(2000);
        hxr.Read();
    }
    hxr.Read();
    const QByteArray &out = hxr.Output();
    const std::string trace = out.toStdString();
    ASSERT_EQ(process.state(), QProcess::NotRunning) << trace;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << trace;
    EXPECT_EQ(process.exitCode(), 0) << trace;

    const std::vector<fs::path> saved = runs();
    ASSERT_EQ(saved.size(), 2u) << trace;
    for (const fs::path &run : saved)
        EXPECT_EQ(run.parent_path(), home / "DynoRuns") << run;

    // Run 1: the drum's log is left out and the drum is named; the engine
    // module's log is there.
    EXPECT_NE(trace.find("Error stopping the log. Drum: 0x"), std::string::npos) << trace;
    EXPECT_NE(trace.find("The run is saved without the logs of Drum;"), std::string::npos) << trace;
    std::map<std::string, std::vector<GenericSample>> first;
    ReadRun(saved[0], first);
    EXPECT_TRUE(first.count("RPM")) << ::testing::PrintToString(saved);
    EXPECT_FALSE(first.count("Speed 1"));

    // Run 2: stopped by the gateway's leaving, with the modules named.
    const size_t gone = trace.find("Disconnected while sampling: ");
    ASSERT_NE(gone, std::string::npos) << trace;
    const std::string named = trace.substr(gone, trace.find('\n', gone) - gone);
    for (const char *module : {"Com", "Drum", "RPM"})
        EXPECT_NE(named.find(module), std::string::npos) << named;
    KVFileRunFile8 second;
    second.FileName = saved[1];
    std::vector<std::unique_ptr<GenericChannel>> sections;
    EXPECT_EQ(second.LoadChannels(sections), 0);

    // Load control: on while the gateway was there, never on again after it
    // left, and off in the gateway that came back.
    const size_t on = trace.find("SimulatedGateway: load control on");
    const size_t left = trace.find("SimulatedBus: gateway left the bus");
    ASSERT_NE(on, std::string::npos) << trace;
    ASSERT_NE(left, std::string::npos) << trace;
    EXPECT_LT(on, left);
    EXPECT_EQ(trace.find("SimulatedGateway: load control on", left), std::string::npos) << trace.substr(left);
    EXPECT_TRUE(sinceReturn(out).contains("SimulatedGateway: load control off")) << trace;
    EXPECT_EQ(out.indexOf("unable to open"), -1) << trace;
}
