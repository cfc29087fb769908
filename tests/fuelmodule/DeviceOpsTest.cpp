// The device operations both models declare: what a model lacks answers 26
// without a request, the version texts, notes, channel values.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5Map.h"
#include "tests/fuelmodule/DeviceOpsFixture.h"

using namespace deviceops;

namespace {

using Operation = std::function<uint16_t(DeviceBaseKR5 &)>;

// One test loops over many operations, so each carries a label that names the culprit in a failure
// message.
struct Named {
    const char *name;
    Operation run;
};

// Scratch space shared by all the listed operations. Bytes may carry over from one call to the
// next, which does no harm because the tests that use it look at return codes and the journal, not
// at its contents.
uint8_t g_buffer[1024];

std::vector<Named> ControllerOnly()
{
    // Static because the lambda that uses it runs after this function has returned; a local list
    // would be gone by then, and a static one needs no capture.
    static ChannelList list;
    return {
        {"WriteProtectedBlock4", [](DeviceBaseKR5 &d) { return d.WriteProtectedBlock4(g_buffer); }},
        {"SendParameterValue", [](DeviceBaseKR5 &d) { return d.SendParameterValue(7); }},
        {"WriteFuelConfigBoot",
         [](DeviceBaseKR5 &d) { return d.WriteFuelConfigBoot(g_buffer, nullptr, nullptr, nullptr, nullptr); }},
        {"WriteConfigsBoot",
         [](DeviceBaseKR5 &d) {
             return d.WriteConfigsBoot(g_buffer, g_buffer, g_buffer, list, nullptr, nullptr, nullptr, nullptr);
         }},
        {"ReadFuelConfig", [](DeviceBaseKR5 &d) { return d.ReadFuelConfig(g_buffer); }},
        {"ReadBoostConfig", [](DeviceBaseKR5 &d) { return d.ReadBoostConfig(g_buffer); }},
        {"ReadBoostConfigSlot", [](DeviceBaseKR5 &d) { return d.ReadBoostConfigSlot(g_buffer, 1); }},
        {"ReadBoostConfigSlot0", [](DeviceBaseKR5 &d) { return d.ReadBoostConfigSlot(g_buffer, 0); }},
        {"ReadStreamRecord", [](DeviceBaseKR5 &d) { return d.ReadStreamRecord(g_buffer, 0); }},
        {"ReadCrankConfig", [](DeviceBaseKR5 &d) { return d.ReadCrankConfig(g_buffer); }},
        {"ReadClampConfig", [](DeviceBaseKR5 &d) { return d.ReadClampConfig(g_buffer); }},
        {"ReadAuxConfig", [](DeviceBaseKR5 &d) { return d.ReadAuxConfig(g_buffer); }},
        {"ReadXformConfig", [](DeviceBaseKR5 &d) { return d.ReadXformConfig(g_buffer); }},
        {"WriteFuelConfig", [](DeviceBaseKR5 &d) { return d.WriteFuelConfig(g_buffer); }},
        {"WriteBoostConfig", [](DeviceBaseKR5 &d) { return d.WriteBoostConfig(g_buffer); }},
        {"WriteStreamRecordAt", [](DeviceBaseKR5 &d) { return d.WriteStreamRecordAt(g_buffer, 0); }},
        {"WriteCrankConfig", [](DeviceBaseKR5 &d) { return d.WriteCrankConfig(g_buffer); }},
        {"WriteClampConfig", [](DeviceBaseKR5 &d) { return d.WriteClampConfig(g_buffer); }},
        {"WriteAuxConfig", [](DeviceBaseKR5 &d) { return d.WriteAuxConfig(g_buffer); }},
        {"WriteXformConfig", [](DeviceBaseKR5 &d) { return d.WriteXformConfig(g_buffer); }},
    };
}

// The list is built in three steps: entries written out by hand, Read/Write pairs that take one
// buffer, and Read/Write pairs for position records that take an additional leading argument,
// passed here as null.
std::vector<Named> TuningModuleOnly()
{
    std::vector<Named> ops = {
        {"ClearMemoryBlock", [](DeviceBaseKR5 &d) { return d.ClearMemoryBlock(); }},
        {"ReadVersionRecord", [](DeviceBaseKR5 &d) { return d.ReadVersionRecord(g_buffer); }},
        {"ReadDeviceRecord", [](DeviceBaseKR5 &d) { return d.ReadDeviceRecord(g_buffer); }},
        {"ReadSpeedCalibration", [](DeviceBaseKR5 &d) { return d.ReadSpeedCalibration(g_buffer); }},
        {"ReadGearCalibration", [](DeviceBaseKR5 &d) { return d.ReadGearCalibration(g_buffer); }},
        {"WriteSpeedCalibration", [](DeviceBaseKR5 &d) { return d.WriteSpeedCalibration(g_buffer); }},
        {"WriteGearCalibration", [](DeviceBaseKR5 &d) { return d.WriteGearCalibration(g_buffer); }},
        {"ReadChannelValues",
         [](DeviceBaseKR5 &d) {
             // The arrays live inside the lambda, so each run has its own id and result slot for a
             // batch of one.
             const uint8_t ids[] = {1};
             double values[1] = {};
             return d.ReadChannelValues(ids, values, 1);
         }},
    };
// The name is used both as text and as part of the method called: KR5_OP(MapRecord) adds
// "ReadMapRecord" calling d.ReadMapRecord(g_buffer) and "WriteMapRecord" calling
// d.WriteMapRecord(g_buffer).
#define KR5_OP(Name)                                                                                               \
    ops.push_back({"Read" #Name, [](DeviceBaseKR5 &d) { return d.Read##Name(g_buffer); }});                        \
    ops.push_back({"Write" #Name, [](DeviceBaseKR5 &d) { return d.Write##Name(g_buffer); }});
    // A name added here needs both a Read and a Write method on DeviceBaseKR5, or the test does
    // not compile. An operation with only one direction belongs in the list above.
    KR5_OP(ThrottleCalibration)
    KR5_OP(SpeedGearRecord)
    KR5_OP(MapRecord)
    KR5_OP(OptionConfig)
    KR5_OP(PressureConfig)
    KR5_OP(EngineTempConfig)
    KR5_OP(ConfigRecord7)
    KR5_OP(OptionRecord2)
    KR5_OP(QuickShiftConfig)
    KR5_OP(OptionRecord4)
    KR5_OP(OptionRecord5)
    KR5_OP(StartupFuelConfig)
    KR5_OP(AccelPumpConfig)
    KR5_OP(ChannelEnables)
    KR5_OP(ConfigRecord9)
    KR5_OP(ConfigRecord10)
    KR5_OP(ConfigRecord11)
    KR5_OP(ConfigRecord12)
    KR5_OP(ConfigRecord13)
    KR5_OP(ConfigRecord14)
    KR5_OP(ConfigRecord15)
    KR5_OP(ConfigRecord16)
#undef KR5_OP
#define KR5_POS(Name)                                                                                              \
    ops.push_back({"Read" #Name, [](DeviceBaseKR5 &d) { return d.Read##Name(nullptr, g_buffer); }});               \
    ops.push_back({"Write" #Name, [](DeviceBaseKR5 &d) { return d.Write##Name(nullptr, g_buffer); }});
    KR5_POS(PositionRecordA1)
    KR5_POS(PositionRecordA2)
    KR5_POS(PositionRecordA3)
    KR5_POS(PositionRecordB1)
    KR5_POS(PositionRecordB2)
    KR5_POS(PositionRecordB3)
#undef KR5_POS
    return ops;
}

// Nothing the map transfer or any model adds: what every model answers by default.
class BareDevice : public DeviceBaseKR5 {};

} // namespace

TEST_F(DeviceOpsTest, ControllerOperationsAnswer26OnTheTuningModuleWithoutSending)
{
    Connect(Model::TuningModule);
    for (const Named &op : ControllerOnly()) {
        EXPECT_EQ(op.run(*host), 26) << op.name;
        EXPECT_TRUE(sim->Journal().empty()) << op.name;
        // Clearing after each operation keeps a stray request tied to the one that sent it;
        // otherwise the empty-journal check would fail for every later operation too.
        sim->ClearJournal();
    }
}

TEST_F(DeviceOpsTest, TuningModuleOperationsAnswer26OnTheControllerWithoutSending)
{
    Connect(Model::InjectionController);
    for (const Named &op : TuningModuleOnly()) {
        EXPECT_EQ(op.run(*host), 26) << op.name;
        EXPECT_TRUE(sim->Journal().empty()) << op.name;
        sim->ClearJournal();
    }
    EXPECT_FALSE(host->IsMapSwitchEnabled());
    // The trailing non-zero bytes do not matter on this model: the answer is false whatever the
    // record suggests, and asking causes no request.
    const uint8_t record[11] = {4, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2};
    EXPECT_FALSE(host->HasSecondPositionKind(record));
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(DeviceOpsTest, TheBaseAnswersItsDefaults)
{
    // This object is never opened and no simulator exists here, so only return values can be
    // checked; sim is null and has no journal to look at.
    BareDevice bare;
    for (const Named &op : ControllerOnly())
        EXPECT_EQ(op.run(bare), 26) << op.name;
    for (const Named &op : TuningModuleOnly())
        EXPECT_EQ(op.run(bare), 26) << op.name;
    EXPECT_EQ(bare.GetFirmwareVersionText(), "26");
    EXPECT_EQ(bare.ReadFirmwareVersion(g_buffer), 26);
    EXPECT_EQ(bare.ReadNotes(g_buffer, 3, 256), 26);
    EXPECT_EQ(bare.ReadLooptrimConfig(g_buffer), 26);
    uint32_t address = 0;
    int32_t count = 0;
    EXPECT_EQ(bare.ReadMapDirectory(address, count), 26);
    KR5Map map;
    EXPECT_EQ(bare.WriteMap(map, nullptr, nullptr, nullptr, nullptr), 26);
    EXPECT_EQ(bare.WriteMapData(map, nullptr, nullptr), 26);
    // The identity and GUID reads fail with 1 where the other reads above give 26, so a caller
    // must test for non-zero and not for 26 alone.
    EXPECT_EQ(bare.ReadIdentityBlock(g_buffer), 1);
    EXPECT_EQ(bare.ReadGUIDBlock(g_buffer), 1);
    EXPECT_EQ(bare.ReadGUID(g_buffer), 1);
    // Having no value is reported as 0.0, which a caller cannot tell from a channel that really
    // reads zero.
    EXPECT_EQ(bare.ReadChannelValue(1), 0.0);
    EXPECT_FALSE(bare.IsEngineRunning(1));
    EXPECT_FALSE(bare.IsMapSwitchEnabled());
}

TEST_F(DeviceOpsTest, FirmwareVersionTextOfTheController)
{
    Connect(Model::InjectionController);
    sim->SetRecord(48, {2, 10, 0x05, 0x01});
    // The first two bytes are printed as decimal numbers and the last two form one little-endian
    // number: 05 01 is 0x0105, which is 261.
    EXPECT_EQ(host->GetFirmwareVersionText(), "2.10.261");
    // A null buffer is refused with 0xFFFF even though the device is open and could answer.
    EXPECT_EQ(host->ReadFirmwareVersion(nullptr), 0xFFFF);
    sim->FailCommand(48, 3); // a one-byte reply is not the 4-byte version
    EXPECT_EQ(host->GetFirmwareVersionText(), "");
}

TEST_F(DeviceOpsTest, FirmwareVersionTextOfTheTuningModule)
{
    Connect(Model::TuningModule);
    sim->SetRecord(235, {0x1A, 0x02, 0x00, 0x0F, 9, 9, 9, 9});
    // Here the first four bytes are printed in hexadecimal from last to first, without leading
    // zeros: 0F, 00, 02, 1A becomes F.0.2.1A. The four nines after them have no effect.
    EXPECT_EQ(host->GetFirmwareVersionText(), "F.0.2.1A");
    uint8_t version[4] = {};
    ASSERT_EQ(host->ReadFirmwareVersion(version), 0);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{0x1A, 0x02, 0x00, 0x0F}));
    // One request for the text and one for the raw bytes: neither call reuses a version fetched
    // earlier.
    EXPECT_EQ(Sent(235).size(), 2u);
    // Three bytes are too few for a version, so the text is empty and not built from a partial
    // reply.
    sim->ReplyWith(235, {1, 2, 3});
    EXPECT_EQ(host->GetFirmwareVersionText(), "");
}

TEST_F(DeviceOpsTest, NotesReadEndsEachNoteWithAZeroByte)
{
    for (Model model : {Model::InjectionController, Model::TuningModule}) {
        Connect(model);
        const uint32_t notes = model == Model::InjectionController ? 0x5100 : 0x7800;
        // The device memory holds no zero byte, so any zero found in the buffer was put there by
        // ReadNotes. With three notes of 256 bytes, the last byte of each is at 255, 511 and 767.
        sim->SetRam(notes, Bytes(768, 0x41));
        Bytes buffer(768, 0);
        ASSERT_EQ(host->ReadNotes(buffer.data(), 3, 256), 0);
        for (size_t i = 0; i < 768; ++i)
            EXPECT_EQ(buffer[i], (i == 255 || i == 511 || i == 767) ? 0 : 0x41) << i;
        // Connect replaces sim before host, so the old host must be gone before the next round or
        // it would still be open on a destroyed simulator.
        host.reset();
        sim.reset();
    }
}

// A count or size reaching beyond the three notes used to put terminators
// past the end of the caller's 768-byte buffer.
TEST_F(DeviceOpsTest, NotesReadNeverWritesPastItsBuffer)
{
    Connect(Model::TuningModule);
    sim->SetRam(0x7800, Bytes(768, 0x41));
    // Each pair strains the terminator position differently. {4, 256} would place a fourth one at
    // 1023, {1, 1000} one at 999 and {2, 769} one at 768, just past the end. The huge pair has a
    // product that wraps to a small number in 32 bits, and a size of 0 makes size - 1 wrap around.
    const std::pair<uint32_t, uint32_t> cases[] = {{4, 256}, {1, 1000}, {0xFFFFFFFF, 0x10000000}, {5, 0}, {2, 769}};
    for (auto [count, size] : cases) {
        // The 64 extra bytes of 0xEE are a guard zone: a write beyond the 768 bytes of notes
        // changes one of them.
        Bytes buffer(768 + 64, 0xEE);
        ASSERT_EQ(host->ReadNotes(buffer.data(), count, size), 0);
        for (size_t i = 768; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << count << " x " << size;
        // Only a size of 256 puts a terminator on the last byte, since 3 * 256 - 1 is 767. In the
        // other cases 0x41 shows that the whole 768 bytes were fetched, even for a size of 0.
        EXPECT_EQ(buffer[767], size == 256 ? 0 : 0x41);
    }
}

TEST_F(DeviceOpsTest, NotesWriteSendsAllThreeNotesAndNeverReadsPastTheGivenLength)
{
    Connect(Model::InjectionController);
    const Bytes text = {'H', 'i', 0};
    ASSERT_EQ(host->WriteNotes(text.data(), 3), 0);
    // The three given bytes are followed by 765 zeros, so leftovers of longer notes on the device
    // are overwritten.
    Bytes expected(768, 0);
    std::copy(text.begin(), text.end(), expected.begin());
    EXPECT_EQ(sim->Ram(0x5100, 768), expected);
    // Six bytes of each payload are not note data and are taken off. The sum must be exactly 768,
    // which would expose a block sent twice even though the memory check above would still pass.
    size_t bytes = 0;
    for (const Bytes &payload : Sent(4))
        bytes += payload.size() - 6;
    EXPECT_EQ(bytes, 768u);
}

TEST_F(DeviceOpsTest, ChannelValuesAreDecodedByValueTypeAndExponent)
{
    Connect(Model::TuningModule);
    sim->SetChannelValue(113, {0xD2, 0x04});              // 244, exponent 1: 1234
    sim->SetChannelValue(247, {0x18, 0xFC});              // 243: -1000
    sim->SetChannelValue(46, {0x39, 0x30, 0x00, 0x00});   // 241, exponent 2: 12345
    sim->SetChannelValue(122, {0xFE});                    // 245: -2
    // Values arrive low byte first and are divided by ten to the exponent: D2 04 is 0x04D2 = 1234,
    // giving 123.4, and 39 30 00 00 is 12345, giving 123.45. The signed 18 FC is 0xFC18, or 64536
    // - 65536 = -1000.
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(113), 123.4);
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(247), -1000.0);
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(46), 123.45);
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(122), -2.0);
    EXPECT_EQ(Sent(5).size(), 4u);

    const uint8_t ids[] = {113, 10, 122, 247};
    // The starting value -7 differs from each expected reading, so an entry that was skipped can
    // be told from one that was written.
    double values[4] = {-7, -7, -7, -7};
    ASSERT_EQ(host->ReadChannelValues(ids, values, 4), 0);
    EXPECT_DOUBLE_EQ(values[0], 123.4);
    EXPECT_DOUBLE_EQ(values[1], -7); // id without a value type: untouched
    EXPECT_DOUBLE_EQ(values[2], -2.0);
    EXPECT_DOUBLE_EQ(values[3], -1000.0);
    // The whole batch is one request, and id 10 is sent although its value cannot be decoded. The
    // two values after it still come out right, so skipping it does not shift the others.
    EXPECT_EQ(Sent(5).back(), (Bytes{113, 10, 122, 247}));

    sim->FailCommand(5, 1);
    // A failed batch sets each entry to zero, also the one for id 10 that a successful read leaves
    // alone. Callers cannot count on keeping their previous values.
    EXPECT_NE(host->ReadChannelValues(ids, values, 4), 0);
    for (double v : values)
        EXPECT_EQ(v, 0.0);
    sim->FailCommand(5, 1);
    EXPECT_EQ(host->ReadChannelValue(113), 0.0);

    host->CloseDevice();
    // On this model a closed device gives 99999.0 from a single read, while a failed request on an
    // open one gives 0.0. The batch read reports the closed device by its return code.
    EXPECT_EQ(host->ReadChannelValue(113), 99999.0);
    EXPECT_EQ(host->ReadChannelValues(ids, values, 4), 0xFFFF);
}

TEST_F(DeviceOpsTest, ControllerChannelValueAndEngineRunning)
{
    Connect(Model::InjectionController);
    sim->SetChannelValue(8, {0xF5, 0x01}); // 244: 501
    sim->SetChannelValue(1, {0x18, 0xFC}); // 243: -1000
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(8), 501.0);
    EXPECT_DOUBLE_EQ(host->ReadChannelValue(1), -1000.0);
    // The controller is asked with command 7 and a single id byte, where the tuning module uses
    // command 5.
    EXPECT_EQ(Sent(7).back(), (Bytes{1}));
    EXPECT_TRUE(host->IsEngineRunning(8));
    sim->SetChannelValue(8, {0xF4, 0x01}); // 500 is not above 500
    // The second answer differs although only the simulated channel changed, so each call reads
    // the channel again and keeps no earlier speed.
    EXPECT_FALSE(host->IsEngineRunning(8));
    sim->FailCommand(7, 4);
    EXPECT_EQ(host->ReadChannelValue(8), 0.0);
    host->CloseDevice();
    // Unlike the tuning module, the controller returns 0.0 when closed, the same as after a failed
    // request.
    EXPECT_EQ(host->ReadChannelValue(8), 0.0);
}

TEST_F(DeviceOpsTest, GUIDIsTheStartOfTheGUIDBlockOnBothModels)
{
    for (Model model : {Model::InjectionController, Model::TuningModule}) {
        Connect(model);
        uint8_t guid[16] = {};
        ASSERT_EQ(host->ReadGUID(guid), 0);
        EXPECT_EQ(0, std::memcmp(guid, kGUID.data(), 16));
        uint8_t block[53] = {};
        ASSERT_EQ(host->ReadGUIDBlock(block), 0);
        // Only the first 16 of the 53 bytes are compared; the rest of the block may differ between
        // models without failing here.
        EXPECT_EQ(0, std::memcmp(block, kGUID.data(), 16));
        host.reset();
        sim.reset();
    }
}
