// A fuel device's live stream as the host's task takes it: input reports
// of any shape (well-framed stream frames under any code, cut-off and
// overlong ones, and raw reports the device never framed) reach the host,
// which takes each frame into its frame record and decodes its values by
// element types as a stream record lists them.
//
// Input: the model byte, then records: kind (0 a framed stream frame, 1 a
// raw report), the stream code, the stamped flag, the channel count and
// their element types, the frame's bytes.

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "fuelmodule/KR5LiveStream.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "fuzz/FuelDeviceUse.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SimulatedBusUse.h"

namespace {

using fuzz::Bus;

volatile double g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const bool controller = (in.U8() & 1) == 0;
    SimulatedFuelDevice sim(controller ? SimulatedFuelDevice::Model::InjectionController
                                       : SimulatedFuelDevice::Model::TuningModule,
                            Bus());
    if (!sim.PlugIn())
        return 0;
    const std::unique_ptr<DeviceBaseKR5> device = fuzz::MakeFuelDevice(controller);
    if (device->OpenPath(sim.ApplicationPath()) == 0 && device->IsConnected()) {
        KR5FrameClock clock;
        double core = 0.0;
        for (int n = 0; !in.Empty() && n < 32; ++n) {
            const uint8_t kind = in.U8() & 1;
            const uint16_t code = in.U16();
            const bool stamped = (in.U8() & 1) != 0;
            const int count = in.U8() % 64;
            std::vector<uint16_t> types(static_cast<size_t>(count));
            for (uint16_t &t : types)
                t = in.U16();
            const std::vector<uint8_t> bytes = in.Bytes(in.U16() % 600);
            if (kind == 0) {
                const uint32_t stamp = bytes.size() >= 4 ? static_cast<uint32_t>(bytes[0] | bytes[1] << 8 |
                                                                                 bytes[2] << 16 | bytes[3] << 24)
                                                         : 0;
                sim.SendStreamFrame(code, stamp,
                                    std::vector<uint8_t>(bytes.begin() + std::min<size_t>(4, bytes.size()), bytes.end()));
            } else {
                std::vector<uint8_t> report = bytes;
                if (report.empty())
                    report.push_back(0);
                sim.Application().SendReport(report);
            }
            sim.Application().WaitUntilSent(1000);

            std::array<uint8_t, 263> frame{};
            frame[0] = static_cast<uint8_t>(count);
            frame[1] = static_cast<uint8_t>(code);
            frame[2] = static_cast<uint8_t>(code >> 8);
            frame[3] = stamped ? 0x80 : 0;
            uint32_t valueBytes = 0;
            while (device->ReceiveStreamFrame(frame.data(), &valueBytes) == 0) {
                fuzz::Require(valueBytes <= frame.size() - kKR5RecordHeaderBytes, "a frame overran its record");
                std::vector<double> values(static_cast<size_t>(count), 0.0);
                const int decoded = DecodeKR5FrameValues(frame.data() + kKR5RecordHeaderBytes, valueBytes,
                                                         types.data(), count, values.data());
                fuzz::Require(decoded >= 0 && decoded <= count, "more values decoded than asked for");
                for (double v : values)
                    g_sink = v;
                const uint32_t deviceStamp = static_cast<uint32_t>(frame[4] | frame[5] << 8 | frame[6] << 16 |
                                                                   static_cast<uint32_t>(frame[7]) << 24);
                core += 10.0;
                fuzz::Require(std::isfinite(clock.FrameTime(core, stamped, deviceStamp)), "a frame time is not finite");
            }
        }
    }
    // Pulled out first, so the read thread ends at once.
    sim.Unplug();
    device->Close();
    return 0;
}
