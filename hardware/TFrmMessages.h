#pragma once

#include <functional>

#include "hardware/HIDDevices.h"
#include "platform/messages/Messages.h"

// The hidden receiver of HID arrival and removal notifications. It registers
// its handle for device-interface notifications while it lives and hands
// WM_DEVICECHANGE arrival (0x8000) and removal-complete (0x8004) events to
// the two hooks the hardware manager sets. Created, used and destroyed on the
// user-interface thread.
class TFrmMessages : public MessageReceiver {
public:
    using DeviceHook = std::function<void(WindowMessage &)>;

    TFrmMessages();
    ~TFrmMessages() override;

    void SetOnArrival(DeviceHook hook) { m_onArrival = std::move(hook); }
    void SetOnRemoval(DeviceHook hook) { m_onRemoval = std::move(hook); }
    // 0 when arrival and removal can't be watched.
    HDEVNOTIFY GetNotification() const { return m_notification; }

private:
    LRESULT DeviceChange(WindowMessage &msg);

    HDEVNOTIFY m_notification = 0;
    DeviceHook m_onArrival;
    DeviceHook m_onRemoval;
};
