#include "hardware/ModuleCom.h"

#include <mutex>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceFileHeader.h"
#include "hardware/ModuleChannels.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

std::mutex g_hookMutex;
ModuleCom::InfoWindowHook g_infoWindowHook;

} // namespace

void ModuleCom::SetInfoWindowHook(InfoWindowHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_infoWindowHook = std::move(hook);
}

bool ModuleCom::HasInfo()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return static_cast<bool>(g_infoWindowHook);
}

ModuleCom::ModuleCom() : m_threads(std::make_unique<KVThreads>()), m_core(GetCore()), m_token(NewIdentityToken())
{
    m_guid.SetWords(0, 0, 0, 0);
}

ModuleCom::~ModuleCom()
{
    Disconnect();
    m_threads->StopAll();
    m_threads.reset();
}

uint16_t ModuleCom::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

uint16_t ModuleCom::ReadGatewayIdentity(uint8_t *identifier)
{
    std::fill(identifier, identifier + KVGUID::kByteCount, 0);
    return 0;
}

uint16_t ModuleCom::Connect()
{
    if (m_connected)
        Disconnect();
    const uint16_t result = DeviceCom::Open();
    if (result != 0)
        return result;
    Sleep(kConnectSettleMs);
    uint8_t identifier[KVGUID::kByteCount];
    if (ReadGatewayIdentity(identifier) == 0) {
        ByteReader in(identifier, sizeof identifier);
        const uint32_t w0 = in.U32(), w1 = in.U32(), w2 = in.U32(), w3 = in.U32();
        m_guid.SetWords(w0, w1, w2, w3);
    }
    m_connected = true;
    return 0;
}

uint16_t ModuleCom::Disconnect()
{
    DeviceCom::Close();
    m_connected = false;
    RetireModuleChannels(m_token, "ModuleCom::Disconnect");
    return 0;
}

uint16_t ModuleCom::Reconnect()
{
    Disconnect();
    Connect();
    return 0;
}

uint16_t ModuleCom::CheckLog(bool *usable)
{
    if (usable)
        *usable = true;
    return 0;
}

uint16_t ModuleCom::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

bool ModuleCom::IsConnected() { return DeviceCom::IsOpen() && m_connected; }

uint32_t ModuleCom::GetChannelsActive()
{
    ICore *core = GetCore();
    if (!core)
        return 0;
    ThreadSafeGuard guard(*core, "ModuleCom::GetChannelsActive");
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

std::vector<uint8_t> ModuleCom::GetGatewayRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(VersionBlock().data(), kVersionBlockSize);
    out.Bytes(IdentityBlock().data(), kIdentityBlockSize);
    out.U8(GetStatusByte());
    out.Zeros(14 + 18 + 1 + CANExtFrame::kStoredSize + 32);
    out.Bytes(m_reserved1.data(), m_reserved1.size());
    out.Bytes(m_reserved2.data(), m_reserved2.size());
    return out.Take();
}

uint16_t ModuleCom::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const std::vector<uint8_t> header = DeviceFileHeader::FromModule(*this).Write();
    const std::vector<uint8_t> record = GetGatewayRecord(position);
    if (header.size() != KVFileRunFile8::kDeviceFileHeaderSize || record.size() != KVFileRunFile8::kComRecordSize)
        return 20;
    file->SetModuleInfo(position, std::span<const uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(header.data(),
                                                                                                   header.size()));
    file->SetComRecord(position,
                       std::span<const uint8_t, KVFileRunFile8::kComRecordSize>(record.data(), record.size()));
    return 0;
}

uint16_t ModuleCom::ShowInfo(QWidget *owner)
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
