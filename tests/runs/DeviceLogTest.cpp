// Recorded-run loading and the channel builders on run files put together
// record by record; the expected values are worked out here from the
// modules' formulas.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GenericChannel.h"
#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceAtmo.h"
#include "runs/DeviceLog.h"
#include "tests/runs/RecordedRunFiles.h"

using namespace runtest;

namespace {

// Time stamps count up to this value and start again from 0. One tick is a microsecond in these
// tests: 10000 ticks are the 10 ms the expected times use.
constexpr uint32_t kRollover = 0x01000000;

// Channel names in the log's own order, so comparing the result with a list checks order and
// duplicates as well as presence.
std::vector<std::string> Names(const DeviceLog &log)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < log.ChannelCount(); ++i)
        names.push_back(log.Channel(i)->Name);
    return names;
}

// Returns the samples of the first channel with this name, or null when none has it. The pointer
// refers to the log's own storage, so look it up again after each Load. Tests that dereference it
// directly rely on an earlier check of the names.
const std::vector<GenericSample> *Find(const DeviceLog &log, const std::string &name)
{
    for (size_t i = 0; i < log.ChannelCount(); ++i)
        if (log.Channel(i)->Name == name)
            return &log.Samples(i);
    return nullptr;
}

// n equal intervals for Stamps, which yields n + 1 stamps: ten intervals fill 44 bytes, eleven
// stamps of four bytes each.
std::vector<uint32_t> Even(size_t n, uint32_t ticks) { return std::vector<uint32_t>(n, ticks); }

// A drum (position 0) turning at a steady 10 ms a pulse, and an engine RPM
// module of the same key (position 1) at 5 ms a pulse, 360 degrees a pulse.
class SteadyDrum : public ::testing::Test {
protected:
    // A fresh file each time.
    const KVFileRunFile8 *Make(uint32_t drumStart, uint8_t buffers = 19, const DrumSetup &drum = {})
    {
        // Replaces the previous run, which destroys the file an earlier Make returned. Load each
        // file before calling Make again.
        run = std::make_unique<CraftedRun>();
        const uint16_t d = run->AddModule(8);
        run->SetDrum(d, run->DrumRecord(d, buffers, drum));
        // Twenty intervals give 21 drum stamps over 200 ms; the 60 engine intervals below cover
        // 300 ms, so an RPM value exists at each drum sample's time.
        run->DrumBuffer(d, 0, Stamps(drumStart, Even(20, 10000), kRollover), 0);
        const uint16_t e = run->AddModule(10);
        run->SetRPM(e, 360);
        run->RPMBuffer(e, Stamps(0, Even(60, 5000), kRollover));
        return &run->file;
    }
    // Owns the file that Make hands out as a plain pointer, so it has to outlive the use of that
    // pointer.
    std::unique_ptr<CraftedRun> run;
    DeviceLog log;
};

} // namespace

TEST_F(SteadyDrum, PulseTimesGiveSpeedForcePowerAndEngineTorqueAcrossTheRollover)
{
    // The same pulses, once far from the rollover and once wrapping past it.
    for (uint32_t start : {1000u, kRollover - 25000u}) {
        // From kRollover - 25000 the third interval crosses the limit: the stamps run 16752216,
        // 16762216, 16772216 and then 5000. A plain difference of the last two would be far off,
        // while the expected values stay the same for both starts.
        SCOPED_TRACE(start);
        ASSERT_EQ(log.Load(Make(start)), 0);
        EXPECT_EQ(Names(log), (std::vector<std::string>{"Speed 1", "RPM", "Force 1", "Power 1", "Torque 1", "Force",
                                                        "Power", "Torque"}));
        // 6.2831855 ft in 0.04 s is 157.08 ft/s. At a steady speed the inertia term vanishes, so
        // the force is just the loss polynomial: 246.74 + 15.71 + 2.0 = 264.45 lbf.
        const double v = 6.2831855 / (4 * 0.01); // circumference over four pulses of 10 ms
        const double force = 0.01 * v * v + 0.1 * v + 2.0;
        // At 360 degrees a pulse, one pulse is one revolution: 1 / 0.005 s x 60 = 12000 rpm.
        const double rpm = 1.0 / 0.005 * 60.0;
        const std::vector<GenericSample> *speed = Find(log, "Speed 1");
        ASSERT_NE(speed, nullptr);
        // Each speed spans four pulses, which costs four of the 21 stamps, and two more give no
        // sample: 15 remain. The size is asserted so that the loop can't pass on an empty channel.
        ASSERT_EQ(speed->size(), 21u - 4u - 2u);
        for (size_t i = 0; i < speed->size(); ++i) {
            EXPECT_NEAR((*speed)[i].value, v, 1e-3) << i;
            EXPECT_NEAR((*speed)[i].time, 10.0 * (i + 2), 1e-3) << i; // at pulse i + 1
        }
        const std::vector<GenericSample> *engine = Find(log, "RPM");
        ASSERT_EQ(engine->size(), 61u - 2u);
        EXPECT_NEAR(engine->front().value, rpm, 1e-2);
        // The first sample sits two pulse intervals in, 2 x 5 ms, just as the first drum speed
        // sits at 2 x 10 ms.
        EXPECT_NEAR(engine->front().time, 10.0, 1e-4);
        const std::vector<GenericSample> *f = Find(log, "Force 1");
        const std::vector<GenericSample> *p = Find(log, "Power 1");
        const std::vector<GenericSample> *t = Find(log, "Torque 1");
        // One sample fewer than the speed channel, 14 against 15. Power and torque are read at the
        // same indices below, so the three must line up.
        ASSERT_EQ(f->size(), 21u - 4u - 3u);
        for (size_t i = 0; i < f->size(); ++i) {
            EXPECT_NEAR((*f)[i].value, force, 1e-2) << i;
            EXPECT_NEAR((*p)[i].value, force * v / 550.0, 1e-3) << i;
            // Torque is the drum's power taken at engine speed: 264.45 x 157.08 x 60 / (12000 x 2
            // pi) = 33.06 lb-ft, with a matching power of 75.53 hp.
            EXPECT_NEAR((*t)[i].value, force * v * 60.0 / (rpm * 2 * std::numbers::pi), 1e-3) << i;
            EXPECT_EQ((*t)[i].time, (*f)[i].time);
        }
        // One drum: each total is its only drum's channel.
        EXPECT_EQ(Find(log, "Force")->size(), f->size());
        EXPECT_NEAR(Find(log, "Power")->back().value, p->back().value, 1e-6);
    }
}

TEST_F(SteadyDrum, ChannelsCarryTheModulesIdentityUnitsAndTheFromAFileFlag)
{
    ASSERT_EQ(log.Load(Make(1000)), 0);
    struct Expected {
        const char *name, *shortName, *description;
        uint16_t kind, quantity;
        uint32_t code, unit;
    };
    // Rows stand in the order in which the log lists its channels, since the loop pairs them by
    // index. The totals differ from the per-drum channels in quantity and code but keep the drum's
    // kind, 8, and its units.
    const Expected table[] = {
        {"Speed 1", "Speed 1", "Speed 1", 8, 2, 0x4001, 0x90005},
        {"RPM", "RPM", "RPM", 10, 3, 0x4001, 0xF0001},
        {"Force 1", "Force 1", "Force 1", 8, 30, 0x400D, 0x70006},
        {"Power 1", "Power 1", "Power 1", 8, 12, 0x400F, 0xE0003},
        {"Torque 1", "Torque 1", "Torque 1", 8, 20, 0x4011, 0xB0006},
        {"Force", "Force", "Total Force", 8, 32, 0x4015, 0x70006},
        {"Power", "Power", "Total Power", 8, 15, 0x4016, 0xE0003},
        {"Torque", "Torque", "Total Torque", 8, 23, 0x4017, 0xB0006},
    };
    // Asserted before the loop, because Channel(i) is dereferenced for each row of the table.
    ASSERT_EQ(log.ChannelCount(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const GenericChannel *c = log.Channel(i);
        SCOPED_TRACE(c->Name);
        EXPECT_EQ(c->Name, table[i].name);
        EXPECT_EQ(c->Abbreviation, table[i].shortName);
        EXPECT_EQ(c->Description, table[i].description);
        EXPECT_EQ(c->ChanID.Kind, table[i].kind);
        // The source is the identifier of the module the channel was built from: header 0 is the
        // drum, header 1 the RPM module. The three totals carry the drum's identifier too.
        EXPECT_EQ(c->ChanID.Source, log.Headers()[table[i].kind == 8 ? 0 : 1].Guid);
        EXPECT_EQ(c->ChanID.TypeID, table[i].quantity);
        EXPECT_EQ(c->ChanID.ParamID, table[i].code);
        EXPECT_EQ(c->ChanID.FileKey, 0u);
        EXPECT_EQ(c->Unit, table[i].unit);
        EXPECT_TRUE(c->IsRecorded());
        EXPECT_FALSE(c->IsFrozen());
        // The recorded values are read through the log's Samples; the channel's own history stays
        // empty.
        EXPECT_EQ(c->GetHistory()->Size(), 0u);
    }
}

TEST_F(SteadyDrum, DrumSettingsEdgeCases)
{
    struct Case {
        const char *what;
        uint8_t buffers;
        DrumSetup drum;
        std::vector<std::string> names;
    };
    DrumSetup noPulses;
    noPulses.pulses = 0;
    DrumSetup negative;
    negative.pulses = -3;
    const Case cases[] = {
        {"one buffer: no torque and no totals", 1, {}, {"Speed 1", "RPM", "Force 1", "Power 1"}},
        {"a negative pulse count builds nothing from the pulses", 19, negative, {"RPM"}},
        {"no pulses a revolution", 19, noPulses,
         {"Speed 1", "RPM", "Force 1", "Power 1", "Torque 1", "Force", "Power", "Torque"}},
    };
    // The checks after this loop read the log as the last case left it, so the case without pulses
    // must stay at the end of the table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(log.Load(Make(1000, c.buffers, c.drum)), 0);
        EXPECT_EQ(Names(log), c.names);
    }
    // N = 0: speed 0 everywhere and the force is the constant loss term.
    ASSERT_EQ(Find(log, "Speed 1")->size(), 21u - 2u);
    for (const GenericSample &s : *Find(log, "Speed 1"))
        EXPECT_EQ(s.value, 0.0);
    for (const GenericSample &s : *Find(log, "Force 1"))
        EXPECT_NEAR(s.value, 2.0, 1e-6);
}

TEST(DeviceLogDrum, AnalogBuffersTorqueCellAbsorberAndBrakes)
{
    struct Case {
        // The circumference enters the expected values twice: through the drum radius in the
        // absorber force and through the retarder's calibration. For 4.0 ft both retarder
        // constants are three quarters of those for 6.2831855 ft.
        float circumference;
        double retarderGain, retarderOffset;
    };
    for (const Case c : {Case{6.2831855f, 7.920792, -3.762376}, Case{4.0f, 5.940594, -2.821782}}) {
        SCOPED_TRACE(c.circumference);
        CraftedRun run;
        const uint16_t d = run.AddModule(8, 2);
        DrumSetup setup;
        setup.circumferenceFt = c.circumference;
        Bytes record = run.DrumRecord(d, 19, setup);
        // Patched in the raw record before SetDrum receives it. A gain of 0.5 and an offset of -10
        // turn a raw 200 into 0.5 x 200 - 10 = 90 lb-ft.
        PutF32LE(record, 140, 0.5f);  // cell 1 gain
        PutF32LE(record, 144, -10.0f); // cell 1 offset
        run.SetDrum(d, record);
        run.DrumBuffer(d, 0, Stamps(0, Even(20, 10000), kRollover), 0);
        // The last argument is the sample spacing in milliseconds, so the reading at index 2 falls
        // at 2 x 100 = 200 ms. Probes, retarders and cells store two bytes a reading, brakes one.
        run.DrumBuffer(d, 4, Words({0, 500, 1000}), 100); // probe 1
        run.DrumBuffer(d, 9, Words({250, 500}), 50);      // retarder 1
        run.DrumBuffer(d, 12, Words({100, 200, 300}), 50); // cell torque 1: 40, 90, 140 lb-ft
        run.DrumBuffer(d, 14, Bytes{0, 255, 128}, 20);    // brake 1
        run.DrumBuffer(d, 13, Words({1, 2, 3}), 7);        // cell 2 without calibration: 0
        run.DrumBuffer(d, 7, Bytes{1, 2, 3}, 10);          // odd length: no probe 4
        DeviceLog log;
        ASSERT_EQ(log.Load(&run.file), 0);
        // Cell Torque 2 is listed although it has no calibration, whereas the odd-length probe
        // buffer yields no channel at all. Channels read from buffers come first, then the
        // computed ones, then the totals.
        EXPECT_EQ(Names(log), (std::vector<std::string>{"Speed 1", "Temp Probe 1", "Retarder 1", "Cell Torque 1",
                                                        "Cell Torque 2", "Brake 1", "Force 1", "Power 1", "Torque 1",
                                                        "Force", "Power", "Torque"}));
        // V = 0.1 x 50 x raw / 1000.
        const std::vector<GenericSample> &probe = *Find(log, "Temp Probe 1");
        ASSERT_EQ(probe.size(), 3u);
        // Raw 1000 is 5 V, which gives 121.21212 x 5 + 100 = 706.06.
        EXPECT_NEAR(probe[2].value, 121.21212 * 5.0 + 100.0, 1e-3);
        EXPECT_EQ(probe[2].time, 200.0);
        const std::vector<GenericSample> &retarder = *Find(log, "Retarder 1");
        // Raw 500 is 2.5 V: 7.920792 x 2.5 - 3.762376 = 16.04 for the first circumference and
        // 12.03 for the second.
        EXPECT_NEAR(retarder[1].value, c.retarderGain * 2.5 + c.retarderOffset, 1e-5);
        EXPECT_EQ(retarder[1].time, 50.0);
        const std::vector<GenericSample> &cell = *Find(log, "Cell Torque 1");
        EXPECT_NEAR(cell[1].value, 90.0, 1e-5);
        const std::vector<GenericSample> &brake = *Find(log, "Brake 1");
        EXPECT_NEAR(brake[0].value, 0.0, 1e-9);
        // The brake byte runs from 0 to 255 for 0 to 100 percent.
        EXPECT_NEAR(brake[1].value, 100.0, 1e-4);
        EXPECT_EQ(brake[2].time, 40.0);

        // The absorber adds the cell torque over the drum radius, scaled by
        // the inertias: at 50 ms the cell reads 90 lb-ft exactly, at 60 ms
        // a fifth of the way to 140 lb-ft; after its last sample nothing.
        const double v = c.circumference / 0.04;
        const double losses = 0.01 * v * v + 0.1 * v + 2.0;
        const double scale = (1000.0 + 100.0) / 1000.0 / (c.circumference / (2 * std::numbers::pi));
        const std::vector<GenericSample> &force = *Find(log, "Force 1");
        // Force samples start at 20 ms and follow every 10 ms, so index 3 is 50 ms. The time is
        // asserted first because the expected cell torque holds at that moment only.
        ASSERT_EQ(force[3].time, 50.0);
        EXPECT_NEAR(force[3].value, losses + 90.0 * scale, 1e-2);
        ASSERT_EQ(force[4].time, 60.0);
        EXPECT_NEAR(force[4].value, losses + 100.0 * scale, 1e-2);
        // Index 10 is 120 ms, past the last cell sample at 100 ms, so only the losses remain.
        EXPECT_NEAR(force[10].value, losses, 1e-2);
    }
}

TEST(DeviceLogAirfuel, BlocksGiveRatioLambdaAndSensorVolts)
{
    // Lambda as a fifth-degree polynomial of x, the raw reading over the full scale of 1024. The
    // ratio is lambda times 14.7: raw 512 gives curve(0.5) = 0.9345 and a ratio of 13.74.
    auto curve = [](double x) {
        const double a[6] = {0.68035054, 1.1286246, -5.30477, 18.042269, -28.136019, 16.614546};
        double y = 0;
        for (int k = 0; k < 6; ++k)
            y += a[k] * std::pow(x, k);
        return y;
    };
    struct Case {
        const char *what;
        uint8_t blocks;
        bool oddFirst;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"one block", 1, false, {"Airfuel 1", "Lambda 1"}},
        {"four blocks", 4, false, {"Airfuel 1", "Lambda 1", "Sensor 1 Temp", "Airfuel 2", "Lambda 2", "Sensor 2 Temp"}},
        {"odd first block", 4, true, {"Sensor 1 Temp", "Airfuel 2", "Lambda 2", "Sensor 2 Temp"}},
    };
    // All four blocks are written in each case. The one-block case thus shows that the record's
    // block count, not the stored data, decides what is built.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedRun run;
        const uint16_t a = run.AddModule(4, 1);
        run.SetAirfuel(a, c.blocks, 1024, 14.7f);
        Bytes first = Words({0, 512, 1024});
        // A seventh byte breaks the two-byte layout, which drops both Airfuel 1 and Lambda 1.
        // Sensor 1 Temp is still built and still takes its times from this block's spacing.
        if (c.oddFirst)
            first.push_back(0);
        run.AirfuelBlock(a, 0, first, 100);
        // The spacing of 1000 differs from block 0's 100 on purpose: the second sensor sample is
        // expected at 100 ms.
        run.AirfuelBlock(a, 1, Words({2048, 1024}), 1000); // times follow block 0
        run.AirfuelBlock(a, 2, Words({256, 768}), 250);
        run.AirfuelBlock(a, 3, Words({512}), 1000);
        DeviceLog log;
        ASSERT_EQ(log.Load(&run.file), 0);
        EXPECT_EQ(Names(log), c.names);
        // Channels differ from case to case, so each block of checks runs only where its channel
        // exists; the name list above has already proved which ones must.
        if (const auto *afr = Find(log, "Airfuel 1")) {
            ASSERT_EQ(afr->size(), 3u);
            EXPECT_NEAR((*afr)[1].value, curve(0.5) * 14.7, 1e-4);
            EXPECT_EQ((*afr)[2].time, 200.0);
            EXPECT_NEAR((*Find(log, "Lambda 1"))[2].value, curve(1.0), 1e-5);
        }
        if (const auto *temp = Find(log, "Sensor 1 Temp")) {
            // Raw 2048 is twice the full scale and reads as 10, so values above it are not
            // clamped.
            EXPECT_NEAR((*temp)[0].value, 0.1 * 50 * 2048 / 1024, 1e-5);
            EXPECT_EQ((*temp)[1].time, 100.0);
        }
        if (const auto *afr2 = Find(log, "Airfuel 2")) {
            EXPECT_NEAR((*afr2)[1].value, curve(0.75) * 14.7, 1e-4);
            EXPECT_EQ((*afr2)[1].time, 250.0);
        }
    }
}

TEST(DeviceLogLoad, ConditionsComeFromTheFirstAtmosphereModuleOnly)
{
    CraftedRun run;
    const uint16_t first = run.AddModule(5);
    // The four multipliers scale calibration constants; the 10 acts on the pressure offset, giving
    // 15.695952 in the sum below. The second module gets other multipliers and readings, so taking
    // any condition from it would show.
    run.SetAtmo(first, {1.0f, 10.0f, 1.0f, 1.0f}, 3767, 2441, 1830);
    const uint16_t second = run.AddModule(5, 1);
    run.SetAtmo(second, {2.0f, 2.0f, 2.0f, 2.0f}, 100, 100, 100);
    DeviceLog log;
    log.correctionStandard = 1;
    ASSERT_EQ(log.Load(&run.file), 0);
    // The barometer reads in psi; the run's conditions are in inches of mercury.
    const float psi = 3.152174f * (0.1f * 50.0f * 3767.0f / 4095.0f) + 10.0f * 1.5695952f;
    const double pressure = static_cast<double>(psi) * DeviceAtmo::kInHgPerPsi;
    const float temperature = 25.0f * (0.1f * 50.0f * 2441.0f / 4095.0f) - 52.5f;
    const float humidity = 38.92f * (0.1f * 50.0f * 1830.0f / 4095.0f) - 41.98f;
    EXPECT_NEAR(log.AirPressure(), pressure, 1e-5);
    EXPECT_NEAR(log.AirTemperature(), temperature, 1e-5);
    EXPECT_NEAR(log.Humidity(), humidity, 1e-4);
    // Humidity is a percentage, hence the 0.01: about 44.98 here becomes a fraction of 0.4498.
    const double vapour = VaporPressure(log.AirTemperature()) * log.Humidity() * 0.01;
    EXPECT_DOUBLE_EQ(log.VapourPressure(), vapour);
    EXPECT_DOUBLE_EQ(log.CorrectionFactor(),
                     CorrectionFactor(CorrectionStandard(1), log.AirPressure(), vapour, log.AirTemperature()));
    EXPECT_NE(log.CorrectionFactor(), 1.0);
    // Both records are kept even though the conditions come from the first alone.
    EXPECT_EQ(log.AtmoRecords().size(), 2u);
    EXPECT_EQ(log.ChannelCount(), 0u);
}

// A sea-level barometer reading (14.54 psi, as the live pressure channel
// publishes it) used to be kept as 14.54 "inHg": the file information showed
// half the pressure, and the factor of a pressure under 19 inHg came out 1,
// so a recorded run was never corrected. It reads as the 29.6 inHg the live
// channel shows, and the run gets the factor the live module computes.
TEST(DeviceLogLoad, TheBarometerReadsInInchesOfMercuryAndTheRunIsCorrected)
{
    CraftedRun run;
    const uint16_t atmo = run.AddModule(5);
    // 4.115 V of the 5 V reference: 3.152174 x 4.115 + 1.5695952 = 14.54 psi.
    run.SetAtmo(atmo, {1.0f, 1.0f, 1.0f, 1.0f}, 3370, 2441, 1830);
    DeviceLog log;
    log.correctionStandard = 1;
    ASSERT_EQ(log.Load(&run.file), 0);
    EXPECT_NEAR(log.AirPressure(), 29.6, 0.05);
    const float volts = 5.0f * 3370.0f / 4095.0f;
    // The live module's own formulas, with a default calibration, serve as the reference, so the
    // recorded path and the live path are held to the same result.
    const float livePsi = DeviceAtmo::Pressure(volts, DeviceAtmo::Calibration{});
    const float liveFactor = DeviceAtmo::Correction(CorrectionStandard(1), livePsi, log.AirTemperature(),
                                                    log.Humidity());
    EXPECT_NEAR(log.AirPressure(), livePsi * DeviceAtmo::kInHgPerPsi, 1e-4);
    EXPECT_NEAR(log.CorrectionFactor(), liveFactor, 1e-5);
    EXPECT_GT(log.CorrectionFactor(), 0.95);
    EXPECT_LT(log.CorrectionFactor(), 1.05);
    // The range above would also accept exactly 1, the value of an uncorrected run, so that is
    // ruled out separately.
    EXPECT_NE(log.CorrectionFactor(), 1.0);
}

TEST(DeviceLogLoad, CorrectionFactorScalesEveryForce)
{
    CraftedRun run;
    const uint16_t atmo = run.AddModule(5);
    run.SetAtmo(atmo, {1.0f, 10.0f, 1.0f, 1.0f}, 3767, 2441, 1830);
    const uint16_t d = run.AddModule(8);
    DrumSetup setup;
    setup.pulses = 0; // the force is the constant loss term
    run.SetDrum(d, run.DrumRecord(d, 1, setup));
    run.DrumBuffer(d, 0, Stamps(0, Even(8, 10000), kRollover), 0);
    DeviceLog log;
    // Must be set before Load, because the force samples come out of it already scaled.
    log.correctionStandard = 1;
    ASSERT_EQ(log.Load(&run.file), 0);
    ASSERT_NE(Find(log, "Force 1"), nullptr);
    // With a factor of 1 the last check would hold even if no scaling took place.
    ASSERT_NE(log.CorrectionFactor(), 1.0);
    EXPECT_NEAR(Find(log, "Force 1")->front().value, 2.0 * log.CorrectionFactor(), 1e-5);
}

TEST(DeviceLogLoad, WithoutAnAtmosphereModuleConditionsAreZeroAndTheFactorOne)
{
    CraftedRun run;
    run.AddModule(2);
    run.AddModule(3);
    run.AddModule(0);
    run.AddModule(12);
    run.AddModule(6);
    DeviceLog log;
    // A standard is selected, yet the factor must stay 1, since there are no conditions to correct
    // from.
    log.correctionStandard = 1;
    ASSERT_EQ(log.Load(&run.file), 0);
    EXPECT_EQ(log.ModuleCount(), 5);
    EXPECT_EQ(log.RLXCount(), 1);
    EXPECT_EQ(log.KR5Count(), 1);
    EXPECT_EQ(log.OtherCount(), 2);
    EXPECT_EQ(log.ComRecords().size(), 1u); // read, though the file holds none: zero
    EXPECT_EQ(log.AirPressure(), 0.0);
    EXPECT_EQ(log.AirTemperature(), 0.0);
    EXPECT_EQ(log.CorrectionFactor(), 1.0);
    EXPECT_EQ(log.ChannelCount(), 0u);
}

TEST(DeviceLogLoad, ARecordNamingAModuleOutsideTheFileBuildsNothing)
{
    // The record's module position was used to look up its header and
    // buffers without a check against the module count.
    CraftedRun run;
    const uint16_t e = run.AddModule(10);
    // The last argument makes the record name module position 7, while the file's only module is
    // at position 0. The record itself is still kept, but with no buffers and no channel.
    run.SetRPM(e, 360, kRollover, 7);
    run.RPMBuffer(e, Stamps(0, Even(10, 5000), kRollover));
    DeviceLog log;
    ASSERT_EQ(log.Load(&run.file), 0);
    ASSERT_EQ(log.RPMRecords().size(), 1u);
    EXPECT_TRUE(log.RPMRecords()[0].buffers.empty());
    EXPECT_EQ(log.ChannelCount(), 0u);
}

TEST(DeviceLogLoad, ABufferNeverHoldsMoreThanItsSectionStores)
{
    // A descriptor claiming 4 GB used to be allocated as it stood.
    CraftedRun run;
    const uint16_t d = run.AddModule(8);
    run.SetDrum(d, run.DrumRecord(d, 19, {}));
    // The last argument is the size the descriptor claims. The loaded size is the smaller of
    // claimed and stored bytes: 44 of 4294967280 here, 4 of 8 for buffer 4, and 0 for buffer 5,
    // which then gets no channel.
    run.DrumBuffer(d, 0, Stamps(0, Even(10, 10000), kRollover), 0, 0xFFFFFFF0u);
    run.DrumBuffer(d, 4, Words({1, 2, 3, 4}), 10, 4); // claims fewer: two readings
    run.DrumBuffer(d, 5, Bytes{}, 10, 4000);          // claims bytes it lacks
    DeviceLog log;
    ASSERT_EQ(log.Load(&run.file), 0);
    const DeviceLog::Record &drum = log.DrumRecords().at(0);
    ASSERT_EQ(drum.buffers.size(), 19u);
    EXPECT_EQ(drum.buffers[0].size(), 44u);
    EXPECT_EQ(drum.buffers[4].size(), 4u);
    EXPECT_TRUE(drum.buffers[5].empty());
    // Eleven stamps less four for the span and two more leave five speeds, so the stored stamps
    // are fully used in spite of the oversized claim.
    EXPECT_EQ(Find(log, "Speed 1")->size(), 11u - 4u - 2u);
    EXPECT_EQ(Find(log, "Temp Probe 1")->size(), 2u);
    EXPECT_EQ(Find(log, "Temp Probe 2"), nullptr);
}

TEST(DeviceLogLoad, NoFileOrNoRunHeaderGivesItsStatusAndLeavesTheLogCleared)
{
    CraftedRun run;
    const uint16_t e = run.AddModule(10);
    run.SetRPM(e, 360);
    run.RPMBuffer(e, Stamps(0, Even(10, 5000), kRollover));
    DeviceLog log;
    // A successful load comes first so that there is something to clear; on a fresh log the empty
    // checks below would prove nothing.
    ASSERT_EQ(log.Load(&run.file), 0);
    ASSERT_EQ(log.ChannelCount(), 1u);

    EXPECT_EQ(log.Load(nullptr), 64);
    EXPECT_EQ(log.ChannelCount(), 0u);
    EXPECT_EQ(log.ModuleCount(), 0);
    EXPECT_TRUE(log.RPMRecords().empty());

    // Fills the log again, so that the failure after the header's removal is also tested on a log
    // with contents.
    ASSERT_EQ(log.Load(&run.file), 0);
    run.file.RemoveSection(KVFileRunFile8::kSecHeader, ZeroSectionName(), 0);
    EXPECT_EQ(log.Load(&run.file), KVFileBase::kSectionNotFound);
    EXPECT_EQ(log.ChannelCount(), 0u);
    EXPECT_TRUE(log.Headers().empty());
}

TEST(DeviceLogLoad, AModuleWhoseIdentifierDoesNotParseStillBuildsItsChannels)
{
    CraftedRun run;
    const uint16_t e = run.AddModule(10);
    run.SetRPM(e, 360);
    run.RPMBuffer(e, Stamps(0, Even(10, 5000), kRollover));
    // A hand-built module header: kind 10 at offset 56 and index 3 at offset 186 must reach the
    // channel's identity. The 17 characters are copied without a terminator, and the zeroed bytes
    // after them end the text.
    Bytes header(252, 0);
    header[0] = 1; // identifier present, its text not one
    std::memcpy(header.data() + 20, "NOT AN IDENTIFIER", 17);
    PutU16LE(header, 56, 10);
    PutU16LE(header, 186, 3);
    run.file.SetModuleInfo(e, std::span<const uint8_t, 252>(header.data(), 252));
    DeviceLog log;
    ASSERT_EQ(log.Load(&run.file), 0);
    ASSERT_EQ(Names(log), std::vector<std::string>{"RPM"});
    EXPECT_EQ(log.Channel(0)->ChanID.Kind, 10);
    EXPECT_EQ(log.Channel(0)->ChanID.Index, 3);
    // Only the source is lost when the text does not parse: it stays null, while kind and index
    // come from their own fields.
    EXPECT_TRUE(log.Channel(0)->ChanID.Source.IsNull());
}
