#include "hardware/ModulePendant.h"

#include <mutex>
#include <new>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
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
ModulePendant::InfoWindowHook g_infoWindowHook;

} // namespace

void ModulePendant::SetInfoWindowHook(InfoWindowHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_infoWindowHook = std::move(hook);
}

bool ModulePendant::HasInfo()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return static_cast<bool>(g_infoWindowHook);
}

SmartPointer<ICANExtModuleFactory> CreatePendantFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new (std::nothrow) CANExtFactory<ModulePendant>({kDeviceTypePendant}));
}

ModulePendant::ModulePendant() : m_threads(std::make_unique<KVThreads>()), m_token(NewIdentityToken())
{
    for (int n = 0; n < kHandlerCount; ++n)
        SetInputHandler(n, [n]() { PostKey(n); });
}

ModulePendant::~ModulePendant()
{
    Disconnect();
    m_threads->StopAll();
    m_threads.reset();
}

void ModulePendant::PostKey(int n)
{
    ICore *core = GetCore();
    if (!core)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_PENDANT_KEY + static_cast<UINT>(n), 0, 0);
}

uint16_t ModulePendant::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

uint16_t ModulePendant::Connect()
{
    if (IsConnected())
        Disconnect();
    if (const uint16_t result = Reopen())
        return result;
    Sleep(kConnectSettleMs);
    // Every pendant has the identifier of its device type alone.
    m_guid.SetWords(GetDeviceType(), 0, 0, 0);
    m_connected = true;
    m_moduleInstance = DeviceCANExt::GetInstance();
    CreateChannels();
    m_threadId = m_threads->AddThread(m_updatePeriodMs, kTaskName, false, &ModulePendant::PollTask, this);
    return 0;
}

uint16_t ModulePendant::Disconnect()
{
    if (m_threadId != 0) {
        m_threads->RemoveThread(m_threadId);
        m_threadId = 0;
    }
    Close();
    m_connected = false;
    RetireModuleChannels(m_token, "ModulePendant::Disconnect");
    return 0;
}

uint16_t ModulePendant::Reconnect()
{
    Disconnect();
    Connect();
    return 0;
}

void ModulePendant::CreateChannels()
{
    // The pendant publishes no channels; the views still hear that the set
    // of modules changed.
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "ModulePendant::CreateChannels");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

bool ModulePendant::PollTask()
{
    if (m_connected && IsOpen() && IsReady())
        DispatchEvents();
    return true;
}

bool ModulePendant::IsConnected() { return IsOpen() && m_connected; }

uint16_t ModulePendant::CheckLog(bool *usable)
{
    if (usable)
        *usable = true;
    return 0;
}

uint16_t ModulePendant::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

std::vector<uint8_t> ModulePendant::GetPendantRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(GetInfoBlock().data(), kBlockSize);
    out.Bytes(GetIdentityBlock().data(), kBlockSize);
    return out.Take();
}

uint16_t ModulePendant::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const std::vector<uint8_t> header = DeviceFileHeader::FromModule(*this).Write();
    const std::vector<uint8_t> record = GetPendantRecord(position);
    if (header.size() != KVFileRunFile8::kDeviceFileHeaderSize ||
        record.size() != KVFileRunFile8::kPendantRecordSize)
        return 20;
    file->SetModuleInfo(position, std::span<const uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(header.data(),
                                                                                                   header.size()));
    file->SetPendantRecord(position, std::span<const uint8_t, KVFileRunFile8::kPendantRecordSize>(record.data(),
                                                                                                   record.size()));
    return 0;
}

uint16_t ModulePendant::ShowInfo(QWidget *owner)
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
