#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/Messages.h"

// Device-interface notifications in the Windows shape: a window registered
// for HID notifications receives WM_DEVICECHANGE with the event in wParam and
// a DEV_BROADCAST_DEVICEINTERFACE (the device path) in WindowMessage::data.
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

struct DEV_BROADCAST_DEVICEINTERFACE {
    uint32_t dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::string dbcc_name; // the device path
};
