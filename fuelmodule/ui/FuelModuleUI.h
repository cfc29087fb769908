#pragma once

#include <memory>

#include "fuelmodule/IFuelModuleUI.h"

class TFormPleaseWait;

// The fuel-module hosts' user interface: the real message boxes, the
// please-wait window, the information, error-status and firmware-update
// windows, the calibration of both models and both models' configuration.
// The shell installs one at start-up with SetFuelModuleUI. User-interface
// thread only.
class FuelModuleUI final : public IFuelModuleUI {
public:
    FuelModuleUI();
    ~FuelModuleUI() override;

    bool HasWindow(Window window) override;
    bool AskOkCancel(const std::string &text, const std::string &caption) override;
    void ShowPleaseWait() override;
    void SetPleaseWaitStatus(const std::string &status, const std::string &detail) override;
    void ClosePleaseWait() override;
    uint16_t ShowInfo(IModule &module, DeviceBaseKR5 &device, QWidget *owner) override;
    uint16_t ShowConfig(IModule &module, DeviceBaseKR5 &device, QWidget *owner) override;
    uint16_t Calibrate(IModule &module, DeviceBaseKR5 &device, QWidget *owner) override;
    uint16_t UpdateFirmware(IModule &module, DeviceBaseKR5 &device, QWidget *owner) override;
    uint16_t ShowErrors(IModule &module, DeviceBaseKR5 &device, QWidget *owner) override;

    // The please-wait window while it is shown, else null.
    TFormPleaseWait *PleaseWait() const { return m_pleaseWait.get(); }

private:
    std::unique_ptr<TFormPleaseWait> m_pleaseWait;
};
