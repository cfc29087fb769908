#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GenericSample.h"
#include "hardware/DeviceFileHeader.h"

class DIReplay;
class GenericChannel;
class KVFileRunFile8;
struct ReplayFile;

// What the dyno modules recorded on their own in a binary run file, read back
// and rebuilt into the channels the live modules would have published, each
// with its complete samples: air/fuel and lambda, sensor and probe
// temperatures, retarder currents, cell torques, brakes, drum speeds, forces,
// powers, torques and their totals, engine speed. The first atmosphere
// record gives the run's conditions and, with the correction standard, the
// correction factor every force is multiplied by.
//
// One DeviceLog per opened file, on the user-interface thread: set the
// standard, Load, then Publish (or read the channels and take their samples).
// Nothing read from the file is trusted: a record whose module position lies
// outside the module count is kept but builds nothing, a buffer never holds
// more than its section stores, and a negative pulse count leaves out the
// channels made from pulses.
class DeviceLog {
public:
    // One module record, and for the kinds with buffers its buffer
    // descriptors and buffers (one per descriptor; empty when absent).
    struct Record {
        std::vector<uint8_t> bytes;
        std::vector<std::vector<uint8_t>> descriptors;
        std::vector<std::vector<uint8_t>> buffers;
        // The module position in the record's first 16 bits.
        uint16_t Position() const;
    };

    // Texts, codes and unit of one rebuilt channel.
    struct ChannelSpec;

    DeviceLog();
    ~DeviceLog();
    DeviceLog(const DeviceLog &) = delete;
    DeviceLog &operator=(const DeviceLog &) = delete;

    // 0; 64 without a file; the run header's status (521 when it is missing)
    // when the module count cannot be read, with everything left cleared.
    // An unreadable header, record or buffer is not an error: it stays zero
    // or absent and the channels that need it are not built.
    uint16_t Load(const KVFileRunFile8 *file);

    // Copies the conditions and the correction factor into the file's record
    // and hands every rebuilt channel with its samples to the replay (the
    // samples are taken; the channels stay here).
    void Publish(DIReplay &replay, ReplayFile &file);

    // The id given to CorrectionStandard, set before Load.
    uint16_t correctionStandard = 0;

    // The run's conditions, 0 until an atmosphere record gives them.
    double AirPressure() const { return m_airPressure; }       // inHg
    double VapourPressure() const { return m_vapourPressure; } // inHg
    double AirTemperature() const { return m_airTemperature; } // degrees Celsius
    double Humidity() const { return m_humidity; }             // percent
    // 1.0 until a load computes it.
    double CorrectionFactor() const { return m_correctionFactor; }

    uint16_t ModuleCount() const { return m_moduleCount; }
    const std::vector<DeviceFileHeader> &Headers() const { return m_headers; }
    uint16_t OtherCount() const { return m_otherCount; }
    uint16_t RLXCount() const { return m_rlxCount; }
    uint16_t KR5Count() const { return m_kr5Count; }
    const std::vector<Record> &Kind11Records() const { return m_kind11; }
    const std::vector<Record> &AirfuelRecords() const { return m_airfuel; }
    const std::vector<Record> &AtmoRecords() const { return m_atmo; }
    const std::vector<Record> &ComRecords() const { return m_com; }
    const std::vector<Record> &Kind7Records() const { return m_kind7; }
    const std::vector<Record> &DrumRecords() const { return m_drum; }
    const std::vector<Record> &PendantRecords() const { return m_pendant; }
    const std::vector<Record> &RPMRecords() const { return m_rpm; }

    // The rebuilt channels in build order, and channel i's samples
    // (ascending time); a taken array is left empty.
    size_t ChannelCount() const { return m_channels.size(); }
    GenericChannel *Channel(size_t i) const;
    const std::vector<GenericSample> &Samples(size_t i) const;
    std::vector<GenericSample> TakeSamples(size_t i);

private:
    void Clear();
    void ReadRecords(const KVFileRunFile8 &file);
    void ReadBuffers(const KVFileRunFile8 &file);
    void TakeConditions(const Record &atmo);

    // The channel builders (DeviceLogChannels.cpp).
    void BuildChannels();
    void BuildAirfuel(const Record &record);
    void BuildDrum(const Record &record);
    void BuildRPM(const Record &record);
    void BuildDrumDerived(const Record &record);
    void Append(const Record &record, const ChannelSpec &spec, std::vector<GenericSample> samples);
    // The first (or last) channel built so far with this module key and
    // channel code, -1 when none.
    int FindChannel(uint16_t moduleKey, uint32_t code, bool last) const;

    uint16_t m_moduleCount = 0;
    std::vector<DeviceFileHeader> m_headers;
    uint16_t m_otherCount = 0;
    uint16_t m_rlxCount = 0;
    uint16_t m_kr5Count = 0;
    std::vector<Record> m_kind11;
    std::vector<Record> m_airfuel;
    std::vector<Record> m_atmo;
    double m_airPressure = 0.0;
    double m_vapourPressure = 0.0;
    double m_airTemperature = 0.0;
    double m_humidity = 0.0;
    std::vector<Record> m_com;
    std::vector<Record> m_kind7;
    std::vector<Record> m_drum;
    std::vector<Record> m_pendant;
    std::vector<Record> m_rpm;
    // Index-aligned: channel i and its samples are appended together.
    std::vector<std::unique_ptr<GenericChannel>> m_channels;
    std::vector<std::vector<GenericSample>> m_samples;
    double m_correctionFactor = 1.0;
};
