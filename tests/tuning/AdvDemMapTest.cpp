// The advance/demote map dialog: the structures it offers by the device's
// records, the rebuild of a map position and its way back, the run over a
// two-position map, and the dialog itself as a user works it.
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/AdvDemMapModel.h"
#include "tuning/TFormAdvDemMap.h"
#include "tuning/TFormTBMain.h"

namespace {

// Set in the x, y and data addresses AddPosition gives its tables: base 0x100 becomes 0x80000100.
constexpr uint32_t kMem = 0x80000000u;
constexpr uint8_t kRpmId = 13;
constexpr uint8_t kLoadId = 14;

// Adds an axis with its values as 16-bit numbers, low byte first, which AxisValues turns back. The
// count is kept in one byte and the value array is not checked for room, so keep the lists short.
// Tables find the axis only once LinkTablesByAddress has run.
void AddAxis(KR5Map &map, uint8_t channelId, const std::vector<uint16_t> &values)
{
    auto a = std::make_unique<axisInfo_t>();
    a->channelId = channelId;
    a->count = static_cast<uint8_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // 500 is 0x01F4, so the first value of the basic rpm axis is stored as 0xF4, 0x01.
        a->values[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        a->values[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    map.axes.push_back(std::move(a));
}

// Fills a whole block with a pattern rather than one value, so cells that moved or were
// overwritten show up in a comparison. The seeds 3 and 9 used for the two positions differ by 6 in
// each cell, so the blocks cannot be mistaken for one another.
void AddData(KR5Map &map, uint8_t seed)
{
    auto d = std::make_unique<tableData_t>();
    // The sum wraps at a byte: with seed 3, cell 36 holds 255 and cell 37 holds 6.
    for (size_t i = 0; i < d->cells.size(); ++i)
        d->cells[i] = static_cast<uint8_t>(seed + i * 7);
    map.dataBlocks.push_back(std::move(d));
}

// Fills in only the header; the table's axes and data are joined to it later by address, so call
// LinkTablesByAddress when all the tables of a map are in.
void AddTable(KR5Map &map, uint8_t flags, uint8_t kind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data,
              uint8_t subKind)
{
    auto t = std::make_unique<KR5Table>();
    // The header takes subKind before channel, while this function has it as its last argument;
    // keep the two orders apart when adding a field.
    t->header = {flags, kind, subKind, channel, x, y, data};
    map.tables.push_back(std::move(t));
}

// A tuning module of 2 cylinders and 6 gears: slots 1 and 2 fuel outputs of
// cylinders 0 and 1, slots 3 and 4 their ignition outputs.
void SetEngine(KR5Map &map)
{
    map.deviceType = KR5Map::kDeviceKR5;
    map.deviceRecord = {4, 2, 6, 0, 1, 0, 1, 1, 1, 2, 2};
    // The list ties the channel numbers to the ids written on the axes:
    // FindAxisByChannel(0xF00007) in the tests leads to id 13, the rpm axis.
    auto list = std::make_shared<ChannelList>();
    list->Add(0xF00007, kRpmId);
    list->Add(0xF00008, kLoadId);
    map.channelList = list;
}

// One fuel table for both cylinders over load x rpm (500 rpm apart), in a
// position (1 or 2) of its own axes and block at base.
void AddPosition(KR5Map &map, int position, uint32_t base, uint8_t seed, const std::vector<uint16_t> &rpm)
{
    // The position sits in the low bits beside 0x80: 0x81 for position 1 and 0x82 for position 2.
    const uint8_t flags = static_cast<uint8_t>(0x80 | position);
    AddAxis(map, kLoadId, {20, 40, 60, 80});
    AddAxis(map, kRpmId, rpm);
    AddData(map, seed);
    // Both tables name the same three addresses, so the cylinders share one pair of axes and one
    // block. With base 0x100 these are 0x80000100, 0x800001C4 and 0x80001100. A second position
    // needs a base whose addresses stay clear of these, such as 0x300.
    AddTable(map, flags, KR5Map::kKindKR5Fuel, 208, kMem | base, kMem | (base + 196), kMem | (base + 0x1000), 63);
    AddTable(map, flags, KR5Map::kKindKR5Fuel, 209, kMem | base, kMem | (base + 196), kMem | (base + 0x1000), 63);
}

// A one-position map with hand-made fuel tables only. Tests that compare structures first pass it
// through Restructure, so that they start from a layout the model itself has built.
std::unique_ptr<KR5Map> BasicMap()
{
    auto map = std::make_unique<KR5Map>();
    SetEngine(*map);
    AddPosition(*map, 1, 0x100, 3, {500, 1000, 1500, 2000});
    EXPECT_TRUE(map->LinkTablesByAddress());
    map->notes = {"first", "", "third"};
    map->BuildPositionNodes("0");
    return map;
}

// Two positions that differ in both cells and rpm range (500 to 2000 against 1000 to 2500), so
// that mixing them up or changing the wrong one is noticed. The note of position n is notes[n -
// 1].
std::unique_ptr<KR5Map> TwoPositionMap()
{
    auto map = std::make_unique<KR5Map>();
    SetEngine(*map);
    AddPosition(*map, 1, 0x100, 3, {500, 1000, 1500, 2000});
    AddPosition(*map, 2, 0x300, 9, {1000, 1500, 2000, 2500});
    EXPECT_TRUE(map->LinkTablesByAddress());
    map->notes = {"first position", "second position", "third"};
    map->BuildPositionNodes("0");
    return map;
}

// The three splits are codes made of two bits: 1 for per cylinder, 2 for per gear, 3 for both, 0
// for basic. The rpm step is a plain number of rpm.
TableCoverage Record(uint32_t f, uint32_t g, uint32_t a, uint32_t rpm)
{
    TableCoverage r;
    r.fuelSplit = f;
    r.ignitionSplit = g;
    r.targetSplit = a;
    r.rpmStep = rpm;
    return r;
}

// Gives both records with only byte 4 set and the rest zero. In the configuration byte the tests
// switch bit 0x40, the closed-loop trim bit; the tuning byte decides which structures go with it.
advdem::DeviceRecords Records(uint8_t configByte4, uint8_t tuningByte4)
{
    advdem::DeviceRecords r;
    advdem::DeviceConfig config{};
    config[4] = configByte4;
    advdem::TuningRecord tuning{};
    tuning[4] = tuningByte4;
    r.config = config;
    r.tuning = tuning;
    return r;
}

// What a table header keeps of a map's structure (addresses aside).
std::vector<std::array<int, 5>> Shape(const KR5Map &map)
{
    std::vector<std::array<int, 5>> out;
    // A table with no x axis counts as -1, so a lost link appears as a difference in shape instead
    // of being read through a null pointer.
    for (const auto &t : map.tables)
        out.push_back({t->header.flags, t->header.kind, t->header.subKind, t->header.valueChannel,
                       t->xAxis ? t->xAxis->count : -1});
    return out;
}

// The reverse of AddAxis: 0xF4 and 0x01 give 0xF4 | 0x100, which is 500. It returns a copy, so the
// result can still be compared after the map has been rebuilt.
std::vector<uint16_t> AxisValues(const axisInfo_t &axis)
{
    std::vector<uint16_t> out;
    for (int i = 0; i < axis.count; ++i)
        out.push_back(static_cast<uint16_t>(axis.values[2 * i] | axis.values[2 * i + 1] << 8));
    return out;
}

// Copies the first 64 cells of each linked table in a position, in table order. A block shared by
// two tables appears twice, so a change in the number of tables is noticed as well as a change in
// the cells.
std::vector<std::vector<uint8_t>> PositionCells(const KR5Map &map, int position)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto &t : map.tables)
        if (t->header.PositionNumber() == position && t->data)
            out.emplace_back(t->data->cells.begin(), t->data->cells.begin() + 64);
    return out;
}

} // namespace

TEST(AdvDemMapLists, OfferedStructuresFollowTheClosedLoopTrimConfiguration)
{
    using V = std::vector<uint32_t>;
    struct Case {
        uint8_t config4, tuning4;
        V fuel, ignition;
        std::optional<uint32_t> chosenFuel;
        V target;
    };
    // With bit 0x40 set, tuning byte 1 leaves the fuel codes without the cylinder bit (0 and 2),
    // and 2 leaves those with it (1 and 3). The target list then depends on the chosen fuel and
    // never splits further than it does: fuel 1 allows targets 0 and 1, while fuel 3 allows 0, 1
    // and 3.
    const Case cases[] = {
        {0x00, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, 3, {}}, // trim bit clear: every fuel structure, no target list
        {0x00, 1, {0, 1, 2, 3}, {0, 1, 2, 3}, 1, {0}},
        {0x40, 1, {0, 2}, {0, 1, 2, 3}, 0, {0}},
        {0x40, 1, {0, 2}, {0, 1, 2, 3}, 2, {0, 2}},
        {0x40, 2, {1, 3}, {0, 1, 2, 3}, 1, {0, 1}},
        {0x40, 2, {1, 3}, {0, 1, 2, 3}, 3, {0, 1, 3}},
        {0x40, 7, {}, {0, 1, 2, 3}, 0, {}},
        {0x40, 2, {1, 3}, {0, 1, 2, 3}, std::nullopt, {}}, // no fuel chosen: no target list
    };
    for (const Case &c : cases) {
        const advdem::DeviceRecords r = Records(c.config4, c.tuning4);
        EXPECT_EQ(advdem::FuelCodes(r), c.fuel) << int(c.config4) << "/" << int(c.tuning4);
        EXPECT_EQ(advdem::IgnitionCodes(r), c.ignition);
        EXPECT_EQ(advdem::TargetCodes(r, c.chosenFuel), c.target) << int(c.tuning4);
    }
    // Without both records (the controller answers both reads as not supported) nothing is offered.
    advdem::DeviceRecords configOnly = Records(0, 1);
    // One record alone is not enough: the configuration is still there, yet both lists must come
    // back empty.
    configOnly.tuning.reset();
    EXPECT_TRUE(advdem::FuelCodes(configOnly).empty());
    EXPECT_TRUE(advdem::IgnitionCodes(configOnly).empty());
    EXPECT_TRUE(advdem::FuelCodes({}).empty());
    // With no device at all the read must return without a configuration instead of using the null
    // pointer.
    EXPECT_TRUE(advdem::ReadDeviceRecords(nullptr).config == std::nullopt);
}

TEST(AdvDemMapModel, AdvancingThenDemotingGivesBackTheOriginalStructure)
{
    auto map = BasicMap();
    // The way back is measured against a layout Restructure made itself; the hand-made tables of
    // BasicMap need not match what it builds.
    ASSERT_TRUE(advdem::Restructure(map, Record(0, 0, 0, 500), std::nullopt)); // the module's basic layout
    auto original = map->GetTableCoverage();
    ASSERT_TRUE(original);
    // Shape and axis values are copied out here because the next Restructure puts a new map in
    // place of this one.
    const auto shape = Shape(*map);
    const auto rpm = AxisValues(*map->FindAxisByChannel(0xF00007));
    EXPECT_EQ(rpm, (std::vector<uint16_t>{500, 1000, 1500, 2000}));
    EXPECT_EQ(advdem::RpmResolution(*map), 500u);

    // Advanced: per cylinder and gear, at 250 rpm.
    ASSERT_TRUE(advdem::Restructure(map, Record(3, 3, 0, 250), std::nullopt));
    auto advanced = map->GetTableCoverage();
    ASSERT_TRUE(advanced);
    EXPECT_EQ(advanced->fuelSplit, 3u);
    EXPECT_EQ(advanced->ignitionSplit, 3u);
    EXPECT_EQ(advdem::RpmResolution(*map), 250u);
    EXPECT_GT(map->TableCount(), static_cast<int32_t>(shape.size()));
    // Halving the step puts one value between each pair of neighbours, inside the old range: four
    // values from 500 to 2000 become seven.
    EXPECT_EQ(AxisValues(*map->FindAxisByChannel(0xF00007)),
              (std::vector<uint16_t>{500, 750, 1000, 1250, 1500, 1750, 2000}));

    // Demoted again: the same record, the same tables, the same axis.
    ASSERT_TRUE(advdem::Restructure(map, Record(0, 0, 0, 500), std::nullopt));
    auto back = map->GetTableCoverage();
    ASSERT_TRUE(back);
    EXPECT_TRUE(advdem::SameStructure(*back, *original));
    EXPECT_EQ(Shape(*map), shape);
    // Going back to 500 rpm must drop exactly the values that were put in between, leaving the
    // four from the start.
    EXPECT_EQ(AxisValues(*map->FindAxisByChannel(0xF00007)), rpm);
    EXPECT_EQ(map->PosNodeCount(), 1);
    EXPECT_EQ(map->GetPositionNumber(0), 1);
}

TEST(AdvDemMapModel, AResolutionTheMapCannotTakeChangesNothing)
{
    auto map = BasicMap();
    const KR5Map *before = map.get();
    // The axis is spaced 500 rpm apart and a step of 300 is refused. The refusal must come before
    // the caller's map is replaced, which the pointer comparison below checks.
    EXPECT_FALSE(advdem::Restructure(map, Record(3, 0, 0, 300), std::nullopt));
    EXPECT_EQ(map.get(), before);
    EXPECT_EQ(advdem::RpmResolution(*map), 500u);
}

TEST(AdvDemMapModel, AChoiceOtherThanPosition1Or2ChangesNothingAndEditsNothing)
{
    // Covers values on both sides of the valid 1 and 2, zero and negative included; each must end
    // the run before the edit or the removal is called.
    for (int answer : {0, -1, 3}) {
        auto map = TwoPositionMap();
        const KR5Map *before = map.get();
        const auto shape = Shape(*map);
        int edits = 0;
        advdem::Operations ops;
        ops.chooseMap = [answer](int mode, KR5Map *) {
            EXPECT_EQ(mode, 1); // map select
            return answer;
        };
        ops.removePosition = [](std::unique_ptr<KR5Map> &, int) { ADD_FAILURE() << "nothing may be removed"; };
        // Counts the call and reports success, so a run that wrongly went on to edit would show
        // both in the count and in the result.
        const auto result = advdem::RunOnMap(map, ops, [&](std::unique_ptr<KR5Map> &, int) { return ++edits, true; });
        EXPECT_EQ(result, advdem::RunResult::Unchanged) << answer;
        EXPECT_EQ(edits, 0);
        EXPECT_EQ(map.get(), before);
        EXPECT_EQ(Shape(*map), shape);
    }
}

TEST(AdvDemMapModel, TheEditedPositionRejoinsInItsPlaceAndTheOtherStaysAsItWas)
{
    // Both positions are tried because the edited one has to be put back before the other in one
    // case and after it in the other.
    for (int chosen : {1, 2}) {
        auto map = TwoPositionMap();
        // Gives the other one of the pair: 3 - 1 is 2 and 3 - 2 is 1.
        const int other = 3 - chosen;
        const auto otherCells = PositionCells(*map, other);
        const std::string otherNote = map->notes[size_t(other - 1)];
        advdem::Operations ops;
        ops.chooseMap = [chosen](int, KR5Map *) { return chosen; };
        // Stands in for the removal: the map is split into a for position 1 and b for position 2,
        // and the half that was not asked for removal becomes the map.
        ops.removePosition = [](std::unique_ptr<KR5Map> &m, int position) {
            std::unique_ptr<KR5Map> a, b;
            m->SplitPositions(a, b);
            m = std::move(position == 1 ? b : a);
        };
        int editedPosition = 0;
        // The edit gets a working map holding just the chosen position, so Restructure cannot
        // reach the other one. The rpm step stays at 500; only the fuel split changes.
        const auto result = advdem::RunOnMap(map, ops, [&](std::unique_ptr<KR5Map> &working, int position) {
            editedPosition = position;
            EXPECT_EQ(working->PosNodeCount(), 1);
            return advdem::Restructure(working, Record(1, 0, 0, 500), std::nullopt);
        });
        ASSERT_EQ(result, advdem::RunResult::Changed) << chosen;
        EXPECT_EQ(editedPosition, chosen);
        ASSERT_EQ(map->PosNodeCount(), 2);
        EXPECT_EQ(map->GetPositionNumber(0), 1);
        EXPECT_EQ(map->GetPositionNumber(1), 2);
        EXPECT_EQ(PositionCells(*map, other), otherCells) << "the other position was touched";
        EXPECT_EQ(map->notes[size_t(other - 1)], otherNote);
        std::unique_ptr<KR5Map> edited;
        // The position is taken out alone so that its coverage can be read without the other
        // position, which is still basic.
        map->ExtractPosition(edited, chosen);
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->GetTableCoverage()->fuelSplit, 1u);
    }
}

TEST(AdvDemMapModel, APositionThatCannotBeTakenOutLeavesTheMapWhole)
{
    // Used to lose a position: the caller's map was reduced before the join.
    auto map = TwoPositionMap();
    const KR5Map *before = map.get();
    advdem::Operations ops;
    ops.chooseMap = [](int, KR5Map *) { return 2; };
    // The map keeps both positions, so the edited one has no free place to return to. The run must
    // report NotJoined and leave the caller with the same map object.
    ops.removePosition = [](std::unique_ptr<KR5Map> &, int) {}; // takes nothing out
    // The edit is the same one that succeeds in the test above, so the result here comes from the
    // join and not from the rebuild.
    const auto result = advdem::RunOnMap(
        map, ops, [](std::unique_ptr<KR5Map> &w, int) { return advdem::Restructure(w, Record(1, 0, 0, 500), {}); });
    EXPECT_EQ(result, advdem::RunResult::NotJoined);
    EXPECT_EQ(map.get(), before);
    EXPECT_EQ(map->PosNodeCount(), 2);
}

// ---------------------------------------------------------------- the dialog

namespace {

// A tuning module that answers its two records from memory.
class RecordDevice : public DeviceBaseKR5 {
public:
    // Sets the connected and verified flags by hand, so the dialog can treat this as a live module
    // without any hardware. Only byte 4 of each record differs from zero.
    RecordDevice(uint8_t config4, uint8_t tuning4, bool ignition = true) : m_ignition(ignition)
    {
        m_connected = 1;
        m_verified = 1;
        m_deviceType = 2;
        config[4] = config4;
        tuning[4] = tuning4;
    }
    // Copies all 48 bytes, so the caller's buffer must be at least that long; 0 is returned as
    // success. The count lets a test see that the dialog reads the configuration more than once.
    uint16_t ReadOptionConfig(uint8_t *buffer) override
    {
        ++configReads;
        std::copy(config.begin(), config.end(), buffer);
        return 0;
    }
    uint16_t ReadMapRecord(uint8_t *buffer) override
    {
        std::copy(tuning.begin(), tuning.end(), buffer);
        return 0;
    }
    // Decides whether the dialog shows its ignition list: with false, the closed-loop test finds
    // that list hidden.
    bool HasSecondPositionKind(const uint8_t *) override { return m_ignition; }

    std::array<uint8_t, 48> config{};
    std::array<uint8_t, 15> tuning{};
    int configReads = 0;

private:
    bool m_ignition;
};

// Acts on the dialog once it is shown modally, then leaves it to the test's
// next steps; every message box goes to the hook.
class AdvDemDialogTest : public ::testing::Test {
protected:
    // Puts a hook in place of real message boxes, which would otherwise wait for a user. Each box
    // is kept as caption, a bar and text, and is answered from the front of answers. With no
    // answer left it gets IDNO, so an unexpected box cannot hang the test but still shows up in
    // boxes.
    void SetUp() override
    {
        previous = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            if (answers.empty())
                return IDNO;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    // The hook holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { SetMessageBoxHook(previous); }

    // Runs `act` on the dialog as soon as it is on screen.
    void WhenShown(std::function<void(TFormAdvDemMap &)> act)
    {
        // Call this before Run: the zero timer fires only once an event loop turns, which is the
        // dialog's own while Run blocks. The action is copied into the timer, but the locals a
        // test captures by reference must live until Run returns.
        QTimer::singleShot(0, [act] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TFormAdvDemMap *>(w); form && form->isVisible()) {
                    act(*form);
                    return;
                }
            ADD_FAILURE() << "the dialog is not shown";
        });
    }

    // Picks an entry as a user would. Setting the index from code does not make a combo box emit
    // activated, so the signal is sent by hand; without it a handler on activated would not run. A
    // missing entry fails the test and leaves the combo as it was, but the caller carries on.
    static void Choose(QComboBox *combo, const QString &text)
    {
        const int at = combo->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        combo->setCurrentIndex(at);
        Q_EMIT combo->activated(at);
    }

    static std::vector<std::string> Items(const QComboBox *combo)
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo->count(); ++i)
            out.push_back(combo->itemText(i).toStdString());
        return out;
    }

    MessageBoxHook previous;
    std::vector<std::string> boxes;
    // Used up from the front, so list the answers in the order the boxes appear, and set them
    // before the click that opens the first one.
    std::vector<int> answers;
};

} // namespace

TEST_F(AdvDemDialogTest, AdvancingASingleMapAsksToSaveThenRebuildsItWhateverTheAnswer)
{
    // The plain pointer is kept so that configReads can be read after the run, while the dialog
    // still holds the device.
    auto *device = new RecordDevice(0x00, 1);
    TFormAdvDemMap dialog;
    dialog.device = SmartPointer<DeviceBaseKR5>(device);
    int saved = 0;
    dialog.operations.saveMap = [&](KR5Map &) { ++saved; };
    auto map = BasicMap();
    const KR5Map *before = map.get();
    // Starts with the value the test rejects, so the check after the run also fails if the action
    // was never carried out.
    bool targetRowShown = true;
    WhenShown([&](TFormAdvDemMap &form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Advance/Demote Map "); // one position: no number
        EXPECT_EQ(form.ComboBoxRPMRes->currentText().toStdString(), "500");
        EXPECT_EQ(form.ComboBoxFuelTbls->currentText().toStdString(), "Basic");
        EXPECT_EQ(Items(form.ComboBoxFuelTbls),
                  (std::vector<std::string>{"Basic", "Cylinder Advanced", "Gear Advanced", "Cylinder & Gear Advanced"}));
        targetRowShown = form.TargetRowShown();
        EXPECT_TRUE(form.ButtonOK->isEnabled());
        Choose(form.ComboBoxFuelTbls, QStringLiteral("Cylinder & Gear Advanced"));
        Choose(form.ComboBoxRPMRes, QStringLiteral("250"));
        // A picture is written only when a directory for it has been given; the test's outcome
        // does not depend on it.
        if (const char *png = hxrtest::PngDir())
            form.grab().save(QString::fromLocal8Bit(png) + QStringLiteral("/advdem_dialog.png"));
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    });
    answers = {IDNO}; // no saving first
    // Returns only after the dialog has closed, so everything the action noted can be checked from
    // here on.
    dialog.Run(map);

    EXPECT_FALSE(targetRowShown) << "the closed-loop trim bit is clear";
    EXPECT_EQ(boxes, (std::vector<std::string>{"Warning - Overwrite Current Map?|These changes will overwrite the "
                                               "current map.\nWould you like to save it before the changes?"}));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_TRUE(dialog.changed);
    EXPECT_TRUE(dialog.rebuilt);
    EXPECT_NE(map.get(), before);
    EXPECT_EQ(map->GetTableCoverage()->fuelSplit, 3u);
    EXPECT_EQ(advdem::RpmResolution(*map), 250u);
    EXPECT_GE(device->configReads, 2) << "the configuration is read again before the rebuild";
}

TEST_F(AdvDemDialogTest, ThePositionChosenOfTwoIsNamedInTheCaptionAndRejoinsBesideTheUntouchedPosition1)
{
    TFormAdvDemMap dialog;
    dialog.device = SmartPointer<DeviceBaseKR5>(new RecordDevice(0x00, 1));
    // Picks position 2 for the map select mode and answers 0, no position, for any other mode.
    dialog.operations.chooseMap = [](int mode, KR5Map *) { return mode == 1 ? 2 : 0; };
    dialog.operations.removePosition = [](std::unique_ptr<KR5Map> &m, int position) {
        std::unique_ptr<KR5Map> a, b;
        m->SplitPositions(a, b);
        m = std::move(position == 1 ? b : a);
    };
    auto map = TwoPositionMap();
    const auto position1 = PositionCells(*map, 1);
    std::string caption;
    WhenShown([&](TFormAdvDemMap &form) {
        caption = form.windowTitle().toStdString();
        Choose(form.ComboBoxFuelTbls, QStringLiteral("Gear Advanced"));
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    });
    answers = {IDNO};
    dialog.Run(map);
    EXPECT_EQ(caption, "Advance/Demote Map 2");
    EXPECT_EQ(dialog.Tag, 1);
    ASSERT_EQ(map->PosNodeCount(), 2);
    // The cells were copied before the run, so this compares position 1 with its state before the
    // split and the join.
    EXPECT_EQ(PositionCells(*map, 1), position1);
    std::unique_ptr<KR5Map> second;
    map->ExtractPosition(second, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetTableCoverage()->fuelSplit, 2u);
}

TEST_F(AdvDemDialogTest, TheSameStructureChangesNothingAndAsksNothing)
{
    TFormAdvDemMap dialog;
    dialog.device = SmartPointer<DeviceBaseKR5>(new RecordDevice(0x00, 1));
    auto map = BasicMap();
    // Brings the map into the layout the dialog's first selection describes; otherwise OK might
    // find a difference and rebuild.
    ASSERT_TRUE(advdem::Restructure(map, Record(0, 0, 0, 500), std::nullopt));
    const KR5Map *before = map.get();
    WhenShown([](TFormAdvDemMap &form) { QTest::mouseClick(form.ButtonOK, Qt::LeftButton); });
    dialog.Run(map);
    EXPECT_TRUE(boxes.empty());
    // Accepting and changing are kept apart: Tag is 1 because OK was clicked, while changed and
    // rebuilt stay false and the map object is the same.
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_FALSE(dialog.changed);
    EXPECT_FALSE(dialog.rebuilt);
    EXPECT_EQ(map.get(), before);
}

TEST_F(AdvDemDialogTest, WithoutTheDeviceRecordsNothingIsOfferedAndOnlyCancelEnds)
{
    struct Case {
        const char *name;
        RecordDevice *device;
    };
    const Case cases[] = {
        {"no device", nullptr},
        {"tuning record byte 4 is 0", new RecordDevice(0x00, 0)}, // no target item: OK stays disabled
    };
    for (const Case &c : cases) {
        TFormAdvDemMap dialog;
        dialog.device = SmartPointer<DeviceBaseKR5>(c.device);
        auto map = BasicMap();
        const KR5Map *before = map.get();
        WhenShown([&](TFormAdvDemMap &form) {
            EXPECT_FALSE(form.ButtonOK->isEnabled()) << c.name;
            // OK is disabled, so Cancel has to end the modal run; without this click the test
            // would wait in Run.
            QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
        });
        dialog.Run(map);
        EXPECT_EQ(dialog.Tag, 0) << c.name;
        EXPECT_EQ(map.get(), before);
    }
}

TEST_F(AdvDemDialogTest, ClosedLoopTrimOnShowsTheTargetRowAndKeepsTheTargetChoiceAcrossFuelChanges)
{
    // Bit 0x40 with tuning byte 2 offers only fuel codes 1 and 3. The map made basic below has
    // code 0, so the fuel list starts with nothing selected and OK stays disabled until choices
    // are made.
    auto *device = new RecordDevice(0x40, 2, false);
    TFormAdvDemMap dialog;
    dialog.device = SmartPointer<DeviceBaseKR5>(device);
    auto map = BasicMap();
    map->mapRecord[4] = 2; // the map's closed-loop mode: per cylinder
    ASSERT_TRUE(advdem::Restructure(map, Record(0, 0, 0, 500), std::nullopt));
    bool shown = false, ignitionShown = true, okOpen = false;
    std::string fuelShown;
    WhenShown([&](TFormAdvDemMap &form) {
        shown = form.TargetRowShown();
        ignitionShown = form.ComboBoxIgnTbls->isVisible();
        // The map's basic fuel tables are not offered on this configuration.
        fuelShown = form.ComboBoxFuelTbls->placeholderText().toStdString();
        EXPECT_EQ(form.ComboBoxFuelTbls->currentIndex(), -1);
        EXPECT_FALSE(form.ButtonOK->isEnabled());
        if (const char *png = hxrtest::PngDir())
            form.grab().save(QString::fromLocal8Bit(png) + QStringLiteral("/advdem_dialog_looptrim.png"));
        Choose(form.ComboBoxFuelTbls, QStringLiteral("Cylinder Advanced"));
        Choose(form.ComboBoxTargetAFRTbls, QStringLiteral("Cylinder Advanced"));
        // Going from fuel code 1 to 3 changes the target list from 0 and 1 to 0, 1 and 3. Code 1
        // is in both, so the earlier choice must survive the refill.
        Choose(form.ComboBoxFuelTbls, QStringLiteral("Cylinder & Gear Advanced"));
        EXPECT_EQ(form.ComboBoxTargetAFRTbls->currentText().toStdString(), "Cylinder Advanced");
        answers = {IDNO};
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        // If OK did not close the dialog, Cancel does, so that a failure shows in the checks below
        // and not as a test that hangs.
        okOpen = form.ModalResult() == mrNone;
        if (okOpen)
            QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    });
    dialog.Run(map);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ignitionShown);
    EXPECT_EQ(fuelShown, "Invalid");
    // Fuel per cylinder and gear already has the cylinder bit: the overwrite
    // question is the only one, and No to it still rebuilds the map.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find('|')), "Warning - Overwrite Current Map?");
    EXPECT_FALSE(okOpen);
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_EQ(map->GetTableCoverage()->fuelSplit, 3u);
    EXPECT_EQ(map->GetTableCoverage()->targetSplit, 1u);
}

TEST_F(AdvDemDialogTest, ATargetPerCylinderOverBasicFuelAsksFirstNoKeepsTheDialogOpenYesAdvancesTheFuel)
{
    // The lists never pair them; a target item beyond the list (as a future
    // record byte could give) is what the question guards against.
    for (const int answer : {IDNO, IDYES}) {
        // Both answers run within one fixture, so the boxes of the first round must not be counted
        // in the second.
        boxes.clear();
        TFormAdvDemMap dialog;
        dialog.device = SmartPointer<DeviceBaseKR5>(new RecordDevice(0x40, 1));
        auto map = BasicMap();
        map->mapRecord[4] = 1;
        ASSERT_TRUE(advdem::Restructure(map, Record(0, 0, 0, 500), std::nullopt));
        bool stayedOpen = false;
        WhenShown([&](TFormAdvDemMap &form) {
            // Tuning byte 1 with basic fuel offers target code 0 only, so the item for code 1 is
            // added by hand, with its code as the item's data.
            form.ComboBoxTargetAFRTbls->addItem(QStringLiteral("Cylinder Advanced"), 1u);
            Choose(form.ComboBoxTargetAFRTbls, QStringLiteral("Cylinder Advanced"));
            // The first answer goes to the question about the fuel tables, the second to the
            // overwrite question, which comes up only after Yes.
            answers = {answer, IDNO};
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
            stayedOpen = form.ModalResult() == mrNone;
            if (stayedOpen)
                QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
        });
        dialog.Run(map);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0], "Warning - Incompatible Map Structure|The target A/F tables are cylinder advanced.\nThe "
                            "fuel tables must also be cylinder advanced.\nDo you want to cylinder advance the fuel "
                            "tables?");
        // No must end the attempt before the overwrite question, hence a single box, and Tag stays
        // 0 after the Cancel. Yes raises the fuel from code 0 to 1, matching the target.
        if (answer == IDNO) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(dialog.Tag, 0);
        } else {
            EXPECT_FALSE(stayedOpen);
            EXPECT_EQ(dialog.Tag, 1);
            EXPECT_EQ(map->GetTableCoverage()->fuelSplit, 1u);
        }
    }
}

// ---------------------------------------------------------------- the editor's action

TEST_F(AdvDemDialogTest, AnAcceptedAdvanceMarksTheEditorsMapChangedAndItsLayoutAsDifferingFromTheDevice)
{
    const std::string savedSettings = std::getenv("HXR_SETTINGS_DIR") ? std::getenv("HXR_SETTINGS_DIR") : "";
    // Points the settings at a fresh directory before the editor is built, so that its work stays
    // apart from the user's own settings.
    setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("advdemset").c_str(), 1);
    {
        TFormTBMain editor(nullptr);
        editor.ActionViewBikeExecute();
        editor.device = SmartPointer<DeviceBaseKR5>(new RecordDevice(0x00, 1));
        editor.map = BasicMap();
        editor.RefreshTableTree();
        ASSERT_NE(editor.currentTable, nullptr);
        // Cleared after the map has been set up, so that a mark found later can only come from the
        // action.
        editor.mapChanged = false;
        editor.layoutChanged = {};
        // The action is on the grid's pop-up menu in this presentation.
        EXPECT_TRUE(editor.ActTuneConfiguration->isVisible());
        EXPECT_TRUE(editor.ActTuneConfiguration->isEnabled());
        EXPECT_EQ(editor.ActTuneConfiguration->text().toStdString(), "Advance/Demote Map");
        EXPECT_TRUE(editor.PopupMenu1->actions().contains(editor.ActTuneConfiguration));
        ASSERT_NE(editor.findChild<QAction *>(QStringLiteral("ActionRecoverRLX")), nullptr);

        // Cancelled: nothing marked.
        WhenShown([](TFormAdvDemMap &form) { QTest::mouseClick(form.ButtonCancel, Qt::LeftButton); });
        // The trigger runs the dialog modally and returns once it is closed, so the marks can be
        // checked straight after it.
        editor.ActTuneConfiguration->trigger();
        EXPECT_FALSE(editor.mapChanged);
        EXPECT_EQ(editor.layoutChanged, (std::array<bool, 4>{}));

        answers = {IDNO};
        WhenShown([](TFormAdvDemMap &form) {
            Choose(form.ComboBoxFuelTbls, QStringLiteral("Cylinder Advanced"));
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        });
        editor.ActTuneConfiguration->trigger();
        EXPECT_TRUE(editor.mapChanged);
        EXPECT_TRUE(editor.layoutChanged[0] && editor.layoutChanged[1] && editor.layoutChanged[2]);
        EXPECT_EQ(editor.map->GetTableCoverage()->fuelSplit, 1u);
        // The tree and the grid show the new map's tables.
        ASSERT_NE(editor.currentTable, nullptr);
        // The rebuild replaces the map and its tables, so the editor's current table must be one
        // of the new map's; a pointer kept from the old map would not be found here.
        bool inNewMap = false;
        for (const auto &t : editor.map->tables)
            inNewMap = inNewMap || t.get() == editor.currentTable;
        EXPECT_TRUE(inNewMap);
    }
    // Placed after the inner block so that the editor is destroyed while the temporary directory
    // is still set.
    setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
}
