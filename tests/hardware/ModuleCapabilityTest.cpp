// The capability flags of the dyno modules and the gateway follow what the
// module can open now: a window the layer above has not installed is not
// offered.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/SmartPointer.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/DrumFactory.h"
#include "hardware/IModule.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"

namespace {

constexpr uint16_t kShown = 77; // what the installed window answers

struct Case {
    const char *name;
    std::function<SmartPointer<IModule>()> make;
    // Installs the information window (or removes it with false).
    std::function<void(bool)> installInfo;
};

template <class M> std::function<void(bool)> InfoHook()
{
    return [](bool on) {
        if (on)
            M::SetInfoWindowHook([](M &, QWidget *) { return kShown; });
        else
            M::SetInfoWindowHook(nullptr);
    };
}

} // namespace

TEST(ModuleCapabilities, InformationIsOfferedOnlyWhileItsWindowIsInstalled)
{
    // Every module answered HasInfo true while ShowInfo could only answer 26,
    // so the device menu offered an item that opened nothing.
    const Case cases[] = {
        {"gateway", [] { return SmartPointer<IModule>(new ModuleCom()); }, InfoHook<ModuleCom>()},
        {"drum", [] { return NewDrumFactory()->Create(); }, InfoHook<ModuleDrum>()},
        {"air/fuel", [] { return CreateAirfuelFactory()->Create(); }, InfoHook<ModuleAirfuel>()},
        {"atmosphere", [] { return CreateAtmoFactory()->Create(); }, InfoHook<ModuleAtmo>()},
        {"pendant", [] { return CreatePendantFactory()->Create(); }, InfoHook<ModulePendant>()},
        {"engine speed", [] { return CreateRPMFactory()->Create(); }, InfoHook<ModuleRPM>()},
    };
    for (const Case &c : cases) {
        SmartPointer<IModule> module = c.make();
        ASSERT_TRUE(module) << c.name;
        EXPECT_FALSE(module->HasInfo()) << c.name;
        EXPECT_EQ(module->ShowInfo(nullptr), 26) << c.name;
        c.installInfo(true);
        EXPECT_TRUE(module->HasInfo()) << c.name;
        EXPECT_EQ(module->ShowInfo(nullptr), kShown) << c.name;
        c.installInfo(false);
        EXPECT_FALSE(module->HasInfo()) << c.name;
    }
}

TEST(ModuleCapabilities, DrumCalibrationIsOfferedOnlyWhileTheWizardIsInstalled)
{
    SmartPointer<IModule> drum = NewDrumFactory()->Create();
    ASSERT_TRUE(drum);
    EXPECT_FALSE(drum->HasCalibration());
    EXPECT_EQ(drum->Calibrate(nullptr), 26);
    ModuleDrum::SetCalibrationWindowHook([](ModuleDrum &, QWidget *) { return kShown; });
    EXPECT_TRUE(drum->HasCalibration());
    EXPECT_FALSE(drum->HasInfo()); // the two windows are installed apart
    EXPECT_EQ(drum->Calibrate(nullptr), kShown);
    ModuleDrum::SetCalibrationWindowHook(nullptr);
    EXPECT_FALSE(drum->HasCalibration());

    // The modules without a calibration never offer one.
    for (SmartPointer<IModule> other : {CreateAirfuelFactory()->Create(), CreateRPMFactory()->Create(),
                                        SmartPointer<IModule>(new ModuleCom())}) {
        EXPECT_FALSE(other->HasCalibration()) << other->GetName();
        EXPECT_EQ(other->Calibrate(nullptr), 26) << other->GetName();
    }
}
