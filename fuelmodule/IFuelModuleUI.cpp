/*
 * Holds the one pointer through which the fuel-module code reaches its user interface, with a
 * stand-by object that traces requests and declines them while nothing is installed.
 */
#include "fuelmodule/IFuelModuleUI.h"

#include <atomic>

#include "platform/trace/Trace.h"

namespace {

constexpr uint16_t kNoWindow = 26;

class TracingFuelModuleUI final : public IFuelModuleUI {
public:
    bool HasWindow(Window) override { return false; }
    bool AskOkCancel(const std::string &text, const std::string &caption) override
    {
        // Traces the question along with its answer, since nobody sees the message box in such a
        // run.
        Trace(caption + " " + text + " (answered Cancel: no user interface)");
        return false;
    }
    void ShowPleaseWait() override {}
    void SetPleaseWaitStatus(const std::string &status, const std::string &detail) override
    {
        Trace(status + " " + detail);
    }
    void ClosePleaseWait() override {}
    uint16_t ShowInfo(IModule &, DeviceBaseKR5 &, QWidget *) override { return NoWindow("information"); }
    uint16_t ShowConfig(IModule &, DeviceBaseKR5 &, QWidget *) override { return NoWindow("configuration"); }
    uint16_t Calibrate(IModule &, DeviceBaseKR5 &, QWidget *) override { return NoWindow("calibration"); }
    uint16_t UpdateFirmware(IModule &, DeviceBaseKR5 &, QWidget *) override { return NoWindow("firmware update"); }
    uint16_t ShowErrors(IModule &, DeviceBaseKR5 &, QWidget *) override { return NoWindow("error status"); }

private:
    // Common answer of the five window calls; the nonzero result tells the caller that nothing was
    // opened.
    static uint16_t NoWindow(const char *what)
    {
        Trace(std::string("Fuel module ") + what + " window not available: no user interface");
        return kNoWindow;
    }
};

TracingFuelModuleUI g_default;
std::atomic<IFuelModuleUI *> g_installed{nullptr};

} // namespace

void SetFuelModuleUI(IFuelModuleUI *ui) { g_installed.store(ui); }

// Looks the pointer up on each call and never returns null. Fetch the reference anew rather than
// keeping it, because a later SetFuelModuleUI does not change a reference already handed out.
IFuelModuleUI &GetFuelModuleUI()
{
    IFuelModuleUI *ui = g_installed.load();
    return ui ? *ui : g_default;
}
