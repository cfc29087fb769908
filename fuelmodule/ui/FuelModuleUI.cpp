#include "fuelmodule/ui/FuelModuleUI.h"

#include "core/SmartPointer.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5ModuleHost.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/TFormPleaseWait.h"
#include "hardware/IModule.h"
#include "platform/dialogs/MessageBox.h"

namespace {

constexpr uint16_t kTuningModuleKind = 3;

bool IsTuningModule(IModule &module) { return module.GetModuleKind() == kTuningModuleKind; }

// Keeps the host alive while its window's event loops run: the hardware
// manager drops a host whose device came back as a new arrival (as after a
// firmware update), maybe while the window is still open. A host that no
// holder counts (none in the program) is left as it is.
SmartPointer<IModule> KeepAlive(IModule &module)
{
    auto *counted = dynamic_cast<KVUnknown *>(&module);
    if (!counted || counted->RefCount() == 0)
        return {};
    return SmartPointer<IModule>(&module);
}

} // namespace

FuelModuleUI::FuelModuleUI() = default;
FuelModuleUI::~FuelModuleUI() = default;

bool FuelModuleUI::HasWindow(Window window)
{
    switch (window) {
    case Window::Info:
    case Window::FirmwareUpdate:
    case Window::ErrorStatus:
        return true;
    case Window::Calibration:
        return true;
    // The configuration and calibration of both models.
    case Window::Config:
    case Window::ControllerConfig:
    case Window::ControllerCalibration:
        return true;
    }
    return false;
}

bool FuelModuleUI::AskOkCancel(const std::string &text, const std::string &caption)
{
    return MessageBox(nullptr, text, caption, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

void FuelModuleUI::ShowPleaseWait()
{
    if (!m_pleaseWait)
        m_pleaseWait = std::make_unique<TFormPleaseWait>(nullptr);
    m_pleaseWait->show();
    m_pleaseWait->raise();
}

void FuelModuleUI::SetPleaseWaitStatus(const std::string &status, const std::string &detail)
{
    if (m_pleaseWait)
        m_pleaseWait->SetStatus(status, detail);
}

void FuelModuleUI::ClosePleaseWait()
{
    if (!m_pleaseWait)
        return;
    m_pleaseWait->close();
    m_pleaseWait.reset();
}

uint16_t FuelModuleUI::ShowInfo(IModule &module, DeviceBaseKR5 &device, QWidget *)
{
    const SmartPointer<IModule> alive = KeepAlive(module);
    return ShowKR5Info(device, IsTuningModule(module));
}

uint16_t FuelModuleUI::ShowConfig(IModule &module, DeviceBaseKR5 &device, QWidget *)
{
    const SmartPointer<IModule> alive = KeepAlive(module);
    // The tuning module's configuration.
    if (IsTuningModule(module))
        return ConfigureKR5TuningModule(device);
    // The controller's configuration.
    return ConfigureRLXController(device, dynamic_cast<KR5ModuleHost *>(&module));
}

uint16_t FuelModuleUI::Calibrate(IModule &module, DeviceBaseKR5 &device, QWidget *)
{
    const SmartPointer<IModule> alive = KeepAlive(module);
    auto *host = dynamic_cast<KR5ModuleHost *>(&module);
    const ChannelList *channels = host ? host->GetChannelList() : nullptr;
    if (IsTuningModule(module))
        return CalibrateKR5TuningModule(device, channels);
    return CalibrateRLXController(device, host);
}

uint16_t FuelModuleUI::UpdateFirmware(IModule &module, DeviceBaseKR5 &device, QWidget *)
{
    const SmartPointer<IModule> alive = KeepAlive(module);
    return UpdateKR5Firmware(device, IsTuningModule(module));
}

uint16_t FuelModuleUI::ShowErrors(IModule &module, DeviceBaseKR5 &device, QWidget *)
{
    // The controller keeps no error record.
    if (!IsTuningModule(module))
        return 0;
    const SmartPointer<IModule> alive = KeepAlive(module);
    return ShowKR5Errors(device);
}
