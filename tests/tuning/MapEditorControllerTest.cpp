// The map editor on the simulated injection controller (RLX): connecting,
// the map read with its configuration and shown as a tree and a grid, the
// trim and position messages, and the editing of cells: typing, keys,
// clipboard, Edit Selected, smoothing, interpolation and table properties.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "controls/gauges/TKVRotateLabel.h"
#include "core/AppMessages.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/HardwareManager.h"
#include "platform/bytes/Bytes.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/vcl/SysUtils.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormEditSelected.h"
#include "tuning/TFormEnvironmentOptions.h"
#include "tuning/TFormTBMain.h"
#include "tuning/TFormTableProperties.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMem = 0x80000000u;

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes U16s(const std::vector<int> &values)
{
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}
void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data)
{
    Bytes b = {flags, kind, subKind, channel};
    Append(b, U32(x));
    Append(b, U32(y));
    Append(b, U32(data));
    return b;
}

Bytes Axis(uint8_t channel, const std::vector<int> &values)
{
    Bytes b(196, 0);
    b[0] = static_cast<uint8_t>(values.size());
    b[1] = channel;
    const Bytes packed = U16s(values);
    std::copy(packed.begin(), packed.end(), b.begin() + 4);
    return b;
}

Bytes Note(const std::string &text)
{
    Bytes b(256, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

// The controller's map, as the editor must show it:
//   T0 fuel (kind 1, cells in tenths) over rpm 1000..4000 x MAP volts 1.00..1.15; cell (r, c) = 10 r + c
//   T1 boost (kind 6, tenths) over the same rpm axis x throttle ticks 10..30;     cell (r, c) = 10 + 10 r + c
//   T2 target lambda (kind 8, thousandths) over the rpm axis alone: 0.85, 0.90, 0.95, 1.00
//   T3 trim (kind 9, tenths) over the rpm axis alone: 0, 1.5, 0, 0
class MapEditorControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedApp = Env("HXR_APP_DIR");
        savedSettings = Env("HXR_SETTINGS_DIR");
        appDir = hxrtest::MakeTempDir("tbrlxapp");
        setenv("HXR_APP_DIR", appDir.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("tbrlxset").c_str(), 1);
        SetHidBackend(&bus);
        SetFuelModuleUI(&ui);
        previousHook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.emplace_back(std::string(caption), std::string(text));
            return answer;
        });
        sim = std::make_unique<SimulatedFuelDevice>(SimulatedFuelDevice::Model::InjectionController, bus);
        sim->SetGUID(fuelhost::kGUID);
        sim->InstallStorageImage(40);
        LayOutMap();
        ASSERT_TRUE(sim->PlugIn());
    }

    void StartCore(bool withLanguage = false)
    {
        if (withLanguage)
            hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), appDir / "Languages", "ENUENG_0409.so");
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        ASSERT_NE(core->GetHardwareManager(), nullptr);
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5AutoFactory());
        core->GetHardwareManager()->ScanHIDDevices();
    }

    void TearDown() override
    {
        editor.reset();
        if (core)
            core->Destroy();
        core.reset();
        SetCore(nullptr);
        if (sim)
            sim->WaitForTransitions();
        sim.reset();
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

    void LayOutMap()
    {
        // Firmware of the compatibility level the program supports.
        sim->SetFlash(0x7000, {0x01, 0x00, 0x00, 0x00});
        // Layout 40: the map directory is the configuration directory's second record.
        Bytes mapDirectory = U32(4);
        Append(mapDirectory, U32(0x2000));
        sim->SetFlash(0x1000 + 40, mapDirectory);
        Bytes headers;
        Append(headers, Header(0x81, KR5Map::kKindRLXFuel, 0, 2, 0x4000, 0x40C4, kMem | 0x000));
        Append(headers, Header(0x81, KR5Map::kKindRLXBoost, 0, 196, 0x4000, 0x4188, kMem | 0x100));
        Append(headers, Header(0x01, KR5Map::kKindRLXTargetLambda, 0, 6, 0x4000, 0, kMem | 0x200));
        Append(headers, Header(0x01, KR5Map::kKindRLXTrim, 0, 3, 0x4000, 0, kMem | 0x300));
        sim->SetFlash(0x2000, headers);
        Bytes axes = Axis(156, {1000, 2000, 3000, 4000});
        Append(axes, Axis(8, {205, 215, 225, 235})); // volts: 1.00, 1.05, 1.10, 1.15
        Append(axes, Axis(9, {10, 20, 30}));
        sim->SetFlash(0x4000, axes);
        std::vector<int> fuel, boost;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                fuel.push_back(10 * (10 * r + c));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                boost.push_back(10 * (10 + 10 * r + c));
        sim->SetRam(0x000, U16s(fuel));
        sim->SetRam(0x100, U16s(boost));
        sim->SetRam(0x200, U16s({850, 900, 950, 1000}));
        sim->SetRam(0x300, U16s({0, 15, 0, 0}));
        Bytes notes = Note("Street map, 91 octane");
        Append(notes, Note(""));
        Append(notes, Note(""));
        sim->SetRam(0x5100, notes);
        ByteWriter list;
        list.U32(5);
        for (auto [id, code] :
             {std::pair<uint16_t, uint32_t>{156, 11}, {8, 7}, {9, 9}, {10, 10}, {2, 1}}) {
            list.U16(id);
            list.U32(code);
        }
        sim->SetRam(0x5400, list.Data());
    }

    TFormTBMain &Open()
    {
        editor = std::make_unique<TFormTBMain>(nullptr);
        editor->resize(1000, 640);
        editor->show();
        QApplication::processEvents();
        if (editor->map->TableCount() != 4)
            throw std::runtime_error("the controller's map was not read");
        return *editor;
    }

    static std::vector<std::string> TreeLines(QTreeWidget *tree)
    {
        std::vector<std::string> lines;
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int depth) {
            lines.push_back(std::string(size_t(depth) * 2, ' ') + node->text(0).toStdString());
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i), 0);
        return lines;
    }

    // Shows table i of the map as a click in the tree would.
    void Show(int i)
    {
        TFormTBMain &e = *editor;
        e.currentTable = e.map->tables[static_cast<size_t>(i)].get();
        e.ShowTable(e.currentTable);
    }

    // Grid row r, columns 1.. as texts.
    std::vector<std::string> Row(int r)
    {
        std::vector<std::string> out;
        for (int c = 1; c < editor->StringGrid1->GetColCount(); ++c)
            out.push_back(editor->StringGrid1->GetCell(c, r));
        return out;
    }
    std::vector<std::string> Column(int c)
    {
        std::vector<std::string> out;
        for (int r = 1; r < editor->StringGrid1->GetRowCount(); ++r)
            out.push_back(editor->StringGrid1->GetCell(c, r));
        return out;
    }
    // The map's cell of the shown table, as shown.
    double MapCell(int row, int col)
    {
        return GetTableCellValue(*editor->map, *editor->currentTable, row, col);
    }

    void Select(int left, int top, int right, int bottom)
    {
        editor->StringGrid1->setFocus();
        editor->StringGrid1->SetSelection({left, top, right, bottom});
    }

    // Runs `act` on the modal dialog of type T once it shows.
    template <typename T>
    void WhenShown(std::function<void(T &)> act)
    {
        QTimer::singleShot(0, [act] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *dialog = dynamic_cast<T *>(w); dialog && dialog->isVisible()) {
                    act(*dialog);
                    return;
                }
        });
    }

    SimulatedHidBus bus;
    fuelhost::ScriptedUI ui;
    std::unique_ptr<SimulatedFuelDevice> sim;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFormTBMain> editor;
    std::vector<std::pair<std::string, std::string>> boxes;
    int answer = IDNO;
    MessageBoxHook previousHook;
    std::string savedApp, savedSettings;
    std::filesystem::path appDir;
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(MapEditorControllerTest, TheControllerConnectsItsMapIsReadWholeAndShown)
{
    StartCore();
    TFormTBMain &e = Open();
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Success");
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
    e.statusHoldMs = 0;
    e.Timer1Timer();
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Connected");
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "RLX Connected.");
    EXPECT_EQ(e.deviceLabel, "RLX");
    EXPECT_TRUE(e.ControlBar1->isVisible());
    EXPECT_FALSE(e.ButtonPanel->isVisible());
    EXPECT_EQ(e.map->deviceType, KR5Map::kDeviceRLX);

    const Texts expected = {
        "Device Map",
        "  Fuel",
        "    MAP In vs RPM",
        "  Boost",
        "    Boost Offset",
        "  Looptrim",
        "    Target Lambda",
        "    Trim",
    };
    EXPECT_EQ(TreeLines(e.TreeView1), expected);

    // The whole read: the configuration records and the device's map type code.
    EXPECT_EQ(e.map->fuelConfig[0], SimulatedFuelDevice::PatternByte(0x1000 + 48));
    EXPECT_EQ(e.map->clampConfig[0], SimulatedFuelDevice::PatternByte(0x1000 + 168));
    const Bytes devCfg = sim->Flash(0x7000, 32);
    EXPECT_EQ(e.map->deviceInfoCode, devCfg[20] | (devCfg[21] << 8));
    EXPECT_EQ(e.map->deviceRecord, (std::array<uint8_t, 11>{}));
    EXPECT_EQ(e.map->notes[0], "Street map, 91 octane");

    // The fuel table is shown first, with its cells, its volts axis and its captions.
    EXPECT_EQ(e.currentTable, e.map->tables[0].get());
    Show(0);
    TKVCustomStringGrid *grid = e.StringGrid1;
    ASSERT_EQ(grid->GetColCount(), 5);
    ASSERT_EQ(grid->GetRowCount(), 5);
    EXPECT_EQ(Row(0), (Texts{"1000", "2000", "3000", "4000"}));
    EXPECT_EQ(Column(0), (Texts{"1", "1.05", "1.1", "1.15"}));
    EXPECT_EQ(Row(2), (Texts{"10", "11", "12", "13"}));
    EXPECT_EQ(e.KVRotateLabelXAxis->GetCaption(), "Engine Speed");
    EXPECT_EQ(e.KVRotateLabelYAxis->GetCaption(), "MAP In");
    // What the tuner sees: the tree, the grid filled and coloured, the notes.
    const QImage image = e.grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("map-editor.png"));
    const TRect cell = grid->CellRect(4, 4); // 33: between the middle and mid-max colours
    const QPoint inCell = grid->viewport()->mapTo(&e, QPoint(cell.Left + 2, cell.Bottom - 2));
    EXPECT_EQ(image.pixelColor(inCell), ToQColor(e.ValueColor(33)));
    EXPECT_GT(e.TreeView1->width(), 150);
    EXPECT_TRUE(e.MemoNotes1->isVisible());
    // A one-dimensional table: "-" for its Y axis, no Y caption, Y count 0.
    Show(2);
    EXPECT_EQ(grid->GetCell(0, 1), "-");
    EXPECT_EQ(Row(1), (Texts{"0.85", "0.9", "0.95", "1"}));
    EXPECT_EQ(e.KVRotateLabelYAxis->GetCaption(), "");
    EXPECT_EQ(core->axisY.Count, 0u);
}

TEST_F(MapEditorControllerTest, TrimAndPositionMessagesChangeOnlyWhatTheyMayAndSayWhatWasSent)
{
    StartCore();
    TFormTBMain &e = Open();
    ASSERT_TRUE(e.HasTrims());
    KR5Table *trim = e.map->tables[3].get();
    e.mapChanged = false;
    SendMessage(e.Handle(), WM_CLEAR_TRIMS, 0, 0);
    EXPECT_EQ(GetTableCellValue(*e.map, *trim, 0, 1), 0.0);
    EXPECT_FALSE(e.HasTrims());
    EXPECT_TRUE(e.mapChanged);
    EXPECT_TRUE(e.confirmSend);
    // The cleared trims were sent, without the trims question.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(sim->AtAddress(trim->header.dataAddress, 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Without trims the messages change and send nothing.
    e.mapChanged = false;
    e.StatusPanels[1]->clear();
    SendMessage(e.Handle(), WM_APPLY_TRIMS, 0, 0);
    EXPECT_FALSE(e.mapChanged);
    EXPECT_TRUE(e.StatusPanels[1]->text().isEmpty());

    // A one-position map stays as it is, unasked.
    KR5Map *before = e.map.get();
    SendMessage(e.Handle(), WM_SINGLE_MAP_POSITION, 0, 0);
    EXPECT_EQ(e.map.get(), before);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MapEditorControllerTest, AClickIntoTheWindowActivatesIt)
{
    StartCore();
    TFormTBMain &e = Open();
    int activations = 0;
    e.OnMessage(WM_ACTIVATE, [&](WindowMessage &m) {
        activations += (m.wParam & 0xFFFF) == WA_ACTIVE;
        return LRESULT{0};
    });
    // The grid was the window's focused control, then another window took the focus.
    e.StringGrid1->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    other.setFocus();
    QApplication::processEvents();
    if (e.StringGrid1->hasFocus())
        GTEST_SKIP() << "the platform keeps the focus in the editor";
    QTest::mouseClick(e.TreeView1->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(activations, 1);
}

TEST_F(MapEditorControllerTest, TheDialogsTakeTheirTextsFromTheLanguage)
{
    StartCore(true);
    Language *language = core->GetLanguage();
    ASSERT_NE(language, nullptr);
    // Every text the editor's dialogs ask for is in the English library.
    for (uint32_t id : {2u, 5u, 350u, 351u, 352u, 353u, 360u, 368u, 379u, 382u, 445u, 451u, 453u})
        EXPECT_NE(language->GetString(id, "<missing>"), "<missing>") << id;
    TFormTableProperties properties;
    EXPECT_EQ(properties.Caption().toStdString(), "Table Properties");
    EXPECT_EQ(properties.Label8->text().toStdString(), "Step Size:");
    EXPECT_EQ(properties.Label10->text().toStdString(), "ElementCount:");
    TFormEditSelected edit;
    EXPECT_EQ(edit.Caption().toStdString(), "Edit Selected Values");
    EXPECT_EQ(edit.ButtonCancel->text().toStdString(), "Cancel");
    EXPECT_EQ(edit.ErrorText, "Value should be a double.");
}

// ---------------------------------------------------------------- editing

TEST_F(MapEditorControllerTest, ATypedValueIsStoredWhenTheEditingEndsWithinTheLimits)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(1); // boost: -100 .. 100
    TKVCustomStringGrid *grid = e.StringGrid1;
    Select(2, 2, 2, 2);
    e.mapChanged = false;
    QTest::keyClick(grid, Qt::Key_3);
    ASSERT_TRUE(grid->GetEditorMode());
    QTest::keyClicks(QApplication::focusWidget(), "00");
    // Nothing reaches the map while typing.
    EXPECT_EQ(MapCell(1, 1), 21.0);
    EXPECT_FALSE(e.mapChanged);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(grid->GetEditorMode());
    // 300 is beyond the table's limit: the limit is stored, and both show it.
    EXPECT_EQ(MapCell(1, 1), 100.0);
    EXPECT_EQ(grid->GetCell(2, 2), "100");
    EXPECT_TRUE(e.mapChanged);

    // A text that is not a number: the map's value comes back, with a message.
    Select(3, 2, 3, 2);
    QTest::keyClick(grid, Qt::Key_Minus);
    QTest::keyClicks(QApplication::focusWidget(), "-");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid->GetCell(3, 2), "22");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), (std::pair<std::string, std::string>{"Error!", "Value should be a valid number."}));

    // Typing into a block stores the value into every selected cell.
    Select(1, 1, 2, 2);
    QTest::keyClick(grid, Qt::Key_5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    for (auto [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
        EXPECT_EQ(MapCell(r, c), 5.0) << r << "," << c;

    // The trim table is not typed into.
    Show(3);
    Select(2, 1, 2, 1);
    QTest::keyClick(grid, Qt::Key_7);
    EXPECT_FALSE(grid->GetEditorMode());
}

TEST_F(MapEditorControllerTest, KeysStepClearAndMoveTheSelectedCells)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(0);
    TKVCustomStringGrid *grid = e.StringGrid1;
    struct Case {
        Qt::Key key;
        Texts row1;
    };
    // Row 1 of the fuel table, cells 1 and 2 selected (0, 1 to begin with).
    const Case cases[] = {
        {Qt::Key_PageUp, {"1", "2", "2", "3"}},
        {Qt::Key_PageUp, {"2", "3", "2", "3"}},
        {Qt::Key_PageDown, {"1", "2", "2", "3"}},
        {Qt::Key_Delete, {"0", "0", "2", "3"}},
    };
    for (const Case &c : cases) {
        Select(1, 1, 2, 1);
        QTest::keyClick(grid, c.key);
        EXPECT_EQ(Row(1), c.row1) << c.key;
    }
    EXPECT_EQ(MapCell(0, 0), 0.0);
    EXPECT_EQ(MapCell(0, 2), 2.0);
    // The target-lambda table takes 0 from Delete although 0 is below its limits.
    Show(2);
    Select(1, 1, 1, 1);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(MapCell(0, 0), 0.0);
    // Page Up on the trim table does nothing.
    Show(3);
    Select(2, 1, 2, 1);
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(MapCell(0, 1), 1.5);
}

TEST_F(MapEditorControllerTest, CopyAndPastePlainAndArithmetic)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(0);
    TKVCustomStringGrid *grid = e.StringGrid1;
    QClipboard *clipboard = QApplication::clipboard();

    // A 2 by 2 block with an empty cell copies with a space in its place.
    grid->SetCell(2, 2, "");
    Select(1, 1, 2, 2);
    e.ActionCopyExecute();
    EXPECT_EQ(clipboard->text().toStdString(), "0\t1\r\n10\t ");
    // Pasted back two rows down: the empty cell leaves its target alone.
    Select(1, 3, 1, 3);
    e.ActionPasteExecute();
    EXPECT_EQ(Row(3), (Texts{"0", "1", "22", "23"}));
    EXPECT_EQ(Row(4), (Texts{"10", "31", "32", "33"}));
    EXPECT_EQ(MapCell(2, 1), 1.0);
    EXPECT_EQ(MapCell(3, 1), 31.0);

    // 3 by 3 into a single cell two columns from the right edge: two columns fit.
    clipboard->setText(QStringLiteral("7\t8\t9\r\n7\t8\t9\r\n7\t8\t9"));
    Select(3, 1, 3, 1);
    e.ActionPasteExecute();
    EXPECT_EQ(Row(1), (Texts{"0", "1", "7", "8"}));
    EXPECT_EQ(Row(3).back(), "8");
    EXPECT_EQ(Row(4).back(), "33"); // the fourth row lies beyond the pasted three
    // The same block into a 2 by 2 selection: clipped to it.
    Select(1, 1, 2, 2);
    e.ActionPasteExecute();
    EXPECT_EQ(Row(1), (Texts{"7", "8", "7", "8"}));
    EXPECT_EQ(Row(2), (Texts{"7", "8", "7", "8"}));
    EXPECT_EQ(Row(3), (Texts{"0", "1", "7", "8"}));

    struct Case {
        TFormTBMain::PasteOp op;
        const char *clip;
        Texts row1;
    };
    // Row 1 is 7, 8, 7, 8 before each case; the last line's count of values
    // limits the columns on every line.
    const Case cases[] = {
        {TFormTBMain::PasteOp::Add, "1\t2\t3\r\n4", {"8", "8", "7", "8"}},
        {TFormTBMain::PasteOp::Subtract, "1\t2", {"6", "6", "7", "8"}},
        {TFormTBMain::PasteOp::Multiply, "2\t0.5", {"14", "4", "7", "8"}},
        {TFormTBMain::PasteOp::PercentOf, "50\t200\t10\t1000", {"3.5", "16", "0.7", "80"}},
    };
    for (const Case &c : cases) {
        clipboard->setText(QString::fromLatin1("7\t8\t7\t8"));
        Select(1, 1, 1, 1);
        e.ActionPasteExecute();
        clipboard->setText(QString::fromLatin1(c.clip));
        e.PasteArithmetic(c.op);
        EXPECT_EQ(Row(1), c.row1) << c.clip;
    }
    // Beyond the limits (-300 .. 300): the limit.
    clipboard->setText(QStringLiteral("1000"));
    Select(1, 1, 1, 1);
    e.PasteArithmetic(TFormTBMain::PasteOp::Multiply);
    EXPECT_EQ(MapCell(0, 0), 300.0);
    EXPECT_EQ(grid->GetCell(1, 1), "300");
}

TEST_F(MapEditorControllerTest, EditSelectedAppliesEachOperatorAndRefusesWhatIsNotANumber)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(0);
    struct Case {
        const char *op;
        double operand;
        bool percent;
        double result; // from the fuel cell 20 (row 3, column 1)
    };
    const Case cases[] = {
        {"+", 5, false, 25}, {"+", 10, true, 22},  {"-", 5, false, 15},   {"-", 25, true, 15},
        {"*", 3, false, 60}, {"*", 50, true, 10},  {"/", 4, false, 5},    {"/", 50, true, 40},
        {"*", 100, false, 300}, // held at the limit
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(e.StoreCell(3, 1, 20));
        e.ShowTable(e.currentTable);
        Select(1, 3, 1, 3);
        EXPECT_TRUE(e.EditSelected(c.op, c.operand, c.percent));
        EXPECT_EQ(MapCell(2, 0), c.result) << c.op << c.operand << (c.percent ? "%" : "");
        EXPECT_EQ(e.StringGrid1->GetCell(1, 3), FloatToStr(c.result));
    }
    // A division by 0 and a non-finite result store nothing.
    ASSERT_TRUE(e.StoreCell(3, 1, 20));
    e.ShowTable(e.currentTable);
    Select(1, 3, 2, 3);
    EXPECT_FALSE(e.EditSelected("/", 0, false));
    EXPECT_FALSE(e.EditSelected("/", 0, true));
    EXPECT_FALSE(e.EditSelected("*", INFINITY, false));
    EXPECT_EQ(MapCell(2, 0), 20.0);
    EXPECT_EQ(MapCell(2, 1), 21.0);

    // The dialog: "-" and 50 % on the selection; "Do it!" from the tool bar.
    WhenShown<TFormEditSelected>([](TFormEditSelected &d) {
        hxrtest::SavePng(d.grab().toImage(), QStringLiteral("edit-selected.png"));
        d.ComboBoxOperator->setCurrentIndex(1);
        d.EditValue->setText(QStringLiteral("50"));
        d.CheckBoxPercent->setChecked(true);
        d.ButtonOK->click();
    });
    e.ActionEditSelectedExecute();
    EXPECT_EQ(MapCell(2, 0), 10.0);
    EXPECT_EQ(MapCell(2, 1), 10.5);
    e.ComboBoxOp->setCurrentIndex(0);
    e.EditSelectedBy->setText(QStringLiteral("abc"));
    EXPECT_EQ(e.EditSelectedBy->text().toStdString(), "0");
    EXPECT_EQ(boxes.back().second, "Value should be a valid number.");
    e.EditSelectedBy->setText(QStringLiteral("2"));
    e.ButtonDoIt->click();
    EXPECT_EQ(MapCell(2, 0), 12.0);
    // "Do it!" reaches the trim table too, within its limits.
    Show(3);
    Select(2, 1, 2, 1);
    e.ButtonDoIt->click();
    EXPECT_EQ(MapCell(0, 1), 3.5);
}

TEST_F(MapEditorControllerTest, SmoothingAndInterpolationGiveTheHandWorkedValues)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(0);
    auto fill = [&](const std::vector<std::vector<double>> &rows) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                ASSERT_TRUE(e.StoreCell(int(r) + 1, int(c) + 1, rows[r][c]));
        e.ShowTable(e.currentTable);
    };
    // The map keeps tenths: 40/3 shows 13.3 and 140/3 46.7.
    fill({{10, 0, 0, 0}, {20, 0, 0, 0}, {60, 0, 0, 0}, {0, 0, 0, 0}});
    Select(1, 1, 1, 3);
    e.ActionSmoothVirtExecute();
    EXPECT_EQ(Column(1), (Texts{"13.3", "27.5", "46.7", "0"}));

    fill({{10, 20, 60, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    Select(1, 1, 3, 1);
    e.ActionSmoothHorizExecute();
    EXPECT_EQ(Row(1), (Texts{"13.3", "27.5", "46.7", "0"}));

    // A 3 by 3 block of zeros with 9 in the centre: 1.8 in the centre, 9/7 on
    // the edges, 9/5 in the corners.
    fill({{0, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    Select(1, 1, 3, 3);
    e.ActionSmoothSelectedExecute();
    EXPECT_EQ(Row(1), (Texts{"1.8", "1.3", "1.8", "0"}));
    EXPECT_EQ(Row(2), (Texts{"1.3", "1.8", "1.3", "0"}));
    EXPECT_EQ(Row(3), (Texts{"1.8", "1.3", "1.8", "0"}));

    // Interpolation along the rpm axis: 10, 0, 0, 40 gives 10, 20, 30, 40;
    // 10, 0, 0, 0 runs down to 0; all zeros stay.
    fill({{10, 0, 0, 40}, {10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    Select(1, 1, 4, 3);
    e.ActionInterpHorizExecute();
    EXPECT_EQ(Row(1), (Texts{"10", "20", "30", "40"}));
    EXPECT_EQ(Row(2), (Texts{"10", "6.7", "3.3", "0"}));
    EXPECT_EQ(Row(3), (Texts{"0", "0", "0", "0"}));
    // Down the volts axis (1.00, 1.05, 1.10, 1.15) and both ways at once.
    fill({{30, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {60, 0, 0, 0}});
    Select(1, 1, 1, 4);
    e.ActionInterpVirtExecute();
    EXPECT_EQ(Column(1), (Texts{"30", "40", "50", "60"}));
    fill({{10, 0, 40, 0}, {0, 0, 0, 0}, {30, 0, 0, 0}, {0, 0, 0, 0}});
    Select(1, 1, 3, 3);
    e.ActionInterpSelectedExecute();
    EXPECT_EQ(Row(1), (Texts{"10", "25", "40", "0"}));
    EXPECT_EQ(Column(1), (Texts{"10", "20", "30", "0"}));

    // A selection at the bottom edge smoothed across the rows beyond it: the
    // conversion error, and nothing stored.
    const std::string before = e.StringGrid1->GetCell(1, 4);
    Select(1, 4, 1, 4);
    e.ActionSmoothVirtExecute();
    EXPECT_EQ(e.StringGrid1->GetCell(1, 4), before);
    EXPECT_EQ(boxes.back().first, "Error");
}

// ---------------------------------------------------------------- table properties

TEST(TablePropertiesDialog, SeriesCountsAndTheAscendingCheck)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    const MessageBoxHook previous = SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
        boxes.emplace_back(std::string(caption), std::string(text));
        return IDOK;
    });
    TFormTableProperties d;
    d.CheckBoxCustomXRes->click(); // series
    ASSERT_FALSE(d.CheckBoxCustomXRes->isChecked());
    EXPECT_TRUE(d.EditXMin->isEnabled());
    EXPECT_FALSE(d.StringGridXPreview->isEnabled());
    struct Case {
        const char *min, *max, *step;
        int columns;
        const char *last;
    };
    const Case cases[] = {
        {"0", "10000", "500", 21, "10000"},
        {"0", "1000", "300", 4, "900"}, // truncated, not rounded
        {"0", "1", "0.25", 5, "1"},
        {"-50", "50", "25", 5, "50"},
    };
    for (const Case &c : cases) {
        d.EditXStep->setText(QString::fromLatin1(c.step));
        d.EditXMin->setText(QString::fromLatin1(c.min));
        d.EditXMax->setText(QString::fromLatin1(c.max));
        EXPECT_EQ(d.StringGridXPreview->GetColCount(), c.columns) << c.min << " " << c.max << " " << c.step;
        EXPECT_EQ(d.StringGridXPreview->GetCell(c.columns - 1, 0), c.last);
    }
    // Partial input neither complains nor refills.
    boxes.clear();
    d.EditXMin->setText(QStringLiteral("-"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(d.StringGridXPreview->GetColCount(), 5);
    // A step that would give more than 192 values is refused; the preview stays.
    d.EditXMin->setText(QStringLiteral("0"));
    d.EditXMax->setText(QStringLiteral("100"));
    d.EditXStep->setText(QStringLiteral("0.5"));
    EXPECT_EQ(d.StringGridXPreview->GetColCount(), 5);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().first, "Error!");
    // A non-numeric Y step goes back to 1.
    d.CheckBoxCustomYRes->click();
    d.EditYMax->setText(QStringLiteral("10"));
    d.EditYStep->setText(QStringLiteral("x"));
    EXPECT_EQ(d.EditYStep->text().toStdString(), "1");
    EXPECT_EQ(boxes.back().second, "Value should be a number greater than 0.");
    EXPECT_EQ(d.StringGridYPreview->GetColCount(), 11); // refilled in steps of 1

    // Element counts: growing continues in steps of 1, 0 and 193 are refused.
    d.CheckBoxCustomXRes->click();
    d.StringGridXPreview->SetColCount(3);
    for (int i = 0; i < 3; ++i)
        d.StringGridXPreview->SetCell(i, 0, std::to_string(10 * (i + 1)));
    d.EditXElementCount->setText(QStringLiteral("5"));
    EXPECT_EQ(d.StringGridXPreview->GetCell(3, 0), "31");
    EXPECT_EQ(d.StringGridXPreview->GetCell(4, 0), "32");
    d.EditXElementCount->setText(QStringLiteral("0"));
    EXPECT_EQ(d.EditXElementCount->text().toStdString(), "1");
    EXPECT_EQ(d.StringGridXPreview->GetColCount(), 1);
    d.EditXElementCount->setText(QStringLiteral("193"));
    EXPECT_EQ(d.EditXElementCount->text().toStdString(), "192");
    EXPECT_EQ(d.StringGridXPreview->GetColCount(), 192);

    // OK: an axis out of order stays open with the first bad pair selected.
    d.StringGridXPreview->SetColCount(3);
    for (int i = 0; i < 3; ++i)
        d.StringGridXPreview->SetCell(i, 0, i == 0 ? "0" : "500");
    d.StringGridYPreview->SetColCount(1);
    boxes.clear();
    d.ButtonOKClick();
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.StringGridXPreview->GetSelection().Left, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "All axis values must be in assending order.");
    d.StringGridXPreview->SetCell(2, 0, "600");
    d.ButtonOKClick();
    EXPECT_EQ(d.ModalResult(), mrOk);
    SetMessageBoxHook(previous);
}

TEST_F(MapEditorControllerTest, ChangingASharedAxisResamplesEveryTableOnIt)
{
    StartCore();
    TFormTBMain &e = Open();
    Show(0);
    e.layoutChanged = {};
    e.mapChanged = false;
    // OK without a change on axes never changed writes nothing.
    WhenShown<TFormTableProperties>([](TFormTableProperties &d) { d.ButtonOK->click(); });
    e.ActionTablePropertiesExecute();
    EXPECT_FALSE(e.layoutChanged[2]);
    EXPECT_FALSE(e.mapChanged);

    // 1000, 2000, 3000, 4000 becomes 500, 1000, 1500, 2000, 3000, 4000.
    WhenShown<TFormTableProperties>([](TFormTableProperties &d) {
        hxrtest::SavePng(d.grab().toImage(), QStringLiteral("table-properties.png"));
        d.StringGridXPreview->SetColCount(6);
        const char *points[] = {"500", "1000", "1500", "2000", "3000", "4000"};
        for (int i = 0; i < 6; ++i)
            d.StringGridXPreview->SetCell(i, 0, points[i]);
        d.ButtonOK->click();
    });
    e.ActionTablePropertiesExecute();
    EXPECT_TRUE(e.layoutChanged[2]);
    EXPECT_TRUE(e.mapChanged);
    EXPECT_EQ(Row(0), (Texts{"500", "1000", "1500", "2000", "3000", "4000"}));
    EXPECT_EQ(Row(2), (Texts{"0", "10", "10.5", "11", "12", "13"}));
    // The volts axis keeps its rows.
    EXPECT_EQ(Column(0), (Texts{"1", "1.05", "1.1", "1.15"}));
    // The boost and target-lambda tables on the same axis follow.
    Show(1);
    EXPECT_EQ(Row(1), (Texts{"0", "10", "10.5", "11", "12", "13"}));
    EXPECT_EQ(Row(3), (Texts{"0", "30", "30.5", "31", "32", "33"}));
    hxrtest::SavePng(e.grab().toImage(), QStringLiteral("map-editor-edited.png"));
    Show(2);
    EXPECT_EQ(Row(1), (Texts{"0", "0.85", "0.88", "0.9", "0.95", "1"}));
    EXPECT_TRUE(e.map->tables[1]->xAxisChanged);

    // The volts axis grows by one row at 1.20: the four rows at 1.00 to 1.15,
    // two decimals apart, keep their cells.
    Show(0);
    WhenShown<TFormTableProperties>([](TFormTableProperties &d) {
        d.EditYElementCount->setText(QStringLiteral("5"));
        d.StringGridYPreview->SetCell(4, 0, "1.2");
        d.ButtonOK->click();
    });
    e.ActionTablePropertiesExecute();
    EXPECT_EQ(Column(0), (Texts{"1", "1.05", "1.1", "1.15", "1.2"}));
    EXPECT_EQ(Column(3), (Texts{"0.5", "10.5", "20.5", "30.5", "0"}));
    EXPECT_EQ(Column(6), (Texts{"3", "13", "23", "33", "0"}));

    // More values than the axis holds are refused with the table unchanged.
    WhenShown<TFormTableProperties>([](TFormTableProperties &d) {
        d.StringGridXPreview->SetColCount(193);
        for (int i = 0; i < 193; ++i)
            d.StringGridXPreview->SetCell(i, 0, std::to_string(100 * (i + 1)));
        d.ButtonOK->click();
    });
    boxes.clear();
    e.ActionTablePropertiesExecute();
    EXPECT_EQ(e.StringGrid1->GetColCount(), 7);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].second, "Too many x-axis values.");
}

TEST_F(MapEditorControllerTest, TheYAxisChannelSwitchesAmongTheThreeWhenTheMapAllowsIt)
{
    // The controller's status word allows the switch (bit 0).
    Bytes identity(256, 0);
    identity[24] = 1;
    sim->SetDeviceBlock(2, identity);
    StartCore();
    TFormTBMain &e = Open();
    ASSERT_EQ(e.map->controllerMode & 1, 1);
    Show(0); // its Y axis is device channel 8
    e.layoutChanged = {};
    std::vector<std::string> offered;
    bool enabled = false;
    WhenShown<TFormTableProperties>([&](TFormTableProperties &d) {
        enabled = d.ComboBoxYChannel->isEnabled();
        for (int i = 0; i < d.ComboBoxYChannel->count(); ++i)
            offered.push_back(d.ComboBoxYChannel->itemText(i).toStdString());
        d.ComboBoxYChannel->setCurrentIndex(1);
        d.ButtonOK->click();
    });
    e.ActionTablePropertiesExecute();
    EXPECT_TRUE(enabled);
    EXPECT_EQ(offered, (Texts{"MAP In", "Throttle Pos (ticks)", "Throttle Pos (%)"}));
    EXPECT_EQ(e.map->tables[0]->yAxis->channelId, 9);
    EXPECT_TRUE(e.layoutChanged[2]);
    // The tree names the table by its new channel.
    EXPECT_EQ(TreeLines(e.TreeView1)[2], "    Throttle Pos (ticks) vs RPM");

    // A table on its own axis only, a one-row table: no channel, "-" for Y.
    Show(2);
    WhenShown<TFormTableProperties>([&](TFormTableProperties &d) {
        enabled = d.ComboBoxYChannel->isEnabled();
        offered = {d.StringGridYPreview->GetCell(0, 0)};
        d.ButtonCancel->click();
    });
    e.ActionTablePropertiesExecute();
    EXPECT_FALSE(enabled);
    EXPECT_EQ(offered, (Texts{"-"}));
}
