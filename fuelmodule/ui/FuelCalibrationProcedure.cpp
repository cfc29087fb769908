// The calibration procedures of both fuel devices around TFormCalibTP.
#include <memory>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5ModuleHost.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "fuelmodule/ui/RLXConfiguration.h"
#include "fuelmodule/ui/TFormCalibTP.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/ControlEvents.h"

using namespace kr5calib;

namespace {

// The announcement is best effort: without a core, its lock or a message handler it is dropped
// without a word, and the calibration's result does not depend on it.
void PostCalibrated(WPARAM wParam, LPARAM lParam)
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "Calibrate");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_DEVICE_CALIBRATED, wParam, lParam);
}

void ReportWriteFailed() { MessageBox(nullptr, kWriteFailedText, kErrorCaption, MB_OK | MB_ICONERROR); }

} // namespace

// Answers 0 for a device that is not connected or not verified, the write's status when the write
// failed, and otherwise the speedGearStatus of the first read. That last status comes back after a
// cancel and after a successful write alike, so a nonzero answer alone does not say that writing
// failed.
uint16_t CalibrateKR5TuningModule(DeviceBaseKR5 &device, const ChannelList *channels)
{
    if (!device.IsConnected() || !device.IsVerified())
        return 0;
    auto form = std::make_unique<TFormCalibTP>(kTuningModuleType);
    // The callback holds the device by reference and the channel list by pointer, so both have to
    // outlive the form. Without a list no callback is set here.
    if (channels)
        form->ReadLive = [&device, channels] { return ReadLive(device, *channels, true); };
    const TuningModuleStart start = ReadTuningModuleCalibration(device, form->Model);
    // The edits are filled only from a throttle read that succeeded; after a failed one this
    // procedure leaves their texts alone and still opens the form.
    if (start.throttleStatus == 0) {
        SetEditText(form->EditMinTP, QString::fromStdString(form->Model.VoltsText(start.closed)));
        SetEditText(form->EditMaxTP, QString::fromStdString(form->Model.VoltsText(start.open)));
    }
    if (form->ShowModal() != mrOk)
        return start.speedGearStatus;
    // The form outlives its modal loop because the write below still needs its Model, so the timer
    // has to be stopped by hand first.
    form->Timer1.stop();
    const uint16_t written = WriteTuningModuleCalibration(device, form->Model, start);
    form.reset();
    if (written != 0) {
        ReportWriteFailed();
        return written;
    }
    PostCalibrated(0, 0);
    return start.speedGearStatus;
}

// ---------------------------------------------------------------- the controller

namespace {

constexpr uint8_t kControllerType = 1;
constexpr uint32_t kCodeEngineSpeed = 11;
constexpr const char *kNoThrottleTableText =
    "The controller's map holds no throttle table.\r\n\r\nThe calibration was not written.";

} // namespace

// Reads the whole map, lets the user set the closed and open counts, puts them into the map in
// memory and writes them to the device last. Only a failed map read or a failed write gives a
// nonzero answer; a cancel, unchanged counts and a map without a throttle table all answer 0.
uint16_t CalibrateRLXController(DeviceBaseKR5 &device, KR5ModuleHost *host)
{
    if (!device.IsConnected() || !device.IsVerified())
        return 0;
    const ChannelList *channels = host ? host->GetChannelList() : nullptr;
    KR5Map map;
    if (const uint16_t result = rlxconfig::ReadControllerMap(device, channels, map))
        return result;

    auto form = std::make_unique<TFormCalibTP>(kControllerType);
    if (channels)
        form->ReadLive = [&device, channels] { return ReadLive(device, *channels, false); };
    form->HideSpeedAndGearPages();
    const ControllerThrottle start = FindControllerThrottle(map);
    SetEditText(form->EditMinTP, QString::fromStdString(form->Model.VoltsText(start.closed)));
    SetEditText(form->EditMaxTP, QString::fromStdString(form->Model.VoltsText(start.open)));
    if (form->ShowModal() != mrOk)
        return 0;
    form->Timer1.stop();
    // Copied out because the Model goes away with the form, which is destroyed before the write.
    const int closed = form->Model.ClosedCount;
    const int open = form->Model.OpenCount;
    form.reset();
    // Equal counts end here with no write and no message. One changed count is enough to go on,
    // for example closed 100 to 101 with open unchanged.
    if (closed == start.closed && open == start.open)
        return 0;
    if (!SetControllerThrottle(map, start.tableIndex, closed, open)) {
        MessageBox(nullptr, kNoThrottleTableText, kErrorCaption, MB_OK | MB_ICONERROR);
        return 0;
    }

    IFuelModuleUI &ui = GetFuelModuleUI();
    const uint8_t engineId = map.channelList ? map.channelList->IdOfCode(kCodeEngineSpeed) : ChannelList::kNoId;
    // An OK does not let the write through by itself: the device is asked again after each one,
    // and the loop ends only when it no longer reports a running engine or the user cancels.
    while (device.IsEngineRunning(engineId)) {
        if (!ui.AskOkCancel(kEngineText, kWarningCaption))
            return 0; // the controller stays as it was; nothing to announce
    }
    ui.ShowPleaseWait();
    const uint16_t written = WriteControllerThrottle(
        device, map, start.tableIndex,
        [&ui](const std::string &status, const std::string &detail) { ui.SetPleaseWaitStatus(status, detail); });
    ui.ClosePleaseWait();
    if (written != 0) {
        ReportWriteFailed();
        return written;
    }
    // The message carries the new counts, not volts; the tuning module's procedure sends 0 for
    // both.
    PostCalibrated(static_cast<WPARAM>(closed), static_cast<LPARAM>(open));
    return 0;
}
