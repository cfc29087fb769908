/*
 * Writes a firmware file or a recovery dump to a controller that is in its boot loader.
 * RecoverFromFile chooses the path by the file's extension, and both paths keep one order: check
 * the file, search for the boot loader, ask the user, then write. SearchBootloader leaves the open
 * device in m_device, its path in m_devicePath and the time spent in m_waited, which the later
 * steps use. Progress, questions and results go to the user through m_ui, and the device is
 * released once the chosen path has returned.
 */
#include "tuning/RLXRecovery.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <QCoreApplication>

#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileRLXConfigDump.h"
#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "hardware/HIDDevices.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

namespace {

constexpr uint32_t kErasedLevel = 0xFFFFFFFFu;
// The configuration image goes in parts, so that the bar moves while it is written.
constexpr uint32_t kConfigParts = 8;

// The sizes are stated in two classes and must agree: RecoveryPath hands buffers of this class's
// sizes to the dump reader and writes them out by this class's addresses.
static_assert(RLXRecovery::kMemoryImageBytes == KVFileRLXConfigDump::kMemoryImageSize);
static_assert(RLXRecovery::kConfigImageBytes == KVFileRLXConfigDump::kConfigImageSize);
static_assert(RLXRecovery::kPageImageBytes == KVFileRLXConfigDump::kPageImageSize);
static_assert(RLXRecovery::kMemoryImageAddress == KVFileRLXConfigDump::kMemoryImageAddress);
// The parts must cover the image exactly; with a remainder, the integer division in RecoveryPath
// would leave the last bytes unwritten.
static_assert(RLXRecovery::kConfigImageBytes % kConfigParts == 0);

const char *const kDumpUnreadable = "Cannot recover device.\r\nThe recovery file could not be read or is damaged.\r\n\r\n"
                                    "Nothing was written to the device.";
const char *const kDumpTooLarge = "Cannot recover device.\r\nThe recovery file's images do not fit the RLX's "
                                  "memory.\r\n\r\nNothing was written to the device.";

std::string FileNameText(const std::filesystem::path &path) { return Utf8ToCp1252(path.filename().string()); }

} // namespace

std::string WaitedText(uint32_t ms) { return "Waited " + std::to_string(ms) + " mS."; }

RLXRecovery::RLXRecovery(IRLXRecoveryUI &ui, DeviceBaseKR5::BootloaderClock clock)
    : m_ui(ui), m_clock(std::move(clock))
{
}

// Covers the case where an exception leaves a path before RecoverFromFile could release the
// device.
RLXRecovery::~RLXRecovery() { ReleaseDevice(); }

// A tick function given to the constructor replaces the system's, so the search can run on a clock
// of the caller's. It is checked apart from Wait, so a clock may supply only one of the two.
uint32_t RLXRecovery::Tick() { return m_clock.TickMs ? m_clock.TickMs() : GetTickCount(); }

void RLXRecovery::Wait(uint32_t ms)
{
    if (m_clock.Wait) {
        m_clock.Wait(ms);
        return;
    }
    // Short sleeps while the user interface handles what arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Events are handled at least once, even for a wait of 0. With 25 ms to wait the sleeps are at
    // most 10, 10 and 5 ms, less the time that handling the events took.
    for (;;) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        Sleep(static_cast<uint32_t>(std::min<long long>(left, 10)));
    }
}

void RLXRecovery::ReleaseDevice()
{
    // Without a device there is nothing to do, so this may be called repeatedly, as the search,
    // RecoverFromFile and the destructor do.
    if (!m_device)
        return;
    m_device->CloseDevice();
    m_device.reset();
}

RLXRecovery::Outcome RLXRecovery::Run()
{
    const std::optional<std::filesystem::path> chosen = m_ui.ChooseFile();
    if (!chosen)
        return Outcome::NoFile;
    return RecoverFromFile(*chosen);
}

RLXRecovery::Outcome RLXRecovery::RecoverFromFile(const std::filesystem::path &path)
{
    // Compared exactly, with the dot and in lower case: "x.r4f" takes the firmware path, "x.R4F"
    // gives OtherExtension.
    const std::string extension = path.extension().string();
    Outcome outcome = Outcome::OtherExtension;
    if (extension == ".r4f")
        outcome = FirmwarePath(path);
    else if (extension == ".rrf")
        outcome = RecoveryPath(path);
    ReleaseDevice();
    return outcome;
}

bool RLXRecovery::SearchBootloader()
{
    // Each search starts with a new device object; one left from an earlier search is closed
    // first.
    ReleaseDevice();
    m_device = std::make_unique<DeviceKR5Auto>();
    m_device->SetBootloaderClock(m_clock);
    m_devicePath.clear();
    Status("Status: Searching", "Waiting for device response.");

    const uint32_t start = Tick();
    m_waited = 0;
    size_t found = 0;
    // Starts as refused, so a search that never opened a device fails the test at the end.
    uint16_t lastOpen = DeviceBaseKR5::kRefused;
    // found is back at 0 whenever a round finishes without a verified device, so the loop ends
    // either by the break below or by the time limit.
    while (found == 0 && m_waited < kSearchMs) {
        const std::vector<HIDDeviceInfo> present = EnumerateHIDDevices(kBootloaderProduct);
        found = present.size();
        if (!present.empty()) {
            Status("Status: Bootloader found", "Verifying connection.");
            Wait(kSettleMs);
            // Only the first device listed is tried in a round; if it does not open or does not
            // last, the next round lists the devices afresh.
            lastOpen = m_device->OpenPath(present.front().DevicePath);
            if (lastOpen == 0) {
                // A boot loader that goes away again within the verify time
                // is not taken: its transport's read thread ends with it.
                const uint32_t opened = Tick();
                // Runs for the whole verify time while the read thread lives and stops early when
                // it ends; the check after the loop tells the two apart.
                while (Tick() - opened < kVerifyMs && m_device->IsReadThreadRunning()) {
                    Status("Status: Verifying bootloader", WaitedText(m_waited));
                    Wait(kStepMs);
                }
                if (m_device->IsReadThreadRunning()) {
                    m_devicePath = present.front().DevicePath;
                    break;
                }
                m_device->CloseDevice();
            }
            found = 0;
        }
        // With a start of 0xFFFFFFF0 and a tick of 0x10 the difference is 0x20, that is 32 ms.
        m_waited = Tick() - start; // unsigned: a wrapped tick count still gives the span
        Status("Status: Searching", WaitedText(m_waited));
        Wait(kStepMs);
    }
    // lastOpen alone is not enough: it is also 0 when a device opened, went away during the verify
    // time and was closed, and the time then ran out. The other tests turn that case down.
    return lastOpen == 0 && m_device->IsConnected() && m_device->IsVerified() && m_device->IsReadThreadRunning();
}

void RLXRecovery::NoBootloader(const char *firstLine)
{
    Status("Error:", "No bootloader connected.");
    m_ui.ShowError(std::string(firstLine) + "\r\nNo bootloader connected.");
}

bool RLXRecovery::ConfirmTarget(const std::filesystem::path &file, const char *what)
{
    // Both paths ask this last before they write. It names the device and the file, with both
    // paths converted from UTF-8 to the code page the message texts use.
    const std::string text = std::string("An RLX bootloader was found on ") + Utf8ToCp1252(m_devicePath) +
                             ".\r\n\r\n" + what + "\r\n" + Utf8ToCp1252(file.string()) +
                             "\r\n\r\nDo you want to write it to this device?";
    return m_ui.AskYesNo(text, kConfirmCaption);
}

RLXRecovery::Outcome RLXRecovery::FirmwarePath(const std::filesystem::path &path)
{
    // The file is checked whole before the bus is searched: a file that
    // cannot be installed never brings anything to the controller.
    const KR5FirmwareFile file = ReadKR5FirmwareFile(path, false);
    if (!file.refusal.empty()) {
        Status("Error:", "Cannot read " + FileNameText(path) + ".");
        m_ui.ShowError(file.refusal);
        return Outcome::FileRefused;
    }

    // From here on m_device is open; the returns below leave it so, and RecoverFromFile closes it.
    if (!SearchBootloader()) {
        NoBootloader("Error: Cannot write firmware.");
        return Outcome::NoBootloader;
    }

    uint8_t devCfg[DeviceBaseKR5::kInfoBlockBytes] = {};
    if (m_device->ReadInfoBlock(devCfg) != 0) {
        Status("Error:", kr5firmware::kCommFailed);
        m_ui.ShowError(kr5firmware::kCommFailed);
        return Outcome::Failed;
    }
    const uint32_t deviceLevel = ByteReader(devCfg, 4).U32();
    // An erased block (no level) takes any firmware.
    switch (KVFileKR5Firmware::DecideLevel(file.level, deviceLevel == kErasedLevel ? 0 : deviceLevel)) {
    case KVFileKR5Firmware::LevelDecision::Downgrade:
        Status("Error:", "Incompatible firmware.");
        m_ui.ShowError(kr5firmware::kDowngrade);
        return Outcome::Refused;
    case KVFileKR5Firmware::LevelDecision::AskUser:
        // A yes settles only the question of the newer level; the target still has to be confirmed
        // below before anything is written.
        if (!m_ui.AskYesNo(kr5firmware::kNewer, kr5firmware::kWarningCaption))
            return Outcome::Refused;
        break;
    case KVFileKR5Firmware::LevelDecision::Accept:
    case KVFileKR5Firmware::LevelDecision::Unreadable:
        break;
    }
    if (!ConfirmTarget(path, "Its firmware will be replaced by the firmware file")) {
        Status("Status: Cancelled", "Nothing was written.");
        return Outcome::Refused;
    }

    m_ui.ShowProgress(0);
    // The two callbacks only pass the fraction and the texts on to m_ui; they need this object,
    // which they capture, and ignore the context pointer.
    const uint16_t result = m_device->UpdateFirmware(
        file.image.data(), static_cast<uint32_t>(file.image.size()), file.updateFlag ? 1 : 0, file.level,
        [this](void *, double fraction) { m_ui.ShowProgress(fraction); }, nullptr,
        [this](void *, const std::string &status, const std::string &detail) { Status(status, detail); }, nullptr,
        nullptr, nullptr);
    // The wait comes before the result is looked at, so a failure too is reported a second after
    // the update ended.
    Wait(1000);
    if (result != 0) {
        TraceWarning("RLXRecovery - firmware update failed (" + std::to_string(result) + ")");
        Status("Error:", "Failed writing firmware.");
        m_ui.ShowError("Failed writing firmware.");
        return Outcome::Failed;
    }
    return Outcome::Done;
}

RLXRecovery::Outcome RLXRecovery::RecoveryPath(const std::filesystem::path &path)
{
    // Loaded and checked whole first: the container's checksum and kind,
    // each of the three sections of its exact size, the images within the
    // controller's memory and flash.
    std::vector<uint8_t> page(kPageImageBytes);
    // The buffers have exactly the sizes of the fixed-size spans made from them below; a span of
    // fixed extent must not be built over another length.
    std::vector<uint8_t> memory(kMemoryImageBytes);
    std::vector<uint8_t> config(kConfigImageBytes);
    {
        KVFileRLXConfigDump dump(path);
        // read keeps the first error: each further image is fetched only while the steps before it
        // gave 0, so the code traced below belongs to the step that failed.
        uint16_t read = dump.Load();
        if (read == 0)
            read = dump.GetPageImage(std::span<uint8_t, kPageImageBytes>(page.data(), page.size()));
        if (read == 0)
            read = dump.GetMemoryImage(std::span<uint8_t, kMemoryImageBytes>(memory.data(), memory.size()));
        if (read == 0)
            read = dump.GetConfigImage(std::span<uint8_t, kConfigImageBytes>(config.data(), config.size()));
        if (read != 0) {
            TraceWarning("RLXRecovery - recovery file refused (" + std::to_string(read) + ")");
            Status("Status: Error", "Failed recovering device.");
            m_ui.ShowError(kDumpUnreadable);
            return Outcome::FileRefused;
        }
    }
    // Each sum is the address just past the image, so an image that ends exactly at the limit
    // still fits.
    const bool fits = kMemoryImageAddress + memory.size() <= DeviceBaseKR5::kFlashSectorsEnd &&
                      kConfigImageAddress + config.size() <= kDeviceMemoryBytes;
    if (!fits) {
        Status("Status: Error", "Failed recovering device.");
        m_ui.ShowError(kDumpTooLarge);
        return Outcome::FileRefused;
    }

    if (!SearchBootloader()) {
        NoBootloader("Error: Cannot recover device.");
        return Outcome::NoBootloader;
    }
    if (!ConfirmTarget(path, "Its configuration and memory will be replaced by the recovery file")) {
        Status("Status: Cancelled", "Nothing was written.");
        return Outcome::Refused;
    }

    Status("Status: Connected To Bootloader", WaitedText(m_waited));
    m_ui.ShowProgress(0.10);
    Wait(100);
    Status("Status: Writing", "Writing device memory.");

    uint16_t written = 0;
    // The same offset, k * part, moves both the device address and the source, so each part lands
    // at its place in the image.
    const uint32_t part = kConfigImageBytes / kConfigParts;
    // Stops at the first part that fails. The bar climbs from 0.10 in steps of 0.05: 0.15 after
    // the first part (0.10 + 0.40 * 1 / 8) and 0.50 after the eighth.
    for (uint32_t k = 0; k < kConfigParts && written == 0; ++k) {
        written = m_device->WriteMemory(kConfigImageAddress + k * part, part, config.data() + k * part);
        m_ui.ShowProgress(0.10 + 0.40 * (k + 1) / kConfigParts);
    }
    if (written == 0) {
        // The flash is written only when the configuration went in whole; after a failed part it
        // is not touched.
        written = m_device->WriteFlash(kMemoryImageAddress, kMemoryImageBytes, memory.data());
        if (written == 0)
            m_ui.ShowProgress(1.0);
    }
    // A failed write returns before ExitBootloader is reached and is told in the status line,
    // without an error box. Parts written before the failure stay on the device.
    if (written != 0) {
        TraceWarning("RLXRecovery - memory write failed (" + std::to_string(written) + ")");
        Status("Status: Error", "Failed writing memory.");
        return Outcome::Failed;
    }

    Status("Status: Success", "Wrote memory successfully.");
    Wait(500);
    Wait(250);
    uint8_t guid[DeviceBaseKR5::kGUIDBlockBytes] = {};
    // ExitBootloader takes the block read here, so it is not called when the read fails.
    uint16_t left = m_device->ReadGUIDBlock(guid);
    if (left == 0)
        left = m_device->ExitBootloader(guid);
    // The images are on the device by now. Failed from here on means that the block could not be
    // read or the boot loader could not be left, not that a write went wrong.
    const bool recovered = left == 0;
    if (recovered)
        Status("Status: Success", "Device recovered successfully.");
    else
        Status("Status: Error", "Failed recovering device.");
    Wait(1000);
    return recovered ? Outcome::Done : Outcome::Failed;
}
