// The map editor's transfers and map files on the simulated fuel devices,
// each carrying its demo map: Send Map as a cell write and as a full write,
// the map type check, the trims before and around a send, saving and opening
// map files, and the messages that must not change the map.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "core/AppMessages.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/tuning/CellLeaving.h"
#include "tuning/AdvDemMapModel.h"
#include "tuning/TFormAdvDemMap.h"
#include "tuning/TFormLooptrimApplyTrims.h"
#include "tuning/TFormMapPositionSelect.h"
#include "tuning/TFormTBMain.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMem = 0x80000000u;

struct Box {
    std::string caption, text;
};

// Every table's header, axes and cells as the user sees them.
struct MapPicture {
    std::vector<std::vector<double>> cells;
    std::vector<std::vector<double>> axes;
    std::vector<int> kinds;
    std::string note;
    bool operator==(const MapPicture &) const = default;
};

MapPicture Picture(const KR5Map &map)
{
    MapPicture p;
    for (const std::unique_ptr<KR5Table> &t : map.tables) {
        p.kinds.push_back(t->header.kind);
        std::vector<double> cells, axis;
        if (!t->xAxis || !t->data)
            continue;
        const int rows = t->yAxis == &map.defaultAxis ? 1 : t->yAxis->count;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < t->xAxis->count; ++c)
                cells.push_back(GetTableCellValue(map, *t, r, c));
        for (int i = 0; i < t->xAxis->count; ++i)
            axis.push_back(DecodeChannelValue(map, *t->xAxis, i, false));
        p.cells.push_back(cells);
        p.axes.push_back(axis);
    }
    p.note = map.notes[0];
    return p;
}

class MapTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedApp = Env("HXR_APP_DIR");
        savedSettings = Env("HXR_SETTINGS_DIR");
        folder = hxrtest::MakeTempDir("maptransfer");
        setenv("HXR_APP_DIR", (folder / "app").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", (folder / "settings").c_str(), 1);
        std::filesystem::create_directories(folder / "app");
        SetHidBackend(&bus);
        SetFuelModuleUI(&ui);
        previousHook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back({std::string(caption), std::string(text)});
            if (onBox)
                onBox(boxes.back());
            return answer;
        });
    }

    void TearDown() override
    {
        Close();
        SetMessageBoxHook(previousHook);
        SetFuelModuleUI(nullptr);
        SetHidBackend(nullptr);
        setenv("HXR_APP_DIR", savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
    }

    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }

    // Plugs the one model in (changed by `prepare` before the editor sees
    // it) and opens the editor, which reads the map.
    TFormTBMain &Open(const char *choice, const std::function<void(SimulatedFuelDevice &)> &prepare = {})
    {
        setenv("HXR_SIM_FUEL", choice, 1);
        AddSimulatedFuelDevices(bus);
        unsetenv("HXR_SIM_FUEL");
        sim = std::string(choice) == "controller" ? GetSimulatedController() : GetSimulatedTuningModule();
        if (prepare)
            prepare(*sim);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5AutoFactory());
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5MotoFactory());
        core->GetHardwareManager()->ScanHIDDevices();
        editor = std::make_unique<TFormTBMain>(nullptr);
        editor->resize(1200, 760);
        editor->show();
        QApplication::processEvents();
        return *editor;
    }

    void Close()
    {
        if (editor)
            editor->mapChanged = false;
        editor.reset();
        if (core)
            core->Destroy();
        core.reset();
        SetCore(nullptr);
        RemoveSimulatedFuelDevices();
        sim = nullptr;
        boxes.clear();
    }

    // The device's whole storage, to see what a write changed.
    Bytes Storage() const
    {
        Bytes all = sim->Ram(0, SimulatedFuelDevice::kRamBytes);
        const Bytes flash = sim->Flash(0, SimulatedFuelDevice::kFlashBytes);
        all.insert(all.end(), flash.begin(), flash.end());
        return all;
    }

    // The storage once the host's own writes have stopped: after connecting,
    // and when the editor first uses its channels, the host rewrites its
    // channel enables on its own task, which is no part of what a transfer
    // changes.
    Bytes SettledStorage() const
    {
        Bytes now = Storage();
        for (int turn = 0; turn < 20; ++turn) {
            hxrtest::WaitFor([] { return false; }, 300);
            Bytes later = Storage();
            if (later == now)
                break;
            now = std::move(later);
        }
        return now;
    }

    // Device addresses (bit 31 for RAM) whose bytes differ.
    static std::vector<uint32_t> Changed(const Bytes &before, const Bytes &after)
    {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            if (before[i] != after[i])
                out.push_back(i < SimulatedFuelDevice::kRamBytes
                                  ? kMem | static_cast<uint32_t>(i)
                                  : static_cast<uint32_t>(i - SimulatedFuelDevice::kRamBytes));
        return out;
    }

    KR5Table *FirstOfKind(uint8_t kind) const
    {
        for (const std::unique_ptr<KR5Table> &t : editor->map->tables)
            if (t->header.kind == kind)
                return t.get();
        return nullptr;
    }

    double Cell(const KR5Table &t, int row, int col) const { return GetTableCellValue(*editor->map, t, row, col); }

    // Runs `act` on the visible dialog of type T once the event loop turns.
    template <typename T>
    static void WhenShown(std::function<void(T &)> act)
    {
        QTimer::singleShot(0, [act] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = dynamic_cast<T *>(w); dialog && dialog->isVisible()) {
                    act(*dialog);
                    return;
                }
        });
    }

    bool Boxed(const std::string &text) const
    {
        for (const Box &b : boxes)
            if (b.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    SimulatedHidBus bus;
    fuelhost::ScriptedUI ui;
    SimulatedFuelDevice *sim = nullptr;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFormTBMain> editor;
    std::vector<Box> boxes;
    std::function<void(const Box &)> onBox;
    int answer = IDNO;
    MessageBoxHook previousHook;
    std::string savedApp, savedSettings;
    std::filesystem::path folder;
};

// The tuning module's option record (byte 4: bit 0 the map switch, bit 0x40
// Looptrim); the simulated module enables both.
void ModuleOptions(SimulatedFuelDevice &d, uint8_t enables)
{
    if (d.ApplicationProductID() == 0x0502)
        d.SetRam(0x1404, {enables});
}
// One map position and no closed-loop trims.
void SinglePosition(SimulatedFuelDevice &d) { ModuleOptions(d, 0x30); }

struct DeviceCase {
    const char *choice;
    const char *label;
    uint8_t fuelKind;
    uint32_t fuelCells; // device address of the first fuel table's cells
    uint32_t cellBytes;
    uint32_t rowLength;
};
const DeviceCase kDevices[] = {{"controller", "RLX", KR5Map::kKindRLXFuel, kMem | 0x0000, 2, 12},
                               {"tuning", "KR5", KR5Map::kKindKR5Fuel, kMem | 0x9000, 1, 11}};

// On both devices' grids Enter used to store the typed value and open the
// cell's editor again with its text selected; Down moved on with the keys in
// the table tree, so the value typed next was lost; a click elsewhere or Send
// Map from the tool bar left the value unstored. Every way out of a cell now
// stores it once, in that cell, and Send Map sends it once.
TEST_F(MapTransferTest, EveryWayOutOfATypedCellStoresItOnceInThatCell)
{
    for (const DeviceCase &c : kDevices) {
        SCOPED_TRACE(c.choice);
        TFormTBMain &e = Open(c.choice, SinglePosition);
        KR5Table *fuel = FirstOfKind(c.fuelKind);
        ASSERT_NE(fuel, nullptr);
        ASSERT_EQ(e.currentTable, fuel);
        celltest::CheckEveryWayOutOfACell(e, *sim, [&](int r, int col) { return Cell(*fuel, r, col); }, "7");
        // What the device took: the map read back holds the typed value
        // (the edits are not in a file, which Get Map would ask about first).
        e.mapChanged = false;
        e.ActionGetMap->trigger();
        QApplication::processEvents();
        KR5Table *read = FirstOfKind(c.fuelKind);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Cell(*read, 1, 1), 7.0);
        EXPECT_TRUE(boxes.empty()) << boxes.front().caption << ": " << boxes.front().text;
        Close();
    }
}

// With the controller and the tuning module both plugged in the editor asked
// "More than one ..." again at every acknowledgement and could not be used.
TEST_F(MapTransferTest, TwoFuelDevicesGiveOneWarningAndTheOneLeftIsUsedAfterARemoval)
{
    TFormTBMain &e = Open("both");
    auto warnings = [this] {
        int n = 0;
        for (const Box &b : boxes)
            n += b.text.find("More than one") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Not connected");
    EXPECT_FALSE(e.DeviceReady());
    // A later look (another arrival) while both are there asks nothing more.
    WindowMessage arrived{WM_USB_DEVICE_ARRIVED, TFormTBMain::kVendorID, TFormTBMain::kProductKR5, {}};
    e.WndProc(arrived);
    EXPECT_EQ(warnings(), 1);

    GetSimulatedTuningModule()->Unplug();
    sim = GetSimulatedController();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return e.DeviceReady(); }, 60000));
    EXPECT_NE(e.StatusPanels[0]->text().toStdString(), "Status: Not connected");
    EXPECT_EQ(warnings(), 1);
}

TEST_F(MapTransferTest, OneEditedCellIsAllThatACellWriteChangesOnTheDevice)
{
    for (const DeviceCase &c : kDevices) {
        SCOPED_TRACE(c.choice);
        TFormTBMain &e = Open(c.choice, SinglePosition);
        ASSERT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
        KR5Table *fuel = FirstOfKind(c.fuelKind);
        ASSERT_NE(fuel, nullptr);
        ASSERT_EQ(e.currentTable, fuel);
        const double was = Cell(*fuel, 2, 3);
        ASSERT_TRUE(e.StoreCell(3, 4, was + 5));
        const Bytes before = SettledStorage();
        e.ActionSendMap->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(boxes.empty()) << boxes.front().caption << ": " << boxes.front().text;
        std::vector<uint32_t> expected;
        for (uint32_t b = 0; b < c.cellBytes; ++b)
            expected.push_back(c.fuelCells + (2 * c.rowLength + 3) * c.cellBytes + b);
        std::vector<uint32_t> changed = Changed(before, Storage());
        // A two-byte cell whose high byte stays the same changes one byte.
        if (changed.size() == 1 && c.cellBytes == 2)
            expected.resize(1);
        EXPECT_EQ(changed, expected);
        EXPECT_EQ(e.layoutChanged, (std::array<bool, 4>{}));
        Close();
    }
}

TEST_F(MapTransferTest, AChangedLayoutIsWrittenWholeAndReadsBackTheSame)
{
    for (const DeviceCase &c : kDevices) {
        SCOPED_TRACE(c.choice);
        TFormTBMain &e = Open(c.choice, SinglePosition);
        KR5Table *fuel = FirstOfKind(c.fuelKind);
        ASSERT_NE(fuel, nullptr);
        ASSERT_TRUE(e.StoreCell(1, 1, Cell(*fuel, 0, 0) - 2));
        // As a changed axis in the table properties marks it.
        e.layoutChanged[2] = true;
        const MapPicture sent = Picture(*e.map);
        sim->ClearJournal();
        // Whatever position question comes, the map goes to position 1.
        WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) { d.btnPosition1->click(); });
        e.ActionSendMap->trigger();
        sim->WaitForTransitions();
        // The controller is rewritten through its boot loader: the editor has
        // its device again only once the host has found the application back
        // on the bus, which takes the hardware manager's own tasks a moment.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return e.DeviceReady(); }, 30000));
        EXPECT_FALSE(Boxed("Failed sending map."));
        EXPECT_EQ(e.layoutChanged, (std::array<bool, 4>{}));
        // A full write rewrites the table headers, which a cell write never touches.
        const std::vector<uint16_t> commands = sim->JournalCommands();
        EXPECT_GT(commands.size(), 20u);

        // The device holds the open map: Get Map reads it back without
        // asking (neither does the controller's return after its rewrite),
        // and edits still unsaved stay so (the tuning module's own read after
        // its full write has already taken them as the device's).
        const bool unsaved = e.mapChanged;
        boxes.clear();
        e.ActionGetMap->trigger();
        EXPECT_TRUE(hxrtest::WaitFor(
            [&] { return e.StatusPanels[1]->text() == QLatin1String("Map received successfully."); }, 20000));
        EXPECT_FALSE(Boxed("Device Map is out of synch with open map.\r\nGet map from device now?"));
        EXPECT_TRUE(Picture(*e.map) == sent);
        EXPECT_EQ(e.mapChanged, unsaved);
        // The shown table is one of the map read now.
        bool found = false;
        for (const auto &t : e.map->tables)
            found = found || t.get() == e.currentTable;
        EXPECT_TRUE(found);
        Close();
    }
}

TEST_F(MapTransferTest, AMapOfAnotherTypeIsRefusedAndNothingIsWritten)
{
    for (const DeviceCase &c : kDevices) {
        SCOPED_TRACE(c.choice);
        TFormTBMain &e = Open(c.choice, SinglePosition);
        e.map->deviceInfoCode ^= 0x0101;
        ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
        const Bytes before = SettledStorage();
        e.ActionSendMap->trigger();
        QApplication::processEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_EQ(boxes[0].text, std::string("The opened map type does not match the current ") + c.label +
                                     "'s map type.\n\r\n\rYou are not allowed to send this map.");
        EXPECT_TRUE(Changed(before, Storage()).empty());
        Close();
    }
}

TEST_F(MapTransferTest, AnOutOfRangeCellStopsTheSendBeforeTheDeviceIsTouched)
{
    TFormTBMain &e = Open("tuning");
    e.StringGrid1->SetCell(2, 2, "400");
    const Bytes before = SettledStorage();
    e.ActionSendMap->trigger();
    e.ActionSendTable->trigger();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Some table values are out of range.");
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Some table values are out of range!");
    EXPECT_TRUE(Changed(before, Storage()).empty());
}

TEST_F(MapTransferTest, SendTableWritesTheShownTableAndGetTableReadsItBack)
{
    TFormTBMain &e = Open("controller");
    const double was = Cell(*e.currentTable, 0, 0);
    ASSERT_TRUE(e.StoreCell(1, 1, was + 3));
    const Bytes before = SettledStorage();
    e.ActionSendTable->trigger();
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Finished writing table data.");
    // Only the bytes of the cell (two at the table's first address).
    const std::vector<uint32_t> changed = Changed(before, Storage());
    EXPECT_FALSE(changed.empty());
    for (uint32_t a : changed)
        EXPECT_TRUE(a == (kMem | 0) || a == (kMem | 1)) << std::hex << a;
    ASSERT_TRUE(e.StoreCell(1, 1, was));
    e.ActionGetTable->trigger();
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Finished getting table data.");
    EXPECT_DOUBLE_EQ(Cell(*e.currentTable, 0, 0), was + 3);

    // With the layout changed a single table is never written.
    e.layoutChanged[2] = true;
    answer = IDNO;
    const Bytes unchanged = SettledStorage();
    e.ActionSendTable->trigger();
    EXPECT_TRUE(Boxed("Can't send table until the map is synchonized with the RLX."));
    EXPECT_TRUE(Changed(unchanged, Storage()).empty());
}

TEST_F(MapTransferTest, WhileAMapIsSentTheEditorIsDisabledAndTrimMessagesWait)
{
    // Trims on the controller: a WM_CLEAR_TRIMS would change and send the map.
    TFormTBMain &e = Open("controller", [](SimulatedFuelDevice &d) { d.SetRam(0x0C00, {50, 0, 30, 0}); });
    e.showSendConfirmation = true;
    bool actionsOff = false, gridOff = false, trimsKept = false, done = false;
    onBox = [&](const Box &b) {
        if (b.text != "Finished sending map." || done)
            return;
        done = true;
        actionsOff = !e.ActionGetMap->isEnabled() && !e.ActionSendMap->isEnabled() && !e.ActionOpenMap->isEnabled();
        gridOff = !e.StringGrid1->isEnabled();
        // The box lets pending messages run: this one must wait.
        SendMessage(e.Handle(), WM_CLEAR_TRIMS, 0, 0);
        trimsKept = e.HasTrims();
    };
    ASSERT_TRUE(e.HasTrims());
    e.ActionSendMap->trigger();
    EXPECT_TRUE(actionsOff);
    EXPECT_TRUE(gridOff);
    EXPECT_TRUE(trimsKept);
    // Afterwards everything is back, and the trims message has run: the
    // trims are cleared and that map was sent as well.
    EXPECT_TRUE(e.ActionGetMap->isEnabled());
    EXPECT_TRUE(e.StringGrid1->isEnabled());
    EXPECT_FALSE(e.HasTrims());
    EXPECT_EQ(sim->Ram(0x0C00, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(MapTransferTest, ApplyAllTrimsAddsTheTrimToTheFuelAndClearsIt)
{
    // Trims of 5.0 and 3.0 (tenths) over the first two rpm points.
    TFormTBMain &e = Open("controller", [](SimulatedFuelDevice &d) { d.SetRam(0x0C00, {50, 0, 30, 0}); });
    KR5Table *fuel = FirstOfKind(KR5Map::kKindRLXFuel);
    KR5Table *trim = FirstOfKind(KR5Map::kKindRLXTrim);
    ASSERT_NE(fuel, nullptr);
    ASSERT_NE(trim, nullptr);
    const double t0 = Cell(*trim, 0, 0), t1 = Cell(*trim, 0, 1);
    ASSERT_NE(t0, 0.0);
    const double f0 = Cell(*fuel, 0, 0), f1 = Cell(*fuel, 0, 1), f2 = Cell(*fuel, 0, 2);
    e.ActionApplyAllTrims->trigger();
    EXPECT_DOUBLE_EQ(Cell(*fuel, 0, 0), f0 + t0);
    EXPECT_DOUBLE_EQ(Cell(*fuel, 0, 1), f1 + t1);
    EXPECT_DOUBLE_EQ(Cell(*fuel, 0, 2), f2);
    EXPECT_EQ(Cell(*trim, 0, 0), 0.0);
    EXPECT_EQ(Cell(*trim, 0, 1), 0.0);
    EXPECT_FALSE(e.HasTrims());
    EXPECT_TRUE(e.mapChanged);
}

TEST_F(MapTransferTest, ApplySelectedTrimsKeepsTheTrimOfACellTheFuelRefused)
{
    TFormTBMain &e = Open("controller", [](SimulatedFuelDevice &d) {
        d.SetRam(0x0C00, {50, 0, 50, 0});
        // Fuel cell (row 1, column 2) at 299.0 %: adding 5 would pass the limit of 300.
        d.SetRam(0x0002, {0xAE, 0x0B});
    });
    KR5Table *fuel = FirstOfKind(KR5Map::kKindRLXFuel);
    KR5Table *trim = FirstOfKind(KR5Map::kKindRLXTrim);
    ASSERT_NE(trim, nullptr);
    const double f0 = Cell(*fuel, 0, 0), f1 = Cell(*fuel, 0, 1), t = Cell(*trim, 0, 0);
    ASSERT_GT(f1 + t, 300.0);
    e.currentTable = trim;
    e.ShowTable(trim);
    e.StringGrid1->setFocus();
    ASSERT_TRUE(e.StringGrid1->hasFocus());
    e.StringGrid1->SetSelection({1, 1, 2, 1});
    e.ActionApplySelectedTrims->trigger();
    EXPECT_DOUBLE_EQ(Cell(*fuel, 0, 0), f0 + t);
    EXPECT_EQ(Cell(*trim, 0, 0), 0.0);
    EXPECT_EQ(e.StringGrid1->GetCell(1, 1), "0");
    // Refused: the fuel cell as it was, the trim kept and shown.
    EXPECT_DOUBLE_EQ(Cell(*fuel, 0, 1), f1);
    EXPECT_DOUBLE_EQ(Cell(*trim, 0, 1), t);
    EXPECT_NE(e.StringGrid1->GetCell(2, 1), "0");
}

// The tuning module with a trim table beside each fuel table (value channel
// 82 below the fuel's): each trim is 10 %.
void AddModuleTrims(SimulatedFuelDevice &d)
{
    const auto header = [](uint8_t kind, uint8_t channel, uint32_t data) {
        Bytes b = {0x81, kind, 0x3F, channel};
        for (uint32_t v : {kMem | 0x8000u, kMem | 0x80C4u, kMem | data})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    // The demo map's headers at flash 0x8000 (its directory at 0x4000), its
    // tables of 11 x 28 cells every 0x200 bytes from 0x9000.
    Bytes headers = d.Flash(0x8000, 4 * 16);
    for (const Bytes &h : {header(KR5Map::kKindKR5Trim, 126, 0x9800), header(KR5Map::kKindKR5Trim, 127, 0x9A00)})
        headers.insert(headers.end(), h.begin(), h.end());
    d.SetFlash(0x8000, headers);
    d.SetFlash(0x4000, {6, 0, 0, 0, 0x00, 0x80, 0, 0});
    d.SetRam(0x9800, Bytes(11 * 28, 10));
    d.SetRam(0x9A00, Bytes(11 * 28, 10));
    // Fuel cells of +10 % and -10 % in the first table's first row.
    d.SetRam(0x9000, {110, 90});
}

TEST_F(MapTransferTest, AcceptingTheTrimsQuestionFoldsTheTrimsIntoTheFuelOnTheDevice)
{
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) {
        SinglePosition(d);
        AddModuleTrims(d);
    });
    ASSERT_EQ(e.map->TableCount(), 6);
    ASSERT_TRUE(e.HasTrims());
    answer = IDNO;
    QString shownText;
    WhenShown<TFormLooptrimApplyTrims>([&](TFormLooptrimApplyTrims &d) {
        shownText = d.statTxtApplyTrims->text();
        if (const char *dir = hxrtest::PngDir())
            d.grab().save(QString::fromLocal8Bit(dir) + "/apply-trims.png");
        d.btnAccept->click();
    });
    WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) { d.btnPosition1->click(); });
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Choose \"Accept\" to apply trims and send map.")));
    // ((1 + 0.10) x (1 + 0.10) - 1) x 100 = 21; ((1 + 0.10) x (1 - 0.10) - 1) x 100 = -1.
    EXPECT_EQ(sim->Ram(0x9000, 2), (Bytes{121, 99}));
    EXPECT_EQ(sim->Ram(0x9800, 4), (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(e.HasTrims());
}

TEST_F(MapTransferTest, ClearingInTheTrimsQuestionKeepsTheFuelAndZeroesTheTrims)
{
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) {
        SinglePosition(d);
        AddModuleTrims(d);
    });
    ASSERT_TRUE(e.HasTrims());
    // Closing the dialog other than by its buttons is "Clear".
    WhenShown<TFormLooptrimApplyTrims>([](TFormLooptrimApplyTrims &d) { d.close(); });
    WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) { d.btnPosition1->click(); });
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_EQ(sim->Ram(0x9000, 2), (Bytes{110, 90}));
    EXPECT_EQ(sim->Ram(0x9A00, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(MapTransferTest, ASavedMapOpensAgainAsTheSameMapAlsoWithItsExtensionInCapitals)
{
    for (const char *name : {"saved.k5m", "SAVED.K5M"}) {
        SCOPED_TRACE(name);
        TFormTBMain &e = Open("tuning", SinglePosition);
        ASSERT_TRUE(e.StoreCell(2, 2, Cell(*e.currentTable, 1, 1) + 4));
        const MapPicture saved = Picture(*e.map);
        const std::filesystem::path path = folder / name;
        e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString(path.string()); };
        e.ActionSaveMap->trigger();
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(e.mapChanged);
        // Edited after the save, then the file opened again.
        ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
        answer = IDNO;
        e.ChooseOpenFile = [&](const QString &) { return QString::fromStdString(path.string()); };
        e.ActionOpenMap->trigger();
        EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map-File loaded.");
        EXPECT_TRUE(Picture(*e.map) == saved);
        EXPECT_FALSE(e.mapChanged);
        EXPECT_EQ(e.layoutChanged, (std::array<bool, 4>{true, true, true, false}));
        ASSERT_NE(e.currentTable, nullptr);
        EXPECT_EQ(e.currentTable, FirstOfKind(KR5Map::kKindKR5Fuel));
        Close();
    }
}

TEST_F(MapTransferTest, ACorruptMapFileLeavesTheEditorsMapAsItWasAndSaysSo)
{
    TFormTBMain &e = Open("tuning");
    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
    const MapPicture before = Picture(*e.map);
    const KR5Map *kept = e.map.get();
    const std::filesystem::path good = folder / "good.k5m";
    ASSERT_EQ(e.map->SaveMapFile(good), 0);
    // A flipped byte in the middle: the checksum no longer matches.
    std::vector<char> bytes(std::filesystem::file_size(good));
    std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes[bytes.size() / 2] ^= 0x5A;
    const std::filesystem::path bad = folder / "bad.k5m";
    std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    answer = IDNO; // not saved first
    e.ChooseOpenFile = [&](const QString &) { return QString::fromStdString(bad.string()); };
    boxes.clear();
    e.ActionOpenMap->trigger();
    EXPECT_EQ(e.map.get(), kept);
    EXPECT_TRUE(Picture(*e.map) == before);
    EXPECT_TRUE(e.mapChanged);
    EXPECT_TRUE(Boxed("The open map is unchanged."));
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Failed loading map file.");

    // A save that cannot be written says so and leaves the map unsaved.
    boxes.clear();
    e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString((folder / "no" / "such.k5m").string()); };
    e.ActionSaveMap->trigger();
    EXPECT_TRUE(Boxed("The map could not be saved."));
    EXPECT_TRUE(e.mapChanged);
}

TEST_F(MapTransferTest, WithTheMapSwitchOnTheOpenMapGoesToTheChosenPositionBesideTheDevicesMap)
{
    // Map switch on, Looptrim off; the device holds one position.
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) { ModuleOptions(d, 0x31); });
    ASSERT_EQ(e.map->PosNodeCount(), 1);
    const double was = Cell(*e.currentTable, 0, 0);
    ASSERT_TRUE(e.StoreCell(1, 1, was + 7));
    int offered = -1;
    WhenShown<TFormMapPositionSelect>([&](TFormMapPositionSelect &d) {
        offered = d.position1Empty ? 0 : 1;
        if (const char *dir = hxrtest::PngDir())
            d.grab().save(QString::fromLocal8Bit(dir) + "/position-select-send.png");
        d.btnPosition2->click();
    });
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_EQ(offered, 1); // the device's map occupies position 1
    EXPECT_FALSE(Boxed("Failed sending map."));
    // Read back after the write: position 1 the device's map, position 2 the edited one.
    ASSERT_EQ(e.map->PosNodeCount(), 2);
    EXPECT_EQ(e.map->GetPositionNumber(1), 2);
    const KR5Table *first1 = nullptr, *first2 = nullptr;
    for (const auto &t : e.map->tables) {
        if (t->header.kind != KR5Map::kKindKR5Fuel)
            continue;
        if (t->header.PositionNumber() == 1 && !first1)
            first1 = t.get();
        if (t->header.PositionNumber() == 2 && !first2)
            first2 = t.get();
    }
    ASSERT_TRUE(first1 && first2);
    EXPECT_DOUBLE_EQ(Cell(*first1, 0, 0), was);
    EXPECT_DOUBLE_EQ(Cell(*first2, 0, 0), was + 7);
    bool bound = false;
    for (const auto &t : e.map->tables)
        bound = bound || t.get() == e.currentTable;
    EXPECT_TRUE(bound);

    // Saving a two-position map asks which map; that one is written as position 1.
    const std::filesystem::path path = folder / "second.k5m";
    e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString(path.string()); };
    WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) {
        EXPECT_TRUE(d.btnPosition1->isEnabled() && d.btnPosition2->isEnabled());
        d.btnPosition2->click();
    });
    e.ActionSaveMap->trigger();
    KR5Map saved;
    ASSERT_EQ(saved.LoadMapFile(path), 0);
    ASSERT_EQ(saved.PosNodeCount(), 1);
    EXPECT_EQ(saved.GetPositionNumber(0), 1);
    for (const auto &t : saved.tables)
        if (t->header.kind == KR5Map::kKindKR5Fuel) {
            EXPECT_DOUBLE_EQ(GetTableCellValue(saved, *t, 0, 0), was + 7);
            break;
        }
}

TEST_F(MapTransferTest, AddingTheLooptrimTablesBeforeASendWritesTheMapWhole)
{
    // Looptrim on, map switch off, the tuning record's Looptrim mode 1 (byte 4
    // of the record at RAM 0x3000); the demo map has no Looptrim tables.
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) {
        ModuleOptions(d, 0x70);
        d.SetRam(0x3004, {1});
    });
    ASSERT_FALSE(e.map->HasLooptrimTables());
    ASSERT_EQ(e.layoutChanged, (std::array<bool, 4>{}));
    answer = IDYES; // add the Looptrim tables (or save before converting: cancelled)
    e.ChooseSaveFile = [](const QString &) { return QString(); };
    sim->ClearJournal();
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_TRUE(Boxed("This map does not have looptrim tables and looptrim is enabled.") ||
                Boxed("Map being sent does not support Looptrim and Looptrim is enabled."));
    EXPECT_FALSE(Boxed("Failed sending map."));
    // Not a cell write into the old layout: the whole map went, and the
    // map read back afterwards has the Looptrim tables.
    EXPECT_GT(sim->JournalCommands().size(), 20u);
    EXPECT_TRUE(e.map->HasLooptrimTables());
    EXPECT_EQ(e.layoutChanged, (std::array<bool, 4>{}));
    bool bound = false;
    for (const auto &t : e.map->tables)
        bound = bound || t.get() == e.currentTable;
    EXPECT_TRUE(bound);
}

// The simulated tuning module kept fill bytes where its map record says how
// many target tables Looptrim keeps (byte 4: 1 or 2), and its engine-speed
// axis ran in uneven steps: Advance/Demote Map read "Invalid" fuel and target
// tables, no RPM resolution, and OK stayed disabled. It now opens on the
// module's own structure; a demoted ignition, advanced target tables and the
// finer resolution go to the module whole and read back from it.
TEST_F(MapTransferTest, AdvanceDemoteMapChangesTheSimulatedModulesMapOnTheDevice)
{
    // Looptrim on and the map switch off: a map switch would take the
    // Looptrim tables out of the map sent.
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) { ModuleOptions(d, 0x70); });
    ASSERT_EQ(e.map->PosNodeCount(), 1);
    const KR5Table *fuel = FirstOfKind(KR5Map::kKindKR5Fuel);
    ASSERT_NE(fuel, nullptr);
    // The full-throttle column of the first fuel table, 1000 to 14500 rpm.
    std::vector<double> column;
    for (int r = 0; r < 28; ++r)
        column.push_back(Cell(*fuel, r, 10));
    ASSERT_NE(column.front(), column.back());
    // The records a whole-map write must leave alone (configuration records
    // 9 to 16), and the map area's own start.
    const Bytes recordsBefore = sim->Ram(0x3400, 0x5020 - 0x3400);

    const auto choose = [](QComboBox *combo, const QString &text) {
        const int at = combo->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        combo->setCurrentIndex(at);
        Q_EMIT combo->activated(at);
    };
    struct Shown {
        std::string rpm, fuel, ignition, target;
        bool ignitionRow = false, targetRow = false, ok = false;
    } opened, chosen;
    const auto shown = [](TFormAdvDemMap &d) {
        return Shown{d.ComboBoxRPMRes->currentText().toStdString(), d.ComboBoxFuelTbls->currentText().toStdString(),
                     d.ComboBoxIgnTbls->currentText().toStdString(),
                     d.ComboBoxTargetAFRTbls->currentText().toStdString(), d.ComboBoxIgnTbls->isVisible(),
                     d.TargetRowShown(), d.ButtonOK->isEnabled()};
    };
    WhenShown<TFormAdvDemMap>([&](TFormAdvDemMap &d) {
        opened = shown(d);
        if (const char *dir = hxrtest::PngDir())
            d.grab().save(QString::fromLocal8Bit(dir) + "/advdem-simulated-opened.png");
        choose(d.ComboBoxIgnTbls, QStringLiteral("Basic"));
        choose(d.ComboBoxTargetAFRTbls, QStringLiteral("Cylinder Advanced"));
        choose(d.ComboBoxRPMRes, QStringLiteral("250"));
        chosen = shown(d);
        if (const char *dir = hxrtest::PngDir())
            d.grab().save(QString::fromLocal8Bit(dir) + "/advdem-simulated-chosen.png");
        QTest::mouseClick(d.ButtonOK, Qt::LeftButton);
    });
    answer = IDNO; // not saved before the change
    e.ActTuneConfiguration->trigger();
    QApplication::processEvents();
    // Looptrim keeps two target tables: fuel per cylinder, with or without
    // gears; the twin's tables are per cylinder, in 500 rpm steps.
    EXPECT_EQ(opened.rpm, "500");
    EXPECT_EQ(opened.fuel, "Cylinder Advanced");
    EXPECT_EQ(opened.ignition, "Cylinder Advanced");
    EXPECT_EQ(opened.target, "Basic");
    EXPECT_TRUE(opened.ignitionRow) << "the module fires two of its table slots";
    EXPECT_TRUE(opened.targetRow);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(chosen.rpm, "250");
    EXPECT_EQ(chosen.ignition, "Basic");
    EXPECT_EQ(chosen.target, "Cylinder Advanced");
    EXPECT_TRUE(chosen.ok);
    EXPECT_TRUE(Boxed("These changes will overwrite the current map."));
    EXPECT_TRUE(e.mapChanged);

    // The whole map goes: its layout differs from the module's.
    boxes.clear();
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_FALSE(Boxed("Failed sending map.")) << boxes.size();
    EXPECT_FALSE(Boxed("does not fit"));
    EXPECT_TRUE(sim->Ram(0x3400, 0x5020 - 0x3400) == recordsBefore) << "the map was written over other records";

    // What the module holds now, as Get Map reads it.
    e.mapChanged = false;
    e.ActionGetMap->trigger();
    QApplication::processEvents();
    ASSERT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
    ASSERT_EQ(e.map->PosNodeCount(), 1);
    const std::unique_ptr<TableCoverage> coverage = e.map->GetTableCoverage();
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->fuelSplit, 1u);
    EXPECT_EQ(coverage->ignitionSplit, 0u);
    EXPECT_EQ(coverage->targetSplit, 1u);
    EXPECT_EQ(coverage->rpmStep, 250u);
    EXPECT_EQ(advdem::RpmResolution(*e.map), 250u);
    EXPECT_TRUE(e.map->HasLooptrimTables());
    const axisInfo_t *rpm = e.map->FindAxisByChannel(0xF00007);
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->count, 55); // 1000 to 14500 rpm in steps of 250
    EXPECT_EQ(DecodeChannelValue(*e.map, *rpm, 1, false), 1250.0);
    EXPECT_EQ(DecodeChannelValue(*e.map, *rpm, 54, false), 14500.0);
    // The fuel kept its cells on the finer axis (each old row r is row 2r,
    // the new rows between lie between their neighbours); the demoted
    // ignition starts from zero.
    const KR5Table *fuelBack = FirstOfKind(KR5Map::kKindKR5Fuel);
    ASSERT_NE(fuelBack, nullptr);
    for (int r = 0; r < 28; ++r) {
        EXPECT_EQ(Cell(*fuelBack, 2 * r, 10), column[size_t(r)]) << r;
        if (r + 1 < 28) {
            EXPECT_GE(Cell(*fuelBack, 2 * r + 1, 10), std::min(column[size_t(r)], column[size_t(r) + 1])) << r;
            EXPECT_LE(Cell(*fuelBack, 2 * r + 1, 10), std::max(column[size_t(r)], column[size_t(r) + 1])) << r;
        }
    }
    int ignitionTables = 0, targetTables = 0;
    for (const std::unique_ptr<KR5Table> &t : e.map->tables) {
        if (t->header.kind == KR5Map::kKindKR5Ignition) {
            ++ignitionTables;
            EXPECT_EQ(Cell(*t, 20, 5), 0.0);
        }
        targetTables += t->header.kind == KR5Map::kKindKR5TargetAFR ? 1 : 0;
    }
    EXPECT_EQ(ignitionTables, 2); // both cylinders' outputs over one block
    EXPECT_EQ(targetTables, 2);
}

TEST_F(MapTransferTest, TheSingleMapPositionMessageRemovesNothing)
{
    TFormTBMain &e = Open("tuning");
    const MapPicture before = Picture(*e.map);
    answer = IDYES;
    SendMessage(e.Handle(), WM_SINGLE_MAP_POSITION, 0, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Picture(*e.map) == before);
}

TEST_F(MapTransferTest, AFailedGetMapKeepsTheChangedFlag)
{
    TFormTBMain &e = Open("tuning");
    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
    // The stream list (command 15) never answered: the map is not read. The
    // host's own stream set-up, which asks for the list too, is over first.
    SettledStorage();
    sim->DropCommand(15);
    answer = IDOK; // yes, replace the edit
    e.ActionGetMap->trigger();
    EXPECT_TRUE(Boxed("Failed Getting Map."));
    EXPECT_TRUE(e.mapChanged);
}

TEST_F(MapTransferTest, TheEditorAfterGetMapLooksRight)
{
    for (const char *choice : {"controller", "tuning"}) {
        TFormTBMain &e = Open(choice);
        ASSERT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
        EXPECT_TRUE(e.ActionSendMap->isEnabled());
        EXPECT_TRUE(e.ActionOpenMap->isEnabled());
        if (const char *dir = hxrtest::PngDir())
            e.grab().save(QString::fromLocal8Bit(dir) + "/editor-" + choice + ".png");
        Close();
    }
}

} // namespace

namespace {

// The controller's demo map with a throttle scale table (kind 4, sub-kind 0)
// over its own throttle axis.
void AddScaleTable(SimulatedFuelDevice &d)
{
    Bytes headers = d.Flash(0x2000, 4 * 16);
    const uint32_t axis = 0x4000 + 3 * 196;
    Bytes scale = {0x01, KR5Map::kKindScale, 0, 3};
    for (uint32_t v : {axis, 0u, kMem | 0x0E00u})
        for (int i = 0; i < 4; ++i)
            scale.push_back(static_cast<uint8_t>(v >> (8 * i)));
    headers.insert(headers.end(), scale.begin(), scale.end());
    d.SetFlash(0x2000, headers);
    d.SetFlash(0x1000 + 40, {5, 0, 0, 0, 0x00, 0x20, 0, 0});
    Bytes record(196, 0);
    record[0] = 4;
    record[1] = 9;
    for (int i = 0; i < 4; ++i)
        record[4 + 2 * i] = static_cast<uint8_t>(i * 60);
    d.SetFlash(axis, record);
    d.SetRam(0x0E00, {0, 0, 0, 0, 255, 0, 255, 0});
}

TEST_F(MapTransferTest, ACalibrationMessageRescalesOnlyAControllerMapAndOnlyWithinTheCountRange)
{
    TFormTBMain &e = Open("controller", AddScaleTable);
    const auto points = [&] {
        std::vector<double> v;
        for (const auto &t : e.map->tables)
            if (t->header.kind == KR5Map::kKindScale && t->xAxis)
                for (int i = 0; i < t->xAxis->count; ++i)
                    v.push_back(DecodeChannelValue(*e.map, *t->xAxis, i, false));
        return v;
    };
    const std::vector<double> before = points();
    ASSERT_EQ(before.size(), 4u);
    // The tuning module's (0, 0), an inverted pair and one reaching 1023 change nothing.
    for (auto [closed, open] : {std::pair{0, 0}, std::pair{900, 100}, std::pair{100, 1023}, std::pair{0, 500}}) {
        SendMessage(e.Handle(), WM_DEVICE_CALIBRATED, static_cast<WPARAM>(closed), static_cast<LPARAM>(open));
        EXPECT_EQ(points(), before) << closed << " " << open;
    }
    SendMessage(e.Handle(), WM_DEVICE_CALIBRATED, 100, 900);
    EXPECT_EQ(points(), (std::vector<double>{0, 100, 900, 1023}));
    // A tuning-module map keeps its tables whatever the message says.
    e.map->deviceType = KR5Map::kDeviceKR5;
    SendMessage(e.Handle(), WM_DEVICE_CALIBRATED, 200, 800);
    e.map->deviceType = KR5Map::kDeviceRLX;
    EXPECT_EQ(points(), (std::vector<double>{0, 100, 900, 1023}));
}

} // namespace

// A name typed without ".k5m" used to be saved with no extension, and Open
// Map then could not list it.
TEST_F(MapTransferTest, AMapSavedAsDemoMapIsWrittenAsDemoMapK5mAndOpensAgain)
{
    TFormTBMain &e = Open("tuning", SinglePosition);
    ASSERT_TRUE(e.StoreCell(2, 2, Cell(*e.currentTable, 1, 1) + 3));
    const MapPicture saved = Picture(*e.map);
    QString offered;
    e.ChooseSaveFile = [&](const QString &filter) {
        offered = filter;
        return QString::fromStdString((folder / "DemoMap").string());
    };
    e.ActionSaveMap->trigger();
    EXPECT_EQ(offered, QStringLiteral("Map Files (*.k5m)"));
    const std::filesystem::path path = folder / "DemoMap.k5m";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder / "DemoMap"));
    EXPECT_FALSE(e.mapChanged);

    QString listed;
    e.ChooseOpenFile = [&](const QString &filter) {
        listed = filter;
        return QString::fromStdString(path.string());
    };
    e.ActionOpenMap->trigger();
    EXPECT_TRUE(listed.split(QStringLiteral(";;")).contains(QStringLiteral("All files (*)"))) << listed.toStdString();
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map-File loaded.");
    EXPECT_TRUE(Picture(*e.map) == saved);
}

// An arrival used to replace the edited map with the device's (the dyno's
// gateway, or the module itself after a loose cable) and Get Map replaced it
// unasked: now only the editor's own module asks first, and Cancel keeps the edit.
TEST_F(MapTransferTest, AnArrivalOrGetMapKeepsAnUnsavedEditUnlessTheUserAgrees)
{
    const std::string outOfSync = "Device Map is out of synch with open map.\r\nGet map from device now?";
    TFormTBMain &e = Open("tuning");
    const double before = Cell(*e.currentTable, 0, 0);
    ASSERT_TRUE(e.StoreCell(1, 1, before + 3));
    ASSERT_TRUE(e.mapChanged);
    SettledStorage();

    // The dyno's gateway arrives: nothing is asked, nothing changes.
    PostMessage(e.Handle(), WM_USB_DEVICE_ARRIVED, TFormTBMain::kVendorID, 0x600);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Cell(*e.currentTable, 0, 0), before + 3);

    // The module itself comes back after a loose cable: asked, Cancel keeps the edit.
    answer = IDCANCEL;
    sim->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return e.StatusPanels[1]->text() == QLatin1String("KR5 Disconnected."); }, 20000));
    ASSERT_TRUE(sim->PlugIn());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Boxed(outOfSync); }, 20000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Attention!");
    EXPECT_TRUE(e.mapChanged);
    EXPECT_EQ(Cell(*e.currentTable, 0, 0), before + 3);

    // Get Map pressed: the same question; Cancel keeps, OK reads the device's map.
    boxes.clear();
    e.ActionGetMap->trigger();
    EXPECT_TRUE(Boxed(outOfSync));
    EXPECT_EQ(Cell(*e.currentTable, 0, 0), before + 3);
    answer = IDOK;
    boxes.clear();
    e.ActionGetMap->trigger();
    EXPECT_TRUE(Boxed(outOfSync));
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
    EXPECT_FALSE(e.mapChanged);
    ASSERT_NE(e.currentTable, nullptr);
    EXPECT_EQ(Cell(*e.currentTable, 0, 0), before);
}

// A full write the tuning module refused (its sector erase failed) used to be
// followed by Get Map, which replaced the edits that never reached the device.
TEST_F(MapTransferTest, AFailedFullSendKeepsTheEditsAndTheChangedFlag)
{
    TFormTBMain &e = Open("tuning", SinglePosition);
    KR5Table *fuel = FirstOfKind(KR5Map::kKindKR5Fuel);
    ASSERT_NE(fuel, nullptr);
    const double edited = Cell(*fuel, 0, 0) - 2;
    ASSERT_TRUE(e.StoreCell(1, 1, edited));
    e.layoutChanged[2] = true;
    const MapPicture unsent = Picture(*e.map);
    SettledStorage();
    sim->FailCommand(35, 5, 1000); // every sector erase
    answer = IDYES;
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    EXPECT_TRUE(Boxed("Failed sending map."));
    EXPECT_FALSE(Boxed("Map received successfully."));
    EXPECT_NE(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
    EXPECT_TRUE(e.mapChanged);
    EXPECT_TRUE(e.layoutChanged[2]);
    EXPECT_TRUE(Picture(*e.map) == unsent);
    sim->FailCommand(35, 5, 0);
}

// "Yes, save first" followed by a save that failed used to open the other
// file anyway, and the close asked its Yes/No question only once the window
// had gone, so a failed or cancelled save lost the edits. Now both stop.
TEST_F(MapTransferTest, AFailedOrCancelledSaveStopsTheOpenAndTheClose)
{
    TFormTBMain &e = Open("tuning", SinglePosition);
    const std::filesystem::path good = folder / "good.k5m";
    e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString(good.string()); };
    e.ActionSaveMap->trigger();
    ASSERT_TRUE(std::filesystem::exists(good));

    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 5));
    const MapPicture edited = Picture(*e.map);
    // A folder that cannot be written, for root too: its name is a plain file's.
    const std::filesystem::path readOnly = folder / "readonly";
    std::ofstream(readOnly) << "not a folder";
    e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString((readOnly / "edited.k5m").string()); };
    bool openAsked = false;
    e.ChooseOpenFile = [&](const QString &) {
        openAsked = true;
        return QString::fromStdString(good.string());
    };
    answer = IDYES;
    e.ActionOpenMap->trigger();
    EXPECT_TRUE(Boxed("Would you like to save your current map before opening a new one?"));
    EXPECT_TRUE(Boxed("The map could not be saved."));
    EXPECT_FALSE(openAsked);
    EXPECT_TRUE(Picture(*e.map) == edited);
    EXPECT_TRUE(e.mapChanged);

    // Closing: asked while the window stands, with Yes, No and Cancel.
    unsigned closeButtons = 0;
    const MessageBoxHook fixtureHook = SetMessageBoxHook(nullptr);
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned flags) {
        if (text == "Save map before exiting?")
            closeButtons = flags & 0xF;
        return fixtureHook(text, caption, flags);
    });
    for (int choice : {IDYES, IDCANCEL}) {
        SCOPED_TRACE(choice);
        boxes.clear();
        answer = choice;
        e.SysCommand(SC_CLOSE);
        QApplication::processEvents();
        EXPECT_TRUE(Boxed("Save map before exiting?"));
        EXPECT_EQ(closeButtons, MB_YESNOCANCEL);
        EXPECT_TRUE(e.isVisible());
        EXPECT_TRUE(e.mapChanged);
        EXPECT_TRUE(Picture(*e.map) == edited);
    }
    // No closes it, and nothing is asked again as it goes.
    boxes.clear();
    answer = IDNO;
    e.SysCommand(SC_CLOSE);
    QApplication::processEvents();
    EXPECT_FALSE(e.isVisible());
    editor.reset();
    EXPECT_EQ(boxes.size(), 1u);
    SetMessageBoxHook(fixtureHook);
}

// Saving one position of a two-position map used to clear the changed flag of
// the whole map, so an edit in the other position could be closed away unasked.
TEST_F(MapTransferTest, SavingOnePositionKeepsTheFlagWhileTheOtherHoldsAnEdit)
{
    TFormTBMain &e = Open("tuning", [](SimulatedFuelDevice &d) { ModuleOptions(d, 0x31); });
    // The open map goes to position 2 beside the device's: a two-position map.
    WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) { d.btnPosition2->click(); });
    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
    e.ActionSendMap->trigger();
    sim->WaitForTransitions();
    QApplication::processEvents();
    ASSERT_EQ(e.map->PosNodeCount(), 2);
    ASSERT_FALSE(e.mapChanged);
    ASSERT_NE(e.currentTable, nullptr);

    const int edited = e.currentTable->header.PositionNumber();
    ASSERT_TRUE(edited == 1 || edited == 2);
    const auto saveAs = [&](int position, const char *name) {
        const std::filesystem::path path = folder / name;
        e.ChooseSaveFile = [path](const QString &) { return QString::fromStdString(path.string()); };
        WhenShown<TFormMapPositionSelect>([position](TFormMapPositionSelect &d) {
            (position == 1 ? d.btnPosition1 : d.btnPosition2)->click();
        });
        e.ActionSaveMap->trigger();
        return std::filesystem::exists(path);
    };
    // The other position is as the device's map was read: saving the edited
    // one leaves nothing unsaved (it used to keep the flag set for good).
    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 1));
    ASSERT_TRUE(saveAs(edited, "first.k5m"));
    EXPECT_FALSE(e.mapChanged);

    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 2));
    ASSERT_TRUE(saveAs(3 - edited, "other.k5m"));
    EXPECT_TRUE(e.mapChanged);
    ASSERT_TRUE(saveAs(edited, "edited.k5m"));
    EXPECT_FALSE(e.mapChanged);
}

// After every Send Map the device accepted, the device's return asked
// "Device Map is out of synch with open map. Get map from device now?"
// although it held the open map: every arrival notice of that return now
// asks nothing and leaves the open map as it is (still unsaved); a return
// after an edit that was not sent still asks.
TEST_F(MapTransferTest, TheDevicesReturnAfterAnAcceptedSendAsksNothing)
{
    const std::string outOfSync = "Device Map is out of synch with open map.\r\nGet map from device now?";
    TFormTBMain &e = Open("controller", SinglePosition);
    ASSERT_NE(e.currentTable, nullptr);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "written whole" : "cells written");
        const double sent = Cell(*e.currentTable, 0, 0) - 2;
        ASSERT_TRUE(e.StoreCell(1, 1, sent));
        e.layoutChanged[2] = whole;
        WhenShown<TFormMapPositionSelect>([](TFormMapPositionSelect &d) { d.btnPosition1->click(); });
        e.ActionSendMap->trigger();
        sim->WaitForTransitions();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return e.DeviceReady(); }, 30000));
        ASSERT_FALSE(Boxed("Failed sending map."));
        // The first notice may find the device marked as rewritten; each
        // further one connects it again.
        for (int notice = 0; notice < 2; ++notice)
            SendMessage(e.Handle(), WM_USB_DEVICE_ARRIVED, TFormTBMain::kVendorID, TFormTBMain::kProductRLX);
        QApplication::processEvents();
        EXPECT_FALSE(Boxed(outOfSync));
        EXPECT_TRUE(e.mapChanged) << "the edit is still not in a file";
        ASSERT_NE(e.currentTable, nullptr);
        EXPECT_EQ(Cell(*e.currentTable, 0, 0), sent);
    }

    // Get Map pressed right after the send used to warn that the device's
    // map was out of step with the open one, which the device held: it reads
    // the map at once, and the edit is still one to save.
    boxes.clear();
    e.ActionGetMap->trigger();
    EXPECT_FALSE(Boxed(outOfSync));
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
    EXPECT_TRUE(e.mapChanged) << "the edit is still not in a file";
    ASSERT_NE(e.currentTable, nullptr);
    const double held = Cell(*e.currentTable, 0, 0);

    // Edited after the send: the device no longer holds the open map.
    answer = IDCANCEL;
    const double edited = held + 4;
    ASSERT_TRUE(e.StoreCell(1, 1, edited));
    SendMessage(e.Handle(), WM_USB_DEVICE_ARRIVED, TFormTBMain::kVendorID, TFormTBMain::kProductRLX);
    EXPECT_TRUE(Boxed(outOfSync));
    EXPECT_EQ(Cell(*e.currentTable, 0, 0), edited) << "Cancel keeps the edit";
}

// Open Map used to take a typed name as it stood: "ctrl-map1" said "File not
// found." while ctrl-map1.r4m was listed. The name opens with the chosen
// filter's extension.
TEST_F(MapTransferTest, OpenMapOpensATypedNameWithTheFiltersExtension)
{
    TFormTBMain &e = Open("controller", SinglePosition);
    const MapPicture saved = Picture(*e.map);
    e.ChooseSaveFile = [&](const QString &) { return QString::fromStdString((folder / "ctrl-map1").string()); };
    e.ActionSaveMap->trigger();
    ASSERT_TRUE(std::filesystem::exists(folder / "ctrl-map1.r4m"));
    ASSERT_TRUE(e.StoreCell(1, 1, Cell(*e.currentTable, 0, 0) + 3));
    answer = IDNO; // not saved before the open
    e.ChooseOpenFile = nullptr;
    bool typed = false, refused = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Whatever happens, the dialog ends: Qt's own refusal box is closed
        // and the dialog cancelled.
        auto *closer = new QTimer(dialog);
        QObject::connect(closer, &QTimer::timeout, dialog, [dialog, &refused] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refused = true;
                box->done(QMessageBox::Ok);
            } else if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        closer->start(50);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Map"));
        dialog->setDirectory(QString::fromStdString(folder.string()));
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            typed = true;
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("ctrl-map1"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    e.ActionOpenMap->trigger();
    EXPECT_TRUE(typed);
    EXPECT_FALSE(refused);
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map-File loaded.");
    EXPECT_TRUE(Picture(*e.map) == saved);
}
