#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hid/HidBackend.h"

// Why a report descriptor was refused. The kernel's HID core refuses the same
// descriptors (its report ids 1 to 255, four pushed global states, report
// sizes up to 256 bits, 12288 fields per item, reports up to 16 KiB), so a
// refused one never describes a device we could talk to.
enum class HidDescriptorStatus : uint8_t {
    Ok = 0,
    NotRead,              // no descriptor was parsed
    Truncated,            // ends in the middle of an item
    PopWithoutPush,       // a Pop with no pushed state
    PushTooDeep,          // a Push beyond the fourth
    InvalidReportId,      // a Report ID of 0 or above 255
    ReportSizeTooLarge,   // a Report Size above 256 bits
    ReportCountTooLarge,  // a Report Count above 12288
    UnbalancedCollection, // an End Collection with none open, or one left open
    ReportTooLong,        // a report longer than 16 KiB with its id byte
};

const char *HidDescriptorStatusText(HidDescriptorStatus status);

// What a HID report descriptor says about report sizes: the longest input,
// output and feature report in bytes, each including the report-id byte (as
// Windows reports them, also for a device without numbered reports, where
// the id byte is 0), and whether the device numbers its reports. A refused
// descriptor is not measured: its lengths stay 0.
struct HidReportLayout {
    HidCapabilities Caps;
    bool NumberedReports = false;
    HidDescriptorStatus Status = HidDescriptorStatus::NotRead;

    bool Ok() const { return Status == HidDescriptorStatus::Ok; }
};

// Parses the short and long items of a descriptor.
HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor);
