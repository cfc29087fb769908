// A fuel device (the injection controller or the tuning module) whose
// memory the fuzzer writes, connected on the simulated bus and read as the
// fuel module reads it: identity, firmware version, channel list, the map
// with its records, then the map used, saved and opened again. The device
// answers through its own protocol, so every reply is well framed and the
// readers see the device's contents as the fuzzer laid them out.
//
// Input: the model byte, then patches: op (0 flash, 1 memory, 2 device
// information block, 3 end), u16 address, u16 length, the bytes.

#include <array>
#include <memory>
#include <vector>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapTransfer.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "fuzz/FuelDeviceUse.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SimulatedBusUse.h"
#include "fuzz/MapUse.h"

namespace {

using fuzz::Bus;

constexpr std::array<uint8_t, 16> kGUID = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                           0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

void ApplyPatches(fuzz::Input &in, SimulatedFuelDevice &sim)
{
    for (int n = 0; !in.Empty() && n < 64; ++n) {
        const uint8_t op = in.U8() & 3;
        if (op == 3)
            break;
        const uint16_t address = in.U16();
        const std::vector<uint8_t> bytes = in.Bytes(in.U16() % 4097);
        if (op == 0)
            sim.SetFlash(address, bytes);
        else if (op == 1)
            sim.SetRam(address, bytes);
        else
            sim.SetDeviceInfo(bytes);
    }
}

volatile uint64_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceMapReports();
    fuzz::Input in(data, size);
    const bool controller = (in.U8() & 1) == 0;
    SimulatedFuelDevice sim(controller ? SimulatedFuelDevice::Model::InjectionController
                                       : SimulatedFuelDevice::Model::TuningModule,
                            Bus());
    sim.SetGUID(kGUID);
    ApplyPatches(in, sim);
    if (!sim.PlugIn())
        return 0;
    const std::unique_ptr<DeviceBaseKR5> device = fuzz::MakeFuelDevice(controller);
    if (device->OpenPath(sim.ApplicationPath()) == 0 && device->IsConnected()) {
        g_sink = device->GetFirmwareVersionText().size();
        std::array<uint8_t, 256> block{};
        device->ReadDeviceInfo(block.data());
        device->ReadVersionRecord(block.data());
        ChannelList list;
        if (device->ReadChannelList(list) == 0)
            g_sink = g_sink + static_cast<uint64_t>(list.Count());
        std::vector<uint8_t> notes(3 * 256);
        device->ReadNotes(notes.data(), 3, 256);

        KR5Map map;
        map.deviceType = controller ? KR5Map::kDeviceRLX : KR5Map::kDeviceKR5;
        if (MapTransfer::ReadMap(*device, map) == 0) {
            fuzz::UseMap(map);
            fuzz::SaveAndReloadMap(map);
        }
        if (controller) {
            device->ReadFuelConfig(map.fuelConfig.data());
            device->ReadBoostConfig(map.boostConfig.data());
            device->ReadCrankConfig(map.crankConfig.data());
            device->ReadClampConfig(map.clampConfig.data());
        }
    }
    // Pulled out first, so the read thread ends at once.
    sim.Unplug();
    device->Close();
    return 0;
}
