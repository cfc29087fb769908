#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "documents/IOTemplates.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "shell/PathText.h"
#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Start-up and close take a while in a sanitizer build on a busy machine.
constexpr int kStartTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
constexpr const char *kStopped = "Stopping Thread: FormHXRMain-Thread";
// How soon the program must have ended after it was terminated: its orderly
// close, in a sanitizer build on a busy machine.
constexpr int kEndAfterTerminateMs = 20000;
constexpr const char *kNotOpened = "TFrmHXRMain: Unable to open ";

int Count(const QByteArray &text, const QByteArray &what)
{
    int n = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + 1))
        ++n;
    return n;
}

// The real program, started offscreen in its own program and settings folders
// on the simulated bus.
class HxrProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = hxrtest::MakeTempDir("hxr-app");
        settings = hxrtest::MakeTempDir("hxr-settings");
        // A last workspace without windows: a first start would open a window
        // of every view kind.
        IOTemplates workspace;
        workspace.New();
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        ASSERT_EQ(workspace.Save(), 0);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
    }

    void Start(QProcess &process, const QStringList &arguments = {}, const fs::path &workingDir = {})
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingDir.empty())
            process.setWorkingDirectory(QString::fromStdString(workingDir.string()));
        process.start(QStringLiteral(HXR_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(kStartTimeoutMs)) << process.errorString().toStdString();
    }

    // Reads the process's output until it holds `text`; false at the time-out
    // or when the process ended first.
    static bool WaitForOutput(QProcess &process, QByteArray &output, const char *text, int timeoutMs = kStartTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text)) {
            if (timer.elapsed() > timeoutMs)
                return false;
            if (process.state() == QProcess::NotRunning) {
                output += process.readAll();
                return output.contains(text);
            }
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return true;
    }

    static void Finish(QProcess &process, QByteArray &output)
    {
        EXPECT_TRUE(process.waitForFinished(kStartTimeoutMs));
        output += process.readAll();
    }

    // Terminates the process as a session does and waits for its end: the
    // milliseconds it took, or -1 when it was still running at the deadline.
    static qint64 TerminateAndWait(QProcess &process, QByteArray &output)
    {
        QElapsedTimer timer;
        timer.start();
        process.terminate();
        const bool ended = process.waitForFinished(kEndAfterTerminateMs);
        const qint64 ms = timer.elapsed();
        output += process.readAll();
        if (!ended) {
            process.kill();
            process.waitForFinished(kStartTimeoutMs);
        }
        return ended ? ms : -1;
    }

    // An XML run of two channels.
    static void WriteRun(const fs::path &path)
    {
        xmltest::WriteRunFile8(path, xmltest::MakeRunFile8(xmltest::GenRamps(2, 20)));
    }

    fs::path app;
    fs::path settings;
    QProcessEnvironment env;
};

TEST_F(HxrProcessTest, RunsHandsOverASecondStartsFilesInOrderAndClosesInOrder)
{
    QProcess first;
    QByteArray out;
    Start(first);
    ASSERT_TRUE(WaitForOutput(first, out, kStarted)) << out.toStdString();
    EXPECT_TRUE(out.contains("+++++ Starting - HIDExReadThread")) << "the simulated gateway is connected\n"
                                                                  << out.toStdString();

    const fs::path elsewhere = hxrtest::MakeTempDir("cwd");
    QProcess second;
    QByteArray secondOut;
    Start(second, {"first run.kvl", "/runs/second.rf08"}, elsewhere);
    Finish(second, secondOut);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondOut.toStdString();
    EXPECT_FALSE(secondOut.contains(kStarted)) << "a second start never brings a window up";

    const QByteArray firstLine =
        "handed over by a second start: " + QDir(QString::fromStdString(elsewhere.string())).absoluteFilePath("first run.kvl").toUtf8();
    const QByteArray secondLine = "handed over by a second start: /runs/second.rf08";
    ASSERT_TRUE(WaitForOutput(first, out, secondLine.constData(), 30000)) << out.toStdString();
    ASSERT_TRUE(out.contains(firstLine)) << out.toStdString();
    EXPECT_LT(out.indexOf(firstLine), out.indexOf(secondLine));

    first.terminate(); // the close request a session sends
    Finish(first, out);
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(kStopped)) << out.toStdString();
    EXPECT_TRUE(out.contains("+++++ Exiting - HIDExReadThread")) << out.toStdString();
    EXPECT_TRUE(fs::is_regular_file(app / "Users" / "Default.usr"));

    const std::string savedSettings = std::getenv("HXR_SETTINGS_DIR");
    setenv("HXR_SETTINGS_DIR", settings.c_str(), 1);
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\Velmora Research Inc.\\HXR"));
    EXPECT_EQ(registry.ReadString("AppPath"), Utf8ToCp1252(app.string())) << "kept after an orderly exit";
    registry.CloseKey();
    setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
}

TEST_F(HxrProcessTest, StartAfterAKilledInstanceRunsAsTheFirstInstance)
{
    // A killed instance leaves its lock file and socket behind; neither may
    // keep the next start from running.
    {
        QProcess killed;
        QByteArray out;
        Start(killed);
        ASSERT_TRUE(WaitForOutput(killed, out, kStarted)) << out.toStdString();
        killed.kill();
        killed.waitForFinished(kStartTimeoutMs);
    }
    QProcess next;
    QByteArray out;
    Start(next);
    ASSERT_TRUE(WaitForOutput(next, out, kStarted)) << out.toStdString();
    next.terminate();
    Finish(next, out);
    EXPECT_EQ(next.exitCode(), 0) << out.toStdString();
}

// A kill at the moment of a save's rename leaves the save's temporary file
// beside its target; nothing removed it. The settings files' leftovers go at
// the start, the user settings file's at its next save (the close); a user's
// own copy beside them stays.
TEST_F(HxrProcessTest, TheLeftoversOfSavesAKillInterruptedAreRemovedAndAUsersCopyStays)
{
    fs::create_directories(app / "Users");
    const fs::path leftovers[] = {settings / "HKEY_CURRENT_USER.ini.sWnGYX", app / "Users" / "Default.usr.Qx7pLm"};
    for (const fs::path &p : leftovers)
        std::ofstream(p) << "half";
    const fs::path copy = app / "Users" / "Default.usr.backup";
    std::ofstream(copy) << "mine";
    QProcess hxr;
    QByteArray out;
    Start(hxr);
    ASSERT_TRUE(WaitForOutput(hxr, out, kStarted)) << out.toStdString();
    EXPECT_FALSE(fs::exists(leftovers[0])) << "removed at the start";
    hxr.terminate();
    Finish(hxr, out);
    EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(fs::exists(leftovers[1])) << "removed when the user settings were saved";
    EXPECT_TRUE(fs::is_regular_file(app / "Users" / "Default.usr"));
    EXPECT_TRUE(fs::exists(copy));
}

// The refusal of a damaged last workspace is a box shown before the main loop
// runs; a terminate while it waited for its answer left the program running
// until it was killed.
TEST_F(HxrProcessTest, ATerminateWhileTheStartsRefusalOfTheLastWorkspaceWaitsEndsTheProgram)
{
    {
        std::ofstream damaged(app / "lastWorkspace.kvwksp", std::ios::binary | std::ios::trunc);
        damaged << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileRoot Version=\"1.0.0.0\"><Work";
    }
    env.insert("HXR_TRACE", "1");
    QProcess hxr;
    QByteArray out;
    Start(hxr);
    ASSERT_TRUE(WaitForOutput(hxr, out, "TFrmHXRMain: the refused last workspace is kept as")) << out.toStdString();

    const qint64 endMs = TerminateAndWait(hxr, out);
    EXPECT_GE(endMs, 0) << "still running " << kEndAfterTerminateMs << " ms after the terminate\n" << out.toStdString();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    int kept = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(app))
        if (entry.path().filename().string().rfind("lastWorkspace.kvwksp.refused-", 0) == 0)
            ++kept;
    EXPECT_EQ(kept, 1);
}

} // namespace

namespace {

// A pipe named like a run of the older software, given on the command line,
// held the reading thread in its open for ever: nothing after it opened, and
// only a kill ended the program.
TEST_F(HxrProcessTest, APipeOnTheCommandLineIsRefusedAndTheProgramEndsSoonAfterATerminate)
{
    const fs::path runs = hxrtest::MakeTempDir("runs");
    const fs::path pipe = runs / "x.001";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path run = runs / "after.rf08";
    WriteRun(run);
    env.insert("HXR_TRACE", "1");
    QProcess hxr;
    QByteArray out;
    Start(hxr, {QString::fromStdString(pipe.string()), QString::fromStdString(run.string())});
    // The message comes once the request's files are in, and stays up.
    const QByteArray refused = QByteArray(kNotOpened) + "file. It is not a file of data (a folder, a pipe or a device): | " +
                               QByteArray::fromStdString(pipe.string());
    ASSERT_TRUE(WaitForOutput(hxr, out, refused.constData())) << out.toStdString();
    EXPECT_TRUE(out.contains("TFrmHXRMain: opened " + QByteArray::fromStdString(run.string()) + " as RP0"))
        << out.toStdString();

    const qint64 endMs = TerminateAndWait(hxr, out);
    RecordProperty("EndAfterTerminateMs", std::to_string(endMs));
    EXPECT_GE(endMs, 0) << "still running " << kEndAfterTerminateMs << " ms after the terminate\n" << out.toStdString();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(kStopped)) << "an orderly close";
    EXPECT_EQ(Count(out, kNotOpened), 1);
}

// The command line's runs used to open only after the device scan, seconds
// after the window was up, and a damaged one's message came as late: now
// both come right after the first paint, before the scan connects the
// first device, and the scan follows.
TEST_F(HxrProcessTest, TheCommandLinesRunsOpenAtTheFirstPaintBeforeTheDeviceScan)
{
    const fs::path runs = hxrtest::MakeTempDir("runs");
    const fs::path good = runs / "good.rf08";
    WriteRun(good);
    const fs::path damaged = runs / "damaged.kvl";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "not a run, only some bytes where one was expected";
    }
    env.insert("HXR_TRACE", "1");
    QProcess hxr;
    QByteArray out;
    Start(hxr, {QString::fromStdString(good.string()), QString::fromStdString(damaged.string())});
    // The message box stays up (nobody answers it) while the scan runs.
    ASSERT_TRUE(WaitForOutput(hxr, out, kStarted)) << out.toStdString();

    const qsizetype painted = out.indexOf("TFrmHXRMain: first paint");
    const qsizetype opened = out.indexOf("TFrmHXRMain: opened " + QByteArray::fromStdString(good.string()) + " as RP0");
    const qsizetype refused = out.indexOf(kNotOpened);
    EXPECT_NE(out.indexOf(QByteArray::fromStdString(damaged.string()), refused), -1) << out.toStdString();
    const qsizetype firstDevice = out.indexOf("Starting Thread: Module");
    ASSERT_GE(painted, 0) << out.toStdString();
    ASSERT_GE(opened, 0) << out.toStdString();
    ASSERT_GE(refused, 0) << out.toStdString();
    ASSERT_GE(firstDevice, 0) << "the scan still connects the devices\n" << out.toStdString();
    EXPECT_LT(painted, opened) << out.toStdString();
    EXPECT_LT(opened, firstDevice) << out.toStdString();
    EXPECT_LT(refused, firstDevice) << out.toStdString();

    const qint64 endMs = TerminateAndWait(hxr, out);
    EXPECT_GE(endMs, 0) << "still running " << kEndAfterTerminateMs << " ms after the terminate\n" << out.toStdString();
    EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(kStopped)) << "an orderly close";
    EXPECT_EQ(Count(out, kNotOpened), 1);
}

// A second start with many files: each missing one had a modal box of its
// own, an argument over 64 KiB was dropped without a word, a name that was
// not UTF-8 could not be opened, and after a few hundred the instance took
// over half a minute to end when terminated.
TEST_F(HxrProcessTest, ASecondStartsManyFilesGiveOneMessageTheRestOpenAndTheProgramStillEndsSoon)
{
    const fs::path runs = hxrtest::MakeTempDir("runs");
    const fs::path pipe = runs / "y.002";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path latin1 = runs / "\xE9t\xE9 pull.rf08";
    WriteRun(latin1);
    const fs::path good = runs / "good.rf08";
    WriteRun(good);
    const std::string longest = (runs / (std::string(100 * 1024, 'n') + ".kvl")).string();
    std::vector<std::string> arguments{pipe.string(), longest};
    for (int i = 0; i < 300; ++i)
        arguments.push_back((runs / ("missing-" + std::to_string(i) + ".kvl")).string());
    arguments.push_back(latin1.string());
    arguments.push_back(good.string());
    // Handed to the second start byte for byte, as a shell hands them over.
    const fs::path list = runs / "arguments";
    {
        std::ofstream out(list, std::ios::binary);
        for (const std::string &argument : arguments)
            out << argument << '\0';
    }

    env.insert("HXR_TRACE", "1");
    QProcess first;
    QByteArray out;
    Start(first);
    ASSERT_TRUE(WaitForOutput(first, out, kStarted)) << out.toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral("xargs"), {"-0", "-x", "-s", "1000000", "-a", QString::fromStdString(list.string()),
                                           QStringLiteral(HXR_EXECUTABLE)});
    ASSERT_TRUE(second.waitForStarted(kStartTimeoutMs));
    // The instance's trace is read meanwhile: a full pipe would hold it up,
    // and the hand-over with it.
    QElapsedTimer handOver;
    handOver.start();
    while (!second.waitForFinished(50) && handOver.elapsed() < kStartTimeoutMs) {
        first.waitForReadyRead(50);
        out += first.readAll();
    }
    const QByteArray secondOut = second.readAll();
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0) << "one second start took them all\n" << secondOut.toStdString();

    const QByteArray header = QByteArray(kNotOpened) + "302 files:";
    ASSERT_TRUE(WaitForOutput(first, out, header.constData(), 60000)) << out.right(4000).toStdString();
    // Its whole line.
    ASSERT_TRUE(WaitForOutput(first, out, "and 282 more.")) << out.right(4000).toStdString();
    EXPECT_EQ(Count(out, kNotOpened), 1) << "one message";
    const QByteArray end = "and 282 more.";
    const QByteArray line = out.mid(out.indexOf(header), out.indexOf(end) + end.size() - out.indexOf(header));
    EXPECT_TRUE(line.contains("It is not a file of data (a folder, a pipe or a device): " +
                              QByteArray::fromStdString(pipe.string())))
        << line.toStdString();
    EXPECT_TRUE(line.contains("The file does not exist: " + QByteArray::fromStdString(longest.substr(0, 100))))
        << "the long one named, cut";
    EXPECT_TRUE(line.endsWith("missing-17.kvl | and 282 more.")) << "the first twenty, then how many more";
    EXPECT_EQ(Count(out, "handed over by a second start: "), static_cast<int>(arguments.size()))
        << "every argument arrived";
    // The trace shows the name not UTF-8 as Qt's text of it.
    EXPECT_TRUE(out.contains("TFrmHXRMain: opened " + PathText(latin1.string()).toUtf8() + " as RP0"))
        << out.right(4000).toStdString();
    EXPECT_TRUE(out.contains("TFrmHXRMain: opened " + QByteArray::fromStdString(good.string()) + " as RP1"));

    const qint64 endMs = TerminateAndWait(first, out);
    RecordProperty("EndAfterTerminateMs", std::to_string(endMs));
    EXPECT_GE(endMs, 0) << "still running " << kEndAfterTerminateMs << " ms after the terminate";
    EXPECT_EQ(first.exitCode(), 0) << out.right(4000).toStdString();
    EXPECT_TRUE(out.contains(kStopped)) << "an orderly close";
}

} // namespace
