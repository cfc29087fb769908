// The dyno devices behind the gateway (drum, engine speed, air/fuel,
// atmosphere, hand pendant) opened and read whole, every answer frame taken
// from the fuzzer's bytes (FramePass).

#include <array>
#include <cstring>

#include "hardware/CANExtFrame.h"
#include "hardware/DeviceAirfuel.h"
#include "hardware/DeviceAtmo.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DevicePass.h"
#include "hardware/DevicePendant.h"
#include "hardware/DeviceRPM.h"
#include "fuzz/FramePass.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The first input byte picks one device class, and the rest feeds a FramePass that stands in as
// that device's transport. Each driver function gives the pass to a fresh device, opens it with an
// announcement of its own type, runs its readers and closes it. Return values are dropped, so a
// failed read doesn't stop the later calls, and the accessors run on whatever state the reads
// left. Results are added to this volatile sum, which keeps the compiler from discarding the
// reads; nothing checks its value.
volatile double g_sink;

using FuzzPass = fuzz::FramePass;
using fuzz::Announcement;

// Reads the block byte by byte, so a memory checker sees each one used, not just the array passed
// along.
template <size_t N>
void Sum(const std::array<uint8_t, N> &block)
{
    for (uint8_t b : block)
        g_sink = g_sink + b;
}

void Drum(FuzzPass &pass)
{
    DeviceDrum d;
    d.SetTransport(&pass);
    const CANExtFrame a = Announcement(DeviceDrum::kDeviceType);
    d.Open(&a);
    uint8_t status[DeviceDrum::kStatusSize] = {};
    d.ReadInfoBlock();
    d.ReadIdentityBlock();
    d.ReadStatus(status);
    for (int cell = 0; cell < 2; ++cell) {
        uint16_t reading = 0;
        d.ReadCellTorque(cell, &reading);
    }
    uint8_t state = 0;
    d.ReadLogState(&state);
    d.ReadChannelConfigs();
    // Each item's getters run even when its ReadValue failed. Both outputs start at zero, so a
    // getter that writes nothing still adds a defined number.
    for (uint16_t item = 0; item < DeviceDrum::kItemCount; ++item) {
        d.ReadValue(item);
        float value = 0;
        uint32_t time = 0;
        d.GetValue(item, &value);
        d.GetValueTime(item, &time);
        g_sink = g_sink + value + time;
    }
    for (uint8_t channel = 0; channel < 2; ++channel) {
        d.DownloadLog(channel);
        g_sink = g_sink + d.LogBuffer(channel).size() + d.LogLength(channel) + d.LogRate(channel);
        Sum(d.LogConfig(channel));
    }
    Sum(d.InfoBlock());
    Sum(d.IdentityBlock());
    Sum(d.CalibBlock());
    g_sink = g_sink + d.Options() + d.LogResolution();
    d.Close();
}

void Airfuel(FuzzPass &pass)
{
    DeviceAirfuel d;
    d.SetTransport(&pass);
    const CANExtFrame a = Announcement(DeviceAirfuel::kDeviceType);
    d.Open(&a);
    // One scratch buffer serves all the reads below. They are given no size, so 64 bytes must
    // cover the largest block any of them writes.
    std::array<uint8_t, 64> block{};
    d.ReadInfoBlock(block.data());
    d.ReadIdentityBlock(block.data());
    d.ReadSensor1();
    d.ReadSensor2();
    d.ReadStatus(block.data());
    d.ReadChannelConfigs();
    for (uint8_t channel = 0; channel < 2; ++channel) {
        d.DownloadLog(channel);
        g_sink = g_sink + d.LogBuffer(channel).size();
    }
    g_sink = g_sink + d.Sensor1().Lambda + d.Sensor2().Ratio;
    Sum(d.InfoBlock());
    Sum(d.IdentityBlock());
    d.Close();
}

void Atmo(FuzzPass &pass)
{
    DeviceAtmo d;
    d.SetTransport(&pass);
    const CANExtFrame a = Announcement(DeviceAtmo::kDeviceType);
    d.Open(&a);
    std::array<uint8_t, 64> block{};
    d.ReadInfoBlock(block.data());
    d.ReadIdentityBlock(block.data());
    d.ReadBoard();
    d.ReadProbe();
    // Plain auto makes a copy, so whatever the sanitising changes, the device's own identity block
    // stays as it was read.
    auto identity = d.IdentityBlock();
    DeviceAtmo::SanitiseCalibration(identity);
    Sum(d.InfoBlock());
    g_sink = g_sink + d.Board().Correction + d.Probe().Temperature;
    d.Close();
}

void RPM(FuzzPass &pass)
{
    DeviceRPM d;
    d.SetTransport(&pass);
    const CANExtFrame a = Announcement(DeviceRPM::kDeviceType);
    d.Open(&a);
    std::array<uint8_t, 64> block{};
    d.ReadInfoBlock(block.data());
    d.ReadIdentityBlock(block.data());
    d.ReadTimingRecord(block.data());
    // The result of the timing read isn't checked, so after a failure the speed may be worked out
    // from bytes an earlier read left in the block.
    g_sink = g_sink + d.EngineSpeed(block.data());
    uint8_t state = 0;
    d.ReadLogState(&state);
    d.ReadChannelConfigs();
    d.DownloadLog(0);
    for (uint16_t item = 0; item < 4; ++item) {
        d.ReadValue(item);
        float value = 0;
        d.GetValue(item, &value);
        g_sink = g_sink + value;
    }
    g_sink = g_sink + d.GetDegreesPerPulse() + d.GetLogLength() + d.GetLogBuffer().size();
    d.Close();
}

void Pendant(FuzzPass &pass)
{
    DevicePendant d;
    d.SetTransport(&pass);
    const CANExtFrame a = Announcement(DevicePendant::kDeviceType);
    d.Open(&a);
    std::array<uint8_t, 64> block{};
    d.ReadInfoBlock(block.data());
    d.ReadIdentityBlock(block.data());
    d.ReadStatus(block.data());
    d.ReceiveEvent(block.data());
    d.DispatchEvents();
    Sum(d.GetInfoBlock());
    d.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    // Taken before the pass is built on the same input, so the selector byte doesn't become part
    // of a frame.
    const uint8_t which = in.U8();
    FuzzPass pass(in);
    // The remainder makes every byte value a valid choice: 7 gives 2, the air/fuel device, and 9
    // gives 4, the pendant.
    switch (which % 5) {
    case 0: Drum(pass); break;
    case 1: RPM(pass); break;
    case 2: Airfuel(pass); break;
    case 3: Atmo(pass); break;
    default: Pendant(pass); break;
    }
    return 0;
}
