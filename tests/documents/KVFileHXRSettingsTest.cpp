#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChannelID.h"
#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "core/UnitsManager.h"
#include "documents/KVFileHXRSettings.h"
#include "tests/documents/DocumentsTestUtil.h"
#include "tests/support/TestEnvironment.h"

using namespace doctest;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    std::filesystem::path dir = hxrtest::MakeTempDir("settings");
    std::filesystem::path path = dir / "Default.usr";
    FixedClock clock;

    std::vector<uint32_t> TypesOnDisk()
    {
        const std::vector<uint8_t> raw = ReadAll(path);
        std::vector<uint32_t> types;
        const uint32_t n = static_cast<uint32_t>(GetLE(raw, 8, 4));
        for (uint32_t i = 0; i < n; ++i)
            types.push_back(static_cast<uint32_t>(GetLE(raw, 12 + 42 * i, 4)));
        return types;
    }

    // Every value, written in the order the core writes them at exit (the
    // core's own writes are tested through HXR_Core::Destroy).
    void WriteAtExit(KVFileHXRSettings &f, const std::string &runPath1)
    {
        KVUser user;
        f.WriteUser(user);
        if (!runPath1.empty())
            f.SetRunPath1(runPath1);
        f.SetRunBaseFolder("C:\\DynoRuns");
        f.SetLoadWorkspace(0);
        f.SetShowGraph(1);
        f.SetShowLogInfo(0);
        f.SetCoreValues({1, 2, 3, 4});
        f.SetPlugFires(720);
        f.SetTireSpeed(294.0f);
        f.SetLogResolution(2);
        f.SetCorrectionStandard(1);
        f.SetGraphCount(2);
        f.SetGraphSettings(0, GraphSettings());
        f.SetGraphSettings(1, GraphSettings());
        ChannelID id;
        id.Kind = 8;
        f.SetSavedChannel(0, id);
        f.SetSavedChannelCount(1);
        f.SetDefaultGraphSettings(GraphSettings());
        f.SetMaxPreviewRuns(3);
        f.SetLanguageId(0x0409);
        f.SetUnitGroupCount(2);
        f.SetUnitChoice(0, 0x00000001);
        f.SetUnitChoice(1, 0x00010006);
    }
};

} // namespace

TEST_F(SettingsFile, FreshFileHoldsOnlyItsHeaderWithFormatCode2)
{
    KVFileHXRSettings f;
    EXPECT_EQ(f.GetKind(), 4u);
    EXPECT_TRUE(f.IsSettingsFile());
    ASSERT_EQ(f.SectionCount(), 1u);
    KVFileSection header;
    ASSERT_EQ(f.FindSection(26, ZeroSectionName(), 0, header), 0);
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 2;
    EXPECT_EQ(header.Data, expected);
    EXPECT_EQ(header.Flag, 0);
    uint32_t count = 99;
    EXPECT_EQ(f.GetGraphCount(count), 0);
    EXPECT_EQ(count, 0u);
    std::string text = "kept";
    EXPECT_EQ(f.GetRunPath1(text), 521);
    EXPECT_EQ(text, "kept");

    ASSERT_EQ(f.Save(path), 0);
    EXPECT_EQ(TypesOnDisk(), (std::vector<uint32_t>{26, 32}));
    EXPECT_EQ(ReadAll(path).size(), 12u + 2 * 42 + 37 + 133 + 4);
}

TEST_F(SettingsFile, SectionsLieInTheOrderOfTheLastWritesAtExit)
{
    KVFileHXRSettings f;
    WriteAtExit(f, ""); // an empty run path is not written
    ASSERT_EQ(f.Save(path), 0);
    // The header moves behind each of its later field writes: last after the
    // unit-group count, before the unit choices.
    const std::vector<uint32_t> expected = {27, 70, 41, 42, 43, 65, 66, 67, 68, 71, 28, 28, 29,
                                            62, 69, 63, 26, 64, 64, 32};
    EXPECT_EQ(TypesOnDisk(), expected);
    const std::vector<uint8_t> raw = ReadAll(path);
    EXPECT_EQ(raw[12 + 42 * 11 + 36], 1) << "second graph slot";
    EXPECT_EQ(raw[12 + 42 * 18 + 36], 1) << "second unit group";
}

TEST_F(SettingsFile, EveryValueRoundTripsThroughTheFile)
{
    {
        KVFileHXRSettings f;
        WriteAtExit(f, "Make");
        f.SetRunPath2("Model");
        f.SetRunPath3("Year");
        f.SetRunPath4("Final");
        f.SetLastRunFolder("/runs/last");
        f.SetRunWorkspace("Tuning");
        GraphSettings g;
        g.Smoothing = 2;
        g.YChannels[3].Kind = 10;
        g.YChannels[3].Source.SetWords(1, 2, 3, 4);
        f.SetGraphSettings(1, g);
        KVUser user;
        user.Name = "Ann";
        user.Guid.SetWords(5, 6, 7, 8);
        f.WriteUser(user);
        ASSERT_EQ(f.Save(path), 0);
    }
    KVFileHXRSettings f;
    f.FileName = path;
    ASSERT_EQ(f.Load(), 0);
    ASSERT_TRUE(f.IsSettingsFile());

    std::string text;
    EXPECT_EQ(f.GetRunPath1(text), 0);
    EXPECT_EQ(text, "Make");
    EXPECT_EQ(f.GetRunPath4(text), 0);
    EXPECT_EQ(text, "Final");
    EXPECT_EQ(f.GetLastRunFolder(text), 0);
    EXPECT_EQ(text, "/runs/last");
    EXPECT_EQ(f.GetRunWorkspace(text), 0);
    EXPECT_EQ(text, "Tuning");
    EXPECT_EQ(f.GetRunBaseFolder(text), 0);
    EXPECT_EQ(text, "C:\\DynoRuns");

    uint32_t u32 = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    float f32 = 0;
    EXPECT_EQ(f.GetGraphCount(u32), 0);
    EXPECT_EQ(u32, 2u);
    EXPECT_EQ(f.GetSavedChannelCount(u32), 0);
    EXPECT_EQ(u32, 1u);
    EXPECT_EQ(f.GetUnitGroupCount(u8), 0);
    EXPECT_EQ(u8, 2);
    EXPECT_EQ(f.GetUnitChoice(1, u32), 0);
    EXPECT_EQ(u32, 0x00010006u);
    EXPECT_EQ(f.GetPlugFires(u16), 0);
    EXPECT_EQ(u16, 720);
    EXPECT_EQ(f.GetTireSpeed(f32), 0);
    EXPECT_EQ(f32, 294.0f);
    EXPECT_EQ(f.GetLogResolution(u8), 0);
    EXPECT_EQ(u8, 2);
    EXPECT_EQ(f.GetMaxPreviewRuns(u8), 0);
    EXPECT_EQ(u8, 3);
    EXPECT_EQ(f.GetCorrectionStandard(u16), 0);
    EXPECT_EQ(u16, 1);
    EXPECT_EQ(f.GetLanguageId(u16), 0);
    EXPECT_EQ(u16, 0x0409);
    std::array<uint32_t, 4> core{};
    EXPECT_EQ(f.GetCoreValues(core), 0);
    EXPECT_EQ(core, (std::array<uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(f.GetShowGraph(u8), 0);
    EXPECT_EQ(u8, 1);
    EXPECT_EQ(f.GetLoadWorkspace(u8), 0);
    EXPECT_EQ(u8, 0);

    GraphSettings g;
    EXPECT_EQ(f.GetGraphSettings(1, g), 0);
    EXPECT_EQ(g.Smoothing, 2);
    EXPECT_EQ(g.YChannels[3].Kind, 10);
    EXPECT_EQ(g.YChannels[3].Source.GetText(), "01000000020000000300000004000000");
    GraphSettings untouched;
    untouched.Smoothing = 1;
    EXPECT_EQ(f.GetGraphSettings(2, untouched), 521) << "beyond the graph count";
    EXPECT_EQ(untouched.Smoothing, 1);
    EXPECT_EQ(f.GetDefaultGraphSettings(g), 0);
    EXPECT_EQ(g.Smoothing, 5);

    ChannelID id;
    EXPECT_EQ(f.GetSavedChannel(0, id), 0);
    EXPECT_EQ(id.Kind, 8);
    EXPECT_EQ(f.GetSavedChannel(1, id), 521);

    KVUser user;
    EXPECT_EQ(f.ReadUser(user), 0);
    EXPECT_EQ(user.Name, "Ann");
    EXPECT_EQ(user.Guid.GetText(), "05000000060000000700000008000000");
}

TEST_F(SettingsFile, FlagGettersAnswerOneUnlessExactlyOneByteIsStored)
{
    KVFileHXRSettings f;
    uint8_t flag = 0;
    EXPECT_EQ(f.GetLoadWorkspace(flag), 521);
    EXPECT_EQ(flag, 1) << "absent";

    f.SetShowGraph(0);
    flag = 7;
    EXPECT_EQ(f.GetShowGraph(flag), 0);
    EXPECT_EQ(flag, 0) << "one byte";

    KVFileSection two;
    two.Data = {0, 0};
    ASSERT_EQ(f.AddSection(43, ZeroSectionName(), 0, two), 0);
    flag = 0;
    EXPECT_EQ(f.GetShowLogInfo(flag), 0);
    EXPECT_EQ(flag, 1) << "two bytes count as absent for the value";

    KVFileSection none;
    ASSERT_EQ(f.AddSection(41, ZeroSectionName(), 0, none), 0);
    flag = 0;
    EXPECT_EQ(f.GetLoadWorkspace(flag), 0);
    EXPECT_EQ(flag, 1) << "empty section";
}

TEST_F(SettingsFile, RewritingAUnitChoiceKeepsOneSectionWithTheSecondValue)
{
    KVFileHXRSettings f;
    f.SetUnitChoice(3, 0x00050002);
    f.SetUnitChoice(3, 0x00050004);
    size_t count = 0;
    for (const KVFileToCEntry &e : f.Entries())
        count += e.Type == 64 && e.Index == 3;
    EXPECT_EQ(count, 1u);
    uint32_t unit = 0;
    EXPECT_EQ(f.GetUnitChoice(3, unit), 0);
    EXPECT_EQ(unit, 0x00050004u);
}

// Indexes outside their ranges used to be handed to the core as they were;
// now they read as absent, so the caller keeps its default.
TEST_F(SettingsFile, OutOfRangeStoredIndexesKeepTheDefault)
{
    KVFileHXRSettings f;
    for (uint16_t standard : {uint16_t{6}, uint16_t{0xFFFF}}) {
        f.SetCorrectionStandard(standard);
        uint16_t value = 1;
        EXPECT_EQ(f.GetCorrectionStandard(value), 521) << standard;
        EXPECT_EQ(value, 1);
    }
    f.SetCorrectionStandard(5);
    uint16_t value = 1;
    EXPECT_EQ(f.GetCorrectionStandard(value), 0);
    EXPECT_EQ(value, 5);

    f.SetLogResolution(3);
    uint8_t res = 0;
    EXPECT_EQ(f.GetLogResolution(res), 521);
    EXPECT_EQ(res, 0);

    UnitsManager units;
    units.LoadUnits();
    f.SetUnitChoice(0, 0x000C0001); // group 12, unit 1: exists
    f.SetUnitChoice(1, 0x000C0002); // group 12 has no unit 2
    f.SetUnitChoice(2, 0x03E70001); // no group 999
    uint32_t unit = 5;
    EXPECT_EQ(f.GetUnitChoice(0, unit, units), 0);
    EXPECT_EQ(unit, 0x000C0001u);
    unit = 5;
    EXPECT_EQ(f.GetUnitChoice(1, unit, units), 521);
    EXPECT_EQ(f.GetUnitChoice(2, unit, units), 521);
    EXPECT_EQ(unit, 5u);
    EXPECT_EQ(f.GetUnitChoice(2, unit), 0) << "the plain getter hands over what is stored";
}

TEST_F(SettingsFile, EmptyTextsAreNotWrittenAndLeaveValuesAsTheyWere)
{
    {
        KVFileHXRSettings f;
        WriteAtExit(f, "");
        ASSERT_EQ(f.Save(path), 0);
    }
    KVFileHXRSettings f;
    f.FileName = path;
    ASSERT_EQ(f.Load(), 0);
    for (uint32_t type : {35u, 36u, 37u, 38u, 39u, 40u}) {
        KVFileSection s;
        EXPECT_EQ(f.FindSection(type, ZeroSectionName(), 0, s), 521) << type;
    }
    std::string value = "current";
    EXPECT_EQ(f.GetRunPath1(value), 521);
    EXPECT_EQ(value, "current");
}

TEST_F(SettingsFile, OtherFormatCodeOrNoHeaderIsNotASettingsFile)
{
    KVFileHXRSettings f;
    f.SetFormatCode(3);
    EXPECT_FALSE(f.IsSettingsFile());
    f.RemoveSection(26, ZeroSectionName(), 0);
    EXPECT_FALSE(f.IsSettingsFile());
    uint32_t code = 9;
    EXPECT_EQ(f.GetFormatCode(code), 521);
    EXPECT_EQ(code, 9u);
    uint8_t groups = 4;
    EXPECT_EQ(f.GetUnitGroupCount(groups), 521);
    EXPECT_EQ(groups, 4);
}

TEST_F(SettingsFile, UserSectionShorterThanItsFieldsIsRefused)
{
    KVFileHXRSettings f;
    KVUser user;
    user.Name = "Someone";
    f.WriteUser(user);
    KVFileSection s;
    ASSERT_EQ(f.FindSection(27, ZeroSectionName(), 0, s), 0);
    EXPECT_EQ(s.Length(), 79u + user.Name.size() + user.UserFileName.size());
    s.Data.resize(s.Data.size() - 1);
    f.RemoveSection(27, ZeroSectionName(), 0);
    f.AddSection(27, ZeroSectionName(), 0, s);
    KVUser back;
    back.Name = "kept";
    EXPECT_EQ(f.ReadUser(back), 514);
    EXPECT_EQ(back.Name, "kept");
}

TEST_F(SettingsFile, RunFileLoadsButIsNoSettingsFile)
{
    KVFileHXRSettings written;
    written.FileName = dir / "other.kvl";
    // A container of another kind: same format, no settings header.
    written.RemoveSection(26, ZeroSectionName(), 0);
    KVFileSection runHeader;
    runHeader.Data.assign(64, 0);
    runHeader.Data[0] = 2;
    written.AddSection(30, ZeroSectionName(), 0, runHeader);
    ASSERT_EQ(written.SaveCurrent(), 0);

    KVFileHXRSettings f;
    f.FileName = dir / "other.kvl";
    EXPECT_EQ(f.Load(), 0);
    EXPECT_FALSE(f.IsSettingsFile());
}
