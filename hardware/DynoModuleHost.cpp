/*
 * Runs the shared life of a dyno module: connecting its device, publishing its channels and
 * feeding them from a periodic task. Connect opens the device through the derived class's hooks,
 * stamps the channels with the module's token and starts the task; Disconnect undoes this,
 * stopping the task first. Each task pass reads the wanted items into the device's value cache,
 * then turns the cached values into samples on the core's time line. The window functions use a
 * separate, process-wide registry keyed by module kind.
 */
#include "hardware/DynoModuleHost.h"

#include <map>
#include <mutex>
#include <utility>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericSample.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "core/KVThreads.h"
#include "core/MessageHandler.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/IDynoValueCache.h"
#include "hardware/ModuleChannels.h"
#include "platform/clock/Clock.h"

namespace {

// Falls back to the platform clock without a core. PollPass asks this once per connection; later
// times advance by the device clock alone.
double CoreTimeMs()
{
    ICore *core = GetCore();
    return core ? core->GetTimeMs() : ClockMs();
}

// The windows installed by the layer above, by module kind; one lock for all.
struct WindowRegistry {
    std::mutex lock;
    std::map<std::pair<uint16_t, ModuleWindow>, DynoModuleHost::WindowOpener> openers;
};

// A function-local static is built on first use and its construction is thread-safe, so windows
// can be installed from any thread and during static initialization.
WindowRegistry &Windows()
{
    static WindowRegistry registry;
    return registry;
}

// Returns a copy of the opener, so the caller can run it after the lock is released even if the
// entry is replaced or erased meanwhile. An empty function means none is installed.
DynoModuleHost::WindowOpener FindWindow(uint16_t kind, ModuleWindow window)
{
    WindowRegistry &registry = Windows();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto found = registry.openers.find({kind, window});
    return found == registry.openers.end() ? DynoModuleHost::WindowOpener() : found->second;
}

} // namespace

// ---------------------------------------------------------------- windows

void DynoModuleHost::InstallWindow(uint16_t kind, ModuleWindow window, WindowOpener opener)
{
    WindowRegistry &registry = Windows();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (opener)
        registry.openers[{kind, window}] = std::move(opener);
    else
        registry.openers.erase({kind, window});
}

bool DynoModuleHost::IsWindowInstalled(uint16_t kind, ModuleWindow window)
{
    return static_cast<bool>(FindWindow(kind, window));
}

uint16_t DynoModuleHost::ShowInfo(QWidget *owner)
{
    // Called outside the registry's lock: the window may install others.
    const WindowOpener opener = FindWindow(m_kind, ModuleWindow::Info);
    return opener ? opener(*this, owner) : kNotSupported;
}

uint16_t DynoModuleHost::Calibrate(QWidget *owner)
{
    const WindowOpener opener = FindWindow(m_kind, ModuleWindow::Calibration);
    return opener ? opener(*this, owner) : kNotSupported;
}

bool DynoModuleHost::HasInfo() { return IsWindowInstalled(m_kind, ModuleWindow::Info); }

bool DynoModuleHost::HasCalibration() { return IsWindowInstalled(m_kind, ModuleWindow::Calibration); }

// ---------------------------------------------------------------- life cycle

DynoModuleHost::DynoModuleHost(const Identity &identity)
    : m_kind(identity.kind), m_name(identity.name), m_taskName(identity.taskName),
      m_maxChannels(identity.maxChannels), m_token(NewIdentityToken()), m_threads(std::make_unique<KVThreads>())
{
}

DynoModuleHost::~DynoModuleHost()
{
    // The derived destructor disconnected, so no task runs any more.
    m_threads->StopAll();
    // The task threads go before the channel list is cleared, since a pass walks that list.
    m_threads.reset();
    KVListLock<GenericChannel> listLock(m_channels);
    m_channels.Clear(false);
}

uint16_t DynoModuleHost::QueryInterface(const KVGUID &iid, void **object)
{
    return QueryUnknown(static_cast<IModule *>(this), iid, object);
}

uint16_t DynoModuleHost::Connect()
{
    // A module whose device was closed under it still has its task and
    // channels: those go too, so it never runs two tasks.
    if (IsConnected() || m_connected || m_taskId != 0)
        Disconnect();
    PrepareConnect();
    // On failure m_connected stays false, no channels are created and no task starts; the caller
    // gets the device's own code.
    if (const uint16_t result = OpenDevice())
        return result;
    // The window keeps painting while the device settles.
    SleepProcessingEvents(kConnectSettleMs);
    // Must come before PublishChannels, because CreateChannels copies the identifier and the
    // instance into every channel's ID.
    TakeDeviceIdentity();
    // Set before the task exists, as PollTask does nothing while this is false. The task itself
    // starts last, when the channel list is complete.
    m_connected = true;
    PublishChannels();
    if (m_taskName)
        m_taskId = m_threads->AddThread(kTaskPeriodMs, m_taskName, false, &DynoModuleHost::PollTask, this);
    return 0;
}

uint16_t DynoModuleHost::Disconnect()
{
    // A zero id means no task, which makes a repeated Disconnect harmless here. The task has to go
    // before the device is closed and the list emptied, because a pass uses both.
    if (m_taskId != 0) {
        m_threads->RemoveThread(m_taskId);
        m_taskId = 0;
    }
    CloseDevice();
    m_connected = false;
    // Makes the first read after the next Connect take a new base from the core clock.
    ResetTimeBase();
    ForgetChannels();
    {
        KVListLock<GenericChannel> listLock(m_channels);
        // The list is emptied before the channels are retired, so it does not go on referring to
        // them afterwards.
        m_channels.Clear(false);
    }
    RetireModuleChannels(m_token, "DynoModuleHost::Disconnect");
    return 0;
}

uint16_t DynoModuleHost::Reconnect()
{
    Disconnect();
    return Connect();
}

// Turns false as soon as the device is closed, even while m_connected is still set and the task
// still exists; Connect therefore tests more than this before it starts anew.
bool DynoModuleHost::IsConnected() { return IsDeviceOpen() && m_connected; }

uint32_t DynoModuleHost::GetTaskCount() const { return static_cast<uint32_t>(m_threads->Count()); }

uint16_t DynoModuleHost::CheckLog(bool *usable)
{
    if (usable)
        *usable = true;
    return 0;
}

uint16_t DynoModuleHost::UpdateLog(uint32_t *totalSamples)
{
    if (totalSamples)
        *totalSamples = 0;
    return 0;
}

void DynoModuleHost::SetGUIDFromDeviceType(uint16_t deviceType) { m_guid.SetWords(deviceType, 0, 0, 0); }

// ---------------------------------------------------------------- channels

void DynoModuleHost::PublishChannels()
{
    const std::vector<DynoChannelSpec> specs = ChannelTable();
    CreateChannels(specs);
}

// Channels are made under the core's lock and found again by token at the end. If the core is
// absent or its lock refused, the old list is already cleared and stays empty, and Connect still
// succeeds.
void DynoModuleHost::CreateChannels(std::span<const DynoChannelSpec> specs)
{
    {
        KVListLock<GenericChannel> listLock(m_channels);
        m_channels.Clear(false);
    }
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "DynoModuleHost::CreateChannels");
    if (!guard)
        return;
    ChannelFactory *factory = core->GetChannelFactory();
    if (factory) {
        for (const DynoChannelSpec &spec : specs) {
            GenericChannel *channel = factory->CreateChannel();
            // A channel that could not be created is skipped; the remaining ones are still
            // published.
            if (!channel)
                continue;
            // Held for the whole set-up, so code that takes the channel's lock does not see a
            // half-filled ID.
            std::lock_guard<GenericChannel> channelLock(*channel);
            channel->Name = spec.Name;
            channel->Abbreviation = spec.Abbreviation;
            channel->Description = spec.Description;
            channel->ChanID.Kind = m_kind;
            channel->ChanID.Source = m_guid;
            channel->ChanID.TypeID = spec.TypeID;
            channel->ChanID.Index = m_instance;
            channel->ChanID.ParamID = spec.Item;
            // The token ties the channel to this module object: the search below,
            // GetChannelsActive and the retirement in Disconnect all go by it.
            channel->ChanID.FileKey = m_token;
            channel->Unit = spec.Unit;
            channel->SetActive(false);
            channel->SetLongHistory(false);
            if (spec.Controllable)
                channel->SetControllable(true);
            if (spec.InUse)
                channel->AddUse();
        }
    }
    // Also a module without channels tells the views that the set of
    // modules changed.
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    if (!factory)
        return;

    ChannelID filter;
    filter.FileKey = m_token;
    KVListLock<GenericChannel> listLock(m_channels);
    factory->FindMatching(&m_channels, filter, 0);
}

// Asks the factory by token rather than walking m_channels. The answer is also 0 when the core's
// lock is refused, so 0 does not prove that no channel is active.
uint32_t DynoModuleHost::GetChannelsActive()
{
    ICore *core = GetCore();
    if (!core)
        return 0;
    ThreadSafeGuard guard(*core, "DynoModuleHost::GetChannelsActive");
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

// ---------------------------------------------------------------- the task

bool DynoModuleHost::PollTask()
{
    // An idle pass leaves the time base alone; the next working pass adds the whole device time
    // that went by.
    if (!m_connected || !IsDeviceOpen() || !IsDeviceReady())
        return true;
    TaskPass();
    return true;
}

void DynoModuleHost::ResetTimeBase()
{
    // The flag is what counts: while it is set, the first successful read overwrites both values
    // below.
    m_firstSample = true;
    m_timeBaseMs = 0.0;
    m_lastDeviceTime = 0;
}

// Works in two rounds, first reading all wanted items and then appending samples, so that every
// sample of a pass is timed against one reference, the device time of the first answer.
uint32_t DynoModuleHost::PollPass(IDynoValueCache &values)
{
    values.ClearValues();

    // The channels to serve this pass, with their items, taken under each
    // channel's lock so that a view choosing a channel meanwhile is seen
    // either now or in the next pass.
    struct Wanted {
        GenericChannel *channel;
        uint32_t item;
    };
    std::vector<Wanted> wanted;
    {
        // The list lock is held only while the wanted channels are collected, not during the
        // device reads that follow.
        KVListLock<GenericChannel> listLock(m_channels);
        wanted.reserve(static_cast<size_t>(m_channels.Count()));
        for (GenericChannel *channel = m_channels.First(); channel; channel = m_channels.Next()) {
            std::lock_guard<GenericChannel> channelLock(*channel);
            if (channel->IsActive() || channel->IsInUse())
                wanted.push_back({channel, channel->ChanID.ParamID});
        }
    }

    bool anyRead = false;
    uint32_t reference = 0;
    for (const Wanted &w : wanted) {
        // A failure ends the reading for this pass, but items read before it still get their
        // samples below.
        if (values.ReadValue(w.item) != 0)
            break;
        uint32_t deviceTime = 0;
        if (values.GetValueTime(w.item, &deviceTime) != 0)
            break;
        // On the first read the last device time equals the reference, so the advance computed
        // below is 0 and the base is the core time just taken.
        if (m_firstSample) {
            m_firstSample = false;
            m_timeBaseMs = CoreTimeMs();
            m_lastDeviceTime = deviceTime;
        }
        if (!anyRead) {
            anyRead = true;
            reference = deviceTime;
        }
    }
    if (!anyRead)
        return 0;

    // The device clock is 32 bits wide: its advance is taken modulo 2^32, so
    // the time base runs on across the wrap.
    m_timeBaseMs += static_cast<double>(static_cast<uint32_t>(reference - m_lastDeviceTime));
    // For example, from 0xFFFFFFF0 to 0x00000022 the unsigned difference is 0x32, which moves the
    // base on by 50 ms.
    m_lastDeviceTime = reference;

    uint32_t appended = 0;
    for (const Wanted &w : wanted) {
        float value = 0.0f;
        uint32_t deviceTime = 0;
        // Items without a usable value are passed over one by one, so one of them does not hold
        // back the others.
        if (values.GetValue(w.item, &value) != 0 || values.GetValueTime(w.item, &deviceTime) != 0)
            continue;
        // The signed difference allows answers before the reference: device time 0xFFFFFFFE
        // against reference 1 gives -3, a sample 3 ms before the base.
        GenericSample sample;
        sample.value = value;
        // Answers within a pass lie a few milliseconds from the reference,
        // either side, also across the wrap.
        sample.time = m_timeBaseMs + static_cast<double>(static_cast<int32_t>(deviceTime - reference));
        std::lock_guard<GenericChannel> channelLock(*w.channel);
        w.channel->AddSample(&sample);
        ++appended;
    }
    return appended;
}

// ---------------------------------------------------------------- CAN-extension modules

CANExtModuleHost::CANExtModuleHost(DeviceCANExt &device, IDynoValueCache *values, const Identity &identity)
    : DynoModuleHost(identity), m_device(device), m_values(values)
{
}

// Success need not mean ready: DeviceRPM answers 0 even when its configuration failed. Connect
// then goes on, and PollTask idles until IsDeviceReady is true.
uint16_t CANExtModuleHost::OpenDevice() { return m_device.Reopen(); }

void CANExtModuleHost::CloseDevice() { m_device.Close(); }

bool CANExtModuleHost::IsDeviceOpen() const { return m_device.IsOpen(); }

bool CANExtModuleHost::IsDeviceReady() const { return m_device.IsReady(); }

void CANExtModuleHost::TakeDeviceIdentity()
{
    SetGUIDFromDeviceType(m_device.GetDeviceType());
    SetInstance(m_device.GetInstance());
}

void CANExtModuleHost::TaskPass()
{
    // A module without a value cache passes null and gets no samples from this pass.
    if (m_values)
        PollPass(*m_values);
}
