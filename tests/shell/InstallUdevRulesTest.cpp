// The start script's udev step, run against a rules folder of the test's own
// with stand-ins for sudo and udevadm on the path.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteScript(const fs::path &path, const std::string &body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

class InstallUdevRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path stubs = root / "bin";
        fs::create_directories(stubs);
        WriteScript(stubs / "sudo", "exec \"$@\"\n");
        WriteScript(stubs / "udevadm", "echo \"$*\" >> \"" + (root / "udevadm.log").string() + "\"\n");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QString::fromStdString(stubs.string()) + ":" + env.value("PATH"));
        env.insert("HXR_UDEV_RULES_DIR", QString::fromStdString(rules.string()));
        env.remove("HXR_HID");
    }

    int Run()
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start("bash", {QString::fromStdString((fs::path(HXR_SOURCE_DIR) / "scripts" / "install-udev-rules.sh").string())});
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    fs::path root = hxrtest::MakeTempDir("udev");
    fs::path rules = root / "rules.d";
    QProcessEnvironment env;
};

} // namespace

TEST_F(InstallUdevRules, MissingRuleIsInstalledAndUdevReloaded)
{
    // The rule had to be copied by hand, so without it the devices did not
    // open for the logged-in user.
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(ReadText(rules / "70-hxr.rules"), ReadText(fs::path(HXR_SOURCE_DIR) / "udev" / "70-hxr.rules"));
    const std::string log = ReadText(root / "udevadm.log");
    EXPECT_NE(log.find("control --reload-rules"), std::string::npos) << log;

    // Once there, it is left alone and udev is not reloaded again.
    std::ofstream(rules / "70-hxr.rules") << "# edited here\n";
    fs::remove(root / "udevadm.log");
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(ReadText(rules / "70-hxr.rules"), "# edited here\n");
    EXPECT_FALSE(fs::exists(root / "udevadm.log"));
}

TEST_F(InstallUdevRules, SimulatedBusNeedsNoRule)
{
    env.insert("HXR_HID", "simulated");
    ASSERT_EQ(Run(), 0);
    EXPECT_FALSE(fs::exists(rules / "70-hxr.rules"));
    EXPECT_FALSE(fs::exists(root / "udevadm.log"));
}
