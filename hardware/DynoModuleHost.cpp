#include "hardware/DynoModuleHost.h"

#include <mutex>
#include <vector>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericSample.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "core/MessageHandler.h"
#include "hardware/IDynoValueCache.h"
#include "hardware/ModuleChannels.h"
#include "platform/clock/Clock.h"

namespace {

double CoreTimeMs()
{
    ICore *core = GetCore();
    return core ? core->GetTimeMs() : ClockMs();
}

void PostChannelsChanged(ICore &core)
{
    if (MessageHandler *messages = core.GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

} // namespace

DynoModuleHost::DynoModuleHost(uint16_t kind) : m_kind(kind), m_token(NewIdentityToken()) {}

void DynoModuleHost::SetGUIDFromDeviceType(uint16_t deviceType) { m_guid.SetWords(deviceType, 0, 0, 0); }

void DynoModuleHost::CreateChannels(std::span<const DynoChannelSpec> specs, uint16_t instance, std::string_view label)
{
    {
        KVListLock<GenericChannel> listLock(m_channels);
        m_channels.Clear(false);
    }
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, label);
    if (!guard)
        return;
    ChannelFactory *factory = core->GetChannelFactory();
    if (!factory)
        return;
    for (const DynoChannelSpec &spec : specs) {
        GenericChannel *channel = factory->CreateChannel();
        if (!channel)
            continue;
        std::lock_guard<GenericChannel> channelLock(*channel);
        channel->Name = spec.Name;
        channel->Abbreviation = spec.Abbreviation;
        channel->Description = spec.Description;
        channel->ChanID.Kind = m_kind;
        channel->ChanID.Source = m_guid;
        channel->ChanID.TypeID = spec.TypeID;
        channel->ChanID.Index = instance;
        channel->ChanID.ParamID = spec.Item;
        channel->ChanID.FileKey = m_token;
        channel->Unit = spec.Unit;
        channel->SetActive(false);
        channel->SetLongHistory(false);
        if (spec.InUse)
            channel->AddUse();
    }
    PostChannelsChanged(*core);

    ChannelID filter;
    filter.FileKey = m_token;
    KVListLock<GenericChannel> listLock(m_channels);
    factory->FindMatching(&m_channels, filter, 0);
}

void DynoModuleHost::RetireChannels(std::string_view label)
{
    {
        KVListLock<GenericChannel> listLock(m_channels);
        m_channels.Clear(false);
    }
    RetireModuleChannels(m_token, label);
}

uint32_t DynoModuleHost::GetChannelsActive(std::string_view label)
{
    ICore *core = GetCore();
    if (!core)
        return 0;
    ThreadSafeGuard guard(*core, label);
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

void DynoModuleHost::ResetTimeBase()
{
    m_firstSample = true;
    m_timeBaseMs = 0.0;
    m_lastDeviceTime = 0;
}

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
        if (values.ReadValue(w.item) != 0)
            break;
        uint32_t deviceTime = 0;
        if (values.GetValueTime(w.item, &deviceTime) != 0)
            break;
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
    m_lastDeviceTime = reference;

    uint32_t appended = 0;
    for (const Wanted &w : wanted) {
        float value = 0.0f;
        uint32_t deviceTime = 0;
        if (values.GetValue(w.item, &value) != 0 || values.GetValueTime(w.item, &deviceTime) != 0)
            continue;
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
