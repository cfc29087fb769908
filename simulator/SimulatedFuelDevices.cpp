#include "simulator/SimulatedFuelDevices.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes/Bytes.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDemoMap.h"
#include "simulator/SimulatedFuelDevice.h"

namespace {

struct FuelDevices {
    std::unique_ptr<SimulatedFuelDevice> controller;
    std::unique_ptr<SimulatedFuelDevice> tuningModule;
    bool added = false;
};

FuelDevices &Holder()
{
    // The global bus is made first, so it outlives the devices at exit.
    SimulatedHidBus::Global();
    static FuelDevices devices;
    return devices;
}

// Distinct identifiers, so the hardware manager keeps both.
constexpr std::array<uint8_t, 16> kControllerGUID = {0x52, 0x4C, 0x58, 0x00, 0x10, 0xB6, 0x05, 0x00,
                                                     0x53, 0x49, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr std::array<uint8_t, 16> kTuningModuleGUID = {0x4B, 0x52, 0x35, 0x00, 0x10, 0xB6, 0x05, 0x02,
                                                       0x53, 0x49, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x02};

constexpr uint32_t kControllerInfoBlock = 0x7000;
constexpr uint32_t kTuningModuleInfoBlock = 0x20000;
constexpr uint32_t kTuningModuleIdentityBlock = 0x6000;
constexpr uint8_t kControllerIdentityBlock = 2;
constexpr uint16_t kVersionRecordCommand = 235;

// The device's name plate, as its information window shows it: serial
// letters, a digit group and a number, the day it was made, and the model
// name. The rest of both records (the controller's mode word, the map type,
// the compatibility level) stays as the storage image has it.
void InstallNamePlate(SimulatedFuelDevice &device, SimulatedFuelDevice::Model model)
{
    const bool controller = model == SimulatedFuelDevice::Model::InjectionController;
    std::vector<uint8_t> identity =
        controller ? device.DeviceBlock(kControllerIdentityBlock) : device.Flash(kTuningModuleIdentityBlock, 256);
    identity.resize(256);
    ByteWriter plate;
    plate.String(controller ? "RLXSIM" : "KR5SIM");
    plate.U16(1);                           // digit group
    plate.U16(controller ? 4711 : 815);     // number
    std::copy(plate.Data().begin(), plate.Data().end(), identity.begin());
    ByteWriter madeOn;
    madeOn.F64(46082.0); // 1 March 2026, in days since 30 December 1899
    std::copy(madeOn.Data().begin(), madeOn.Data().end(), identity.begin() + 16);
    if (controller)
        device.SetDeviceBlock(kControllerIdentityBlock, identity);
    else
        device.SetFlash(kTuningModuleIdentityBlock, identity);

    const uint32_t infoAt = controller ? kControllerInfoBlock : kTuningModuleInfoBlock;
    std::vector<uint8_t> info = device.Flash(infoAt, 32);
    ByteWriter name;
    name.FixedString(controller ? "RLX-8 Injection" : "KR5 Moto 4-cyl", 16);
    std::copy(name.Data().begin(), name.Data().end(), info.begin() + 4);
    device.SetFlash(infoAt, info);
}

std::unique_ptr<SimulatedFuelDevice> MakeDevice(SimulatedFuelDevice::Model model, SimulatedHidBus &bus,
                                                const std::array<uint8_t, 16> &guid)
{
    auto device = std::make_unique<SimulatedFuelDevice>(model, bus);
    device->SetGUID(guid);
    device->InstallStorageImage();
    // A map to read, so the map editor opens on tables rather than an error.
    InstallDemoMap(*device, model);
    // Firmware of the compatibility level the program supports (1), so the
    // hardware manager registers both.
    if (model == SimulatedFuelDevice::Model::InjectionController)
        device->SetFlash(kControllerInfoBlock, {0x01, 0x00, 0x00, 0x00});
    else
        device->SetRecord(kVersionRecordCommand, {0x1A, 0x02, 0x00, 0x0F, 0x01, 0x00, 0x00, 0x00});
    InstallNamePlate(*device, model);
    // The streams each model lists, and live frames on them.
    if (model == SimulatedFuelDevice::Model::InjectionController)
        device->SetListedStreams({16, 17, 18});
    else
        device->SetListedStreams({16});
    device->StartAutoStream(50);
    device->PlugIn();
    return device;
}

} // namespace

void AddSimulatedFuelDevices(SimulatedHidBus &bus)
{
    FuelDevices &devices = Holder();
    if (devices.added)
        return;
    devices.added = true;
    // The map editor asks for the one fuel device on the bus and warns until
    // only one is left, so a first start plugs in the fuel-injection
    // controller alone; "tuning" plugs the tuning module alone, "both" both
    // (the editor then warns once), "none" neither.
    const char *env = std::getenv("HXR_SIM_FUEL");
    const std::string choice = env ? env : "";
    const bool controller = choice != "tuning" && choice != "none";
    const bool tuningModule = choice == "tuning" || choice == "both";
    if (controller)
        devices.controller = MakeDevice(SimulatedFuelDevice::Model::InjectionController, bus, kControllerGUID);
    if (tuningModule)
        devices.tuningModule = MakeDevice(SimulatedFuelDevice::Model::TuningModule, bus, kTuningModuleGUID);
}

SimulatedFuelDevice *GetSimulatedController() { return Holder().controller.get(); }
SimulatedFuelDevice *GetSimulatedTuningModule() { return Holder().tuningModule.get(); }

void RemoveSimulatedFuelDevices()
{
    FuelDevices &devices = Holder();
    devices.controller.reset();
    devices.tuningModule.reset();
    devices.added = false;
}
