// The fuel-injection controller's records over its configuration directory,
// its fixed blocks, and the configuration procedures through its boot loader.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelList.h"
#include "platform/clock/EventSlices.h"
#include "tests/fuelmodule/DeviceOpsFixture.h"
#include "tests/support/TestEnvironment.h"

using namespace deviceops;

namespace {

// Each test starts with Connect, which supplies the simulated controller, and then compares what a
// call returns with three things: the simulator's flash or RAM bytes, its journal of received
// commands, and the caller's buffer. The simulator's contents persist within a test, so a later
// step sees what an earlier one wrote.
class DeviceKR5AutoRecords : public DeviceOpsTest {};

// One row drives both the read and the write test, so a record added here is checked in both
// directions. The size is also the length of the caller's buffer, since the read and write calls
// are given no length of their own.
struct RecordCase {
    const char *name;
    uint32_t address; // where layout 40 keeps it, directory at 0x1000
    uint32_t size;
    std::function<uint16_t(DeviceKR5Auto &, uint8_t *)> read;
    std::function<uint16_t(DeviceKR5Auto &, const uint8_t *)> write;
};

// The records lie end to end after the directory: fuel at 0x1030 plus 28 bytes gives 0x104C, where
// the boost record in use begins, and 20 more gives 0x1060 for slot 2. The 46 bytes at 0x10BC,
// between clamp and auxiliary, have no row because the looptrim write changes its first word and
// so would not match the bytes passed in.
std::vector<RecordCase> Layout40Records()
{
    return {
        {"fuel", 0x1030, 28, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadFuelConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteFuelConfig(b); }},
        {"boost in use", 0x104C, 20, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadBoostConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteBoostConfig(b); }},
        {"boost slot 2", 0x1060, 20, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadBoostConfigSlot(b, 2); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteBoostConfigSlot(b, 2); }},
        {"boost slot 3", 0x1074, 20, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadBoostConfigSlot(b, 3); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteBoostConfigSlot(b, 3); }},
        {"crank", 0x1090, 24, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadCrankConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteCrankConfig(b); }},
        {"clamp", 0x10A8, 20, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadClampConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteClampConfig(b); }},
        {"auxiliary", 0x10EA, 42, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadAuxConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteAuxConfig(b); }},
        {"transform", 0x1114, 5, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadXformConfig(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteXformConfig(b); }},
        {"map directory", 0x1028, 8, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadMapDirectoryRaw(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteMapDirectoryRaw(b); }},
        {"stream record 1", 0x1119 + 263, 263, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadStreamRecord(b, 1); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteStreamRecordAt(b, 1); }},
        {"info block", 0x7000, 32, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadInfoBlock(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteInfoBlock(b); }},
        // last: writing it moves the stream records
        {"stream table", 0x1088, 8, [](DeviceKR5Auto &d, uint8_t *b) { return d.ReadStreamTable(b); },
         [](DeviceKR5Auto &d, const uint8_t *b) { return d.WriteStreamTable(b); }},
    };
}

} // namespace

TEST_F(DeviceKR5AutoRecords, EachRecordIsReadFromWhereTheDirectoryPoints)
{
    Connect(Model::InjectionController);
    for (const RecordCase &c : Layout40Records()) {
        // Eight spare bytes follow the record, all preset to 0xEE, so a read that runs past the
        // record's size changes the byte checked at got[c.size].
        Bytes got(c.size + 8, 0xEE);
        ASSERT_EQ(c.read(Auto(), got.data()), 0) << c.name;
        EXPECT_EQ(Bytes(got.begin(), got.begin() + c.size), sim->Flash(c.address, c.size)) << c.name;
        EXPECT_EQ(got[c.size], 0xEE) << c.name;
    }
}

TEST_F(DeviceKR5AutoRecords, EachRecordIsWrittenWhereTheDirectoryPointsAndNothingElseChanges)
{
    Connect(Model::InjectionController);
    for (const RecordCase &c : Layout40Records()) {
        // The snapshot is taken anew for each record because earlier rounds leave their data in
        // flash. Comparing all 32 KB then shows a stray write anywhere, not just next to the
        // record.
        const Bytes before = sim->Flash(0, 0x8000);
        // The size doubles as the pattern's seed and is cut to one byte, so the 263-byte stream
        // record uses seed 7.
        const Bytes data = Pattern(c.size, static_cast<uint8_t>(c.size));
        ASSERT_EQ(c.write(Auto(), data.data()), 0) << c.name;
        Bytes expected = before;
        std::copy(data.begin(), data.end(), expected.begin() + c.address);
        EXPECT_EQ(sim->Flash(0, 0x8000), expected) << c.name;
    }
    EXPECT_TRUE(sim->EraseViolations().empty());
}

TEST_F(DeviceKR5AutoRecords, RecordOperationsReadTheInformationRecordAndTheDirectoryFirst)
{
    Connect(Model::InjectionController);
    uint8_t fuel[28] = {};
    ASSERT_EQ(Auto().ReadFuelConfig(fuel), 0);
    const auto journal = sim->Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].Command, 234);
    EXPECT_EQ(journal[1].Command, 6);
    // The payload is a four-byte address and a two-byte length, low byte first: 0x1000 and 40
    // here, then 0x1030 and 28 for the fuel record that the directory points to.
    EXPECT_EQ(journal[1].Payload, (Bytes{0x00, 0x10, 0, 0, 40, 0}));
    EXPECT_EQ(journal[2].Payload, (Bytes{0x30, 0x10, 0, 0, 28, 0}));

    // A failing directory read ends the operation and leaves the buffer.
    Bytes refusal(41, 0);
    // The reply is one status byte followed by room for the 40 directory bytes. The status 9 comes
    // back unchanged as the method's result.
    refusal[0] = 9;
    sim->ReplyWith(6, refusal);
    Bytes buffer(28, 0xEE);
    EXPECT_EQ(Auto().ReadFuelConfig(buffer.data()), 9);
    EXPECT_EQ(buffer, Bytes(28, 0xEE));
}

// A record that the connected layout does not have gives 47 for reads and writes alike. Layout 32
// has looptrim but neither auxiliary nor transform, and layout 20 lacks looptrim too.
TEST_F(DeviceKR5AutoRecords, OlderLayoutsLackTheirNewerRecords)
{
    Connect(Model::InjectionController, 32);
    uint8_t buffer[64] = {};
    EXPECT_EQ(Auto().ReadAuxConfig(buffer), 47);
    EXPECT_EQ(Auto().ReadXformConfig(buffer), 47);
    EXPECT_EQ(Auto().WriteAuxConfig(buffer), 47);
    EXPECT_EQ(Auto().WriteXformConfig(buffer), 47);
    ASSERT_EQ(Auto().ReadLooptrimConfig(buffer), 0);
    // In layout 32 the record starts 148 bytes after the directory, while layout 40 keeps it at
    // 0x10BC, 188 bytes after it. A fixed offset would therefore fail on one of the two.
    EXPECT_EQ(Bytes(buffer, buffer + 46), sim->Flash(0x1000 + 148, 46));
    // Both ends of the connection are dropped, the host before the simulator, so that the next
    // Connect begins with a new device of layout 20.
    host.reset();
    sim.reset();

    Connect(Model::InjectionController, 20);
    EXPECT_EQ(Auto().ReadLooptrimConfig(buffer), 47);
    EXPECT_EQ(Auto().WriteLooptrimConfig(buffer), 47);
}

TEST_F(DeviceKR5AutoRecords, LooptrimConfigIsStoredWithItsLengthInTheFirstWord)
{
    Connect(Model::InjectionController);
    const Bytes data = Pattern(46, 3);
    ASSERT_EQ(Auto().WriteLooptrimConfig(data.data()), 0);
    // The caller's first four bytes are not stored: the write puts 46, 0, 0, 0 there, and the
    // remaining 42 bytes go out as given.
    Bytes expected = data;
    expected[0] = 46;
    expected[1] = expected[2] = expected[3] = 0;
    EXPECT_EQ(sim->Flash(0x10BC, 46), expected);
}

TEST_F(DeviceKR5AutoRecords, BoostSlotOutsideOneToThreeIsRefusedBeforeAnythingIsSent)
{
    Connect(Model::InjectionController);
    uint8_t buffer[20] = {};
    // The values sit just outside the range on both sides, plus a negative one. The empty journal
    // at the end shows that the slot is checked before even the information record is requested.
    for (int slot : {0, 4, -1}) {
        EXPECT_EQ(Auto().ReadBoostConfigSlot(buffer, slot), 0xFFFF);
        EXPECT_EQ(Auto().WriteBoostConfigSlot(buffer, slot), 0xFFFF);
    }
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(DeviceKR5AutoRecords, StreamRecordBeyondTheCountIsNeitherReadNorWritten)
{
    Connect(Model::InjectionController); // the stream table counts 3
    Bytes buffer(263, 0xEE);
    // An index equal to the count is still accepted: with a count of 3, records 0 to 3 can be
    // reached, and record 3 lies at 0x1119 + 789 = 0x142E.
    ASSERT_EQ(Auto().ReadStreamRecord(buffer.data(), 3), 0);
    EXPECT_EQ(buffer, sim->Flash(0x1119 + 3 * 263, 263));
    buffer.assign(263, 0xEE);
    sim->ClearJournal();
    // An index past the count returns 0 just as a successful read does, so the result alone does
    // not tell a caller that the buffer was left as it was.
    EXPECT_EQ(Auto().ReadStreamRecord(buffer.data(), 4), 0);
    EXPECT_EQ(buffer, Bytes(263, 0xEE));
    EXPECT_EQ(Sent(6).size(), 2u); // directory, stream table entry: nothing more
    // The compared range, 0x1000 up to 0x2000, includes 0x1535, where a fifth record would start,
    // so a write to that place would show up.
    const Bytes before = sim->Flash(0x1000, 0x1000);
    EXPECT_EQ(Auto().WriteStreamRecordAt(Pattern(263, 1).data(), 4), 0);
    EXPECT_EQ(sim->Flash(0x1000, 0x1000), before);
    EXPECT_TRUE(Sent(35).empty());
}

TEST_F(DeviceKR5AutoRecords, MapDirectoryAndTableRecords)
{
    Connect(Model::InjectionController);
    uint32_t first = 0;
    int32_t count = 0;
    ASSERT_EQ(Auto().ReadMapDirectory(first, count), 0);
    EXPECT_EQ(first, 0x2000u);
    EXPECT_EQ(count, 2);
    // This variant takes the map directory's address from the caller instead of finding it through
    // the configuration directory.
    ASSERT_EQ(Auto().ReadMapDirectoryAt(0x1028, first, count), 0);
    EXPECT_EQ(first, 0x2000u);
    ASSERT_EQ(Auto().WriteMapDirectory(0x2040, 5), 0);
    // The stored order is the reverse of the parameters: the count 5 fills the first four bytes
    // and the address 0x2040 the next four.
    EXPECT_EQ(sim->Flash(0x1028, 8), (Bytes{5, 0, 0, 0, 0x40, 0x20, 0, 0}));

    uint8_t header[16] = {};
    ASSERT_EQ(Auto().ReadTableHeader(0x2010, header), 0);
    EXPECT_EQ(Bytes(header, header + 16), sim->Flash(0x2010, 16));
    // Each axis takes 196 bytes, and the last argument of WriteAxes counts axes, not bytes: 2
    // means 392 bytes.
    const Bytes axes = Pattern(2 * 196, 9);
    ASSERT_EQ(Auto().WriteAxes(0x4000, axes.data(), 2), 0);
    EXPECT_EQ(sim->Flash(0x4000, 2 * 196), axes);
    const Bytes cells = Pattern(300, 4);
    // The kMem bit in the address sends the transfer to RAM. Without it, 0x3000 would mean the
    // flash byte at the same offset.
    ASSERT_EQ(Auto().WriteTableData(kMem | 0x3000, 300, cells.data()), 0);
    EXPECT_EQ(sim->Ram(0x3000, 300), cells);
    Bytes back(300);
    ASSERT_EQ(Auto().ReadTableData(kMem | 0x3000, 300, back.data()), 0);
    EXPECT_EQ(back, cells);
}

TEST_F(DeviceKR5AutoRecords, ChannelListIsReadFromMemory)
{
    Connect(Model::InjectionController);
    ChannelList list;
    ASSERT_EQ(host->ReadChannelList(list), 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Entry(0).id, 58);
    EXPECT_EQ(list.Entry(2).code, 0x80000009u);

    ChannelList written;
    written.Add(0xF00001, 7);
    written.Add(0x80000002, 300);
    ASSERT_EQ(host->WriteChannelList(written), 0);
    // A four-byte count comes first, then six bytes for each entry: a two-byte id and a four-byte
    // code. Add takes the code before the id, but the id is stored first, so (0xF00001, 7) becomes
    // 7, 0, 0x01, 0x00, 0xF0, 0x00. Two entries make 4 + 2 * 6 = 16 bytes.
    EXPECT_EQ(sim->Ram(0x5400, 16),
              (Bytes{2, 0, 0, 0, 7, 0, 0x01, 0x00, 0xF0, 0x00, 0x2C, 0x01, 0x02, 0x00, 0x00, 0x80}));
}

TEST_F(DeviceKR5AutoRecords, ControllerWithoutAListGetsTheThirteenStandardChannels)
{
    Connect(Model::InjectionController);
    // Each pair is an id and then its code, and the order of the pairs is checked as well.
    const std::pair<uint16_t, uint32_t> standard[] = {{58, 1},   {62, 2},  {8, 5},   {54, 6},   {10, 7},
                                                      {55, 8},   {52, 0x80000009},   {66, 10},  {156, 11},
                                                      {1, 14},   {2, 15},  {192, 16}, {194, 17}};
    const auto check = [&](const ChannelList &list) {
        // A failed ASSERT in a lambda leaves just the lambda, which is enough to keep the loop
        // from asking a shorter list for entries it does not have.
        ASSERT_EQ(list.Count(), 13);
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(list.Entry(i).id, standard[i].first) << i;
            EXPECT_EQ(list.Entry(i).code, standard[i].second) << i;
        }
    };
    sim->SetRam(0x5400, {0, 0, 0, 0});
    ChannelList list;
    EXPECT_EQ(host->ReadChannelList(list), 0);
    check(list);
    sim->SetRam(0x5400, {0xFF, 0xFF, 0xFF, 0xFF}); // -1
    // The same list object is passed in again, so a count of 13 also proves that the standard
    // channels replace the old entries and are not appended to them.
    EXPECT_EQ(host->ReadChannelList(list), 0);
    check(list);
    sim->SetRam(0x5400, {0x00, 0x00, 0x01, 0x00}); // far more entries than channel ids
    // The result differs from case to case while the list does not: a count of 0 or -1 gives 0, an
    // impossible count (65536 here) gives 0xFFFF, and a failed read gives the device's own code.
    // The caller has a usable list in each of them.
    EXPECT_EQ(host->ReadChannelList(list), 0xFFFF);
    check(list);
    sim->FailCommand(3, 5);
    EXPECT_EQ(host->ReadChannelList(list), 5);
    check(list);
}

TEST_F(DeviceKR5AutoRecords, ProtectedBlocksAndTheValueCommand)
{
    Connect(Model::InjectionController);
    uint8_t identity[256];
    ASSERT_EQ(host->ReadIdentityBlock(identity), 0);
    EXPECT_EQ(Bytes(identity, identity + 256), sim->DeviceBlock(2));
    // The buffer is filled even when the block cannot be read.
    std::memset(identity, 0xEE, sizeof identity);
    sim->FailCommand(40, 4);
    EXPECT_EQ(host->ReadIdentityBlock(identity), 4);
    EXPECT_EQ(Bytes(identity, identity + 256), Bytes(256, 0));

    const Bytes block4 = Pattern(32, 1);
    ASSERT_EQ(host->WriteProtectedBlock4(block4.data()), 0);
    // The block number goes in front of a full 256-byte block, so the 32 bytes passed in are
    // followed by 224 zeros. The 53-byte GUID block below is padded in the same way.
    Bytes payload(257, 0);
    payload[0] = 4;
    std::copy(block4.begin(), block4.end(), payload.begin() + 1);
    EXPECT_EQ(Sent(41).back(), payload);

    const Bytes guidBlock = Pattern(53, 2);
    ASSERT_EQ(host->WriteGUIDBlock(guidBlock.data()), 0);
    Bytes stored(256, 0);
    std::copy(guidBlock.begin(), guidBlock.end(), stored.begin());
    EXPECT_EQ(sim->DeviceBlock(3), stored);

    ASSERT_EQ(host->SendParameterValue(0x1234), 0);
    // The journal is polled, so the check does not depend on the command having arrived by the
    // time the call returns.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !Sent(9).empty(); }));
    // The value travels as four bytes, low byte first, between a leading 1 and a closing 3: 0x1234
    // becomes 0x34, 0x12, 0, 0.
    EXPECT_EQ(Sent(9).back(), (Bytes{1, 0x34, 0x12, 0, 0, 3}));
}

// A request made on the user-interface thread while the module's task holds
// the device for an exchange of its own: during a scan (an EventSlices
// alive) the window's events run while it waits, and the request is answered
// once the device is free; outside a scan it simply waits. The start-up's
// device-tools menu used to freeze the window a quarter of a second here.
TEST_F(DeviceKR5AutoRecords, ARequestWaitingForTheTasksExchangeLetsTheWindowPaintDuringAScan)
{
    Connect(Model::InjectionController);
    for (const bool scanning : {true, false}) {
        std::atomic<bool> held{false};
        std::thread task([&] {
            // The lock is recursive, so it has to be held by another thread; taken on this one, it
            // would let the request straight through.
            std::lock_guard<std::recursive_mutex> exchange(Auto().GetRequestLock());
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        // The request must not start before the task owns the lock, or it would be answered at
        // once and nothing would be tested.
        while (!held)
            std::this_thread::yield();
        // The timer belongs to this thread and ticks when this thread processes events. The count
        // therefore shows directly whether events ran during the wait. A 300 ms hold at 10 ms
        // intervals leaves room for about 30 ticks, so asking for 5 tolerates a slow machine.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        uint8_t block[DeviceBaseKR5::kDeviceBlockBytes] = {};
        {
            std::optional<EventSlices> slices;
            if (scanning)
                slices.emplace();
            // This has to stay an EXPECT: an ASSERT would return from the test before the join,
            // and destroying a thread that is still joinable ends the program.
            EXPECT_EQ(Auto().ReadIdentityBlock(block), 0) << (scanning ? "in a scan" : "outside a scan");
        }
        task.join();
        if (scanning)
            EXPECT_GE(ticks, 5) << "the window's timer ran while the request waited";
        else
            EXPECT_EQ(ticks, 0) << "outside a scan nothing runs in between";
    }
}
