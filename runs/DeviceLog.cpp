#include "runs/DeviceLog.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceAtmo.h"
#include "platform/bytes/Bytes.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"

namespace {

using File = KVFileRunFile8;

// Record offsets shared by the air/fuel, atmosphere, drum and engine RPM
// records: the device block's full-scale count and reference (tenths of a volt).
constexpr size_t kFullScaleAt = 6;
constexpr size_t kReferenceAt = 10;

// The module header: kind and key.
constexpr size_t kHeaderKindAt = 56;
constexpr size_t kHeaderKeyAt = 186;

// The atmosphere record.
constexpr size_t kAtmoCoefficientsAt = 66;
constexpr size_t kAtmoPressureRawAt = 130;
constexpr size_t kAtmoTemperatureRawAt = 132;
constexpr size_t kAtmoHumidityRawAt = 136;

// Reads a record of a fixed size through the container's getter; a record
// that cannot be read stays zero.
template <size_t N>
std::vector<uint8_t> ReadFixed(const File &file, uint16_t position,
                               uint16_t (File::*get)(uint16_t, std::span<uint8_t, N>) const)
{
    std::vector<uint8_t> bytes(N, 0);
    (file.*get)(position, std::span<uint8_t, N>(bytes.data(), N));
    return bytes;
}

template <size_t N>
std::vector<uint8_t> ReadDescriptor(const File &file, uint16_t position, uint8_t buffer,
                                    uint16_t (File::*get)(uint16_t, uint8_t, std::span<uint8_t, N>) const)
{
    std::vector<uint8_t> bytes(N, 0);
    (file.*get)(position, buffer, std::span<uint8_t, N>(bytes.data(), N));
    return bytes;
}

// A buffer of `length` bytes as the descriptor gives it, bounded by what its
// section stores: a descriptor can claim any length, the section holds what
// was written. Empty when the section is missing or the length is 0.
std::vector<uint8_t> ReadBuffer(const File &file, uint32_t section, uint16_t position, uint8_t buffer,
                                uint32_t length)
{
    if (length == 0)
        return {};
    KVFileSection stored;
    if (file.FindSection(section, SubSectionName(buffer), position, stored) != File::kOk)
        return {};
    if (stored.Data.size() > length)
        stored.Data.resize(length);
    return std::move(stored.Data);
}

float Volts(std::span<const uint8_t> record, uint16_t raw)
{
    const uint32_t fullScale = GetU32LE(record, kFullScaleAt);
    if (fullScale == 0)
        return 0.0f;
    return 0.1f * static_cast<float>(GetU32LE(record, kReferenceAt)) * static_cast<float>(raw) /
           static_cast<float>(fullScale);
}

} // namespace

uint16_t DeviceLog::Record::Position() const { return GetU16LE(bytes, 0); }

DeviceLog::DeviceLog() = default;

DeviceLog::~DeviceLog() = default;

GenericChannel *DeviceLog::Channel(size_t i) const { return i < m_channels.size() ? m_channels[i].get() : nullptr; }

const std::vector<GenericSample> &DeviceLog::Samples(size_t i) const
{
    static const std::vector<GenericSample> kNone;
    return i < m_samples.size() ? m_samples[i] : kNone;
}

std::vector<GenericSample> DeviceLog::TakeSamples(size_t i)
{
    if (i >= m_samples.size())
        return {};
    return std::exchange(m_samples[i], {});
}

void DeviceLog::Clear()
{
    m_moduleCount = 0;
    m_headers.clear();
    m_otherCount = m_rlxCount = m_kr5Count = 0;
    for (std::vector<Record> *records : {&m_kind11, &m_airfuel, &m_atmo, &m_com, &m_kind7, &m_drum, &m_pendant, &m_rpm})
        records->clear();
    m_channels.clear();
    m_samples.clear();
}

uint16_t DeviceLog::Load(const KVFileRunFile8 *file)
{
    // The conditions and the factor stay from an earlier load.
    Clear();
    if (!file)
        return 64;
    uint16_t count = 0;
    if (const uint16_t rc = file->GetModuleCount(count))
        return rc;
    m_moduleCount = count;
    ReadRecords(*file);
    ReadBuffers(*file);
    m_correctionFactor =
        ::CorrectionFactor(CorrectionStandard(correctionStandard), m_airPressure, m_vapourPressure, m_airTemperature);
    BuildChannels();
    return 0;
}

void DeviceLog::ReadRecords(const KVFileRunFile8 &file)
{
    m_headers.assign(m_moduleCount, DeviceFileHeader());
    for (uint16_t i = 0; i < m_moduleCount; ++i) {
        std::array<uint8_t, File::kDeviceFileHeaderSize> stored{};
        if (file.GetModuleInfo(i, stored) == File::kOk && !m_headers[i].Read(stored)) {
            // An identifier that does not parse stays null; the module's
            // kind and key still say what its record is.
            m_headers[i].ModuleKind = GetU16LE(stored, kHeaderKindAt);
            m_headers[i].Instance = GetU16LE(stored, kHeaderKeyAt);
        }
        Record record;
        switch (m_headers[i].ModuleKind) {
        case 2: ++m_rlxCount; continue;
        case 3: ++m_kr5Count; continue;
        case 4:
            record.bytes = ReadFixed(file, i, &File::GetAirfuelRecord);
            m_airfuel.push_back(std::move(record));
            break;
        case 5:
            record.bytes = ReadFixed(file, i, &File::GetAtmoRecord);
            m_atmo.push_back(std::move(record));
            // Only the first atmosphere module gives the run's conditions.
            if (m_atmo.size() == 1)
                TakeConditions(m_atmo.front());
            break;
        case 6:
            record.bytes = ReadFixed(file, i, &File::GetComRecord);
            m_com.push_back(std::move(record));
            break;
        case 7:
            record.bytes = ReadFixed(file, i, &File::GetKind7Record);
            m_kind7.push_back(std::move(record));
            break;
        case 8:
            record.bytes = ReadFixed(file, i, &File::GetDrumRecord);
            m_drum.push_back(std::move(record));
            break;
        case 9:
            record.bytes = ReadFixed(file, i, &File::GetPendantRecord);
            m_pendant.push_back(std::move(record));
            break;
        case 10:
            record.bytes = ReadFixed(file, i, &File::GetRPMRecord);
            m_rpm.push_back(std::move(record));
            break;
        case 11:
            record.bytes = ReadFixed(file, i, &File::GetKind11Record);
            m_kind11.push_back(std::move(record));
            break;
        default: ++m_otherCount; break;
        }
    }
}

void DeviceLog::ReadBuffers(const KVFileRunFile8 &file)
{
    // The record names the module whose buffers it owns; one outside the
    // recorded modules has none (its header cannot be looked up either).
    auto owned = [this](const Record &r) { return r.Position() < m_moduleCount; };
    for (Record &r : m_airfuel) {
        if (!owned(r))
            continue;
        const uint8_t count = std::min(r.bytes.back(), File::kAirfuelMaxBuffers);
        for (uint8_t j = 0; j < count; ++j) {
            r.descriptors.push_back(ReadDescriptor(file, r.Position(), j, &File::GetAirfuelRawInfo));
            const uint16_t length = GetU16LE(r.descriptors.back(), 4);
            r.buffers.push_back(ReadBuffer(file, File::kSecAirfuelRawData, r.Position(), j, length));
        }
    }
    for (Record &r : m_drum) {
        if (!owned(r))
            continue;
        const uint8_t count = std::min(r.bytes.back(), File::kDrumMaxBuffers);
        for (uint8_t j = 0; j < count; ++j) {
            r.descriptors.push_back(ReadDescriptor(file, r.Position(), j, &File::GetDrumRawInfo));
            const uint32_t length = GetU32LE(r.descriptors.back(), 4);
            r.buffers.push_back(ReadBuffer(file, File::kSecDrumRawData, r.Position(), j, length));
        }
    }
    for (Record &r : m_rpm) {
        if (!owned(r))
            continue;
        const uint8_t count = std::min(r.bytes.back(), File::kRPMMaxBuffers);
        for (uint8_t j = 0; j < count; ++j) {
            r.descriptors.push_back(ReadDescriptor(file, r.Position(), j, &File::GetRPMRawInfo));
            const uint32_t length = GetU32LE(r.descriptors.back(), 4);
            r.buffers.push_back(ReadBuffer(file, File::kSecRPMRawData, r.Position(), j, length));
        }
    }
}

void DeviceLog::TakeConditions(const Record &atmo)
{
    const std::span<const uint8_t> r(atmo.bytes);
    const float b0 = GetF32LE(r, kAtmoCoefficientsAt);
    const float b1 = GetF32LE(r, kAtmoCoefficientsAt + 4);
    const float b2 = GetF32LE(r, kAtmoCoefficientsAt + 8);
    const float b3 = GetF32LE(r, kAtmoCoefficientsAt + 12);
    const float pressure = b0 * 3.152174f * Volts(r, GetU16LE(r, kAtmoPressureRawAt)) + b1 * 1.5695952f;
    const float temperature = b2 * 25.0f * Volts(r, GetU16LE(r, kAtmoTemperatureRawAt)) - b3 * 52.5f;
    const float humidity = 38.92f * Volts(r, GetU16LE(r, kAtmoHumidityRawAt)) - 41.98f;
    // The barometer's reading is in psi, as the live channel's; the run's
    // conditions and its correction factor take inches of mercury (read as
    // inHg, a sea-level 14.5 psi fell under the factor's lowest pressure and
    // the run came out uncorrected).
    m_airPressure = static_cast<double>(pressure) * DeviceAtmo::kInHgPerPsi;
    m_airTemperature = temperature;
    m_humidity = humidity;
    m_vapourPressure = VaporPressure(m_airTemperature) * m_humidity * 0.01;
}

void DeviceLog::Publish(DIReplay &replay, ReplayFile &file)
{
    file.airPressure = m_airPressure;
    file.vapourPressure = m_vapourPressure;
    file.airTemperature = m_airTemperature;
    file.humidity = m_humidity;
    file.correctionFactor = m_correctionFactor;
    for (size_t i = 0; i < m_channels.size(); ++i)
        replay.AddChannel(m_channels[i].get(), &file, TakeSamples(i));
}
