#pragma once

#include <cstdint>
#include <string>

#include "fuelmodule/DeviceKR5MapStore.h"

// The fuel-injection controller (device type 1). Its configuration records
// are found through a 40-byte configuration directory whose address is in
// the device information record; the layout number in the directory's first
// word says which records exist. Configuration changes go through the boot
// loader; the composite procedures below hold the request lock throughout
// and belong to the user-interface thread.
class DeviceKR5Auto : public DeviceKR5MapStore {
public:
    static constexpr uint32_t kDirectoryBytes = 40;
    static constexpr uint32_t kLayoutLooptrim = 32; // from this layout on: closed-loop trim configuration
    static constexpr uint32_t kLayoutCurrent = 40;  // from this layout on: auxiliary and transform configurations
    static constexpr uint32_t kInfoBlockAddress = 0x7000;
    static constexpr uint32_t kNotesAddress = 0x5100;
    static constexpr uint32_t kChannelListAddress = 0x5400;
    static constexpr uint8_t kIdentityBlock = 2;
    static constexpr uint8_t kGUIDBlock = 3;
    static constexpr uint8_t kProtectedBlock4 = 4;

    DeviceKR5Auto();
    ~DeviceKR5Auto() override;

    uint16_t WriteFlash(uint32_t address, uint32_t length, const uint8_t *source) override;
    uint16_t UpdateFirmware(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                            KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                            void *statusArgument, KR5CompletionCallback completion,
                            void *completionArgument) override;
    uint16_t WriteProtectedBlock4(const uint8_t *data) override;
    uint16_t ReadFirmwareVersion(uint8_t *buffer) override;
    std::string GetFirmwareVersionText() override;
    uint16_t ReadInfoBlock(uint8_t *buffer) override;
    uint16_t WriteInfoBlock(const uint8_t *data) override;
    uint16_t SendParameterValue(uint16_t value) override;
    uint16_t WriteFuelConfigBoot(const uint8_t *fuelConfig, KR5StatusCallback status, void *statusArgument,
                                 KR5CompletionCallback completion, void *completionArgument) override;
    uint16_t WriteConfigsBoot(const uint8_t *crankConfig, const uint8_t *fuelConfig, const uint8_t *boostConfig,
                              const ChannelList &channels, KR5StatusCallback status, void *statusArgument,
                              KR5CompletionCallback completion, void *completionArgument) override;
    uint16_t ReadBoostConfigSlot(uint8_t *buffer, int slot) override;
    uint16_t ReadStreamRecord(uint8_t *buffer, uint32_t index) override;
    // The stored list, or the 13 standard channels when the controller has
    // none (count unreadable or below 1, or entries unreadable).
    uint16_t ReadChannelList(ChannelList &list) override;
    uint16_t WriteStreamRecordAt(const uint8_t *record, uint32_t index) override;
    uint16_t WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                void *argument) override;
    uint16_t WriteChannelList(const ChannelList &list) override;
    // Stores the record with its first word set to its length, 46.
    uint16_t WriteLooptrimConfig(const uint8_t *data) override;
    // Fills the buffer even when the block cannot be read.
    uint16_t ReadIdentityBlock(uint8_t *buffer) override;
    uint16_t WriteIdentityBlock(const uint8_t *data) override;
    uint16_t ReadGUIDBlock(uint8_t *buffer) override;
    uint16_t WriteGUIDBlock(const uint8_t *data) override;
    uint16_t ReadGUID(uint8_t *buffer) override;
    double ReadChannelValue(uint8_t id) override;
    bool IsEngineRunning(uint8_t id) override;

    // ---- the controller's own operations
    virtual uint16_t ReadConfigDirectory(uint32_t directoryAddress, uint8_t *buffer);
    virtual uint16_t ReadStreamTable(uint8_t *buffer);
    virtual uint16_t ReadMapDirectoryRaw(uint8_t *buffer);
    virtual uint16_t WriteMapDirectoryRaw(const uint8_t *data);
    virtual uint16_t WriteConfigDirectory(uint32_t directoryAddress, const uint8_t *data);
    // Slot 1 to 3; 0xFFFF for another slot, before anything is sent.
    virtual uint16_t WriteBoostConfigSlot(const uint8_t *data, int slot);
    virtual uint16_t WriteStreamTable(const uint8_t *data);

    // Rewrites every configuration record of a controller with an older
    // layout in layout 40 through the boot loader.
    uint16_t UpdateDeviceConfigs(KR5StatusCallback status, void *statusArgument, KR5CompletionCallback completion,
                                 void *completionArgument);

    // The 13 channels of a controller without a stored list.
    static void FillDefaultChannelList(ChannelList &list);

protected:
    uint16_t LocateRecord(KR5Record record, RecordPlace &place, uint8_t *directory) override;

private:
    // The directory and its address, from the device information record.
    uint16_t ReadDirectory(uint32_t &address, uint8_t *directory);
    // The stream table entry and the address of stream record `index`;
    // `present` is false when the index is beyond the stored count.
    uint16_t LocateStreamRecord(uint32_t index, uint32_t &address, bool &present);
};
