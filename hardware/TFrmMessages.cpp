/*
 * Passes device arrival and completed removal to the matching hook, if one is set. Other device
 * changes are ignored, and the notification registration lasts as long as the object.
 */
#include "hardware/TFrmMessages.h"

#include "platform/hid/DeviceChange.h"

TFrmMessages::TFrmMessages()
{
    OnMessage(WM_DEVICECHANGE, [this](WindowMessage &msg) { return DeviceChange(msg); });
    m_notification = RegisterHIDNotification(Handle());
}

TFrmMessages::~TFrmMessages() { UnregisterHIDNotification(m_notification); }

LRESULT TFrmMessages::DeviceChange(WindowMessage &msg)
{
    if (msg.wParam == DBT_DEVICEARRIVAL && m_onArrival)
        m_onArrival(msg);
    else if (msg.wParam == DBT_DEVICEREMOVECOMPLETE && m_onRemoval)
        m_onRemoval(msg);
    return 0;
}
