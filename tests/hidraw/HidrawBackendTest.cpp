// The hidraw backend against kernel devices emulated by umockdev: what it
// finds in sysfs, how it opens and talks to a node, and the faults a kernel
// gives a real device.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/HIDDeviceEx.h"
#include "hardware/ModuleIds.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/HidrawBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/trace/Trace.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedGateway.h"
#include "tests/hidraw/KernelHidBed.h"
#include "tests/support/TestEnvironment.h"

using hidrawtest::KernelHidBed;

namespace {

constexpr uint16_t kCodeReadConfig = 0x2000;

// The gateway and both fuel devices on a simulated bus, shown as kernel
// devices; the code under test finds them through the real backend.
class HidrawBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bed = KernelHidBed::Get();
        ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
        unsetenv("HXR_HID");
        SetHidBackend(nullptr);
        ASSERT_TRUE(gateway.PlugIn(bus));
        ASSERT_TRUE(controller.PlugIn());
        ASSERT_TRUE(tuningModule.PlugIn());
        bed->Mirror(bus);
        gatewayNode = bed->NodeOf(gateway.Path());
        ASSERT_FALSE(gatewayNode.empty());
    }
    void TearDown() override
    {
        if (bed)
            bed->StopMirroring();
    }

    HidrawBackend &Backend() { return HidrawBackend::Instance(); }

    // The gateway answers its configuration byte over the node.
    static bool Converses(HIDDeviceEx &device)
    {
        HID_COMMAND request;
        request.Command = kCodeReadConfig;
        request.Tag = 1;
        if (device.SendCommand(request) != 0)
            return false;
        uint8_t config = 0;
        return device.WaitReply(kCodeReadConfig, 1, &config, 10000) == 0;
    }

    KernelHidBed *bed = nullptr;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SimulatedFuelDevice controller{SimulatedFuelDevice::Model::InjectionController, bus};
    SimulatedFuelDevice tuningModule{SimulatedFuelDevice::Model::TuningModule, bus};
    std::string gatewayNode;
};

TEST_F(HidrawBackendTest, EnumerationFindsTheThreeProductsAndNoOtherNode)
{
    const std::string foreign = bed->AddForeignDevice(0x046D, 0xC52B);
    const std::string noHidId = bed->AddDeviceWithoutHidId();

    struct Expected {
        std::string node;
        uint16_t product;
    };
    const std::vector<Expected> expected = {{gatewayNode, kProductCom},
                                            {bed->NodeOf(controller.ApplicationPath()), kProductKR5Auto},
                                            {bed->NodeOf(tuningModule.ApplicationPath()), kProductKR5Moto}};
    std::vector<HidDeviceEntry> found = Backend().Enumerate(kMakerVendorID, 0xFFFF);
    ASSERT_EQ(found.size(), 3u);
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.node);
        auto it = std::find_if(found.begin(), found.end(), [&](const HidDeviceEntry &f) { return f.Path == e.node; });
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->VendorID, kMakerVendorID);
        EXPECT_EQ(it->ProductID, e.product);

        // The node itself: its device info and the report lengths its
        // report descriptor gives (with the id byte, as the program counts).
        std::unique_ptr<HidHandle> handle = Backend().Open(e.node);
        ASSERT_NE(handle, nullptr);
        HidAttributes attributes;
        ASSERT_TRUE(handle->GetAttributes(attributes));
        EXPECT_EQ(attributes.VendorID, kMakerVendorID);
        EXPECT_EQ(attributes.ProductID, e.product);
        HidCapabilities caps;
        ASSERT_TRUE(handle->GetCapabilities(caps));
        EXPECT_EQ(caps.InputReportByteLength, 64);
        EXPECT_EQ(caps.OutputReportByteLength, 64);
        EXPECT_EQ(caps.FeatureReportByteLength, 0);
    }
    // One product asked for alone.
    found = Backend().Enumerate(kMakerVendorID, kProductKR5Moto);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, expected[2].node);
    // The other vendor's node is there for whoever asks for that vendor; the
    // node whose parent has no HID_ID is nobody's.
    found = Backend().Enumerate(0x046D, 0xFFFF);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, foreign);
    EXPECT_EQ(found[0].ProductID, 0xC52B);
    for (const HidDeviceEntry &entry : Backend().Enumerate(kMakerVendorID, 0xFFFF))
        EXPECT_NE(entry.Path, noHidId);
}

TEST_F(HidrawBackendTest, TheGatewayConversesOverItsNodeAndStopsCleanlyWhenTheKernelFailsItsReads)
{
    // A read failing without a removal uevent first: EIO (the device
    // failed) and ENODEV (it went away). Each ends the read thread after
    // that one read; nothing spins on the failing node.
    for (int error : {EIO, ENODEV}) {
        SCOPED_TRACE(error);
        HIDDeviceEx device;
        device.MessageFraming = 1;
        ASSERT_EQ(device.Open(gatewayNode, 0), 0);
        ASSERT_TRUE(Converses(device));

        const uint64_t readsBefore = bed->ReadsAnswered(gatewayNode);
        bed->FailReads(gatewayNode, error);
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !device.IsReadThreadRunning(); }, 30000));
        // A command finds the device gone at once instead of waiting out its time.
        HID_COMMAND request;
        request.Command = kCodeReadConfig;
        uint8_t config = 0;
        EXPECT_NE(device.SendCommand(request), 0);
        EXPECT_EQ(device.WaitReply(kCodeReadConfig, 1, &config, 60000), 12);
        // Closed, the read thread has ended: its reads since the fault are
        // all there are (the failing one, and at most one that found the
        // write handle's copy of a report), not a loop on the failing node.
        device.Close();
        EXPECT_LE(bed->ReadsAnswered(gatewayNode) - readsBefore, 2u);
        EXPECT_GE(bed->ReadsAnswered(gatewayNode) - readsBefore, 1u);
        bed->ClearFaults(gatewayNode);
    }
}

TEST_F(HidrawBackendTest, AShortWriteFailsTheCommand)
{
    HIDDeviceEx device;
    device.MessageFraming = 1;
    ASSERT_EQ(device.Open(gatewayNode, 0), 0);
    bed->ShortenWrites(gatewayNode);
    HID_COMMAND request;
    request.Command = kCodeReadConfig;
    request.Tag = 1;
    EXPECT_EQ(device.SendCommand(request), 5);
    EXPECT_EQ(device.GetFailedWrites(), 1u);
    bed->ClearFaults(gatewayNode);
    EXPECT_TRUE(Converses(device));
}

// The node's ioctls failing, or answering a descriptor size beyond the
// kernel's maximum. The device used to count as open with report lengths of
// 0 when its descriptor could not be read: nothing could be sent and the
// read thread idled; now the open is refused.
TEST_F(HidrawBackendTest, AFailingIoctlOrAnOversizedDescriptorRefusesTheOpen)
{
    struct Case {
        const char *what;
        unsigned ioctl; // 0: the descriptor size instead
        int error;
        int descriptorSize;
    };
    for (const Case &c : {Case{"device info", 0x03, EIO, 0}, Case{"descriptor size", 0x01, EIO, 0},
                          Case{"descriptor", 0x02, EPIPE, 0}, Case{"size over the maximum", 0, 0, 4097},
                          Case{"size far over the maximum", 0, 0, 1 << 20}}) {
        SCOPED_TRACE(c.what);
        if (c.ioctl)
            bed->FailIoctl(gatewayNode, c.ioctl, c.error);
        else
            bed->ReportDescriptorSize(gatewayNode, c.descriptorSize);
        std::unique_ptr<HidHandle> handle = Backend().Open(gatewayNode);
        ASSERT_NE(handle, nullptr);
        HidCapabilities caps;
        if (c.ioctl == 0x03) {
            HidAttributes attributes;
            EXPECT_FALSE(handle->GetAttributes(attributes));
        } else {
            EXPECT_FALSE(handle->GetCapabilities(caps));
        }
        handle.reset();
        HIDDeviceEx device;
        EXPECT_EQ(device.Open(gatewayNode, 0), 2);
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.IsReadThreadRunning());
        bed->ClearFaults(gatewayNode);
    }
    HIDDeviceEx device;
    device.MessageFraming = 1;
    ASSERT_EQ(device.Open(gatewayNode, 0), 0);
    EXPECT_TRUE(Converses(device));
}

// A node the user may not open (no udev rule for the maker's devices): left
// out of the list, and the warning names the rule, once for the node.
TEST_F(HidrawBackendTest, ANodeWithoutPermissionIsLeftOutAndTheWarningNamesTheUdevRule)
{
    bed->DenyAccess(gatewayNode);
    TraceCapture trace;
    std::vector<HidDeviceEntry> found;
    std::vector<HidDeviceEntry> again;
    bool opened = true;
    hidrawtest::RunWithoutFileCapabilities([&] {
        found = Backend().Enumerate(kMakerVendorID, 0xFFFF);
        again = Backend().Enumerate(kMakerVendorID, 0xFFFF);
        opened = Backend().Open(gatewayNode) != nullptr;
    });
    bed->ClearFaults(gatewayNode);
    EXPECT_FALSE(opened);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(again.size(), 2u);
    for (const HidDeviceEntry &entry : found)
        EXPECT_NE(entry.Path, gatewayNode);
    int warnings = 0;
    for (const std::string &line : trace.Lines())
        if (line.find(gatewayNode) != std::string::npos && line.find("udev/70-hxr.rules") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
    // With the rule in place (the permission back) it is found again.
    EXPECT_EQ(Backend().Enumerate(kMakerVendorID, 0xFFFF).size(), 3u);
}

} // namespace
