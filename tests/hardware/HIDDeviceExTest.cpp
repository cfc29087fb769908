// The HID transport driven through the simulated bus. The device side here is
// a bare endpoint: output reports are checked byte by byte and input reports
// are written out by hand, so the framing is pinned independently of the
// simulator's own framing code.
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/HIDDeviceEx.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/trace/Trace.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RawEndpoint : public SimulatedHidEndpoint {
public:
    bool HostWrote(const uint8_t *report, size_t length) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (failWrites)
            return false;
        written.emplace_back(report, report + length);
        return true;
    }
    bool HostGetFeature(uint8_t *buffer, size_t length) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (feature.empty())
            return false;
        std::memset(buffer, 0, length);
        std::memcpy(buffer, feature.data(), std::min(length, feature.size()));
        return true;
    }
    bool HostSetFeature(const uint8_t *buffer, size_t length) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        featuresSet.emplace_back(buffer, buffer + length);
        return true;
    }
    std::vector<Bytes> Written()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return written;
    }

    std::mutex mutex;
    std::vector<Bytes> written;
    std::vector<Bytes> featuresSet;
    Bytes feature;
    bool failWrites = false;
};

// A report of the given length: the leading bytes, then zeros.
Bytes Report(std::initializer_list<uint8_t> head, size_t length)
{
    Bytes r(head);
    r.resize(length, 0);
    return r;
}

std::atomic<uint32_t> g_ticks{1000};

class HIDDeviceExTest : public ::testing::Test {
protected:
    void SetUp() override { SetHidBackend(&bus); }
    void TearDown() override
    {
        device.Close();
        SetHidBackend(nullptr);
        SetTickCountSource({});
    }

    // Plugs the endpoint in with these report lengths and opens the device.
    void OpenWith(uint16_t input, uint16_t output, uint16_t feature = 0, uint32_t rate = 0, bool framing = true)
    {
        SimulatedHidDeviceSpec spec;
        spec.VendorID = 0x10B6;
        spec.ProductID = 0x0600;
        spec.Caps = {input, output, feature};
        path = bus.PlugIn(spec, &raw);
        device.MessageFraming = framing ? 1 : 0;
        ASSERT_EQ(device.Open(path, rate), 0);
        ASSERT_TRUE(device.IsReadThreadRunning());
    }
    void Inject(const Bytes &report) { ASSERT_TRUE(bus.SendInputReport(path, report.data(), report.size())); }
    bool WaitReportsRead(uint32_t n)
    {
        return hxrtest::WaitFor([&] { return device.GetReportsRead() >= n; });
    }
    void UseVirtualTicks(uint32_t start)
    {
        g_ticks = start;
        SetTickCountSource([] { return g_ticks.load(); });
    }

    RawEndpoint raw;
    SimulatedHidBus bus;
    std::string path;
    HIDDeviceEx device;
};

} // namespace

TEST_F(HIDDeviceExTest, SendCommandWithEmptyPayloadSendsOneReportWithCodeAndLengthFour)
{
    OpenWith(64, 64);
    HID_COMMAND request;
    request.ReportID = 0;
    request.Tag = 0x11223344;
    request.Command = 0x0102;
    ASSERT_EQ(device.SendCommand(request), 0);
    const auto written = raw.Written();
    ASSERT_EQ(written.size(), 1u);
    // report id, tag LE, code LE, total length 4 LE, zero to 64 bytes
    EXPECT_EQ(written[0], Report({0x00, 0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 0x04, 0x00}, 64));
    EXPECT_EQ(device.GetReportsWritten(), 1u);
}

TEST_F(HIDDeviceExTest, SendCommandCutsLongMessageIntoReportsWithHeaderInEach)
{
    OpenWith(16, 16);
    HID_COMMAND request;
    request.ReportID = 0x07;
    request.Tag = 0x0A0B0C0D;
    request.Command = 0x2102;
    for (uint8_t i = 1; i <= 10; ++i)
        request.Payload.push_back(i);
    ASSERT_EQ(device.SendCommand(request), 0);
    const auto written = raw.Written();
    // 14-byte stream (code, total 14, ten bytes), 11 bytes of it per report
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Bytes({0x07, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x21, 0x0E, 0x00, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(written[1], Bytes({0x07, 0x0D, 0x0C, 0x0B, 0x0A, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HIDDeviceExTest, SendCommandWithoutTagStartsTheStreamAtByteOne)
{
    OpenWith(16, 8);
    HID_COMMAND request;
    request.Tag = HID_COMMAND::kNoTag;
    request.Command = 0x0A0B;
    request.Payload = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    ASSERT_EQ(device.SendCommand(request), 0);
    const auto written = raw.Written();
    // 9-byte stream, 7 bytes per report after the report id
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Bytes({0x00, 0x0B, 0x0A, 0x09, 0x00, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(written[1], Bytes({0x00, 0xA4, 0xA5, 0, 0, 0, 0, 0}));
}

TEST_F(HIDDeviceExTest, MessageOverSeveralReportsIsReassembledAndTailIgnored)
{
    OpenWith(16, 16);
    // first report: id, tag, code 0x0301, total 18, payload 1..7 (bytes 9-15)
    Inject({0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x12, 0x00, 1, 2, 3, 4, 5, 6, 7});
    // second: id, tag, payload 8..14 from byte 5; the rest must not be taken
    Inject({0x00, 0x01, 0x00, 0x00, 0x00, 8, 9, 10, 11, 12, 13, 14, 0xEE, 0xEE, 0xEE, 0xEE});
    uint8_t payload[14] = {};
    ASSERT_EQ(device.WaitReply(0x0301, 14, payload, 2000), 0);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(payload[i], i + 1);
    EXPECT_EQ(device.GetReplyCount(), 0);
    // a report after the message starts a new one
    Inject(Report({0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x03, 0x05, 0x00, 0x5A}, 16));
    uint8_t one = 0;
    ASSERT_EQ(device.WaitReply(0x0302, 1, &one, 2000), 0);
    EXPECT_EQ(one, 0x5A);
}

TEST_F(HIDDeviceExTest, TotalLengthFourCompletesWithFirstReportAndAnswersEmptyReply)
{
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x10, 0x00, 0x04, 0x00, 0x99}, 16));
    Inject(Report({0x00, 0, 0, 0, 0, 0x10, 0x00, 0x02, 0x00}, 16)); // total below 4: also empty
    uint8_t buffer[4] = {};
    EXPECT_EQ(device.WaitReply(0x0010, 0, buffer, 2000), 14);
    uint32_t length = 99;
    EXPECT_EQ(device.WaitReplyAny(0x0010, &length, buffer, sizeof buffer, 2000), 14);
    EXPECT_EQ(length, 0u);
}

TEST_F(HIDDeviceExTest, WaitReplyMatchesCodeAndExactLengthOldestFirst)
{
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x20, 0x00, 0x06, 0x00, 0xAA, 0xAB}, 16)); // code 0x20, 2 bytes
    Inject(Report({0x00, 0, 0, 0, 0, 0x21, 0x00, 0x06, 0x00, 0xBA, 0xBB}, 16)); // code 0x21, 2 bytes
    Inject(Report({0x00, 0, 0, 0, 0, 0x20, 0x00, 0x07, 0x00, 0xC1, 0xC2, 0xC3}, 16)); // code 0x20, 3 bytes
    ASSERT_TRUE(hxrtest::WaitFor([&] { return device.GetReplyCount() == 3; }));

    uint8_t three[3] = {};
    ASSERT_EQ(device.WaitReply(0x20, 3, three, 100), 0); // skips the older 2-byte reply of the same code
    EXPECT_EQ(three[0], 0xC1);
    uint8_t two[2] = {};
    ASSERT_EQ(device.WaitReply(0x21, 2, two, 100), 0);
    EXPECT_EQ(two[0], 0xBA);
    // a reply of the right code but another length stays queued
    EXPECT_EQ(device.WaitReply(0x20, 4, three, 50), 8);
    EXPECT_EQ(device.GetReplyCount(), 1);
    uint32_t length = 0;
    ASSERT_EQ(device.WaitReplyAny(0x20, &length, two, sizeof two, 100), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(two[1], 0xAB);
    EXPECT_EQ(device.WaitReply(0x20, 2, two, 20), 8);
}

TEST_F(HIDDeviceExTest, WaitReplyAnyNeverCopiesMoreThanTheDestinationHolds)
{
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x30, 0x00, 0x0A, 0x00, 1, 2, 3, 4, 5, 6}, 16));
    uint8_t buffer[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t length = 0;
    EXPECT_EQ(device.WaitReplyAny(0x30, &length, buffer, 4, 2000), 20);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(buffer[4], 0xFF);
    EXPECT_EQ(device.WaitReplyAny(0x30, nullptr, buffer, 4, 10), 64);
    EXPECT_EQ(device.WaitReply(0x30, 4, nullptr, 10), 64);
}

TEST_F(HIDDeviceExTest, DeclaredLengthBeyondWhatArrivesNeverCompletesNorOverruns)
{
    OpenWith(16, 16);
    // total 0xFFFF: a 65531-byte payload of which only 7 bytes come
    Inject({0x00, 0, 0, 0, 0, 0x40, 0x00, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(WaitReportsRead(1));
    uint32_t length = 0;
    uint8_t buffer[16];
    EXPECT_EQ(device.WaitReplyAny(0x40, &length, buffer, sizeof buffer, 50), 8);
}

// The read thread waits for a report without a limit once the input is
// empty: a reply wait must still end, a report still be read, and a close
// still stop the thread at once, each woken rather than found by a poll.
TEST_F(HIDDeviceExTest, AnIdleReadThreadStillEndsReplyWaitsReadsReportsAndStopsAtOnce)
{
    OpenWith(16, 16);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return device.EmptyLookSince(0); }));
    uint8_t byte = 0;
    EXPECT_EQ(device.WaitReply(0x50, 1, &byte, 20), 8);
    const uint64_t looks = device.LooksBegun();
    EXPECT_EQ(device.WaitReply(0x50, 1, &byte, 0), 8);
    EXPECT_EQ(device.WaitReply(0x50, 1, &byte, 20), 8);
    EXPECT_TRUE(device.EmptyLookSince(looks)); // the wait past its window asked for a look

    Inject(Report({0x00, 0, 0, 0, 0, 0x50, 0x00, 0x05, 0x00, 0x07}, 16));
    EXPECT_EQ(device.WaitReply(0x50, 1, &byte, 30000), 0);
    EXPECT_EQ(byte, 0x07);

    const auto closing = std::chrono::steady_clock::now();
    device.Close();
    EXPECT_FALSE(device.IsReadThreadRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
}

TEST_F(HIDDeviceExTest, ReplyOlderThanFiveSecondsIsDroppedAtTheNextReport)
{
    UseVirtualTicks(1000);
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x50, 0x00, 0x05, 0x00, 0x01}, 16));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return device.GetReplyCount() == 1; }));

    g_ticks = 1000 + 5001;
    // While no report arrives, nothing is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HIDDeviceEx::kReadPollMs));
    EXPECT_EQ(device.GetReplyCount(), 1);

    // The next report ends with the ageing pass; a third one proves it ran.
    Inject(Report({0x00, 0, 0, 0, 0, 0x51, 0x00, 0x05, 0x00, 0x02}, 16));
    Inject(Report({0x00, 0, 0, 0, 0, 0x52, 0x00, 0x05, 0x00, 0x03}, 16));
    ASSERT_TRUE(WaitReportsRead(3));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return device.GetReplyCount() == 2; }));
    uint8_t byte = 0;
    EXPECT_EQ(device.WaitReply(0x50, 1, &byte, 0), 8);
    EXPECT_EQ(device.WaitReply(0x51, 1, &byte, 100), 0);
    EXPECT_EQ(device.WaitReply(0x52, 1, &byte, 100), 0);
}

TEST_F(HIDDeviceExTest, ReplyAgeAllowsForTheTickCountWrapping)
{
    struct Case {
        uint32_t stamp;
        uint32_t now;
        bool dropped;
    };
    const Case cases[] = {
        {1000, 6000, false},             // exactly 5000 ms: kept
        {1000, 6001, true},              // 5001 ms
        {0xFFFFF000u, 0x00000100u, false}, // 4351 ms across the wrap
        {0xFFFFF000u, 0x00000500u, true},  // 5375 ms across the wrap
    };
    UseVirtualTicks(0);
    OpenWith(16, 16);
    uint32_t reports = 0;
    for (const Case &c : cases) {
        g_ticks = c.stamp;
        Inject(Report({0x00, 0, 0, 0, 0, 0x60, 0x00, 0x05, 0x00, 0x01}, 16));
        ASSERT_TRUE(WaitReportsRead(++reports));
        ASSERT_TRUE(hxrtest::WaitFor([&] { return device.GetReplyCount() == 1; }));
        g_ticks = c.now;
        Inject(Report({0x00, 0, 0, 0, 0, 0x61, 0x00, 0x05, 0x00, 0x02}, 16));
        Inject(Report({0x00, 0, 0, 0, 0, 0x62, 0x00, 0x05, 0x00, 0x03}, 16));
        reports += 2;
        ASSERT_TRUE(WaitReportsRead(reports));
        uint8_t byte = 0;
        EXPECT_EQ(device.WaitReply(0x60, 1, &byte, 0), c.dropped ? 8 : 0) << c.stamp << " -> " << c.now;
        device.ClearReplies();
    }
}

TEST_F(HIDDeviceExTest, UnplugDuringAPendingWaitEndsTheReadThreadAndCloseReturnsPromptly)
{
    TraceCapture trace;
    OpenWith(16, 16);
    // half a message arrives, then the device is pulled out
    Inject({0x00, 0, 0, 0, 0, 0x70, 0x00, 0x20, 0x00, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(WaitReportsRead(1));

    uint16_t waited = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread requester([&] {
        uint32_t length = 0;
        uint8_t buffer[64];
        waited = device.WaitReplyAny(0x70, &length, buffer, sizeof buffer, 10000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bus.Unplug(path);
    requester.join();
    EXPECT_EQ(waited, 12);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(hxrtest::WaitFor([&] { return !device.IsReadThreadRunning(); }));
    EXPECT_EQ(trace.CountStartingWith("+++++ Failed Read "), 1);

    // handles stay open until Close: requests fail with 5 (send) and 12 (wait)
    HID_COMMAND request;
    request.Command = 1;
    EXPECT_EQ(device.SendCommand(request), 5);
    uint8_t byte;
    EXPECT_EQ(device.WaitReply(1, 1, &byte, 10), 12);

    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_EQ(device.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, std::chrono::milliseconds(1500));
    EXPECT_EQ(device.GetDeviceText(), "No Device Connected");
    EXPECT_EQ(device.SendCommand(request), 2);
    EXPECT_TRUE(trace.Contains("+++++ Exiting - HIDExReadThread "));
}

TEST_F(HIDDeviceExTest, AnswerQueuedBeforeTheDeviceLeftIsStillTaken)
{
    // A device that answers and at once leaves the bus (a fuel device
    // restarting under its other product) used to have its answer refused
    // with 12 when the read thread ended before the requester looked.
    OpenWith(16, 16);
    Inject({0x00, 0, 0, 0, 0, 0x71, 0x00, 0x06, 0x00, 0xAB, 0xCD, 0, 0, 0, 0, 0});
    Inject({0x00, 0, 0, 0, 0, 0x72, 0x00, 0x05, 0x00, 0x5A, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitReportsRead(2));
    bus.Unplug(path);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !device.IsReadThreadRunning(); }));

    uint8_t two[2] = {};
    EXPECT_EQ(device.WaitReply(0x71, 2, two, 10), 0);
    EXPECT_EQ(two[0], 0xAB);
    EXPECT_EQ(two[1], 0xCD);
    uint8_t one[4] = {};
    uint32_t length = 0;
    EXPECT_EQ(device.WaitReplyAny(0x72, &length, one, sizeof one, 10), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(one[0], 0x5A);
    // Nothing more can come.
    EXPECT_EQ(device.WaitReply(0x71, 2, two, 10), 12);
    EXPECT_EQ(device.WaitReplyAny(0x72, &length, one, sizeof one, 10), 12);
    EXPECT_EQ(device.Close(), 0);
}

TEST_F(HIDDeviceExTest, CloseWhileNoReportArrivesJoinsTheReadThreadPromptly)
{
    TraceCapture trace;
    OpenWith(16, 16);
    EXPECT_EQ(device.GetDeviceText(), path);
    EXPECT_EQ(bus.OpenHandleCount(path), 2u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(device.IsReadThreadRunning());
    EXPECT_EQ(bus.OpenHandleCount(path), 0u);
    EXPECT_TRUE(trace.Contains("+++++ Starting - HIDExReadThread "));
    EXPECT_TRUE(trace.Contains("+++++ Exiting - HIDExReadThread "));
    uint8_t byte;
    EXPECT_EQ(device.WaitReply(1, 1, &byte, 10), 12);
}

TEST_F(HIDDeviceExTest, OpenReportsMissingPathUnknownPathAndForeignVendor)
{
    EXPECT_EQ(device.Open("", 0), 1);
    EXPECT_EQ(device.Open("sim-hid:none", 0), 2);
    SimulatedHidDeviceSpec spec;
    spec.VendorID = 0x1234;
    spec.ProductID = 0x0600;
    spec.Caps = {16, 16, 0};
    const std::string foreign = bus.PlugIn(spec, &raw);
    EXPECT_EQ(device.Open(foreign, 0), 3);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(bus.OpenHandleCount(foreign), 0u);
    EXPECT_EQ(device.GetDeviceText(), "No Device Connected");
}

TEST_F(HIDDeviceExTest, FeatureWordFollowsTheFeatureReport)
{
    struct Case {
        uint16_t featureLength;
        Bytes feature;
        int16_t expected;
    };
    const Case cases[] = {
        {6, {}, 0},                            // 6 bytes: bridge mode, whatever it holds
        {2, {0x00, 0x34}, -1},                 // 2 bytes or shorter
        {0, {}, -1},                           // no feature report
        {8, {0x00, 0x34, 0x12, 0x77}, 0x1234}, // bytes 1-2
        {8, {0x00, 0xFE, 0xFF}, -2},
        {8, {}, -1}, // can't be read
    };
    for (const Case &c : cases) {
        RawEndpoint endpoint;
        endpoint.feature = c.feature;
        SimulatedHidDeviceSpec spec;
        spec.VendorID = 0x10B6;
        spec.ProductID = 0x0502;
        spec.Caps = {16, 16, c.featureLength};
        const std::string p = bus.PlugIn(spec, &endpoint);
        ASSERT_EQ(device.Open(p, 0), 0);
        EXPECT_EQ(device.FeatureWord, c.expected) << "feature length " << c.featureLength;
        device.Close();
        bus.Unplug(p);
    }
}

TEST_F(HIDDeviceExTest, BridgeModeSendsRateFeatureAndCutsRawWritesByRate)
{
    OpenWith(64, 64, 6, 9600);
    ASSERT_EQ(device.FeatureWord, 0);
    ASSERT_EQ(raw.featuresSet.size(), 1u);
    EXPECT_EQ(raw.featuresSet[0], Bytes({0x00, 0x80, 0x25, 0x00, 0x00, 0x03})); // 9600 LE, then 3
    EXPECT_EQ(device.GetRate(), 9600u);

    Bytes data(70);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(device.WriteRaw(data.data(), static_cast<uint32_t>(data.size())), 0);
    const auto written = raw.Written();
    // (64 - 3) * 9600 / 19200 = 30 bytes per report: 30, 30, 10
    ASSERT_EQ(written.size(), 3u);
    Bytes first = Report({0x00, 0x00, 30}, 64);
    std::copy(data.begin(), data.begin() + 30, first.begin() + 3);
    EXPECT_EQ(written[0], first);
    EXPECT_EQ(written[2][2], 10);
    EXPECT_EQ(written[2][3], 61);
    EXPECT_EQ(written[2][13], 0);
}

TEST_F(HIDDeviceExTest, BridgeModeWithoutRateSendsOneByteAReport)
{
    OpenWith(64, 64, 6, 0);
    ASSERT_EQ(device.FeatureWord, 0);
    EXPECT_TRUE(raw.featuresSet.empty());
    const uint8_t data[3] = {0xA0, 0xA1, 0xA2};
    ASSERT_EQ(device.WriteRaw(data, 3), 0);
    const auto written = raw.Written();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], Report({0x00, 0x00, 0x01, 0xA1}, 64));
    ASSERT_EQ(device.WriteByte(0x55), 0);
    EXPECT_EQ(raw.Written().back(), Report({0x00, 0x00, 0x01, 0x55}, 64));
}

TEST_F(HIDDeviceExTest, WithoutBridgeModeRawWritesFillReportsFromByteOne)
{
    raw.feature = {0x00, 0x01, 0x00};
    OpenWith(8, 8, 8, 9600);
    ASSERT_EQ(device.FeatureWord, 1);
    EXPECT_TRUE(raw.featuresSet.empty()); // the rate goes only to a bridge
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(device.WriteRaw(data, 9), 0);
    const auto written = raw.Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(written[1], Bytes({0, 8, 9, 0, 0, 0, 0, 0}));
}

TEST_F(HIDDeviceExTest, SetRateNeedsAnOpenDeviceAndAFeatureReportThatHoldsIt)
{
    EXPECT_EQ(device.SetRate(19200), 12);
    OpenWith(16, 16, 6);
    ASSERT_EQ(device.SetRate(19200), 0);
    EXPECT_EQ(raw.featuresSet.back(), Bytes({0x00, 0x00, 0x4B, 0x00, 0x00, 0x03}));
    EXPECT_EQ(device.SetRate(0), 0); // 0: nothing sent, rate kept
    EXPECT_EQ(raw.featuresSet.size(), 1u);
    EXPECT_EQ(device.GetRate(), 19200u);
    device.Close();
    bus.Unplug(path);

    // A 3-byte feature report can't carry the rate: that is a failure, not success.
    raw.feature = {0x00, 0x01, 0x00};
    OpenWith(16, 16, 3);
    EXPECT_EQ(device.SetRate(9600), 5);
    EXPECT_EQ(device.GetRate(), 19200u);
}

TEST_F(HIDDeviceExTest, FailedWriteIsCountedAndReportedAsFive)
{
    OpenWith(16, 16);
    std::vector<Bytes> sent;
    device.SetOnSend([&](const uint8_t *report, uint16_t length) { sent.emplace_back(report, report + length); });
    HID_COMMAND request;
    request.Command = 3;
    ASSERT_EQ(device.SendCommand(request), 0);
    EXPECT_EQ(sent.size(), 1u);
    raw.failWrites = true;
    EXPECT_EQ(device.SendCommand(request), 5);
    uint8_t byte = 1;
    EXPECT_EQ(device.WriteRaw(&byte, 1), 5);
    EXPECT_EQ(device.GetFailedWrites(), 2u);
    EXPECT_EQ(device.GetReportsWritten(), 1u);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(HIDDeviceExTest, OnReceiveTakesMessagesItMarksHandled)
{
    std::atomic<int> seen{0};
    device.SetOnReceive([&](HID_COMMAND &message, bool &handled) {
        ++seen;
        handled = (message.Command == 0x2102);
    });
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x02, 0x21, 0x05, 0x00, 0x01}, 16));
    Inject(Report({0x00, 0, 0, 0, 0, 0x03, 0x21, 0x05, 0x00, 0x02}, 16));
    uint8_t byte = 0;
    ASSERT_EQ(device.WaitReply(0x2103, 1, &byte, 2000), 0);
    EXPECT_EQ(seen.load(), 2);
    EXPECT_EQ(device.WaitReply(0x2102, 1, &byte, 0), 8);
}

TEST_F(HIDDeviceExTest, BridgeModeDropsMessagesWithZeroThirdByteAndKeepsShortOnes)
{
    OpenWith(16, 16, 6);
    ASSERT_EQ(device.FeatureWord, 0);
    Inject(Report({0x00, 0, 0, 0, 0, 0x80, 0x00, 0x07, 0x00, 0x11, 0x22, 0x00}, 16)); // dropped
    Inject(Report({0x00, 0, 0, 0, 0, 0x81, 0x00, 0x06, 0x00, 0x11, 0x22}, 16));       // 2 bytes: no third byte
    Inject(Report({0x00, 0, 0, 0, 0, 0x82, 0x00, 0x04, 0x00}, 16));                   // empty
    Inject(Report({0x00, 0, 0, 0, 0, 0x83, 0x00, 0x07, 0x00, 0x11, 0x22, 0x33}, 16));
    uint8_t buffer[3];
    ASSERT_EQ(device.WaitReply(0x83, 3, buffer, 2000), 0);
    EXPECT_EQ(device.WaitReply(0x81, 2, buffer, 0), 0);
    EXPECT_EQ(device.WaitReply(0x82, 0, buffer, 0), 14);
    EXPECT_EQ(device.WaitReply(0x80, 3, buffer, 0), 8);
}

TEST_F(HIDDeviceExTest, UnframedReportIsOneMessageOfTheReportBytesAfterTheId)
{
    OpenWith(8, 8, 0, 0, false);
    Inject({0x05, 1, 2, 3, 4, 5, 6, 7});
    uint8_t buffer[16] = {};
    uint32_t length = 0;
    ASSERT_EQ(device.WaitReplyAny(0xFFFF, &length, buffer, sizeof buffer, 2000), 0);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[6], 7);
}

TEST_F(HIDDeviceExTest, ShortInputReportIsTakenAsTheFullReportZeroFilled)
{
    OpenWith(16, 16);
    Inject({0x00, 0, 0, 0, 0, 0x90, 0x00, 0x07, 0x00, 0x42}); // 10 of 16 bytes
    uint8_t buffer[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_EQ(device.WaitReply(0x90, 3, buffer, 2000), 0);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 0);
}

TEST_F(HIDDeviceExTest, ReopenAndOpenByIndexUseTheDeviceRecordAndThePathList)
{
    SimulatedHidDeviceSpec spec;
    spec.VendorID = 0x10B6;
    spec.ProductID = 0x0500;
    spec.Caps = {16, 16, 0};
    path = bus.PlugIn(spec, &raw);
    EXPECT_EQ(device.Reopen(), 1); // no path in the record yet
    device.DeviceRecord.DevicePath = path;
    ASSERT_EQ(device.Reopen(), 0);
    EXPECT_TRUE(device.IsReadThreadRunning());

    ASSERT_EQ(device.RefreshDevices(), 0);
    ASSERT_EQ(device.GetPathList().size(), 1u);
    EXPECT_EQ(device.OpenByIndex(1, 0), 1);
    ASSERT_EQ(device.OpenByIndex(0, 0), 0);
    EXPECT_EQ(device.GetDeviceText(), path);
}

// On a busy host the read thread may not run for longer than a reply window:
// here it is held in the receive hook by an unrelated message while the
// device's reply already waits behind it. The reply came in time and is
// taken once the read thread gets to it; a reply that never comes still ends
// the wait, once the read thread has found nothing more waiting.
TEST_F(HIDDeviceExTest, AReplyWaitingBehindAHeldReadThreadIsTakenNotTakenForNone)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    device.SetOnReceive([&](HID_COMMAND &message, bool &handled) {
        if (message.Command != 0x2102)
            return;
        handled = true;
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    OpenWith(16, 16);
    Inject(Report({0x00, 0, 0, 0, 0, 0x02, 0x21, 0x05, 0x00, 0x01}, 16)); // holds the read thread
    ASSERT_TRUE(hxrtest::WaitFor([&] { return holding.load(); }));
    Inject(Report({0x00, 0, 0, 0, 0, 0x03, 0x21, 0x05, 0x00, 0x2A}, 16)); // the reply, in time
    std::thread releaser([&] {
        // Released well after the 50 ms window below has ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    uint8_t byte = 0;
    EXPECT_EQ(device.WaitReply(0x2103, 1, &byte, 50), 0);
    EXPECT_EQ(byte, 0x2A);
    releaser.join();

    // Nothing more comes: the wait ends with 8 after the read thread's next
    // empty look.
    EXPECT_EQ(device.WaitReply(0x2103, 1, &byte, 50), 8);
}
