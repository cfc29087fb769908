/*
 * Calls WriteAppPath with the program folder set through the environment, then reads the stored
 * value back through TRegistry to compare the text.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "shell/ProgramStart.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(ProgramStart, AppPathIsTheProgramFolderWithoutATrailingSeparator)
{
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string savedApp = std::getenv("HXR_APP_DIR");
    const std::string savedSettings = std::getenv("HXR_SETTINGS_DIR");
    const std::string app = hxrtest::MakeTempDir("app").string();
    setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
    // Both spellings must give one result: /tmp/app and /tmp/app/ are each read back as /tmp/app.
    for (const std::string &given : {app, app + "/"}) {
        setenv("HXR_APP_DIR", given.c_str(), 1);
        WriteAppPath();
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\Velmora Research Inc.\\HXR"));
        EXPECT_EQ(registry.ReadString("AppPath"), app) << given;
    }
    setenv("HXR_APP_DIR", savedApp.c_str(), 1);
    setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
}

} // namespace
