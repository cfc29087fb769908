/*
 * Reads and writes the module's records, blocks and live channel values. LocateRecord turns a
 * record name into a place: it looks the name up in kPlaces, then reads one address table after
 * another from the device until it has the address and the kind of access to use. The identity,
 * GUID and info blocks and the channel list have fixed addresses and skip that walk. Live values
 * arrive as raw bytes and are decoded by the value type that belongs to the channel and
 * m_deviceType. Sequences that must not be interleaved with other requests hold m_requestLock.
 */
#include "fuelmodule/DeviceKR5Moto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint16_t kCmdVersionRecord = 235;
constexpr uint16_t kCmdDeviceRecord = 240;

// Where each module record is: a word of one of its address tables, and how
// the record at that address is moved.
enum class Table { Directory, Config, Option, PositionA, PositionB };

// One row of the place table. The word is an index of 32-bit words, not a byte offset.
struct ModulePlace {
    KR5Record record;
    Table table;
    uint8_t word;
};

// A record without a row here is answered with kNotSupported. Word 1 of the configuration table
// has two roles: it is the place of OptionConfig and also the way to the rows marked Option. To
// support another record, add a row; LocateRecord needs a change only for a new table.
constexpr ModulePlace kPlaces[] = {
    {KR5Record::MapDirectory, Table::Directory, 1},
    {KR5Record::OptionConfig, Table::Config, 1},
    {KR5Record::ThrottleCalibration, Table::Config, 2},
    {KR5Record::SpeedGearRecord, Table::Config, 3},
    {KR5Record::ChannelEnables, Table::Config, 4},
    {KR5Record::EngineTempConfig, Table::Config, 5},
    {KR5Record::PressureConfig, Table::Config, 6},
    {KR5Record::ConfigRecord7, Table::Config, 7},
    {KR5Record::MapRecord, Table::Config, 8},
    {KR5Record::ConfigRecord9, Table::Config, 9},
    {KR5Record::ConfigRecord10, Table::Config, 10},
    {KR5Record::ConfigRecord11, Table::Config, 11},
    {KR5Record::ConfigRecord12, Table::Config, 12},
    {KR5Record::ConfigRecord13, Table::Config, 13},
    {KR5Record::ConfigRecord14, Table::Config, 14},
    {KR5Record::ConfigRecord15, Table::Config, 15},
    {KR5Record::ConfigRecord16, Table::Config, 16},
    {KR5Record::OptionRecord2, Table::Option, 2},
    {KR5Record::QuickShiftConfig, Table::Option, 3},
    {KR5Record::OptionRecord4, Table::Option, 4},
    {KR5Record::OptionRecord5, Table::Option, 5},
    {KR5Record::StartupFuelConfig, Table::Option, 6},
    {KR5Record::AccelPumpConfig, Table::Option, 7},
    {KR5Record::LooptrimConfig, Table::Option, 8},
    {KR5Record::PositionRecordA1, Table::PositionA, 1},
    {KR5Record::PositionRecordA2, Table::PositionA, 2},
    {KR5Record::PositionRecordA3, Table::PositionA, 3},
    {KR5Record::PositionRecordB1, Table::PositionB, 1},
    {KR5Record::PositionRecordB2, Table::PositionB, 2},
    {KR5Record::PositionRecordB3, Table::PositionB, 3},
};

// Word 5 is read from byte 20, so the 24-byte directory holds words 0 to 5. The table must have at
// least 4 * word + 4 bytes.
uint32_t WordOf(const uint8_t *table, size_t bytes, int word)
{
    return GetU32LE(std::span<const uint8_t>(table, bytes), 4 * static_cast<size_t>(word));
}

} // namespace

DeviceKR5Moto::DeviceKR5Moto() : DeviceKR5MapStore(kNotesAddress)
{
    m_deviceName = "KR5";
    m_inBootloader = 0;
    m_deviceType = 2;
}

// Closes the device while this class's overrides are still in place; once this destructor ends,
// virtual calls resolve to the base classes. The guard is released at the end of the body, before
// the base destructor runs.
DeviceKR5Moto::~DeviceKR5Moto()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    CloseDevice();
}

// Follows the chain afresh on each call and keeps no address, so a record that has moved on the
// device is still found. The cost is two to four reads: StartupFuelConfig, for example, needs the
// device information, the directory, the configuration table (directory word 3) and the option
// record (configuration word 1), whose word 6 at byte 24 is the address.
uint16_t DeviceKR5Moto::LocateRecord(KR5Record record, RecordPlace &place, uint8_t *directoryOut)
{
    const ModulePlace *found = nullptr;
    for (const ModulePlace &p : kPlaces)
        if (p.record == record)
            found = &p;
    if (!found)
        return kNotSupported;
    // Held over the whole chain, so that another thread's request cannot come between reading an
    // address and using it. The lock is recursive, so nested calls on this thread may take it
    // again.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint8_t info[kDeviceInfoBytes] = {};
    if (const uint16_t result = ReadDeviceInfo(info))
        return result;
    uint8_t directory[kDirectoryBytes] = {};
    if (const uint16_t result = ReadAt(GetU32LE(info, 20), kDirectoryBytes, directory))
        return result;
    // Copied before the later tables are read: the caller has the directory even when one of those
    // reads fails. Its buffer must hold kDirectoryBytes.
    if (directoryOut)
        std::memcpy(directoryOut, directory, kDirectoryBytes);

    switch (found->table) {
    case Table::Directory:
        place.path = RecordPlace::Path::At;
        place.address = WordOf(directory, kDirectoryBytes, found->word);
        return 0;
    case Table::PositionA:
    case Table::PositionB: {
        uint8_t table[kPositionTableBytes] = {};
        // The directory stores B before A: word 4 leads to B, word 5 to A.
        const int word = found->table == Table::PositionA ? 5 : 4;
        if (const uint16_t result = ReadAt(WordOf(directory, kDirectoryBytes, word), sizeof table, table))
            return result;
        place.path = RecordPlace::Path::Flash;
        place.address = WordOf(table, sizeof table, found->word);
        return 0;
    }
    // Both kinds start from the configuration table, so they share the code after the switch.
    case Table::Config:
    case Table::Option: break;
    }
    uint8_t config[kConfigTableBytes] = {};
    if (const uint16_t result = ReadAt(WordOf(directory, kDirectoryBytes, 3), sizeof config, config))
        return result;
    place.path = RecordPlace::Path::Memory;
    if (found->table == Table::Config) {
        place.address = WordOf(config, sizeof config, found->word);
        return 0;
    }
    uint8_t option[kOptionRecordBytes] = {};
    // The option record lies in device memory, hence ReadMemory here where the tables before it
    // are read with ReadAt.
    if (const uint16_t result = ReadMemory(WordOf(config, sizeof config, 1), sizeof option, option))
        return result;
    place.address = WordOf(option, sizeof option, found->word);
    return 0;
}

uint16_t DeviceKR5Moto::WriteFlash(uint32_t address, uint32_t length, const uint8_t *source)
{
    return WriteFlashSectors(address, length, source);
}

uint16_t DeviceKR5Moto::WriteFirmwareImage(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                           void *argument)
{
    return WriteFirmwareSectors(image, length, std::move(progress), argument);
}

uint16_t DeviceKR5Moto::UpdateFirmware(const uint8_t *image, uint32_t length, uint8_t updateFlag, uint32_t fileLevel,
                                       KR5ProgressCallback progress, void *progressArgument, KR5StatusCallback status,
                                       void *statusArgument, KR5CompletionCallback completion,
                                       void *completionArgument)
{
    return UpdateFirmwareSteps(image, length, updateFlag, fileLevel, std::move(progress), progressArgument,
                               std::move(status), statusArgument, std::move(completion), completionArgument);
}

uint16_t DeviceKR5Moto::ClearMemoryBlock()
{
    // There is no erase request here: the block is cleared by writing zeros over its full length.
    const std::vector<uint8_t> zeros(kDeviceBlockBytes, 0);
    return WriteMemory(kClearedBlockAddress, kDeviceBlockBytes, zeros.data());
}

uint16_t DeviceKR5Moto::ReadVersionRecord(uint8_t *buffer)
{
    if (!buffer)
        return kRefused;
    // Received into a local buffer, so the caller's buffer is untouched unless the complete record
    // has arrived.
    uint8_t reply[kVersionRecordBytes] = {};
    const uint16_t result = RequestExact(kCmdVersionRecord, {}, reply, sizeof reply, kReplyWaitMs);
    if (result == 0)
        std::memcpy(buffer, reply, sizeof reply);
    return result;
}

uint16_t DeviceKR5Moto::ReadFirmwareVersion(uint8_t *buffer)
{
    if (!buffer)
        return kRefused;
    uint8_t record[kVersionRecordBytes] = {};
    const uint16_t result = ReadVersionRecord(record);
    // The version is the first four bytes of the longer version record.
    if (result == 0)
        std::memcpy(buffer, record, 4);
    return result;
}

std::string DeviceKR5Moto::GetFirmwareVersionText()
{
    uint8_t v[4] = {};
    if (ReadFirmwareVersion(v) != 0)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%X.%X.%X.%X", v[3], v[2], v[1], v[0]);
    return text;
}

uint16_t DeviceKR5Moto::ReadInfoBlock(uint8_t *buffer) { return ReadFlash(kInfoBlockAddress, kInfoBlockBytes, buffer); }

uint16_t DeviceKR5Moto::WriteInfoBlock(const uint8_t *data)
{
    return WriteFlash(kInfoBlockAddress, kInfoBlockBytes, data);
}

uint16_t DeviceKR5Moto::ReadChannelList(ChannelList &list)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    bool present = false;
    const uint16_t result = ReadChannelListAt(kChannelListAddress, list, present);
    // Drops what the caller's list held before, so that an absent list cannot be mistaken for old
    // entries. The read result is still returned.
    if (!present)
        list.Clear();
    return result;
}

uint16_t DeviceKR5Moto::WriteChannelList(const ChannelList &list)
{
    // The list is serialised first because the length to write is that of the finished bytes.
    ByteWriter w;
    list.Write(w);
    return WriteFlash(kChannelListAddress, static_cast<uint32_t>(w.Size()), w.Data().data());
}

uint16_t DeviceKR5Moto::ReadDeviceRecord(uint8_t *buffer)
{
    if (!buffer)
        return kRefused;
    // Room for a longer reply, so that one is told from the record.
    uint8_t reply[kDeviceRecordBytes + 1] = {};
    uint32_t got = 0;
    const uint16_t result = RequestAny(kCmdDeviceRecord, {}, reply, sizeof reply, &got, kReplyWaitMs);
    // Result 20 is folded into kRefused, the same answer that a reply of the wrong length gets;
    // other errors pass through unchanged.
    if (result == 20)
        return kRefused;
    if (result != 0)
        return result;
    if (got != kDeviceRecordBytes)
        return kRefused;
    std::memcpy(buffer, reply, kDeviceRecordBytes);
    return 0;
}

uint16_t DeviceKR5Moto::ReadIdentityBlock(uint8_t *buffer)
{
    return ReadFlash(kIdentityBlockAddress, kDeviceBlockBytes, buffer);
}

uint16_t DeviceKR5Moto::WriteIdentityBlock(const uint8_t *data)
{
    return WriteFlash(kIdentityBlockAddress, kDeviceBlockBytes, data);
}

uint16_t DeviceKR5Moto::ReadGUIDBlock(uint8_t *buffer) { return ReadFlash(kGUIDBlockAddress, kGUIDBlockBytes, buffer); }

uint16_t DeviceKR5Moto::WriteGUIDBlock(const uint8_t *data)
{
    return WriteFlash(kGUIDBlockAddress, kGUIDBlockBytes, data);
}

uint16_t DeviceKR5Moto::ReadGUID(uint8_t *buffer)
{
    if (!buffer)
        return kNoBufferGiven;
    // The whole block is read and only its first kGUIDBytes are handed out, so the caller needs no
    // room for the rest.
    uint8_t block[kGUIDBlockBytes] = {};
    const uint16_t result = ReadGUIDBlock(block);
    if (result == 0)
        std::memcpy(buffer, block, kGUIDBytes);
    return result;
}

// Has two answers for "no value": kNoValue without a verified connection, and 0.0 when the
// channel's type has no size or the read fails. A caller cannot tell the latter from a real zero.
double DeviceKR5Moto::ReadChannelValue(uint8_t id)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!IsConnected() || !IsVerified())
        return kNoValue;
    const uint16_t type = GetChannelValueType(id, m_deviceType);
    if (GetRawValueSize(type) == 0)
        return 0.0;
    std::vector<uint8_t> raw;
    // The length is checked before decoding, which would otherwise read past the end of a short
    // reply.
    if (ReadChannelsRaw(&id, 1, raw) != 0 || raw.size() < GetRawValueSize(type))
        return 0.0;
    return DecodeRawValue(type, raw.data());
}

// Decodes the values of several channels from one raw reply, in which they lie in the order of the
// ids without gaps. Sizes of 2, 4 and 2 bytes put them at offsets 0, 2 and 6.
uint16_t DeviceKR5Moto::ReadChannelValues(const uint8_t *ids, double *values, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (!IsConnected() || !IsVerified())
        return kRefused;
    if (!ids || !values)
        return kNoBufferGiven;
    std::vector<uint8_t> raw;
    if (const uint16_t result = ReadChannelsRaw(ids, count, raw)) {
        // A failed request sets the complete output to zero, so no earlier values remain in it.
        // The two refusals above leave the output alone.
        for (uint32_t i = 0; i < count; ++i)
            values[i] = 0.0;
        return result;
    }
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t type = GetChannelValueType(ids[i], m_deviceType);
        const uint32_t size = GetRawValueSize(type);
        // A channel without a size takes no bytes from the reply and its output keeps the value
        // the caller had there.
        if (size == 0 || at + size > raw.size())
            continue;
        values[i] = DecodeRawValue(type, raw.data() + at);
        at += size;
    }
    return 0;
}

bool DeviceKR5Moto::IsMapSwitchEnabled()
{
    uint8_t option[kOptionRecordBytes] = {};
    // A failed read counts as "not enabled". The switch is bit 0 of byte 4 of the option record.
    return ReadOptionConfig(option) == 0 && (option[4] & 0x01) != 0;
}

bool DeviceKR5Moto::HasSecondPositionKind(const uint8_t *deviceRecord)
{
    if (!deviceRecord)
        return false;
    // Byte 0 is the number of kinds and the kinds start at byte 7. The limit of 4 keeps the search
    // within bytes 7 to 10, even if byte 0 holds, say, 200.
    const int kinds = std::min<int>(4, deviceRecord[0]);
    for (int i = 0; i < kinds; ++i)
        if (deviceRecord[7 + i] == 2)
            return true;
    return false;
}
