// The real program on the real-device path, once: started without HXR_HID
// under umockdev's preload, it finds the simulated dyno of a run without
// hardware as kernel hidraw devices of this process's bed, talks to them over
// their nodes until it is closed, and ends cleanly.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "documents/IOTemplates.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedGateway.h"
#include "tests/hidraw/KernelHidBed.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using hidrawtest::KernelHidBed;

namespace {

constexpr int kTimeoutMs = 120000;

bool WaitForOutput(QProcess &process, QByteArray &output, const char *text)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text)) {
        if (timer.elapsed() > kTimeoutMs || process.state() == QProcess::NotRunning) {
            output += process.readAll();
            return output.contains(text);
        }
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return true;
}

TEST(HxrHidrawProcess, TheProgramFindsTheDynoAndTheControllerAsHidrawDevicesAndTalksToThemUntilItCloses)
{
    KernelHidBed *bed = KernelHidBed::Get();
    ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
    const fs::path app = hxrtest::MakeTempDir("hxr-hidraw-app");
    const fs::path settings = hxrtest::MakeTempDir("hxr-hidraw-settings");
    // A last workspace without windows keeps the start short.
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(app / "lastWorkspace.kvwksp");
    ASSERT_EQ(workspace.Save(), 0);

    setenv("HXR_HID", "simulated", 1);
    SimulatedGateway *gateway = PopulateSimulatedBus();
    unsetenv("HXR_HID");
    ASSERT_NE(gateway, nullptr);
    ASSERT_NE(GetSimulatedController(), nullptr);
    bed->Mirror(SimulatedHidBus::Global());
    const std::string gatewayNode = bed->NodeOf(gateway->Path());
    const std::string controllerNode = bed->NodeOf(GetSimulatedController()->ApplicationPath());
    ASSERT_FALSE(gatewayNode.empty());
    ASSERT_FALSE(controllerNode.empty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
    env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
    env.insert("HXR_TRACE", "1");
    env.remove("HXR_HID");
    // The bed of this process (UMOCKDEV_DIR) and the preload that points the
    // program's /sys, /dev and udev monitor into it.
    env.insert("LD_PRELOAD", QString::fromStdString(KernelHidBed::PreloadValue()));
    QProcess hxr;
    hxr.setProcessEnvironment(env);
    hxr.setProcessChannelMode(QProcess::MergedChannels);
    hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
    ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();

    QByteArray output;
    // The gateway and the dyno modules behind it, and the controller.
    for (const char *module : {"Starting Thread: ModuleKR5Auto", "Starting Thread: ModuleDrum",
                               "Starting Thread: ModuleRPM", "Starting Thread: ModuleAirfuel",
                               "Starting Thread: ModuleAtmo", "Starting Thread: ModulePendant"})
        EXPECT_TRUE(WaitForOutput(hxr, output, module)) << module << "\n" << output.toStdString();
    // Their live data keeps coming over the nodes.
    for (const std::string &node : {gatewayNode, controllerNode}) {
        const uint64_t reads = bed->ReadsAnswered(node);
        EXPECT_TRUE(hxrtest::WaitFor([&] { return bed->ReadsAnswered(node) > reads + 20; }, kTimeoutMs)) << node;
    }

    hxr.terminate();
    EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
    output += hxr.readAll();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(hxr.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("can't be opened")) << output.toStdString();
    EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << output.toStdString();
    EXPECT_FALSE(output.contains("runtime error")) << output.toStdString();
    if (hxr.state() != QProcess::NotRunning)
        hxr.kill();

    bed->StopMirroring();
    DepopulateSimulatedBus();
}

} // namespace
