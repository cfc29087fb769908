/*
 * Turns device operations into numbered request and reply exchanges over the HID transport, and
 * builds memory, flash, firmware and boot loader procedures from them. RequestExact and RequestAny
 * hold m_requestLock from Send until the reply has come; the lock is recursive, so a procedure can
 * keep it over a whole row of requests. Results are 0 for success, otherwise a code from the
 * transport, from this code or from the device's status byte. Flash is erased by sector before it
 * is programmed. Opening and closing maintain the connection flags that the boot loader steps
 * depend on.
 */
#include "fuelmodule/DeviceBaseKR5.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <QCoreApplication>

#include "fuelmodule/ValueCoding.h"
#include "hardware/HIDDevices.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/trace/Trace.h"

namespace {

constexpr uint16_t kCmdReadMemory = 3;
constexpr uint16_t kCmdWriteMemory = 4;
constexpr uint16_t kCmdReadChannels = 5;
constexpr uint16_t kCmdReadFlash = 6;
constexpr uint16_t kCmdReadChannelChecked = 7;
constexpr uint16_t kCmdValue = 9;
constexpr uint16_t kCmdWriteStreamRecord = 11;
constexpr uint16_t kCmdStartStream = 12;
constexpr uint16_t kCmdStopStream = 13;
constexpr uint16_t kCmdStreamList = 15;
constexpr uint16_t kCmdBootloaderExit = 33;
constexpr uint16_t kCmdProgramFlash = 34;
constexpr uint16_t kCmdEraseSector = 35;
constexpr uint16_t kCmdBootloader = 39;
constexpr uint16_t kCmdReadDeviceBlock = 40;
constexpr uint16_t kCmdWriteDeviceBlock = 41;
constexpr uint16_t kCmdErrorRecord = 232;
constexpr uint16_t kCmdDeviceInfo = 234;
constexpr uint16_t kCmdResetHash = 256;
constexpr uint16_t kCmdFirmwarePage = 257;
constexpr uint16_t kCmdCommit = 0x5000;
constexpr uint16_t kCmdPrepare = 0x5001;
constexpr uint16_t kCmdEnterEdit = 0x5002;
constexpr uint16_t kCmdExitEdit = 0x5003;

// Results made on this side of the link; they travel in the same uint16_t as the status bytes that
// the device sends.
constexpr uint16_t kNoReply = 8;
constexpr uint16_t kMalformedReply = 14;
constexpr uint16_t kNoBuffer = 64;

constexpr uint32_t kFlashPauseMs = 10;

// Sector table: 0-7 and 22-26 are 4 KB, 8-21 are 32 KB.
int32_t SectorStartOf(int32_t sector)
{
    // The sector count itself is accepted as well, so that the start of sector + 1 is the end of a
    // sector even for the last one: 27 gives 0x78000 + 5 * 0x1000 = 0x7D000.
    if (sector < 0 || sector > DeviceBaseKR5::kFlashSectorCount)
        return -1;
    // At the borders both neighbouring formulas agree: sector 8 is 0x8000 and sector 22 is 0x78000
    // either way. Sector 9 gives 0x8000 + 0x8000 = 0x10000.
    if (sector <= 8)
        return sector * 0x1000;
    if (sector <= 22)
        return 0x8000 + (sector - 8) * 0x8000;
    return 0x78000 + (sector - 22) * 0x1000;
}

// Inverse of SectorStartOf for any address inside a sector: 0x12345 gives 8 + 0xA345 / 0x8000 = 9.
// The limits must change together with those of SectorStartOf.
int32_t SectorOf(uint32_t address)
{
    if (address >= DeviceBaseKR5::kFlashSectorsEnd)
        return -1;
    if (address < 0x8000)
        return static_cast<int32_t>(address / 0x1000);
    if (address < 0x78000)
        return static_cast<int32_t>(8 + (address - 0x8000) / 0x8000);
    return static_cast<int32_t>(22 + (address - 0x78000) / 0x1000);
}

// Builds the six bytes that open the payload of the memory, flash and firmware page requests;
// writers append their data behind them.
std::vector<uint8_t> AddressLength(uint32_t address, uint16_t length)
{
    ByteWriter w;
    w.U32(address);
    w.U16(length);
    return w.Take();
}

std::string Waited(uint32_t ms) { return "Waited " + std::to_string(ms) + " mS."; }

} // namespace

DeviceBaseKR5::DeviceBaseKR5()
{
    MessageFraming = 1;
    SeedRequestTags();
}

DeviceBaseKR5::~DeviceBaseKR5()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // The class name is spelled out because a destructor can no longer reach an override of a
    // derived class. The lock is released at the end of this body, before the mutex member itself
    // is destroyed.
    DeviceBaseKR5::CloseDevice();
}

void DeviceBaseKR5::SeedRequestTags() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void DeviceBaseKR5::SetBootloaderClock(BootloaderClock clock) { m_bootloaderClock = std::move(clock); }

// ---------------------------------------------------------------- requests

uint16_t DeviceBaseKR5::Send(uint16_t code, const std::vector<uint8_t> &payload)
{
    // Callers hold m_requestLock, which also protects the failure counter. The tag is a random
    // number from 0 to 32767. A failure is counted here, so the request functions return it
    // without counting it again.
    HID_COMMAND request;
    request.ReceiveTime = 0;
    request.ReportID = 0;
    request.Tag = static_cast<uint32_t>(std::rand() & 0x7FFF);
    request.Command = code;
    request.Payload = payload;
    const uint16_t result = SendCommand(request);
    if (result != 0)
        ++m_sendFailures;
    return result;
}

std::unique_lock<std::recursive_mutex> DeviceBaseKR5::TakeRequestLock()
{
    // Connects and configuration reads are long rows of requests on the
    // user-interface thread: the windows paint between them, and while the
    // module's task holds the device for an exchange of its own.
    LetEventsRunIfDue();
    // The mutex is recursive, so this succeeds at once when the thread already holds it for a
    // longer procedure.
    std::unique_lock<std::recursive_mutex> lock(m_requestLock, std::try_to_lock);
    // A thread that runs no event slices can simply block. The other kind must not, as the windows
    // would stop painting until the holder is done.
    if (lock.owns_lock() || !EventSlicesHere()) {
        if (!lock.owns_lock())
            lock.lock();
        return lock;
    }
    while (!lock.try_lock()) {
        LetEventsRunIfDue();
        // The short sleep keeps the polling loop from using a whole processor core while another
        // thread finishes its exchange.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

uint16_t DeviceBaseKR5::RequestExact(uint16_t code, const std::vector<uint8_t> &payload, uint8_t *reply,
                                     uint16_t replyLength, uint32_t waitMs)
{
    // One lock covers both sending and waiting; otherwise another thread could start its own
    // exchange between the two.
    const std::unique_lock<std::recursive_mutex> guard = TakeRequestLock();
    if (const uint16_t sent = Send(code, payload))
        return sent;
    // For replies whose length is known beforehand. Send failures and reply failures go into
    // separate counters, so a request adds to one of them at most.
    const uint16_t result = WaitReply(code, replyLength, reply, waitMs);
    if (result != 0)
        ++m_replyFailures;
    return result;
}

// For replies whose length varies, such as data on success and a lone status byte on refusal. The
// caller compares *replyLength with what it expects; replyLength must not be null, and it reads 0
// when sending fails.
uint16_t DeviceBaseKR5::RequestAny(uint16_t code, const std::vector<uint8_t> &payload, uint8_t *reply,
                                   uint32_t capacity, uint32_t *replyLength, uint32_t waitMs)
{
    const std::unique_lock<std::recursive_mutex> guard = TakeRequestLock();
    *replyLength = 0;
    if (const uint16_t sent = Send(code, payload))
        return sent;
    const uint16_t result = WaitReplyAny(code, replyLength, reply, capacity, waitMs);
    if (result != 0)
        ++m_replyFailures;
    return result;
}

uint16_t DeviceBaseKR5::RequestStatus(uint16_t code, const std::vector<uint8_t> &payload, uint32_t waitMs)
{
    uint8_t status = 0;
    const uint16_t result = RequestExact(code, payload, &status, 1, waitMs);
    // A transport failure takes precedence, because the status byte means something only after a
    // reply came. Zero therefore says that the exchange worked and that the device accepted the
    // request.
    return result != 0 ? result : status;
}

uint16_t DeviceBaseKR5::ReadMemoryChunk(uint32_t address, uint16_t length, std::vector<uint8_t> &data)
{
    data.clear();
    if (length == 0 || length > kReadChunkBytes)
        return kRefused;
    // One status byte precedes the data, so 16 data bytes need a buffer of 17. RequestAny is used
    // because a refusal comes back shorter than that.
    std::vector<uint8_t> reply(length + 1u, 0);
    uint32_t got = 0;
    const uint16_t result =
        RequestAny(kCmdReadMemory, AddressLength(address, length), reply.data(), reply.size(), &got, kReplyWaitMs);
    if (result != 0)
        return result;
    // Length 0 was refused above, so a complete reply has at least two bytes and a single byte
    // cannot be mistaken for one.
    if (got == 1)
        // A bare status byte; a bare 0 carries no data and is no success.
        return reply[0] != 0 ? reply[0] : kMalformedReply;
    if (got != reply.size())
        return kShortReply; // status and fewer data bytes than asked for
    if (reply[0] != 0)
        return reply[0];
    data.assign(reply.begin() + 1, reply.end());
    return 0;
}

// Callers split longer data; WriteMemory does so. Unlike the reads, transport codes are not passed
// on: a failed send becomes kNoReply and a failed wait kMalformedReply.
uint16_t DeviceBaseKR5::WriteMemoryChunk(uint32_t address, uint16_t length, const uint8_t *data)
{
    if (!data)
        return kNoBuffer;
    if (length > kReadChunkBytes)
        return kRefused;
    std::vector<uint8_t> payload = AddressLength(address, length);
    payload.insert(payload.end(), data, data + length);
    uint8_t reply[4] = {};
    uint32_t got = 0;
    // Send and WaitReplyAny are called directly here, without RequestAny, so the lock has to be
    // taken in this function and the failed reply counted by hand.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (Send(kCmdWriteMemory, payload) != 0)
        return kNoReply;
    if (WaitReplyAny(kCmdWriteMemory, &got, reply, sizeof reply, kReplyWaitMs) != 0) {
        ++m_replyFailures;
        return kMalformedReply;
    }
    if (got == 1)
        return reply[0];
    // A four-byte reply means success only when all its bytes are zero; the one-byte form above
    // carries the status itself.
    if (got == 4)
        return (reply[0] | reply[1] | reply[2] | reply[3]) == 0 ? 0 : kMalformedReply;
    return kMalformedReply;
}

uint16_t DeviceBaseKR5::ReadChannelsInto(const uint8_t *ids, uint32_t count, uint8_t *destination,
                                         uint32_t capacity)
{
    if (count == 0)
        return kRefused;
    if (!ids || !destination)
        return kNoBuffer;
    // The reply has no status byte, just the raw values, so its length must be worked out from the
    // type of each id. For a 2-byte and a 4-byte value it is 6.
    uint32_t expected = 0;
    for (uint32_t i = 0; i < count; ++i)
        expected += GetRawValueSize(GetChannelValueType(ids[i], m_deviceType));
    // The second limit comes from RequestExact, whose reply length is 16 bits wide.
    if (expected > capacity || expected > 0xFFFF)
        return kNoBuffer;
    const std::vector<uint8_t> payload(ids, ids + count);
    // Receiving into a buffer of its own leaves the caller's destination untouched when the
    // request fails.
    std::vector<uint8_t> reply(expected, 0);
    const uint16_t result = RequestExact(kCmdReadChannels, payload, reply.data(), static_cast<uint16_t>(expected),
                                         kReplyWaitMs);
    if (result == 0 && expected > 0)
        std::memcpy(destination, reply.data(), expected);
    return result;
}

uint16_t DeviceBaseKR5::ReadChannelsRaw(const uint8_t *ids, uint32_t count, std::vector<uint8_t> &values)
{
    values.clear();
    if (count == 0)
        return kRefused;
    if (!ids)
        return kNoBuffer;
    uint32_t expected = 0;
    for (uint32_t i = 0; i < count; ++i)
        expected += GetRawValueSize(GetChannelValueType(ids[i], m_deviceType));
    // At least one byte is allocated so that data() is not null when the expected size is 0;
    // ReadChannelsInto refuses a null destination. The true size is still what gets passed and
    // copied.
    std::vector<uint8_t> buffer(std::max<uint32_t>(expected, 1), 0);
    const uint16_t result = ReadChannelsInto(ids, count, buffer.data(), expected);
    if (result == 0)
        values.assign(buffer.begin(), buffer.begin() + expected);
    return result;
}

uint16_t DeviceBaseKR5::ReadFlashChunk(uint32_t address, uint16_t length, std::vector<uint8_t> &data)
{
    data.clear();
    if (length == 0 || length > kReadChunkBytes)
        return kRefused;
    std::vector<uint8_t> reply(length + 1u, 0);
    // The exact length is demanded, so a failed exchange of any kind is reported as kNoReply; only
    // a status byte in a full reply is passed on unchanged.
    if (RequestExact(kCmdReadFlash, AddressLength(address, length), reply.data(),
                     static_cast<uint16_t>(reply.size()), kReplyWaitMs) != 0)
        return kNoReply;
    if (reply[0] != 0)
        return reply[0];
    data.assign(reply.begin() + 1, reply.end());
    return 0;
}

uint16_t DeviceBaseKR5::ReadChannelChecked(uint8_t id, std::vector<uint8_t> &value)
{
    value.clear();
    const uint32_t size = GetRawValueSize(GetChannelValueType(id, m_deviceType));
    std::vector<uint8_t> reply(size + 1, 0);
    // Taken around RequestExact as well, so that the counter below is still changed under the lock
    // after the inner one is released.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t result =
        RequestExact(kCmdReadChannelChecked, {id}, reply.data(), static_cast<uint16_t>(reply.size()), kReplyWaitMs);
    if (result != 0)
        return result;
    // A refusal by the device counts as a reply failure here, although the exchange itself
    // succeeded.
    if (reply[0] != 0) {
        ++m_replyFailures;
        return reply[0];
    }
    value.assign(reply.begin() + 1, reply.end());
    return 0;
}

uint16_t DeviceBaseKR5::SendValueCommand(uint8_t selector, uint32_t value, uint8_t mode)
{
    ByteWriter w;
    w.U8(selector);
    w.U32(value);
    w.U8(mode);
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // No reply is awaited, so 0 means that the command was sent, not that the device acted on it.
    return Send(kCmdValue, w.Data());
}

uint16_t DeviceBaseKR5::WriteStreamRecord(uint16_t streamCode, const uint8_t *record, uint32_t channelCount)
{
    if (!record)
        return kNoBuffer;
    // The record is an 8-byte head followed by one byte per channel, cut at the record size. Five
    // channels give n = 13 and, with the stream code in front, a payload of 15 bytes. The caller's
    // record must hold at least n bytes.
    const uint32_t n = std::min<uint32_t>(8 + channelCount, kStreamRecordBytes);
    std::vector<uint8_t> payload(kStreamRecordBytes + 2, 0xFF);
    PutU16LE(payload, 0, streamCode);
    std::memcpy(payload.data() + 2, record, n);
    payload.resize(2 + n);
    uint8_t reply[kDeviceBlockBytes] = {};
    uint32_t got = 0;
    const uint16_t result = RequestAny(kCmdWriteStreamRecord, payload, reply, sizeof reply, &got, kReplyWaitMs);
    if (result != 0)
        return result;
    return reply[0];
}

uint16_t DeviceBaseKR5::StartStream(uint16_t streamCode)
{
    ByteWriter w;
    w.U16(streamCode);
    return RequestStatus(kCmdStartStream, w.Data(), kReplyWaitMs);
}

uint16_t DeviceBaseKR5::StopStream(uint16_t streamCode)
{
    ByteWriter w;
    w.U16(streamCode);
    return RequestStatus(kCmdStopStream, w.Data(), kReplyWaitMs);
}

uint16_t DeviceBaseKR5::ReadStreamList(uint8_t *destination, uint32_t capacity)
{
    if (!destination)
        return kNoBuffer;
    uint32_t got = 0;
    // The reply goes straight into the caller's buffer, and its length is not handed on.
    return RequestAny(kCmdStreamList, {}, destination, capacity, &got, kReplyWaitMs);
}

uint16_t DeviceBaseKR5::RequestBootloaderExit(const uint8_t *guid)
{
    if (!guid)
        return kNoBuffer;
    // Sends the request and nothing more; the flags and the closing of the connection are left to
    // ExitBootloader. The caller must supply kGUIDBytes readable bytes.
    return RequestStatus(kCmdBootloaderExit, std::vector<uint8_t>(guid, guid + kGUIDBytes), kReplyWaitMs);
}

uint16_t DeviceBaseKR5::RequestBootloader(const uint8_t *guid)
{
    if (!guid)
        return kNoBuffer;
    return RequestStatus(kCmdBootloader, std::vector<uint8_t>(guid, guid + kGUIDBytes), kReplyWaitMs);
}

uint16_t DeviceBaseKR5::ProgramFlashChunk(uint32_t address, uint16_t length, const uint8_t *data)
{
    if (!data)
        return kNoBuffer;
    if (length > kProgramChunkBytes)
        return kRefused;
    // Address and length first, then the data. The chunk has to lie in flash that was erased
    // before, which ProgramWindow leaves to its caller.
    std::vector<uint8_t> payload = AddressLength(address, length);
    payload.insert(payload.end(), data, data + length);
    uint8_t status = 0;
    if (RequestExact(kCmdProgramFlash, payload, &status, 1, kReplyWaitMs) != 0)
        return kNoReply;
    return status;
}

uint16_t DeviceBaseKR5::EraseSector(uint8_t sector)
{
    // Erasing has a reply time of its own, apart from the one used for ordinary requests.
    return RequestStatus(kCmdEraseSector, {sector}, kEraseWaitMs);
}

uint16_t DeviceBaseKR5::ReadDeviceBlock(uint8_t block, uint8_t *destination)
{
    if (!destination)
        return kNoBuffer;
    uint8_t reply[kDeviceBlockBytes] = {};
    uint32_t got = 0;
    const uint16_t result = RequestAny(kCmdReadDeviceBlock, {block}, reply, sizeof reply, &got, kBlockWaitMs);
    if (result != 0)
        return result;
    // A single byte is a status instead of a block and leaves the destination alone. In a reply
    // shorter than a block the missing bytes are copied as zeros, because the buffer starts
    // cleared.
    if (got == 1)
        return reply[0];
    std::memcpy(destination, reply, kDeviceBlockBytes);
    return 0;
}

uint16_t DeviceBaseKR5::WriteDeviceBlock(uint8_t block, const uint8_t *data, uint16_t length)
{
    if (!data && length > 0)
        return kNoBuffer;
    // A whole block is sent whatever the length: shorter data is filled up with zeros, which
    // overwrite what the block held there, and longer data is cut. Length 0 with a null pointer
    // sends a block of zeros.
    std::vector<uint8_t> payload(1 + kDeviceBlockBytes, 0);
    payload[0] = block;
    if (length > 0)
        std::memcpy(payload.data() + 1, data, std::min<uint32_t>(length, kDeviceBlockBytes));
    return RequestStatus(kCmdWriteDeviceBlock, payload, kBlockWaitMs);
}

uint16_t DeviceBaseKR5::ReadErrorRecord(uint8_t *destination)
{
    if (!destination)
        return kNoBuffer;
    uint8_t reply[kErrorRecordBytes] = {};
    uint32_t got = 0;
    const uint16_t result = RequestAny(kCmdErrorRecord, {}, reply, sizeof reply, &got, kReplyWaitMs);
    // A reply longer than the record and, below, a shorter one both end as kRefused; the
    // destination is written only for a record of exactly the right size.
    if (result == kLongReply)
        return kRefused;
    if (result != 0)
        return result;
    if (got != kErrorRecordBytes)
        return kRefused;
    std::memcpy(destination, reply, kErrorRecordBytes);
    return 0;
}

uint16_t DeviceBaseKR5::ReadDeviceInfo(uint8_t *destination)
{
    if (!destination)
        return kRefused;
    // The extra byte in front is the status and is left out of what the caller receives.
    uint8_t reply[1 + kDeviceInfoBytes] = {};
    const uint16_t result = RequestExact(kCmdDeviceInfo, {}, reply, sizeof reply, kReplyWaitMs);
    if (result != 0)
        return result;
    if (reply[0] != 0)
        return kRefused;
    std::memcpy(destination, reply + 1, kDeviceInfoBytes);
    return 0;
}

uint16_t DeviceBaseKR5::ResetHash(uint8_t argument) { return RequestStatus(kCmdResetHash, {argument}, kReplyWaitMs); }

uint16_t DeviceBaseKR5::WriteFirmwarePage(uint32_t address, uint16_t length, const uint8_t *data)
{
    if (!data)
        return kNoBuffer;
    // The device's page command is used with these two sizes only, so a caller pads a last,
    // partial page; WriteFirmwareSectors does.
    if (length != 256 && length != 512)
        return kRefused;
    std::vector<uint8_t> payload = AddressLength(address, length);
    payload.insert(payload.end(), data, data + length);
    uint8_t status = 0;
    if (RequestExact(kCmdFirmwarePage, payload, &status, 1, kReplyWaitMs) != 0)
        return kNoReply;
    return status;
}

uint16_t DeviceBaseKR5::CommitChanges()
{
    uint8_t reply[4] = {};
    const uint16_t result = RequestExact(kCmdCommit, {}, reply, sizeof reply, kReplyWaitMs);
    if (result != 0)
        return result;
    // The reply is four bytes long, and the result is the little-endian number in the first two:
    // bytes 0x0E 0x00 give 14.
    return GetU16LE(reply, 0);
}

uint16_t DeviceBaseKR5::PrepareChanges()
{
    uint8_t reply[4] = {};
    uint32_t got = 0;
    const uint16_t result = RequestAny(kCmdPrepare, {}, reply, sizeof reply, &got, kReplyWaitMs);
    if (result != 0)
        return result;
    return GetU16LE(reply, 0); // a shorter reply leaves the missing bytes zero
}

uint16_t DeviceBaseKR5::EnterEditMode() { return RequestStatus(kCmdEnterEdit, {}, kReplyWaitMs); }

uint16_t DeviceBaseKR5::ExitEditMode() { return RequestStatus(kCmdExitEdit, {}, kReplyWaitMs); }

uint16_t DeviceBaseKR5::ReceiveStreamFrame(uint8_t *frame, uint32_t *valueBytes)
{
    if (valueBytes)
        *valueBytes = 0;
    if (!frame)
        return kNoBuffer;
    // The caller presets the frame: bytes 1 and 2 hold the stream code to wait for, and byte 3
    // tells whether the messages begin with a 4-byte field. No request is sent, since the device
    // streams on its own after StartStream.
    const uint16_t code = GetU16LE(std::span<const uint8_t>(frame, kFrameRecordBytes), 1);
    uint8_t message[kFrameRecordBytes] = {};
    uint32_t got = 0;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    uint16_t result = WaitReplyAny(code, &got, message, sizeof message, kStreamWaitMs);
    if (result == kLongReply)
        result = 0; // a frame longer than the record keeps what fits
    if (result != 0) {
        ++m_replyFailures;
        return result;
    }
    uint32_t from = 0;
    // When byte 3 is set, the first four message bytes go to offset 4 and the values follow them;
    // otherwise offsets 4 to 7 keep what they held. A 12-byte message with byte 3 set thus gives 8
    // value bytes at offset 8.
    if (frame[3] != 0) {
        if (got < 4) {
            ++m_replyFailures;
            return kMalformedReply;
        }
        std::memcpy(frame + 4, message, 4);
        from = 4;
    }
    // Values start at offset 8 in either case, so at most kFrameRecordBytes - 8 of them fit. The
    // subtraction cannot wrap, because from is 4 only when at least four bytes arrived.
    const uint32_t n = std::min<uint32_t>(got - from, kFrameRecordBytes - 8);
    std::memcpy(frame + 8, message + from, n);
    if (valueBytes)
        *valueBytes = n;
    return 0;
}

// ---------------------------------------------------------------- memory and flash

int32_t DeviceBaseKR5::FlashSectorOfAddress(uint32_t address)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return SectorOf(address);
}

int32_t DeviceBaseKR5::FlashSectorStart(int32_t sector)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    return SectorStartOf(sector);
}

uint16_t DeviceBaseKR5::ReadMemory(uint32_t address, uint32_t length, uint8_t *destination)
{
    if (!destination)
        return kNoBuffer;
    // Held over all chunks, so that requests of other threads cannot fall between the parts of one
    // read.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Cleared first: after a failure the chunks already read are in place and the rest is zero.
    std::memset(destination, 0, length);
    std::vector<uint8_t> data;
    for (uint32_t done = 0; done < length;) {
        const uint16_t n = static_cast<uint16_t>(std::min(kReadChunkBytes, length - done));
        if (const uint16_t status = ReadMemoryChunk(address + done, n, data))
            return status;
        std::memcpy(destination + done, data.data(), n);
        done += n;
    }
    return 0;
}

uint16_t DeviceBaseKR5::WriteMemory(uint32_t address, uint32_t length, const uint8_t *source)
{
    if (!source)
        return kNoBuffer;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Stops at the first chunk that fails; the chunks before it stay written in the device.
    for (uint32_t done = 0; done < length;) {
        const uint16_t n = static_cast<uint16_t>(std::min(kReadChunkBytes, length - done));
        if (const uint16_t status = WriteMemoryChunk(address + done, n, source + done))
            return status;
        done += n;
    }
    return 0;
}

uint16_t DeviceBaseKR5::ReadFlash(uint32_t address, uint32_t length, uint8_t *destination)
{
    if (!destination)
        return kNoBuffer;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    std::memset(destination, 0, length);
    std::vector<uint8_t> data;
    for (uint32_t done = 0; done < length;) {
        const uint16_t n = static_cast<uint16_t>(std::min(kReadChunkBytes, length - done));
        if (const uint16_t status = ReadFlashChunk(address + done, n, data))
            return status;
        std::memcpy(destination + done, data.data(), n);
        done += n;
    }
    return 0;
}

uint16_t DeviceBaseKR5::ReadAt(uint32_t deviceAddress, uint32_t length, uint8_t *destination)
{
    // The flag bit chooses between memory and flash and is no part of the address, so it is
    // removed before either path uses it.
    const uint32_t address = deviceAddress & ~kMemoryAddressFlag;
    if (deviceAddress & kMemoryAddressFlag)
        return ReadMemory(address, length, destination);
    return ReadFlash(address, length, destination);
}

uint16_t DeviceBaseKR5::WriteAt(uint32_t deviceAddress, uint32_t length, const uint8_t *source)
{
    const uint32_t address = deviceAddress & ~kMemoryAddressFlag;
    if (deviceAddress & kMemoryAddressFlag)
        return WriteMemory(address, length, source);
    return WriteFlash(address, length, source);
}

// This class offers no flash write under this name; WriteFlashSectors holds the erase and program
// sequence.
uint16_t DeviceBaseKR5::WriteFlash(uint32_t, uint32_t, const uint8_t *) { return kNotSupported; }


uint16_t DeviceBaseKR5::WriteFirmwareImage(const uint8_t *, uint32_t, KR5ProgressCallback, void *)
{
    return kNotSupported;
}

uint16_t DeviceBaseKR5::WriteFirmwareSectors(const uint8_t *image, uint32_t length, KR5ProgressCallback progress,
                                             void *argument)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const bool tuningModule = m_deviceType == 2;
    const auto report = [&](double fraction) {
        if (progress)
            progress(argument, fraction);
    };
    // For type 2 progress 0 is reported even when the image is then refused as null; for the other
    // types the check comes first.
    if (tuningModule)
        report(0.0);
    if (!image)
        return kRefused;
    if (!tuningModule)
        report(0.0);

    // Sectors 12 to 26 run from 0x28000 to 0x7D000, which is 0x55000 bytes; sectors 11 to 14 run
    // from 0x20000 to 0x40000, which is 0x20000 bytes.
    const int32_t first = tuningModule ? 12 : 11;
    const int32_t last = tuningModule ? 26 : 14;
    const uint32_t base = static_cast<uint32_t>(SectorStartOf(first));
    const uint32_t sectorBytes = static_cast<uint32_t>(SectorStartOf(last + 1)) - base;
    if (length > sectorBytes) {
        // Pages beyond the image sectors would land on flash that was never
        // erased, or on the boot loader's own.
        Trace("DeviceBaseKR5::WriteFirmwareImage - image of " + std::to_string(length) +
              " bytes does not fit the image sectors");
        return kRefused;
    }
    // Erased bytes and image bytes weigh the same in the progress. An image that fills sectors 11
    // to 14 makes the total 0x40000, so the bar stands at one half when erasing is done.
    const double total = static_cast<double>(sectorBytes) + length;
    double done = 0;

    // All image sectors are erased before the first page is written, including those that a short
    // image does not reach.
    for (int32_t sector = first; sector <= last; ++sector) {
        if (const uint16_t result = EraseSector(static_cast<uint8_t>(sector)))
            return result;
        done += SectorStartOf(sector + 1) - SectorStartOf(sector);
        report(done / total);
    }

    std::vector<uint8_t> page(kProgramChunkBytes);
    for (uint32_t offset = 0; offset < length;) {
        const uint32_t remaining = length - offset;
        uint16_t pageBytes;
        const uint8_t *data;
        if (remaining > kProgramChunkBytes) {
            pageBytes = kProgramChunkBytes;
            data = image + offset;
        } else {
            // The last page is filled up with 0xFF, the value of erased flash. With 300 bytes left
            // a page of kProgramChunkBytes is sent, with 100 left one of 256, because
            // WriteFirmwarePage takes no other sizes.
            pageBytes = remaining >= 256 ? kProgramChunkBytes : 256;
            std::fill(page.begin(), page.end(), 0xFF);
            std::memcpy(page.data(), image + offset, remaining);
            data = page.data();
        }
        if (const uint16_t result = WriteFirmwarePage(base + offset, pageBytes, data))
            return result;
        // Advancing by the smaller number makes the loop end exactly at length, although a padded
        // page holds more bytes than remained.
        offset += std::min<uint32_t>(pageBytes, remaining);
        done += pageBytes;
        report(done / total);
    }
    return 0;
}

uint16_t DeviceBaseKR5::EraseSectors(int32_t first, int32_t last)
{
    // Both ends are included. A failure stops the loop, and the sectors before it are blank by
    // then.
    for (int32_t sector = first; sector <= last; ++sector)
        if (const uint16_t result = EraseSector(static_cast<uint8_t>(sector)))
            return result;
    return 0;
}

uint16_t DeviceBaseKR5::ProgramWindow(uint32_t start, const std::vector<uint8_t> &window, uint32_t pauseMs)
{
    // Programs chunk after chunk from the buffer and does not erase, so the sectors under the
    // window must be blank. A repeat has to erase them again first.
    for (uint32_t done = 0; done < window.size();) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(kProgramChunkBytes, window.size() - done));
        if (const uint16_t result = ProgramFlashChunk(start + done, n, window.data() + done))
            return result;
        done += n;
        if (pauseMs)
            Sleep(pauseMs);
    }
    return 0;
}

// Replaces any stretch of bytes although flash can be erased only by sector: read the touched
// sectors, erase them, lay the new bytes over the copy and program it back.
uint16_t DeviceBaseKR5::WriteFlashSectors(uint32_t address, uint32_t length, const uint8_t *source)
{
    if (!source)
        return kNoBuffer;
    // Has to come before the end address is worked out, as address + length - 1 would otherwise
    // point in front of the start.
    if (length == 0)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);

    // Firmware of the KR5 before build 23 expects a window that reaches one
    // byte short of the sector after the last byte written.
    bool legacyWindow = false;
    uint32_t pauseMs = 0;
    if (m_deviceType == 2) {
        pauseMs = kFlashPauseMs;
        uint8_t info[kDeviceInfoBytes] = {};
        // When the build number cannot be read, the older window is assumed.
        legacyWindow = ReadDeviceInfo(info) != 0 || GetU32LE(info, 8) < kExactWindowBuild;
    }

    // With both numbers bounded by the flash size, their sum cannot wrap around 32 bits. A sum
    // beyond the last sector is caught below, where the lookup gives -1.
    if (address >= kFlashSectorsEnd || length > kFlashSectorsEnd)
        return kRefused;
    const int32_t first = FlashSectorOfAddress(address);
    // Writing 0x1000 bytes at 0x2000 touches only sector 2 by the exact rule. By the legacy rule
    // the end 0x3000 falls into sector 3, and the window is 0x2000 - 1 = 0x1FFF bytes long.
    const int32_t last = FlashSectorOfAddress(legacyWindow ? address + length : address + length - 1);
    if (first < 0 || last < 0)
        return kRefused;
    const uint32_t windowStart = static_cast<uint32_t>(FlashSectorStart(first));
    uint32_t windowLength = static_cast<uint32_t>(FlashSectorStart(last + 1)) - windowStart;
    if (legacyWindow)
        windowLength -= 1;
    std::vector<uint8_t> window(windowLength, 0);

    std::vector<uint8_t> data;
    // The whole window is read before anything is erased, so a read failure returns with the flash
    // unchanged.
    for (uint32_t done = 0; done < windowLength;) {
        const uint16_t n = static_cast<uint16_t>(std::min(kReadChunkBytes, windowLength - done));
        if (const uint16_t status = ReadFlashChunk(windowStart + done, n, data))
            return status;
        std::memcpy(window.data() + done, data.data(), n);
        done += n;
        if (pauseMs)
            Sleep(pauseMs);
    }

    // From here until programming succeeds, the buffer is the only copy of the neighbouring bytes
    // in these sectors.
    if (const uint16_t result = EraseSectors(first, last))
        return result;
    // For address 0x2100 and window start 0x2000 the new bytes begin at 0x100. They fit the
    // shortened legacy window too, since there the end address itself lies inside the last sector.
    std::memcpy(window.data() + (address - windowStart), source, length);

    uint16_t result = ProgramWindow(windowStart, window, pauseMs);
    if (result != 0) {
        // The sectors hold neither the old nor the new bytes now: erase them
        // again and program the whole window once more from the buffer
        // before giving up.
        Trace("DeviceBaseKR5::WriteFlash - programming failed (" + std::to_string(result) + "), retrying");
        result = EraseSectors(first, last);
        if (result == 0)
            result = ProgramWindow(windowStart, window, pauseMs);
    }
    return result;
}

// ---------------------------------------------------------------- boot loader

uint16_t DeviceBaseKR5::BootloaderProductID() const
{
    // The type of the last opened device wins over the configured one; it survives CloseDevice, so
    // the answer stays right after the connection is gone.
    const int16_t type = m_connectedDeviceType != 0 ? m_connectedDeviceType : m_deviceType;
    return type == 2 ? kBootloaderProductKR5 : kBootloaderProductRLX;
}

uint32_t DeviceBaseKR5::BootloaderTick()
{
    // Only differences of these values are used, so a replacement clock may start anywhere.
    return m_bootloaderClock.TickMs ? m_bootloaderClock.TickMs() : GetTickCount();
}

void DeviceBaseKR5::BootloaderWait(uint32_t ms)
{
    // A supplied clock takes over the entire wait, events included.
    if (m_bootloaderClock.Wait) {
        m_bootloaderClock.Wait(ms);
        return;
    }
    // Sleep in short steps and let the user interface handle what arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Events are handled at least once, even for a wait of 0. Their handlers run inside this
        // call, while the caller may still hold m_requestLock.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Steps of at most 10 ms keep the windows responsive, and the last one is cut to the time
        // left.
        Sleep(static_cast<uint32_t>(std::min<long long>(left, 10)));
    }
}

void ReportKR5Status(const KR5StatusCallback &status, void *argument, const std::string &text,
                     const std::string &detail)
{
    if (status)
        status(argument, text, detail);
}

uint16_t DeviceBaseKR5::EnterBootloaderFrame(uint8_t *guid, const KR5StatusCallback &status, void *argument,
                                             const BootloaderFrameSteps &steps)
{
    // The waits after a failure leave the message on view and happen only when the steps ask for
    // them.
    const auto wait = [&](uint32_t ms) {
        if (steps.waitAfterFailure)
            BootloaderWait(ms);
    };
    // The identifier must be read while the device still runs its normal firmware: the request to
    // enter the boot loader carries it, and it later tells this device's boot loader from others.
    // It stays in guid for the caller's ExitBootloader.
    if (const uint16_t result = ReadGUIDBlock(guid)) {
        ReportKR5Status(status, argument, "Status: Error", "Failed getting GUID.");
        return result;
    }
    if (const uint16_t result = EnterBootloader(guid, status, argument)) {
        if (steps.enterFailureIsConnection) {
            Trace("Not Connected.");
            ReportKR5Status(status, argument, "Status: Error", "Failed connecting to bootloader.");
        } else {
            ReportKR5Status(status, argument, "Status: Error", "Could not jump to Bootloader.");
        }
        wait(steps.enterFailWaitMs);
        return result;
    }
    // Checked again after success, because the connection flag is what the following steps of an
    // update rely on.
    if (!IsConnected()) {
        if (steps.enterFailureIsConnection)
            Trace("Not Connected.");
        ReportKR5Status(status, argument, "Status: Error", "Failed connecting to bootloader.");
        wait(steps.connectFailWaitMs);
        return kNotOpen;
    }
    return 0;
}

// An open handle alone is not enough; once the read thread has ended, no reply can arrive.
bool DeviceBaseKR5::TransportAlive() const { return IsOpen() && IsReadThreadRunning(); }

std::string DeviceBaseKR5::IdentifyBootloader(const std::vector<HIDDeviceInfo> &present, const uint8_t *guid)
{
    // Several boot loaders: only the one that answers with the identifier of
    // the device that was asked to enter it may be programmed.
    // A single boot loader is taken unless it answers with another device's
    // identifier: one left waiting by an earlier, unfinished update can be
    // on the bus before this device's own arrives.
    std::vector<std::string> paths;
    for (const HIDDeviceInfo &info : present)
        paths.push_back(info.DevicePath);
    // The same devices in the same order failed last time, so they are not opened again on each
    // search step. A device that appears or leaves changes the list and starts a new check.
    if (paths == m_unidentifiedPaths)
        return {};
    std::string chosen;
    int matches = 0;
    for (const HIDDeviceInfo &info : present) {
        uint8_t found[kGUIDBytes] = {};
        const bool answered = OpenPath(info.DevicePath) == 0 && ReadGUID(found) == 0;
        // One that answers must return the wanted identifier; one that stays silent is accepted
        // only when it is alone. Of two devices, one matching and one silent, the matching one is
        // chosen.
        if (answered ? std::memcmp(found, guid, kGUIDBytes) == 0 : present.size() == 1) {
            chosen = info.DevicePath;
            ++matches;
        }
        // Each candidate is closed again, also the chosen one, because only one can be open at a
        // time; the caller reopens the returned path.
        CloseDevice();
    }
    if (matches != 1) {
        Trace("DeviceBaseKR5::EnterBootloader - " + std::to_string(present.size()) +
              (present.size() == 1 ? " bootloader present, of another device"
                                   : " bootloaders present, none identified as this device"));
        m_unidentifiedPaths = paths;
        return {};
    }
    return chosen;
}

uint16_t DeviceBaseKR5::EnterBootloader(const uint8_t *guidBlock, KR5StatusCallback status, void *argument)
{
    if (!guidBlock)
        return kNoBuffer;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t productId = BootloaderProductID();

    // A failed request does not end the call: the search below still runs and can find a boot
    // loader that is already on the bus. Closing is needed on success, because the device returns
    // under another product id.
    if (RequestBootloader(guidBlock) == 0) {
        m_inBootloader = 1;
        CloseDevice();
    }
    ReportKR5Status(status, argument, "Status: Searching", "Waiting for device response.");

    // Forgets the rejected list of an earlier call, so the first pass checks whatever is present.
    m_unidentifiedPaths.clear();
    const uint32_t start = BootloaderTick();
    uint32_t elapsed = 0;
    bool connected = false;
    // Runs at least one pass and looks at the time limit only at its end, so settling and
    // verifying can carry a pass beyond kBootloaderSearchMs.
    for (;;) {
        const std::vector<HIDDeviceInfo> present = EnumerateHIDDevices(productId);
        if (!present.empty()) {
            ReportKR5Status(status, argument, "Status: Bootloader found", "Verifying connection.");
            BootloaderWait(kBootloaderSettleMs);
            const std::string path = IdentifyBootloader(present, guidBlock);
            if (!path.empty() && OpenPath(path) == 0) {
                // The link has to stay up for the whole verification time, as a device that is
                // still restarting can open and drop out again. A lost link ends the loop early,
                // and the search goes on.
                for (uint32_t waited = kBootloaderStepMs; waited <= kBootloaderVerifyMs && TransportAlive();
                     waited += kBootloaderStepMs) {
                    BootloaderWait(kBootloaderStepMs);
                    ReportKR5Status(status, argument, "Status: Verifying bootloader", Waited(waited));
                }
                if (TransportAlive()) {
                    connected = true;
                } else {
                    CloseDevice();
                }
            }
        }
        elapsed = BootloaderTick() - start; // unsigned: a wrapped tick count still gives the span
        if (connected)
            break;
        ReportKR5Status(status, argument, "Status: Searching", Waited(elapsed));
        if (elapsed >= kBootloaderSearchMs)
            break;
        BootloaderWait(kBootloaderStepMs);
    }

    if (connected) {
        ReportKR5Status(status, argument, "Status: Connected to bootloader", Waited(elapsed));
        return 0;
    }
    // The connection is closed by now if the request was accepted, and m_inBootloader keeps its 1.
    ReportKR5Status(status, argument, "Status: Failed connecting to bootloader", Waited(elapsed));
    return kRefused;
}

uint16_t DeviceBaseKR5::ExitBootloader(const uint8_t *guidBlock)
{
    if (!guidBlock)
        return kNoBuffer;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t result = RequestBootloaderExit(guidBlock);
    if (result == 0) {
        m_inBootloader = 0;
        // Remembered across the close: the next successful open moves this mark into
        // m_restartedFromBootloader, which tells that the device has just come back from its boot
        // loader.
        m_leftBootloader = 1;
        CloseDevice();
    }
    return result;
}

// ---------------------------------------------------------------- opening and closing

uint16_t DeviceBaseKR5::OpenPath(const std::string &path)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t closed = Close();
    // Opening is skipped when closing failed, so at most one of the two codes is non-zero and the
    // OR below returns it unchanged.
    const uint16_t opened = closed == 0 ? Open(path, 0) : 0;
    if (closed != 0 || opened != 0) {
        Close();
        m_verified = 0;
        return closed | opened;
    }
    m_connected = 1;
    m_connectedDeviceType = m_deviceType;
    // The mark is handed over once: a second open without another ExitBootloader sets the flag to
    // 0.
    m_restartedFromBootloader = m_leftBootloader;
    m_leftBootloader = 0;
    // A failed check does not fail the open; it shows only in m_verified.
    m_verified = CheckDevice() == 0 ? 1 : 0;
    return 0;
}

uint16_t DeviceBaseKR5::OpenDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t closed = Close();
    // Like OpenPath, but through the transport's Reopen, which takes no path from here.
    const uint16_t opened = closed == 0 ? Reopen() : 0;
    if (closed != 0 || opened != 0) {
        Close();
        m_connected = 0;
        m_verified = 0;
        return closed | opened;
    }
    m_connected = 1;
    m_connectedDeviceType = m_deviceType;
    m_restartedFromBootloader = m_leftBootloader;
    m_leftBootloader = 0;
    m_verified = CheckDevice() == 0 ? 1 : 0;
    return 0;
}

uint16_t DeviceBaseKR5::CloseDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // m_leftBootloader and m_connectedDeviceType are kept on purpose of the callers:
    // ExitBootloader sets the first just before closing, and BootloaderProductID reads the second
    // afterwards. The result of Close is dropped, so 0 is returned in every case.
    m_connected = 0;
    m_verified = 0;
    m_restartedFromBootloader = 0;
    Close();
    return 0;
}

uint16_t DeviceBaseKR5::CheckDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // Accepts whatever was opened, so with this version each successful open sets m_verified to 1.
    return 0;
}
