#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ChannelList;
class DeviceBaseKR5;
class KR5ModuleHost;
class TFormCalibTP;
namespace rlxconfig {
class RLXConfiguration;
}
class TFormDeviceInfo;
class TFormErrors;

// The fuel-module hosts' window procedures, apart from their forms so that
// each fill runs against a device without showing anything. The Show and
// Update procedures open their windows modally. User-interface thread only.

// Fills the information window from the device's identity, information and
// GUID blocks; answers the status of the first failing read, else 0. The
// serial row says why when the device cannot tell.
uint16_t FillKR5Info(TFormDeviceInfo &form, DeviceBaseKR5 &device, bool tuningModule);
// The information window of either host, always shown; answers FillKR5Info's status.
uint16_t ShowKR5Info(DeviceBaseKR5 &device, bool tuningModule);

// Fills the error window from the active error count and the error record;
// false when the device is not open or the record could not be read.
bool FillKR5Errors(TFormErrors &form, DeviceBaseKR5 &device);
// The tuning module's error window: shown only when the record was read;
// "KR5 not found." when the device is not open. Answers 0.
uint16_t ShowKR5Errors(DeviceBaseKR5 &device);

// A firmware file checked before anything reaches the device: loaded whole
// (checksum, kind, version, table of contents), with a header that holds the
// compatibility level and an image of 1 byte up to the model's image
// sectors. `refusal` is empty when the file may be installed.
struct KR5FirmwareFile {
    uint32_t level = 0;
    bool updateFlag = false;
    std::vector<uint8_t> image;
    std::string refusal;
};
// Largest image the model's image sectors take: controller sectors 11 to 14,
// tuning module sectors 12 to 26.
uint32_t KR5FirmwareImageLimit(bool tuningModule);
KR5FirmwareFile ReadKR5FirmwareFile(const std::filesystem::path &path, bool tuningModule);

// The firmware update of either host: the file choice, the checks and level
// rule with their message boxes, then the device's boot-loader update with
// the progress window. WM_FIRMWARE_UPDATED follows every attempt on a
// connected device. Answers 0 in every case; failures are shown only.
uint16_t UpdateKR5Firmware(DeviceBaseKR5 &device, bool tuningModule);

// The tuning module's calibration window (throttle, speed and gears), its
// live readings through the host's channel list (none: no live update).
// OK writes what changed; WM_DEVICE_CALIBRATED (0, 0) follows a write that
// went through, a failed write is reported instead, Cancel writes and posts
// nothing. 0 without a window when the device is not open; else the first
// failing write's status, or the speed and gear reads' status.
uint16_t CalibrateKR5TuningModule(DeviceBaseKR5 &device, const ChannelList *channels);

// The tuning module's configuration window: the seven feature records read
// (a failed read is shown, no window), shown, and on OK written with the map
// adaptation; WM_LOOPTRIM_SWITCHED (Looptrim now on, map rewritten) follows
// OK, failures shown. "KR5 not found." when the device is not open. Answers 0.
uint16_t ConfigureKR5TuningModule(DeviceBaseKR5 &device);

// ---- the fuel-injection controller's configuration and calibration

// The controller's configuration: reads the controller, shows the dialog,
// applies and writes what OK changed, then WM_DEVICE_CONFIG_WRITTEN with
// what was written. A declined prompt writes and posts nothing; a failed
// write is reported and posts nothing. runDialog, when given, stands for the
// window: it acts on the prepared dialog (its FormShow already run) and
// answers whether the user pressed OK (the procedure then runs OK's step).
// host may be null (no fuel scalar read, no host list to renew). Answers 0.
using RLXDialogRunner = std::function<bool(rlxconfig::RLXConfiguration &dialog)>;
uint16_t ConfigureRLXController(DeviceBaseKR5 &device, KR5ModuleHost *host, const RLXDialogRunner &runDialog = {});

// The controller's throttle calibration window: read the controller's map,
// take the ends from its throttle table, and on OK with moved ends write that
// table (engine off) and post WM_DEVICE_CALIBRATED (closed, open counts).
// Cancel, an unchanged calibration or a declined engine prompt write and
// post nothing; a failed write is reported. 0 without a window when the
// device is not open; else the status of the reads or of a failed write.
uint16_t CalibrateRLXController(DeviceBaseKR5 &device, KR5ModuleHost *host);

// Texts of the firmware update (code page 1252; \r\n breaks a line).
namespace kr5firmware {
inline constexpr const char *kNotConnected = "Error: Cannot update firmware.\r\nNo RLX connected.";
inline constexpr const char *kCommFailed = "Failed communicating with RLX.";
inline constexpr const char *kCommFailedKR5 = "Failed communicating with RLX";
inline constexpr const char *kDowngrade =
    "RLX has a newer incompatible version of firmware.\r\n\r\nCannot downgrade to this version.";
inline constexpr const char *kNewer =
    "New firmware is incompatible with current software.\r\n\r\nAre you sure you want to continue?";
inline constexpr const char *kFailed = "Failed updating firmware.";
inline constexpr const char *kUnreadable =
    "Cannot update firmware.\r\nThe firmware file could not be read or is damaged.\r\n\r\nNothing was written "
    "to the device.";
inline constexpr const char *kNoImage =
    "Cannot update firmware.\r\nThe firmware file holds no firmware image.\r\n\r\nNothing was written to the "
    "device.";
inline constexpr const char *kTooLarge =
    "Cannot update firmware.\r\nThe firmware image is larger than this device's firmware memory.\r\n\r\nNothing "
    "was written to the device.";
inline constexpr const char *kErrorCaption = "Error!";
inline constexpr const char *kWarningCaption = "Warning!";
} // namespace kr5firmware
