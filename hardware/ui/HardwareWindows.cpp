/*
 * Connects the module classes to their windows through static hooks, so the modules need not know
 * the window classes. Installing sets an information hook for each of the six module classes and a
 * calibration hook for the drum; removing sets the same hooks to null.
 */
#include "hardware/ui/HardwareWindows.h"

#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "hardware/ui/TFormModuleInfo.h"
#include "hardware/ui/TFrmTorqueCalib.h"

namespace {

// The window holds the module only while it is shown.
template <class Window, class M> uint16_t ShowInfoWindow(M &module, QWidget *owner)
{
    Window window(owner);
    // The module must be set before ShowModal, because the form reads its values as it is shown.
    window.Module = SmartPointer<M>(&module);
    window.ShowModal();
    window.Module.Reset();
    return 0;
}

template <class Window, class M> void InstallInfo()
{
    M::SetInfoWindowHook([](M &module, QWidget *owner) { return ShowInfoWindow<Window>(module, owner); });
}

// The wizard gets only the owner, not the module, and the result is 0 however the wizard ends.
uint16_t ShowCalibration(ModuleDrum &, QWidget *owner)
{
    TFrmTorqueCalib wizard(owner);
    wizard.ShowModal();
    return 0;
}

} // namespace

void InstallHardwareWindows()
{
    InstallInfo<TFormAirfuelInfo, ModuleAirfuel>();
    InstallInfo<TFormAtmoInfo, ModuleAtmo>();
    InstallInfo<TFormComInfo, ModuleCom>();
    InstallInfo<TFormDrumInfo, ModuleDrum>();
    InstallInfo<TFormPendantInfo, ModulePendant>();
    InstallInfo<TFormRPMInfo, ModuleRPM>();
    ModuleDrum::SetCalibrationWindowHook(&ShowCalibration);
}

void RemoveHardwareWindows()
{
    // Each hook set by InstallHardwareWindows needs its counterpart here.
    ModuleAirfuel::SetInfoWindowHook(nullptr);
    ModuleAtmo::SetInfoWindowHook(nullptr);
    ModuleCom::SetInfoWindowHook(nullptr);
    ModuleDrum::SetInfoWindowHook(nullptr);
    ModulePendant::SetInfoWindowHook(nullptr);
    ModuleRPM::SetInfoWindowHook(nullptr);
    ModuleDrum::SetCalibrationWindowHook(nullptr);
}
