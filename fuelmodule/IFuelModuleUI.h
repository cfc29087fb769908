#pragma once

#include <cstdint>
#include <string>

class DeviceBaseKR5;
class IModule;
class QWidget;

// How the fuel-module hosts reach the user and their device windows, which
// live above this library: the shell installs an implementation at start-up.
// Until then (and in a run without windows) the default answers every
// question "no", shows no window, opens no dialog (26) and traces what it
// was asked. Texts are code page 1252 bytes. User-interface thread only.
class IFuelModuleUI {
public:
    // The device menu's windows and procedures below. Calibration is the
    // tuning module's; the controller's (over its throttle table) is
    // ControllerCalibration. Likewise Config is the tuning module's
    // configuration, ControllerConfig the controller's.
    enum class Window {
        Info,
        Config,
        Calibration,
        FirmwareUpdate,
        ErrorStatus,
        ControllerCalibration,
        ControllerConfig,
    };

    virtual ~IFuelModuleUI() = default;

    // Whether the window or procedure is there to be opened; the hosts'
    // capability flags follow it (the default answers false).
    virtual bool HasWindow(Window window) = 0;

    // A message box with OK and Cancel and the exclamation icon; true for OK.
    virtual bool AskOkCancel(const std::string &text, const std::string &caption) = 0;

    // The please-wait window during a long device procedure: shown without
    // owner and without waiting, its two status lines set by the procedure's
    // status callback, then closed.
    virtual void ShowPleaseWait() = 0;
    virtual void SetPleaseWaitStatus(const std::string &status, const std::string &detail) = 0;
    virtual void ClosePleaseWait() = 0;

    // The device menu's windows and procedures for a fuel-module host:
    // information, configuration, calibration, firmware update, error status.
    virtual uint16_t ShowInfo(IModule &module, DeviceBaseKR5 &device, QWidget *owner) = 0;
    virtual uint16_t ShowConfig(IModule &module, DeviceBaseKR5 &device, QWidget *owner) = 0;
    virtual uint16_t Calibrate(IModule &module, DeviceBaseKR5 &device, QWidget *owner) = 0;
    virtual uint16_t UpdateFirmware(IModule &module, DeviceBaseKR5 &device, QWidget *owner) = 0;
    virtual uint16_t ShowErrors(IModule &module, DeviceBaseKR5 &device, QWidget *owner) = 0;
};

// Installs the program-wide implementation (not owned; it must outlive its
// use); null returns to the default.
void SetFuelModuleUI(IFuelModuleUI *ui);
IFuelModuleUI &GetFuelModuleUI();
