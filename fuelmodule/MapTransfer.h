#pragma once

#include <cstdint>

#include "fuelmodule/DeviceBaseKR5.h"

class KR5Map;
class KR5Table;

// Whole maps, table data and single tables between a KR5Map and a fuel
// device: the controller (device type 1, through its boot loader) and the
// tuning module (device type 2, in edit mode). The device variants' map
// operations (ReadMap, WriteMap, WriteMapData, WriteTable) are these.
//
// Every transfer runs on the user-interface thread under the device's request
// lock; the status callback is called on that thread while the lock is held.
// Before anything is written, the map's counts and lengths are checked against
// the fixed records and the device's map areas: a map that does not fit is
// refused with kMapDoesNotFit and the device is left untouched.
class MapTransfer {
public:
    // Answered for a map or a device directory whose counts, lengths or
    // addresses do not fit the fixed records or the device's map areas.
    static constexpr uint16_t kMapDoesNotFit = DeviceBaseKR5::kRefused;
    // More table headers than either device's header area holds.
    static constexpr int32_t kMaxTables = 512;

    // Controller storage written by a whole-map write.
    static constexpr uint32_t kRLXConfigDirectory = 0x1000;
    static constexpr uint32_t kRLXHeaderArea = 0x2000;
    static constexpr uint32_t kRLXAxisArea = 0x4000;
    static constexpr uint32_t kRLXAxisAreaEnd = 0x7000;     // the information block
    static constexpr uint32_t kRLXMemoryDataEnd = 0x5100;   // the notes
    static constexpr uint32_t kRLXFlashDataEnd = 0x1000;    // the configuration directory
    // Tuning-module memory that a map must leave alone: the cleared block and the notes.
    static constexpr uint32_t kKR5ReservedStart = 0x7700;
    static constexpr uint32_t kKR5ReservedEnd = 0x7B00;

    // Replaces the map's tables, axes and data by the device's and takes its
    // device type and notes: 0, or the first failure; the tables read before
    // a failure stay in the map.
    static uint16_t ReadMap(DeviceBaseKR5 &device, KR5Map &map);
    // Writes the whole map; the completion callback is the controller's
    // (called once its boot loader was left, whatever the result).
    static uint16_t WriteMap(DeviceBaseKR5 &device, KR5Map &map, KR5StatusCallback status, void *statusArgument,
                             KR5CompletionCallback completion, void *completionArgument);
    // Writes the table data at the headers' addresses, then the notes.
    static uint16_t WriteMapData(DeviceBaseKR5 &device, KR5Map &map, KR5StatusCallback status, void *argument);
    // The controller's single-table write through its boot loader: the
    // header at headerAddress, its axes and its data at the header's addresses.
    static uint16_t WriteTable(DeviceBaseKR5 &device, uint32_t headerAddress, KR5Table &table,
                               KR5StatusCallback status, void *statusArgument, KR5CompletionCallback completion,
                               void *completionArgument);

    // Bytes of a table's cells on the device: x count x y count x cell size.
    static uint32_t TableDataLength(const KR5Table &table, uint8_t deviceType);
};
