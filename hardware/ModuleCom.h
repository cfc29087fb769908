#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/DeviceCom.h"
#include "hardware/DynoModuleHost.h"

// The USB gateway's host object: module kind 6, name "Com", no channels. It
// lets the hardware manager find the gateway, scan the bus behind it and
// write its record into run files. Every gateway has the all-zero identifier.
// Created by USBFactory<ModuleCom> and held as SmartPointer<IModule>; the
// hardware manager fills the device record before Connect.
class ModuleCom : public DeviceCom, public DynoModuleHost, public ModuleWindows<ModuleCom> {
public:
    static constexpr uint16_t kKind = 6;
    static constexpr const char *kName = "Com";
    static constexpr size_t kGatewayRecordSize = 201;

    ModuleCom();

    // IModule, beside what the host answers
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    using DynoModuleHost::GetInstance;
    using DynoModuleHost::IsConnected;

    // The 201-byte gateway record a run file carries after the module's
    // header: position, version and identity blocks, configuration byte, the
    // zero fields and the two reserved fields.
    std::vector<uint8_t> GetGatewayRecord(uint16_t position) const;

protected:
    ~ModuleCom() override;

private:
    uint16_t OpenDevice() override { return DeviceCom::Open(); }
    void CloseDevice() override { DeviceCom::Close(); }
    bool IsDeviceOpen() const override { return DeviceCom::IsOpen(); }
    bool IsDeviceReady() const override { return DeviceCom::IsReady(); }
    // The gateway answers no identifier: every gateway has the all-zero one.
    void TakeDeviceIdentity() override;
    // The gateway publishes no channels and starts no task.
    void PublishChannels() override {}

    std::array<uint8_t, 8> m_reserved1{};
    std::array<uint8_t, 8> m_reserved2{};
};
