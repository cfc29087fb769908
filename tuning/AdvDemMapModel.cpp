/*
 * Turns the device's raw configuration and tuning bytes into the structure codes a user may
 * choose, and applies a chosen structure or edit to a map. ReadDeviceRecords supplies the records
 * from which the code lists are built; a missing record leads to an empty list rather than an
 * error. Restructure and the two-position branch of RunOnMap work on separate maps and move the
 * result into the caller's holder as their last step, so an early return leaves the holder's map
 * in place.
 */
#include "tuning/AdvDemMapModel.h"

#include <span>

#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"

namespace advdem {

DeviceRecords ReadDeviceRecords(DeviceBaseKR5 *device)
{
    DeviceRecords records;
    if (!device || !device->IsConnected())
        return records;
    DeviceConfig config{};
    if (device->ReadOptionConfig(config.data()) != 0)
        return records;
    records.config = config;
    TuningRecord tuning{};
    // When this read fails the configuration is still returned: LooptrimEnabled can answer from
    // it, while the code lists stay empty for want of the tuning record.
    if (device->ReadMapRecord(tuning.data()) == 0)
        records.tuning = tuning;
    return records;
}

bool LooptrimEnabled(const DeviceRecords &records)
{
    // Without a configuration the trim counts as off. A byte of 0x41 has the bit set (0x41 & 0x40
    // = 0x40), one of 0x01 does not.
    return records.config && ((*records.config)[4] & kLooptrimBit) != 0;
}

std::vector<uint32_t> FuelCodes(const DeviceRecords &records)
{
    if (!records.config || !records.tuning)
        return {};
    if (!LooptrimEnabled(records))
        return {kBasic, kCylinder, kGear, kCylinderGear};
    // With the trim on, tuning byte 4 narrows the choice: 1 leaves the codes without the cylinder
    // bit, 2 those with it, and another value offers nothing.
    switch ((*records.tuning)[4]) {
    case 1: return {kBasic, kGear};
    case 2: return {kCylinder, kCylinderGear};
    default: return {};
    }
}

std::vector<uint32_t> IgnitionCodes(const DeviceRecords &records)
{
    if (!records.config || !records.tuning)
        return {};
    // Only the presence of the records counts here; their bytes do not narrow the ignition choice.
    return {kBasic, kCylinder, kGear, kCylinderGear};
}

std::vector<uint32_t> TargetCodes(const DeviceRecords &records, std::optional<uint32_t> fuel)
{
    if (!records.tuning || !fuel)
        return {};
    // Tests the gear bit alone, so it holds for Gear (2) and for Cylinder with Gear (3 & 2 = 2).
    const bool perGear = (*fuel & kGear) != 0;
    switch ((*records.tuning)[4]) {
    case 1:
        if (perGear)
            return {kBasic, kGear};
        return {kBasic};
    case 2:
        if (perGear)
            return {kBasic, kCylinder, kCylinderGear};
        return {kBasic, kCylinder};
    default: return {};
    }
}

uint32_t RpmResolution(const KR5Map &map)
{
    const axisInfo_t *axis = map.channelList ? map.FindAxisByChannel(kEngineSpeedCode) : nullptr;
    if (!axis || axis->count < 2)
        return 0;
    // Axis values are two bytes each, low byte first: E8 03 is 1000 and DC 05 is 1500, which gives
    // a step of 500.
    const int first = axis->values[0] | (axis->values[1] << 8);
    const int second = axis->values[2] | (axis->values[3] << 8);
    const int step = second - first;
    return step == 250 || step == 500 ? static_cast<uint32_t>(step) : 0;
}

bool SameStructure(const TableCoverage &a, const TableCoverage &b)
{
    return a.fuelSplit == b.fuelSplit && a.ignitionSplit == b.ignitionSplit && a.targetSplit == b.targetSplit &&
           a.reserved == b.reserved && a.rpmStep == b.rpmStep;
}

bool Restructure(std::unique_ptr<KR5Map> &holder, const TableCoverage &record,
                 const std::optional<DeviceConfig> &config)
{
    if (!holder || holder->PosNodeCount() != 1)
        return false;
    // Worked on a copy, so that a map which takes the resolution but not the
    // structure is not left half changed.
    std::unique_ptr<KR5Map> work;
    holder->CopyMap(work);
    if (!work)
        return false;
    if (!work->ChangeRPMResolution(record.rpmStep))
        return false;
    bool withLooptrim = false;
    if (config)
        withLooptrim = work->CheckLooptrimCoverage(std::span<const uint8_t>(*config), record).first;
    // Success is read from the pointer: a rebuild that worked puts another map into work, so the
    // same address means the structure was not taken.
    const KR5Map *before = work.get();
    RebuildMapPosition(work, work->GetPositionNumber(0), record, withLooptrim);
    if (work.get() == before)
        return false;
    holder = std::move(work);
    return true;
}

RunResult RunOnMap(std::unique_ptr<KR5Map> &holder, const Operations &operations, const EditPosition &edit)
{
    if (!holder || !edit)
        return RunResult::Unchanged;
    const int32_t positions = holder->PosNodeCount();
    if (positions == 1) {
        // This is the holder itself, not a copy. Nothing is rolled back here, so edit has to leave
        // the map alone when it answers false.
        std::unique_ptr<KR5Map> &working = holder;
        return edit(working, working->GetPositionNumber(0)) ? RunResult::Changed : RunResult::Unchanged;
    }
    if (positions < 2 || !operations.chooseMap)
        return RunResult::Unchanged;
    const int chosen = operations.chooseMap(1, holder.get());
    if (chosen != 1 && chosen != 2)
        return RunResult::Unchanged;
    std::unique_ptr<KR5Map> working;
    holder->ExtractPosition(working, chosen);
    if (!working || !edit(working, chosen))
        return RunResult::Unchanged;

    // The other position is taken from a copy: the open map is replaced only
    // by a complete two-position map.
    std::unique_ptr<KR5Map> remaining;
    holder->CopyMap(remaining);
    if (!remaining || !operations.removePosition)
        return RunResult::NotJoined;
    operations.removePosition(remaining, chosen);
    // What remains must be exactly one position, and not the chosen one; otherwise the joined map
    // would hold the same position twice.
    if (!remaining || remaining->PosNodeCount() != 1 || remaining->GetPositionNumber(0) == chosen)
        return RunResult::NotJoined;
    // The map with position 1 is the one that takes in the other: the edited map when 1 was
    // chosen, the untouched one when 2 was.
    std::unique_ptr<KR5Map> joined =
        chosen == 1 ? working->CombinePositions(remaining.get()) : remaining->CombinePositions(working.get());
    if (!joined)
        return RunResult::NotJoined;
    holder = std::move(joined);
    return RunResult::Changed;
}

} // namespace advdem
