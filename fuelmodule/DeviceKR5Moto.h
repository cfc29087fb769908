#pragma once

#include <cstdint>
#include <string>

#include "fuelmodule/DeviceKR5MapStore.h"

// The fuel-tuning module (device type 2). Its records are found through a
// 24-byte directory whose address is in the device information record: word
// 1 the map directory, word 3 the configuration table (17 record addresses
// in device memory), words 4 and 5 the position tables B and A (flash
// records). Word 1 of the configuration table is the option record, whose
// words 2 to 8 address the option records. The module takes configuration
// changes while its application runs; only a firmware update passes through
// the boot loader.
class DeviceKR5Moto : public DeviceKR5MapStore {
public:
    static constexpr uint32_t kDirectoryBytes = 24;
    static constexpr uint32_t kConfigTableBytes = 17 * 4;
    static constexpr uint32_t kOptionRecordBytes = 48;
    static constexpr uint32_t kPositionTableBytes = 16;
    static constexpr uint32_t kInfoBlockAddress = 0x20000;
    static constexpr uint32_t kChannelListAddress = 0x20100;
    static constexpr uint32_t kIdentityBlockAddress = 0x6000;
    static constexpr uint32_t kGUIDBlockAddress = 0x6100;
    static constexpr uint32_t kNotesAddress = 0x7800;
    static constexpr uint32_t kClearedBlockAddress = 0x7700;
    // What ReadChannelValue answers while the module is not connected and verified.
    static constexpr double kNoValue = 99999.0;

    DeviceKR5Moto();
    ~DeviceKR5Moto() override;

    uint16_t WriteFlash(uint32_t address, uint32_t length, const uint8_t *source) override;
    uint16_t UpdateFirmware(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                            KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                            void *statusArgument, KR5CompletionCallback completion,
                            void *completionArgument) override;
    uint16_t ClearMemoryBlock() override;
    uint16_t ReadVersionRecord(uint8_t *buffer) override;
    uint16_t ReadFirmwareVersion(uint8_t *buffer) override;
    std::string GetFirmwareVersionText() override;
    uint16_t ReadInfoBlock(uint8_t *buffer) override;
    uint16_t WriteInfoBlock(const uint8_t *data) override;
    // The stored list, or an empty one when the module has none.
    uint16_t ReadChannelList(ChannelList &list) override;
    uint16_t ReadDeviceRecord(uint8_t *buffer) override;
    uint16_t WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                void *argument) override;
    uint16_t WriteChannelList(const ChannelList &list) override;
    uint16_t ReadIdentityBlock(uint8_t *buffer) override;
    uint16_t WriteIdentityBlock(const uint8_t *data) override;
    uint16_t ReadGUIDBlock(uint8_t *buffer) override;
    uint16_t WriteGUIDBlock(const uint8_t *data) override;
    uint16_t ReadGUID(uint8_t *buffer) override;
    double ReadChannelValue(uint8_t id) override;
    uint16_t ReadChannelValues(const uint8_t *ids, double *values, uint32_t count) override;
    bool IsMapSwitchEnabled() override;
    bool HasSecondPositionKind(const uint8_t *deviceRecord) override;

protected:
    uint16_t LocateRecord(KR5Record record, RecordPlace &place, uint8_t *directory) override;
};
