#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fuelmodule/KR5MapPositions.h"

class DeviceBaseKR5;
class KR5Map;

// What the advance/demote map dialog decides, apart from its form: which
// table structures the tuning module's closed-loop trim configuration allows,
// the rebuild of one map position in a new structure, and the run over a map
// of one or two positions. No window here; user-interface thread.
//
// A structure code says how a table family (fuel, ignition, target air/fuel)
// is divided: bit 0 one table per cylinder, bit 1 one table per gear.
namespace advdem {

constexpr uint32_t kBasic = 0;
constexpr uint32_t kCylinder = 1;
constexpr uint32_t kGear = 2;
constexpr uint32_t kCylinderGear = 3;
// Device configuration byte 4: the closed-loop trim (Looptrim) feature is on.
constexpr uint8_t kLooptrimBit = 0x40;
// The engine-speed channel of the axis whose spacing is the RPM resolution.
constexpr uint32_t kEngineSpeedCode = 0xF00007;

using DeviceConfig = std::array<uint8_t, 48>;
using TuningRecord = std::array<uint8_t, 15>;

// The device's 48-byte configuration and its 15-byte tuning record, each
// absent when it could not be read.
struct DeviceRecords {
    std::optional<DeviceConfig> config;
    std::optional<TuningRecord> tuning;
};

// Reads the configuration and, only when that worked, the tuning record.
// Nothing is read from a device that is absent or not open.
DeviceRecords ReadDeviceRecords(DeviceBaseKR5 *device);

bool LooptrimEnabled(const DeviceRecords &records);
// The codes each list offers; empty unless both records exist.
std::vector<uint32_t> FuelCodes(const DeviceRecords &records);
std::vector<uint32_t> IgnitionCodes(const DeviceRecords &records);
// Built from the chosen fuel code (none chosen: no list); by tuning-record
// byte 4: 1 gives Basic, and Gear Advanced when the fuel tables are per gear;
// 2 gives Basic, Cylinder Advanced, and both when the fuel tables are per gear.
std::vector<uint32_t> TargetCodes(const DeviceRecords &records, std::optional<uint32_t> fuel);

// The spacing of the map's engine-speed axis (second minus first value):
// 250 or 500, 0 for another spacing or no such axis.
uint32_t RpmResolution(const KR5Map &map);

bool SameStructure(const TableCoverage &a, const TableCoverage &b);

// Lays the single-position map in the holder out anew in the record's
// structure at the record's RPM resolution, in its own position, with the
// closed-loop trim tables when the record suits the device's configuration.
// All or nothing: false, and the holder unchanged, when the map cannot take
// the resolution or the structure.
bool Restructure(std::unique_ptr<KR5Map> &holder, const TableCoverage &record,
                 const std::optional<DeviceConfig> &config);

// The map editor's routines the run uses.
struct Operations {
    // Takes one position (1 or 2) out of a map; the holder keeps the other.
    std::function<void(std::unique_ptr<KR5Map> &map, int position)> removePosition;
    // The map position dialog: mode 1 asks which map to change; 0, 1 or 2.
    std::function<int(int mode, KR5Map *map)> chooseMap;
    // Offers to save the map to a file.
    std::function<void(KR5Map &map)> saveMap;
};

// Edits the single-position map in the holder (it may replace it) and
// answers whether it was changed and accepted.
using EditPosition = std::function<bool(std::unique_ptr<KR5Map> &working, int position)>;

// The run over the map in the holder. A single map is edited in place. Of a
// two-position map the user chooses one position (any answer but 1 or 2
// changes nothing and edits nothing); a copy of it is edited, and only when
// that was accepted and changed is the map replaced by a new two-position
// map of the untouched other position and the edited one, each in its own
// place (the edited position 1 stays 1). When taking the position out or the
// joining fails the map stays as it was.
enum class RunResult { Unchanged, Changed, NotJoined };
RunResult RunOnMap(std::unique_ptr<KR5Map> &holder, const Operations &operations, const EditPosition &edit);

} // namespace advdem
