// The seeds of the older run formats ("M301", "MH100", "MH70x"), written from
// the formats' field tables by the tests' writers.

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tests/runs/LegacyFiles.h"

// Builds four small run files in memory from fixed values and writes them into folder, which gives
// a fuzzer well-formed inputs to start from. The M301 run is filled in as a struct and turned into
// bytes in one call. The others start from a header and have blocks appended to the same buffer,
// so the order of calls sets the order in the file.
void SeedLegacyRuns(const std::filesystem::path &folder)
{
    // Must come first, since opening an output stream does not create missing folders; throws if
    // the folder cannot be made.
    std::filesystem::create_directories(folder);
    auto Seed = [&folder](const char *, const std::string &name, const std::vector<uint8_t> &bytes) {
        // Truncates, so a repeated run replaces files of the same name.
        fuzz::WriteFile(folder / name, bytes);
    };
    namespace lf = legacyfiles;
    {
        lf::M301Run r;
        for (uint32_t i = 0; i < 16; ++i)
            r.drum.push_back(100000 + 9000 * i);
        r.engine = {100000, 99000, 98000, 97000, 96000, 95000, 94000};
        r.weather = {110, 77, 68};
        r.signals = "NUM_SIGS 1\r\nSIGNAL\r\nBoost\r\nINTERVAL 0.1\r\nDATA\r\n";
        r.signalData = {10.0f, 20.0f, 30.0f};
        Seed("legacy_runs", "run.m301", lf::M301File(r).data);
    }
    {
        lf::Bytes b = lf::MH100Header("Dyno day", "XY", "line one\nline two", -2, 4);
        lf::IntBlock(b, 256, {10.0, 20.0}, 1000, 10.0, {500, 510, 520, 530, 540, 550});
        lf::EngineBlock(b, 180, 3, 1e-5, std::vector<uint32_t>(40, 1000));
        lf::DrumFields f;
        std::vector<uint32_t> intervals = {900, 800};
        // Falls by 20 a step from 800 to 540, giving 16 intervals with the two above.
        for (int i = 0; i < 14; ++i)
            intervals.push_back(800 - 20 * i);
        lf::DrumBlock(b, f, intervals, false);
        lf::FloatBlock(b, "Boost", 10.0, {1.5f, 2.5f, 3.5f});
        Seed("legacy_runs", "run.mh1", b.data);
    }
    // The digit picks the header version and ends the file name, as in run.mh703; only '4' carries
    // a torque block.
    for (char version : {'3', '4'}) {
        lf::TorqueBlock torque{1, {11, 12}, {21}};
        lf::Bytes b = lf::MH703Header(version, "Title 703", "Notes\r\nmore", "QZ", 77, 2,
                              version == '4' ? std::vector<lf::TorqueBlock>{torque} : std::vector<lf::TorqueBlock>{}, 3);
        lf::IntBlock(b, 257, {0.0, 100.0}, 100, 5.0, {40, 40, 40, 40, 40, 40, 40, 40});
        lf::DrumFields f;
        f.serial = 4711;
        f.ticksPerSpeedInterval = 2;
        std::vector<uint32_t> intervals = {1000, 600};
        for (int i = 0; i < 10; ++i)
            intervals.push_back(600);
        lf::DrumBlock(b, f, intervals, true);
        lf::FloatBlock(b, "AFR", 0.0, {14.7f});
        // Comes after the last block is appended and before the bytes are written out.
        lf::SealMH703(b);
        Seed("legacy_runs", std::string("run.mh70") + version, b.data);
    }
}
