#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVThreads.h"
#include "core/SmartPointer.h"
#include "hardware/DeviceCom.h"
#include "hardware/IModule.h"

class ICore;

// The USB gateway's host object: module kind 6, name "Com", no channels. It
// lets the hardware manager find the gateway, scan the bus behind it and
// write its record into run files. Every gateway has the all-zero identifier.
// Created by USBFactory<ModuleCom> and held as SmartPointer<IModule>; the
// hardware manager fills the device record before Connect.
class ModuleCom : public DeviceCom, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 6;
    static constexpr const char *kName = "Com";
    static constexpr size_t kGatewayRecordSize = 201;
    static constexpr uint32_t kConnectSettleMs = 250;

    // Opens the gateway's information window for a module; installed by the
    // device windows, which live above this library. Without it ShowInfo
    // answers 26.
    using InfoWindowHook = std::function<uint16_t(ModuleCom &module, QWidget *owner)>;
    static void SetInfoWindowHook(InfoWindowHook hook);

    ModuleCom();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override { return 0; }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override { return 0; }
    uint16_t StopLog() override { return 0; }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_guid.GetText(); }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return m_instance; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return 0; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // The 201-byte gateway record a run file carries after the module's
    // header: position, version and identity blocks, configuration byte, the
    // zero fields and the two reserved fields.
    std::vector<uint8_t> GetGatewayRecord(uint16_t position) const;

    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_token; }

protected:
    ~ModuleCom() override;

private:
    // The gateway's identity read: the gateway answers no identifier, so
    // this leaves the 16 bytes zero.
    uint16_t ReadGatewayIdentity(uint8_t *identifier);

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_guid;
    uint16_t m_kind = kKind;
    std::string m_name = kName;
    uint16_t m_instance = 0;
    std::array<uint8_t, 8> m_reserved1{};
    std::array<uint8_t, 8> m_reserved2{};
    ICore *m_core = nullptr;
    bool m_connected = false;
    uint32_t m_updatePeriodMs = 50; // the gateway starts no task
    uint32_t m_token;
};
