#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/SmartPointer.h"

class DeviceDrum;

// The torque-cell calibration against the drum controller and the machine's
// "TorqueCalib" settings, apart from its wizard so that it runs headless:
// zeroing the cells in the hardware, averaging a cell's readings, and the
// zero and span computations that store each cell's zero reading ("11Calib",
// "12Calib"), gain ("..Coefs1"), offset ("..Coefs0") and calibration mass
// ("..Mass"). Cell i (0 or 1) is named by 11 + i.
//
// A step whose drum read fails stops at once and writes nothing; a store
// that does not reach the settings file is reported by its status. Waits go
// through Sleep (the event loop keeps running on the user-interface thread).
// User-interface thread only.
class TorqueCalibration {
public:
    // Statuses beside the drum's own.
    static constexpr uint16_t kNoDrum = 18;        // no drum held, or its device not open
    static constexpr uint16_t kStillBusy = 8;      // zeroing did not finish in time
    static constexpr uint16_t kNotStored = 520;    // the settings file was not written
    static constexpr uint32_t kPollMs = 100;
    static constexpr int kPollCount = 50;
    static constexpr int kReadings = 100;
    static constexpr uint32_t kReadingGapMs = 20;
    static constexpr uint16_t kNoReading = 0xFFFF;
    static constexpr int kRereads = 2;
    static constexpr double kDefaultMass = 467.0;
    static constexpr double kLowestMass = 220.0;
    static constexpr double kHighestMass = 9999.0;

    TorqueCalibration() = default;

    void SetDrum(SmartPointer<DeviceDrum> drum) { m_drum = std::move(drum); }
    const SmartPointer<DeviceDrum> &Drum() const { return m_drum; }
    // Whether a drum is held and its device is open.
    bool DrumReady() const;
    // 1 or 2 cells are zeroed and computed; 0 is taken as 1.
    void SetCellCount(int count) { m_cellCount = count; }
    int CellCount() const { return m_cellCount < 1 ? 1 : m_cellCount; }

    // Replaces the waits (tests make them short).
    std::function<void(uint32_t ms)> Sleep;

    // Starts the hardware zeroing of every cell: status byte 2 with bit 1
    // set (and bit 0 too with two cells), status byte 6 unchanged.
    uint16_t StartZero();
    // Whether the zeroing still runs (byte 2's request bit set while byte 3's
    // done bit is clear, for each cell).
    uint16_t IsBusy(bool &busy);
    // StartZero, then polls IsBusy every kPollMs, at most kPollCount times:
    // kStillBusy when it never finished.
    uint16_t ZeroHardware();
    // kReadings readings of the cell, kReadingGapMs apart, as a running mean
    // rounded to 16 bits; a reading of 0xFFFF is read again, at most
    // kRereads times in all.
    uint16_t Average(int cell, uint16_t &mean);
    // Every cell's zero reading; its offset from its present gain.
    uint16_t ComputeZero();
    // The cell's gain and offset from its zero reading and mass.
    uint16_t ComputeSpan(int cell);
    double GetMass(int cell) const;
    uint16_t SetMass(double mass, int cell);
    // Has the drum reload its calibration from the settings.
    void ReloadDrum();

    static std::string ValueName(int cell, const char *word);

private:
    uint16_t Store(int cell, std::optional<int32_t> zero, std::optional<double> gain, std::optional<double> offset,
                   std::optional<double> mass);
    std::optional<double> ReadFloat(int cell, const char *word) const;
    std::optional<int32_t> ReadInteger(int cell, const char *word) const;
    void Wait(uint32_t ms);

    SmartPointer<DeviceDrum> m_drum;
    int m_cellCount = 1;
};
