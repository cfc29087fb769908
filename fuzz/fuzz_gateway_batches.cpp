// Messages the USB gateway sends: plain and timed batches of dyno frames
// and stray answers, reassembled and unpacked by the gateway driver on the
// simulated bus, then every frame taken as the dyno devices take them.

#include <chrono>
#include <thread>
#include <vector>

#include "hardware/CANExtFrame.h"
#include "hardware/DeviceCom.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedGateway.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SimulatedBusUse.h"

using fuzz::Bus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    SimulatedGateway gateway;
    gateway.SetConfigByte(0x10);
    if (!gateway.PlugIn(Bus()))
        return 0;
    DeviceCom com;
    com.DeviceRecord.VendorID = SimulatedGateway::kVendorID;
    com.DeviceRecord.ProductID = SimulatedGateway::kProductID;
    com.DeviceRecord.DevicePath = gateway.Path();
    if (com.Open() != 0) {
        gateway.Unplug();
        return 0;
    }
    static const uint16_t kCodes[] = {DeviceCom::kCodePlainBatch, DeviceCom::kCodeTimedBatch,
                                      DeviceCom::kCodeIgnored, DeviceCom::kCodeReadConfig,
                                      DeviceCom::kCodeIdentity, DeviceCom::kCodeVersion};
    for (int messages = 0; !in.Empty() && messages < 16; ++messages) {
        const uint8_t kind = in.U8();
        const uint16_t code = kCodes[kind % (sizeof kCodes / sizeof kCodes[0])];
        const std::vector<uint8_t> payload = in.Bytes(in.U16() % 1024);
        gateway.SendMessage(code, HID_COMMAND::kNoTag, payload);
    }
    gateway.WaitUntilSent(2000);
    // Pulled out, the gateway's reports already delivered are still read; then
    // the read thread ends and the received list holds everything unpacked.
    gateway.Unplug();
    while (com.IsReadThreadRunning())
        std::this_thread::sleep_for(std::chrono::microseconds(50));

    volatile uint64_t sink = com.ReceivedCount();
    CANExtFrame frame;
    for (uint8_t priority = 0; priority < 4; ++priority) {
        frame.SetLengthPriority(0, priority);
        while (com.ReceiveAnnouncement(&frame, priority, 0) == 0)
            sink = sink + frame.Identifier + frame.DeviceTime;
        frame = CANExtFrame();
        frame.SetLengthPriority(0, priority);
        while (com.ReceiveFrame(&frame, false, 0, 0) == 0) {
            sink = sink + frame.Identifier + frame.DataLength() + frame.Data[7] + frame.DeviceTime;
            frame.SetLengthPriority(0, priority);
        }
    }
    com.PurgePass();
    com.Close();
    return 0;
}
