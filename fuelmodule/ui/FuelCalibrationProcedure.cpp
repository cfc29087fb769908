// The calibration procedure of the tuning module around TFormCalibTP.
#include <memory>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "fuelmodule/ui/TFormCalibTP.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/ControlEvents.h"

using namespace kr5calib;

namespace {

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

uint16_t CalibrateKR5TuningModule(DeviceBaseKR5 &device, const ChannelList *channels)
{
    if (!device.IsConnected() || !device.IsVerified())
        return 0;
    auto form = std::make_unique<TFormCalibTP>(kTuningModuleType);
    if (channels)
        form->ReadLive = [&device, channels] { return ReadLive(device, *channels, true); };
    const TuningModuleStart start = ReadTuningModuleCalibration(device, form->Model);
    if (start.throttleStatus == 0) {
        SetEditText(form->EditMinTP, QString::fromStdString(form->Model.VoltsText(start.closed)));
        SetEditText(form->EditMaxTP, QString::fromStdString(form->Model.VoltsText(start.open)));
    }
    if (form->ShowModal() != mrOk)
        return start.speedGearStatus;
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
