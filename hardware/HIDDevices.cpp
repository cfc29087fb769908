/*
 * Lists the maker's HID interfaces through the HID backend and turns the backend's arrival and
 * removal events into window messages. Both enumeration calls end in the same loop, where
 * MatchProductID decides which entries are kept.
 */
#include "hardware/HIDDevices.h"

#include "platform/hid/DeviceChange.h"
#include "platform/hid/HidBackend.h"

bool MatchProductID(uint16_t vendorId, uint16_t productId, uint16_t wantedProductId)
{
    if (vendorId != kMakerVendorID)
        return false;
    if (productId == wantedProductId || wantedProductId == 0xFFFF)
        return true;
    // A high byte of 0xFF is a wildcard: wanted 0xFF05 accepts product 0x1205, since both low
    // bytes are 0x05.
    if ((wantedProductId & 0xFF00) == 0xFF00 && (wantedProductId & 0x00FF) == (productId & 0x00FF))
        return true;
    if ((wantedProductId & 0x00FF) == 0x00FF && (wantedProductId & 0xFF00) == (productId & 0xFF00))
        return true;
    return false;
}

std::vector<HIDDeviceInfo> EnumerateVendorHIDDevices() { return EnumerateHIDDevices(0xFFFF); }

std::vector<HIDDeviceInfo> EnumerateHIDDevices(uint16_t wantedProductId)
{
    std::vector<HIDDeviceInfo> devices;
    // The backend query is the same for every caller; wantedProductId narrows the result only in
    // the loop.
    for (const HidDeviceEntry &entry : GetHidBackend().Enumerate(kMakerVendorID, 0xFFFF)) {
        if (!MatchProductID(entry.VendorID, entry.ProductID, wantedProductId))
            continue;
        HIDDeviceInfo info;
        info.ProductID = entry.ProductID;
        info.VendorID = entry.VendorID;
        info.DevicePath = entry.Path;
        devices.push_back(std::move(info));
    }
    return devices;
}

HDEVNOTIFY RegisterHIDNotification(HWND window)
{
    if (!window)
        return 0;
    return GetHidBackend().Subscribe([window](const HidEvent &event) {
        DEV_BROADCAST_DEVICEINTERFACE broadcast;
        broadcast.dbcc_name = event.Path;
        // Any event kind other than Arrival is reported as a removal.
        const WPARAM kind =
            event.EventKind == HidEvent::Kind::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        PostMessage(window, WM_DEVICECHANGE, kind, 0, broadcast);
    });
}

void UnregisterHIDNotification(HDEVNOTIFY notification)
{
    // 0 is what registration answers for a null window, so that result can be passed here and does
    // nothing.
    if (notification)
        GetHidBackend().Unsubscribe(notification);
}
