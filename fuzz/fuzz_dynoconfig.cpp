// A dyno configuration file ("data7.cfg") loaded by the drum device as it
// opens, its checksum put right; the constants then drive the force sums.

#include <array>

#include "hardware/DeviceDrum.h"
#include "hardware/DynoConfigFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= DrumConstants::kSize) {
        // The checksum is the CRC-32 of the stored record with its own field zero.
        std::array<uint8_t, DrumConstants::kSize> stored{};
        std::copy_n(bytes.begin(), DrumConstants::kSize, stored.begin());
        auto record = DynoConfigFile::ToRecordOrder(stored);
        fuzz::PutU32LE(record.data() + DrumConstants::kCrcOffset, 0);
        const auto zeroed = DynoConfigFile::ToStorageOrder(record);
        fuzz::PutU32LE(record.data() + DrumConstants::kCrcOffset, fuzz::Crc32(zeroed.data(), zeroed.size()));
        const auto fixed = DynoConfigFile::ToStorageOrder(record);
        std::copy(fixed.begin(), fixed.end(), bytes.begin());
    }
    const auto path = fuzz::ScratchFile("data7.cfg");
    fuzz::WriteFile(path, bytes);

    DynoConfigFile file;
    if (file.Read(path) == DynoConfigFile::kOk) {
        DrumConstants constants;
        fuzz::Require(constants.FromBytes(file.Record()), "a whole record does not convert");
        const auto again = DynoConfigFile::MakeFileBytes(constants);
        volatile uint8_t sink = again[0];
        (void)sink;
    }

    static DeviceDrum drum; // its torque calibration is read once
    for (int d = 0; d < 2; ++d) {
        if (!drum.LoadDrumConstants(d, path))
            continue;
        const DrumConstants constants = drum.Drum(d);
        volatile float sink = 0;
        for (uint32_t period : {0u, 1u, 1000u, 0xFFFFFFFFu}) {
            DeviceDrum::TimingRecord record;
            record.TabCounter = 3;
            record.LatestPeriod = period;
            record.PreviousPeriod = period / 2;
            sink = sink + drum.DrumSpeed(d, record);
            const auto forces = DeviceDrum::ComputeForces(constants, record, 1000000, 1.0f, 1.0f, 3000.0f);
            sink = sink + forces.Force + forces.Power + forces.Torque;
        }
        sink = sink + drum.DrumRecord(d)[0] + drum.DrumLoaded(d);
    }
    return 0;
}
