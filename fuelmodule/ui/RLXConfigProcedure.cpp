// The configuration procedure of the fuel-injection controller around
// TFormConfigRLX.
#include <array>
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
#include "fuelmodule/ui/RLXConfiguration.h"
#include "fuelmodule/ui/TFormConfigRLX.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/trace/Trace.h"

using namespace rlxconfig;

namespace {

// Tells the rest of the program that a configuration was written. Without a core, or when the
// guard is not obtained, the message is dropped silently.
void PostConfigWritten(uint32_t changes, uint32_t action)
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "ShowConfig");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_DEVICE_CONFIG_WRITTEN, changes, action);
}

} // namespace

// Runs the whole procedure: read, edit, apply, write, announce. The result is 0 on every path, so
// outcomes are told by message box or posted message. An empty runDialog shows the real form;
// otherwise the runner works on a configuration without a window.
uint16_t ConfigureRLXController(DeviceBaseKR5 &device, KR5ModuleHost *host, const RLXDialogRunner &runDialog)
{
    if (!device.IsConnected() || !device.IsVerified()) {
        MessageBox(nullptr, kNotConnectedText, kNotConnectedCaption, MB_OK | MB_ICONERROR);
        return 0;
    }
    uint32_t version = 0;
    KR5Map map;
    uint16_t result = ReadFirmwareNumber(device, version);
    if (result == 0)
        result = ReadControllerMap(device, host ? host->GetChannelList() : nullptr, map);
    std::array<std::array<uint8_t, 20>, 3> boostSlots{};
    // A stored boost configuration that cannot be read is a failed read like
    // the others: the user is told, not left without a window and a word.
    for (int slot = 1; slot <= 3 && result == 0; ++slot)
        result = device.ReadBoostConfigSlot(boostSlots[size_t(slot - 1)].data(), slot);
    if (result != 0) {
        Trace("ConfigureRLXController: reading the controller failed with " + std::to_string(result));
        MessageBox(nullptr, kReadFailedText, kErrorCaption, MB_OK | MB_ICONERROR);
        return 0;
    }

    // dialog points either at headless or into the form, so the rest of the code need not know
    // which is in use.
    std::unique_ptr<TFormConfigRLX> form;
    RLXConfiguration headless;
    RLXConfiguration *dialog = &headless;
    if (!runDialog) {
        form = std::make_unique<TFormConfigRLX>();
        dialog = &form->Model;
    }
    dialog->Prepare(map, version, boostSlots);
    bool ok = false;
    if (runDialog) {
        dialog->FormShow();
        ok = runDialog(*dialog);
        // With a runner no button is pressed, so the step that moves the edit texts into the
        // configuration is called here.
        if (ok)
            dialog->ButtonOKClick();
    } else {
        form->ShowPreparation();
        ok = form->ShowModal() == mrOk;
    }
    if (!ok || !dialog->Changed)
        return 0;

    IFuelModuleUI &ui = GetFuelModuleUI();
    const Applied applied = ApplyConfiguration(
        *dialog, map, device, [&ui](const std::string &text, const std::string &caption) {
            return ui.AskOkCancel(text, caption);
        });
    // dialog may point into the form and must not be used from here on; what is still needed is in
    // applied and map.
    form.reset();
    // Nothing was written: nothing is announced.
    if (applied.declined)
        return 0;

    ui.ShowPleaseWait();
    // The last callback runs between the two writes. It gives the host a list read back from the
    // device; if that read fails, the host keeps its old one.
    const Written written = WriteConfiguration(
        device, map, [&ui](const std::string &status, const std::string &detail) { ui.SetPleaseWaitStatus(status, detail); },
        [&device, host] {
            if (!host)
                return;
            auto fresh = std::make_unique<ChannelList>();
            if (device.ReadChannelList(*fresh) == 0)
                host->ReplaceChannelList(std::move(fresh));
        });
    // Depends on the channel list alone, so the host is told even when the map write failed
    // afterwards.
    if (host && written.channelListWritten)
        host->ChannelsChanged();
    ui.ClosePleaseWait();

    if (written.status != 0) {
        Trace("ConfigureRLXController: writing the configuration failed with " + std::to_string(written.status));
        MessageBox(nullptr, WriteFailedText(written), kErrorCaption, MB_OK | MB_ICONERROR);
        return 0;
    }
    PostConfigWritten(applied.changes, applied.action);
    return 0;
}
