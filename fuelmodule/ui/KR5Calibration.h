#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class ChannelList;
class DeviceBaseKR5;
class KR5Map;

// The calibration of both fuel devices without its window: the throttle
// ends in sensor counts, and for the tuning module the speed scalar and the
// six gear-ratio windows, with every edit the dialog offers and the device
// reads and writes around it. The dialog (TFormCalibTP) only shows this
// state and passes the user's input on. User-interface thread only.
namespace kr5calib {

inline constexpr uint8_t kTuningModuleType = 2;

// Throttle counts (10-bit converter) as the volts text "0.000"; the counts
// a volts text stands for (false when it is not a number).
std::string CountsToVoltsText(int counts, uint8_t deviceType);
bool VoltsTextToCounts(const std::string &text, uint8_t deviceType, int &counts);

// The tuning module's throttle record keeps millivolts of a 5 V, 1024-count scale.
int MillivoltsToCounts(int millivolts);
int CountsToMillivolts(int counts);

// Why an entry was refused: the message number of its box (0: taken).
enum Refusal : uint16_t {
    kTaken = 0,
    kBadVolts = 199,
    kBadNumber = 200,
    kZeroTicks = 201,
    kBadTargetSpeed = 202,
};

// Texts of the refusals and of the procedure (code page 1252).
inline constexpr const char *kErrorCaption = "Error";
inline constexpr const char *kBadVoltsText = "Value should be between 0 and 5 volts, inclusive.";
inline constexpr const char *kBadNumberText = "Value should be a number greater than 0.";
inline constexpr const char *kZeroTicksText = "Current speed ticks are 0. Cannot Calculate scalar.";
inline constexpr const char *kBadTargetSpeedText = "Value should be an integer greater than 0 and less than 500.";
inline constexpr const char *kWriteFailedText =
    "Failed writing the calibration to the device.\r\n\r\nThe device may hold part of the new calibration.";
inline constexpr const char *kEngineText = "You must turn off vehicle before continuing.";
inline constexpr const char *kWarningCaption = "Warning!";

inline constexpr int kGears = 6;
inline constexpr size_t kSpeedRecordBytes = 12;
inline constexpr size_t kGearRecordBytes = 79;
inline constexpr size_t kThrottleRecordBytes = 52;

// What the live update reads, truncated to whole numbers.
struct Readings {
    int throttleCount = 0;
    int speed = 0;
    int speedTicks = 0;
    int gearValue = 0;
};

class Calibration {
public:
    explicit Calibration(uint8_t deviceType);

    uint8_t DeviceType() const { return m_deviceType; }
    bool IsTuningModule() const { return m_deviceType == kTuningModuleType; }

    // The throttle calibration in counts, and the last reading.
    int ClosedCount = 1023;
    int OpenCount = 1;
    int CurrentCount = 512;
    int CurrentSpeed = 0;
    int SpeedTicks = 0;
    int GearValue = 0;
    uint32_t SpeedScalar = 0;
    int TargetSpeed = 50;
    int GearDecimals = 3;
    // Milliseconds for which the live update pauses after a key in a throttle edit.
    int HoldTime = 0;

    // The tuning module's speed and gear records as read (zeros when a read failed).
    std::array<uint8_t, kSpeedRecordBytes> SpeedCalibration{};
    std::array<uint8_t, kGearRecordBytes> GearCalibration{};
    bool HaveSpeedRecord = false;
    bool HaveGearRecord = false;

    // Throttle edits: a volts text for the closed or open end (an empty text
    // changes nothing); taking the current reading; starting the sweep afresh.
    Refusal SetClosedText(const std::string &text);
    Refusal SetOpenText(const std::string &text);
    void TakeClosed() { ClosedCount = CurrentCount; }
    void TakeOpen() { OpenCount = CurrentCount; }
    void Reset();
    std::string VoltsText(int counts) const { return CountsToVoltsText(counts, m_deviceType); }

    // Speed: the target speed (1 to 499), the scalar from target and ticks,
    // the scalar typed or dragged; each keeps the speed record's scalar.
    Refusal SetTargetSpeedText(const std::string &text);
    Refusal CalcSpeedScalar();
    Refusal SetSpeedScalarText(const std::string &text);
    void SetSpeedScalar(uint32_t scalar);
    uint32_t RecordSpeedScalar() const;

    // Gears 1 to 6: the window around the current gear-ratio reading, or a
    // bound typed in ratio units; the record keeps thousandths.
    void CalcGear(int gear);
    Refusal SetGearLowText(int gear, const std::string &text);
    Refusal SetGearHighText(int gear, const std::string &text);
    uint32_t GearLow(int gear) const;
    uint32_t GearHigh(int gear) const;
    // A bound as the edits show it (thousandths in the shortest decimal form).
    static std::string BoundText(uint32_t thousandths);

    // One pass of the live update (every 100 ms): Paused counts the pause
    // down and answers true while there are no channels or a pause runs;
    // otherwise Follow takes the readings and moves the throttle ends outward
    // (a reading of 0 is never the closed end).
    bool Paused(bool haveChannels);
    void Follow(const Readings &readings);

private:
    Refusal SetBound(int gear, bool upper, const std::string &text);
    void PutGear(int gear, bool upper, uint32_t value);

    uint8_t m_deviceType;
};

// The tuning module's procedure around the dialog.
struct TuningModuleStart {
    std::array<uint8_t, kThrottleRecordBytes> throttleRecord{};
    uint16_t throttleStatus = 0;
    int closed = 0; // counts
    int open = 0;
    uint16_t speedGearStatus = 0;
};

// Reads the throttle record and the speed and gear records into `calibration`.
TuningModuleStart ReadTuningModuleCalibration(DeviceBaseKR5 &device, Calibration &calibration);
// Writes what OK keeps: the throttle record when an end moved, the speed and
// gear records that were read, then the commit (none after a failed write).
// Answers the first failing status (0 when every write went through).
uint16_t WriteTuningModuleCalibration(DeviceBaseKR5 &device, const Calibration &calibration,
                                      const TuningModuleStart &start);

// The controller's throttle calibration lives in its map's throttle table
// (kind 4, sub-kind 0): one axis over throttle counts, 8-bit cells, 0 closed
// and 255 fully open. Index -1: the map has no such table.
struct ControllerThrottle {
    int tableIndex = -1;
    int closed = 0; // counts
    int open = 0;
};
// Closed: the axis point before the first cell (from the second on) that is
// not 0; open: the first point from there on whose cell is 255 (0 when not found).
ControllerThrottle FindControllerThrottle(const KR5Map &map);
// Gives the throttle table the points 0, closed, open, 1023 and the cells 0,
// 0, 255, 255 (false, and nothing changed, without the table).
bool SetControllerThrottle(KR5Map &map, int tableIndex, int closed, int open);
// Writes that one table through the controller's boot loader at its header's
// place (the first header plus 16 per table before it). 0 or the failure.
uint16_t WriteControllerThrottle(DeviceBaseKR5 &device, KR5Map &map, int tableIndex,
                                 const std::function<void(const std::string &, const std::string &)> &status);

// The live readings of the device's channels (codes of the channel table),
// through the device ids the host's channel list gives.
Readings ReadLive(DeviceBaseKR5 &device, const ChannelList &channels, bool tuningModule);

} // namespace kr5calib
