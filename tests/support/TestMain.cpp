// The one main of every test executable: a QApplication on the offscreen
// platform, a temporary program folder and settings folder, then GoogleTest.
#include <cstdlib>

#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HXR_SOURCE_DIR", HXR_TEST_SOURCE_DIR, 0);
    setenv("HXR_FIXTURES", HXR_TEST_FIXTURES_DIR, 0);
    setenv("HXR_APP_DIR", hxrtest::AppDir().c_str(), 1);
    setenv("HXR_SETTINGS_DIR", hxrtest::SettingsDir().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
