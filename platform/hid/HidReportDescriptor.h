#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hid/HidBackend.h"

// What a HID report descriptor says about report sizes: the longest input,
// output and feature report in bytes, each including the report-id byte (as
// Windows reports them, also for a device without numbered reports, where
// the id byte is 0), and whether the device numbers its reports.
struct HidReportLayout {
    HidCapabilities Caps;
    bool NumberedReports = false;
    bool Ok = false;
};

// Parses the short and long items of a descriptor. A descriptor that ends in
// the middle of an item, or pops more than it pushed, gives Ok = false.
HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor);
