// The user settings file (a settings container) as the core reads it at
// start: the user, run folders, graph defaults, language, unit choices and
// saved channel choices applied to a running core, which then saves them
// again when it goes. What it saves must load again.

#include <filesystem>
#include <memory>

#include <QApplication>

#include "app/HXR_Core.h"
#include "core/ICore.h"
#include "documents/KVFileHXRSettings.h"
#include "fuzz/FuzzSupport.h"
#include "platform/paths/AppPaths.h"

namespace {

void App()
{
    static int argc = 1;
    static char name[] = "fuzz_settings_core";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv); // kept for the whole run
    (void)app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    App();
    const std::filesystem::path users = AppPath() / "Users";
    std::error_code ec;
    std::filesystem::create_directories(users, ec);
    const std::filesystem::path file = users / "Default.usr";
    fuzz::WriteFile(file, fuzz::WithContainerTrailer(data, size));
    {
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        core->DoLoading();
        QCoreApplication::processEvents();
        const uint16_t saved = core->Destroy();
        SetCore(nullptr);
        if (saved == 0 && std::filesystem::exists(core->UserSettingsPath(), ec)) {
            KVFileHXRSettings again;
            again.FileName = core->UserSettingsPath();
            fuzz::Require(again.Load() == 0 && again.IsSettingsFile(), "the saved settings do not load again");
        }
    }
    std::filesystem::remove_all(users, ec);
    return 0;
}
