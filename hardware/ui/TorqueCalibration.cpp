/*
 * Measures torque cells through the drum and keeps each cell's zero, gain, offset and mass in the
 * registry. Methods returning uint16_t give 0 for success and otherwise a code that is passed up
 * unchanged. The order matters: ZeroHardware comes before ComputeZero, and ComputeSpan reads back
 * the zero and mass that ComputeZero and SetMass stored. ReloadDrum then has the drum load the
 * stored values.
 */
#include "hardware/ui/TorqueCalibration.h"

#include <array>
#include <cmath>

#include "hardware/DeviceDrum.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

namespace {

constexpr size_t kControlByte = 2;
constexpr size_t kDoneByte = 3;
constexpr size_t kStatusByte6 = 6;
// The bits run against the cell numbers: cell 1 has the higher one. Both the control and the done
// byte use this layout.
constexpr uint8_t kCell1Bit = 0x02;
constexpr uint8_t kCell2Bit = 0x01;

} // namespace

// Cells count from 0 here: cell 0 with "Mass" gives "11Mass", cell 1 gives "12Mass".
std::string TorqueCalibration::ValueName(int cell, const char *word) { return std::to_string(11 + cell) + word; }

bool TorqueCalibration::DrumReady() const { return m_drum && m_drum->IsOpen(); }

void TorqueCalibration::Wait(uint32_t ms)
{
    if (Sleep)
        Sleep(ms);
    else
        SleepProcessingEvents(ms);
}

// Reads the status first so that the other control bits and byte 6 are written back as they were.
// A control byte of 0x10 becomes 0x12 for one cell and 0x13 for two.
uint16_t TorqueCalibration::StartZero()
{
    if (!DrumReady())
        return kNoDrum;
    std::array<uint8_t, DeviceDrum::kStatusSize> status{};
    if (const uint16_t result = m_drum->ReadStatus(status.data()))
        return result;
    uint8_t control = static_cast<uint8_t>(status[kControlByte] | kCell1Bit);
    if (CellCount() == 2)
        control |= kCell2Bit;
    return m_drum->WriteControl(control, status[kStatusByte6]);
}

// A cell is busy while its bit is requested but not yet done. Requested 0x03 with done 0x02 is
// busy for two cells, since cell 2 is pending, but not for one. On an error busy is false, so
// check the result first.
uint16_t TorqueCalibration::IsBusy(bool &busy)
{
    busy = false;
    if (!DrumReady())
        return kNoDrum;
    std::array<uint8_t, DeviceDrum::kStatusSize> status{};
    if (const uint16_t result = m_drum->ReadStatus(status.data()))
        return result;
    const uint8_t requested = status[kControlByte];
    const uint8_t done = status[kDoneByte];
    busy = ((requested & kCell1Bit) && !(done & kCell1Bit)) ||
           (CellCount() == 2 && (requested & kCell2Bit) && !(done & kCell2Bit));
    return 0;
}

// Waits before each poll, so the drum has kPollMs to react to the request. A failed read ends the
// polling at once; kStillBusy means all kPollCount polls found it busy.
uint16_t TorqueCalibration::ZeroHardware()
{
    if (const uint16_t result = StartZero())
        return result;
    for (int poll = 0; poll < kPollCount; ++poll) {
        Wait(kPollMs);
        bool busy = true;
        if (const uint16_t result = IsBusy(busy))
            return result;
        if (!busy)
            return 0;
    }
    return kStillBusy;
}

uint16_t TorqueCalibration::Average(int cell, uint16_t &mean)
{
    if (!DrumReady())
        return kNoDrum;
    if (cell < 0 || cell > 1)
        return 26;
    double running = 0.0;
    // Counted across the whole average rather than per reading, which bounds the extra reads a
    // silent cell can cause.
    int rereads = 0;
    for (int n = 1; n <= kReadings; ++n) {
        uint16_t reading = 0;
        for (;;) {
            if (const uint16_t result = m_drum->ReadCellTorque(cell + 1, &reading))
                return result;
            if (reading != kNoReading || rereads >= kRereads)
                break;
            ++rereads;
        }
        // Running mean, with no sum to keep: readings 100, 104 and 102 give 100, 102 and 102.
        running += (static_cast<double>(reading) - running) / n;
        if (n < kReadings)
            Wait(kReadingGapMs);
    }
    // Adding 0.5 before the cut rounds to the nearest whole number: 102.5 becomes 103.
    mean = static_cast<uint16_t>(static_cast<uint32_t>(running + 0.5));
    return 0;
}

// A missing value, a registry error and a number that is not finite all come back as empty, so
// callers choose their own default.
std::optional<double> TorqueCalibration::ReadFloat(int cell, const char *word) const
{
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(DeviceDrum::kTorqueCalibKey, true) || !registry.ValueExists(ValueName(cell, word)))
            return std::nullopt;
        const double value = registry.ReadFloat(ValueName(cell, word));
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    } catch (const ERegistryException &) {
        return std::nullopt;
    }
}

std::optional<int32_t> TorqueCalibration::ReadInteger(int cell, const char *word) const
{
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(DeviceDrum::kTorqueCalibKey, true) || !registry.ValueExists(ValueName(cell, word)))
            return std::nullopt;
        return registry.ReadInteger(ValueName(cell, word));
    } catch (const ERegistryException &) {
        return std::nullopt;
    }
}

// Writes only the values that are given and leaves the others in the registry untouched, so
// zeroing keeps the gain and a span keeps the zero.
uint16_t TorqueCalibration::Store(int cell, std::optional<int32_t> zero, std::optional<double> gain,
                                  std::optional<double> offset, std::optional<double> mass)
{
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(DeviceDrum::kTorqueCalibKey, true))
            return kNotStored;
        if (zero)
            registry.WriteInteger(ValueName(cell, "Calib"), *zero);
        if (gain)
            registry.WriteFloat(ValueName(cell, "Coefs1"), *gain);
        if (offset)
            registry.WriteFloat(ValueName(cell, "Coefs0"), *offset);
        if (mass)
            registry.WriteFloat(ValueName(cell, "Mass"), *mass);
        return registry.WritesSaved() ? 0 : kNotStored;
    } catch (const ERegistryException &error) {
        Trace(std::string("TorqueCalibration::Store - ") + error.what());
        return kNotStored;
    }
}

uint16_t TorqueCalibration::ComputeZero()
{
    if (!DrumReady())
        return kNoDrum;
    // Every cell is read before anything is stored: a cell that fails
    // leaves all of them as they were.
    std::array<uint16_t, 2> zeros{};
    for (int cell = 0; cell < CellCount(); ++cell)
        if (const uint16_t result = Average(cell, zeros[static_cast<size_t>(cell)]))
            return result;
    for (int cell = 0; cell < CellCount(); ++cell) {
        const uint16_t zero = zeros[static_cast<size_t>(cell)];
        // The gain from an earlier span is kept and only the offset moves, so that the new zero
        // reading gives a torque of 0. Gain 0.5 and zero 200 store an offset of -100.
        const double gain = ReadFloat(cell, "Coefs1").value_or(0.0);
        if (const uint16_t result = Store(cell, zero, std::nullopt, -gain * zero, std::nullopt))
            return result;
    }
    return 0;
}

// Fits a line through two points: the stored zero at torque 0 and the loaded reading at the stored
// mass. Zero 200, mass 467 and a reading of 1134 give 467 / 934 = 0.5 as gain and -100 as offset;
// 0.5 * 1134 - 100 is 467 again.
uint16_t TorqueCalibration::ComputeSpan(int cell)
{
    if (!DrumReady())
        return kNoDrum;
    if (cell < 0 || cell >= CellCount())
        return 26;
    const auto zero = static_cast<uint16_t>(ReadInteger(cell, "Calib").value_or(0));
    const double mass = ReadFloat(cell, "Mass").value_or(0.0);
    uint16_t span = 0;
    if (const uint16_t result = Average(cell, span))
        return result;
    const double difference = static_cast<double>(span) - static_cast<double>(zero);
    // A loaded reading equal to the zero would divide by 0, so the gain becomes 0 instead.
    const double gain = difference == 0.0 ? 0.0 : mass / difference;
    // A gain of 0 gives an offset of 0, not -0.
    const double offset = gain == 0.0 ? 0.0 : -gain * zero;
    return Store(cell, std::nullopt, gain, offset, std::nullopt);
}

double TorqueCalibration::GetMass(int cell) const { return ReadFloat(cell, "Mass").value_or(0.0); }

uint16_t TorqueCalibration::SetMass(double mass, int cell) { return Store(cell, std::nullopt, std::nullopt, std::nullopt, mass); }

void TorqueCalibration::ReloadDrum()
{
    if (m_drum)
        m_drum->LoadTorqueCalibration();
}
