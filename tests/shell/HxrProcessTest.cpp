#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "documents/IOTemplates.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Start-up and close take a while in a sanitizer build on a busy machine.
constexpr int kStartTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
constexpr const char *kStopped = "Stopping Thread: FormHXRMain-Thread";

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

} // namespace
