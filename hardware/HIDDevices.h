#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages/Messages.h"

// The maker's USB vendor id; every HID device the program drives has it.
constexpr uint16_t kMakerVendorID = 0x10B6;

// Identity and path of one HID interface, passed from the enumeration to the
// hardware manager and into the device it creates.
struct HIDDeviceInfo {
    uint16_t ProductID = 0;
    uint16_t VendorID = 0;
    std::string DevicePath;
};

// True when the vendor is the maker's and the product matches the wanted id:
// equal; or wanted 0xFFFF; or wanted 0xFFnn with equal low bytes; or wanted
// 0xnnFF with equal high bytes.
bool MatchProductID(uint16_t vendorId, uint16_t productId, uint16_t wantedProductId);

// Every present HID interface of the maker's vendor id.
std::vector<HIDDeviceInfo> EnumerateVendorHIDDevices();

// The maker's interfaces whose product id matches the wanted id (MatchProductID).
std::vector<HIDDeviceInfo> EnumerateHIDDevices(uint16_t wantedProductId);

// Device-interface notifications for a window: HID arrival and removal reach
// it as WM_DEVICECHANGE (platform/hid/DeviceChange.h), posted to its handle.
// Answers the notification handle, 0 when events can't be watched. Register
// and unregister on the user-interface thread.
using HDEVNOTIFY = int;
HDEVNOTIFY RegisterHIDNotification(HWND window);
void UnregisterHIDNotification(HDEVNOTIFY notification);
