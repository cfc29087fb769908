#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fuelmodule/DeviceBaseKR5.h"

class DeviceKR5Auto;

// What the controller recovery asks the user and shows; the recovery dialog
// implements it, tests script it. Texts are code page 1252 bytes.
class IRLXRecoveryUI {
public:
    virtual ~IRLXRecoveryUI() = default;
    // The firmware (".r4f") or recovery (".rrf") file; none when cancelled.
    virtual std::optional<std::filesystem::path> ChooseFile() = 0;
    // The two status lines; the window then handles its pending messages.
    virtual void ShowStatus(const std::string &status, const std::string &detail) = 0;
    // fraction from 0 to 1.
    virtual void ShowProgress(double fraction) = 0;
    // A message box under "Error!" with the error icon.
    virtual void ShowError(const std::string &text) = 0;
    // A Yes/No question with the warning icon; true for Yes.
    virtual bool AskYesNo(const std::string &text, const std::string &caption) = 0;
};

// Brings a fuel-injection controller (RLX) whose application no longer runs
// back through its boot loader: from a firmware file it installs a new
// firmware image, from a recovery file it writes back a saved configuration
// and memory image. The procedure runs on the user-interface thread and lets
// it handle its messages while it waits (through the clock's Wait), so the
// window keeps repainting; it must not be started again while it runs.
//
// Nothing reaches the controller before the chosen file was loaded whole
// (checksum, kind, every section of its exact size, the images within the
// controller's flash) and the user confirmed the boot loader found and the
// file. The procedure owns its device object alone and closes it at the end.
class RLXRecovery {
public:
    static constexpr uint16_t kBootloaderProduct = DeviceBaseKR5::kBootloaderProductRLX;
    static constexpr uint32_t kSearchMs = 60000;
    static constexpr uint32_t kSettleMs = 1500;
    static constexpr uint32_t kVerifyMs = 1500;
    static constexpr uint32_t kStepMs = 100;
    // The controller's flash from the memory image's address on.
    static constexpr uint32_t kMemoryImageAddress = 0x1000;
    static constexpr uint32_t kConfigImageAddress = 0;
    static constexpr uint32_t kMemoryImageBytes = 61440;
    static constexpr uint32_t kConfigImageBytes = 32768;
    static constexpr uint32_t kPageImageBytes = 4096;
    // The controller's device memory the configuration image goes to.
    static constexpr uint32_t kDeviceMemoryBytes = 0x10000;
    static constexpr const char *kConfirmCaption = "Recover RLX";

    enum class Outcome {
        NoFile,         // the file dialog was cancelled
        OtherExtension, // neither ".r4f" nor ".rrf" (compared case-sensitively)
        FileRefused,    // the file did not load whole or does not fit the controller
        NoBootloader,
        Refused,        // a level check or the user's answer stopped it
        Failed,
        Done,
    };

    // clock: how the procedure measures and waits; by default the tick
    // counter and short sleeps while the user interface handles its
    // messages. The device object takes the same clock.
    explicit RLXRecovery(IRLXRecoveryUI &ui, DeviceBaseKR5::BootloaderClock clock = {});
    ~RLXRecovery();
    RLXRecovery(const RLXRecovery &) = delete;
    RLXRecovery &operator=(const RLXRecovery &) = delete;

    // The whole procedure: the file choice, then the path of its extension.
    Outcome Run();
    Outcome RecoverFromFile(const std::filesystem::path &path);

    // Milliseconds the last boot-loader search waited.
    uint32_t Waited() const { return m_waited; }

private:
    Outcome FirmwarePath(const std::filesystem::path &path);
    Outcome RecoveryPath(const std::filesystem::path &path);
    // Creates the device object and searches the bus for the controller's
    // boot loader for up to 60 s; true when it is open and its transport runs.
    bool SearchBootloader();
    bool ConfirmTarget(const std::filesystem::path &file, const char *what);
    void NoBootloader(const char *firstLine);
    void ReleaseDevice();
    uint32_t Tick();
    void Wait(uint32_t ms);
    void Status(const std::string &status, const std::string &detail) { m_ui.ShowStatus(status, detail); }

    IRLXRecoveryUI &m_ui;
    DeviceBaseKR5::BootloaderClock m_clock;
    std::unique_ptr<DeviceKR5Auto> m_device;
    std::string m_devicePath;
    uint32_t m_waited = 0;
};

// "Waited " + milliseconds + " mS."
std::string WaitedText(uint32_t ms);
