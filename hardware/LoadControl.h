#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/DeviceCom.h"

// The settings of one load-control channel, copied by value between the
// load control and its configuration dialog.
struct LoadChannelSettings {
    // Low 4 bits: channel index (0 speed, 1 engine speed, 2 torque); high 4
    // bits: instance of the module that provides the channel (0 until set).
    uint8_t Channel = 0;
    float P1 = 5.0f, I1 = 0.5f, D1 = 10.0f; // first gain set
    float P2 = 5.0f, I2 = 0.5f, D2 = 10.0f; // second gain set
    // Signed; what the user enters is never negative.
    int32_t SetPoint1 = 0;
    int32_t SetPoint2 = 0;

    uint8_t Index() const { return static_cast<uint8_t>(Channel & 0x0F); }
};

// The keeper of the dyno's load-control settings: per control channel two
// gain sets and two set points, which channel is controlled, and whether
// control is on. The control loop runs in the gateway; this object persists
// the settings under the local machine's "LoadControl" key and sends the
// state word, set points and gains through the gateway module. Created and
// deleted by the hardware manager; user-interface thread only, no lock.
class LoadControl {
public:
    static constexpr size_t kMaxSettings = 20;
    static constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR\\LoadControl";
    static constexpr uint16_t kStateValue = 100; // bits 8-23 of the state word
    // Status of a refused set point (a negative value).
    static constexpr uint16_t kSetPointRefused = 22;
    // What the user sees when a negative set point is refused.
    static constexpr const char *kNegativeSetPointText = "The set point must not be negative.";

    LoadControl();
    // Turns control off in the gateway and saves the settings.
    ~LoadControl();
    LoadControl(const LoadControl &) = delete;
    LoadControl &operator=(const LoadControl &) = delete;

    // Keeps the gateway (replacing any earlier one; an empty holder forgets
    // it). The hardware manager gives it the connected gateway.
    void SetGateway(SmartPointer<DeviceCom> gateway);
    const SmartPointer<DeviceCom> &GetGateway() const { return m_gateway; }
    void SetLoadControlOn(bool on);
    // Stores both in the current channel's settings (when it has any) and
    // makes them current, then sends the state. kSetPointRefused, with
    // nothing changed or sent, for a negative set point.
    uint16_t SetSetPoints(int32_t setPoint1, int32_t setPoint2);
    void GetSetPoints(int32_t *setPoint1, int32_t *setPoint2) const;
    // Takes the gains and set points of one channel (adding its settings when
    // missing); for the current channel they become current and are sent.
    // kSetPointRefused, with nothing changed, for a negative set point; 22
    // too when kMaxSettings channels are already held.
    uint16_t SetChannelSettings(const LoadChannelSettings &settings);
    // Makes the channel with this index current and sends its gains and the
    // state; nothing happens for an index without settings.
    void SelectChannel(uint8_t index);
    // A copy of the channel's settings, else of the default settings.
    LoadChannelSettings GetChannelSettings(uint8_t index) const;
    // Called for every added dyno module: a drum (243) provides channels 0, 2
    // and 3, an engine-speed module (242) channel 1.
    void AssignInstance(uint8_t instance, uint16_t deviceType);

    void LoadSettings();
    // False, with a trace line, when a channel's settings did not reach the
    // machine's settings file.
    bool SaveSettings();

    uint32_t GetLoadControlState() const { return m_state; }
    const std::array<float, DeviceCom::kGainCount> &GetCurrentGains() const { return m_gains; }
    size_t GetSettingsCount() const { return m_settings.size(); }
    static const char *ChannelName(uint8_t index);

private:
    LoadChannelSettings *Find(uint8_t index);
    const LoadChannelSettings *Find(uint8_t index) const;
    uint8_t CurrentIndex() const { return static_cast<uint8_t>((m_state >> 24) & 0x0F); }
    void ConvertGains(const LoadChannelSettings &settings);
    bool GatewayOpen() const;
    void SendState();
    void SendGains();

    std::vector<std::unique_ptr<LoadChannelSettings>> m_settings;
    // Bit 0 on; bits 8-23 the value 100; bits 24-27 the current channel
    // index; bits 28-31 the current channel's module instance.
    uint32_t m_state = 0;
    int32_t m_setPoint1 = 0;
    int32_t m_setPoint2 = 0;
    // The six gains of the current channel, then three that stay 0.
    std::array<float, DeviceCom::kGainCount> m_gains{};
    LoadChannelSettings m_defaults;
    SmartPointer<DeviceCom> m_gateway;
};
