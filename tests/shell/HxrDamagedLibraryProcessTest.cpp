// The real program started on a user's files with two of them damaged: the
// English language library with one byte changed (the relocation of its
// first text points far outside it) and a map-editor setting of the wrong
// type in the current user's registry file. The damaged ones change nothing
// else: the program starts in its own texts, builds the map editor of the
// last workspace, ends in order, and keeps the chosen language and the
// workspace with the editor.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "core/KVGUID.h"
#include "documents/IOTemplates.h"
#include "documents/KVFileHXRSettings.h"
#include "platform/registry/Registry.h"
#include "tests/platform/DamagedLibraries.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WorkspaceFormRecord.h"
#include "tuning/PLC_AppTrimbay.h"
#include "tuning/TFormTBMain.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";

KVGUID MapEditorGuid()
{
    KVGUID guid;
    guid.SetText(PLC_AppTrimbay::kGUIDText);
    return guid;
}

// Reads and writes the registry files of another settings folder.
class SettingsFolder {
public:
    explicit SettingsFolder(const fs::path &folder) : m_saved(std::getenv("HXR_SETTINGS_DIR"))
    {
        setenv("HXR_SETTINGS_DIR", folder.c_str(), 1);
    }
    ~SettingsFolder() { setenv("HXR_SETTINGS_DIR", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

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

} // namespace

// A one-byte damage of the language library used to kill every start (a
// fault reading its first text), and a refused library set the saved
// language to none; a setting of the wrong type kept the map editor from
// being built, and the workspace saved at close lost it.
TEST(HxrDamagedFilesProcess, ADamagedLanguageLibraryAndAMistypedSettingChangeNothingElse)
{
    const fs::path app = hxrtest::MakeTempDir("hxrdmg-app");
    const fs::path settings = hxrtest::MakeTempDir("hxrdmg-settings");

    const auto library = hxrtest::WithFirstTextPointerFlipped(hxrtest::EnglishLibrary());
    ASSERT_TRUE(library);
    const fs::path damaged = hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), app / "Languages", "ENUENG_0409.so");
    library->Write(damaged);

    fs::create_directories(app / "Users");
    {
        KVFileHXRSettings user;
        user.FileName = app / "Users" / "Default.usr";
        user.SetFormatCode(2);
        user.SetLanguageId(1033);
        ASSERT_EQ(user.SaveCurrent(), 0);
    }
    {
        IOTemplates workspace;
        workspace.New();
        WorkspaceFormRecord editor;
        editor.caption = "Trimbay";
        editor.left = 10, editor.top = 10, editor.width = 640, editor.height = 480;
        workspace.AddWindow(editor, MapEditorGuid(), {});
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        ASSERT_EQ(workspace.Save(), 0);
    }
    {
        SettingsFolder folder(settings);
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(TFormTBMain::kSettingsKey, true));
        registry.WriteString("FontSize", "2");   // an integer
        registry.WriteInteger("SGMaxVal", 80);   // eight bytes of a double
        registry.WriteInteger("DwellTime", 900); // as it should be
        registry.CloseKey();
    }

    QProcess hxr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
    env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
    env.insert("HXR_HID", "simulated");
    hxr.setProcessEnvironment(env);
    hxr.setProcessChannelMode(QProcess::MergedChannels);
    hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
    ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
    QByteArray out;
    ASSERT_TRUE(WaitForOutput(hxr, out, kStarted)) << out.toStdString();
    hxr.terminate(); // the close request a session sends
    EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
    out += hxr.readAll();
    const std::string log = out.toStdString();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(hxr.exitCode(), 0) << log;
    EXPECT_NE(log.find("LoadLibrary: " + damaged.string() + " refused: string table text "), std::string::npos) << log;
    EXPECT_EQ(log.find("map editor could not be built"), std::string::npos) << log;

    {
        KVFileHXRSettings user;
        user.FileName = app / "Users" / "Default.usr";
        ASSERT_EQ(user.Load(), 0);
        uint16_t language = 0;
        EXPECT_EQ(user.GetLanguageId(language), 0);
        EXPECT_EQ(language, 1033) << "the language chosen stays";
    }
    {
        IOTemplates workspace;
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        ASSERT_EQ(workspace.Load(), 0);
        std::vector<int> windows;
        EXPECT_EQ(workspace.FindWindows(MapEditorGuid(), windows), 1) << "the map editor stays in the workspace";
    }
    {
        // The editor wrote its settings back at the end: the mistyped ones
        // as the defaults it used, the others as they were.
        SettingsFolder folder(settings);
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(TFormTBMain::kSettingsKey));
        EXPECT_EQ(registry.TryReadInteger("FontSize"), 1);
        EXPECT_EQ(registry.TryReadFloat("SGMaxVal"), 100.0);
        EXPECT_EQ(registry.TryReadInteger("DwellTime"), 900);
    }
}
