// Memory and flash transfers of the fuel devices: chunking, the device
// address's memory bit, and the whole-sector flash rewrite on both models.
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuelmodule/CommandTestDevice.h"

using namespace kr5test;

namespace {

struct Request {
    uint32_t address;
    uint32_t length;
};

// The memory and flash requests checked here start with a 4-byte address and a 2-byte length, low
// byte first; data may follow. The top byte is cast before the shift because a promoted int would
// carry values from 0x80 into its sign bit.
Request AddressLengthOf(const Bytes &payload)
{
    return {uint32_t(payload[0] | payload[1] << 8 | payload[2] << 16 | uint32_t(payload[3]) << 24),
            uint32_t(payload[4] | payload[5] << 8)};
}

// The low byte of 7 x i repeats every 256 bytes, which is just the size of a read chunk; i >> 8
// adds one per 256 bytes, so swapped chunks differ. Index 0 gives seed, index 256 gives seed + 1.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

class MemoryFlash : public FuelDeviceTest {};

} // namespace

TEST_F(MemoryFlash, SectorTables)
{
    Connect(Model::InjectionController);
    // Addresses around the changes in sector size: sectors 0 to 7 have 4 KB, 8 to 21 have 32 KB
    // and 22 to 26 have 4 KB again, ending at 0x7CFFF.
    const std::pair<uint32_t, int32_t> sectors[] = {{0x0FFF, 0},  {0x1000, 1},  {0x8000, 8},   {0xFFFF, 8},
                                                    {0x10000, 9}, {0x40000, 15}, {0x77FFF, 21}, {0x78000, 22},
                                                    {0x7CFFF, 26}, {0x7D000, -1}, {0xFFFFFFFF, -1}};
    for (auto [address, sector] : sectors)
        EXPECT_EQ(host->FlashSectorOfAddress(address), sector) << std::hex << address;
    // 27 is not a sector, but its start 0x7D000 is the end of sector 26, so the start of the next
    // sector serves as an end for the last one too.
    const std::pair<int32_t, int32_t> starts[] = {{0, 0},        {7, 0x7000},   {8, 0x8000},  {14, 0x38000},
                                                  {15, 0x40000}, {22, 0x78000}, {26, 0x7C000}, {27, 0x7D000},
                                                  {28, -1},      {-1, -1}};
    for (auto [sector, start] : starts)
        EXPECT_EQ(host->FlashSectorStart(sector), start) << sector;
}

TEST_F(MemoryFlash, MemoryIsReadInChunksOf256)
{
    Connect(Model::TuningModule);
    const Bytes ram = Pattern(600, 3);
    sim->SetRam(0x100, ram);
    sim->ClearJournal();
    Bytes got(600, 0xEE);
    ASSERT_EQ(host->ReadMemory(0x100, 600, got.data()), 0);
    EXPECT_EQ(got, ram);
    const auto reads = Sent(3);
    ASSERT_EQ(reads.size(), 3u);
    const Request expected[] = {{0x100, 256}, {0x200, 256}, {0x300, 88}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(AddressLengthOf(reads[i]).address, expected[i].address);
        EXPECT_EQ(AddressLengthOf(reads[i]).length, expected[i].length);
    }
}

TEST_F(MemoryFlash, ReadStopsAtTheFirstFailingChunkAndKeepsNoStaleBytes)
{
    Connect(Model::TuningModule);
    sim->ClearJournal();
    Bytes got(600, 0xEE);
    // The second chunk reaches past the end of the device's RAM.
    EXPECT_EQ(host->ReadMemory(SimulatedFuelDevice::kRamBytes - 300, 600, got.data()), 1);
    // The first chunk ends 44 bytes before the end of RAM, the second fails with status 1 and the
    // third is not sent. From index 256 on the buffer must be zero, not the 0xEE filled in above,
    // so that a caller cannot take old bytes for device data.
    EXPECT_EQ(Sent(3).size(), 2u);
    for (size_t i = 256; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << i;
}

TEST_F(MemoryFlash, MemoryWriteStopsAtTheFirstRefusedChunk)
{
    Connect(Model::TuningModule);
    sim->ClearJournal();
    // Fails a single command, so the same write succeeds when repeated. The journal is not cleared
    // in between: one refused chunk plus those of 256, 256 and 188 bytes make 4.
    sim->FailCommand(4, 6);
    const Bytes data = Pattern(700, 1);
    EXPECT_EQ(host->WriteMemory(0x1000, 700, data.data()), 6);
    EXPECT_EQ(Sent(4).size(), 1u);
    ASSERT_EQ(host->WriteMemory(0x1000, 700, data.data()), 0);
    EXPECT_EQ(sim->Ram(0x1000, 700), data);
    EXPECT_EQ(Sent(4).size(), 4u);
}

TEST_F(MemoryFlash, Bit31OfTheDeviceAddressSelectsMemoryOrFlash)
{
    Connect(Model::InjectionController);
    const Bytes data = Pattern(40, 9);
    sim->SetFlash(0x200, Pattern(40, 77));
    sim->ClearJournal();
    ASSERT_EQ(host->WriteAt(0x80000200, 40, data.data()), 0);
    EXPECT_EQ(sim->Ram(0x200, 40), data);
    Bytes got(40);
    ASSERT_EQ(host->ReadAt(0x80000200, 40, got.data()), 0);
    EXPECT_EQ(got, data);
    ASSERT_EQ(host->ReadAt(0x00000200, 40, got.data()), 0);
    EXPECT_EQ(got, Pattern(40, 77));
    // Command 4 writes memory, 3 reads it and 6 reads flash; bit 31 only chooses between them.
    EXPECT_EQ(sim->JournalCommands(), (std::vector<uint16_t>{4, 3, 6}));
    for (const auto &entry : sim->Journal())
        EXPECT_EQ(AddressLengthOf(entry.Payload).address, 0x200u); // bit 31 never reaches the device
}

namespace {

// One rewrite: the request, the sectors it must erase, and the window that is read beforehand and
// programmed afterwards.
struct FlashCase {
    const char *name;
    Model model;
    uint32_t build; // firmware build of the tuning module
    uint32_t address;
    uint32_t length;
    std::vector<uint8_t> erased;
    uint32_t windowStart;
    uint32_t windowLength;
};

class FlashRewrite : public FuelDeviceTest, public ::testing::WithParamInterface<FlashCase> {};

} // namespace

TEST_P(FlashRewrite, ErasesAndReprogramsExactlyTheWindow)
{
    const FlashCase &c = GetParam();
    Connect(c.model);
    sim->SetFirmwareBuild(c.build);
    // Old contents around the window, so that what is kept can be checked.
    const uint32_t around = 0x2000;
    // Old bytes reach 0x2000 beyond the window on both sides. The start is held at 0 because the
    // unsigned difference would wrap for a window nearer to the beginning of flash.
    const uint32_t oldStart = c.windowStart >= around ? c.windowStart - around : 0;
    const Bytes old = Pattern(c.windowLength + 2 * around, 0x31);
    sim->SetFlash(oldStart, old);
    sim->ClearJournal();

    const Bytes data = Pattern(c.length, 0xA0);
    ASSERT_EQ(host->WriteFlash(c.address, c.length, data.data()), 0);

    // Erases: the window's sectors, in order.
    std::vector<uint8_t> erased;
    for (const Bytes &p : Sent(35))
        erased.push_back(p[0]);
    EXPECT_EQ(erased, c.erased);

    // The window is read and then programmed back in order, in chunks of at
    // most 256 and 512 bytes, without a gap.
    uint32_t next = c.windowStart;
    for (const Bytes &p : Sent(6)) {
        const Request r = AddressLengthOf(p);
        EXPECT_EQ(r.address, next);
        EXPECT_LE(r.length, 256u);
        next += r.length;
    }
    EXPECT_EQ(next, c.windowStart + c.windowLength);
    next = c.windowStart;
    size_t chunks = 0;
    for (const Bytes &p : Sent(34)) {
        const Request r = AddressLengthOf(p);
        EXPECT_EQ(r.address, next);
        // A program chunk is full unless it is the last, which takes the rest: 36864 bytes make 72
        // full chunks, 4095 make 7 of 512 and one of 511.
        EXPECT_EQ(r.length, std::min<uint32_t>(512, c.windowStart + c.windowLength - next));
        EXPECT_EQ(p.size(), 6u + r.length);
        next += r.length;
        ++chunks;
    }
    EXPECT_EQ(next, c.windowStart + c.windowLength);
    EXPECT_EQ(chunks, (c.windowLength + 511) / 512);

    // Nothing is programmed before all its sectors are erased.
    const auto codes = sim->JournalCommands();
    const auto firstProgram = std::find(codes.begin(), codes.end(), 34);
    EXPECT_EQ(std::count(firstProgram, codes.end(), 35), 0);
    EXPECT_TRUE(sim->EraseViolations().empty());

    // The new bytes are in place and every other byte of the window is kept.
    EXPECT_EQ(sim->Flash(c.address, c.length), data);
    const Bytes after = sim->Flash(oldStart, static_cast<uint32_t>(old.size()));
    for (uint32_t a = c.windowStart; a < c.windowStart + c.windowLength; ++a) {
        if (a >= c.address && a < c.address + c.length)
            continue;
        ASSERT_EQ(after[a - oldStart], old[a - oldStart]) << std::hex << a;
    }
}

// On the controller and with build 23 the window is the whole of each sector the request touches.
// Two bytes from 0x7FFF end at 0x8000, so sectors 7 and 8 are taken: 4096 + 32768 = 36864 bytes
// from 0x7000. For 16 bytes at 0x7000, build 22 gives a window of 4095 bytes and build 23 one of
// 4096. The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    BothModels, FlashRewrite,
    ::testing::Values(
        FlashCase{"ControllerInsideOneSmallSector", Model::InjectionController, 0, 0x7000, 16, {7}, 0x7000, 4096},
        FlashCase{"ControllerAcrossSmallAndLargeSector", Model::InjectionController, 0, 0x7FFF, 2, {7, 8}, 0x7000,
                  36864},
        FlashCase{"ControllerInsideALargeSector", Model::InjectionController, 0, 0x10010, 100, {9}, 0x10000, 32768},
        FlashCase{"ControllerStartsAtASectorEndsInside", Model::InjectionController, 0, 0x78000, 0x100, {22},
                  0x78000, 4096},
        FlashCase{"ControllerStartsInsideEndsAtTheLastByte", Model::InjectionController, 0, 0x7CF00, 0x100, {26},
                  0x7C000, 4096},
        FlashCase{"ControllerSpansThreeSectors", Model::InjectionController, 0, 0x5800, 0x2000, {5, 6, 7}, 0x5000,
                  0x3000},
        FlashCase{"TuningModuleBuild23AsController", Model::TuningModule, 23, 0x7000, 16, {7}, 0x7000, 4096},
        FlashCase{"TuningModuleBuild23Across", Model::TuningModule, 23, 0x6F00, 0x200, {6, 7}, 0x6000, 8192},
        FlashCase{"TuningModuleBuild22WholeSector", Model::TuningModule, 22, 0x6000, 4096, {6, 7}, 0x6000, 8191},
        FlashCase{"TuningModuleBuild22InsideOneSector", Model::TuningModule, 22, 0x7000, 16, {7}, 0x7000, 4095}),
    [](const ::testing::TestParamInfo<FlashCase> &info) { return std::string(info.param.name); });

TEST_F(MemoryFlash, WritesOutsideTheSectorsAreRefusedBeforeAnythingIsSent)
{
    Connect(Model::InjectionController);
    sim->ClearJournal();
    const Bytes data(4, 1);
    // 0x7D000 is the first address behind the last sector; from 0x7CFFF one byte would fit and the
    // second would not, and then neither is written. WriteAt ends up at the same check because bit
    // 31 is clear.
    EXPECT_EQ(host->WriteFlash(0x7D000, 1, data.data()), DeviceBaseKR5::kRefused);
    EXPECT_EQ(host->WriteFlash(0x7CFFF, 2, data.data()), DeviceBaseKR5::kRefused);
    EXPECT_EQ(host->WriteAt(0x0007D000, 1, data.data()), DeviceBaseKR5::kRefused);
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(MemoryFlash, BaseClassWithoutAModelDoesNotWriteFlash)
{
    Connect(Model::InjectionController);
    DeviceBaseKR5 &base = *host;
    const Bytes data(4, 1);
    // The qualified name bypasses virtual dispatch and runs the base class version even on a
    // controller object.
    EXPECT_EQ(base.DeviceBaseKR5::WriteFlash(0x7000, 4, data.data()), DeviceBaseKR5::kNotSupported);
}

TEST_F(MemoryFlash, FailedProgramStepIsRetriedFromTheBufferedData)
{
    // Used to leave the erased sector half-programmed: the old bytes were
    // gone and the caller only saw the failure.
    Connect(Model::InjectionController);
    const Bytes old = Pattern(4096, 0x55);
    sim->SetFlash(0x7000, old);
    sim->ClearJournal();
    sim->FailProgramHalfway(1);

    const Bytes data = Pattern(16, 0xC0);
    ASSERT_EQ(host->WriteFlash(0x7100, 16, data.data()), 0);
    EXPECT_EQ(Sent(35).size(), 2u); // erased again before the second attempt
    // The first attempt stops at its first chunk; the second programs all 4096 / 512 = 8 chunks.
    // Once the sector is erased, the buffer read at the start is the only copy of the old bytes,
    // so the retry must use it and not read the flash again.
    EXPECT_EQ(Sent(34).size(), 1u + 8u);
    EXPECT_TRUE(sim->EraseViolations().empty());
    Bytes expected = old;
    std::copy(data.begin(), data.end(), expected.begin() + 0x100);
    EXPECT_EQ(sim->Flash(0x7000, 4096), expected);
}

TEST_F(MemoryFlash, ProgramFailureThatPersistsIsReported)
{
    Connect(Model::InjectionController);
    sim->ClearJournal();
    sim->FailCommand(34, 5, 100);
    const Bytes data(16, 1);
    EXPECT_EQ(host->WriteFlash(0x7000, 16, data.data()), 5);
    EXPECT_EQ(Sent(34).size(), 2u); // the first try and one retry
    // A failed rewrite must give the request lock back, or the next request could not get it.
    EXPECT_TRUE(RequestLockIsFree(*host));
}

TEST_F(MemoryFlash, EraseFailureEndsTheRewriteBeforeProgramming)
{
    Connect(Model::InjectionController);
    sim->ClearJournal();
    sim->FailCommand(35, 2);
    const Bytes data(16, 1);
    // 16 bytes from 0x7FF8 reach into sector 8, so two erases are due; after the first one fails,
    // neither the second nor any programming may follow.
    EXPECT_EQ(host->WriteFlash(0x7FF8, 16, data.data()), 2);
    EXPECT_EQ(Sent(35).size(), 1u);
    EXPECT_TRUE(Sent(34).empty());
}

TEST_F(MemoryFlash, FailedWindowReadEndsTheRewriteBeforeErasing)
{
    Connect(Model::InjectionController);
    sim->ClearJournal();
    // The read of the old contents gets no answer. Without them the rest of the sector could not
    // be restored, so the erase must not be sent.
    sim->DropCommand(6);
    const Bytes data(16, 1);
    EXPECT_EQ(host->WriteFlash(0x7000, 16, data.data()), 8);
    EXPECT_TRUE(Sent(35).empty());
}

TEST_F(MemoryFlash, TuningModuleWhoseBuildCannotBeReadUsesTheOlderWindow)
{
    Connect(Model::TuningModule);
    sim->ClearJournal();
    // Command 234 asks for the firmware build. When it fails the write still goes ahead, with the
    // 4095-byte window of build 22.
    sim->FailCommand(234, 1);
    const Bytes data(16, 1);
    ASSERT_EQ(host->WriteFlash(0x7000, 16, data.data()), 0);
    uint32_t programmed = 0;
    for (const Bytes &p : Sent(34))
        programmed += AddressLengthOf(p).length;
    EXPECT_EQ(programmed, 4095u);
}

TEST_F(MemoryFlash, FirmwareImageErasesTheImageSectorsAndProgramsPadPages)
{
    struct Case {
        Model model;
        std::vector<uint8_t> sectors;
        uint32_t base;
        // Sum of the listed sectors: 4 x 32768 = 0x20000 for the controller, 10 x 32768 + 5 x 4096
        // = 348160 for the tuning module.
        uint32_t sectorBytes;
    };
    const Case cases[] = {
        {Model::InjectionController, {11, 12, 13, 14}, 0x20000, 0x20000},
        {Model::TuningModule, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}, 0x28000, 348160},
    };
    for (const Case &c : cases) {
        Connect(c.model);
        sim->ClearJournal();
        const Bytes image = Pattern(600, 0x10);
        std::vector<double> progress;
        ASSERT_EQ(host->WriteFirmwareImage(image.data(), 600, [&](void *, double f) { progress.push_back(f); },
                                           nullptr),
                  0);
        std::vector<uint8_t> erased;
        for (const Bytes &p : Sent(35))
            erased.push_back(p[0]);
        EXPECT_EQ(erased, c.sectors);

        // 600 bytes: one 512-byte page, then a 256-byte page whose last 168 bytes are 0xFF.
        const auto pages = Sent(257);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(AddressLengthOf(pages[0]).address, c.base);
        EXPECT_EQ(AddressLengthOf(pages[0]).length, 512u);
        EXPECT_EQ(Bytes(pages[0].begin() + 6, pages[0].end()), Bytes(image.begin(), image.begin() + 512));
        EXPECT_EQ(AddressLengthOf(pages[1]).address, c.base + 512);
        EXPECT_EQ(AddressLengthOf(pages[1]).length, 256u);
        Bytes last(image.begin() + 512, image.end());
        last.resize(256, 0xFF);
        EXPECT_EQ(Bytes(pages[1].begin() + 6, pages[1].end()), last);
        EXPECT_TRUE(sim->EraseViolations().empty());

        // One call at the start, one per sector and one per page. Progress counts bytes erased
        // plus bytes programmed, so after the last erase it stands at sectorBytes of sectorBytes +
        // 600; the padded page counts with all its 256 bytes, 512 + 256 = 768.
        ASSERT_EQ(progress.size(), 1 + c.sectors.size() + 2);
        EXPECT_EQ(progress.front(), 0.0);
        const double total = c.sectorBytes + 600.0;
        EXPECT_DOUBLE_EQ(progress[c.sectors.size()], c.sectorBytes / total);
        EXPECT_DOUBLE_EQ(progress.back(), (c.sectorBytes + 768.0) / total);
        host.reset();
        sim.reset();
    }
}

TEST_F(MemoryFlash, FirmwareImageLargerThanItsSectorsIsRefusedBeforeErasing)
{
    Connect(Model::InjectionController);
    sim->ClearJournal();
    // One byte more than the controller's four image sectors hold. Refusing before the erase
    // leaves the present contents of those sectors in place.
    const Bytes image(0x20001, 0x12);
    EXPECT_EQ(host->WriteFirmwareImage(image.data(), static_cast<uint32_t>(image.size()), nullptr, nullptr),
              DeviceBaseKR5::kRefused);
    EXPECT_EQ(host->WriteFirmwareImage(nullptr, 10, nullptr, nullptr), DeviceBaseKR5::kRefused);
    EXPECT_TRUE(sim->Journal().empty());
}
