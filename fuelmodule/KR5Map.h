#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5MapRecords.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/MapPosNode.h"

// One fuel-device map in memory: tables over axes and data blocks in the
// device's own layouts, the device records that describe the engine and the
// options, and the map positions derived from the tables. Built, edited and
// written on the user-interface thread; no lock of its own.
//
// Tables refer to the map's axes, data blocks and default axis by address, so
// a map is neither copied nor moved as an object: CopyMap makes a deep copy.
struct TableCoverage;

class KR5Map {
public:
    static constexpr uint8_t kDeviceRLX = 1;
    static constexpr uint8_t kDeviceKR5 = 2;

    // Table kinds.
    static constexpr uint8_t kKindInvalid = 0;
    static constexpr uint8_t kKindRLXFuel = 1;
    static constexpr uint8_t kKindRLXIgnition = 2;
    static constexpr uint8_t kKindRLXClamp = 3;
    static constexpr uint8_t kKindScale = 4;
    static constexpr uint8_t kKindRLXBoost = 6;
    static constexpr uint8_t kKindRLXLooptrimWork = 7;
    static constexpr uint8_t kKindRLXTargetLambda = 8;
    static constexpr uint8_t kKindRLXTrim = 9;
    static constexpr uint8_t kKindRLXTransform = 10;
    static constexpr uint8_t kKindKR5Fuel = 64;
    static constexpr uint8_t kKindKR5Ignition = 65;
    static constexpr uint8_t kKindKR5TargetAFR = 74;
    static constexpr uint8_t kKindKR5LooptrimWork = 75;
    static constexpr uint8_t kKindKR5Trim = 76;

    KR5Map();
    ~KR5Map();
    KR5Map(const KR5Map &) = delete;
    KR5Map &operator=(const KR5Map &) = delete;

    int32_t TableCount() const { return static_cast<int32_t>(tables.size()); }
    int32_t AxisCount() const { return static_cast<int32_t>(axes.size()); }
    int32_t DataCount() const { return static_cast<int32_t>(dataBlocks.size()); }
    int32_t UserTableCount() const { return static_cast<int32_t>(userTables.size()); }
    int32_t PosNodeCount() const { return static_cast<int32_t>(posNodes.size()); }

    // Replaces the map in the holder by a deep copy of this map (tables that
    // shared a record share its copy; the optional records are not copied;
    // the channel list is shared) with freshly built position nodes. On
    // failure the holder is left empty.
    void CopyMap(std::unique_ptr<KR5Map> &holder) const;

    // Rebuilds the position nodes; "0" names them after the device type,
    // any other name is given to every node.
    void BuildPositionNodes(const std::string &name);
    void FreePositionNodes();
    // Position number of the node at index; 0 when there is none.
    int32_t GetPositionNumber(int32_t index) const;
    bool HasLooptrimTables() const;
    // First axis whose channel is the code's channel in the channel list;
    // null when the list lacks the code.
    axisInfo_t *FindAxisByChannel(uint32_t code) const;

    // Links every table to the axis records and data blocks of the addresses
    // its header names: the n-th distinct axis address (x, then y, over the
    // tables in order) is the n-th axis, the n-th distinct data address the
    // n-th data block. Sets the shared flags and link states and rebuilds the
    // user-table list. False when some table lacks a record or its axis counts
    // or data length exceed the fixed records; such a map must not be used.
    bool LinkTablesByAddress();
    // The sharing part of linking by address alone: sets the shared flags and
    // link states from the header addresses, leaving the record pointers.
    void ApplySharingRules();
    // The tables offered to the user: every table that is not a data alias,
    // not a scale table and not a Looptrim work table (the controller's work
    // table too when excludeRLXWorkTable is set, after host additions).
    void BuildUserTableList(bool excludeRLXWorkTable = false);
    // True when the table has its records and its axis counts and cell data
    // stay within the fixed axis record and data block.
    bool TableFitsBlocks(const KR5Table &table) const;

    // Map files (".k5m", ".r4m"). All three run on the user-interface thread
    // and tell the user about a failure through the map-file report
    // (MapFileReport.h) besides answering its status.
    // Writes the map as a new map container at the path, replacing a file
    // there only once the whole container is written: 0, or the container's
    // failure (515, 520).
    uint16_t SaveMapFile(const std::filesystem::path &path) const;
    // Replaces the tables, axes and data by the file's and reads its device
    // records and channel list; the device's own scale data are kept. A file
    // that does not load, is not a map file or whose counts, lengths or
    // addresses do not fit its records is refused whole: the map is left
    // without tables, axes or data and its other fields are unchanged.
    uint16_t LoadMapFile(const std::filesystem::path &path);
    // Replaces the map by one imported from the other tuning product's
    // ".qxm" file: a KR5 map, all tables in position 1, no channel list.
    // 520 and the map unchanged when the file does not open; any other
    // failure (514) leaves the map without tables, axes or data.
    uint16_t LoadQxmFile(const std::filesystem::path &path);

    // ---- map positions (KR5MapPositions.cpp)

    // Moves a single map to position 1 or 2 (table headers and notes): 0, or
    // 1 when the map has not exactly one position or n is neither 1 nor 2.
    uint16_t SetPositionNumber(int32_t n);
    // The note of position `from` goes to position `to`; the first becomes empty.
    void MovePositionNote(int32_t from, int32_t to);
    // Replaces the map in the holder by a map of position n's tables alone;
    // the holder stays as it was when the position has no tables.
    void ExtractPosition(std::unique_ptr<KR5Map> &holder, int32_t n) const;
    void SplitPositions(std::unique_ptr<KR5Map> &holder1, std::unique_ptr<KR5Map> &holder2) const;
    // A new map of this single map in position 1 and the other (when given)
    // in position 2; both sources take those positions. Null when refused.
    std::unique_ptr<KR5Map> CombinePositions(KR5Map *other);
    // Null unless the map has exactly one position.
    std::unique_ptr<TableCoverage> GetTableCoverage() const;
    bool IsPartialCylinderMask(uint32_t mask) const;
    bool IsPartialGearMask(uint32_t mask) const;
    // optionRecord: the KR5 device's 48-byte option record.
    bool SupportsLooptrim(std::span<const uint8_t> optionRecord) const;
    // (suits, reason value); the reason is 0 when it means nothing.
    std::pair<bool, uint32_t> CheckLooptrimCoverage(std::span<const uint8_t> optionRecord,
                                                    const TableCoverage &coverage) const;
    bool MustResetFuelData(const TableCoverage *newCoverage) const;
    bool MustResetIgnitionData(const TableCoverage *newCoverage) const;
    bool MustResetTargetData(const TableCoverage *newCoverage) const;
    // Respaces the engine-speed axis to 250 or 500 rpm and moves the rows of
    // the tables over it. False, and nothing changed, when the new axis or a
    // table would not fit its fixed record.
    bool ChangeRPMResolution(uint32_t step);

    // ---- configuration-driven edits (KR5ConfigEdits.cpp)

    void SetBoostConfig(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4);
    // Device channel id 156 or 157; any other id does nothing.
    void SetEngineSpeedChannel(uint8_t id);
    // 1: frequency airflow input; any other value: voltage input.
    void SetMafMode(uint32_t frequency);
    bool HasRLXLooptrimTables() const;
    // Nothing when the map already has them or has no fuel table.
    void AddRLXLooptrimTables();
    void RemoveRLXLooptrimTables();
    // Nothing when the map offers no engine-speed axis for the table, or the
    // id leaves no room for the table's channel (id + 16).
    void AddTransformTable(uint8_t id);
    void RemoveTransformTable(uint8_t id);
    void ApplyTrims();
    void ClearTrims();
    void RemoveLooptrimTables();

    std::vector<std::unique_ptr<KR5Table>> tables;
    std::vector<KR5Table *> userTables; // into tables, in table order
    std::vector<std::unique_ptr<axisInfo_t>> axes;
    std::vector<std::unique_ptr<tableData_t>> dataBlocks;
    std::vector<std::unique_ptr<MapPosNode>> posNodes;
    // One value 0, channel 255: the y axis of every one-dimensional table;
    // never in the axis list.
    axisInfo_t defaultAxis;

    // Notes of map position 1 and 2, and a third note.
    std::array<std::string, 3> notes;
    int32_t fuelScalar = 0;      // RLX fuel-scalar setting
    uint32_t deviceValue = 0;    // filled by the module host, carried along
    uint16_t deviceInfoCode = 0; // kept in the map file's header
    uint8_t deviceType = kDeviceRLX;
    // KR5: byte 1 cylinders, byte 2 gears, bytes 3-6 cylinder (bit index) of
    // table slots 1-4, bytes 7-10 kind of slots 1-4 (1 fuel, 2 ignition).
    std::array<uint8_t, 11> deviceRecord{};
    // KR5: byte 4 Looptrim mode, byte 7 target swap, bytes 10 and 14 the slot
    // masks of the first and second target table pair.
    std::array<uint8_t, 15> mapRecord{};
    // The device's channel list; shared by copies of the map and by the host.
    std::shared_ptr<ChannelList> channelList;
    // RLX configuration records as the device keeps them.
    std::array<uint8_t, 28> fuelConfig{};
    std::array<uint8_t, 20> boostConfig{}; // low four bits of byte 0: boost mode
    std::array<uint8_t, 24> crankConfig{};
    std::array<uint8_t, 20> clampConfig{};
    // Optional RLX records; null when the device has none.
    std::unique_ptr<std::array<uint8_t, 46>> looptrimConfig;
    std::unique_ptr<std::array<uint8_t, 5>> xformConfig;
    // RLX identity-block word; bit 0: engine-side settings in use.
    uint16_t controllerMode = 0;
};

// The name the map editor shows for a table kind; empty for kinds without one.
const char *GetTableKindName(uint8_t kind);
