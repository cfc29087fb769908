/*
 * Presents the atmosphere board as live channels and contributes one record to a run file.
 * StartLog takes a snapshot of the board's raw words, and GetAtmoRecord later writes that
 * snapshot, so the record shows the conditions at the start of the run and not those at saving
 * time.
 */
#include "hardware/ModuleAtmo.h"

#include <algorithm>
#include <iterator>

#include "core/ICore.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/DynoModuleRecords.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint32_t kUnitPsi = 0xC000A;
constexpr uint32_t kUnitCelsius = 0x100001;

// In creation order.
const DynoChannelSpec kChannels[] = {
    {"Pressure", "Pressure", "Board Pressure", 6, 1, kUnitPsi, false},
    {"Air Temperature", "Air Temp", "Board Temperature", 10, 2, kUnitCelsius, true},
    {"Thermister", "Thermister", "Board Thermister", 10, 3, kUnitCelsius, false},
    {"Humidity", "Humidity", "Board Humidity", 7, 4, 0, false},
    {"Correction Factor", "Corr. Fact.", "Atmospheric Correction Factor", 34, 8, 0, true},
    {"Probe Humidity", "PHumid", "Probe Humidity", 7, 5, 0, false},
    {"Probe Thermister", "PTherm", "Probe Thermister", 10, 6, kUnitCelsius, false},
    {"Probe Temp", "PTemp", "Probe Temperature", 10, 7, kUnitCelsius, false},
};

} // namespace

ModuleAtmo::ModuleAtmo() : CANExtModuleHost(*this, this, {kKind, kName, kTaskName, kMaxChannels}) {}

ModuleAtmo::~ModuleAtmo() { Disconnect(); }

// ModuleDrum searches for kind 5 and ParamID 8, the kind and item number of the correction factor
// here; renumbering that row means changing the drum's constants too.
std::vector<DynoChannelSpec> ModuleAtmo::ChannelTable() { return {std::begin(kChannels), std::end(kChannels)}; }

uint16_t ModuleAtmo::StartLog()
{
    // The raw words only: the task's value cache is left to the task.
    CANExtFrame answer;
    // On failure the snapshot of the previous start stays as it was.
    if (const uint16_t result = Exchange(kCmdBoard, nullptr, 0, 8, &answer))
        return result;
    std::copy(answer.Data.begin(), answer.Data.end(), m_snapshot.begin());
    return 0;
}

void ModuleAtmo::ChannelsChanged()
{
    ICore *core = GetCore();
    if (!core)
        return;
    // Without a core this line is not reached and the standard set earlier stays in force.
    SetCorrectionStandard(CorrectionStandard(core->GetCorrectionStandard()));
}

std::vector<uint8_t> ModuleAtmo::GetAtmoRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    const auto info = InfoBlock();
    const auto identity = IdentityBlock();
    out.Bytes(info.data(), info.size());
    out.Bytes(identity.data(), identity.size());
    // These bytes come last, after the position and both device blocks; the fields carry no tags,
    // so their order is the format.
    out.Bytes(m_snapshot.data(), m_snapshot.size());
    return out.Take();
}

uint16_t ModuleAtmo::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetAtmoRecord(position), &KVFileRunFile8::SetAtmoRecord);
}
