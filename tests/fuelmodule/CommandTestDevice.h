#pragma once

#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/DeviceBaseKR5.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"

namespace kr5test {

using Bytes = std::vector<uint8_t>;
using Model = SimulatedFuelDevice::Model;

inline const std::array<uint8_t, 16> kGUID = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                              0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

// The command layer with the flash rewrite of a model (device type 1 the
// controller, 2 the tuning module), as the device variants will have it.
class TestDeviceKR5 : public DeviceBaseKR5 {
public:
    explicit TestDeviceKR5(uint8_t deviceType)
    {
        m_deviceType = deviceType;
        if (deviceType == 2)
            m_deviceName = "KR5";
    }
    uint16_t WriteFlash(uint32_t address, uint32_t length, const uint8_t *source) override
    {
        return WriteFlashSectors(address, length, source);
    }
    uint16_t WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                void *argument) override
    {
        return WriteFirmwareSectors(image, length, std::move(progress), argument);
    }
    // Off by default: the base answers 1, so boot loaders can't be told apart.
    bool identifiesItself = false;
    uint16_t ReadGUID(uint8_t *buffer) override
    {
        if (!identifiesItself)
            return DeviceBaseKR5::ReadGUID(buffer);
        if (m_deviceType == 2)
            return ReadFlash(0x6100, 16, buffer);
        uint8_t block[256] = {};
        const uint16_t result = ReadDeviceBlock(3, block);
        if (result == 0)
            std::memcpy(buffer, block, 16);
        return result;
    }
};

inline uint8_t DeviceTypeOf(Model model) { return model == Model::InjectionController ? 1 : 2; }

// True when another thread can take the device's request lock now.
inline bool RequestLockIsFree(DeviceBaseKR5 &device)
{
    return std::async(std::launch::async, [&device] {
               std::recursive_mutex &lock = device.GetRequestLock();
               if (!lock.try_lock())
                   return false;
               lock.unlock();
               return true;
           })
        .get();
}

// A simulated fuel device on a private bus and the command layer opened on it.
class FuelDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { SetHidBackend(&bus); }
    void TearDown() override
    {
        host.reset();
        sim.reset();
        SetHidBackend(nullptr);
    }

    void Connect(Model model)
    {
        sim = std::make_unique<SimulatedFuelDevice>(model, bus);
        sim->SetGUID(kGUID);
        ASSERT_TRUE(sim->PlugIn());
        host = std::make_unique<TestDeviceKR5>(DeviceTypeOf(model));
        ASSERT_EQ(host->OpenPath(sim->ApplicationPath()), 0);
        ASSERT_TRUE(host->IsConnected());
        ASSERT_TRUE(host->IsVerified());
    }

    // Payloads of the journalled commands with this code, in order.
    std::vector<Bytes> Sent(uint16_t code) const
    {
        std::vector<Bytes> payloads;
        for (const auto &entry : sim->Journal())
            if (entry.Command == code)
                payloads.push_back(entry.Payload);
        return payloads;
    }

    SimulatedHidBus bus;
    std::unique_ptr<SimulatedFuelDevice> sim;
    std::unique_ptr<TestDeviceKR5> host;
};

} // namespace kr5test
