#include "hardware/ModuleRPM.h"

#include <mutex>
#include <new>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/CANExtFactory.h"
#include "hardware/DeviceFileHeader.h"
#include "hardware/ModuleIds.h"
#include "hardware/ModuleChannels.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

std::mutex g_hookMutex;
ModuleRPM::InfoWindowHook g_infoWindowHook;

constexpr uint8_t kLogStateBit = 0x04;
constexpr uint8_t kLogBufferCount = 1;

} // namespace

void ModuleRPM::SetInfoWindowHook(InfoWindowHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_infoWindowHook = std::move(hook);
}

bool ModuleRPM::HasInfo()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return static_cast<bool>(g_infoWindowHook);
}

SmartPointer<ICANExtModuleFactory> CreateRPMFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new (std::nothrow) CANExtFactory<ModuleRPM>({kDeviceTypeRPM}));
}

ModuleRPM::ModuleRPM() : m_threads(std::make_unique<KVThreads>()), m_token(NewIdentityToken()) {}

ModuleRPM::~ModuleRPM()
{
    Disconnect();
    m_threads->StopAll();
    m_threads.reset();
    m_channels.Clear(false);
}

uint16_t ModuleRPM::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

uint16_t ModuleRPM::Connect()
{
    if (IsConnected())
        Disconnect();
    if (const uint16_t result = Reopen())
        return result;
    Sleep(kConnectSettleMs);
    // Every engine RPM module has the identifier of its device type alone.
    m_guid.SetWords(GetDeviceType(), 0, 0, 0);
    m_connected = true;
    m_moduleInstance = DeviceCANExt::GetInstance();
    CreateChannels();
    FindOwnChannels();
    m_threadId = m_threads->AddThread(m_updatePeriodMs, kTaskName, false, &ModuleRPM::PollTask, this);
    return 0;
}

uint16_t ModuleRPM::Disconnect()
{
    if (m_threadId != 0) {
        m_threads->RemoveThread(m_threadId);
        m_threadId = 0;
    }
    Close();
    m_connected = false;
    m_firstSample = true;
    m_timeBase = 0.0;
    m_lastDeviceTime = 0;
    m_channels.Clear(false);
    RetireModuleChannels(m_token, "ModuleRPM::Disconnect");
    return 0;
}

uint16_t ModuleRPM::Reconnect()
{
    Disconnect();
    Connect();
    return 0;
}

void ModuleRPM::CreateChannels()
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "ModuleRPM::CreateChannels");
    if (!guard)
        return;
    if (ChannelFactory *factory = core->GetChannelFactory()) {
        if (GenericChannel *channel = factory->CreateChannel()) {
            std::lock_guard<GenericChannel> channelGuard(*channel);
            channel->Name = kName;
            channel->Abbreviation = kName;
            channel->Description = kName;
            channel->ChanID.Kind = m_kind;
            channel->ChanID.Source = m_guid;
            channel->ChanID.TypeID = kTypeID;
            channel->ChanID.Index = m_moduleInstance;
            channel->ChanID.ParamID = kItemEngineSpeed;
            channel->ChanID.FileKey = m_token;
            channel->Unit = kUnitRPM;
            channel->SetActive(false);
            channel->SetLongHistory(false);
            channel->SetControllable(true);
            // In use from the start, so the task always reads it.
            channel->AddUse();
        }
    }
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

void ModuleRPM::FindOwnChannels()
{
    m_channels.Clear(false);
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "ModuleRPM::FindOwnChannels");
    if (!guard)
        return;
    if (ChannelFactory *factory = core->GetChannelFactory()) {
        ChannelID filter;
        filter.FileKey = m_token;
        factory->FindMatching(&m_channels, filter, 0);
    }
}

bool ModuleRPM::PollTask()
{
    if (!m_connected || !IsOpen() || !IsReady())
        return true;
    ClearValues();

    // Only this thread walks the list while the task runs: Connect fills it
    // before the task starts and Disconnect clears it after the task stopped.
    std::vector<std::pair<GenericChannel *, uint16_t>> wanted;
    for (GenericChannel *channel = m_channels.First(); channel; channel = m_channels.Next()) {
        std::lock_guard<GenericChannel> channelGuard(*channel);
        if (channel->IsActive() || channel->IsInUse())
            wanted.emplace_back(channel, static_cast<uint16_t>(channel->ChanID.ParamID));
    }

    bool anyRead = false;
    uint32_t reference = 0;
    for (const auto &[channel, item] : wanted) {
        if (ReadValue(item) != 0)
            break;
        uint32_t replyTime = 0;
        GetValueTime(item, &replyTime);
        if (!anyRead) {
            anyRead = true;
            reference = replyTime;
            if (m_firstSample) {
                m_firstSample = false;
                ICore *core = GetCore();
                m_timeBase = core ? core->GetTimeMs() : ClockMs();
                m_lastDeviceTime = replyTime;
            }
        }
    }
    if (!anyRead)
        return true;
    // The device clock is 32 bits wide: differences are taken modulo 2^32.
    m_timeBase += static_cast<double>(static_cast<uint32_t>(reference - m_lastDeviceTime));
    m_lastDeviceTime = reference;

    for (const auto &[channel, item] : wanted) {
        float value = 0.0f;
        uint32_t replyTime = 0;
        if (GetValue(item, &value) != 0 || GetValueTime(item, &replyTime) != 0)
            continue;
        std::lock_guard<GenericChannel> channelGuard(*channel);
        GenericSample *sample = channel->NewSample();
        sample->value = value;
        sample->time = m_timeBase + static_cast<double>(static_cast<uint32_t>(replyTime - reference));
        channel->AddSample(sample);
        delete sample;
    }
    return true;
}

bool ModuleRPM::IsConnected() { return IsOpen() && m_connected; }

uint32_t ModuleRPM::GetChannelsActive()
{
    ICore *core = GetCore();
    if (!core)
        return 0;
    ThreadSafeGuard guard(*core, "ModuleRPM::GetChannelsActive");
    if (!guard)
        return 0;
    ChannelFactory *factory = core->GetChannelFactory();
    if (!factory)
        return 0;
    KVListT<GenericChannel> found;
    ChannelID filter;
    filter.FileKey = m_token;
    factory->FindMatching(&found, filter, ChannelFactory::kMaskActiveOrInUse);
    const uint32_t count = static_cast<uint32_t>(found.Count());
    found.Clear(false);
    return count;
}

uint16_t ModuleRPM::CheckLog(bool *usable)
{
    uint8_t state = 0;
    const uint16_t result = ReadLogState(&state);
    if (usable)
        *usable = result == 0 && (state & kLogStateBit) != 0;
    return result;
}

uint16_t ModuleRPM::UpdateLog(uint32_t *totalSamples)
{
    FreeLogBuffer();
    ClearLogLength();
    const uint16_t result = ReadChannelConfigs();
    if (totalSamples)
        *totalSamples = GetLogLength();
    return result;
}

uint16_t ModuleRPM::ProcessLog(LogProgressCallback progress)
{
    m_cancel = 0;
    uint16_t result = 0;
    const uint32_t length = GetLogLength();
    if (length != 0) {
        result = StartLogTransfer(0);
        if (result == 0)
            result = DownloadLog(0);
        if (result != 0)
            EndLogTransfer(0); // the transfer's failure is what counts
        else if (progress)
            progress(length, &m_cancel);
    }
    if (m_cancel != 0)
        return 68;
    return result;
}

uint16_t ModuleRPM::WriteCalibration(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const auto &config = GetLogConfig();
    file->SetRPMRawInfo(position, 0, GetU32LE(config, 0), GetU32LE(config, 4));
    if (HasLogBuffer())
        file->SetRPMRawData(position, 0, GetLogBuffer());
    return 0;
}

std::vector<uint8_t> ModuleRPM::GetRPMRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(GetInfoBlock().data(), kBlockSize);
    out.Bytes(GetIdentityBlock().data(), kBlockSize);
    out.Bytes(GetSettingsBlock().data(), kSettingsBlockSize);
    out.U8(kLogBufferCount);
    return out.Take();
}

uint16_t ModuleRPM::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const std::vector<uint8_t> header = DeviceFileHeader::FromModule(*this).Write();
    const std::vector<uint8_t> record = GetRPMRecord(position);
    if (header.size() != KVFileRunFile8::kDeviceFileHeaderSize || record.size() != KVFileRunFile8::kRPMRecordSize)
        return 20;
    file->SetModuleInfo(position, std::span<const uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(header.data(),
                                                                                                   header.size()));
    file->SetRPMRecord(position, std::span<const uint8_t, KVFileRunFile8::kRPMRecordSize>(record.data(), record.size()));
    return 0;
}

uint16_t ModuleRPM::ShowInfo(QWidget *owner)
{
    InfoWindowHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookMutex);
        hook = g_infoWindowHook;
    }
    if (!hook)
        return kNotSupported;
    return hook(*this, owner);
}
