/*
 * Pairs a simulated device on a simulated HID bus with the host class of the same model, so that
 * tests can compare what the host returns with what the device received. SetUp installs the bus as
 * the backend, Connect builds the simulator and then opens the host on its path, and TearDown
 * undoes this in reverse. Connect ends by clearing the journal, so requests made while opening are
 * not counted by a test.
 */
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/DeviceKR5Moto.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"

namespace deviceops {

using Bytes = std::vector<uint8_t>;
using Model = SimulatedFuelDevice::Model;
using Status = std::pair<std::string, std::string>;

inline const std::array<uint8_t, 16> kGUID = {0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98,
                                              0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F, 0x10};
constexpr uint32_t kMem = 0x80000000u;

inline uint32_t U32At(const Bytes &b, size_t at)
{
    // Low byte first: 78 56 34 12 gives 0x12345678. The caller must make sure that at + 3 is
    // inside b.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // Seed 0x10 gives 0x10, 0x1B, 0x26; the odd step means a value recurs only after 256 bytes.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 11);
    return b;
}

// A simulated device of one model with its storage image, and the device
// class of that model opened on it. Waits of the boot-loader procedures run
// in virtual time.
class DeviceOpsTest : public ::testing::Test {
protected:
    void SetUp() override { SetHidBackend(&bus); }
    void TearDown() override
    {
        // The host goes before the simulator it is opened on, and the bus, which both use, is
        // detached last. sim is null if a test never called Connect.
        host.reset();
        if (sim)
            sim->WaitForTransitions();
        sim.reset();
        SetHidBackend(nullptr);
    }

    void Connect(Model model, uint32_t controllerLayout = 40)
    {
        sim = std::make_unique<SimulatedFuelDevice>(model, bus);
        sim->SetGUID(kGUID);
        sim->InstallStorageImage(controllerLayout);
        ASSERT_TRUE(sim->PlugIn());
        if (model == Model::InjectionController)
            host = std::make_unique<DeviceKR5Auto>();
        else
            host = std::make_unique<DeviceKR5Moto>();
        DeviceBaseKR5::BootloaderClock clock;
        clock.TickMs = [this] { return virtualMs; };
        clock.Wait = [this](uint32_t ms) {
            // The clock jumps by the full wait while the thread sleeps for about a millisecond;
            // queued Qt events still get their turn.
            virtualMs += ms;
            waitedMs += ms;
            QCoreApplication::processEvents();
            Sleep(1);
        };
        host->SetBootloaderClock(std::move(clock));
        ASSERT_EQ(host->OpenPath(sim->ApplicationPath()), 0);
        ASSERT_TRUE(host->IsVerified());
        sim->ClearJournal();
    }

    // Unchecked downcasts: each is valid only after Connect with the matching model.
    DeviceKR5Auto &Auto() { return static_cast<DeviceKR5Auto &>(*host); }
    DeviceKR5Moto &Moto() { return static_cast<DeviceKR5Moto &>(*host); }

    KR5StatusCallback Recorder()
    {
        return [this](void *, const std::string &status, const std::string &detail) {
            statuses.emplace_back(status, detail);
        };
    }

    std::vector<Bytes> Sent(uint16_t code) const
    {
        // Copies in journal order, so the result outlives ClearJournal.
        std::vector<Bytes> payloads;
        for (const auto &entry : sim->Journal())
            if (entry.Command == code)
                payloads.push_back(entry.Payload);
        return payloads;
    }

    SimulatedHidBus bus;
    std::unique_ptr<SimulatedFuelDevice> sim;
    std::unique_ptr<DeviceBaseKR5> host;
    std::vector<Status> statuses;
    uint32_t virtualMs = 1000;
    uint32_t waitedMs = 0;
};

} // namespace deviceops
