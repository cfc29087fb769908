// A HID report descriptor as the hidraw backend reads it from a device.

#include "platform/hid/HidReportDescriptor.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HidReportLayout layout = ParseHidReportDescriptor({data, size});
    volatile int sink = layout.Ok() + static_cast<int>(layout.Status) + layout.NumberedReports + layout.Caps.InputReportByteLength +
                        layout.Caps.OutputReportByteLength + layout.Caps.FeatureReportByteLength;
    (void)sink;
    return 0;
}
