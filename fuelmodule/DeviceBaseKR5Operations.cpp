// The device operations of DeviceBaseKR5: the defaults every model starts
// from, the record transfer over a variant's place table, and the pieces the
// two variants share. The request layer and the memory, flash and boot-loader
// procedures are in DeviceBaseKR5.cpp.
#include "fuelmodule/DeviceBaseKR5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/MapTransfer.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

// Gives the free code in this file the class's own result code, so the two cannot drift apart.
constexpr uint16_t kNotSupported = DeviceBaseKR5::kNotSupported;

} // namespace

// ---------------------------------------------------------------- records

uint32_t DeviceBaseKR5::RecordSize(KR5Record record)
{
    // These sizes are the lengths ReadRecord and WriteRecord transfer and check ranges against. A
    // new record needs a case here: with size 0, a whole-record call asks for 0 of 0 bytes, passes
    // the range check and moves nothing, instead of being refused.
    switch (record) {
    case KR5Record::MapDirectory:
    case KR5Record::StreamTable: return 8;
    case KR5Record::FuelConfig: return 28;
    case KR5Record::BoostConfig:
    case KR5Record::BoostSlot1:
    case KR5Record::BoostSlot2:
    case KR5Record::BoostSlot3:
    case KR5Record::ClampConfig: return 20;
    case KR5Record::CrankConfig: return 24;
    case KR5Record::LooptrimConfig: return 46;
    case KR5Record::AuxConfig: return 42;
    case KR5Record::XformConfig: return 5;
    case KR5Record::OptionConfig: return 48;
    case KR5Record::ThrottleCalibration: return 52;
    // The speed part (offset 4, 12 bytes) and the gear part (offset 16, 79 bytes) are cut from
    // this length: 4 + 12 = 16 and 16 + 79 = 95. Changing it means changing those four calls as
    // well.
    case KR5Record::SpeedGearRecord: return 95;
    case KR5Record::ChannelEnables: return 14;
    case KR5Record::EngineTempConfig:
    case KR5Record::PressureConfig: return 50;
    case KR5Record::ConfigRecord7: return 9;
    case KR5Record::MapRecord: return 15;
    case KR5Record::ConfigRecord9: return 71;
    case KR5Record::ConfigRecord10: return 41;
    case KR5Record::ConfigRecord11: return 70;
    case KR5Record::ConfigRecord12: return 23;
    case KR5Record::ConfigRecord13: return 745;
    case KR5Record::ConfigRecord14: return 42;
    case KR5Record::ConfigRecord15: return 16;
    case KR5Record::ConfigRecord16: return 25;
    case KR5Record::OptionRecord2: return 9;
    case KR5Record::QuickShiftConfig: return 35;
    case KR5Record::OptionRecord4: return 18;
    case KR5Record::OptionRecord5: return 45;
    case KR5Record::StartupFuelConfig: return 41;
    case KR5Record::AccelPumpConfig: return 10;
    case KR5Record::PositionRecordA1: return 23;
    case KR5Record::PositionRecordA2: return 64;
    case KR5Record::PositionRecordA3: return 37;
    case KR5Record::PositionRecordB1: return 24;
    case KR5Record::PositionRecordB2: return 104;
    case KR5Record::PositionRecordB3: return 91;
    }
    return 0;
}

// Without a place table there is no record access: ReadRecord and WriteRecord return this code
// before they look at the buffer or the range. A variant's own version has to fill in both the
// path and the address, as the transfer uses both once it returns 0.
uint16_t DeviceBaseKR5::LocateRecord(KR5Record, RecordPlace &, uint8_t *) { return kNotSupported; }

// Reads the whole record into a scratch buffer and copies out the requested part, so the caller's
// buffer needs room for length bytes and not for the full record. The directory is passed on to
// LocateRecord untouched.
uint16_t DeviceBaseKR5::ReadRecord(KR5Record record, uint32_t offset, uint32_t length, uint8_t *buffer,
                                   uint8_t *directory)
{
    // Held from the lookup to the end of the transfer, so no other thread that takes this lock can
    // come between the two. The mutex is recursive, so nested calls on the same thread may take it
    // again.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    RecordPlace place;
    if (const uint16_t located = LocateRecord(record, place, directory))
        return located;
    const uint32_t size = RecordSize(record);
    if (!buffer)
        return kNoBufferGiven;
    // Testing the offset first keeps size - offset from wrapping below zero, and comparing against
    // the remainder avoids an overflow in offset + length. For the 95-byte record, offset 16 with
    // length 79 passes, since 95 - 16 = 79; length 80 is refused.
    if (offset > size || length > size - offset)
        return kRefused;
    std::vector<uint8_t> bytes(size, 0);
    uint16_t result = 0;
    // The path selects which of the three read procedures understands the address, so an address
    // is meaningful only together with its path.
    switch (place.path) {
    case RecordPlace::Path::At: result = ReadAt(place.address, size, bytes.data()); break;
    case RecordPlace::Path::Memory: result = ReadMemory(place.address, size, bytes.data()); break;
    case RecordPlace::Path::Flash: result = ReadFlash(place.address, size, bytes.data()); break;
    }
    // The copy waits for a successful read, so on failure the caller's buffer keeps its old
    // contents.
    if (result == 0)
        std::memcpy(buffer, bytes.data() + offset, length);
    return result;
}

// Devices are written in whole records. A partial write therefore reads the record, replaces the
// requested bytes and writes all of it back, while a full write skips the read.
uint16_t DeviceBaseKR5::WriteRecord(KR5Record record, uint32_t offset, uint32_t length, const uint8_t *data,
                                    uint8_t *directory)
{
    // Covers the read, the merge and the write together. If it were released in between, another
    // thread's change to the same record could be overwritten with the older bytes read here.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    RecordPlace place;
    // The lookup comes before the checks on data and range, so an unsupported record gives
    // LocateRecord's code even when data is null.
    if (const uint16_t located = LocateRecord(record, place, directory))
        return located;
    const uint32_t size = RecordSize(record);
    if (!data)
        return kNoBufferGiven;
    if (offset > size || length > size - offset)
        return kRefused;
    std::vector<uint8_t> bytes(size, 0);
    // Writing 12 bytes at offset 4 of the 95-byte record first fetches all 95, so that bytes 0-3
    // and 16-94 go back as they were. With offset 0 and the full length nothing old survives, and
    // the read is not needed.
    if (offset != 0 || length != size) {
        uint16_t read = 0;
        switch (place.path) {
        case RecordPlace::Path::At: read = ReadAt(place.address, size, bytes.data()); break;
        case RecordPlace::Path::Memory: read = ReadMemory(place.address, size, bytes.data()); break;
        case RecordPlace::Path::Flash: read = ReadFlash(place.address, size, bytes.data()); break;
        }
        // Going on after a failed read would write the buffer's zero fill over the part of the
        // record the caller did not supply.
        if (read != 0)
            return read;
    }
    std::memcpy(bytes.data() + offset, data, length);
    // The same path serves the read above and this write, so a merged record returns to the place
    // it came from.
    switch (place.path) {
    case RecordPlace::Path::At: return WriteAt(place.address, size, bytes.data());
    case RecordPlace::Path::Memory: return WriteMemory(place.address, size, bytes.data());
    case RecordPlace::Path::Flash: return WriteFlash(place.address, size, bytes.data());
    }
    // Reached when the path is none of the three values; nothing has been written then.
    return kRefused;
}

// The buffer must hold RecordSize(record) bytes, as the length is taken from the table and not
// from the caller.
uint16_t DeviceBaseKR5::ReadWholeRecord(KR5Record record, uint8_t *buffer, uint8_t *directory)
{
    return ReadRecord(record, 0, RecordSize(record), buffer, directory);
}

// Offset 0 with the full size makes WriteRecord skip its preliminary read, so data must supply
// every byte of the record.
uint16_t DeviceBaseKR5::WriteWholeRecord(KR5Record record, const uint8_t *data, uint8_t *directory)
{
    return WriteRecord(record, 0, RecordSize(record), data, directory);
}

// The record operations: each names its record, the variant's place table
// says where it is.
#define KR5_RECORD_OPERATIONS(Name, Record)                                                                        \
    uint16_t DeviceBaseKR5::Read##Name(uint8_t *buffer) { return ReadWholeRecord(KR5Record::Record, buffer); }    \
    uint16_t DeviceBaseKR5::Write##Name(const uint8_t *data) { return WriteWholeRecord(KR5Record::Record, data); }

// Each line defines a read and a write that leave out the directory argument, so LocateRecord
// receives the default from the declaration. The position records further down take a directory
// from the caller and pass it through.
KR5_RECORD_OPERATIONS(FuelConfig, FuelConfig)
KR5_RECORD_OPERATIONS(BoostConfig, BoostConfig)
KR5_RECORD_OPERATIONS(CrankConfig, CrankConfig)
KR5_RECORD_OPERATIONS(ClampConfig, ClampConfig)
KR5_RECORD_OPERATIONS(AuxConfig, AuxConfig)
KR5_RECORD_OPERATIONS(XformConfig, XformConfig)
KR5_RECORD_OPERATIONS(LooptrimConfig, LooptrimConfig)
KR5_RECORD_OPERATIONS(ThrottleCalibration, ThrottleCalibration)
KR5_RECORD_OPERATIONS(SpeedGearRecord, SpeedGearRecord)
KR5_RECORD_OPERATIONS(MapRecord, MapRecord)
KR5_RECORD_OPERATIONS(OptionConfig, OptionConfig)
KR5_RECORD_OPERATIONS(PressureConfig, PressureConfig)
KR5_RECORD_OPERATIONS(EngineTempConfig, EngineTempConfig)
KR5_RECORD_OPERATIONS(ConfigRecord7, ConfigRecord7)
KR5_RECORD_OPERATIONS(ChannelEnables, ChannelEnables)
KR5_RECORD_OPERATIONS(ConfigRecord9, ConfigRecord9)
KR5_RECORD_OPERATIONS(ConfigRecord10, ConfigRecord10)
KR5_RECORD_OPERATIONS(ConfigRecord11, ConfigRecord11)
KR5_RECORD_OPERATIONS(ConfigRecord12, ConfigRecord12)
KR5_RECORD_OPERATIONS(ConfigRecord13, ConfigRecord13)
KR5_RECORD_OPERATIONS(ConfigRecord14, ConfigRecord14)
KR5_RECORD_OPERATIONS(ConfigRecord15, ConfigRecord15)
KR5_RECORD_OPERATIONS(ConfigRecord16, ConfigRecord16)
KR5_RECORD_OPERATIONS(OptionRecord2, OptionRecord2)
KR5_RECORD_OPERATIONS(QuickShiftConfig, QuickShiftConfig)
KR5_RECORD_OPERATIONS(OptionRecord4, OptionRecord4)
KR5_RECORD_OPERATIONS(OptionRecord5, OptionRecord5)
KR5_RECORD_OPERATIONS(StartupFuelConfig, StartupFuelConfig)
KR5_RECORD_OPERATIONS(AccelPumpConfig, AccelPumpConfig)
#undef KR5_RECORD_OPERATIONS

#define KR5_POSITION_OPERATIONS(Name)                                                                              \
    uint16_t DeviceBaseKR5::Read##Name(uint8_t *directory, uint8_t *buffer)                                        \
    {                                                                                                              \
        return ReadWholeRecord(KR5Record::Name, buffer, directory);                                                \
    }                                                                                                              \
    uint16_t DeviceBaseKR5::Write##Name(uint8_t *directory, const uint8_t *data)                                   \
    {                                                                                                              \
        return WriteWholeRecord(KR5Record::Name, data, directory);                                                 \
    }

KR5_POSITION_OPERATIONS(PositionRecordA1)
KR5_POSITION_OPERATIONS(PositionRecordA2)
KR5_POSITION_OPERATIONS(PositionRecordA3)
KR5_POSITION_OPERATIONS(PositionRecordB1)
KR5_POSITION_OPERATIONS(PositionRecordB2)
KR5_POSITION_OPERATIONS(PositionRecordB3)
#undef KR5_POSITION_OPERATIONS

// Bytes 4-15 and 16-94 of the speed and gear record.
uint16_t DeviceBaseKR5::ReadSpeedCalibration(uint8_t *buffer)
{
    // The device still delivers all 95 bytes; 12 of them reach the buffer.
    return ReadRecord(KR5Record::SpeedGearRecord, 4, 12, buffer);
}

uint16_t DeviceBaseKR5::ReadGearCalibration(uint8_t *buffer)
{
    return ReadRecord(KR5Record::SpeedGearRecord, 16, 79, buffer);
}

uint16_t DeviceBaseKR5::WriteSpeedCalibration(const uint8_t *data)
{
    // A partial write, so it costs a read and a write of the full record and leaves the gear bytes
    // as the device held them.
    return WriteRecord(KR5Record::SpeedGearRecord, 4, 12, data);
}

uint16_t DeviceBaseKR5::WriteGearCalibration(const uint8_t *data)
{
    // Ends exactly at the record's last byte and keeps bytes 0-15. Because each partial write
    // reads the record afresh, writing speed and then gear calibration keeps both changes.
    return WriteRecord(KR5Record::SpeedGearRecord, 16, 79, data);
}

// ---------------------------------------------------------------- defaults

// The map transfers answer 26 themselves for a model that lacks them.
uint16_t DeviceBaseKR5::ReadMap(KR5Map &map) { return MapTransfer::ReadMap(*this, map); }
// Callbacks and their arguments are handed on unchanged, and the result is whatever the transfer
// returns.
uint16_t DeviceBaseKR5::WriteMap(KR5Map &map, KR5StatusCallback status, void *statusArgument,
                                 KR5CompletionCallback completion, void *completionArgument)
{
    return MapTransfer::WriteMap(*this, map, status, statusArgument, completion, completionArgument);
}
uint16_t DeviceBaseKR5::WriteMapData(KR5Map &map, KR5StatusCallback status, void *argument)
{
    return MapTransfer::WriteMapData(*this, map, status, argument);
}
uint16_t DeviceBaseKR5::UpdateFirmware(const uint8_t *, uint32_t, uint8_t, uint32_t, KR5ProgressCallback, void *,
                                       KR5StatusCallback, void *, KR5CompletionCallback, void *)
{
    return kNotSupported;
}
uint16_t DeviceBaseKR5::WriteProtectedBlock4(const uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::ClearMemoryBlock() { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadVersionRecord(uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadFirmwareVersion(uint8_t *) { return kNotSupported; }
// The answer is text and not a result code, so a caller has to compare strings to tell this
// default from a real version.
std::string DeviceBaseKR5::GetFirmwareVersionText() { return "26"; }
// UpdateFirmwareSteps needs this block both read and written, so a model that uses those steps has
// to supply both operations.
uint16_t DeviceBaseKR5::ReadInfoBlock(uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteInfoBlock(const uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::SendParameterValue(uint16_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteFuelConfigBoot(const uint8_t *, KR5StatusCallback, void *, KR5CompletionCallback, void *)
{
    return kNotSupported;
}
uint16_t DeviceBaseKR5::WriteConfigsBoot(const uint8_t *, const uint8_t *, const uint8_t *, const ChannelList &,
                                         KR5StatusCallback, void *, KR5CompletionCallback, void *)
{
    return kNotSupported;
}
uint16_t DeviceBaseKR5::ReadBoostConfigSlot(uint8_t *, int) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadStreamRecord(uint8_t *, uint32_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteStreamRecordAt(const uint8_t *, uint32_t) { return kNotSupported; }
// The reference parameters are left as they were, so a caller must check the result before using
// the address or the number.
uint16_t DeviceBaseKR5::ReadMapDirectoryAt(uint32_t, uint32_t &, int32_t &) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadMapDirectory(uint32_t &, int32_t &) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteMapDirectory(uint32_t, int32_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadTableHeader(uint32_t, uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadAxis(uint32_t, uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadTableData(uint32_t, uint32_t, uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteTableHeader(uint32_t, const uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteTableHeaders(uint32_t, const uint8_t *, uint32_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteAxis(uint32_t, const uint8_t *) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteAxes(uint32_t, const uint8_t *, uint32_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteTableData(uint32_t, uint32_t, const uint8_t *) { return kNotSupported; }
// Unlike the header, axis and data operations around it, this one does not refuse by itself: it
// passes the device to MapTransfer and returns the outcome from there.
uint16_t DeviceBaseKR5::WriteTable(uint32_t headerAddress, KR5Table &table, KR5StatusCallback status,
                                   void *statusArgument, KR5CompletionCallback completion, void *completionArgument)
{
    return MapTransfer::WriteTable(*this, headerAddress, table, status, statusArgument, completion, completionArgument);
}
uint16_t DeviceBaseKR5::ReadNotes(uint8_t *, uint32_t, uint32_t) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteNotes(const uint8_t *, uint32_t) { return kNotSupported; }
// The list is not cleared, so entries already in it are still there after this answer.
uint16_t DeviceBaseKR5::ReadChannelList(ChannelList &) { return kNotSupported; }
uint16_t DeviceBaseKR5::WriteChannelList(const ChannelList &) { return kNotSupported; }
uint16_t DeviceBaseKR5::ReadDeviceRecord(uint8_t *) { return kNotSupported; }
// The identity and GUID defaults answer 1 where their neighbours answer kNotSupported. Code that
// tests for non-zero, as UpdateFirmwareSteps does after ReadGUIDBlock, stops on either.
uint16_t DeviceBaseKR5::ReadIdentityBlock(uint8_t *) { return 1; }
uint16_t DeviceBaseKR5::WriteIdentityBlock(const uint8_t *) { return 1; }
uint16_t DeviceBaseKR5::ReadGUIDBlock(uint8_t *) { return 1; }
uint16_t DeviceBaseKR5::WriteGUIDBlock(const uint8_t *) { return 1; }
uint16_t DeviceBaseKR5::ReadGUID(uint8_t *) { return 1; }
// There is no result code here, so this 0.0 looks the same as a channel that really reads zero.
// ReadChannelValues does return a code, and its default leaves the value array untouched.
double DeviceBaseKR5::ReadChannelValue(uint8_t) { return 0.0; }
uint16_t DeviceBaseKR5::ReadChannelValues(const uint8_t *, double *, uint32_t) { return kNotSupported; }
bool DeviceBaseKR5::IsEngineRunning(uint8_t) { return false; }
bool DeviceBaseKR5::IsMapSwitchEnabled() { return false; }
bool DeviceBaseKR5::HasSecondPositionKind(const uint8_t *) { return false; }

// ---------------------------------------------------------------- shared pieces

double DeviceBaseKR5::DecodeRawValue(uint16_t valueType, const uint8_t *raw)
{
    // The size follows from the type, so raw must hold at least that many bytes. A null pointer, a
    // type without a size and an unknown element code all give 0.0, which a caller cannot tell
    // from a decoded zero.
    const uint32_t size = GetRawValueSize(valueType);
    if (!raw || size == 0)
        return 0.0;
    const std::span<const uint8_t> bytes(raw, size);
    double value = 0.0;
    switch (GetElementCode(valueType)) {
    // The getters return unsigned values, so the signed cases cast to the signed type of the same
    // width before widening to double. Without the cast, 0xFFFFFFFF would become 4294967295
    // instead of -1.
    case kElementS32: value = static_cast<int32_t>(GetU32LE(bytes, 0)); break;
    case kElementU32: value = GetU32LE(bytes, 0); break;
    case kElementS16: value = static_cast<int16_t>(GetU16LE(bytes, 0)); break;
    case kElementU16: value = GetU16LE(bytes, 0); break;
    case kElementS8: value = static_cast<int8_t>(raw[0]); break;
    case kElementU8:
    case kElementRaw1: value = raw[0]; break;
    case kElementRaw4: value = GetF32LE(bytes, 0); break;
    default: return 0.0;
    }
    // Applies to floating-point elements as well as integers: 1234 with exponent 2 gives 12.34,
    // and exponent 0 leaves the value as it is.
    return value / std::pow(10.0, GetDecimalExponent(valueType));
}

// The buffer must hold kNotesBytes whatever count and size say, because the whole block is read.
// The two arguments only decide where terminating zeros go.
uint16_t DeviceBaseKR5::ReadNotesAt(uint32_t address, uint8_t *buffer, uint32_t count, uint32_t size)
{
    if (!buffer)
        return kNoBufferGiven;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t result = ReadMemory(address, kNotesBytes, buffer);
    // Each note ends at its last byte; a count or size that reaches beyond
    // the three notes ends nothing outside them.
    for (uint64_t i = 0; size > 0 && i < count; ++i) {
        // With size 100, the notes end at bytes 99, 199 and 299. The ends rise with each step, so
        // the first one outside the block finishes the loop, however large count is.
        const uint64_t end = static_cast<uint64_t>(size) * (i + 1) - 1;
        if (end >= kNotesBytes)
            break;
        buffer[end] = 0;
    }
    return result;
}

uint16_t DeviceBaseKR5::WriteNotesAt(uint32_t address, const uint8_t *buffer, uint32_t length)
{
    if (!buffer)
        return kNoBufferGiven;
    // The full block is written each time. Shorter input is padded with zeros, which clears what
    // was left of older notes, and input beyond kNotesBytes is cut off.
    std::vector<uint8_t> notes(kNotesBytes, 0);
    std::memcpy(notes.data(), buffer, std::min(length, kNotesBytes));
    return WriteMemory(address, kNotesBytes, notes.data());
}

// Reads the count first and then exactly that many entries. A result of 0 does not mean a list was
// found: the caller has to look at present, and list is changed only when present becomes true.
uint16_t DeviceBaseKR5::ReadChannelListAt(uint32_t deviceAddress, ChannelList &list, bool &present)
{
    // Keeps the count and the entries from being separated by another thread that takes this lock.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    present = false;
    uint8_t countBytes[4] = {};
    if (const uint16_t result = ReadAt(deviceAddress, 4, countBytes))
        return result;
    // Read as signed, so a stored 0xFFFFFFFF becomes -1 and counts as no list, just like zero,
    // instead of as a huge number.
    const int32_t count = static_cast<int32_t>(GetU32LE(countBytes, 0));
    if (count < 1)
        return 0;
    // Checked before the buffer is sized, so a wrong count from the device cannot cause a huge
    // allocation or transfer.
    if (count > kMaxChannelListEntries)
        return kRefused;
    // The buffer keeps the four count bytes in front of the entries because the parser is given
    // both. For three entries it is 4 + 3 * kSize bytes, and the second read fetches 3 * kSize
    // from deviceAddress + 4.
    std::vector<uint8_t> bytes(4 + static_cast<size_t>(count) * ChannelListEntry::kSize, 0);
    std::memcpy(bytes.data(), countBytes, 4);
    if (ReadAt(deviceAddress + 4, static_cast<uint32_t>(bytes.size() - 4), bytes.data() + 4) != 0)
        return 0; // entries that cannot be read count as no list
    // Parsed into a local list, so bytes the parser rejects leave the caller's list unchanged.
    ChannelList read;
    if (!read.Read(bytes))
        return 0;
    list = read;
    present = true;
    return 0;
}

uint16_t DeviceBaseKR5::UpdateFirmwareSteps(const uint8_t *image, uint32_t length, uint8_t updateFlag,
                                            uint32_t fileLevel, KR5ProgressCallback progress, void *progressArgument,
                                            KR5StatusCallback status, void *statusArgument,
                                            KR5CompletionCallback completion, void *completionArgument)
{
    // Held for the whole update, including the completion call. A completion that waits for
    // another thread needing this lock would never return.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Reports the text and hands back the failing step's code, so each return below ends the
    // update with that code. The completion callback is not called on these paths.
    const auto fail = [&](const std::string &detail, uint16_t result) {
        ReportKR5Status(status, statusArgument, "Status: Error", detail);
        return result;
    };
    uint8_t guid[kGUIDBlockBytes] = {};
    uint8_t info[kInfoBlockBytes] = {};
    // Decides two things: whether the info block is read before or after entering the boot loader,
    // and how a failed exit is treated at the end.
    const bool tuningModule = m_deviceType == 2;

    if (tuningModule) {
        if (!IsConnected() || !IsVerified())
            return fail("Couldn't connect.", kNotOpen);
        ReportKR5Status(status, statusArgument, "Status: Updating", "Reading devCfg.");
        if (const uint16_t result = ReadGUIDBlock(guid))
            return fail("Failed getting GUID.", result);
        // For type 2 the info block is fetched while the device is still outside the boot loader;
        // the other branch reads it after the hash reset. Both branches read the GUID first, as
        // entering and leaving the boot loader need it.
        if (const uint16_t result = ReadInfoBlock(info))
            return fail("Failed to get devCfg.", result);
        if (const uint16_t result = EnterBootloader(guid, status, statusArgument))
            return fail("Could not jump to Bootloader.", result);
        // Checked again because ResetHash and the writes that follow need a connection after the
        // jump.
        if (!IsConnected())
            return fail("Couldn't connect.", kNotOpen);
        if (const uint16_t result = ResetHash(updateFlag))
            return fail("Failed to reset hash.", result);
    } else {
        if (const uint16_t result = ReadGUIDBlock(guid))
            return fail("Failed getting GUID.", result);
        if (const uint16_t result = EnterBootloader(guid, status, statusArgument))
            return fail("Could not jump to Bootloader.", result);
        if (!IsConnected())
            return fail("Couldn't connect.", kNotOpen);
        if (const uint16_t result = ResetHash(updateFlag))
            return fail("Failed to reset hash.", result);
        ReportKR5Status(status, statusArgument, "Status: Updating", "Writing devCfg.");
        if (const uint16_t result = ReadInfoBlock(info))
            return fail("Failed to get devCfg.", result);
    }
    // Replaces the first four bytes, low byte first, and keeps the rest as read from the device. A
    // level of 0x0102 is stored as 02 01 00 00.
    PutU32LE(info, 0, fileLevel);
    if (const uint16_t result = WriteInfoBlock(info))
        return fail("Failed to put devCfg.", result);

    ReportKR5Status(status, statusArgument, "Status: Updating", "Writing firmware.");
    if (const uint16_t result = WriteFirmwareImage(image, length, std::move(progress), progressArgument))
        return fail("Failed writing firmware.", result);
    ReportKR5Status(status, statusArgument, "Status: Success", "Wrote firmware successfully.");

    // For type 2 a failed exit does not stop the sequence: completion is called and the finished
    // status is sent, but the exit code is still returned. A caller therefore has to check the
    // result and not rely on the callbacks.
    const uint16_t exited = ExitBootloader(guid);
    if (exited != 0 && !tuningModule)
        return fail("Failed exiting bootloader.", exited);
    if (completion)
        completion(completionArgument);
    ReportKR5Status(status, statusArgument, "Status: Success", "Finished updating.");
    return exited;
}
