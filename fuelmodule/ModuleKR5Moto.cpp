/*
 * Runs the single live stream of a KR5 module and the vehicle-bus channels that feed it. On each
 * task pass UpdateThread drains pending frames using the codes and record of the last set-up, then
 * SetUpStream replaces both when a rebuild is due. ReceiveFrames matches values to channels by
 * position alone, so m_activeCodes, m_activeCount and the record's ids must stay in the same
 * order. The same codes decide in EnabledAtConnect which channels a later connect switches on
 * again.
 */
#include "fuelmodule/ModuleKR5Moto.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/ModuleIds.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

constexpr uint16_t kDeviceTypeKR5 = 2;
// The vehicle-bus engine temperature: read from the vehicle at every stream set-up.
constexpr uint8_t kBusEngineTempByte = 10;
constexpr uint8_t kBusEngineTempBit = 2;

// Byte and bit of a vehicle-bus code in the channel enable record.
bool BusEnableBit(uint32_t code, uint32_t &byte, uint32_t &bit)
{
    const uint32_t kind = GetChannelKind(code);
    if (kind < ModuleKR5Moto::kFirstBusCode || kind > ModuleKR5Moto::kLastBusCode)
        return false;
    // Bits are counted from byte 10 upward: code 0xF00021 has offset 10 and so lands in byte 11,
    // bit 2. The last bus code has offset 16, which is byte 12, bit 0.
    const uint32_t offset = kind - ModuleKR5Moto::kFirstBusCode;
    byte = 10 + offset / 8;
    bit = offset % 8;
    return true;
}

} // namespace

SmartPointer<IUSBModuleFactory> NewKR5MotoFactory()
{
    return SmartPointer<IUSBModuleFactory>(
        new KR5MotoFactory(kMakerVendorID, kKR5MotoProductIDs, std::size(kKR5MotoProductIDs)));
}

ModuleKR5Moto::ModuleKR5Moto()
    : KR5ModuleHost(*this, {kModuleKind, "KR5", kRegistryKey, "ModuleMoto", kMaxChannels, kSlotCapacity, false, true,
                            true})
{
}

ModuleKR5Moto::~ModuleKR5Moto() { Disconnect(); }

bool ModuleKR5Moto::IsVehicleBusCode(uint32_t code)
{
    const uint32_t kind = GetChannelKind(code);
    return kind >= kFirstBusCode && kind <= kLastBusCode;
}

bool ModuleKR5Moto::IsActiveCode(uint32_t code) const
{
    // Only the first m_activeCount entries are current; those behind them may be left from a
    // longer set-up. The clamp keeps a negative or too large count inside the array.
    const auto end = m_activeCodes.begin() + std::min<size_t>(size_t(std::max(m_activeCount, 0)), m_activeCodes.size());
    return std::find(m_activeCodes.begin(), end, code) != end;
}

// ---------------------------------------------------------------- connecting

// The code that stands first in the stream list; 0 when the list is empty.
uint16_t ModuleKR5Moto::FirstStreamCode() const
{
    return StreamCount() > 0 ? StreamCode(0) : 0;
}

uint16_t ModuleKR5Moto::ReadConfiguration()
{
    auto list = std::make_unique<ChannelList>();
    uint16_t result = ReadChannelList(*list);
    // The list is kept even when the read failed; the status is what ends the connect.
    m_channelList = std::move(list);
    if (result != 0)
        return result;

    if ((result = ReadStreams()) != 0)
        return result;
    return StopStream(FirstStreamCode());
}

bool ModuleKR5Moto::EnabledAtConnect(uint32_t code)
{
    // On the first connect the bus channels stay off and the other loggable ones go on. Later only
    // codes that were streamed last come back, bus codes among them.
    const bool firstTime = !m_hasBeenConnected && !IsVehicleBusCode(code);
    return !IsChannelCodeNoLog(code) && (firstTime || IsActiveCode(code));
}

uint16_t ModuleKR5Moto::ShowErrors(QWidget *owner) { return GetFuelModuleUI().ShowErrors(*this, *this, owner); }

bool ModuleKR5Moto::HasErrorStatus() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::ErrorStatus); }

uint16_t ModuleKR5Moto::ClearErrors(QWidget *)
{
    if (DeviceBaseKR5::IsConnected() && IsVerified()) {
        PrepareChanges(); // statuses not consulted
        CommitChanges();
    }
    // The result is 0 whether or not a device was there to take the pair of calls.
    return 0;
}

// ---------------------------------------------------------------- the task

bool ModuleKR5Moto::UpdateThread()
{
    // Returning true without work keeps the task alive until a verified device and a channel list
    // exist.
    if (!m_connectedHost || !DeviceBaseKR5::IsConnected() || !IsVerified() || !m_channelList)
        return true;
    m_values.assign(size_t(m_channelList->Count()), std::nan(""));
    const bool rebuild = TakeRebuild();
    const bool listed = rebuild && ReadStreams() == 0;
    if (listed)
        StopStream(FirstStreamCode());

    // Has to come before SetUpStream, which overwrites the codes these frames were made with.
    ReceiveFrames();

    if (rebuild && !listed)
        StreamSetUpEnded(false);
    else if (rebuild && StreamCount() > 0)
        SetUpStream();
    return true;
}

void ModuleKR5Moto::ReceiveFrames()
{
    std::memset(m_frame, 0, sizeof m_frame);
    // Before the first set-up there is no record, so the layout of a frame is unknown and nothing
    // is received.
    if (StreamCount() == 0 || m_streamRecords.size() < kStreamRecordBytes)
        return;
    const uint16_t code = FirstStreamCode();
    m_frame[0] = m_streamRecords[3] & 0x3F;
    m_frame[1] = static_cast<uint8_t>(code);
    m_frame[2] = static_cast<uint8_t>(code >> 8);
    m_frame[3] = m_streamRecords[3] & 0x80;
    // Limited by m_activeCount so that the lookups below stay within the current codes: a header
    // count of 32 with 5 active codes decodes 5 values.
    const int32_t n = std::min<int32_t>(m_frame[0], m_activeCount);
    const bool stamped = m_frame[3] != 0;

    std::vector<uint16_t> types(size_t(std::max(n, 0)), 0);
    for (int32_t i = 0; i < n; ++i)
        types[size_t(i)] = GetChannelValueType(m_channelList->IdOfCode(m_activeCodes[size_t(i)]), kDeviceTypeKR5);
    std::vector<double> decoded(types.size(), 0.0);

    uint32_t valueBytes = 0;
    while (ReceiveStreamFrame(m_frame, &valueBytes) == 0) {
        DecodeKR5FrameValues(m_frame + kKR5RecordHeaderBytes, valueBytes, types.data(), n, decoded.data());
        // With a single stream, the values start at position 0 of the active codes.
        TakeFrameValues(m_frame, stamped, 0, decoded, false);
    }
}

void ModuleKR5Moto::SetUpStream()
{
    // The channels could not be collected; the old codes stay in use and the flag makes the next
    // pass try again.
    if (!FindOwnChannels("ModuleKR5Moto::UpdateThread")) {
        m_rebuild = true;
        return;
    }

    // Every channel Enabled or in use is streamed; the records hold at most
    // 255 ids, more are not streamed.
    m_activeCount = 0;
    for (GenericChannel *channel = m_ownChannels.First(); channel; channel = m_ownChannels.Next()) {
        if (m_activeCount >= int32_t(m_activeCodes.size()))
            break;
        std::lock_guard<GenericChannel> guard(*channel);
        if (channel->IsActive() || channel->IsInUse())
            m_activeCodes[size_t(m_activeCount++)] = channel->ChanID.ParamID;
    }

    // A failure does not return at once: the enable record is still updated, and the failed set-up
    // is reported after it.
    const uint16_t listed = ReadStreams();
    if (listed == 0)
        StopStream(FirstStreamCode());

    m_streamRecords.assign(size_t(StreamCount()) * kStreamRecordBytes, 0xFF);
    uint8_t *record = m_streamRecords.empty() ? nullptr : m_streamRecords.data();
    // The count is cut to the slot capacity: 40 active codes are announced as 32.
    if (record)
        InitKR5StreamRecord(record, 0, static_cast<uint8_t>(kPeriodMs),
                            static_cast<uint8_t>(std::min<int32_t>(m_activeCount, m_slotCapacity)));

    if (m_core) {
        // Tried, as in FindOwnChannels: the task holds the device here.
        ThreadSafeGuard core(*m_core, "ModuleKR5Moto::UpdateThread", 1);
        // Waiting for the core here could block against a thread that holds it and wants the
        // device, so the set-up is put off to the next pass.
        if (!core) {
            m_rebuild = true;
            return;
        }
        uint8_t enables[kEnableRecordBytes] = {};
        ReadChannelEnables(enables); // failures of the enable record are ignored
        // Bytes 0 to 9 go back as they were read; the bus bits from byte 10 on are built anew,
        // which switches off channels no longer streamed.
        std::memset(enables + 10, 0, 4);
        // Set whether or not a channel asks for it; it is the bit BusEnableBit gives for code
        // 0xF00019.
        enables[kBusEngineTempByte] |= 1u << kBusEngineTempBit;
        for (int32_t i = 0; i < m_activeCount; ++i) {
            uint32_t byte = 0;
            uint32_t bit = 0;
            if (BusEnableBit(m_activeCodes[size_t(i)], byte, bit))
                enables[byte] |= static_cast<uint8_t>(1u << bit);
            // Slot i takes the id of active code i, the order ReceiveFrames relies on.
            if (record)
                record[kKR5RecordHeaderBytes + i] = m_channelList->IdOfCode(m_activeCodes[size_t(i)]);
        }
        WriteChannelEnables(enables);
    }

    if (listed != 0) {
        StreamSetUpEnded(false);
        return;
    }
    if (!record)
        return;
    const uint16_t code = FirstStreamCode();
    // The order matters: the stream is stopped before its record is changed, and started only
    // after the record is committed. The first failure skips the remaining calls and reports
    // false.
    StreamSetUpEnded(StopStream(code) == 0 && WriteStreamRecord(code, record, m_slotCapacity) == 0 &&
                     CommitChanges() == 0 && StartStream(code) == 0);
}
