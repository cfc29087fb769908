/*
 * Takes a fuel module from connect to disconnect: channels are made from the device's channel
 * list, a periodic task feeds them with decoded frame values, and disconnecting ends the task
 * before it retires them. The host finds its channels again by m_token, which each of them
 * carries. The user-interface thread asks for a new stream set-up through the atomic m_rebuild,
 * and m_passMutex keeps the channel list from being exchanged during a pass. Where locks nest, the
 * core's comes first, then the channel factory's, then a channel's.
 */
#include "fuelmodule/KR5ModuleHost.h"

#include <algorithm>
#include <cmath>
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
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

// `device` is only bound here, not called: as a part of the derived object it is not constructed
// yet. The token is made once per host, so it stays the same over reconnects.
KR5ModuleHost::KR5ModuleHost(DeviceBaseKR5 &device, const Model &model)
    : m_core(GetCore()), m_slotCapacity(model.slotCapacity), m_device(device), m_model(model),
      m_token(NewIdentityToken()), m_threads(std::make_unique<KVThreads>())
{
}

// By now the derived part, and the device with it, is destroyed, so nothing here may use m_device
// or a virtual of the derived class. Channels still left are retired by token alone, without a
// message.
KR5ModuleHost::~KR5ModuleHost()
{
    // The derived destructor disconnected, so no task runs any more.
    m_threads->StopAll();
    m_threads.reset();
    if (m_core) {
        if (ThreadSafeGuard core(*m_core, "KR5ModuleHost::~KR5ModuleHost"); core)
            RetireChannels(false, false);
    }
    m_ownChannels.Clear(false);
}

uint16_t KR5ModuleHost::QueryInterface(const KVGUID &iid, void **object)
{
    // The class has two interface bases; the cast names the one the query goes through.
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

// ---------------------------------------------------------------- registry

void KR5ModuleHost::ReadConnectedFlag()
{
    bool flag = false;
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(m_model.registryKey, true) && registry.ValueExists(kConnectedValue))
            flag = registry.ReadBool(kConnectedValue);
    } catch (const std::exception &) {
        flag = false; // a value of another type counts as never connected
    }
    m_hasBeenConnected = flag ? 1 : 0;
}

void KR5ModuleHost::WriteConnectedFlag()
{
    // A failed write is dropped, so that Disconnect, which ends with this call, still completes.
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(m_model.registryKey, true))
            registry.WriteBool(kConnectedValue, m_hasBeenConnected != 0);
    } catch (const std::exception &) {
    }
}

// ---------------------------------------------------------------- streams

int KR5ModuleHost::StreamCount() const { return std::min<int>(m_streamList[0], kMaxStreams); }

// The list holds a count byte followed by two-byte codes, low byte first: index 0 is bytes 1 and
// 2, index 3 is bytes 7 and 8, the last of the nine. The index must be below StreamCount(), since
// it is not checked here.
uint16_t KR5ModuleHost::StreamCode(int index) const
{
    return static_cast<uint16_t>(m_streamList[1 + 2 * index] | m_streamList[2 + 2 * index] << 8);
}

uint16_t KR5ModuleHost::ReadStreams()
{
    std::fill(std::begin(m_streamList), std::end(m_streamList), 0);
    const uint16_t result = m_device.ReadStreamList(m_streamList, sizeof m_streamList);
    // A failed read may have filled part of the list, count byte included, so it is cleared again.
    if (result != 0)
        std::fill(std::begin(m_streamList), std::end(m_streamList), 0);
    return result;
}

// ---------------------------------------------------------------- connecting

uint16_t KR5ModuleHost::Connect()
{
    ReadConnectedFlag();
    // Also a host whose device was closed under it (a restart through the
    // boot loader): its task must not outlive this connection.
    if (IsConnected() || m_taskId != 0)
        Disconnect();

    uint16_t result = m_device.OpenDevice();
    if (result == 0) {
        SleepProcessingEvents(kOpenSettleMs);
        uint8_t guid[DeviceBaseKR5::kGUIDBytes] = {};
        result = m_device.ReadGUID(guid);
        if (result == 0) {
            ByteReader in(guid, sizeof guid);
            // Four declarators are evaluated from left to right; four U32() calls as arguments of
            // SetWords could run in any order and mix up the words.
            const uint32_t w0 = in.U32(), w1 = in.U32(), w2 = in.U32(), w3 = in.U32();
            m_source.SetWords(w0, w1, w2, w3);
        }
    }
    if (result != 0)
        return result;

    // Sized on the first connect only; a later connect keeps the entries as they are.
    if (m_activeCodes.empty())
        m_activeCodes.assign(kActiveCodeCapacity, 0);
    if ((result = ReadConfiguration()) != 0)
        return result;

    // Two streams give 2 x 263 = 526 bytes, all 0xFF until a record is set up. Only the first
    // record is initialised here, and an empty list has none to initialise.
    m_streamRecords.assign(size_t(StreamCount()) * DeviceBaseKR5::kStreamRecordBytes, 0xFF);
    if (StreamCount() > 0)
        InitKR5StreamRecord(m_streamRecords.data(), 2, static_cast<uint8_t>(kPeriodMs), 0);

    CreateChannels();

    // A device back from its boot loader may have restarted its counter.
    m_frameClock.Anchor();
    // Makes the first pass set the streams up, since TakeRebuild() then answers true.
    m_rebuild = true;
    m_connectedHost = 1;
    m_hasBeenConnected = 1;
    // Started last, because a pass may run at once and uses the channel list, the records and the
    // clock prepared above.
    m_taskId = m_threads->AddThread(kPeriodMs, m_model.taskName, false, &KR5ModuleHost::RunTaskPass, this);
    return 0;
}

void KR5ModuleHost::CreateChannels()
{
    if (!m_core || !m_channelList)
        return;
    // Fills the factory from the channel list. The factory stays locked for the whole loop and
    // each channel while it is filled, so no other holder of these locks meets a half-made
    // channel.
    auto create = [this](ChannelFactory &factory) {
        std::lock_guard<ChannelFactory> guard(factory);
        const KVGUID noSource;
        const KVGUID &source = m_model.channelSource ? m_source : noSource;
        for (const ChannelListEntry &entry : m_channelList->Entries()) {
            if (entry.code == ChannelList::kNoCode)
                continue;
            GenericChannel *channel = factory.CreateChannel();
            std::lock_guard<GenericChannel> channelGuard(*channel);
            FillKR5Channel(*channel, entry.code, m_model.kind, 0, source, m_token);
            channel->SetActive(EnabledAtConnect(entry.code));
        }
    };
    // This way takes the factory's lock but not the core's, and posts no message.
    if (!m_model.announceAtConnect) {
        if (ChannelFactory *factory = m_core->GetChannelFactory())
            create(*factory);
        return;
    }
    // If the core's lock is not obtained, no channels are made, yet Connect still goes on and
    // answers 0.
    ThreadSafeGuard core(*m_core, "KR5ModuleHost::Connect");
    ChannelFactory *factory = core ? m_core->GetChannelFactory() : nullptr;
    if (!factory)
        return;
    create(*factory);
    if (MessageHandler *messages = m_core->GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

// The caller must have checked m_core, which is used here without a test. Both callers hold the
// core's lock.
void KR5ModuleHost::RetireChannels(bool perCode, bool announce)
{
    ChannelFactory *factory = m_core->GetChannelFactory();
    if (!factory)
        return;
    std::lock_guard<ChannelFactory> guard(*factory);
    ChannelID filter;
    // The token stays in the filter in both branches, so channels of another host do not match.
    filter.FileKey = m_token;
    if (perCode && m_channelList) {
        filter.Kind = m_model.kind;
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

// Both loops work by position among the active codes. With base 40 and 30 decoded values,
// m_values[40] to m_values[69] are set, and the streamed channels at positions 40 to 69 get the
// samples. The frame must hold at least 8 bytes, as its stamp is read from bytes 4 to 7 even when
// `stamped` is false.
void KR5ModuleHost::TakeFrameValues(const uint8_t *frame, bool stamped, int32_t base,
                                    const std::vector<double> &decoded, bool scale)
{
    const int32_t count = static_cast<int32_t>(decoded.size());
    // Values are kept unscaled, NaN included, and also when there is no core; positions beyond
    // m_values are dropped.
    for (int32_t k = 0; k < count; ++k)
        if (size_t(base + k) < m_values.size())
            m_values[size_t(base + k)] = decoded[size_t(k)];

    if (!m_core)
        return;
    ChannelFactory *factory = m_core->GetChannelFactory();
    if (!factory)
        return;
    std::lock_guard<ChannelFactory> guard(*factory);
    ByteReader stampIn(frame + 4, 4);
    const double time = m_frameClock.FrameTime(m_core->GetTimeMs(), stamped, stampIn.U32());
    int32_t counted = 0;
    for (GenericChannel *channel = m_ownChannels.First(); channel && counted < base + count;
         channel = m_ownChannels.Next()) {
        if (!channel->IsActive() && !channel->IsInUse())
            continue;
        // Counted before the test against base, so channels served by earlier frames still take up
        // their positions. Idle channels were skipped above and take none.
        const int32_t k = counted++;
        if (k < base)
            continue;
        const double value = decoded[size_t(k - base)];
        // The position is already used up, so the values after a missing one still reach their own
        // channels.
        if (std::isnan(value))
            continue; // a value the frame did not carry
        AddKR5Sample(*channel, time, scale ? value * GetChannelValueFactor(channel->ChanID.ParamID) : value);
    }
}

bool KR5ModuleHost::FindOwnChannels(std::string_view label)
{
    // Without a core there are no channels to find; true lets the caller go on with an empty list
    // instead of waiting for a lock.
    if (!m_core) {
        m_ownChannels.Clear(false);
        return true;
    }
    ThreadSafeGuard core(*m_core, label, 1);
    if (!core)
        return false;
    // Cleared only once the lock is held, so a refused try leaves the earlier list usable.
    m_ownChannels.Clear(false);
    if (ChannelFactory *factory = m_core->GetChannelFactory()) {
        ChannelID filter;
        filter.Kind = m_model.kind;
        filter.FileKey = m_token;
        factory->FindMatching(&m_ownChannels, filter, 0);
    }
    return true;
}

uint16_t KR5ModuleHost::Disconnect()
{
    // The task goes first, because its passes use m_ownChannels, the channels and the device that
    // are given up below.
    if (m_taskId != 0) {
        m_threads->RemoveThread(m_taskId);
        m_taskId = 0;
    }
    m_ownChannels.Clear(false);
    if (m_channelList && m_core) {
        if (ThreadSafeGuard core(*m_core, "KR5ModuleHost::Disconnect"); core)
            RetireChannels(m_model.retirePerCode, true);
    }
    if (m_device.IsConnected())
        StopListedStreams();
    // Cleared before the device closes, so IsConnected() already answers false during the close.
    m_connectedHost = 0;
    m_device.CloseDevice();
    // m_hasBeenConnected is not reset here, so the 1 set by a completed Connect is what gets
    // stored.
    WriteConnectedFlag();
    return 0;
}

uint16_t KR5ModuleHost::Reconnect()
{
    Disconnect();
    return Connect();
}

// ---------------------------------------------------------------- queries

uint16_t KR5ModuleHost::CheckLog(bool *usable)
{
    // There is no log behind these calls: the check reports usable, the update zero samples, and
    // either pointer may be null.
    if (usable)
        *usable = true;
    return 0;
}

uint16_t KR5ModuleHost::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

void KR5ModuleHost::ChannelsChanged()
{
    // A change while disconnected needs no note, as Connect sets m_rebuild itself.
    if (IsConnected())
        m_rebuild = true;
}

bool KR5ModuleHost::TakeRebuild()
{
    // Reading and clearing in one step keeps a request that arrives during the set-up for the next
    // pass. A new request also starts the count of failures again, while a retry does not.
    const bool asked = m_rebuild.exchange(false);
    if (asked)
        m_setUpFailures = 0;
    const bool retry = m_setUpRetryDue;
    m_setUpRetryDue = false;
    return asked || retry;
}

void KR5ModuleHost::StreamSetUpEnded(bool ok)
{
    if (ok) {
        m_setUpFailures = 0;
        return;
    }
    // With five tries, failures one to four each ask for another pass and the fifth gives up with
    // the warning. Only a request through m_rebuild starts a new series.
    if (++m_setUpFailures < kStreamSetUpTries)
        m_setUpRetryDue = true;
    else
        TraceWarning(std::string(m_model.name) + ": the live stream could not be set up; it is tried again when the "
                                                 "channels in use change");
}

// m_connectedHost is set near the end of Connect, so a device that is open but still being
// configured does not count as connected.
bool KR5ModuleHost::IsConnected() { return m_connectedHost && m_device.IsConnected() && m_device.IsVerified(); }

uint32_t KR5ModuleHost::GetChannelsActive()
{
    if (!m_core)
        return 0;
    ThreadSafeGuard core(*m_core, "KR5ModuleHost::GetChannelsActive");
    ChannelFactory *factory = core ? m_core->GetChannelFactory() : nullptr;
    if (!factory)
        return 0;
    // A list of its own, because m_ownChannels belongs to the running task.
    KVListT<GenericChannel> list;
    ChannelID filter;
    filter.Kind = m_model.kind;
    filter.FileKey = m_token;
    factory->FindMatching(&list, filter, ChannelFactory::kMaskActiveOrInUse);
    const uint32_t count = static_cast<uint32_t>(list.Count());
    list.Clear(false);
    return count;
}

// ---------------------------------------------------------------- windows

bool KR5ModuleHost::RunTaskPass()
{
    // Held until the pass ends, which is what ReplaceChannelList() waits for.
    std::lock_guard<std::mutex> pass(m_passMutex);
    // A long exchange of the user-interface thread (a map written through
    // the boot loader) holds the device's request lock and shows its
    // progress, which lets queued messages run, a removal among them, and a
    // removal stops this task and waits for it. So a pass never waits for
    // its turn at the device: while another exchange runs it is skipped.
    std::unique_lock<std::recursive_mutex> turn(m_device.GetRequestLock(), std::try_to_lock);
    // A skipped pass answers true, as TaskPass() does. The request lock is recursive, so device
    // calls inside the pass can take it again on this thread.
    if (!turn.owns_lock())
        return true;
    return TaskPass();
}

// A null list is ignored and the present one kept. Otherwise the old list is freed here, so
// pointers from GetChannelList() end with it; the live channels are not made anew.
void KR5ModuleHost::ReplaceChannelList(std::unique_ptr<ChannelList> list)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> pass(m_passMutex);
    m_channelList = std::move(list);
}

// The windows get both the host and its device, and their result is passed on unchanged.
uint16_t KR5ModuleHost::ShowInfo(QWidget *owner) { return GetFuelModuleUI().ShowInfo(*this, m_device, owner); }
uint16_t KR5ModuleHost::ShowConfig(QWidget *owner) { return GetFuelModuleUI().ShowConfig(*this, m_device, owner); }
uint16_t KR5ModuleHost::Calibrate(QWidget *owner) { return GetFuelModuleUI().Calibrate(*this, m_device, owner); }
uint16_t KR5ModuleHost::UpdateFirmware(QWidget *owner)
{
    return GetFuelModuleUI().UpdateFirmware(*this, m_device, owner);
}

// Asked afresh on each call, so the answers follow whichever user interface is installed.
bool KR5ModuleHost::HasInfo() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Info); }
bool KR5ModuleHost::HasConfig() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Config); }
bool KR5ModuleHost::HasCalibration() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::Calibration); }
bool KR5ModuleHost::HasFirmwareUpdate()
{
    return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::FirmwareUpdate);
}
