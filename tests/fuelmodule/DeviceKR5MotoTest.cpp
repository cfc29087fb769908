// The fuel-tuning module's records over its directory, configuration table,
// option record and position tables, and its fixed blocks.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelList.h"
#include "tests/fuelmodule/DeviceOpsFixture.h"

using namespace deviceops;

namespace {

// The tests follow a chain of stored addresses in the simulated module: information record,
// directory, configuration table, and for some records the option record as well. The table of
// cases checks the end of that chain for reads and writes, and the later tests check its single
// steps, its failures and the blocks at fixed addresses.
class DeviceKR5MotoRecords : public DeviceOpsTest {};

using Read = std::function<uint16_t(DeviceKR5Moto &, uint8_t *)>;
using Write = std::function<uint16_t(DeviceKR5Moto &, const uint8_t *)>;

// The address carries the kMem bit for records in RAM and lacks it for those in flash; the write
// test uses this bit to choose which image should change. The unnamed namespace keeps this type
// apart from the struct of the same name in the controller's tests.
struct RecordCase {
    const char *name;
    uint32_t address; // device address in the simulated module's image
    uint32_t size;
    Read read;
    Write write;
};

// Configuration record n at RAM 0x1000 + 0x400 n, option record n at RAM
// 0x6000 + 0x80 n, position records in flash.
std::vector<RecordCase> Records()
{
    // Configuration record 2, for example, is at RAM 0x1800, and option record 3 below is at RAM
    // 0x6180.
    const auto cfg = [](uint32_t n) { return kMem | (0x1000 + 0x400 * n); };
    const auto opt = [](uint32_t n) { return kMem | (0x6000 + 0x80 * n); };
    std::vector<RecordCase> cases;
// The name is used three times, as the label in failure messages and to form the Read and Write
// method names, so it must match the device's methods exactly.
#define CFG(Name, n, size)                                                                                         \
    cases.push_back({#Name, cfg(n), size, [](DeviceKR5Moto &d, uint8_t *b) { return d.Read##Name(b); },             \
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.Write##Name(b); }});
#define OPT(Name, n, size)                                                                                         \
    cases.push_back({#Name, opt(n), size, [](DeviceKR5Moto &d, uint8_t *b) { return d.Read##Name(b); },             \
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.Write##Name(b); }});
// The position record methods take an extra buffer for the directory. Passing nullptr here covers
// callers that do not want it.
#define POS(Name, address, size)                                                                                   \
    cases.push_back({#Name, address, size, [](DeviceKR5Moto &d, uint8_t *b) { return d.Read##Name(nullptr, b); },  \
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.Write##Name(nullptr, b); }});
    // Numbering starts at 2 because configuration record 1 is the option record, which is added at
    // the end. The largest, record 13, has 745 bytes and so fits into the 0x400 bytes between two
    // records.
    CFG(ThrottleCalibration, 2, 52)
    CFG(SpeedGearRecord, 3, 95)
    CFG(ChannelEnables, 4, 14)
    CFG(EngineTempConfig, 5, 50)
    CFG(PressureConfig, 6, 50)
    CFG(ConfigRecord7, 7, 9)
    CFG(MapRecord, 8, 15)
    CFG(ConfigRecord9, 9, 71)
    CFG(ConfigRecord10, 10, 41)
    CFG(ConfigRecord11, 11, 70)
    CFG(ConfigRecord12, 12, 23)
    CFG(ConfigRecord13, 13, 745)
    CFG(ConfigRecord14, 14, 42)
    CFG(ConfigRecord15, 15, 16)
    CFG(ConfigRecord16, 16, 25)
    OPT(OptionRecord2, 2, 9)
    OPT(QuickShiftConfig, 3, 35)
    OPT(OptionRecord4, 4, 18)
    OPT(OptionRecord5, 5, 45)
    OPT(StartupFuelConfig, 6, 41)
    OPT(AccelPumpConfig, 7, 10)
    OPT(LooptrimConfig, 8, 46)
    POS(PositionRecordA1, 0x5100, 23)
    POS(PositionRecordA2, 0x5200, 64)
    POS(PositionRecordA3, 0x5300, 37)
    POS(PositionRecordB1, 0x5400, 24)
    POS(PositionRecordB2, 0x5500, 104)
    POS(PositionRecordB3, 0x5600, 91)
#undef CFG
#undef OPT
#undef POS
    cases.push_back({"InfoBlock", 0x20000, 32, [](DeviceKR5Moto &d, uint8_t *b) { return d.ReadInfoBlock(b); },
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.WriteInfoBlock(b); }});
    // This block and the GUID block at 0x6100 share one 0x1000-byte flash sector, so writing
    // either must carry the other's bytes through the erase. The write test notices if they are
    // lost.
    cases.push_back({"IdentityBlock", 0x6000, 256,
                     [](DeviceKR5Moto &d, uint8_t *b) { return d.ReadIdentityBlock(b); },
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.WriteIdentityBlock(b); }});
    cases.push_back({"GUIDBlock", 0x6100, 53, [](DeviceKR5Moto &d, uint8_t *b) { return d.ReadGUIDBlock(b); },
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.WriteGUIDBlock(b); }});
    // last: writing it moves the option records
    cases.push_back({"OptionConfig", cfg(1), 48, [](DeviceKR5Moto &d, uint8_t *b) { return d.ReadOptionConfig(b); },
                     [](DeviceKR5Moto &d, const uint8_t *b) { return d.WriteOptionConfig(b); }});
    return cases;
}

} // namespace

TEST_F(DeviceKR5MotoRecords, EachRecordIsReadFromItsTableEntry)
{
    Connect(Model::TuningModule);
    for (const RecordCase &c : Records()) {
        Bytes got(c.size + 8, 0xEE);
        ASSERT_EQ(c.read(Moto(), got.data()), 0) << c.name;
        EXPECT_EQ(Bytes(got.begin(), got.begin() + c.size), sim->AtAddress(c.address, c.size)) << c.name;
        EXPECT_EQ(got[c.size], 0xEE) << c.name;
    }
}

TEST_F(DeviceKR5MotoRecords, EachRecordIsWrittenToItsTableEntryAndNothingElseChanges)
{
    Connect(Model::TuningModule);
    for (const RecordCase &c : Records()) {
        // Both memories are copied in every round, since earlier records stay written and a record
        // meant for one memory must not touch the other.
        const Bytes ram = sim->Ram(0, 0x10000);
        const Bytes flash = sim->Flash(0, 0x30000);
        const Bytes data = Pattern(c.size, static_cast<uint8_t>(c.size + 1));
        ASSERT_EQ(c.write(Moto(), data.data()), 0) << c.name;
        Bytes expectedRam = ram, expectedFlash = flash;
        Bytes &expected = (c.address & kMem) ? expectedRam : expectedFlash;
        // The kMem bit is removed to turn the device address into an index into the image.
        std::copy(data.begin(), data.end(), expected.begin() + (c.address & ~kMem));
        EXPECT_EQ(sim->Ram(0, 0x10000), expectedRam) << c.name;
        EXPECT_EQ(sim->Flash(0, 0x30000), expectedFlash) << c.name;
    }
    EXPECT_TRUE(sim->EraseViolations().empty());
}

TEST_F(DeviceKR5MotoRecords, RecordsAreFoundThroughTheInformationRecordDirectoryAndTables)
{
    Connect(Model::TuningModule);
    uint8_t record[35] = {};
    ASSERT_EQ(Moto().ReadQuickShiftConfig(record), 0);
    const auto journal = sim->Journal();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[0].Command, 234);
    // Directory, configuration table, option record, record: each at the
    // address stored before it, memory bit and all.
    EXPECT_EQ(journal[1].Payload, (Bytes{0x00, 0x01, 0x00, 0x00, 24, 0}));
    // The 68 bytes are 17 four-byte addresses, for records 0 to 16. Entry 1 leads to the option
    // record at RAM 0x1400, which is read next.
    EXPECT_EQ(journal[2].Payload, (Bytes{0x00, 0x02, 0x00, 0x00, 68, 0}));
    EXPECT_EQ(journal[3].Payload, (Bytes{0x00, 0x14, 0x00, 0x80, 48, 0}));
    // 0x80006180 is option record 3, at 0x6000 + 0x80 * 3, with the memory bit still set in the
    // address that is sent.
    EXPECT_EQ(journal[4].Payload, (Bytes{0x80, 0x61, 0x00, 0x80, 35, 0}));
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(journal[i].Command, 3) << i;
}

TEST_F(DeviceKR5MotoRecords, AFailingTableReadEndsTheOperationAndLeavesTheBuffer)
{
    Connect(Model::TuningModule);
    // The directory read fails, then the configuration table and the option
    // record lie outside the device's RAM.
    for (uint32_t failing = 0; failing < 3; ++failing) {
        Bytes buffer(46, 0xEE);
        if (failing == 0)
            sim->FailCommand(3, 7, 2);
        else
            sim->SetRam(failing == 1 ? 0x100 + 12 : 0x200 + 4, {0xF0, 0xFF, 0x00, 0x80});
        EXPECT_NE(Moto().ReadLooptrimConfig(buffer.data()), 0) << failing;
        EXPECT_EQ(buffer, Bytes(46, 0xEE)) << failing;
        // This query has no error result: when the lookup fails it answers false, which a caller
        // cannot tell from a switch that is off.
        EXPECT_FALSE(Moto().IsMapSwitchEnabled()) << failing;
    }
}

TEST_F(DeviceKR5MotoRecords, PositionRecordsHandTheDirectoryBack)
{
    Connect(Model::TuningModule);
    uint8_t directory[24] = {};
    uint8_t record[104] = {};
    // With a buffer in place of nullptr, the call also hands over the 24 directory bytes it read
    // on its way to the record.
    ASSERT_EQ(Moto().ReadPositionRecordB2(directory, record), 0);
    EXPECT_EQ(Bytes(directory, directory + 24), sim->Ram(0x100, 24));
    EXPECT_EQ(Bytes(record, record + 104), sim->Flash(0x5500, 104));
}

TEST_F(DeviceKR5MotoRecords, SpeedAndGearHalvesReplaceOnlyTheirBytes)
{
    Connect(Model::TuningModule);
    // The 95-byte record has four leading bytes that belong to neither half, then 12 bytes of
    // speed data from offset 4 and 79 bytes of gear data from offset 16, which end exactly at 95.
    const uint32_t at = 0x1000 + 0x400 * 3;
    const Bytes before = sim->Ram(at, 95);
    const Bytes speed = Pattern(12, 200);
    ASSERT_EQ(Moto().WriteSpeedCalibration(speed.data()), 0);
    Bytes expected = before;
    std::copy(speed.begin(), speed.end(), expected.begin() + 4);
    EXPECT_EQ(sim->Ram(at, 95), expected);

    const Bytes gear = Pattern(79, 100);
    ASSERT_EQ(Moto().WriteGearCalibration(gear.data()), 0);
    // The expectation still contains the new speed bytes, so this step also proves that writing
    // the gear half does not bring back the old ones.
    std::copy(gear.begin(), gear.end(), expected.begin() + 16);
    EXPECT_EQ(sim->Ram(at, 95), expected);

    uint8_t half[79] = {};
    ASSERT_EQ(Moto().ReadSpeedCalibration(half), 0);
    EXPECT_EQ(Bytes(half, half + 12), speed);
    ASSERT_EQ(Moto().ReadGearCalibration(half), 0);
    EXPECT_EQ(Bytes(half, half + 79), gear);
}

TEST_F(DeviceKR5MotoRecords, MapSwitchFollowsBitZeroOfTheOptionRecord)
{
    Connect(Model::TuningModule); // enable byte 0x71
    EXPECT_TRUE(Moto().IsMapSwitchEnabled());
    // Going from 0x71 to 0x70 clears bit 0 alone. The byte is still not zero, so a test for any
    // set bit would wrongly answer true.
    sim->SetRam(0x1400 + 4, {0x70});
    EXPECT_FALSE(Moto().IsMapSwitchEnabled());
}

TEST_F(DeviceKR5MotoRecords, DeviceRecordAndSecondPositionKind)
{
    Connect(Model::TuningModule);
    uint8_t record[11] = {};
    ASSERT_EQ(Moto().ReadDeviceRecord(record), 0);
    EXPECT_EQ(Bytes(record, record + 11), (Bytes{2, 4, 6, 0x01, 0x02, 0, 0, 1, 2, 0, 0}));
    // The reply must be exactly 11 bytes long. One byte fewer or one more gives 0xFFFF, as does a
    // null buffer.
    sim->ReplyWith(240, Bytes(10, 0));
    EXPECT_EQ(Moto().ReadDeviceRecord(record), 0xFFFF);
    sim->ReplyWith(240, Bytes(12, 0));
    EXPECT_EQ(Moto().ReadDeviceRecord(record), 0xFFFF);
    EXPECT_EQ(Moto().ReadDeviceRecord(nullptr), 0xFFFF);

    // Byte 0 says how many of the kinds in bytes 7 to 10 count, and the method looks for a 2 among
    // those. With a count of 1 and kinds 1, 2 the answer is false; a count of 9 is treated as 4,
    // so a 2 in the last place is found; a count of 0 finds nothing.
    struct Case {
        Bytes record;
        bool second;
    };
    const Case cases[] = {
        {{2, 4, 6, 0, 0, 0, 0, 1, 2, 0, 0}, true},
        {{1, 4, 6, 0, 0, 0, 0, 1, 2, 0, 0}, false}, // only the first kind counts
        {{9, 4, 6, 0, 0, 0, 0, 1, 1, 1, 2}, true},  // at most four
        {{0, 4, 6, 0, 0, 0, 0, 2, 2, 2, 2}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Moto().HasSecondPositionKind(c.record.data()), c.second);
    EXPECT_FALSE(Moto().HasSecondPositionKind(nullptr));
}

TEST_F(DeviceKR5MotoRecords, ChannelListLivesInFlash)
{
    Connect(Model::TuningModule);
    ChannelList list;
    ASSERT_EQ(host->ReadChannelList(list), 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Entry(2).code, 0x80F00003u);

    ChannelList written;
    written.Add(0xF00010, 9);
    ASSERT_EQ(host->WriteChannelList(written), 0);
    EXPECT_EQ(sim->Flash(0x20100, 10), (Bytes{1, 0, 0, 0, 9, 0, 0x10, 0x00, 0xF0, 0x00}));
    EXPECT_TRUE(sim->EraseViolations().empty());

    sim->SetFlash(0x20100, {0, 0, 0, 0});
    // The list still holds three entries from the first read, so an empty result shows that
    // reading clears it.
    EXPECT_EQ(host->ReadChannelList(list), 0);
    EXPECT_EQ(list.Count(), 0); // no standard list on this model
}

TEST_F(DeviceKR5MotoRecords, ClearedBlockAndNotesAreInMemory)
{
    Connect(Model::TuningModule);
    // The cleared range runs from 0x7700 up to 0x7800, where the notes begin.
    ASSERT_EQ(host->ClearMemoryBlock(), 0);
    EXPECT_EQ(sim->Ram(0x7700, 256), Bytes(256, 0));
    EXPECT_NE(sim->Ram(0x7800, 768), Bytes(768, 0)); // the notes after it stay
    Bytes notes(768);
    ASSERT_EQ(host->ReadNotes(notes.data(), 0, 0), 0);
    EXPECT_EQ(notes, sim->Ram(0x7800, 768));
}

TEST_F(DeviceKR5MotoRecords, FlashWritesUseTheExactSectorWindowFromBuild23)
{
    for (uint32_t build : {22u, 23u}) {
        Connect(Model::TuningModule);
        // The build must be set before the first write, because the size of the window depends on
        // it.
        sim->SetFirmwareBuild(build);
        const Bytes identity = Pattern(256, 5);
        ASSERT_EQ(host->WriteIdentityBlock(identity.data()), 0);
        size_t programmed = 0;
        // Each programming payload starts with six bytes that are not data, so they are left out
        // of the sum.
        for (const Bytes &payload : Sent(34))
            programmed += payload.size() - 6;
        // Although just 256 bytes change, one erase is sent, for sector 6 (0x6000 / 0x1000), and
        // the sector's contents are then programmed again. That makes 4096 bytes from build 23 on
        // and 4095 before it.
        EXPECT_EQ(Sent(35), (std::vector<Bytes>{{6}})) << build;
        // Before build 23 the window stops one byte short of the sector's end.
        EXPECT_EQ(programmed, build >= 23 ? 0x1000u : 0xFFFu) << build;
        EXPECT_EQ(sim->Flash(0x6000, 256), identity);
        host.reset();
        sim.reset();
    }
}
