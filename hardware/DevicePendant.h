#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "hardware/DeviceCANExt.h"

// The hand pendant behind the USB gateway (device type 16): ten on/off inputs
// (keys and switches; input 1 is the brake switch) and an indicator byte
// whose lamps show load control (bit 0), brake (bit 1) and sampling (bit 2).
// The pendant reports input changes by itself as answers to command 35;
// DispatchEvents hands each change to one of twenty input handlers (2k when
// input k turns on, 2k+1 when it turns off).
//
// Status reads and writes and the dispatch hold the request lock for their
// exchanges, so the shell's lamp changes and the module's task never mix.
class DevicePendant : public DeviceCANExt {
public:
    static constexpr uint16_t kDeviceType = 16;
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kStatusSize = 5;
    static constexpr int kInputCount = 10;
    static constexpr int kHandlerCount = 2 * kInputCount;

    // Status bytes.
    static constexpr size_t kStatusLowStates = 0;
    static constexpr size_t kStatusLowChanges = 1;
    static constexpr size_t kStatusHighStates = 2;
    static constexpr size_t kStatusHighChanges = 3;
    static constexpr size_t kStatusIndicator = 4;
    // Indicator bits.
    static constexpr uint8_t kLampLoadControl = 0x01;
    static constexpr uint8_t kLampBrake = 0x02;
    static constexpr uint8_t kLampSampling = 0x04;
    // State bit of the brake switch (input 1) in status byte 0.
    static constexpr uint8_t kBrakeSwitch = 0x02;

    // Called on the thread that runs DispatchEvents; its result is not used.
    using InputHandler = std::function<void()>;

    DevicePendant();
    ~DevicePendant() override;

    // Open and Reopen read the identity and information blocks; a failure
    // leaves the device open but not ready, and the result is still 0.
    // Close turns off the load-control and sampling lamps (the brake lamp
    // stays as it is) and marks the device closed.
    uint16_t Open(const CANExtFrame *announcement) override;
    uint16_t Reopen() override;
    uint16_t Close() override;

    uint16_t ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    uint16_t ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    // Command 35 into 5 bytes.
    uint16_t ReadStatus(uint8_t *destination, uint32_t *deviceTime = nullptr);
    // Command 36 with the indicator byte.
    uint16_t WriteStatus(uint8_t indicator);
    // One lamp on or off by read-modify-write of the indicator byte, under
    // one hold of the request lock; the other bits go back as they were read.
    // Nothing is written when the lamp already shows the state.
    uint16_t SetLamp(uint8_t lamp, bool on);
    // Takes, without sending, the oldest report the pendant sent by itself
    // (8 when none waits, 19 without Ack, 20 not 5 data bytes).
    uint16_t ReceiveEvent(uint8_t *destination, uint32_t *deviceTime = nullptr);
    // Handles every waiting report, oldest first, until ReceiveEvent fails;
    // answers that failure's status.
    uint16_t DispatchEvents();

    // Handler n (0 to 19); an empty one is not called.
    void SetInputHandler(int index, InputHandler handler);

    // The pendant has no item values: these do nothing and answer 0.
    uint16_t ReadValue(uint16_t) { return 0; }
    uint16_t GetValue(uint16_t, float *) { return 0; }
    uint16_t GetValueTime(uint16_t, uint32_t *) { return 0; }

    const std::array<uint8_t, kBlockSize> &GetInfoBlock() const { return m_infoBlock; }
    const std::array<uint8_t, kBlockSize> &GetIdentityBlock() const { return m_identityBlock; }

private:
    uint16_t Configure();
    uint16_t OpenWith(const CANExtFrame *announcement);
    void Dispatch(const uint8_t *status);
    void CallHandler(int input, bool on);

    std::array<InputHandler, kHandlerCount> m_handlers;
    std::array<uint8_t, kBlockSize> m_identityBlock{};
    std::array<uint8_t, kBlockSize> m_infoBlock{};
};
