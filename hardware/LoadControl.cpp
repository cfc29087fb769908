/*
 * Keeps set points and gains for each load-control channel and passes those of the current one to
 * the gateway. Entries in m_settings are loaded from the registry at construction and saved on
 * destruction. The current channel's values are also held in m_setPoint1, m_setPoint2 and m_gains
 * beside the state word m_state; SendState and SendGains send from these copies, so a change must
 * reach them first. Loading leaves the copies at zero, and SelectChannel fills them from an entry.
 */
#include "hardware/LoadControl.h"

#include <cmath>
#include <limits>

#include "platform/bytes/Bytes.h"
#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

namespace {

const char *const kChannelNames[] = {"Speed", "RPM", "Torque"};

// Does no bounds check: LoadSettings counts 0 to 2 and SaveSettings skips higher indexes before
// calling it.
std::string ChannelKey(uint8_t index)
{
    return std::string(LoadControl::kRegistryKey) + "\\" + kChannelNames[index];
}

// A floating-point registry value, or the default when it is missing, of
// another type or not a finite number.
double ReadValue(TRegistry &registry, const char *name, double fallback)
{
    try {
        if (!registry.ValueExists(name))
            return fallback;
        const double value = registry.ReadFloat(name);
        return std::isfinite(value) ? value : fallback;
    } catch (const ERegistryException &) {
        return fallback;
    }
}

// A stored set point truncated to an integer; one that is negative or out
// of range gives the default 0.
int32_t ReadSetPoint(TRegistry &registry, const char *name)
{
    // ReadValue has already replaced NaN and infinities, so the range test is enough to make the
    // cast defined. A stored 250.9 gives 250, and -0.5 truncates to zero and passes.
    const double value = std::trunc(ReadValue(registry, name, 0.0));
    if (value < 0.0 || value > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

const char *LoadControl::ChannelName(uint8_t index) { return index < 3 ? kChannelNames[index] : ""; }

LoadControl::LoadControl()
{
    m_state = static_cast<uint32_t>(kStateValue) << 8;
    LoadSettings();
}

// Only bit 0 is cleared, so the last state sent still names the channel. With the gateway closed,
// only the saving takes place.
LoadControl::~LoadControl()
{
    m_state &= ~1u;
    SendState();
    SaveSettings();
}

void LoadControl::SetGateway(SmartPointer<DeviceCom> gateway) { m_gateway = std::move(gateway); }

// Only the low four bits count, so 0x21 finds channel 1. Entries are held by unique_ptr, so a
// returned pointer stays good when m_settings grows.
LoadChannelSettings *LoadControl::Find(uint8_t index)
{
    for (auto &settings : m_settings) {
        if (settings->Index() == (index & 0x0F))
            return settings.get();
    }
    return nullptr;
}

const LoadChannelSettings *LoadControl::Find(uint8_t index) const
{
    return const_cast<LoadControl *>(this)->Find(index);
}

void LoadControl::SetLoadControlOn(bool on)
{
    if (on)
        m_state |= 1u;
    else
        m_state &= ~1u;
    SendState();
}

uint16_t LoadControl::SetSetPoints(int32_t setPoint1, int32_t setPoint2)
{
    if (setPoint1 < 0 || setPoint2 < 0)
        return kSetPointRefused;
    if (LoadChannelSettings *current = Find(CurrentIndex())) {
        current->SetPoint1 = setPoint1;
        current->SetPoint2 = setPoint2;
    }
    // Done even without an entry for the current channel; such set points are sent, but
    // SaveSettings has nothing to store them from.
    m_setPoint1 = setPoint1;
    m_setPoint2 = setPoint2;
    SendState();
    return 0;
}

void LoadControl::GetSetPoints(int32_t *setPoint1, int32_t *setPoint2) const
{
    if (setPoint1)
        *setPoint1 = m_setPoint1;
    if (setPoint2)
        *setPoint2 = m_setPoint2;
}

uint16_t LoadControl::SetChannelSettings(const LoadChannelSettings &settings)
{
    if (settings.SetPoint1 < 0 || settings.SetPoint2 < 0)
        return kSetPointRefused;
    const uint8_t index = settings.Index();
    LoadChannelSettings *target = Find(index);
    if (!target) {
        if (m_settings.size() >= kMaxSettings)
            return kSetPointRefused;
        m_settings.push_back(std::make_unique<LoadChannelSettings>());
        target = m_settings.back().get();
        target->Channel = 0;
    }
    target->P1 = settings.P1;
    target->I1 = settings.I1;
    target->D1 = settings.D1;
    target->P2 = settings.P2;
    target->I2 = settings.I2;
    target->D2 = settings.D2;
    target->SetPoint1 = settings.SetPoint1;
    target->SetPoint2 = settings.SetPoint2;
    // The instance in the high bits stays the one AssignInstance stored, whatever the caller
    // passed: an entry 0x21 given Channel 0x51 remains 0x21. A new entry starts with instance 0.
    target->Channel = static_cast<uint8_t>((target->Channel & 0xF0) | index);
    if (index == CurrentIndex()) {
        m_setPoint1 = target->SetPoint1;
        m_setPoint2 = target->SetPoint2;
        ConvertGains(*target);
        SendState();
        SendGains();
    }
    return 0;
}

void LoadControl::SelectChannel(uint8_t index)
{
    const LoadChannelSettings *settings = Find(index);
    if (!settings)
        return;
    ConvertGains(*settings);
    SendGains();
    m_setPoint1 = settings->SetPoint1;
    m_setPoint2 = settings->SetPoint2;
    // Keeps the on bit and the 100 and replaces the top byte: with control on, Channel 0x21 gives
    // 0x21006401.
    m_state = (m_state & 0x00FFFFFFu) | (static_cast<uint32_t>(settings->Channel) << 24);
    SendState();
}

LoadChannelSettings LoadControl::GetChannelSettings(uint8_t index) const
{
    if (const LoadChannelSettings *settings = Find(index))
        return *settings;
    return m_defaults;
}

// Instance 2 of type 243 turns the entry with index 3 into 0x23. m_state is not touched here; it
// takes the instance when SelectChannel next runs for that channel.
void LoadControl::AssignInstance(uint8_t instance, uint16_t deviceType)
{
    const uint8_t high = static_cast<uint8_t>((instance & 0x0F) << 4);
    for (auto &settings : m_settings) {
        const uint8_t index = settings->Index();
        const bool drumChannel = deviceType == 243 && (index == 0 || index == 2 || index == 3);
        const bool rpmChannel = deviceType == 242 && index == 1;
        if (drumChannel || rpmChannel)
            settings->Channel = static_cast<uint8_t>(high | index);
    }
}

void LoadControl::ConvertGains(const LoadChannelSettings &settings)
{
    // The gains are kept as entered; the gateway operation scales them to
    // tenths, so a gain of 0.5 is not lost.
    m_gains = {settings.P1, settings.I1, settings.D1, settings.P2, settings.I2, settings.D2, 0.0f, 0.0f, 0.0f};
}

bool LoadControl::GatewayOpen() const { return m_gateway && m_gateway->IsOpen(); }

// With no open gateway nothing is queued: the members keep the change, and the next send through
// an open one carries it. The record is 12 bytes, the state word followed by both set points.
void LoadControl::SendState()
{
    if (!GatewayOpen())
        return;
    ByteWriter record;
    record.U32(m_state);
    record.I32(m_setPoint1);
    record.I32(m_setPoint2);
    m_gateway->SendLoadControlState(record.Data().data()); // the answer is not acted on
}

void LoadControl::SendGains()
{
    if (!GatewayOpen())
        return;
    m_gateway->SendLoadControlGains(m_gains);
}

void LoadControl::LoadSettings()
{
    for (uint8_t index = 0; index < 3; ++index) {
        // The try sits inside the loop, so a failing channel is traced and the others still load.
        // Values missing under an opened key become 10, 1 and 5, whereas a channel left without an
        // entry gets the 5, 0.5 and 10 of m_defaults from GetChannelSettings.
        try {
            TRegistry registry(HKEY_LOCAL_MACHINE);
            if (!registry.OpenKey(ChannelKey(index), true))
                continue;
            if (m_settings.size() >= kMaxSettings)
                break;
            auto settings = std::make_unique<LoadChannelSettings>();
            settings->Channel = index;
            settings->SetPoint1 = ReadSetPoint(registry, "SetPoint1");
            settings->SetPoint2 = ReadSetPoint(registry, "SetPoint2");
            settings->P1 = static_cast<float>(ReadValue(registry, "P1", 10.0));
            settings->I1 = static_cast<float>(ReadValue(registry, "I1", 1.0));
            settings->D1 = static_cast<float>(ReadValue(registry, "D1", 5.0));
            settings->P2 = static_cast<float>(ReadValue(registry, "P2", 10.0));
            settings->I2 = static_cast<float>(ReadValue(registry, "I2", 1.0));
            settings->D2 = static_cast<float>(ReadValue(registry, "D2", 5.0));
            m_settings.push_back(std::move(settings));
        } catch (const ERegistryException &error) {
            Trace(std::string("LoadControl::LoadSettings - ") + error.what());
        }
    }
}

bool LoadControl::SaveSettings()
{
    bool written = true;
    size_t saved = 0;
    for (const auto &settings : m_settings) {
        if (saved == 3)
            break;
        const uint8_t index = settings->Index();
        // Only indexes 0 to 2 have a registry key; entries under higher ones last only as long as
        // this object.
        if (index > 2)
            continue;
        ++saved;
        try {
            TRegistry registry(HKEY_LOCAL_MACHINE);
            if (!registry.OpenKey(ChannelKey(index), true)) {
                written = false;
                Trace(std::string("LoadControl::SaveSettings - key not opened: ") + ChannelKey(index));
                continue;
            }
            registry.WriteFloat("SetPoint1", settings->SetPoint1);
            registry.WriteFloat("SetPoint2", settings->SetPoint2);
            registry.WriteFloat("P1", settings->P1);
            registry.WriteFloat("I1", settings->I1);
            registry.WriteFloat("D1", settings->D1);
            registry.WriteFloat("P2", settings->P2);
            registry.WriteFloat("I2", settings->I2);
            registry.WriteFloat("D2", settings->D2);
            // Asked separately because the writes can pass without an exception and still not
            // reach the settings file. One failure makes the result false, but the remaining
            // channels are still tried.
            if (!registry.WritesSaved()) {
                written = false;
                Trace("LoadControl::SaveSettings - the settings file was not written: " + ChannelKey(index));
            }
        } catch (const ERegistryException &error) {
            written = false;
            Trace(std::string("LoadControl::SaveSettings - ") + error.what());
        }
    }
    return written;
}
