#include "hardware/ModuleAtmo.h"

#include <algorithm>
#include <mutex>

#include "core/ICore.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceFileHeader.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

std::mutex g_hookMutex;
ModuleAtmo::InfoWindowHook g_infoWindowHook;

constexpr uint32_t kUnitPsi = 0xC000A;
constexpr uint32_t kUnitCelsius = 0x100001;

// In creation order.
constexpr DynoChannelSpec kChannels[] = {
    {"Pressure", "Pressure", "Board Pressure", 6, 1, kUnitPsi, false},
    {"Air Temperature", "Air Temp", "Board Temperature", 10, 2, kUnitCelsius, true},
    {"Thermister", "Thermister", "Board Thermister", 10, 3, kUnitCelsius, false},
    {"Humidity", "Humidity", "Board Humidity", 7, 4, 0, false},
    {"Correction Factor", "Corr. Fact.", "Atmospheric Correction Factor", 34, 8, 0, true},
    {"Probe Humidity", "PHumid", "Probe Humidity", 7, 5, 0, false},
    {"Probe Thermister", "PTherm", "Probe Thermister", 10, 6, kUnitCelsius, false},
    {"Probe Temp", "PTemp", "Probe Temperature", 10, 7, kUnitCelsius, false},
};

} // namespace

void ModuleAtmo::SetInfoWindowHook(InfoWindowHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_infoWindowHook = std::move(hook);
}

bool ModuleAtmo::HasInfo()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return static_cast<bool>(g_infoWindowHook);
}

ModuleAtmo::ModuleAtmo() : m_threads(std::make_unique<KVThreads>()) {}

ModuleAtmo::~ModuleAtmo()
{
    Disconnect();
    m_threads->StopAll();
    m_threads.reset();
}

uint16_t ModuleAtmo::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

uint16_t ModuleAtmo::Connect()
{
    // A module whose device was closed under it still has its task and
    // channels: those go too.
    if (IsConnected() || m_connected || m_taskId != 0)
        Disconnect();
    if (const uint16_t result = Reopen())
        return result;
    Sleep(kConnectSettleMs);
    m_host.SetGUIDFromDeviceType(GetDeviceType());
    m_connected = true;
    m_instance = DeviceCANExt::GetInstance();
    m_host.CreateChannels(kChannels, m_instance, "ModuleAtmo::Connect");
    m_taskId = m_threads->AddThread(kTaskPeriodMs, kTaskName, false, &ModuleAtmo::PollTask, this);
    return 0;
}

uint16_t ModuleAtmo::Disconnect()
{
    if (m_taskId != 0) {
        m_threads->RemoveThread(m_taskId);
        m_taskId = 0;
    }
    Close();
    m_connected = false;
    m_host.ResetTimeBase();
    m_host.RetireChannels("ModuleAtmo::Disconnect");
    return 0;
}

uint16_t ModuleAtmo::Reconnect()
{
    Disconnect();
    Connect();
    return 0;
}

uint16_t ModuleAtmo::CheckLog(bool *usable)
{
    if (usable)
        *usable = true;
    return 0;
}

uint16_t ModuleAtmo::StartLog()
{
    // The raw words only: the task's value cache is left to the task.
    CANExtFrame answer;
    if (const uint16_t result = Exchange(kCmdBoard, nullptr, 0, 8, &answer))
        return result;
    std::copy(answer.Data.begin(), answer.Data.end(), m_snapshot.begin());
    return 0;
}

uint16_t ModuleAtmo::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

void ModuleAtmo::ChannelsChanged()
{
    ICore *core = GetCore();
    if (!core)
        return;
    SetCorrectionStandard(CorrectionStandard(core->GetCorrectionStandard()));
}

std::vector<uint8_t> ModuleAtmo::GetAtmoRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    const auto info = InfoBlock();
    const auto identity = IdentityBlock();
    out.Bytes(info.data(), info.size());
    out.Bytes(identity.data(), identity.size());
    out.Bytes(m_snapshot.data(), m_snapshot.size());
    return out.Take();
}

uint16_t ModuleAtmo::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const std::vector<uint8_t> header = DeviceFileHeader::FromModule(*this).Write();
    const std::vector<uint8_t> record = GetAtmoRecord(position);
    if (header.size() != KVFileRunFile8::kDeviceFileHeaderSize || record.size() != KVFileRunFile8::kAtmoRecordSize)
        return 20;
    file->SetModuleInfo(position, std::span<const uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(header.data(),
                                                                                                   header.size()));
    file->SetAtmoRecord(position,
                        std::span<const uint8_t, KVFileRunFile8::kAtmoRecordSize>(record.data(), record.size()));
    return 0;
}

uint16_t ModuleAtmo::ShowInfo(QWidget *owner)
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

bool ModuleAtmo::IsConnected() { return IsOpen() && m_connected; }

uint32_t ModuleAtmo::GetChannelsActive() { return m_host.GetChannelsActive("ModuleAtmo::GetChannelsActive"); }

bool ModuleAtmo::PollTask()
{
    if (!m_connected || !IsOpen() || !IsReady())
        return true;
    m_host.PollPass(*this);
    return true;
}
