#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/HIDDeviceEx.h"

class ChannelList;
class KR5Map;
class KR5Table;

// The fixed-size records that the configuration operations move whole. Where
// each lives is the device variant's business (DeviceBaseKR5::LocateRecord).
enum class KR5Record : uint8_t {
    // controller (configuration directory)
    MapDirectory,
    FuelConfig,
    BoostConfig,
    BoostSlot1,
    BoostSlot2,
    BoostSlot3,
    StreamTable,
    CrankConfig,
    ClampConfig,
    LooptrimConfig, // also the tuning module's option record 8
    AuxConfig,
    XformConfig,
    // tuning module (configuration table)
    OptionConfig,
    ThrottleCalibration,
    SpeedGearRecord,
    ChannelEnables,
    EngineTempConfig,
    PressureConfig,
    ConfigRecord7,
    MapRecord,
    ConfigRecord9,
    ConfigRecord10,
    ConfigRecord11,
    ConfigRecord12,
    ConfigRecord13,
    ConfigRecord14,
    ConfigRecord15,
    ConfigRecord16,
    // tuning module (option record)
    OptionRecord2,
    QuickShiftConfig,
    OptionRecord4,
    OptionRecord5,
    StartupFuelConfig,
    AccelPumpConfig,
    // tuning module (position tables, flash)
    PositionRecordA1,
    PositionRecordA2,
    PositionRecordA3,
    PositionRecordB1,
    PositionRecordB2,
    PositionRecordB3,
};

// Progress of long device procedures. A callback that is empty is skipped.
// Texts are code-page-1252 bytes.
using KR5StatusCallback = std::function<void(void *argument, const std::string &status, const std::string &detail)>;
using KR5ProgressCallback = std::function<void(void *argument, double fractionDone)>;
using KR5CompletionCallback = std::function<void(void *argument)>;

// Hands one status line pair to the callback, when there is one.
void ReportKR5Status(const KR5StatusCallback &status, void *argument, const std::string &text,
                     const std::string &detail);

// How a boot-loader procedure reacts when its first steps fail: the waits
// after a failed entry or connection (none at all without waitAfterFailure),
// and whether a failed entry is reported, and traced, as a failed connection.
struct BootloaderFrameSteps {
    bool waitAfterFailure = false;
    uint32_t enterFailWaitMs = 0;
    uint32_t connectFailWaitMs = 0;
    bool enterFailureIsConnection = false;
};

// The command layer shared by the two USB fuel devices: every request is one
// framed HID message with a 16-bit command code, answered by a reply with the
// same code. On the requests stand the memory and flash transfers, the
// whole-sector flash rewrite and the boot-loader procedures.
//
// Threads: requests may come from the user-interface thread and from the
// module's task; the recursive request lock serialises them and is held for
// every composite operation as a whole. The boot-loader procedures belong to
// the user-interface thread: they keep processing its messages while they
// wait, so other requests of that thread can run inside them.
class DeviceBaseKR5 : public HIDDeviceEx, public KVUnknown {
public:
    static constexpr uint16_t kRefused = 0xFFFF;
    static constexpr uint16_t kNotSupported = 26;
    // Replies of unexpected length: longer than the request's buffer (taken
    // and cut), or shorter than the data asked for.
    static constexpr uint16_t kLongReply = 20;
    static constexpr uint16_t kShortReply = 20;

    // Bit 31 of a device address selects device memory (set) or flash (clear).
    static constexpr uint32_t kMemoryAddressFlag = 0x80000000u;
    // End of the last flash sector; nothing at or above it is written.
    static constexpr uint32_t kFlashSectorsEnd = 0x7D000;
    static constexpr int kFlashSectorCount = 27;

    static constexpr uint32_t kReadChunkBytes = 256;    // memory read, memory write, flash read
    static constexpr uint32_t kProgramChunkBytes = 512; // flash programming, firmware page

    static constexpr uint32_t kReplyWaitMs = 200;
    static constexpr uint32_t kEraseWaitMs = 600;
    static constexpr uint32_t kBlockWaitMs = 1000;
    static constexpr uint32_t kStreamWaitMs = 10;

    static constexpr uint32_t kBootloaderSearchMs = 60000;
    static constexpr uint32_t kBootloaderSettleMs = 1500;
    static constexpr uint32_t kBootloaderVerifyMs = 1500;
    static constexpr uint32_t kBootloaderStepMs = 100;
    static constexpr uint16_t kBootloaderProductRLX = 0x0501;
    static constexpr uint16_t kBootloaderProductKR5 = 0x0503;

    static constexpr uint32_t kFrameRecordBytes = 263;
    static constexpr uint32_t kStreamRecordBytes = 263;
    static constexpr uint32_t kDeviceInfoBytes = 32;
    static constexpr uint32_t kDeviceBlockBytes = 256;
    static constexpr uint32_t kErrorRecordBytes = 44;
    static constexpr uint32_t kGUIDBytes = 16;
    static constexpr uint32_t kGUIDBlockBytes = 53;
    static constexpr uint32_t kInfoBlockBytes = 32;
    static constexpr uint32_t kNotesBytes = 768;
    static constexpr uint32_t kTableHeaderBytes = 16;
    static constexpr uint32_t kAxisBytes = 196;
    static constexpr uint32_t kVersionRecordBytes = 8;
    static constexpr uint32_t kDeviceRecordBytes = 11;
    // More entries than a list of 8-bit channel ids can name: a corrupt count.
    static constexpr int32_t kMaxChannelListEntries = 256;
    // The KR5 firmware build from which a flash write rewrites exactly the
    // sectors it touches.
    static constexpr uint32_t kExactWindowBuild = 23;

    // Time of the boot-loader search: the tick count it measures with and how
    // it waits (by default the tick counter, and sleeping in short steps
    // while the user interface processes its pending messages). Tests make
    // both virtual.
    struct BootloaderClock {
        std::function<uint32_t()> TickMs;
        std::function<void(uint32_t ms)> Wait;
    };

    DeviceBaseKR5();
    ~DeviceBaseKR5() override;

    // ---- requests (one framed message and its reply, under the request lock)

    // Reads up to 256 bytes of device memory; on success data holds them.
    uint16_t ReadMemoryChunk(uint32_t address, uint16_t length, std::vector<uint8_t> &data);
    uint16_t WriteMemoryChunk(uint32_t address, uint16_t length, const uint8_t *data);
    // The raw values of device channel ids (one byte each) in id order; the
    // reply must have the summed raw sizes. Nothing is sent without ids.
    uint16_t ReadChannelsRaw(const uint8_t *ids, uint32_t count, std::vector<uint8_t> &values);
    uint16_t ReadChannelsInto(const uint8_t *ids, uint32_t count, uint8_t *destination, uint32_t capacity);
    uint16_t ReadFlashChunk(uint32_t address, uint16_t length, std::vector<uint8_t> &data);
    // One channel's raw value behind a status byte; value is empty on failure.
    uint16_t ReadChannelChecked(uint8_t id, std::vector<uint8_t> &value);
    uint16_t SendValueCommand(uint8_t selector, uint32_t value, uint8_t mode);
    // Sends the first 8 + channelCount bytes of a 263-byte stream record.
    uint16_t WriteStreamRecord(uint16_t streamCode, const uint8_t *record, uint32_t channelCount);
    uint16_t StartStream(uint16_t streamCode);
    uint16_t StopStream(uint16_t streamCode);
    // Count byte and that many 16-bit stream codes, into the caller's buffer.
    uint16_t ReadStreamList(uint8_t *destination, uint32_t capacity);
    uint16_t RequestBootloaderExit(const uint8_t *guid);
    uint16_t ProgramFlashChunk(uint32_t address, uint16_t length, const uint8_t *data);
    uint16_t EraseSector(uint8_t sector);
    uint16_t RequestBootloader(const uint8_t *guid);
    // A 256-byte device block; a one-byte reply is a refusal, its byte the result.
    uint16_t ReadDeviceBlock(uint8_t block, uint8_t *destination);
    uint16_t WriteDeviceBlock(uint8_t block, const uint8_t *data, uint16_t length);
    uint16_t ReadErrorRecord(uint8_t *destination);
    // The 32-byte device information record; the buffer is untouched on failure.
    uint16_t ReadDeviceInfo(uint8_t *destination);
    uint16_t ResetHash(uint8_t argument);
    uint16_t WriteFirmwarePage(uint32_t address, uint16_t length, const uint8_t *data);
    uint16_t CommitChanges();
    uint16_t PrepareChanges();
    uint16_t EnterEditMode();
    uint16_t ExitEditMode();

    // Takes one frame the device streamed under the frame record's stream
    // code (bytes 1-2) into the 263-byte frame record: the time stamp at
    // bytes 4-7 when byte 3 is set, the values from byte 8. valueBytes, when
    // given, receives how many value bytes the frame brought (bytes beyond
    // them are left as they were).
    uint16_t ReceiveStreamFrame(uint8_t *frame, uint32_t *valueBytes = nullptr);

    // ---- memory and flash

    int32_t FlashSectorOfAddress(uint32_t address);
    int32_t FlashSectorStart(int32_t sector);

    uint16_t ReadMemory(uint32_t address, uint32_t length, uint8_t *destination);
    uint16_t WriteMemory(uint32_t address, uint32_t length, const uint8_t *source);
    uint16_t ReadFlash(uint32_t address, uint32_t length, uint8_t *destination);
    uint16_t ReadAt(uint32_t deviceAddress, uint32_t length, uint8_t *destination);
    uint16_t WriteAt(uint32_t deviceAddress, uint32_t length, const uint8_t *source);

    // ---- device operations
    //
    // One virtual operation per record and action of either model, in the
    // order of the operation table. The base answers 26 (not supported by
    // this model) unless noted; each variant overrides what its device has.
    // The fixed-size configuration records are moved by ReadRecord and
    // WriteRecord over the variant's place table (LocateRecord), so most
    // operations below are one line. Every operation holds the request lock.

    virtual uint16_t WriteFlash(uint32_t address, uint32_t length, const uint8_t *source);
    // Replaces the map's tables, axes and data by the device's.
    virtual uint16_t ReadMap(KR5Map &map);
    virtual uint16_t WriteMap(KR5Map &map, KR5StatusCallback status, void *statusArgument,
                              KR5CompletionCallback completion, void *completionArgument);
    virtual uint16_t WriteMapData(KR5Map &map, KR5StatusCallback status, void *argument);
    // Firmware update through the boot loader: the update flag goes with the
    // hash reset, the file level becomes the information block's first word.
    virtual uint16_t UpdateFirmware(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                                    KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                                    void *statusArgument, KR5CompletionCallback completion, void *completionArgument);
    virtual uint16_t WriteProtectedBlock4(const uint8_t *data);
    virtual uint16_t ClearMemoryBlock();
    virtual uint16_t ReadVersionRecord(uint8_t *buffer);
    virtual uint16_t ReadFirmwareVersion(uint8_t *buffer);
    // The firmware version as the information window shows it; empty when
    // it cannot be read.
    virtual std::string GetFirmwareVersionText();
    virtual uint16_t ReadInfoBlock(uint8_t *buffer);
    virtual uint16_t WriteInfoBlock(const uint8_t *data);
    virtual uint16_t SendParameterValue(uint16_t value);
    virtual uint16_t WriteFuelConfigBoot(const uint8_t *fuelConfig, KR5StatusCallback status, void *statusArgument,
                                         KR5CompletionCallback completion, void *completionArgument);
    virtual uint16_t WriteConfigsBoot(const uint8_t *crankConfig, const uint8_t *fuelConfig, const uint8_t *boostConfig,
                                      const ChannelList &channels, KR5StatusCallback status, void *statusArgument,
                                      KR5CompletionCallback completion, void *completionArgument);
    virtual uint16_t ReadFuelConfig(uint8_t *buffer);
    virtual uint16_t ReadBoostConfig(uint8_t *buffer);
    // Slot 1 to 3; 0xFFFF for another slot, before anything is sent.
    virtual uint16_t ReadBoostConfigSlot(uint8_t *buffer, int slot);
    // Reads nothing and answers 0 when the index is beyond the stored count.
    virtual uint16_t ReadStreamRecord(uint8_t *buffer, uint32_t index);
    virtual uint16_t ReadCrankConfig(uint8_t *buffer);
    virtual uint16_t ReadClampConfig(uint8_t *buffer);
    virtual uint16_t ReadAuxConfig(uint8_t *buffer);
    virtual uint16_t ReadXformConfig(uint8_t *buffer);
    // The 8-byte map directory at a device address: table count, then the
    // address of the first table header.
    virtual uint16_t ReadMapDirectoryAt(uint32_t deviceAddress, uint32_t &recordAddress, int32_t &tableCount);
    virtual uint16_t ReadMapDirectory(uint32_t &firstHeaderAddress, int32_t &tableCount);
    virtual uint16_t ReadTableHeader(uint32_t deviceAddress, uint8_t *buffer);
    virtual uint16_t ReadAxis(uint32_t deviceAddress, uint8_t *buffer);
    virtual uint16_t ReadTableData(uint32_t deviceAddress, uint32_t length, uint8_t *buffer);
    virtual uint16_t ReadThrottleCalibration(uint8_t *buffer);
    virtual uint16_t ReadSpeedCalibration(uint8_t *buffer);
    virtual uint16_t ReadGearCalibration(uint8_t *buffer);
    virtual uint16_t ReadSpeedGearRecord(uint8_t *buffer);
    virtual uint16_t ReadMapRecord(uint8_t *buffer);
    // Reads the three 256-byte notes into a 768-byte buffer and ends each of
    // the first `count` notes of `size` bytes with a zero byte; terminators
    // that would fall outside the buffer are not written.
    virtual uint16_t ReadNotes(uint8_t *buffer, uint32_t count, uint32_t size);
    virtual uint16_t ReadChannelList(ChannelList &list);
    virtual uint16_t ReadOptionConfig(uint8_t *buffer);
    virtual uint16_t ReadPressureConfig(uint8_t *buffer);
    virtual uint16_t ReadEngineTempConfig(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord7(uint8_t *buffer);
    virtual uint16_t ReadDeviceRecord(uint8_t *buffer);
    virtual uint16_t ReadOptionRecord2(uint8_t *buffer);
    virtual uint16_t ReadQuickShiftConfig(uint8_t *buffer);
    virtual uint16_t ReadOptionRecord4(uint8_t *buffer);
    virtual uint16_t ReadOptionRecord5(uint8_t *buffer);
    virtual uint16_t ReadStartupFuelConfig(uint8_t *buffer);
    virtual uint16_t ReadAccelPumpConfig(uint8_t *buffer);
    virtual uint16_t ReadLooptrimConfig(uint8_t *buffer);
    virtual uint16_t ReadChannelEnables(uint8_t *buffer);
    // The position records: `directory` (24 bytes, may be null) receives the
    // module's directory that located the position table.
    virtual uint16_t ReadPositionRecordA1(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadPositionRecordA2(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadPositionRecordA3(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadPositionRecordB1(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadPositionRecordB2(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadPositionRecordB3(uint8_t *directory, uint8_t *buffer);
    virtual uint16_t ReadConfigRecord12(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord13(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord14(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord9(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord10(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord11(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord16(uint8_t *buffer);
    virtual uint16_t ReadConfigRecord15(uint8_t *buffer);
    virtual uint16_t WriteFuelConfig(const uint8_t *data);
    virtual uint16_t WriteBoostConfig(const uint8_t *data);
    virtual uint16_t WriteStreamRecordAt(const uint8_t *record, uint32_t index);
    virtual uint16_t WriteCrankConfig(const uint8_t *data);
    virtual uint16_t WriteClampConfig(const uint8_t *data);
    virtual uint16_t WriteAuxConfig(const uint8_t *data);
    virtual uint16_t WriteXformConfig(const uint8_t *data);
    virtual uint16_t WriteMapDirectory(uint32_t firstHeaderAddress, int32_t tableCount);
    virtual uint16_t WriteTableHeader(uint32_t deviceAddress, const uint8_t *header);
    virtual uint16_t WriteTableHeaders(uint32_t deviceAddress, const uint8_t *headers, uint32_t count);
    virtual uint16_t WriteAxis(uint32_t deviceAddress, const uint8_t *axis);
    virtual uint16_t WriteAxes(uint32_t deviceAddress, const uint8_t *axes, uint32_t count);
    virtual uint16_t WriteTableData(uint32_t deviceAddress, uint32_t length, const uint8_t *data);
    virtual uint16_t WriteTable(uint32_t headerAddress, KR5Table &table, KR5StatusCallback status,
                                void *statusArgument, KR5CompletionCallback completion, void *completionArgument);
    // Programs an application image into the model's image sectors.
    virtual uint16_t WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                        void *argument);
    virtual uint16_t WriteThrottleCalibration(const uint8_t *data);
    // The speed and gear halves of the 95-byte record: the record is read,
    // the half replaced and the whole record written back.
    virtual uint16_t WriteSpeedCalibration(const uint8_t *data);
    virtual uint16_t WriteGearCalibration(const uint8_t *data);
    virtual uint16_t WriteSpeedGearRecord(const uint8_t *data);
    virtual uint16_t WriteMapRecord(const uint8_t *data);
    // Writes all three notes (768 bytes); bytes beyond `length` go as zeros.
    virtual uint16_t WriteNotes(const uint8_t *buffer, uint32_t length);
    virtual uint16_t WriteChannelList(const ChannelList &list);
    virtual uint16_t WriteOptionConfig(const uint8_t *data);
    virtual uint16_t WritePressureConfig(const uint8_t *data);
    virtual uint16_t WriteEngineTempConfig(const uint8_t *data);
    virtual uint16_t WriteConfigRecord7(const uint8_t *data);
    virtual uint16_t WriteOptionRecord2(const uint8_t *data);
    virtual uint16_t WriteQuickShiftConfig(const uint8_t *data);
    virtual uint16_t WriteOptionRecord4(const uint8_t *data);
    virtual uint16_t WriteOptionRecord5(const uint8_t *data);
    virtual uint16_t WriteStartupFuelConfig(const uint8_t *data);
    virtual uint16_t WriteAccelPumpConfig(const uint8_t *data);
    virtual uint16_t WriteLooptrimConfig(const uint8_t *data);
    virtual uint16_t WriteChannelEnables(const uint8_t *data);
    virtual uint16_t WritePositionRecordA1(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WritePositionRecordA2(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WritePositionRecordA3(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WritePositionRecordB1(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WritePositionRecordB2(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WritePositionRecordB3(uint8_t *directory, const uint8_t *data);
    virtual uint16_t WriteConfigRecord12(const uint8_t *data);
    virtual uint16_t WriteConfigRecord13(const uint8_t *data);
    virtual uint16_t WriteConfigRecord14(const uint8_t *data);
    virtual uint16_t WriteConfigRecord9(const uint8_t *data);
    virtual uint16_t WriteConfigRecord10(const uint8_t *data);
    virtual uint16_t WriteConfigRecord11(const uint8_t *data);
    virtual uint16_t WriteConfigRecord16(const uint8_t *data);
    virtual uint16_t WriteConfigRecord15(const uint8_t *data);
    virtual uint16_t EnterBootloader(const uint8_t *guidBlock, KR5StatusCallback status, void *argument);
    // The first steps of every boot-loader procedure: the GUID block read
    // into guid (kGUIDBlockBytes), the boot loader entered, the connection to
    // it checked (12 when there is none), each failure reported through the
    // status callback as "Status: Error".
    uint16_t EnterBootloaderFrame(uint8_t *guid, const KR5StatusCallback &status, void *argument,
                                  const BootloaderFrameSteps &steps);
    virtual uint16_t ExitBootloader(const uint8_t *guidBlock);
    // The base answers 1 for the four block operations and ReadGUID.
    virtual uint16_t ReadIdentityBlock(uint8_t *buffer);
    virtual uint16_t WriteIdentityBlock(const uint8_t *data);
    virtual uint16_t ReadGUIDBlock(uint8_t *buffer);
    virtual uint16_t WriteGUIDBlock(const uint8_t *data);
    // The first 16 bytes of the device's GUID block.
    virtual uint16_t ReadGUID(uint8_t *buffer);
    virtual uint16_t OpenPath(const std::string &path);
    virtual uint16_t OpenDevice();
    virtual uint16_t CloseDevice();
    virtual uint16_t CheckDevice();
    // A channel's current value in its units; 0.0 in the base.
    virtual double ReadChannelValue(uint8_t id);
    virtual uint16_t ReadChannelValues(const uint8_t *ids, double *values, uint32_t count);
    virtual bool IsEngineRunning(uint8_t id);
    virtual bool IsMapSwitchEnabled();
    virtual bool HasSecondPositionKind(const uint8_t *deviceRecord);

    // Bytes of a record the record operations transfer.
    static uint32_t RecordSize(KR5Record record);
    // A raw channel value of the value type decoded to its units (the raw
    // bytes little-endian, GetRawValueSize of them).
    static double DecodeRawValue(uint16_t valueType, const uint8_t *raw);

    void SetBootloaderClock(BootloaderClock clock);

    // The lock that serialises this device's requests; module tasks hold it
    // around each pass of requests.
    std::recursive_mutex &GetRequestLock() { return m_requestLock; }

    uint32_t GetSendFailures() const { return m_sendFailures; }
    uint32_t GetReplyFailures() const { return m_replyFailures; }
    bool IsConnected() const { return m_connected != 0; }
    bool IsVerified() const { return m_verified != 0; }
    bool IsRestartedFromBootloader() const { return m_restartedFromBootloader != 0; }
    // Marks the device as reopened by its host, as after a reset it was told
    // to make: an arrival notice for it is then its own, not a new device.
    void MarkReopened() { m_restartedFromBootloader = 1; }
    bool HasLeftBootloader() const { return m_leftBootloader != 0; }
    bool IsInBootloader() const { return m_inBootloader != 0; }
    int16_t GetConnectedDeviceType() const { return m_connectedDeviceType; }
    uint8_t GetDeviceType() const { return m_deviceType; }
    const std::string &GetDeviceName() const { return m_deviceName; }

protected:
    static constexpr uint16_t kNotInLayout = 47;
    static constexpr uint16_t kNotOpen = 12;
    static constexpr uint16_t kNoBufferGiven = 64;

    // Where a record is and how it is moved.
    struct RecordPlace {
        enum class Path { At, Memory, Flash } path = Path::At;
        uint32_t address = 0;
    };
    // Reads whatever the record's place depends on (information record,
    // directories, tables) and answers the place, or the failure: 26 when
    // the model has no such record, 47 when its layout lacks it. The base
    // knows no record. `directory` (24 bytes, may be null) receives the
    // tuning module's directory.
    virtual uint16_t LocateRecord(KR5Record record, RecordPlace &place, uint8_t *directory);
    // Bytes offset..offset+length of a record. A read leaves the buffer as
    // it was on any failure; a write of part of a record reads the whole
    // record, replaces the part and writes the whole record back.
    uint16_t ReadRecord(KR5Record record, uint32_t offset, uint32_t length, uint8_t *buffer,
                        uint8_t *directory = nullptr);
    uint16_t WriteRecord(KR5Record record, uint32_t offset, uint32_t length, const uint8_t *data,
                         uint8_t *directory = nullptr);
    uint16_t ReadWholeRecord(KR5Record record, uint8_t *buffer, uint8_t *directory = nullptr);
    uint16_t WriteWholeRecord(KR5Record record, const uint8_t *data, uint8_t *directory = nullptr);

    // The shared parts of the variants' operations.
    uint16_t ReadNotesAt(uint32_t address, uint8_t *buffer, uint32_t count, uint32_t size);
    uint16_t WriteNotesAt(uint32_t address, const uint8_t *buffer, uint32_t length);
    // Reads a stored list (32-bit count, 6-byte entries) at a device address
    // into `list`; `present` is false, and the list untouched, when the count
    // is below 1 or above kMaxChannelListEntries or the entries cannot be
    // read. Answers the result of the count read (0xFFFF for a count above
    // the limit).
    uint16_t ReadChannelListAt(uint32_t deviceAddress, ChannelList &list, bool &present);
    // The firmware update of both models (their step orders differ).
    uint16_t UpdateFirmwareSteps(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                                 KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                                 void *statusArgument, KR5CompletionCallback completion, void *completionArgument);

    // Waits of the boot-loader procedures (virtual in tests) and the
    // processing of pending user-interface messages between their steps.
    void BootloaderWait(uint32_t ms);

    // The device's request lock; on the user-interface thread during a scan
    // (an EventSlices alive) the wait for it lets events run.
    std::unique_lock<std::recursive_mutex> TakeRequestLock();
    // A request whose reply has exactly replyLength bytes.
    uint16_t RequestExact(uint16_t code, const std::vector<uint8_t> &payload, uint8_t *reply, uint16_t replyLength,
                          uint32_t waitMs);
    // A request taking a reply of any length, cut to capacity (then 20);
    // *replyLength receives the bytes copied.
    uint16_t RequestAny(uint16_t code, const std::vector<uint8_t> &payload, uint8_t *reply, uint32_t capacity,
                        uint32_t *replyLength, uint32_t waitMs);
    // A request whose reply is one status byte: the byte, or the failure.
    uint16_t RequestStatus(uint16_t code, const std::vector<uint8_t> &payload, uint32_t waitMs);

    // The sector rewrite behind the variants' WriteFlash: the sectors the
    // bytes touch are read, erased and programmed back with the new bytes.
    // On the KR5 (device type 2) before firmware build 23 the window is
    // computed as that firmware expects and every chunk is followed by a
    // 10 ms pause.
    uint16_t WriteFlashSectors(uint32_t address, uint32_t length, const uint8_t *source);

    // The image sectors of the model (controller 11 to 14, tuning module 12
    // to 26) erased and programmed in firmware pages from their start, with
    // progress as the fraction of erased plus programmed bytes. An image
    // larger than the image sectors is refused before anything is erased.
    uint16_t WriteFirmwareSectors(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                  void *argument);

    uint16_t BootloaderProductID() const;

    uint32_t m_sendFailures = 0;
    uint32_t m_replyFailures = 0;
    uint8_t m_connected = 0;
    uint8_t m_verified = 0;
    uint8_t m_restartedFromBootloader = 0;
    uint8_t m_leftBootloader = 0;
    int16_t m_connectedDeviceType = 0;
    std::string m_deviceName = "DeviceKR5Auto";
    uint8_t m_deviceType = 0;
    uint8_t m_inBootloader = 0;
    std::recursive_mutex m_requestLock;

private:
    static void SeedRequestTags();
    uint16_t Send(uint16_t code, const std::vector<uint8_t> &payload);
    uint16_t ProgramWindow(uint32_t start, const std::vector<uint8_t> &window, uint32_t pauseMs);
    uint16_t EraseSectors(int32_t first, int32_t last);
    bool TransportAlive() const;
    std::string IdentifyBootloader(const std::vector<HIDDeviceInfo> &present, const uint8_t *guid);
    uint32_t BootloaderTick();

    BootloaderClock m_bootloaderClock;
    // The boot loaders last found together that none could be told apart:
    // the same set is not opened again on every step of the search.
    std::vector<std::string> m_unidentifiedPaths;
};
