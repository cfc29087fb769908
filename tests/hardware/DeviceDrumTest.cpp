// The drum device's own computations and records, without a gateway.
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "hardware/DeviceDrum.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/IUserNotifier.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A drum whose timer tick a test sets (the information block is otherwise
// read from the device).
class TestDrum : public DeviceDrum {
public:
    void SetTimerTick(uint32_t tick)
    {
        // Stores the tick least significant byte first in block bytes 20 to 23: a tick of 1
        // becomes 01 00 00 00, which makes one period count 1 us in the speed tests below.
        for (int i = 0; i < 4; ++i)
            m_infoBlock[20 + i] = static_cast<uint8_t>(tick >> (8 * i));
    }
};

// Round numbers keep the results checkable by hand: a turn of 6.2831855 ft in 100000 counts of 1
// us is 6.2831855 / 0.1 = 62.83 ft/s. The 72 tabs do not enter into that speed.
DrumConstants FixtureDrum()
{
    DrumConstants c;
    c.serialNumber = 4711;
    c.drumMass = 1000.0f;
    c.circumferenceFt = 6.2831855f; // radius 1 ft
    c.secondMass = 100.0f;
    c.calibValue = 250.0f;
    c.tabCount = 72;
    c.lossA = 0.01;
    c.lossB = 0.1;
    c.lossC = 2.0;
    c.model = "Fixture Drum";
    return c;
}

// MakeFileBytes puts a matching checksum in, so constants refused after this are refused for their
// values. The stream closes on return, and the caller can load the file at once.
std::filesystem::path WriteConstantsFile(const std::filesystem::path &dir, const std::string &name,
                                         const DrumConstants &c)
{
    const auto bytes = DynoConfigFile::MakeFileBytes(c);
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Copies the bytes instead of casting the pointer, because floats in the calibration block lie at
// offsets such as 6 and 10, which are not aligned for a float.
float F32At(const uint8_t *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

TEST(DeviceDrum, FixtureConstantsFileGivesKnownForcePowerAndTorque)
{
    const auto dir = hxrtest::MakeTempDir("drum");
    TestDrum drum;
    ASSERT_TRUE(drum.LoadDrumConstants(0, WriteConstantsFile(dir, "data7.cfg", FixtureDrum())));
    const DrumConstants c = drum.Drum(0);
    EXPECT_EQ(c.model, "Fixture Drum");

    // The expected values rest on these relations: power is force times the mean of the two speeds
    // over 550, and torque is power times 5252.113 over the engine speed. Steady: 115.4116 * 62.83
    // / 550 = 13.1846, then 13.1846 * 5252.113 / 3000 = 23.0823. An engine speed of zero or below
    // gives torque 0 and leaves force and power as they are.
    struct Case {
        const char *what;
        uint32_t latest, previous;
        float cell, correction, rpm;
        double force, power, torque;
    };
    // Worked out by hand from the force equation (1 us per period count):
    // accelerating 50.27 -> 62.83 ft/s, and steady at 62.83 ft/s.
    const Case cases[] = {
        {"accelerating", 100000, 125000, 61.5f, 0.95f, 3000.0f, 131420.49, 13512.098, 23655.689},
        {"accelerating, no correction", 100000, 125000, 61.5f, 1.0f, 3000.0f, 138337.36, 14223.261, 24900.73},
        {"steady", 100000, 100000, 61.5f, 1.0f, 3000.0f, 115.41160, 13.184591, 23.082321},
        {"no engine speed", 100000, 100000, 61.5f, 1.0f, 0.0f, 115.41160, 13.184591, 0.0},
        {"negative engine speed", 100000, 100000, 61.5f, 1.0f, -5.0f, 115.41160, 13.184591, 0.0},
        {"stopped", 0, 0, 61.5f, 1.0f, 3000.0f, 0.0, 0.0, 0.0},
    };
    // The accelerating force without correction adds up as follows: the speed gain of 12.566 ft/s
    // over the latest period of 0.1 s is 125.66, times 1100 (both masses) is 138230.08; the losses
    // at the mean speed 56.55 are 0.01 * 3197.8 + 0.1 * 56.55 + 2 = 39.63; the cell's 61.5 * 1.1
    // is 67.65. The sum is 138337.36, and a correction of 0.95 scales it to 131420.49.
    for (const Case &k : cases) {
        DeviceDrum::TimingRecord record;
        record.LatestPeriod = k.latest;
        record.PreviousPeriod = k.previous;
        const auto out = DeviceDrum::ComputeForces(c, record, 1, k.cell, k.correction, k.rpm);
        // The tolerance is about 2.6 for a force of 131420; the absolute part of 0.0001 matters
        // where the expected value is 0.
        EXPECT_NEAR(out.Force, k.force, std::abs(k.force) * 2e-5 + 1e-4) << k.what;
        EXPECT_NEAR(out.Power, k.power, std::abs(k.power) * 2e-5 + 1e-4) << k.what;
        EXPECT_NEAR(out.Torque, k.torque, std::abs(k.torque) * 2e-5 + 1e-4) << k.what;
    }
}

TEST(DeviceDrum, ConstantsWithoutMassOrCircumferenceAreNotLoaded)
{
    // Used to give infinite or NaN force samples: the force divides by both.
    const auto dir = hxrtest::MakeTempDir("drum");
    TestDrum drum;
    DrumConstants noMass = FixtureDrum();
    noMass.drumMass = 0.0f;
    DrumConstants noCirc = FixtureDrum();
    noCirc.circumferenceFt = 0.0f;
    EXPECT_FALSE(drum.LoadDrumConstants(0, WriteConstantsFile(dir, "a.cfg", noMass)));
    EXPECT_FALSE(drum.LoadDrumConstants(1, WriteConstantsFile(dir, "b.cfg", noCirc)));
    EXPECT_FALSE(drum.DrumLoaded(0));
    EXPECT_FALSE(drum.DrumLoaded(1));

    DeviceDrum::TimingRecord record{0, 100000, 125000};
    // Passes the constants straight to ComputeForces, past the check made at loading: the
    // computation must itself give zeros for a massless drum, although the record describes a
    // turning, accelerating one.
    const auto out = DeviceDrum::ComputeForces(noMass, record, 1, 61.5f, 1.0f, 3000.0f);
    EXPECT_EQ(out.Force, 0.0f);
    EXPECT_EQ(out.Power, 0.0f);
    EXPECT_EQ(out.Torque, 0.0f);
}

TEST(DeviceDrum, CorruptOrShortConstantsFileIsNotLoaded)
{
    const auto dir = hxrtest::MakeTempDir("drum");
    auto bytes = DynoConfigFile::MakeFileBytes(FixtureDrum());
    bytes[77] ^= 0x01;
    {
        // Both streams live in this inner block, so they are flushed and closed before the drum
        // opens the files.
        std::ofstream out(dir / "bad.cfg", std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream shortFile(dir / "short.cfg", std::ios::binary);
        shortFile.write(reinterpret_cast<const char *>(bytes.data()), 131);
    }
    TestDrum drum;
    EXPECT_FALSE(drum.LoadDrumConstants(0, dir / "bad.cfg"));
    EXPECT_FALSE(drum.LoadDrumConstants(0, dir / "short.cfg"));
    EXPECT_FALSE(drum.LoadDrumConstants(0, dir / "missing.cfg"));
    EXPECT_FALSE(drum.DrumLoaded(0));
    // A refused load must not leave part of a file behind: after three failures the slot's record
    // is still all zeros.
    EXPECT_EQ(drum.DrumRecord(0), (std::array<uint8_t, 132>{}));
}

TEST(DeviceDrum, UnchangedTabCounterForOverASecondGivesSpeedZero)
{
    uint32_t now = 100000;
    // The clock now reads this local variable by reference, so the test moves time by adding to it
    // and never has to sleep.
    SetTickCountSource([&now] { return now; });
    const auto dir = hxrtest::MakeTempDir("drum");
    TestDrum drum;
    drum.SetTimerTick(1);
    ASSERT_TRUE(drum.LoadDrumConstants(0, WriteConstantsFile(dir, "data7.cfg", FixtureDrum())));
    ASSERT_TRUE(drum.LoadDrumConstants(1, WriteConstantsFile(dir, "data7-2.cfg", FixtureDrum())));

    // The task computes the speed every 50 ms; the stall shows once the
    // repeats add up to more than a second.
    const DeviceDrum::TimingRecord stopped{5, 100000, 100000};
    EXPECT_NEAR(drum.DrumSpeed(0, stopped), 62.83, 0.01); // first computation
    // The first computation at 100000 starts the count, and twenty steps of 50 ms reach 101000,
    // exactly one second later. The limit is exclusive, so the unchanged periods still give their
    // speed there.
    for (int i = 1; i <= 20; ++i) {
        now += 50;
        EXPECT_NEAR(drum.DrumSpeed(0, stopped), 62.83, 0.01) << i; // up to 1000 ms
    }
    now += 50; // 1050 ms
    EXPECT_EQ(drum.DrumSpeed(0, stopped), 0.0f);
    now += 50;
    EXPECT_EQ(drum.DrumSpeed(0, stopped), 0.0f);
    now += 50;
    // A new counter value ends the stall at once, with the same periods as before: the counter
    // alone decides whether the drum is turning.
    EXPECT_NEAR(drum.DrumSpeed(0, DeviceDrum::TimingRecord{6, 100000, 100000}), 62.83, 0.01);
    SetTickCountSource(nullptr);
}

TEST(DeviceDrum, StoppedDrumReadsZeroWhileTheOtherDrumTurns)
{
    // With one stall state for both drums, drum 2's changing counter kept
    // resetting drum 1's repeat count, so a stopped drum 1 never read 0.
    uint32_t now = 5000;
    SetTickCountSource([&now] { return now; });
    const auto dir = hxrtest::MakeTempDir("drum");
    TestDrum drum;
    drum.SetTimerTick(1);
    ASSERT_TRUE(drum.LoadDrumConstants(0, WriteConstantsFile(dir, "data7.cfg", FixtureDrum())));
    ASSERT_TRUE(drum.LoadDrumConstants(1, WriteConstantsFile(dir, "data7-2.cfg", FixtureDrum())));
    float speed1 = -1.0f, speed2 = -1.0f;
    // Drum 1 repeats counter 7 from 5050 to 7000, which is 1950 ms and well past the one-second
    // limit, while drum 2's counter runs from 0 to 39 and changes at each call.
    for (uint16_t i = 0; i < 40; ++i) {
        now += 50;
        speed1 = drum.DrumSpeed(0, DeviceDrum::TimingRecord{7, 100000, 100000});
        speed2 = drum.DrumSpeed(1, DeviceDrum::TimingRecord{i, 100000, 100000});
    }
    EXPECT_EQ(speed1, 0.0f);
    EXPECT_NEAR(speed2, 62.83, 0.01);
    SetTickCountSource(nullptr);
}

TEST(DeviceDrum, CalibrationBlockHoldsCellRecordsFromTheRegistry)
{
    {
        // Set up before the drum is made, because making it reads these values and fills in absent
        // ones. Cell 1 has only Calib set and cell 2 lacks only Calib.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(DeviceDrum::kTorqueCalibKey, true));
        registry.DeleteValue("11Mass");
        registry.DeleteValue("11Coefs0");
        registry.DeleteValue("11Coefs1");
        registry.WriteInteger("11Calib", 812);
        registry.WriteFloat("12Mass", 500.0);
        registry.WriteFloat("12Coefs0", -900.0);
        registry.WriteFloat("12Coefs1", 0.25);
        registry.DeleteValue("12Calib");
    }
    TestDrum drum;
    // Missing values are written with their defaults.
    {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(DeviceDrum::kTorqueCalibKey, false));
        EXPECT_DOUBLE_EQ(registry.ReadFloat("11Mass"), 467.0);
        EXPECT_DOUBLE_EQ(registry.ReadFloat("11Coefs0"), -1000.0);
        EXPECT_DOUBLE_EQ(registry.ReadFloat("11Coefs1"), 0.2123);
    }
    const auto block = drum.CalibBlock();
    ASSERT_EQ(block.size(), 128u);
    const uint8_t k293[4] = {0x00, 0x80, 0x92, 0x43};
    EXPECT_EQ(0, std::memcmp(block.data(), k293, 4));
    // Cell 1 at +4: Calib, Mass, Gain, Offset.
    EXPECT_EQ(block[4] | (block[5] << 8), 812);
    // A cell record takes 14 bytes, a 16-bit Calib and three floats, so cell 2 starts at 4 + 14 =
    // 18. Coefs1, the gain, comes ahead of Coefs0, the offset.
    EXPECT_FLOAT_EQ(F32At(&block[6]), 467.0f);
    EXPECT_FLOAT_EQ(F32At(&block[10]), 0.2123f);
    EXPECT_FLOAT_EQ(F32At(&block[14]), -1000.0f);
    // Cell 2 at +18.
    EXPECT_EQ(block[18] | (block[19] << 8), 0);
    EXPECT_FLOAT_EQ(F32At(&block[20]), 500.0f);
    EXPECT_FLOAT_EQ(F32At(&block[24]), 0.25f);
    EXPECT_FLOAT_EQ(F32At(&block[28]), -900.0f);
    EXPECT_FLOAT_EQ(F32At(&block[32]), 0.0f); // no drum loaded
    EXPECT_EQ(block[36], 0);                  // resolution mode 0
    for (size_t i = 37; i < 128; ++i)
        EXPECT_EQ(block[i], 0) << i;

    // Later tests in this process expect the default calibration.
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(DeviceDrum::kTorqueCalibKey, false));
    for (const char *name : {"11Calib", "12Mass", "12Coefs0", "12Coefs1"})
        registry.DeleteValue(name);
}

TEST(DeviceDrum, UnknownResolutionModeLeavesRatesUnchanged)
{
    TestDrum drum;
    drum.SetLogResolution(1); // no gateway: rates kept on the host, sending fails
    EXPECT_EQ(drum.LogRate(12), 100);
    // Mode 3 is refused with 26 before anything is stored, so both the rate and the mode set by
    // the first call survive.
    EXPECT_EQ(drum.SetLogResolution(3), 26);
    EXPECT_EQ(drum.LogRate(12), 100);
    EXPECT_EQ(drum.LogResolution(), 1);
}

TEST(DeviceDrum, WithoutGatewayEveryReadGives18)
{
    TestDrum drum;
    EXPECT_EQ(drum.ReadValue(1), 18);
    EXPECT_EQ(drum.ReadInfoBlock(), 18);
    float value = 0;
    // The arguments are checked first: index 1 gets as far as 66, indices 0 and 24 end with 22,
    // and a null destination gives 64 even with index 1.
    EXPECT_EQ(drum.GetValue(1, &value), 66);
    EXPECT_EQ(drum.GetValue(0, &value), 22);
    EXPECT_EQ(drum.GetValue(24, &value), 22);
    EXPECT_EQ(drum.GetValue(1, nullptr), 64);
    EXPECT_EQ(drum.DownloadLog(19), 26);
    EXPECT_EQ(drum.DownloadLog(0), 0); // nothing to download
}

namespace {

class Notices : public IUserNotifier {
public:
    // The object is the notifier for as long as it lives, so a test declares it before the drum
    // whose messages it collects.
    Notices() { SetUserNotifier(this); }
    ~Notices() override { SetUserNotifier(nullptr); }
    void ShowMessage(const std::string &text, const std::string &caption) override
    {
        texts.push_back(caption + "|" + text);
    }
    // Those that name the file (a box another test asked for may come too).
    std::vector<std::string> About(const std::filesystem::path &file) const
    {
        std::vector<std::string> about;
        // The quotes around the path are part of the match, so a longer path that merely contains
        // this one is not counted.
        for (const std::string &text : texts)
            if (text.find("\"" + file.string() + "\"") != std::string::npos)
                about.push_back(text);
        return about;
    }
    std::vector<std::string> texts;
};

std::vector<uint8_t> FileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// A damaged constants file used to be passed over without a word: the drum's
// channels were missing and nobody said why. It is refused with one message
// and the file is never written.
TEST(DeviceDrum, ADamagedConstantsFileIsRefusedWithOneMessageAndLeftAsItIs)
{
    const auto good = DynoConfigFile::MakeFileBytes(FixtureDrum());
    DrumConstants massless = FixtureDrum();
    massless.drumMass = 0.0f;
    struct Case {
        const char *damage;
        std::vector<uint8_t> bytes; // empty: a folder of that name
        const char *why;
    };
    std::vector<uint8_t> flipped(good.begin(), good.end());
    flipped[40] ^= 0x04;
    // Built from the constants, so its checksum is right and the refusal must come from the zero
    // mass.
    const auto noMass = DynoConfigFile::MakeFileBytes(massless);
    const Case cases[] = {
        {"flipped byte", flipped, "its checksum does not match"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 100), "it is shorter than a drum's constants"},
        {"no drum mass", std::vector<uint8_t>(noMass.begin(), noMass.end()), "it has no drum mass or circumference"},
        {"a folder", {}, "it is no regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.damage);
        Notices notices;
        const auto path = hxrtest::MakeTempDir("drum") / "data7.cfg";
        if (c.bytes.empty()) {
            std::filesystem::create_directory(path);
        } else {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        TestDrum drum;
        EXPECT_FALSE(drum.LoadDrumConstants(0, path));
        EXPECT_FALSE(drum.DrumLoaded(0));
        // The message may be shown after LoadDrumConstants has returned, so the test waits for it
        // instead of looking once.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !notices.About(path).empty(); }));
        const std::string told = notices.About(path).front();
        EXPECT_EQ(told.rfind("Warning!|The dyno configuration file \"" + path.string() + "\" is damaged (" + c.why + ")", 0),
                  0u)
            << told;
        EXPECT_NE(told.find("drum 1 works without its constants"), std::string::npos);

        // A later configuration (each rescan makes the drum device anew)
        // refuses it again without another message.
        TestDrum again;
        EXPECT_FALSE(again.LoadDrumConstants(0, path));
        // Delivers a message that might still be queued; without this a second one could be missed
        // by the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.About(path).size(), 1u);
        if (!c.bytes.empty()) {
            EXPECT_EQ(FileBytes(path), c.bytes) << "left as it is";
        }
        // A good copy put in its place is taken at the next configuration.
        std::filesystem::remove(path);
        WriteConstantsFile(path.parent_path(), "data7.cfg", FixtureDrum());
        // The earlier refusal must not stick to the path once its content is good.
        TestDrum mended;
        EXPECT_TRUE(mended.LoadDrumConstants(0, path));
    }
    Notices notices;
    TestDrum drum;
    const auto missing = hxrtest::MakeTempDir("drum") / "data7-2.cfg";
    EXPECT_FALSE(drum.LoadDrumConstants(1, missing));
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.About(missing).empty()) << "a missing file is no drum";
}
