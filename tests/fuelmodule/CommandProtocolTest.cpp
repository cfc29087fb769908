// The fuel devices' request layer against the simulated device: framing,
// reply matching, reply forms and the request lock.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ValueCoding.h"
#include "tests/fuelmodule/CommandTestDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace kr5test;

namespace {

// Every test begins on an opened, verified tuning module with empty records. Whatever opening the
// device sent is dropped in SetUp, so the sizes and indices a test checks count its own requests
// alone.
class CommandProtocol : public FuelDeviceTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it installs the simulated bus as the HID backend, and Connect
        // opens the host through that.
        FuelDeviceTest::SetUp();
        Connect(Model::TuningModule);
        sim->ClearJournal();
        sim->Application().ClearReceived();
    }
};

} // namespace

TEST_F(CommandProtocol, MemoryReadRequestIsOneReportOfTheFieldLayout)
{
    sim->SetRam(0x5100, Bytes(256, 0x5A));
    std::vector<uint8_t> data;
    ASSERT_EQ(host->ReadMemoryChunk(0x00005100, 256, data), 0);
    EXPECT_EQ(data, Bytes(256, 0x5A));

    const auto reports = sim->Application().ReceivedReports();
    ASSERT_EQ(reports.size(), 1u);
    const Bytes &report = reports[0];
    ASSERT_EQ(report.size(), 64u);
    // The top byte is widened before the shift, because a byte promoted to int and shifted by 24
    // could run into the sign bit.
    const uint32_t tag = report[1] | report[2] << 8 | report[3] << 16 | uint32_t(report[4]) << 24;
    EXPECT_LT(tag, 0x8000u); // a C library random number 0..32767

    // Only the two random tag bytes are taken over from the report. Everything else is spelled
    // out, so the comparison also requires the 49 bytes behind the length field to be zero.
    Bytes expected(64, 0);
    expected[0] = 0x00;                         // report id
    expected[1] = report[1];                    // tag, little-endian
    expected[2] = report[2];
    expected[3] = 0x00;
    expected[4] = 0x00;
    expected[5] = 0x03; expected[6] = 0x00;    // command 3
    expected[7] = 0x0A; expected[8] = 0x00;    // total length: 6 payload bytes + 4
    expected[9] = 0x00; expected[10] = 0x51;   // address 0x00005100
    expected[11] = 0x00; expected[12] = 0x00;
    expected[13] = 0x00; expected[14] = 0x01;  // length 256
    EXPECT_EQ(report, expected);
}

TEST_F(CommandProtocol, RequestsCarryFreshTagsAndPayloadsFieldByField)
{
    uint8_t guid[16];
    std::memcpy(guid, kGUID.data(), 16);
    ASSERT_EQ(host->SendValueCommand(1, 0x01020304, 3), 0);
    ASSERT_EQ(host->EraseSector(5), 0);
    const Bytes data = {9, 8, 7};
    ASSERT_EQ(host->WriteMemoryChunk(0x7700, 3, data.data()), 0);

    // The indices below are valid only once three entries exist, so the test stops here if they
    // don't arrive.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return sim->Journal().size() == 3; }));
    const auto journal = sim->Journal();
    EXPECT_EQ(journal[0].Command, 9);
    // One byte for the first argument, the 32-bit value low byte first, then one byte for the last
    // argument.
    EXPECT_EQ(journal[0].Payload, (Bytes{0x01, 0x04, 0x03, 0x02, 0x01, 0x03}));
    EXPECT_EQ(journal[1].Command, 35);
    EXPECT_EQ(journal[1].Payload, (Bytes{0x05}));
    EXPECT_EQ(journal[2].Command, 4);
    // A write carries a 32-bit address and a 16-bit length before its data: 0x7700, then 3, then
    // the three bytes.
    EXPECT_EQ(journal[2].Payload, (Bytes{0x00, 0x77, 0x00, 0x00, 0x03, 0x00, 9, 8, 7}));
    EXPECT_EQ(sim->Ram(0x7700, 3), data);
}

TEST_F(CommandProtocol, StreamRecordSendsCodeAndTheFirstEightPlusNBytes)
{
    // The bytes count upwards, so a copy that starts at the wrong offset shows up. With n = 5 the
    // payload is the two code bytes, low byte first, and record bytes 0 to 12, 15 bytes in all.
    Bytes record(263);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(host->WriteStreamRecord(0x0102, record.data(), 5), 0);
    const auto sent = Sent(11);
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected = {0x02, 0x01};
    expected.insert(expected.end(), record.begin(), record.begin() + 13);
    EXPECT_EQ(sent[0], expected);
}

TEST_F(CommandProtocol, ReplyOfAnotherLengthStaysQueuedAndTheRequestEndsWith8)
{
    // The canned reply serves this one request; the second read below is answered from the
    // simulated flash again.
    sim->ReplyWith(6, Bytes{0, 1, 2, 3, 4}); // 5 bytes where 8 + 1 are due
    std::vector<uint8_t> data;
    EXPECT_EQ(host->ReadFlashChunk(0x1000, 8, data), 8);
    EXPECT_TRUE(data.empty());
    // A reply that doesn't fit is not consumed. It still counts as queued while the request itself
    // is booked as one failure.
    EXPECT_EQ(host->GetReplyCount(), 1);
    EXPECT_EQ(host->GetReplyFailures(), 1u);
    // The helper tries the lock from a second thread, since the mutex is recursive and the thread
    // that holds it could take it again without noticing.
    EXPECT_TRUE(RequestLockIsFree(*host));

    // The next request of the same code still gets its own, correct reply.
    sim->SetFlash(0x1000, Bytes(8, 0x42));
    // The five-byte reply is still ahead in the queue. It is passed over because nine bytes are
    // due, so length as well as code decides which reply a request gets.
    EXPECT_EQ(host->ReadFlashChunk(0x1000, 8, data), 0);
    EXPECT_EQ(data, Bytes(8, 0x42));
}

TEST_F(CommandProtocol, OldestQueuedReplyOfTheCodeIsTakenWhateverItsTag)
{
    const Bytes stale = {7};
    sim->Application().SendMessage(0x5002, 0x7777, stale);
    // The stale reply must be in the queue before the request goes out, or it wouldn't be the
    // oldest. From then on the replies run one behind: each call takes the one meant for the call
    // before.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return host->GetReplyCount() == 1; }));
    EXPECT_EQ(host->EnterEditMode(), 7); // the stale reply, though its tag is not this request's
    EXPECT_EQ(host->EnterEditMode(), 0); // the first request's own reply
}

TEST_F(CommandProtocol, MemoryWriteReplyForms)
{
    struct Case {
        Bytes reply;
        uint16_t result;
    };
    // A four-byte reply succeeds when it is all zero, and a single byte is itself the result. Two
    // zero bytes fit neither form and give 14, as does a four-byte reply with a bit set.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0}, {{0, 0, 1, 0}, 14}, {{3}, 3}, {{0}, 0}, {{0, 0}, 14},
    };
    const Bytes data = {1, 2};
    for (const Case &c : cases) {
        sim->ReplyWith(4, c.reply);
        EXPECT_EQ(host->WriteMemoryChunk(0x100, 2, data.data()), c.result) << c.reply.size() << " byte reply";
    }
    // Each form was taken out of the queue, the refused ones too. A flash read, by contrast,
    // leaves a reply of the wrong length behind.
    EXPECT_EQ(host->GetReplyCount(), 0);
}

TEST_F(CommandProtocol, MemoryReadReplyForms)
{
    struct Case {
        Bytes reply;
        uint16_t result;
    };
    // Status only, a bare zero (no data: no success), a short and a long reply.
    // The short one used to be reported under the long reply's name.
    const Case cases[] = {{{5}, 5},
                          {{0}, 14},
                          {{0, 1, 2}, DeviceBaseKR5::kShortReply},
                          {Bytes(10, 0), DeviceBaseKR5::kLongReply}};
    // Four bytes are asked for, so a three-byte reply is too short and a ten-byte one too long.
    // None of the cases may hand data to the caller.
    for (const Case &c : cases) {
        sim->ReplyWith(3, c.reply);
        std::vector<uint8_t> data;
        EXPECT_EQ(host->ReadMemoryChunk(0x100, 4, data), c.result) << c.reply.size() << " byte reply";
        EXPECT_TRUE(data.empty());
    }
}

TEST_F(CommandProtocol, SendFailureCountsOnceAndLeavesTheLockFree)
{
    // Just the next write fails, so the request ends before any reply is due. That is why the send
    // counter moves and the reply counter stays at zero.
    sim->Application().FailWrites(1);
    std::vector<uint8_t> data;
    EXPECT_EQ(host->ReadMemoryChunk(0x100, 4, data), 5);
    EXPECT_EQ(host->GetSendFailures(), 1u);
    EXPECT_EQ(host->GetReplyFailures(), 0u);
    EXPECT_TRUE(host->IsConnected()); // a failed request leaves the device connected
    EXPECT_TRUE(RequestLockIsFree(*host));
}

TEST_F(CommandProtocol, LockIsFreeAfterEveryKindOfFailure)
{
    std::vector<uint8_t> data;
    uint8_t buffer[256] = {};
    // The erase gets no answer at all and ends with 8, the same result as a reply of the wrong
    // length gives.
    sim->DropCommand(35);
    EXPECT_EQ(host->EraseSector(3), 8);
    EXPECT_TRUE(RequestLockIsFree(*host));
    sim->FailCommand(40, 9);
    EXPECT_EQ(host->ReadDeviceBlock(2, buffer), 9); // a one-byte reply is the refusal
    EXPECT_TRUE(RequestLockIsFree(*host));
    // 0xFFF0 + 64 is 0x10030, so the range runs over the 16-bit limit although its start lies
    // within it.
    EXPECT_EQ(host->ReadMemory(0xFFF0, 64, buffer), 1); // past the end of RAM
    EXPECT_TRUE(RequestLockIsFree(*host));
    EXPECT_EQ(host->WriteFlash(0x7D000, 1, buffer), DeviceBaseKR5::kRefused);
    EXPECT_TRUE(RequestLockIsFree(*host));
    // A closed device is reported differently by the two calls below: 8 from the flash read and 2
    // from the commit. A caller can't test for a single code.
    host->CloseDevice();
    EXPECT_EQ(host->ReadFlashChunk(0, 4, data), 8);
    EXPECT_EQ(host->CommitChanges(), 2); // not open: nothing could be sent
    EXPECT_TRUE(RequestLockIsFree(*host));
}

TEST_F(CommandProtocol, ChannelReadWithoutIdsSendsNothing)
{
    // The vector starts with an element, so finding it empty proves that the refused call cleared
    // it.
    std::vector<uint8_t> values = {1};
    EXPECT_EQ(host->ReadChannelsRaw(nullptr, 0, values), DeviceBaseKR5::kRefused);
    EXPECT_TRUE(values.empty());
    uint8_t buffer[4];
    const uint8_t id = 1;
    // With a plain buffer the same refusal comes back as 0xFFFF instead of kRefused.
    EXPECT_EQ(host->ReadChannelsInto(&id, 0, buffer, sizeof buffer), 0xFFFF);
    EXPECT_TRUE(RequestLockIsFree(*host));
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(CommandProtocol, DeviceInfoWithNonZeroStatusLeavesTheBufferUnchanged)
{
    // The length is right, one status byte and 32 data bytes. Only the status 3 is wrong, so none
    // of the 0x77 bytes may reach the caller.
    Bytes reply(33, 0x77);
    reply[0] = 3;
    sim->ReplyWith(234, reply);
    uint8_t info[32];
    std::memset(info, 0xCD, sizeof info);
    EXPECT_EQ(host->ReadDeviceInfo(info), 0xFFFF);
    for (uint8_t b : info)
        EXPECT_EQ(b, 0xCD);

    // The good read afterwards shows where the build number lands: bytes 8 to 11, low byte first.
    sim->SetFirmwareBuild(0x01020304);
    ASSERT_EQ(host->ReadDeviceInfo(info), 0);
    EXPECT_EQ(info[8], 0x04);
    EXPECT_EQ(info[11], 0x01);
}

TEST_F(CommandProtocol, LongerRepliesNeverWritePastTheCallersBuffer)
{
    // The error record must be 44 bytes; the stream list fills the caller's 9.
    uint8_t buffer[64];
    // The fill value differs from the 0xAB replies, so any byte written where it shouldn't be
    // stands out.
    std::memset(buffer, 0xCD, sizeof buffer);
    sim->ReplyWith(232, Bytes(60, 0xAB));
    EXPECT_EQ(host->ReadErrorRecord(buffer), 0xFFFF);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0xCD);

    // Here the reply is longer than the caller's nine bytes and the call returns 20. Those nine
    // may have changed, so the check starts behind them.
    sim->ReplyWith(15, Bytes(30, 0xAB));
    EXPECT_EQ(host->ReadStreamList(buffer, 9), 20);
    for (size_t i = 9; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xCD) << i;

    sim->ReplyWith(40, Bytes(300, 0xAB));
    // Sixteen guard bytes follow the 256 of a block. A 300-byte reply copied whole would run 44
    // bytes over and hit them first.
    uint8_t block[256 + 16];
    std::memset(block, 0xCD, sizeof block);
    EXPECT_EQ(host->ReadDeviceBlock(2, block), 20);
    for (size_t i = 256; i < sizeof block; ++i)
        EXPECT_EQ(block[i], 0xCD) << i;
}

TEST_F(CommandProtocol, RecordRepliesOfTheWrongLengthAreRefused)
{
    uint8_t buffer[44];
    // One byte short is refused and exactly 44 accepted; the check of byte 43 shows that the last
    // one is copied too.
    sim->ReplyWith(232, Bytes(43, 1));
    EXPECT_EQ(host->ReadErrorRecord(buffer), 0xFFFF);
    sim->ReplyWith(232, Bytes(44, 2));
    EXPECT_EQ(host->ReadErrorRecord(buffer), 0);
    EXPECT_EQ(buffer[43], 2);

    // The result is the first two reply bytes, low byte first, and anything behind them is
    // ignored. A one-byte reply is widened with a zero high byte, so 0x05 becomes 0x0005.
    sim->ReplyWith(0x5000, Bytes{0x34, 0x12, 0x99, 0x99});
    EXPECT_EQ(host->CommitChanges(), 0x1234);
    sim->ReplyWith(0x5001, Bytes{0x05});
    EXPECT_EQ(host->PrepareChanges(), 0x0005);
}

TEST_F(CommandProtocol, StreamsStartListAndDeliverFrames)
{
    ASSERT_EQ(host->StartStream(0x0101), 0);
    ASSERT_EQ(host->StartStream(0x0202), 0);
    // The list is a count byte followed by 16-bit codes, low byte first, here in the order the
    // streams were started.
    uint8_t list[9] = {};
    ASSERT_EQ(host->ReadStreamList(list, sizeof list), 0);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1] | list[2] << 8, 0x0101);
    EXPECT_EQ(list[3] | list[4] << 8, 0x0202);

    ASSERT_TRUE(sim->SendStreamFrame(0x0101, 0x00ABCDEF, Bytes{10, 20, 30}));
    uint8_t frame[263] = {};
    // The caller fills in the first four bytes to say which frame is due: three data bytes, code
    // 0x0101, with a time stamp. The call then puts the time into bytes 4 to 7 and the data from
    // byte 8 on.
    frame[0] = 3;
    frame[1] = 0x01;
    frame[2] = 0x01;
    frame[3] = 0x80; // time-stamped
    // A frame arrives through the same queue as the replies, so the reply count tells when it can
    // be fetched.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return host->GetReplyCount() == 1; }));
    ASSERT_EQ(host->ReceiveStreamFrame(frame), 0);
    EXPECT_EQ(frame[4] | frame[5] << 8 | frame[6] << 16 | uint32_t(frame[7]) << 24, 0x00ABCDEFu);
    EXPECT_EQ(frame[8], 10);
    EXPECT_EQ(frame[10], 30);

    const uint32_t failures = host->GetReplyFailures();
    EXPECT_EQ(host->ReceiveStreamFrame(frame), 8); // no frame pending
    EXPECT_EQ(host->GetReplyFailures(), failures + 1);

    ASSERT_EQ(host->StopStream(0x0101), 0);
    EXPECT_FALSE(sim->SendStreamFrame(0x0101, 0, Bytes{1}));
}

namespace {

// The first device channel id of the device type whose value type has this element code.
int FindChannel(uint16_t deviceType, uint8_t elementCode)
{
    // Ids travel as one byte, so 256 values cover them all. Callers must rule out -1 before they
    // cast, because uint8_t(-1) would pass as channel 255.
    for (int id = 0; id < 256; ++id)
        if (GetElementCode(GetChannelValueType(static_cast<uint16_t>(id), deviceType)) == elementCode)
            return id;
    return -1;
}

} // namespace

TEST_F(CommandProtocol, ChannelReadsExpectTheRawSizesOfTheIdsTypes)
{
    // Elements 241, 242 and 247 are 4 bytes, 243 and 244 two, 245, 246 and 248 one.
    const int wide = FindChannel(2, kElementU32) >= 0 ? FindChannel(2, kElementU32) : FindChannel(2, kElementS32);
    // The signed type will do where no unsigned channel exists, because only the size of the value
    // matters here.
    const int half = FindChannel(2, kElementU16) >= 0 ? FindChannel(2, kElementU16) : FindChannel(2, kElementS16);
    const int byte = FindChannel(2, kElementU8) >= 0 ? FindChannel(2, kElementU8) : FindChannel(2, kElementS8);
    ASSERT_GE(wide, 0);
    ASSERT_GE(half, 0);
    ASSERT_GE(byte, 0);
    sim->SetChannelValue(uint8_t(wide), {1, 2, 3, 4});
    sim->SetChannelValue(uint8_t(half), {5, 6});
    sim->SetChannelValue(uint8_t(byte), {7});

    // The ids are deliberately out of size order. The reply has to follow the request, 1 + 4 + 2 =
    // 7 bytes, and be split by the type of each id.
    const uint8_t ids[] = {uint8_t(byte), uint8_t(wide), uint8_t(half)};
    std::vector<uint8_t> values;
    ASSERT_EQ(host->ReadChannelsRaw(ids, 3, values), 0);
    EXPECT_EQ(values, (Bytes{7, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Sent(5).back(), Bytes(ids, ids + 3));

    // A device that answers one value short: the reply has another length.
    sim->SetChannelValue(uint8_t(half), {5});
    EXPECT_EQ(host->ReadChannelsRaw(ids, 3, values), 8);
    EXPECT_TRUE(values.empty());

    uint8_t small[4];
    EXPECT_EQ(host->ReadChannelsInto(ids, 3, small, sizeof small), 64); // no room for 7 bytes
}

TEST_F(CommandProtocol, CheckedChannelReadTakesStatusAndValue)
{
    const int half = FindChannel(2, kElementU16) >= 0 ? FindChannel(2, kElementU16) : FindChannel(2, kElementS16);
    ASSERT_GE(half, 0);
    sim->SetChannelValue(uint8_t(half), {0x34, 0x12});
    std::vector<uint8_t> value;
    ASSERT_EQ(host->ReadChannelChecked(uint8_t(half), value), 0);
    EXPECT_EQ(value, (Bytes{0x34, 0x12}));

    const uint32_t failures = host->GetReplyFailures();
    // The length is right, one status byte and two value bytes, but the status is 4. It becomes
    // the result, and the value left from the first read must be cleared.
    sim->ReplyWith(7, Bytes{4, 0, 0});
    EXPECT_EQ(host->ReadChannelChecked(uint8_t(half), value), 4);
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(host->GetReplyFailures(), failures + 1); // a refused value counts as a failed reply
}
