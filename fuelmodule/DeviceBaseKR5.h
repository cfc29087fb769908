#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/HIDDeviceEx.h"

// Progress of long device procedures. A callback that is empty is skipped.
// Texts are code-page-1252 bytes.
using KR5StatusCallback = std::function<void(void *argument, const std::string &status, const std::string &detail)>;
using KR5ProgressCallback = std::function<void(void *argument, double fractionDone)>;
using KR5CompletionCallback = std::function<void(void *argument)>;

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
    // bytes 4-7 when byte 3 is set, the values from byte 8.
    uint16_t ReceiveStreamFrame(uint8_t *frame);

    // Raw bytes of a channel value of this value type (0 when not read).
    static uint32_t RawValueSize(uint16_t valueType);

    // ---- memory and flash

    int32_t FlashSectorOfAddress(uint32_t address);
    int32_t FlashSectorStart(int32_t sector);

    uint16_t ReadMemory(uint32_t address, uint32_t length, uint8_t *destination);
    uint16_t WriteMemory(uint32_t address, uint32_t length, const uint8_t *source);
    uint16_t ReadFlash(uint32_t address, uint32_t length, uint8_t *destination);
    uint16_t ReadAt(uint32_t deviceAddress, uint32_t length, uint8_t *destination);
    uint16_t WriteAt(uint32_t deviceAddress, uint32_t length, const uint8_t *source);

    // ---- operations both models share (the variants override the first two)

    virtual uint16_t WriteFlash(uint32_t address, uint32_t length, const uint8_t *source);
    // Programs an application image into the model's image sectors.
    virtual uint16_t WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                        void *argument);
    // The first 16 bytes of the device's GUID block.
    virtual uint16_t ReadGUID(uint8_t *buffer);
    virtual uint16_t EnterBootloader(const uint8_t *guidBlock, KR5StatusCallback status, void *argument);
    virtual uint16_t ExitBootloader(const uint8_t *guidBlock);
    virtual uint16_t OpenPath(const std::string &path);
    virtual uint16_t OpenDevice();
    virtual uint16_t CloseDevice();
    virtual uint16_t CheckDevice();

    void SetBootloaderClock(BootloaderClock clock);

    // The lock that serialises this device's requests; module tasks hold it
    // around each pass of requests.
    std::recursive_mutex &GetRequestLock() { return m_requestLock; }

    uint32_t GetSendFailures() const { return m_sendFailures; }
    uint32_t GetReplyFailures() const { return m_replyFailures; }
    bool IsConnected() const { return m_connected != 0; }
    bool IsVerified() const { return m_verified != 0; }
    bool IsRestartedFromBootloader() const { return m_restartedFromBootloader != 0; }
    bool HasLeftBootloader() const { return m_leftBootloader != 0; }
    bool IsInBootloader() const { return m_inBootloader != 0; }
    int16_t GetConnectedDeviceType() const { return m_connectedDeviceType; }
    uint8_t GetDeviceType() const { return m_deviceType; }
    const std::string &GetDeviceName() const { return m_deviceName; }

protected:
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
    void Report(const KR5StatusCallback &status, void *argument, const std::string &text, const std::string &detail);
    uint32_t BootloaderTick();
    void BootloaderWait(uint32_t ms);

    BootloaderClock m_bootloaderClock;
    // The boot loaders last found together that none could be told apart:
    // the same set is not opened again on every step of the search.
    std::vector<std::string> m_unidentifiedPaths;
};
