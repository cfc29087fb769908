/*
 * Checks the dyno name that a run's drums lead to, from two sides. The first test takes the whole
 * path: a crafted run is saved, loaded again from disk, turned into a DeviceLog and handed to
 * DynoDesignation. The second test passes pairs of model texts straight to TwoDrumDesignation, so
 * the pairing rules are pinned down without a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/KVFileRunFile8.h"
#include "runs/DeviceLog.h"
#include "runs/DynoDesignation.h"
#include "tests/runs/RecordedRunFiles.h"
#include "tests/support/TestEnvironment.h"

using namespace runtest;

namespace {

// A run file written and read back as the program does: a drum module whose
// record names its two drums' models, each drum having run when its pulse
// buffer holds pulses; with `airfuel` an air/fuel module rides along, whose
// channels reuse the drums' channel codes.
std::string DesignationOf(const std::filesystem::path &path, const std::string &model1, const std::string &model2,
                          bool drum1, bool drum2, bool airfuel = false, bool drumModule = true)
{
    CraftedRun run;
    run.file.SetLogTimes(1000.0, 5000.0);
    // Without the drum module there is no record to name a model and no buffer to hold pulses, so
    // model1, model2, drum1 and drum2 then have no effect.
    if (drumModule) {
        const uint16_t d = run.AddModule(8);
        Bytes record = run.DrumRecord(d, 2, DrumSetup{}, DrumSetup{});
        // The texts start at record offsets 335 (265 + 70) and 467 (397 + 70). Only the characters
        // are copied, with no terminator or length check, so a model must fit its field, and an
        // empty one leaves the record's bytes as they were.
        for (const auto &[at, model] : {std::pair{size_t{265}, model1}, std::pair{size_t{397}, model2}})
            std::copy(model.begin(), model.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 70));
        run.SetDrum(d, record);
        const std::vector<uint32_t> ticks(20, 10000);
        if (drum1)
            run.DrumBuffer(d, 0, Stamps(0, ticks, 0x01000000), 0);
        if (drum2)
            run.DrumBuffer(d, 1, Stamps(0, ticks, 0x01000000), 0);
    }
    if (airfuel) {
        const uint16_t a = run.AddModule(4, 1);
        run.SetAirfuel(a, 2, 1024, 14.7f);
        run.AirfuelBlock(a, 0, Words({0, 512, 1024}), 100);
        run.AirfuelBlock(a, 1, Words({2048, 1024}), 1000);
    }
    // The checks in this helper are EXPECT because it returns a string: gtest's ASSERT macros
    // return without a value and only compile in void functions. After a failed save or load the
    // remaining steps still run.
    EXPECT_EQ(run.file.Save(path), 0);
    KVFileRunFile8 file;
    file.FileName = path;
    EXPECT_EQ(file.Load(), 0);
    DeviceLog log;
    log.Load(&file);
    return DynoDesignation(log);
}

} // namespace

TEST(DynoDesignation, TheDrumsThatRanNameTheDyno)
{
    const std::filesystem::path dir = hxrtest::MakeTempDir("dyno");
    const struct {
        const char *what;
        std::string model1, model2;
        bool drum1, drum2, airfuel, drumModule;
        std::string designation;
    } cases[] = {
        {"the first drum alone", "D-450 Eddy", "D-250", true, false, false, true, "D-450 Eddy"},
        {"the second drum alone", "D-450 Eddy", "D-250", false, true, false, true, "D-250"},
        {"a pair that makes a two-drum dyno", "D-450 Inertia", "D-450 Eddy", true, true, false, true,
         "D-900 AWD Eddy"},
        {"the same pair the other way round", "D-450 Eddy", "D-450 Inertia", true, true, false, true,
         "D-900 AWD Eddy"},
        {"two identical drums", "D-250", "D-250", true, true, false, true, "D-500 AWD"},
        {"a pair with a hub dyno", "D-250", "Hub 4WD", true, true, false, true, "D-250-Hub 4WD"},
        {"any other pair", "D-250", "D-650 Inertia", true, true, false, true, "D-250"},
        // The air/fuel channels carry the codes 0x4001 and 0x4002 too; they
        // are no drums.
        {"one drum beside an air/fuel module", "D-450 Inertia", "D-450 Eddy", true, false, true, true,
         "D-450 Inertia"},
        {"a drum record without pulses", "D-450 Eddy", "D-250", false, false, false, true, ""},
        {"an air/fuel module without a drum", "", "", false, false, true, false, ""},
        {"no module records at all", "", "", false, false, false, false, ""},
    };
    // The counter gives each case its own file, run0.kvl, run1.kvl and so on, so no case can load
    // what another one saved.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DesignationOf(dir / ("run" + std::to_string(n++) + ".kvl"), c.model1, c.model2, c.drum1, c.drum2,
                                c.airfuel, c.drumModule),
                  c.designation);
    }
    std::filesystem::remove_all(dir);
}

TEST(DynoDesignation, PairsOutsideTheTableKeepTheFirstTextUnlessOneIsAHubDyno)
{
    // This pair is given in both orders and must yield the same name; in the fallback further
    // down, order matters, since the first text is kept even when it is empty.
    EXPECT_EQ(TwoDrumDesignation("D-650 Eddy", "D-450 Eddy"), "D-1100 AWD Eddy");
    EXPECT_EQ(TwoDrumDesignation("D-450 Eddy", "D-650 Eddy"), "D-1100 AWD Eddy");
    EXPECT_EQ(TwoDrumDesignation("Hub 2WD", "Hub 2WD"), "Hub 2WD-Hub 2WD");
    EXPECT_EQ(TwoDrumDesignation("Custom", "D-250"), "Custom");
    EXPECT_EQ(TwoDrumDesignation("", "D-250"), "");
    // Ignoring case would make this the pair of identical D-250 drums, which gives D-500 AWD in
    // the test above.
    EXPECT_EQ(TwoDrumDesignation("d-250", "D-250"), "d-250") << "model texts are compared as written";
}
