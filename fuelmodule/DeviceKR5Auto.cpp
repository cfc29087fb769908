/*
 * Reads and writes the configuration records, blocks and channel values of a fuel controller, and
 * moves its records into the newest layout. A directory in the controller gives the layout number
 * and the record addresses: ReadDirectory finds it through the device info, and LocateRecord
 * combines it with kPlaces to get an address. Requests return 0 on success and pass any other code
 * up unchanged. Multi-step work holds the recursive m_requestLock throughout. The boot-loader
 * procedures enter the boot loader, write, and leave it with the same GUID buffer they entered
 * with.
 */
#include "fuelmodule/DeviceKR5Auto.h"

#include <array>
#include <cstring>
#include <vector>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint16_t kCmdFirmwareVersion = 48;
constexpr uint32_t kAddressFlag = DeviceBaseKR5::kMemoryAddressFlag;

// Where each controller record is: a directory word, an offset from the
// address it holds, and the first layout that has the record.
struct ControllerPlace {
    // A record's address is the directory word numbered word plus offset. BoostSlot2, for example,
    // is 48 bytes past the address in word 2: 28 bytes of fuel record, then one 20-byte slot. A
    // minLayout of 0 means the record is in every layout.
    KR5Record record;
    uint8_t word;
    uint32_t offset;
    uint32_t minLayout;
};

// Each record has one entry here. A record left out makes LocateRecord return kNotSupported, and a
// wrong minLayout would let it take an address from a word that an older directory does not
// define.
constexpr ControllerPlace kPlaces[] = {
    {KR5Record::MapDirectory, 1, 0, 0},
    {KR5Record::FuelConfig, 2, 0, 0},
    {KR5Record::BoostSlot1, 2, 28, 0},
    {KR5Record::BoostSlot2, 2, 48, 0},
    {KR5Record::BoostSlot3, 2, 68, 0},
    {KR5Record::BoostConfig, 3, 0, 0},
    {KR5Record::StreamTable, 4, 0, 0},
    {KR5Record::CrankConfig, 5, 0, 0},
    {KR5Record::ClampConfig, 6, 0, 0},
    {KR5Record::LooptrimConfig, 7, 0, DeviceKR5Auto::kLayoutLooptrim},
    {KR5Record::AuxConfig, 8, 0, DeviceKR5Auto::kLayoutCurrent},
    {KR5Record::XformConfig, 9, 0, DeviceKR5Auto::kLayoutCurrent},
};

// Layout 40: offsets of the records from the directory address.
constexpr uint32_t kOffsetMapDirectory = 40;
// The records are packed without gaps, so each offset is the previous one plus that record's size:
// map directory 40 + 8 = 48, fuel 48 + 28 = 76, three boost slots 76 + 60 = 136, stream table 136
// + 8 = 144, crank 144 + 24 = 168, and so on. Changing a record's size means shifting every offset
// after it.
constexpr uint32_t kOffsetFuel = 48;
constexpr uint32_t kOffsetBoostSlot1 = 76;
constexpr uint32_t kOffsetStreamTable = 136;
constexpr uint32_t kOffsetCrank = 144;
constexpr uint32_t kOffsetClamp = 168;
constexpr uint32_t kOffsetLooptrim = 188;
constexpr uint32_t kOffsetAux = 234;
constexpr uint32_t kOffsetXform = 276;
// The stream records follow the 5-byte xform record, 276 + 5 = 281, so they start at an odd
// address.
constexpr uint32_t kOffsetStreamRecords = 281;
// Three slots of 20 bytes. UpdateDeviceConfigs also uses this distance to recognise a controller
// that already has separate slots.
constexpr uint32_t kBoostSlotsBytes = 60;
// UpdateDeviceConfigs carries over stream records 0 to 3.
constexpr uint32_t kUpdatedStreamRecords = 4;

// Words are 4 bytes, little-endian, so word 3 starts at byte 12. The buffer must hold
// kDirectoryBytes, because the span is made with that length whatever the pointer refers to.
uint32_t Word(const uint8_t *directory, int word)
{
    return GetU32LE(std::span<const uint8_t>(directory, DeviceKR5Auto::kDirectoryBytes), 4 * word);
}

// A layout-40 address: the record's offset from the directory, with the
// record's own memory bit.
uint32_t Relocated(uint32_t directory, uint32_t offset, uint32_t memoryBit)
{
    // The flag is masked off before adding and again after it, so the result's flag comes from
    // memoryBit alone. With the flag aside, directory 0x1000 and offset 48 give 0x1030. memoryBit
    // may be a whole address, since its other bits are dropped.
    return (((directory & ~kAddressFlag) + offset) & ~kAddressFlag) | (memoryBit & kAddressFlag);
}

// Stands in for the looptrim record when the controller's layout predates it. The size word at
// offset 0 stays zero here, and UpdateDeviceConfigs fills it in before writing.
std::array<uint8_t, 46> DefaultLooptrimConfig()
{
    std::array<uint8_t, 46> r{};
    r[4] = 0x49;
    r[8] = 20;
    r[9] = 5;
    PutU32LE(r, 10, 30);
    r[16] = 25;
    r[17] = 231;
    r[18] = 90;
    r[19] = 72;
    r[20] = 90;
    r[21] = 67;
    PutU16LE(r, 22, 2500);
    PutU16LE(r, 24, 2500);
    PutU16LE(r, 26, 1000);
    const uint8_t tail[8] = {1, 16, 2, 25, 1, 16, 2, 25};
    std::memcpy(r.data() + 28, tail, sizeof tail);
    return r;
}

// Written when the old layout has no aux record. The 42 bytes must match the gap between
// kOffsetAux and kOffsetXform, 276 - 234.
std::array<uint8_t, 42> DefaultAuxConfig()
{
    std::array<uint8_t, 42> r{};
    r[0] = 0x1C;
    PutF32LE(r, 2, 1.0f);
    PutF32LE(r, 6, 1.0f);
    for (size_t at : {10u, 14u, 18u})
        PutU32LE(r, at, 0x3F8CF178u);
    return r;
}

} // namespace

DeviceKR5Auto::DeviceKR5Auto() : DeviceKR5MapStore(kNotesAddress)
{
    // m_deviceType is later passed to GetChannelValueType, so it decides how ReadChannelValue
    // decodes raw channel data.
    m_inBootloader = 0;
    m_deviceType = 1;
}

// Taking the lock waits for a request on another thread to finish before the device is closed.
// Closing here, rather than leaving it to a base destructor, means virtual calls made on the way
// still reach this class's overrides.
DeviceKR5Auto::~DeviceKR5Auto()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    CloseDevice();
}

// ---------------------------------------------------------------- places

uint16_t DeviceKR5Auto::ReadDirectory(uint32_t &address, uint8_t *directory)
{
    // Takes two requests: the device info holds the directory's address at byte 20, and the
    // directory itself is then read from there. If the second one fails, address has already been
    // set.
    uint8_t info[kDeviceInfoBytes] = {};
    if (const uint16_t result = ReadDeviceInfo(info))
        return result;
    address = GetU32LE(info, 20);
    return ReadAt(address, kDirectoryBytes, directory);
}

// Fetches the directory on each call instead of keeping addresses, so places stay right after
// UpdateDeviceConfigs has moved the records. place is filled in only on success.
uint16_t DeviceKR5Auto::LocateRecord(KR5Record record, RecordPlace &place, uint8_t *)
{
    const ControllerPlace *found = nullptr;
    for (const ControllerPlace &p : kPlaces)
        if (p.record == record)
            found = &p;
    // Checked before any request, so an unknown record costs no traffic.
    if (!found)
        return kNotSupported;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint32_t address = 0;
    uint8_t directory[kDirectoryBytes] = {};
    if (const uint16_t result = ReadDirectory(address, directory))
        return result;
    // Word 0 is the layout number. In an older layout the record's word has no meaning, so it must
    // not be used as an address.
    if (Word(directory, 0) < found->minLayout)
        return kNotInLayout;
    place.path = RecordPlace::Path::At;
    place.address = Word(directory, found->word) + found->offset;
    return 0;
}

// The stream table holds a count at byte 0 and the address of the first record at byte 4, with
// records following one another at kStreamRecordBytes intervals. address is computed even when
// present is false, so callers must test present before using it.
uint16_t DeviceKR5Auto::LocateStreamRecord(uint32_t index, uint32_t &address, bool &present)
{
    uint8_t table[8] = {};
    if (const uint16_t result = ReadWholeRecord(KR5Record::StreamTable, table))
        return result;
    const uint32_t count = GetU32LE(table, 0);
    present = count >= index;
    address = GetU32LE(table, 4) + index * kStreamRecordBytes;
    return 0;
}

// ---------------------------------------------------------------- operations

uint16_t DeviceKR5Auto::WriteFlash(uint32_t address, uint32_t length, const uint8_t *source)
{
    return WriteFlashSectors(address, length, source);
}

uint16_t DeviceKR5Auto::WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                           void *argument)
{
    return WriteFirmwareSectors(image, length, std::move(progress), argument);
}

uint16_t DeviceKR5Auto::UpdateFirmware(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                                       KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                                       void *statusArgument, KR5CompletionCallback completion,
                                       void *completionArgument)
{
    return UpdateFirmwareSteps(image, length, updateFlag, fileLevel, std::move(progress), progressArgument,
                               std::move(status), statusArgument, std::move(completion), completionArgument);
}

uint16_t DeviceKR5Auto::WriteProtectedBlock4(const uint8_t *data)
{
    if (!data)
        return kNoBufferGiven;
    return WriteDeviceBlock(kProtectedBlock4, data, 32);
}

uint16_t DeviceKR5Auto::ReadFirmwareVersion(uint8_t *buffer)
{
    if (!buffer)
        return kRefused;
    // The reply goes into a local buffer first, so the caller's four bytes stay as they were if
    // the request fails.
    uint8_t reply[4] = {};
    const uint16_t result = RequestExact(kCmdFirmwareVersion, {}, reply, sizeof reply, kReplyWaitMs);
    if (result == 0)
        std::memcpy(buffer, reply, sizeof reply);
    return result;
}

std::string DeviceKR5Auto::GetFirmwareVersionText()
{
    uint8_t v[4] = {};
    if (ReadFirmwareVersion(v) != 0)
        return {};
    // The first two bytes are separate numbers and the last two form one little-endian number:
    // bytes 2, 1, 0x2C, 0x01 give "2.1.300". A failed read gives an empty string instead.
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(GetU16LE(v, 2));
}

uint16_t DeviceKR5Auto::ReadInfoBlock(uint8_t *buffer) { return ReadFlash(kInfoBlockAddress, kInfoBlockBytes, buffer); }

uint16_t DeviceKR5Auto::WriteInfoBlock(const uint8_t *data)
{
    return WriteFlash(kInfoBlockAddress, kInfoBlockBytes, data);
}

uint16_t DeviceKR5Auto::SendParameterValue(uint16_t value) { return SendValueCommand(1, value, 3); }

// Slots count from 1. The record is found by adding slot - 1 to BoostSlot1, so slot 2 gives
// BoostSlot2. This depends on the three slot enumerators staying consecutive and in order.
uint16_t DeviceKR5Auto::ReadBoostConfigSlot(uint8_t *buffer, int slot)
{
    if (slot < 1 || slot > 3)
        return kRefused;
    return ReadWholeRecord(static_cast<KR5Record>(static_cast<int>(KR5Record::BoostSlot1) + slot - 1), buffer);
}

uint16_t DeviceKR5Auto::WriteBoostConfigSlot(const uint8_t *data, int slot)
{
    if (slot < 1 || slot > 3)
        return kRefused;
    return WriteWholeRecord(static_cast<KR5Record>(static_cast<int>(KR5Record::BoostSlot1) + slot - 1), data);
}

uint16_t DeviceKR5Auto::ReadStreamRecord(uint8_t *buffer, uint32_t index)
{
    if (!buffer)
        return kNoBufferGiven;
    // One lock covers both the table lookup and the transfer, so another thread using this object
    // cannot move the records in between. It has to be recursive because LocateRecord takes it
    // too.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint32_t address = 0;
    bool present = false;
    if (const uint16_t result = LocateStreamRecord(index, address, present))
        return result;
    // A record the table does not have is not treated as an error: the result is 0 and buffer is
    // left untouched, so a caller that needs to know should prepare the buffer beforehand.
    if (!present)
        return 0;
    std::vector<uint8_t> record(kStreamRecordBytes, 0);
    const uint16_t result = ReadAt(address, kStreamRecordBytes, record.data());
    if (result == 0)
        std::memcpy(buffer, record.data(), kStreamRecordBytes);
    return result;
}

uint16_t DeviceKR5Auto::WriteStreamRecordAt(const uint8_t *record, uint32_t index)
{
    if (!record)
        return kNoBufferGiven;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint32_t address = 0;
    bool present = false;
    if (const uint16_t result = LocateStreamRecord(index, address, present))
        return result;
    if (!present)
        return 0;
    return WriteAt(address, kStreamRecordBytes, record);
}

// Drops whatever the list held and adds the default entries in table order. Add takes the pair's
// second value first. That value needs 32 bits, as 0x80000009 shows.
void DeviceKR5Auto::FillDefaultChannelList(ChannelList &list)
{
    static constexpr std::pair<uint16_t, uint32_t> kDefault[] = {
        {58, 1},  {62, 2},           {8, 5},   {54, 6},  {10, 7},  {55, 8},   {52, 0x80000009},
        {66, 10}, {156, 11},         {1, 14},  {2, 15},  {192, 16}, {194, 17},
    };
    list.Clear();
    for (const auto &[id, code] : kDefault)
        list.Add(code, id);
}

uint16_t DeviceKR5Auto::ReadChannelList(ChannelList &list)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    bool present = false;
    // present starts as false, so a read that fails before finding a list also leaves the caller
    // with the defaults. The result is still passed on, which means a filled list does not prove
    // the read succeeded.
    const uint16_t result = ReadChannelListAt(kChannelListAddress | kMemoryAddressFlag, list, present);
    if (!present)
        FillDefaultChannelList(list);
    return result;
}

uint16_t DeviceKR5Auto::WriteChannelList(const ChannelList &list)
{
    ByteWriter w;
    list.Write(w);
    // The list is serialised in full first because its length depends on the entries. WriteMemory
    // gets the bare address, whereas the read above adds kMemoryAddressFlag.
    return WriteMemory(kChannelListAddress, static_cast<uint32_t>(w.Size()), w.Data().data());
}

uint16_t DeviceKR5Auto::WriteLooptrimConfig(const uint8_t *data)
{
    if (!data)
        return kNoBufferGiven;
    // Works on a copy so the size word at offset 0 can be set to 46 without changing the caller's
    // data. Whatever the caller had in those four bytes is ignored, but all 46 bytes must be
    // readable.
    std::array<uint8_t, 46> record{};
    std::memcpy(record.data(), data, record.size());
    PutU32LE(record, 0, static_cast<uint32_t>(record.size()));
    return WriteWholeRecord(KR5Record::LooptrimConfig, record.data());
}

uint16_t DeviceKR5Auto::ReadIdentityBlock(uint8_t *buffer)
{
    if (!buffer)
        return kNoBufferGiven;
    uint8_t block[kDeviceBlockBytes] = {};
    const uint16_t result = ReadDeviceBlock(kIdentityBlock, block);
    // Copied whatever the result, so buffer is overwritten on failure too, unlike in
    // ReadGUIDBlock. Callers must go by the return code.
    std::memcpy(buffer, block, sizeof block);
    return result;
}

uint16_t DeviceKR5Auto::WriteIdentityBlock(const uint8_t *data)
{
    if (!data)
        return kNoBufferGiven;
    return WriteDeviceBlock(kIdentityBlock, data, kDeviceBlockBytes);
}

uint16_t DeviceKR5Auto::ReadGUIDBlock(uint8_t *buffer)
{
    if (!buffer)
        return kNoBufferGiven;
    // Reads a full device block locally and passes on its first kGUIDBlockBytes, so the caller's
    // buffer need not hold a whole block.
    uint8_t block[kDeviceBlockBytes] = {};
    const uint16_t result = ReadDeviceBlock(kGUIDBlock, block);
    if (result == 0)
        std::memcpy(buffer, block, kGUIDBlockBytes);
    return result;
}

uint16_t DeviceKR5Auto::WriteGUIDBlock(const uint8_t *data)
{
    if (!data)
        return kNoBufferGiven;
    return WriteDeviceBlock(kGUIDBlock, data, kGUIDBlockBytes);
}

uint16_t DeviceKR5Auto::ReadGUID(uint8_t *buffer)
{
    if (!buffer)
        return kNoBufferGiven;
    uint8_t block[kGUIDBlockBytes] = {};
    const uint16_t result = ReadGUIDBlock(block);
    if (result == 0)
        std::memcpy(buffer, block, kGUIDBytes);
    return result;
}

// Returns 0.0 when the device is not connected or verified, the channel's type has no known size,
// or the read fails. A caller cannot tell these cases from a true zero.
double DeviceKR5Auto::ReadChannelValue(uint8_t id)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!IsConnected() || !IsVerified())
        return 0.0;
    const uint16_t type = GetChannelValueType(id, m_deviceType);
    if (GetRawValueSize(type) == 0)
        return 0.0;
    std::vector<uint8_t> raw;
    // The length check keeps DecodeRawValue from reading past the end of a short reply.
    if (ReadChannelChecked(id, raw) != 0 || raw.size() < GetRawValueSize(type))
        return 0.0;
    return DecodeRawValue(type, raw.data());
}

// The comparison is strict, so exactly 500.0 counts as not running. A failed read yields 0.0 and
// therefore also reports false.
bool DeviceKR5Auto::IsEngineRunning(uint8_t id) { return ReadChannelValue(id) > 500.0; }

// ---------------------------------------------------------------- own operations

uint16_t DeviceKR5Auto::ReadConfigDirectory(uint32_t directoryAddress, uint8_t *buffer)
{
    return ReadAt(directoryAddress, kDirectoryBytes, buffer);
}

uint16_t DeviceKR5Auto::WriteConfigDirectory(uint32_t directoryAddress, const uint8_t *data)
{
    return WriteAt(directoryAddress, kDirectoryBytes, data);
}

uint16_t DeviceKR5Auto::ReadStreamTable(uint8_t *buffer) { return ReadWholeRecord(KR5Record::StreamTable, buffer); }

uint16_t DeviceKR5Auto::WriteStreamTable(const uint8_t *data) { return WriteWholeRecord(KR5Record::StreamTable, data); }

uint16_t DeviceKR5Auto::ReadMapDirectoryRaw(uint8_t *buffer)
{
    return ReadWholeRecord(KR5Record::MapDirectory, buffer);
}

uint16_t DeviceKR5Auto::WriteMapDirectoryRaw(const uint8_t *data)
{
    return WriteWholeRecord(KR5Record::MapDirectory, data);
}

// ---------------------------------------------------------------- boot-loader procedures

uint16_t DeviceKR5Auto::WriteFuelConfigBoot(const uint8_t *fuelConfig, KR5StatusCallback status,
                                            void *statusArgument, KR5CompletionCallback completion,
                                            void *completionArgument)
{
    // Tested before entering the boot loader, so a missing buffer leaves the device's mode alone.
    if (!fuelConfig)
        return kNoBufferGiven;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t guid[kGUIDBlockBytes] = {};
    // guid is passed to EnterBootloaderFrame here and to ExitBootloader later, so it must live,
    // unchanged, through the whole procedure. status is not moved because later steps still report
    // through it.
    if (const uint16_t result = EnterBootloaderFrame(guid, status, statusArgument, {.waitAfterFailure = true}))
        return result;
    if (const uint16_t result = WriteFuelConfig(fuelConfig)) {
        ReportKR5Status(status, statusArgument, "Status: Error", "Failed writing config.");
        return result;
    }
    ReportKR5Status(status, statusArgument, "Status: Success", "Wrote config.");
    if (const uint16_t result = ExitBootloader(guid)) {
        ReportKR5Status(status, statusArgument, "Status: Error", "Failed exiting bootloader.");
        return result;
    }
    if (completion)
        completion(completionArgument);
    ReportKR5Status(status, statusArgument, "Status: Success", "Finished writing config.");
    return 0;
}

uint16_t DeviceKR5Auto::WriteConfigsBoot(const uint8_t *crankConfig, const uint8_t *fuelConfig,
                                         const uint8_t *boostConfig, const ChannelList &channels,
                                         KR5StatusCallback status, void *statusArgument,
                                         KR5CompletionCallback completion, void *completionArgument)
{
    if (!crankConfig || !fuelConfig || !boostConfig)
        return kNoBufferGiven;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t guid[kGUIDBlockBytes] = {};
    if (const uint16_t result = EnterBootloaderFrame(guid, status, statusArgument, {.waitAfterFailure = true}))
        return result;
    // Pairs each write with its two messages so that one loop handles them all. The lambdas
    // capture by reference, which is fine because they run before this call returns.
    struct Step {
        std::function<uint16_t()> write;
        const char *failure;
        const char *success;
    };
    const Step steps[] = {
        {[&] { return WriteFuelConfig(fuelConfig); }, "Failed writing fuel config.", "Wrote fuel config."},
        {[&] { return WriteCrankConfig(crankConfig); }, "Failed writing crank config.", "Wrote crank config."},
        {[&] { return WriteBoostConfig(boostConfig); }, "Failed writing boost config.", "Wrote boost config."},
        {[&] { return WriteChannelList(channels); }, "Failed writing channel list.", "Wrote channel list."},
    };
    for (const Step &step : steps) {
        // The first failure ends the sequence, and earlier writes stay in place. If the crank
        // config fails, for example, the fuel config is already written while the boost config and
        // channel list have not been sent.
        if (const uint16_t result = step.write()) {
            ReportKR5Status(status, statusArgument, "Status: Error", step.failure);
            return result;
        }
        ReportKR5Status(status, statusArgument, "Status: Success", step.success);
    }
    if (const uint16_t result = ExitBootloader(guid)) {
        ReportKR5Status(status, statusArgument, "Status: Error", "Failed exiting bootloader.");
        return result;
    }
    // Reached only after every write and the exit have succeeded, so completion is not called on
    // any error path.
    if (completion)
        completion(completionArgument);
    ReportKR5Status(status, statusArgument, "Status: Success", "Finished writing config.");
    return 0;
}

// Converts the controller to the current layout in three stages: read all records into local
// buffers, compute the new addresses, then write everything back. result is carried along, and
// once it is non-zero the remaining transfers of that stage are skipped.
uint16_t DeviceKR5Auto::UpdateDeviceConfigs(KR5StatusCallback status, void *statusArgument,
                                            KR5CompletionCallback completion, void *completionArgument)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const auto step = [&](const char *text, const char *detail, uint32_t waitMs) {
        ReportKR5Status(status, statusArgument, text, detail);
        BootloaderWait(waitMs);
    };
    uint8_t guid[kGUIDBlockBytes] = {};
    if (const uint16_t result = EnterBootloaderFrame(
            guid, status, statusArgument, {.waitAfterFailure = true, .enterFailWaitMs = 500, .connectFailWaitMs = 1000}))
        return result;
    step("Status: Reading", "Reading device configs...", 500);

    // Everything is read before anything is written: the new places of the
    // records overlap the old ones.
    uint32_t d = 0;
    uint8_t directory[kDirectoryBytes] = {};
    uint8_t mapDirectory[8] = {};
    uint8_t fuel[28] = {};
    uint8_t boost[3][20] = {};
    uint8_t streamTable[8] = {};
    std::vector<std::vector<uint8_t>> streams(kUpdatedStreamRecords, std::vector<uint8_t>(kStreamRecordBytes, 0));
    uint8_t crank[24] = {};
    uint8_t clamp[20] = {};
    // Looptrim, aux and xform start with defaults, and xform's are all zeros. The reads below
    // replace them only where the old layout has the record, so the write stage needs no separate
    // case for older controllers.
    std::array<uint8_t, 46> looptrim = DefaultLooptrimConfig();
    std::array<uint8_t, 42> aux = DefaultAuxConfig();
    std::array<uint8_t, 5> xform{};

    uint16_t result = ReadDirectory(d, directory);
    const uint32_t layout = Word(directory, 0);
    if (result == 0)
        result = ReadAt(Word(directory, 1), sizeof mapDirectory, mapDirectory);
    if (result == 0)
        result = ReadAt(Word(directory, 2), sizeof fuel, fuel);
    if (result == 0) {
        // If the stream table begins exactly 60 bytes after the boost config, three slots already
        // exist and are read one by one. The new layout passes this test itself, 76 + 60 = 136, so
        // a second update keeps the slots as they are. Memory flags are left out of the
        // comparison.
        if ((Word(directory, 4) & ~kAddressFlag) == ((Word(directory, 3) + kBoostSlotsBytes) & ~kAddressFlag)) {
            for (int slot = 0; slot < 3 && result == 0; ++slot)
                result = ReadAt(Word(directory, 2) + 28 + 20 * slot, 20, boost[slot]);
        } else {
            result = ReadAt(Word(directory, 3), 20, boost[0]);
            for (int slot = 0; slot < 3; ++slot) {
                std::memcpy(boost[slot], boost[0], 20);
                // With a single boost config, all three slots become copies of it, and the low
                // four bits of the first byte take the slot number: 0x50 becomes 0x51, 0x52 and
                // 0x53.
                boost[slot][0] = static_cast<uint8_t>((boost[0][0] & 0xF0) | (slot + 1));
            }
        }
    }
    if (result == 0)
        result = ReadAt(Word(directory, 4), sizeof streamTable, streamTable);
    const uint32_t streamCount = GetU32LE(streamTable, 0);
    const uint32_t firstStream = GetU32LE(streamTable, 4);
    for (uint32_t i = 0; i < kUpdatedStreamRecords && result == 0; ++i)
        if (streamCount >= i)
            result = ReadAt(firstStream + i * kStreamRecordBytes, kStreamRecordBytes, streams[i].data());
    if (result == 0)
        result = ReadAt(Word(directory, 5), sizeof crank, crank);
    if (result == 0)
        result = ReadAt(Word(directory, 6), sizeof clamp, clamp);
    if (result == 0 && layout >= kLayoutLooptrim)
        result = ReadAt(Word(directory, 7), looptrim.size(), looptrim.data());
    if (result == 0 && layout >= kLayoutCurrent) {
        result = ReadAt(Word(directory, 8), aux.size(), aux.data());
        if (result == 0)
            result = ReadAt(Word(directory, 9), xform.size(), xform.data());
    }
    if (result != 0) {
        step("Status: Error", "Failed reading configs.", 500);
        return result;
    }

    step("Status: Working", "Organizing configs...", 500);
    // Records the old layout did not have take the directory's memory bit.
    const auto bitOf = [&](int word, uint32_t sinceLayout) {
        // Gives back a whole address, of which Relocated keeps just the memory bit.
        return layout >= sinceLayout ? Word(directory, word) : d;
    };
    uint8_t updated[kDirectoryBytes] = {};
    const uint32_t words[10] = {
        kLayoutCurrent,
        Relocated(d, kOffsetMapDirectory, bitOf(1, 0)),
        Relocated(d, kOffsetFuel, bitOf(2, 0)),
        Relocated(d, kOffsetBoostSlot1, bitOf(3, 0)),
        Relocated(d, kOffsetStreamTable, bitOf(4, 0)),
        Relocated(d, kOffsetCrank, bitOf(5, 0)),
        Relocated(d, kOffsetClamp, bitOf(6, 0)),
        Relocated(d, kOffsetLooptrim, bitOf(7, kLayoutLooptrim)),
        Relocated(d, kOffsetAux, bitOf(8, kLayoutCurrent)),
        Relocated(d, kOffsetXform, bitOf(9, kLayoutCurrent)),
    };
    for (int i = 0; i < 10; ++i)
        PutU32LE(std::span<uint8_t>(updated, sizeof updated), 4 * i, words[i]);
    // The table's count is kept and only its address word changes. The new address takes its
    // memory bit from the old stream address, which may differ from the table's own.
    const uint32_t newFirstStream = Relocated(d, kOffsetStreamRecords, firstStream);
    PutU32LE(streamTable, 4, newFirstStream);
    PutU32LE(looptrim, 0, static_cast<uint32_t>(looptrim.size()));

    step("Status: Writing", "Writing configs...", 0);
    // The directory stays at its old address d, so the device info still points to it.
    result = WriteAt(d, kDirectoryBytes, updated);
    if (result == 0)
        result = WriteAt(words[1], sizeof mapDirectory, mapDirectory);
    if (result == 0)
        result = WriteAt(words[2], sizeof fuel, fuel);
    for (int slot = 0; slot < 3 && result == 0; ++slot)
        result = WriteAt(words[2] + 28 + 20 * slot, 20, boost[slot]);
    if (result == 0)
        result = WriteAt(words[4], sizeof streamTable, streamTable);
    for (uint32_t i = 0; i < kUpdatedStreamRecords && result == 0; ++i)
        if (streamCount >= i)
            result = WriteAt(newFirstStream + i * kStreamRecordBytes, kStreamRecordBytes, streams[i].data());
    if (result == 0)
        result = WriteAt(words[5], sizeof crank, crank);
    if (result == 0)
        result = WriteAt(words[6], sizeof clamp, clamp);
    if (result == 0)
        result = WriteAt(words[7], looptrim.size(), looptrim.data());
    if (result == 0)
        result = WriteAt(words[8], aux.size(), aux.data());
    if (result == 0)
        result = WriteAt(words[9], xform.size(), xform.data());
    if (result != 0) {
        step("Status: Error", "Failed writing configs.", 500);
        return result;
    }

    step("Status: Working", "Succeeded writing configs.", 500);
    const uint16_t exited = ExitBootloader(guid);
    if (completion)
        completion(completionArgument);
    if (exited != 0) {
        step("Status: Error", "Failed exiting bootloader.", 1000);
        return exited;
    }
    step("Status: Success", "Finished updating configs map.", 1500);
    return 0;
}
