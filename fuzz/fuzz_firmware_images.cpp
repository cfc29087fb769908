// A firmware file (".k5f", ".r4f") or a recovery file (".rrf") chosen to be
// flashed: the checks made before anything reaches a device, for both fuel
// devices, and the controller's recovery procedure up to its search for the
// boot loader (none on the bus: the search ends at once on a clock that
// runs fast).

#include <cstdint>
#include <optional>
#include <string>

#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuzz/FuzzSupport.h"
#include "tuning/RLXRecovery.h"

namespace {

class NoUser : public IRLXRecoveryUI {
public:
    std::optional<std::filesystem::path> ChooseFile() override { return std::nullopt; }
    void ShowStatus(const std::string &, const std::string &) override {}
    void ShowProgress(double fraction) override
    {
        fuzz::Require(fraction >= 0.0 && fraction <= 1.0, "the progress left 0..1");
    }
    void ShowError(const std::string &text) override { fuzz::Require(!text.empty(), "an empty error message"); }
    bool AskYesNo(const std::string &, const std::string &) override { return false; }
};

void CheckFirmware(const std::filesystem::path &path, bool tuningModule)
{
    const KR5FirmwareFile file = ReadKR5FirmwareFile(path, tuningModule);
    if (file.refusal.empty())
        fuzz::Require(!file.image.empty() && file.image.size() <= KR5FirmwareImageLimit(tuningModule),
                      "an accepted firmware image is empty or larger than the device takes");
    else
        fuzz::Require(file.image.empty(), "a refused firmware file hands an image on");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The checksum put right, so that the fuzzer reaches the sections.
    const std::vector<uint8_t> bytes = fuzz::WithContainerTrailer(data, size);
    const auto k5f = fuzz::ScratchFile("image.k5f");
    fuzz::WriteFile(k5f, bytes);
    CheckFirmware(k5f, true);
    CheckFirmware(k5f, false);

    uint32_t now = 0;
    DeviceBaseKR5::BootloaderClock fast;
    fast.TickMs = [&now] { return now += 5000; };
    fast.Wait = [&now](uint32_t ms) { now += ms; };
    for (const char *name : {"image.r4f", "image.rrf"}) {
        const auto file = fuzz::ScratchFile(name);
        fuzz::WriteFile(file, bytes);
        NoUser user;
        RLXRecovery recovery(user, fast);
        const RLXRecovery::Outcome outcome = recovery.RecoverFromFile(file);
        fuzz::Require(outcome == RLXRecovery::Outcome::FileRefused || outcome == RLXRecovery::Outcome::NoBootloader,
                      "a recovery went further than the file checks without a boot loader");
    }
    return 0;
}
