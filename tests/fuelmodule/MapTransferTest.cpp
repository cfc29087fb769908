// Maps read from and written to the simulated fuel devices: the controller
// through its boot loader (60 s search in virtual time), the tuning module in
// edit mode.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/DeviceKR5Moto.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapTransfer.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/fuelmodule/CommandTestDevice.h"

using namespace kr5test;

namespace {

using Status = std::pair<std::string, std::string>;
// Bit 31 of a device address marks memory; without it the address is in flash. The controller's
// headers therefore carry it for data only, the tuning module's for axes too.
constexpr uint32_t kMem = 0x80000000u;

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// Sixteen bytes: four single-byte fields, then the x axis, y axis and data addresses. Bit 7 of
// flags says that the table has a y axis, so 0x81 is position 1 with a y axis and 0x01 is position
// 1 without.
Bytes Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data)
{
    Bytes b = {flags, kind, subKind, channel};
    Append(b, U32(x));
    Append(b, U32(y));
    Append(b, U32(data));
    return b;
}

// A 196-byte axis record of 16-bit values.
Bytes Axis(uint8_t channel, const std::vector<uint16_t> &values)
{
    // Four head bytes and room for 96 two-byte values. The length is not checked here, so callers
    // must pass at most 96 values.
    Bytes b(196, 0);
    b[0] = static_cast<uint8_t>(values.size());
    b[1] = channel;
    for (size_t i = 0; i < values.size(); ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(values[i]);
        b[5 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
    return b;
}

// Steps of 3 repeat only after 256 bytes, as 3 and 256 share no factor, so a block at a wrong
// offset shows up as a difference. Seed 0x61 gives 0xA9 at index 24, since 0x61 + 72 = 169.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + 3 * i);
    return b;
}

Bytes Note(const std::string &text)
{
    Bytes b(256, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

// Positions of the bytes where two images differ.
std::vector<size_t> Differences(const Bytes &a, const Bytes &b)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

class MapTransferTest : public ::testing::Test {
protected:
    void SetUp() override { SetHidBackend(&bus); }
    void TearDown() override
    {
        // The host device goes before the simulator it talks to, and the bus is unhooked last,
        // when neither exists any more.
        device.reset();
        sim.reset();
        SetHidBackend(nullptr);
    }

    // Builds the simulator and the host device for one model. The memory and flash images are in
    // place before the device is plugged in and opened, and the journal is cleared at the end so
    // that it holds only what a test itself causes.
    void Connect(Model model)
    {
        sim = std::make_unique<SimulatedFuelDevice>(model, bus);
        sim->SetGUID(kGUID);
        if (model == Model::InjectionController) {
            device = std::make_unique<DeviceKR5Auto>();
            LayOutController();
        } else {
            device = std::make_unique<DeviceKR5Moto>();
            LayOutTuningModule();
        }
        ASSERT_TRUE(sim->PlugIn());
        ASSERT_EQ(device->OpenPath(sim->ApplicationPath()), 0);
        ASSERT_TRUE(device->IsConnected());

        // Virtual time for the boot-loader search.
        DeviceBaseKR5::BootloaderClock clock;
        // The boot-loader search measures time with this clock. Each wait adds the full requested
        // time to virtualMs but sleeps for about one real millisecond, so a long search passes
        // quickly; processEvents lets Qt deliver pending events meanwhile.
        clock.TickMs = [this] { return virtualMs; };
        clock.Wait = [this](uint32_t ms) {
            virtualMs += ms;
            QCoreApplication::processEvents();
            Sleep(1);
        };
        device->SetBootloaderClock(std::move(clock));
        sim->ClearJournal();
    }

    // The controller as a whole-map write leaves it: directory at flash
    // 0x1000, headers at flash 0x2000, axes at flash 0x4000, data blocks
    // from memory 0, notes at memory 0x5100.
    //   T0 fuel over A (rpm, 4) x B (airflow, 3): 24 bytes at 0
    //   T1 boost over A x C (3 values... 2): shares A, 16 bytes at 24
    //   T2 clamp over B alone (B is T0's y axis): 6 bytes at 40
    void LayOutController()
    {
        Bytes info(32, 0);
        std::copy_n(U32(0x1000).begin(), 4, info.begin() + 20);
        sim->SetDeviceInfo(info);
        Bytes directory;
        for (uint32_t w : {40u, 0x1100u, 0x1200u, 0x1200u + 28, 0x1300u, 0x1400u, 0x1500u, 0x1600u, 0x1700u, 0x1800u})
            Append(directory, U32(w));
        sim->SetFlash(0x1000, directory);
        Bytes mapDirectory = U32(3);
        Append(mapDirectory, U32(0x2000));
        sim->SetFlash(0x1100, mapDirectory);
        sim->SetFlash(0x1200, Pattern(28 + 60, 0x21)); // fuel configuration and boost slots
        sim->SetFlash(0x1400, Pattern(24, 0x41));      // crank
        sim->SetFlash(0x1500, Pattern(20, 0x51));      // clamp
        Bytes boost = Pattern(20, 0x31);
        boost[0] = 0x11; // boost mode 1: the record after the fuel configuration
        // Must follow the pattern set at 0x1200: it replaces the first 20 of the 60 bytes behind
        // the 28-byte fuel configuration.
        sim->SetFlash(0x1200 + 28, boost);

        Bytes headers;
        // Axis records follow one another every 196 bytes: A at 0x4000, B at 0x40C4, C at 0x4188.
        // With two-byte cells the data take 4 x 3 x 2 = 24, 4 x 2 x 2 = 16 and 3 x 2 = 6 bytes,
        // which gives the offsets 0, 24 and 40 and 46 bytes in all.
        Append(headers, Header(0x81, KR5Map::kKindRLXFuel, 0, 2, 0x4000, 0x40C4, kMem | 0));
        Append(headers, Header(0x81, KR5Map::kKindRLXBoost, 0, 196, 0x4000, 0x4188, kMem | 24));
        Append(headers, Header(0x01, KR5Map::kKindRLXClamp, 0, 54, 0x40C4, 0, kMem | 40));
        sim->SetFlash(0x2000, headers);
        Bytes axes = Axis(156, {1000, 2000, 3000, 4000});
        Append(axes, Axis(8, {100, 200, 300}));
        Append(axes, Axis(9, {10, 20}));
        sim->SetFlash(0x4000, axes);
        sim->SetRam(0, Pattern(46, 0x61));
        Bytes notes = Note("rlx one");
        Append(notes, Note("rlx two"));
        Append(notes, Note("rlx three"));
        sim->SetRam(0x5100, notes);
    }

    // The tuning module: directory at memory 0x6000, map directory at
    // memory 0x6100 naming 3 headers at memory 0x100, axes from 0x130 and
    // the data after them; notes at memory 0x7800.
    //   T0 fuel 208 over A (4) x B (3): 12 bytes at 0x37C
    //   T1 ignition 212 over A x C (2): shares A, 8 bytes at 0x388
    //   T2 fuel 209 on T0's axes and data: an alias
    void LayOutTuningModule()
    {
        Bytes info(32, 0);
        std::copy_n(U32(kMem | 0x6000).begin(), 4, info.begin() + 20);
        sim->SetDeviceInfo(info);
        Bytes directory = U32(0);
        Append(directory, U32(kMem | 0x6100));
        directory.resize(24, 0);
        sim->SetRam(0x6000, directory);
        Bytes mapDirectory = U32(3);
        Append(mapDirectory, U32(kMem | 0x100));
        sim->SetRam(0x6100, mapDirectory);
        Bytes headers;
        // Three headers of 16 bytes end at 0x130, where the axes start; three axes of 196 bytes
        // end at 0x37C, where the data start. Cells take one byte here, so T0 fills 4 x 3 = 12
        // bytes and T1 begins at 0x388. WriteMap arrives at the same layout, which is why writing
        // the map back can leave memory unchanged.
        Append(headers, Header(0x81, KR5Map::kKindKR5Fuel, 63, 208, kMem | 0x130, kMem | 0x1F4, kMem | 0x37C));
        Append(headers, Header(0x81, KR5Map::kKindKR5Ignition, 63, 212, kMem | 0x130, kMem | 0x2B8, kMem | 0x388));
        Append(headers, Header(0x81, KR5Map::kKindKR5Fuel, 63, 209, kMem | 0x130, kMem | 0x1F4, kMem | 0x37C));
        sim->SetRam(0x100, headers);
        Bytes axes = Axis(13, {500, 1000, 1500, 2000});
        Append(axes, Axis(14, {20, 40, 60}));
        Append(axes, Axis(15, {1, 2}));
        sim->SetRam(0x130, axes);
        sim->SetRam(0x37C, Pattern(20, 0x71));
        Bytes notes = Note("position one");
        Append(notes, Note("position two"));
        Append(notes, Note("third"));
        sim->SetRam(0x7800, notes);
    }

    // Collects each status for later checks. When the write reports that it waits for the device,
    // the callback blocks until the simulator's transitions are done; otherwise virtual time could
    // run far ahead of them.
    KR5StatusCallback Recorder()
    {
        return [this](void *, const std::string &status, const std::string &detail) {
            statuses.emplace_back(status, detail);
            if (detail == "Waiting for device response.")
                sim->WaitForTransitions();
        };
    }

    // The controller's records a host keeps in the map beside the tables.
    void ReadControllerConfigs(KR5Map &map)
    {
        // WriteMap also writes these records to the controller, so they must hold the device's
        // contents before a map is written back, or the flash would not compare equal.
        ASSERT_EQ(device->ReadFuelConfig(map.fuelConfig.data()), 0);
        ASSERT_EQ(device->ReadBoostConfig(map.boostConfig.data()), 0);
        ASSERT_EQ(device->ReadCrankConfig(map.crankConfig.data()), 0);
        ASSERT_EQ(device->ReadClampConfig(map.clampConfig.data()), 0);
    }

    bool HasCommand(uint16_t code) const
    {
        const auto commands = sim->JournalCommands();
        return std::find(commands.begin(), commands.end(), code) != commands.end();
    }

    // Declared first and so destroyed last: the simulator is built on it.
    SimulatedHidBus bus;
    std::unique_ptr<SimulatedFuelDevice> sim;
    std::unique_ptr<DeviceBaseKR5> device;
    uint32_t virtualMs = 0;
    std::vector<Status> statuses;
};

} // namespace

TEST_F(MapTransferTest, ControllerMapReadsWithSharedAxesAndNotes)
{
    Connect(Model::InjectionController);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    EXPECT_EQ(map.deviceType, KR5Map::kDeviceRLX);
    ASSERT_EQ(map.TableCount(), 3);
    EXPECT_EQ(map.AxisCount(), 3); // A, B, C: T1's A and T2's B are shared
    EXPECT_EQ(map.DataCount(), 3);
    const auto &t = map.tables;
    // Sharing goes by address, not by role: T0's y axis and T2's x axis both name 0x40C4 and so
    // become one record. The first table to name a record keeps kOwnRecords, later ones get a
    // sharing state, and a table without a y axis points at the map's default axis instead of
    // null.
    EXPECT_EQ(t[1]->xAxis, t[0]->xAxis);
    EXPECT_EQ(t[2]->xAxis, t[0]->yAxis);
    EXPECT_EQ(t[2]->yAxis, &map.defaultAxis);
    EXPECT_EQ(t[0]->xAxisShared, 1);
    EXPECT_EQ(t[0]->yAxisShared, 1);
    EXPECT_EQ(t[1]->linkState, KR5Table::kSharesAxis);
    EXPECT_EQ(t[2]->linkState, KR5Table::kSharesAxis);
    EXPECT_EQ(t[0]->linkState, KR5Table::kOwnRecords);
    EXPECT_EQ(t[1]->data->cells[0], Pattern(46, 0x61)[24]);
    EXPECT_EQ(t[1]->data->cells[16], 0); // only the table's 16 bytes are read
    EXPECT_EQ(map.notes[0], "rlx one");
    EXPECT_EQ(map.notes[2], "rlx three");
    ASSERT_EQ(map.PosNodeCount(), 1);
    EXPECT_EQ(map.posNodes[0]->name, "Device Map");
}

TEST_F(MapTransferTest, TuningModuleMapReadsAnAliasOfSharedData)
{
    Connect(Model::TuningModule);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    EXPECT_EQ(map.deviceType, KR5Map::kDeviceKR5);
    ASSERT_EQ(map.TableCount(), 3);
    EXPECT_EQ(map.AxisCount(), 3);
    EXPECT_EQ(map.DataCount(), 2);
    // T2's header repeats T0's data address, so both tables point at one block and a change
    // through one shows in the other. UserTableCount comes to 2 of the 3 tables.
    EXPECT_EQ(map.tables[2]->data, map.tables[0]->data);
    EXPECT_EQ(map.tables[2]->linkState, KR5Table::kSharesData);
    EXPECT_EQ(map.tables[0]->dataShared, 1);
    EXPECT_EQ(map.UserTableCount(), 2);
    EXPECT_EQ(map.notes[1], "position two");
    EXPECT_EQ(map.posNodes[0]->name, "Device Map Position 1");
}

TEST_F(MapTransferTest, ControllerMapWrittenBackLeavesTheDeviceByteForByte)
{
    Connect(Model::InjectionController);
    const Bytes flashBefore = sim->Flash(0, 0x8000);
    const Bytes ramBefore = sim->Ram(0, 0x6000);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    ReadControllerConfigs(map);
    int completions = 0;
    ASSERT_EQ(MapTransfer::WriteMap(*device, map, Recorder(), nullptr,
                                    [&](void *) { ++completions; }, nullptr),
              0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(statuses.back(), Status("Status: Success", "Finished writing map."));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), Status("Status: Connected To Bootloader", "Writing headers.")),
              statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), Status("Status: Writing", "Wrote clamp config.")),
              statuses.end());
    EXPECT_TRUE(HasCommand(39)); // through the boot loader
    EXPECT_TRUE(HasCommand(33));
    // The device may still be changing state when the write returns, so the images are compared
    // only after that is over.
    sim->WaitForTransitions();
    EXPECT_TRUE(Differences(sim->Flash(0, 0x8000), flashBefore).empty());
    EXPECT_TRUE(Differences(sim->Ram(0, 0x6000), ramBefore).empty());
    EXPECT_TRUE(sim->EraseViolations().empty());
}

TEST_F(MapTransferTest, TuningModuleMapWrittenBackLeavesTheDeviceByteForByte)
{
    Connect(Model::TuningModule);
    const Bytes ramBefore = sim->Ram(0, 0x8000);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    ASSERT_EQ(MapTransfer::WriteMap(*device, map, Recorder(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(statuses.back(), Status("Status: Success", "Finished writing map."));
    EXPECT_TRUE(Differences(sim->Ram(0, 0x8000), ramBefore).empty());
    const auto commands = sim->JournalCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_FALSE(HasCommand(39)); // no boot loader
    // 0x5002 enters edit mode and 0x5003 leaves it. One entry must cover the whole write, and
    // leaving comes last.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x5002), 1);
    EXPECT_EQ(commands.back(), 0x5003);
}

TEST_F(MapTransferTest, TuningModuleHeadersAndAxesGoConsecutivelyWithTheMemoryBit)
{
    // 4 tables at memory 0x100: the axes from 0x140, the data after them.
    Connect(Model::TuningModule);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    // A fourth table on T1's two axes with a data block of its own. The map owns axes and blocks
    // through unique_ptr while tables hold plain pointers; growing the vectors moves the owners,
    // not the records, so those pointers stay valid.
    auto extra = std::make_unique<KR5Table>();
    extra->header = map.tables[1]->header;
    extra->header.valueChannel = 213;
    extra->xAxis = map.tables[1]->xAxis;
    extra->yAxis = map.tables[1]->yAxis;
    map.dataBlocks.push_back(std::make_unique<tableData_t>());
    extra->data = map.dataBlocks.back().get();
    map.tables.push_back(std::move(extra));
    ASSERT_EQ(MapTransfer::WriteMap(*device, map, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(map.tables[0]->header.xAxisAddress, kMem | 0x140);
    EXPECT_EQ(map.tables[0]->header.yAxisAddress, kMem | (0x140 + 196));
    EXPECT_EQ(map.tables[1]->header.yAxisAddress, kMem | (0x140 + 2 * 196));
    const uint32_t dataStart = 0x140 + 3 * 196;
    EXPECT_EQ(map.tables[0]->header.dataAddress, kMem | dataStart);
    EXPECT_EQ(map.tables[1]->header.dataAddress, kMem | (dataStart + 12));
    // T2 is an alias of T0 and takes no room, so the new block follows T1's: 12 + 8 = 20.
    EXPECT_EQ(map.tables[3]->header.dataAddress, kMem | (dataStart + 20));
    EXPECT_EQ(sim->Ram(0x6100, 8), (Bytes{4, 0, 0, 0, 0x00, 0x01, 0, 0x80}));
    // Header 0 as written, field by field.
    EXPECT_EQ(sim->Ram(0x100, 16), Header(0x81, 64, 63, 208, kMem | 0x140, kMem | 0x204, kMem | dataStart));
}

TEST_F(MapTransferTest, ControllerDataBlocksFollowOneAnotherFromZero)
{
    Connect(Model::InjectionController);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    ReadControllerConfigs(map);
    // Blocks of 512, 256 and 1024 bytes: 16, 8 and 32 columns of 16 rows of two-byte cells.
    map.axes[0]->count = 16; // A
    map.axes[1]->count = 16; // B
    map.axes[2]->count = 8;  // C
    map.axes.push_back(std::make_unique<axisInfo_t>(*map.axes[0]));
    map.axes.back()->count = 32;
    map.tables[1]->xAxis = map.axes[2].get();
    map.tables[1]->yAxis = map.axes[1].get();
    // T2 had no y axis until now, so the header bit has to be set along with the pointer. Channel
    // 2 is the one T0 uses, with two bytes a cell.
    map.tables[2]->header.flags |= 0x80;
    map.tables[2]->header.valueChannel = 2;
    map.tables[2]->xAxis = map.axes.back().get();
    map.tables[2]->yAxis = map.axes[1].get();
    ASSERT_EQ(MapTransfer::WriteMap(*device, map, Recorder(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(map.tables[0]->header.dataAddress, kMem | 0u);
    EXPECT_EQ(map.tables[1]->header.dataAddress, kMem | 512u);
    // The start depends only on the blocks before it: 512 + 256 = 768.
    EXPECT_EQ(map.tables[2]->header.dataAddress, kMem | 768u);
}

TEST_F(MapTransferTest, ASingleControllerTableTouchesOnlyItsOwnBytes)
{
    Connect(Model::InjectionController);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    const Bytes flashBefore = sim->Flash(0, 0x8000);
    const Bytes ramBefore = sim->Ram(0, 0x6000);
    KR5Table &boost = *map.tables[1];
    // Inverting a byte is sure to change it. The first and last bytes of the table's data, at
    // memory 24 and 39, are taken so that a transfer that is shifted or too short shows.
    boost.data->cells[0] ^= 0xFF;
    boost.data->cells[15] ^= 0xFF;
    boost.yAxis->values[0] ^= 0xFF; // axis C
    sim->ClearJournal();
    int completions = 0;
    // 0x2010 is the second header, 16 bytes after the first. The header is sent as well, but its
    // unchanged bytes leave no difference in flash.
    ASSERT_EQ(MapTransfer::WriteTable(*device, 0x2010, boost, Recorder(), nullptr,
                                      [&](void *) { ++completions; }, nullptr),
              0);
    EXPECT_EQ(completions, 1);
    sim->WaitForTransitions();

    EXPECT_EQ(Differences(sim->Ram(0, 0x6000), ramBefore), (std::vector<size_t>{24, 39}));
    EXPECT_EQ(Differences(sim->Flash(0, 0x8000), flashBefore), (std::vector<size_t>{0x4188 + 4}));
    // Memory writes only at the table's own data.
    for (const auto &e : sim->Journal()) {
        if (e.Command != 4)
            continue;
        // A memory write's payload starts with a 4-byte address and a 2-byte length. Checking
        // these as well as the image catches a write that puts a neighbour's own old bytes back.
        const uint32_t at = GetU32LE(e.Payload, 0);
        const uint16_t length = GetU16LE(e.Payload, 4);
        EXPECT_GE(at, 24u);
        EXPECT_LE(at + length, 40u);
    }
    const std::vector<std::string> steps = {"Writing Header.", "Writing axis 1.", "Writing axis 2.",
                                            "Writing table data."};
    std::vector<std::string> seen;
    for (const auto &s : statuses)
        if (s.first == "Status: Writing")
            seen.push_back(s.second);
    EXPECT_EQ(seen, steps);
}

TEST_F(MapTransferTest, WritingTableDataTouchesOnlyDataAndNotes)
{
    Connect(Model::TuningModule);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    const Bytes ramBefore = sim->Ram(0, 0x8000);
    map.tables[1]->data->cells[7] ^= 0x0F;
    map.notes[2] = std::string(300, 'n'); // cut to 255 characters and a zero
    ASSERT_EQ(MapTransfer::WriteMapData(*device, map, Recorder(), nullptr), 0);
    EXPECT_EQ(statuses.front(), Status("Status: Connected", "Writing table data."));
    EXPECT_EQ(statuses.back(), Status("Status: Success", "Finished writing map."));
    const Bytes after = sim->Ram(0, 0x8000);
    // The third note is at 0x7800 + 2 x 256 = 0x7A00. Its final byte was zero before and stays
    // zero, so 0x7AFF must not differ.
    for (size_t at : Differences(after, ramBefore))
        EXPECT_TRUE(at == 0x388 + 7 || (at >= 0x7A00 && at < 0x7AFF)) << at;
    EXPECT_EQ(after[0x7A00 + 254], 'n');
    EXPECT_EQ(after[0x7A00 + 255], 0);
    EXPECT_FALSE(HasCommand(0x5002)); // no edit mode for data alone
}

TEST_F(MapTransferTest, FailedTuningModuleWriteLeavesEditMode)
{
    // Used to stay in edit mode after any failure.
    Connect(Model::TuningModule);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    sim->ClearJournal();
    sim->FailCommand(4, 1, 3); // memory writes refused
    EXPECT_NE(MapTransfer::WriteMap(*device, map, Recorder(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(statuses.back().first, "Status: Error");
    const auto commands = sim->JournalCommands();
    ASSERT_FALSE(commands.empty());
    // Edit mode is entered before the first memory write, so the failure happens inside it; the
    // closing 0x5003 must go out even though the write has already failed.
    EXPECT_EQ(commands.front(), 0x5002);
    EXPECT_EQ(commands.back(), 0x5003);
}

TEST_F(MapTransferTest, TooManyAxesAreRefusedBeforeTheBootLoaderIsEntered)
{
    Connect(Model::InjectionController);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    // No table uses the added axes, yet they count towards the room needed. The 62nd record would
    // end at 0x6F78, the 63rd at 0x703C.
    while (map.AxisCount() < 63) // 62 fit between flash 0x4000 and the information block
        map.axes.push_back(std::make_unique<axisInfo_t>());
    sim->ClearJournal();
    EXPECT_EQ(MapTransfer::WriteMap(*device, map, Recorder(), nullptr, nullptr, nullptr),
              MapTransfer::kMapDoesNotFit);
    EXPECT_TRUE(sim->Journal().empty());
    EXPECT_EQ(statuses.back().first, "Status: Error");
}

TEST_F(MapTransferTest, DataReachingTheNotesIsRefusedBeforeAnythingIsWritten)
{
    Connect(Model::InjectionController);
    KR5Map map;
    ASSERT_EQ(MapTransfer::ReadMap(*device, map), 0);
    // Two 96 x 96 tables of two-byte cells: 36864 bytes, beyond memory 0x5100.
    map.axes[0]->count = 96;
    // One such table takes 96 x 96 x 2 = 18432 bytes and would still end below 0x5100, which is
    // 20736; only the sum of the blocks goes too far.
    map.axes[1]->count = 96;
    map.axes[2]->count = 96;
    sim->ClearJournal();
    EXPECT_EQ(MapTransfer::WriteMap(*device, map, nullptr, nullptr, nullptr, nullptr), MapTransfer::kMapDoesNotFit);
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(MapTransferTest, AnAxisCountBeyondItsRecordIsRefusedOnRead)
{
    Connect(Model::TuningModule);
    Bytes axis = Axis(13, {500});
    axis[0] = 97; // 96 two-byte values fit
    sim->SetRam(0x130, axis);
    KR5Map map;
    EXPECT_EQ(MapTransfer::ReadMap(*device, map), MapTransfer::kMapDoesNotFit);
    EXPECT_EQ(map.TableCount(), 0);
}

TEST_F(MapTransferTest, ATableItsMapFileCouldNotHoldIsRefusedOnRead)
{
    // Untyped channels take no bytes on the device but one a cell in a map
    // file: such a table used to be read, saved, and then refused on opening.
    Connect(Model::TuningModule);
    KR5Map probe;
    ASSERT_EQ(MapTransfer::ReadMap(*device, probe), 0);
    int untyped = -1;
    // Takes the highest channel whose element size is 0 on this device rather than a fixed number;
    // the probe map supplies the device type.
    for (int id = 255; id > 0 && untyped < 0; --id)
        if (GetElementSize(GetChannelValueType(static_cast<uint16_t>(id), probe.deviceType)) == 0)
            untyped = id;
    ASSERT_GT(untyped, 0);
    const auto id = static_cast<uint8_t>(untyped);
    Bytes axes = Axis(id, {});
    // The count is patched in because Axis would write past its 196 bytes if given 200 values.
    // With element size 0 the values need no bytes, so the count alone does not exceed the record;
    // the 200 x 200 cells, however, would be 40000 bytes in a map file.
    axes[0] = 200;
    Append(axes, Axis(id, {}));
    axes[196] = 200;
    sim->SetRam(0x130, axes);
    sim->SetRam(0x100, Header(0x81, KR5Map::kKindKR5Fuel, 63, id, kMem | 0x130, kMem | 0x1F4, kMem | 0x37C));
    KR5Map map;
    EXPECT_EQ(MapTransfer::ReadMap(*device, map), MapTransfer::kMapDoesNotFit);
}

TEST_F(MapTransferTest, ANegativeTableCountEndsTheRead)
{
    Connect(Model::TuningModule);
    // The count is taken as signed, so 0xFFFFFFFF is -1; as an unsigned number it would ask for
    // over four billion headers.
    Bytes mapDirectory = U32(0xFFFFFFFF);
    Append(mapDirectory, U32(kMem | 0x100));
    sim->SetRam(0x6100, mapDirectory);
    KR5Map map;
    EXPECT_EQ(MapTransfer::ReadMap(*device, map), DeviceBaseKR5::kRefused);
    EXPECT_EQ(map.TableCount(), 0);
}

TEST_F(MapTransferTest, AReadFailureKeepsTheTablesReadBefore)
{
    Connect(Model::TuningModule);
    // The second table's data lie beyond the device's memory: its read fails.
    sim->SetRam(0x110, Header(0x81, KR5Map::kKindKR5Ignition, 63, 212, kMem | 0x130, kMem | 0x2B8, kMem | 0xFFFC));
    KR5Map map;
    EXPECT_NE(MapTransfer::ReadMap(*device, map), 0);
    // T0 stays with its axes A and B and its data. Nothing of the failed T1 remains in the map,
    // not even axis C, which would be a record without a table.
    ASSERT_EQ(map.TableCount(), 1);
    EXPECT_EQ(map.AxisCount(), 2);
    EXPECT_EQ(map.DataCount(), 1);
}
