#include "fuelmodule/ModuleKR5Moto.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "core/KVThreads.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/ModuleIds.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"

namespace {

constexpr uint32_t kNoCode = ChannelList::kNoCode;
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
    : m_threads(std::make_unique<KVThreads>()), m_core(GetCore()), m_token(NewIdentityToken())
{
}

ModuleKR5Moto::~ModuleKR5Moto()
{
    Disconnect();
    m_threads->StopAll();
    m_threads.reset();
    if (m_core) {
        if (ThreadSafeGuard core(*m_core, "ModuleKR5Moto::~ModuleKR5Moto"); core)
            RetireChannels(false, false);
    }
    m_ownChannels.Clear(false);
}

uint16_t ModuleKR5Moto::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

bool ModuleKR5Moto::IsVehicleBusCode(uint32_t code)
{
    const uint32_t kind = GetChannelKind(code);
    return kind >= kFirstBusCode && kind <= kLastBusCode;
}

bool ModuleKR5Moto::IsActiveCode(uint32_t code) const
{
    const auto end = m_activeCodes.begin() + std::min<size_t>(size_t(std::max(m_activeCount, 0)), m_activeCodes.size());
    return std::find(m_activeCodes.begin(), end, code) != end;
}

// ---------------------------------------------------------------- registry

void ModuleKR5Moto::ReadConnectedFlag()
{
    bool flag = false;
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kRegistryKey, true) && registry.ValueExists(kConnectedValue))
            flag = registry.ReadBool(kConnectedValue);
    } catch (const std::exception &) {
        flag = false; // a value of another type counts as never connected
    }
    m_hasBeenConnected = flag ? 1 : 0;
}

void ModuleKR5Moto::WriteConnectedFlag()
{
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kRegistryKey, true))
            registry.WriteBool(kConnectedValue, m_hasBeenConnected != 0);
    } catch (const std::exception &) {
    }
}

// ---------------------------------------------------------------- connecting

int ModuleKR5Moto::StreamCount() const { return std::min<int>(m_streamList[0], kMaxStreams); }

// The code that stands first in the stream list; 0 when the list is empty.
uint16_t ModuleKR5Moto::FirstStreamCode() const
{
    return StreamCount() > 0 ? static_cast<uint16_t>(m_streamList[1] | m_streamList[2] << 8) : 0;
}

uint16_t ModuleKR5Moto::ReadStreams()
{
    std::memset(m_streamList, 0, sizeof m_streamList);
    const uint16_t result = ReadStreamList(m_streamList, sizeof m_streamList);
    if (result != 0)
        std::memset(m_streamList, 0, sizeof m_streamList);
    return result;
}

uint16_t ModuleKR5Moto::Connect()
{
    ReadConnectedFlag();
    if (IsConnected())
        Disconnect();

    uint16_t result = OpenDevice();
    if (result == 0) {
        Sleep(kOpenSettleMs);
        uint8_t guid[kGUIDBytes] = {};
        result = ReadGUID(guid);
        if (result == 0) {
            ByteReader in(guid, sizeof guid);
            const uint32_t w0 = in.U32(), w1 = in.U32(), w2 = in.U32(), w3 = in.U32();
            m_source.SetWords(w0, w1, w2, w3);
        }
    }
    if (result != 0)
        return result;

    if (m_activeCodes.empty())
        m_activeCodes.assign(kActiveCodeCapacity, 0);
    auto list = std::make_unique<ChannelList>();
    result = ReadChannelList(*list);
    m_channelList = std::move(list);
    if (result != 0)
        return result;

    if ((result = ReadStreams()) != 0)
        return result;
    if ((result = StopStream(FirstStreamCode())) != 0)
        return result;

    m_streamRecords.assign(size_t(StreamCount()) * kStreamRecordBytes, 0xFF);
    if (StreamCount() > 0)
        InitKR5StreamRecord(m_streamRecords.data(), 2, static_cast<uint8_t>(m_period), 0);

    if (m_core) {
        ThreadSafeGuard core(*m_core, "ModuleKR5Moto::Connect");
        ChannelFactory *factory = core ? m_core->GetChannelFactory() : nullptr;
        if (factory) {
            std::lock_guard<ChannelFactory> guard(*factory);
            const KVGUID noSource;
            for (const ChannelListEntry &entry : m_channelList->Entries()) {
                if (entry.code == kNoCode)
                    continue;
                GenericChannel *channel = factory->CreateChannel();
                std::lock_guard<GenericChannel> channelGuard(*channel);
                FillKR5Channel(*channel, entry.code, kModuleKind, static_cast<uint16_t>(m_instance), noSource, m_token);
                const bool firstTime = !m_hasBeenConnected && !IsVehicleBusCode(entry.code);
                channel->SetActive(!IsChannelCodeNoLog(entry.code) && (firstTime || IsActiveCode(entry.code)));
            }
            if (MessageHandler *messages = m_core->GetMessageHandler())
                messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        }
    }

    // A module back from its boot loader may have restarted its counter.
    m_frameClock.Anchor();
    m_rebuild = true;
    m_connectedHost = 1;
    m_hasBeenConnected = 1;
    m_taskId = m_threads->AddThread(kPeriodMs, "ModuleMoto", false, &ModuleKR5Moto::UpdateThread, this);
    return 0;
}

// Retires this host's channels: one filter per channel-list entry (kind,
// code and token), or one with only the token. Factory lock taken here.
void ModuleKR5Moto::RetireChannels(bool perCode, bool announce)
{
    ChannelFactory *factory = m_core->GetChannelFactory();
    if (!factory)
        return;
    std::lock_guard<ChannelFactory> guard(*factory);
    ChannelID filter;
    filter.FileKey = m_token;
    if (perCode && m_channelList) {
        filter.Kind = kModuleKind;
        for (const ChannelListEntry &entry : m_channelList->Entries()) {
            filter.ParamID = entry.code;
            factory->RetireMatching(filter, 0);
        }
    } else {
        factory->RetireMatching(filter, 0);
    }
    if (announce)
        if (MessageHandler *messages = m_core->GetMessageHandler())
            messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

uint16_t ModuleKR5Moto::Disconnect()
{
    if (m_taskId != 0) {
        m_threads->RemoveThread(m_taskId);
        m_taskId = 0;
    }
    m_ownChannels.Clear(false);
    if (m_channelList && m_core) {
        if (ThreadSafeGuard core(*m_core, "ModuleKR5Moto::Disconnect"); core)
            RetireChannels(true, true);
    }
    if (DeviceBaseKR5::IsConnected())
        StopStream(FirstStreamCode());
    m_connectedHost = 0;
    CloseDevice();
    WriteConnectedFlag();
    return 0;
}

uint16_t ModuleKR5Moto::Reconnect()
{
    Disconnect();
    return Connect();
}

uint16_t ModuleKR5Moto::CheckLog(bool *usable)
{
    if (usable)
        *usable = true;
    return 0;
}

uint16_t ModuleKR5Moto::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

uint16_t ModuleKR5Moto::ShowInfo(QWidget *owner) { return GetFuelModuleUI().ShowInfo(*this, *this, owner); }
uint16_t ModuleKR5Moto::ShowConfig(QWidget *owner) { return GetFuelModuleUI().ShowConfig(*this, *this, owner); }
uint16_t ModuleKR5Moto::Calibrate(QWidget *owner) { return GetFuelModuleUI().Calibrate(*this, *this, owner); }
uint16_t ModuleKR5Moto::UpdateFirmware(QWidget *owner)
{
    return GetFuelModuleUI().UpdateFirmware(*this, *this, owner);
}
uint16_t ModuleKR5Moto::ShowErrors(QWidget *owner) { return GetFuelModuleUI().ShowErrors(*this, *this, owner); }

bool ModuleKR5Moto::HasInfo() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Info); }
bool ModuleKR5Moto::HasConfig() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Config); }
bool ModuleKR5Moto::HasCalibration() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Calibration); }
bool ModuleKR5Moto::HasFirmwareUpdate()
{
    return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::FirmwareUpdate);
}
bool ModuleKR5Moto::HasErrorStatus() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::ErrorStatus); }

uint16_t ModuleKR5Moto::ClearErrors(QWidget *)
{
    if (DeviceBaseKR5::IsConnected() && IsVerified()) {
        PrepareChanges(); // statuses not consulted
        CommitChanges();
    }
    return 0;
}

void ModuleKR5Moto::ChannelsChanged()
{
    if (m_connectedHost && DeviceBaseKR5::IsConnected() && IsVerified())
        m_rebuild = true;
}

bool ModuleKR5Moto::IsConnected()
{
    return m_connectedHost && DeviceBaseKR5::IsConnected() && IsVerified();
}

uint32_t ModuleKR5Moto::GetChannelsActive()
{
    if (!m_core)
        return 0;
    ThreadSafeGuard core(*m_core, "ModuleKR5Moto::GetChannelsActive");
    ChannelFactory *factory = core ? m_core->GetChannelFactory() : nullptr;
    if (!factory)
        return 0;
    KVListT<GenericChannel> list;
    ChannelID filter;
    filter.Kind = kModuleKind;
    filter.FileKey = m_token;
    factory->FindMatching(&list, filter, ChannelFactory::kMaskActiveOrInUse);
    const uint32_t count = static_cast<uint32_t>(list.Count());
    list.Clear(false);
    return count;
}

// ---------------------------------------------------------------- the task

bool ModuleKR5Moto::UpdateThread()
{
    if (!m_connectedHost || !DeviceBaseKR5::IsConnected() || !IsVerified() || !m_channelList)
        return true;
    m_values.assign(size_t(m_channelList->Count()), std::nan(""));
    const bool rebuild = m_rebuild.exchange(false);
    if (rebuild && ReadStreams() == 0)
        StopStream(FirstStreamCode());

    ReceiveFrames();

    if (rebuild && StreamCount() > 0)
        SetUpStream();
    return true;
}

void ModuleKR5Moto::ReceiveFrames()
{
    std::memset(m_frame, 0, sizeof m_frame);
    if (StreamCount() == 0 || m_streamRecords.size() < kStreamRecordBytes)
        return;
    const uint16_t code = FirstStreamCode();
    m_frame[0] = m_streamRecords[3] & 0x3F;
    m_frame[1] = static_cast<uint8_t>(code);
    m_frame[2] = static_cast<uint8_t>(code >> 8);
    m_frame[3] = m_streamRecords[3] & 0x80;
    const int32_t n = std::min<int32_t>(m_frame[0], m_activeCount);
    const bool stamped = m_frame[3] != 0;

    std::vector<uint16_t> types(size_t(std::max(n, 0)), 0);
    for (int32_t i = 0; i < n; ++i)
        types[size_t(i)] = GetChannelValueType(m_channelList->IdOfCode(m_activeCodes[size_t(i)]), kDeviceTypeKR5);
    std::vector<double> decoded(types.size(), 0.0);

    uint32_t valueBytes = 0;
    while (ReceiveStreamFrame(m_frame, &valueBytes) == 0) {
        DecodeKR5FrameValues(m_frame + kKR5RecordHeaderBytes, valueBytes, types.data(), n, decoded.data());
        for (int32_t i = 0; i < n; ++i)
            if (size_t(i) < m_values.size())
                m_values[size_t(i)] = decoded[size_t(i)];
        if (!m_core)
            continue;
        ChannelFactory *factory = m_core->GetChannelFactory();
        if (!factory)
            continue;
        std::lock_guard<ChannelFactory> guard(*factory);
        ByteReader stampIn(m_frame + 4, 4);
        const double time = m_frameClock.FrameTime(m_core->GetTimeMs(), stamped, stampIn.U32());
        int32_t counted = 0;
        for (GenericChannel *channel = m_ownChannels.First(); channel && counted < n; channel = m_ownChannels.Next()) {
            if (!channel->IsActive() && !channel->IsInUse())
                continue;
            const double value = decoded[size_t(counted++)];
            if (!std::isnan(value))
                AddKR5Sample(*channel, time, value);
        }
    }
}

void ModuleKR5Moto::SetUpStream()
{
    m_ownChannels.Clear(false);
    if (m_core) {
        if (ThreadSafeGuard core(*m_core, "ModuleKR5Moto::UpdateThread"); core) {
            if (ChannelFactory *factory = m_core->GetChannelFactory()) {
                ChannelID filter;
                filter.Kind = kModuleKind;
                filter.FileKey = m_token;
                factory->FindMatching(&m_ownChannels, filter, 0);
            }
        }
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

    const uint16_t listed = ReadStreams();
    if (listed == 0)
        StopStream(FirstStreamCode());

    m_streamRecords.assign(size_t(StreamCount()) * kStreamRecordBytes, 0xFF);
    uint8_t *record = m_streamRecords.empty() ? nullptr : m_streamRecords.data();
    if (record)
        InitKR5StreamRecord(record, 0, static_cast<uint8_t>(m_period),
                            static_cast<uint8_t>(std::min<int32_t>(m_activeCount, m_slotCapacity)));

    if (m_core) {
        if (ThreadSafeGuard core(*m_core, "ModuleKR5Moto::UpdateThread"); core) {
            uint8_t enables[kEnableRecordBytes] = {};
            ReadChannelEnables(enables); // failures of the enable record are ignored
            std::memset(enables + 10, 0, 4);
            enables[kBusEngineTempByte] |= 1u << kBusEngineTempBit;
            for (int32_t i = 0; i < m_activeCount; ++i) {
                uint32_t byte = 0;
                uint32_t bit = 0;
                if (BusEnableBit(m_activeCodes[size_t(i)], byte, bit))
                    enables[byte] |= static_cast<uint8_t>(1u << bit);
                if (record)
                    record[kKR5RecordHeaderBytes + i] = m_channelList->IdOfCode(m_activeCodes[size_t(i)]);
            }
            WriteChannelEnables(enables);
        }
    }

    if (listed != 0 || !record)
        return;
    const uint16_t code = FirstStreamCode();
    if (StopStream(code) != 0)
        return;
    if (WriteStreamRecord(code, record, m_slotCapacity) != 0)
        return;
    if (CommitChanges() != 0)
        return;
    StartStream(code);
}
