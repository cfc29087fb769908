#include "simulator/SimulatedFuelDevices.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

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
constexpr uint16_t kVersionRecordCommand = 235;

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
    // only one is left, so the program can be tried with either model alone.
    const char *choice = std::getenv("HXR_SIM_FUEL");
    const bool controller = !choice || std::strcmp(choice, "tuning") != 0;
    const bool tuningModule = !choice || std::strcmp(choice, "controller") != 0;
    const bool none = choice && std::strcmp(choice, "none") == 0;
    if (controller && !none)
        devices.controller = MakeDevice(SimulatedFuelDevice::Model::InjectionController, bus, kControllerGUID);
    if (tuningModule && !none)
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
