/*
 * Exercises the settings container through its getters and setters and through the raw bytes it
 * saves. A shared helper fills an object in the order used at program exit; tests then save it,
 * load it into a second object and compare, or read the section table straight from disk. Getters
 * answer 0 on success, 521 for an absent section and 514 for one that is too short, and on failure
 * they leave the caller's value alone, except for the flag getters, which set it to 1. The later
 * tests change bytes of a saved image and check what Salvage recovers from it.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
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

// googletest builds a new fixture object for each test, so the members below are set up afresh
// every time and nothing held in them carries over.
class SettingsFile : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration and path is built from dir, so dir
    // has to stay above it.
    std::filesystem::path dir = hxrtest::MakeTempDir("settings");
    std::filesystem::path path = dir / "Default.usr";
    FixedClock clock;

    // Takes the section types from the saved image itself rather than through the class, so the
    // order on disk is checked independently of Load. The image starts with 12 bytes, the last
    // four of which hold the section count. Table entries of 42 bytes follow, each beginning with
    // its 4-byte type, so the entry for i = 2 starts at 12 + 84 = 96.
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
        // The order of the calls below is itself under test:
        // SectionsLieInTheOrderOfTheLastWritesAtExit spells out the section types that result from
        // it, so moving a call changes the list expected there.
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
        // The count lives in the header, not with the records, so it has to be kept in step with
        // the slots written by hand: 2 here, for slots 0 and 1.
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
        // The upper 16 bits carry the unit group and the lower 16 the unit within it, so
        // 0x00010006 on the next line is unit 6 of group 1.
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
    // The header has 32 bytes with the format code in its first field. The counts are among the
    // remaining zeros, which is why GetGraphCount below succeeds with a count of 0 instead of
    // answering 521.
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 2;
    EXPECT_EQ(header.Data, expected);
    EXPECT_EQ(header.Flag, 0);
    uint32_t count = 99;
    EXPECT_EQ(f.GetGraphCount(count), 0);
    EXPECT_EQ(count, 0u);
    // The preset text shows that a getter which finds no section does not touch its argument.
    std::string text = "kept";
    EXPECT_EQ(f.GetRunPath1(text), 521);
    EXPECT_EQ(text, "kept");

    ASSERT_EQ(f.Save(path), 0);
    // Section 32 was not in the object before; the save adds it behind the others.
    EXPECT_EQ(TypesOnDisk(), (std::vector<uint32_t>{26, 32}));
    // The sum is 12 bytes of file start, two table entries of 42, 5 + 32 for the header, 5 + 128
    // for section 32 and 4 for the checksum, 270 in all. The 5 in front of each section is a
    // 4-byte length and one flag byte.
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
    // Read against WriteAtExit, 27 is the user, 70 the base folder, 41 to 43 the three flags, 65
    // to 68 and 71 the values from SetCoreValues to SetCorrectionStandard, 28 the graph records
    // and 29 the saved channel. Then come 62 for the default graph settings, 69 for the preview
    // runs, 63 for the language and 64 for the unit choices. 32 is last because the save adds it.
    EXPECT_EQ(TypesOnDisk(), expected);
    const std::vector<uint8_t> raw = ReadAll(path);
    // The index sits at byte 36 of a table entry, low byte first. Counted from 0, entry 11 is the
    // second 28 and entry 18 the second 64, so both must show a 1 there.
    EXPECT_EQ(raw[12 + 42 * 11 + 36], 1) << "second graph slot";
    EXPECT_EQ(raw[12 + 42 * 18 + 36], 1) << "second unit group";
}

TEST_F(SettingsFile, EveryValueRoundTripsThroughTheFile)
{
    {
        // The inner block ends the life of the writing object before the reading one exists, so
        // what is read back can come only from the file.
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
        // Replaces the default record that WriteAtExit put into slot 1, so the later write has to
        // win. The same holds for the second WriteUser below.
        f.SetGraphSettings(1, g);
        KVUser user;
        user.Name = "Ann";
        user.Guid.SetWords(5, 6, 7, 8);
        f.WriteUser(user);
        ASSERT_EQ(f.Save(path), 0);
    }
    KVFileHXRSettings f;
    // Load takes no path but reads the file named in FileName, so the name has to be set first.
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
    // The identifier is printed word by word with the lowest byte first, so the word 1 appears as
    // 01000000.
    EXPECT_EQ(g.YChannels[3].Source.GetText(), "01000000020000000300000004000000");
    GraphSettings untouched;
    // 1 differs from the default smoothing of 5, so even a reset of the struct to its defaults
    // would show up here.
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
    // The return code says whether the section exists, and the flag says what to use. A section of
    // 0 or 2 bytes therefore gives code 0 together with the value 1, and a caller that looks at
    // the code alone cannot tell it from a stored 1.
    KVFileHXRSettings f;
    uint8_t flag = 0;
    EXPECT_EQ(f.GetLoadWorkspace(flag), 521);
    EXPECT_EQ(flag, 1) << "absent";

    f.SetShowGraph(0);
    // 7 is neither of the two possible answers, so the 0 afterwards must come from the stored
    // byte.
    flag = 7;
    EXPECT_EQ(f.GetShowGraph(flag), 0);
    EXPECT_EQ(flag, 0) << "one byte";

    KVFileSection two;
    two.Data = {0, 0};
    // Added by hand because SetShowLogInfo takes a single value. Both bytes are 0, so an answer of
    // 1 shows that the content was not used.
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
    // Counts table entries instead of asking the getter, whose single answer could not reveal a
    // second section with the same type and index.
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
    // 5, tried below, is the highest standard accepted. 6 is the first value above it and 0xFFFF
    // the largest that the 16-bit field can hold.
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

    // The round trip above reads back a resolution of 2, so 3 is the first value outside the
    // range.
    f.SetLogResolution(3);
    uint8_t res = 0;
    EXPECT_EQ(f.GetLogResolution(res), 521);
    EXPECT_EQ(res, 0);

    UnitsManager units;
    // The overload of GetUnitChoice that takes the units checks the stored group and unit against
    // this table, so the table has to be loaded before the calls below.
    units.LoadUnits();
    f.SetUnitChoice(0, 0x000C0001); // group 12, unit 1: exists
    f.SetUnitChoice(1, 0x000C0002); // group 12 has no unit 2
    f.SetUnitChoice(2, 0x03E70001); // no group 999
    uint32_t unit = 5;
    EXPECT_EQ(f.GetUnitChoice(0, unit, units), 0);
    EXPECT_EQ(unit, 0x000C0001u);
    // The successful call before has overwritten the value, so it is set to 5 again; both refused
    // calls must then leave it at 5.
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
    // For an empty string WriteAtExit skips SetRunPath1, and it calls no setter for the other run
    // paths, the last run folder or the workspace. None of these sections may therefore turn up
    // after the load.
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
    // IsSettingsFile needs the header section and the format code 2 in it. Code 3 fails on the
    // value, and the removal below fails on the missing section.
    f.SetFormatCode(3);
    EXPECT_FALSE(f.IsSettingsFile());
    f.RemoveSection(26, ZeroSectionName(), 0);
    EXPECT_FALSE(f.IsSettingsFile());
    uint32_t code = 9;
    EXPECT_EQ(f.GetFormatCode(code), 521);
    EXPECT_EQ(code, 9u);
    // The counts are header fields too, so without the header they answer 521 and the caller keeps
    // its own number.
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
    // 79 bytes are fixed and the two texts add their own lengths; the name Someone alone brings
    // the section to 79 + 7 = 86.
    EXPECT_EQ(s.Length(), 79u + user.Name.size() + user.UserFileName.size());
    // With one byte gone, the fields and text lengths claim more than the section holds. ReadUser
    // has to notice this before it sets the name, which the kept value below confirms.
    s.Data.resize(s.Data.size() - 1);
    // The old section goes first, so that the shortened copy is the one found under type 27.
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
    // These are the same 64 bytes that a new run container holds as its header: version 2 followed
    // by zeros.
    KVFileSection runHeader;
    runHeader.Data.assign(64, 0);
    runHeader.Data[0] = 2;
    written.AddSection(30, ZeroSectionName(), 0, runHeader);
    ASSERT_EQ(written.SaveCurrent(), 0);

    KVFileHXRSettings f;
    f.FileName = dir / "other.kvl";
    // Load judges the container and not what it is used for, so a caller has to ask IsSettingsFile
    // afterwards before relying on the values.
    EXPECT_EQ(f.Load(), 0);
    EXPECT_FALSE(f.IsSettingsFile());
}

namespace {

// One section of a container image, found through its table entry.
struct RawSection {
    uint32_t type;
    uint16_t index;
    size_t entry;  // where its table entry starts
    size_t offset; // where its length prefix starts
    uint32_t length;
};

// Walks the table of an image and follows each entry to its section. Count and offsets are taken
// as they stand, so the image has to be whole; the tests call this on the intact bytes, before
// they change any.
std::vector<RawSection> RawSections(const std::vector<uint8_t> &raw)
{
    std::vector<RawSection> out;
    const auto n = static_cast<size_t>(GetLE(raw, 8, 4));
    for (size_t i = 0; i < n; ++i) {
        const size_t at = 12 + 42 * i;
        RawSection s;
        s.type = static_cast<uint32_t>(GetLE(raw, at, 4));
        s.index = static_cast<uint16_t>(GetLE(raw, at + 36, 2));
        s.entry = at;
        s.offset = static_cast<size_t>(GetLE(raw, at + 38, 4));
        s.length = static_cast<uint32_t>(GetLE(raw, s.offset, 4));
        out.push_back(s);
    }
    return out;
}

// Returns a reference into the vector passed in, so it is valid only as long as that vector lives.
// A miss records a test failure and still hands back the first element, so the vector must not be
// empty.
const RawSection &Find(const std::vector<RawSection> &all, uint32_t type, uint16_t index)
{
    for (const RawSection &s : all)
        if (s.type == type && s.index == index)
            return s;
    ADD_FAILURE() << "no section " << type << "/" << index;
    return all.front();
}

// A user's settings as the program writes them at its close: four saved
// channel choices of modules with their identifiers, two graph records.
void WriteUsersSettings(const std::filesystem::path &path)
{
    KVFileHXRSettings f;
    KVUser user;
    user.Name = "Ann";
    user.Guid.SetWords(5, 6, 7, 8);
    f.WriteUser(user);
    f.SetRunPath1("Customer");
    f.SetRunBaseFolder("/home/ann/DynoRuns");
    f.SetLoadWorkspace(1);
    f.SetShowGraph(1);
    f.SetShowLogInfo(0);
    f.SetCoreValues({1, 2, 3, 4});
    f.SetPlugFires(360);
    f.SetTireSpeed(301.5f);
    f.SetLogResolution(1);
    f.SetCorrectionStandard(2);
    f.SetGraphCount(2);
    GraphSettings g;
    g.Smoothing = 2;
    f.SetGraphSettings(0, g);
    g.Smoothing = 7;
    f.SetGraphSettings(1, g);
    // Kinds 8, 8, 10, 10, sources 0xF3 to 0xF6 and parameters 1 to 4 make the four records differ,
    // so one that ends up in the wrong slot is noticed.
    for (uint16_t i = 0; i < 4; ++i) {
        ChannelID id;
        id.Kind = i < 2 ? 8 : 10;
        id.Source.SetWords(0xF3u + i, 0, 0, 0);
        id.TypeID = 2;
        id.ParamID = 1u + i;
        f.SetSavedChannel(i, id);
    }
    f.SetSavedChannelCount(4);
    f.SetDefaultGraphSettings(GraphSettings());
    f.SetMaxPreviewRuns(3);
    f.SetLanguageId(0x0409);
    f.SetUnitGroupCount(2);
    f.SetUnitChoice(0, 0x00010002);
    f.SetUnitChoice(1, 0x00040005);
    // A failing ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(f.Save(path), 0);
}

} // namespace

// A damaged settings file used to be refused whole and every setting, the
// user's channel choices included, replaced by its default at the close.
// What still reads whole is taken, byte for byte; what does not is left out.
TEST_F(SettingsFile, SalvageTakesEverySectionThatStillReadsWhole)
{
    WriteUsersSettings(path);
    const std::vector<uint8_t> intact = ReadAll(path);
    const std::vector<RawSection> sections = RawSections(intact);
    // The 24 are the header, the save time, two graph records, four saved channels, two unit
    // choices and 14 single settings.
    ASSERT_EQ(sections.size(), 24u);
    const RawSection &channel1 = Find(sections, 29, 1);
    const RawSection &user = Find(sections, 27, 0);
    const RawSection &tire = Find(sections, 67, 0);
    const RawSection &plugFires = Find(sections, 66, 0);
    const RawSection &unit1 = Find(sections, 64, 1);

    struct Case {
        const char *damage;
        std::function<void(std::vector<uint8_t> &)> apply;
        // The sections that the damage makes unreadable, as pairs of type and index; whatever is
        // not named here has to come back.
        std::set<std::pair<uint32_t, uint16_t>> lost;
    };
    const size_t cut = Find(sections, 28, 1).offset + 100; // inside the second graph record
    std::set<std::pair<uint32_t, uint16_t>> beyondCut;
    // A section is lost when its end, 5 bytes of length and flag plus the data, lies beyond the
    // cut. Working this out from the offsets saves listing the sections by hand.
    for (const RawSection &s : sections)
        if (s.offset + 5 + s.length > cut)
            beyondCut.insert({s.type, s.index});
    ASSERT_GE(beyondCut.size(), 10u);
    // Section offsets point at the length prefix, with the data 5 bytes on. In a saved channel 4
    // bytes of kind and padding and 20 more come before the identifier text, so 4 + 20 + 3 is its
    // fourth character. In a table entry the type is at 0 and the offset at 38, and byte 11 of the
    // file is the top byte of the section count. 0x7FC00000 is a float NaN. A wrong checksum or
    // count loses nothing, since the sections themselves still read whole.
    const Case cases[] = {
        {"checksum only", [](auto &b) { b.back() ^= 0x01; }, {}},
        {"identifier text of a saved channel", [&](auto &b) { b[channel1.offset + 5 + 4 + 20 + 3] ^= 0x20; }, {{29, 1}}},
        {"padding of a saved channel", [&](auto &b) { b[channel1.offset + 5 + 2] ^= 0x01; }, {{29, 1}}},
        {"length of the user's name", [&](auto &b) { b[user.offset + 5] ^= 0x40; }, {{27, 0}}},
        {"length of the tire speed's section", [&](auto &b) { b[tire.offset] ^= 0x01; }, {{67, 0}}},
        {"type in the plug fires' table entry", [&](auto &b) { b[plugFires.entry] ^= 0x80; }, {{66, 0}}},
        {"offset in a unit choice's table entry", [&](auto &b) { b[unit1.entry + 38] ^= 0x02; }, {{64, 1}}},
        {"tire speed no number", [&](auto &b) { PutLE(b, tire.offset + 5, 0x7FC00000u, 4); }, {{67, 0}}},
        {"section count", [](auto &b) { b[11] ^= 0x10; }, {}},
        {"truncated", [&](auto &b) { b.resize(cut); }, beyondCut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.damage);
        std::vector<uint8_t> damaged = intact;
        c.apply(damaged);
        WriteAll(path, damaged);
        KVFileHXRSettings loaded;
        loaded.FileName = path;
        ASSERT_NE(loaded.Load(), 0) << "the damage shows to the whole load";

        KVFileHXRSettings f;
        f.FileName = path;
        size_t settings = 0;
        // Salvage counts settings alone, so the header (26) and the save time (32) are left out.
        // That makes 24 - 2 = 22 without a loss and 21 with one section lost.
        for (const RawSection &s : sections)
            settings += s.type != 26 && s.type != 32 && !c.lost.count({s.type, s.index});
        EXPECT_EQ(f.Salvage(), settings);
        // Every section but the header as it was, or left out.
        uint32_t counts[3] = {}; // graph records, saved channels, unit choices
        for (const RawSection &s : sections) {
            if (s.type == 26)
                continue;
            const bool lost = c.lost.count({s.type, s.index}) != 0;
            KVFileSection got;
            // Section 32 is not in the count above but must still be there unless it was lost. The
            // header alone is exempt from the comparison, because its counts are adapted to what
            // was found.
            ASSERT_EQ(f.FindSection(s.type, ZeroSectionName(), s.index, got) == 0, !lost)
                << "section " << s.type << "/" << s.index;
            if (lost)
                continue;
            EXPECT_EQ(got.Data, std::vector<uint8_t>(intact.begin() + long(s.offset + 5),
                                                     intact.begin() + long(s.offset + 5 + s.length)))
                << "section " << s.type << "/" << s.index;
            // The expected count is the highest surviving index plus 1, not the number of
            // survivors. With channel 1 lost the channel count stays 4 because index 3 survives,
            // while losing unit choice 1 brings the unit count down to 1.
            for (const auto &[type, slot] : {std::pair{28u, 0}, std::pair{29u, 1}, std::pair{64u, 2}})
                if (s.type == type)
                    counts[slot] = std::max<uint32_t>(counts[slot], s.index + 1u);
        }
        // The header counts what is there, and the salvage saves as a
        // settings file the next start reads whole.
        ASSERT_TRUE(f.IsSettingsFile());
        uint32_t graphs = 99, channels = 99;
        uint8_t units = 99;
        f.GetGraphCount(graphs);
        f.GetSavedChannelCount(channels);
        f.GetUnitGroupCount(units);
        EXPECT_EQ(graphs, counts[0]);
        EXPECT_EQ(channels, counts[1]);
        EXPECT_EQ(units, counts[2]);
        const std::filesystem::path saved = dir / "salvaged.usr";
        ASSERT_EQ(f.Save(saved), 0);
        KVFileHXRSettings back;
        back.FileName = saved;
        EXPECT_EQ(back.Load(), 0);
        EXPECT_TRUE(back.IsSettingsFile());
    }
}

TEST_F(SettingsFile, SalvageTakesNothingOfAFileThatIsNoSettingsFile)
{
    WriteUsersSettings(path);
    const std::vector<uint8_t> intact = ReadAll(path);
    // Copied rather than bound to a reference, because the vector it comes from is a temporary
    // that is gone after this statement.
    const RawSection header = Find(RawSections(intact), 26, 0);
    struct Case {
        const char *file;
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // Three cases are resealed after the change, so that the refusal has to come from the kind,
    // the container version or the format code and not from the checksum. 11 bytes are one short
    // of the fixed start of a container.
    const Case cases[] = {
        {"empty", [](auto &b) { b.clear(); }},
        {"shorter than a header", [](auto &b) { b.resize(11); }},
        {"of another kind (a map)", [](auto &b) { b[0] = 1, Reseal(b); }},
        {"of another format version", [](auto &b) { b[4] = 2, Reseal(b); }},
        {"of another format code", [&](auto &b) { b[header.offset + 5] = 3, Reseal(b); }},
        {"text", [](auto &b) { b.assign({'[', 'G', 'e', 'n', 'e', 'r', 'a', 'l', ']', '\n', 'x', '=', '1', '\n'}); }},
        {"zeros", [](auto &b) { std::fill(b.begin(), b.end(), uint8_t{0}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = intact;
        c.apply(bytes);
        WriteAll(path, bytes);
        KVFileHXRSettings f;
        f.FileName = path;
        // Salvage also has to drop what the object already held: afterwards the header is the
        // single section left and this run path is gone.
        f.SetRunPath1("before");
        EXPECT_EQ(f.Salvage(), 0u);
        EXPECT_TRUE(f.IsSettingsFile()) << "a fresh settings object, nothing else";
        EXPECT_EQ(f.SectionCount(), 1u);
    }
    // create_directory does not replace an existing file, so the file has to be removed first.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    KVFileHXRSettings folder;
    folder.FileName = path;
    EXPECT_EQ(folder.Salvage(), 0u) << "a folder of that name";
}

// A hostile file of many records costs a salvage no more than the records
// the program itself writes: those beyond are left out.
TEST_F(SettingsFile, SalvageTakesAtMostWhatTheProgramWritesOfEachIndexedRecord)
{
    {
        KVFileHXRSettings f;
        ChannelID id;
        id.Kind = 8;
        // The three loops go 4, 4 and 2 records beyond their limits, so each kind of record has to
        // be capped on its own.
        for (uint16_t i = 0; i < KVFileHXRSettings::kMaxSalvagedChannelChoices + 4; ++i) {
            id.ParamID = i;
            f.SetSavedChannel(i, id);
        }
        for (uint16_t i = 0; i < KVFileHXRSettings::kMaxSalvagedUnitChoices + 4; ++i)
            f.SetUnitChoice(i, 0x00010001u);
        for (uint16_t i = 0; i < KVFileHXRSettings::kMaxSalvagedGraphRecords + 2; ++i)
            f.SetGraphSettings(i, GraphSettings());
        ASSERT_EQ(f.Save(path), 0);
    }
    std::vector<uint8_t> bytes = ReadAll(path);
    // The last byte belongs to the checksum. The records themselves stay whole, so just the limits
    // can explain what is left out.
    bytes.back() ^= 0x01;
    WriteAll(path, bytes);
    KVFileHXRSettings f;
    f.FileName = path;
    // Only indexed records were written, so the result is exactly the sum of the three limits.
    EXPECT_EQ(f.Salvage(), size_t{KVFileHXRSettings::kMaxSalvagedChannelChoices} +
                               KVFileHXRSettings::kMaxSalvagedUnitChoices + KVFileHXRSettings::kMaxSalvagedGraphRecords);
    uint32_t channels = 0, graphs = 0;
    uint8_t units = 0;
    f.GetSavedChannelCount(channels);
    f.GetGraphCount(graphs);
    f.GetUnitGroupCount(units);
    EXPECT_EQ(channels, KVFileHXRSettings::kMaxSalvagedChannelChoices);
    EXPECT_EQ(graphs, KVFileHXRSettings::kMaxSalvagedGraphRecords);
    // The unit count is handed out as a single byte, so this limit has to stay within 255.
    EXPECT_EQ(units, KVFileHXRSettings::kMaxSalvagedUnitChoices);
    ChannelID id;
    EXPECT_EQ(f.GetSavedChannel(4095, id), 0);
    // ParamID was written equal to the index, so 4095 shows that the record kept its own slot.
    EXPECT_EQ(id.ParamID, 4095u);
}
