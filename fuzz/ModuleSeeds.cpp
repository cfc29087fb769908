// The seeds of fuzz_module_frames: each dyno module connected and run for a
// few passes over a transport that answers every request as the module's
// command table says (reply lengths, and the fields the host decodes set to
// values a running dyno shows), recording each answer in the target's input
// form. Replayed, the script takes the target through the same connect and
// the same passes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ChannelFactory.h"
#include "core/GlobalSettings.h"
#include "hardware/CANExtFrame.h"
#include "hardware/DevicePass.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "platform/bytes/Bytes.h"
#include "tests/support/FakeCore.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleUse.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes U16s(std::initializer_list<uint16_t> words)
{
    ByteWriter w;
    for (uint16_t v : words)
        w.U16(v);
    return w.Take();
}

// An information block whose timer counts 1 us ticks up to 2^24 (engine speed
// and drum timing records are counted in it), firmware version 1.
Bytes InfoBlockAnswer(uint16_t command)
{
    Bytes block(64, 0);
    fuzz::PutU32LE(block.data() + 16, 0x01000000);
    fuzz::PutU32LE(block.data() + 20, 1);
    fuzz::PutU32LE(block.data() + 52, 0x00010000);
    const size_t at = static_cast<size_t>(command - 8) * 8;
    return Bytes(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at) + 8);
}

// A timing record: pulse counter, latest and previous timer counts 20 ms
// apart (6000 rpm at 720 degrees per pulse).
Bytes TimingFirst(uint32_t pass)
{
    ByteWriter w;
    w.U16(static_cast<uint16_t>(pass + 1));
    w.U32(100000 + 20000 * (pass + 1));
    return w.Take();
}

Bytes TimingSecond(uint32_t pass)
{
    ByteWriter w;
    w.U32(100000 + 20000 * pass);
    w.U32(0);
    return w.Take();
}

// The answer a module gives to a command, by its device type.
Bytes Answer(uint16_t type, uint16_t command, uint32_t pass)
{
    if (command >= 8 && command <= 15)
        return InfoBlockAnswer(command);
    if (command >= 24 && command <= 31)
        return Bytes(8, static_cast<uint8_t>(0x20 + command)); // serial number and date
    switch (type) {
    case DeviceRPM::kDeviceType:
        if (command == 35)
            return TimingFirst(pass);
        if (command == 36)
            return TimingSecond(pass);
        if (command == 39)
            return {0x04}; // log usable
        if (command == 42)
            return {0, 0, 0, 0, 0, 0, 0, 0};
        return {};
    case DeviceAirfuel::kDeviceType:
        if (command == 35)
            return U16s({0, 0, 0x0300, 0x0800}); // sensor 2: temperature, lambda signal
        if (command == 36)
            return U16s({0, 0, 0x0800, 0x0300}); // sensor 1: lambda signal, temperature
        if (command == 38)
            return {0, 0, 0};
        if (command >= 49 && command <= 54)
            return Bytes(8, 0);
        return {};
    case DeviceAtmo::kDeviceType:
        if (command == 35)
            return U16s({0x8000, 0x6000, 0x6000, 0x4000}); // pressure, air temperature, thermistor, humidity
        if (command == 36)
            return U16s({0x4000, 0x6000, 0x6000, 0});       // probe humidity, thermistor, temperature
        return {};
    case DevicePendant::kDeviceType:
        if (command == 35)
            return {0x02, 0x02, 0, 0, 0}; // the brake switch turned on
        return {};
    case DeviceDrum::kDeviceType:
        if (command == 35 || command == 37)
            return TimingFirst(pass);
        if (command == 36 || command == 38)
            return TimingSecond(pass);
        if (command == 39)
            return U16s({200, 400, 600, 800}); // temperature probes
        if (command == 40)
            return U16s({0, 0, 0, 0});
        if (command == 41 || command == 42)
            return U16s({5000}); // torque cell
        if (command == 43)
            return Bytes(7, 0);
        if (command == 70)
            return {0x04};
        if (command >= 74 && command <= 111)
            return Bytes((command - 74) % 2 == 0 ? 8 : 6, 0);
        return {};
    default:
        return {};
    }
}

// Answers as the modules do and writes each answer as the target reads it.
class RecordingPass : public DevicePass {
public:
    explicit RecordingPass(ByteWriter &script) : m_script(script)
    {
        m_open = true;
        m_ready = true;
    }
    uint32_t pass = 0;

    uint16_t ReadStatusByte(uint8_t *value) override
    {
        *value = 0x10;
        m_script.U8(0x10);
        return 0;
    }
    uint16_t WriteStatusByte(uint8_t) override { return 0; }
    uint16_t SendFrame(CANExtFrame *) override { return 0; }
    uint16_t WaitSent(const CANExtFrame *, uint32_t) override { return 0; }
    uint16_t ReceiveAnnouncement(CANExtFrame *, uint8_t, uint32_t) override { return 8; }
    uint16_t ReceiveFrame(CANExtFrame *frame, bool, uint32_t mask, uint32_t) override
    {
        const uint16_t type = frame->DeviceType();
        const uint16_t command = frame->Command();
        // The pendant's own reports are searched for until none is left:
        // one a pass.
        if (type == DevicePendant::kDeviceType && command == 35 && m_pendantReported == pass + 1) {
            m_script.U8(0x0F);
            return 8;
        }
        if (type == DevicePendant::kDeviceType && command == 35)
            m_pendantReported = pass + 1;
        const Bytes data = Answer(type, command, pass);
        CANExtFrame answer;
        answer.SetLengthPriority(static_cast<uint8_t>(data.size()), static_cast<uint8_t>((frame->LengthPriority >> 4) & 3));
        const uint32_t free = CANExtFrame::kAckBit;
        answer.Identifier = (frame->Identifier & mask) | (free & ~mask);
        std::copy(data.begin(), data.end(), answer.Data.begin());
        answer.HostTime = frame->HostTime;
        m_deviceTime = static_cast<uint16_t>(m_deviceTime + 5);
        answer.DeviceTime = m_deviceTime;
        m_script.U8(0);
        m_script.U8(answer.LengthPriority);
        m_script.U32(free);
        m_script.Bytes(data);
        m_script.U16(m_deviceTime);
        *frame = answer;
        return 0;
    }

private:
    ByteWriter &m_script;
    uint16_t m_deviceTime = 0;
    uint32_t m_pendantReported = 0;
};

template <class M> Bytes Script(uint8_t selector)
{
    ByteWriter script;
    script.U8(selector);
    ChannelFactory factory;
    GlobalSettings settings;
    FakeCore core;
    core.channelFactory = &factory;
    core.settings = &settings;
    RecordingPass pass(script);
    constexpr uint32_t kPasses = 6;
    fuzz::RunModule<M>(pass, factory, [&] { return pass.pass++ < kPasses; });
    return script.Take();
}

} // namespace

void SeedModuleFrames(const std::filesystem::path &folder)
{
    std::filesystem::create_directories(folder);
    fuzz::WriteFile(folder / "drum", Script<ModuleDrum>(0));
    fuzz::WriteFile(folder / "rpm", Script<ModuleRPM>(1));
    fuzz::WriteFile(folder / "airfuel", Script<ModuleAirfuel>(2));
    fuzz::WriteFile(folder / "atmosphere", Script<ModuleAtmo>(3));
    fuzz::WriteFile(folder / "pendant", Script<ModulePendant>(4));
}
