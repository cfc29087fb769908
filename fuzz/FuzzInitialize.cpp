// Linked into every target: the program's folders point into the target's
// scratch folder, so no fuzz run reads or writes a user's settings, and the
// waits a real device needs are cut short.

#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "platform/clock/Clock.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::error_code ec;
    const auto app = fuzz::ScratchFile("app");
    const auto settings = fuzz::ScratchFile("settings");
    std::filesystem::create_directories(app, ec);
    std::filesystem::create_directories(settings, ec);
    setenv("HXR_APP_DIR", app.c_str(), 1);
    setenv("HXR_SETTINGS_DIR", settings.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HXR_HID", "simulated", 1);
    // The simulated devices need no settle time: a run goes to the readers.
    SetSleepCeiling(1);
    return 0;
}
