// The main window's device tools menu, brake, load control and shortcut
// keys on a simulated dyno (a gateway with a drum, an engine-speed module,
// an air/fuel and an atmosphere module and a hand pendant behind it) and,
// where a case says so, a simulated fuel-tuning module beside it. The module
// windows are the real ones. Set HXR_TEST_PNG_DIR to keep the pictures of
// the menu, the dyno tool bar and the system information window.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "fuelmodule/ui/FuelModuleUI.h"
#include "fuelmodule/ui/TFormDeviceInfo.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/ui/TFormDynoConfig.h"
#include "hardware/ui/TFormModuleInfo.h"
#include "hardware/ui/TFrmLoadControl.h"
#include "shell/TFormSystemInfo.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/hardware_ui/DynoWindowsFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TFormRunConfig.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Closes every modal window that comes up and records what it was: its
// class and, for the information windows, the serial number it shows.
class ModalWatcher {
public:
    // The serial stays empty for a window that is neither of the two information windows, so a
    // case can check such a window by its kind alone.
    struct Seen {
        QString kind;
        QString serial;
    };
    // A modal dialog holds its caller in a nested event loop, and this timer keeps firing inside
    // that loop. A case can therefore create a watcher, trigger a menu entry and read the result
    // on the next line: the trigger returns once the poll has closed the window. The timer is a
    // member, so the polling ends with the watcher.
    ModalWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    std::vector<Seen> seen;

private:
    // Handles one window per tick, the active modal one. If a dialog had opened another, the inner
    // one would be recorded and closed first and the outer one on a later tick. A window that is
    // already hidden is passed over, so it is not recorded a second time.
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        Seen what{QString::fromLatin1(modal->metaObject()->className()), {}};
        if (auto *dyno = qobject_cast<TFormModuleInfo *>(modal))
            what.serial = dyno->LabelSerialValue->text();
        if (auto *fuel = qobject_cast<TFormDeviceInfo *>(modal))
            what.serial = fuel->LabelSerial->text();
        // The texts are copied before the close, because the dialog may be gone as soon as its
        // caller resumes.
        seen.push_back(what);
        modal->close();
    }
    QTimer m_timer;
};

// Builds a complete application around a simulated USB bus for each case. Derived fixtures choose
// the hardware through the virtual methods; this works because googletest calls SetUp on the
// finished object, not from its constructor. Cases then act on the window or on the simulated
// nodes and compare what the menus, buttons and lamps show. The environment variables, the hooks
// and the current core are process-wide, so TearDown has to put each of them back for the next
// case.
class DeviceTools : public ::testing::Test {
protected:
    // The fuel-tuning module beside the dyno, or the dyno alone, or the
    // tuning module alone.
    virtual bool WithDyno() const { return true; }
    virtual bool WithTuningModule() const { return false; }

    // The order matters: folders, bus backend, hooks and module windows are in place and the
    // devices are plugged in before the core and the main window are created, so the window meets
    // the complete hardware while it starts up.
    void SetUp() override
    {
        m_savedApp = Env("HXR_APP_DIR");
        m_savedSettings = Env("HXR_SETTINGS_DIR");
        m_savedFuel = Env("HXR_SIM_FUEL");
        app = hxrtest::MakeTempDir("devtools-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("devtools-settings").c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        SetHidBackend(&bus);
        // Answers each message box with OK at once, so no real box can stall a case, and keeps it
        // as "caption|text" for the case to compare.
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            return IDOK;
        });
        InstallHardwareWindows();
        SetFuelModuleUI(&fuelUI);

        // The fuel device first: it is found before the gateway.
        if (WithTuningModule()) {
            // Set before the devices are added, and put back or unset in TearDown, so that the
            // choice of device does not reach a later case.
            setenv("HXR_SIM_FUEL", "tuning", 1);
            AddSimulatedFuelDevices(bus);
            ASSERT_NE(GetSimulatedTuningModule(), nullptr);
        }
        if (WithDyno()) {
            drum = AddSimulatedDrumNodes(gateway, app);
            dynoui::Block identity{};
            // The information window puts the serial together from the prefix, the next digit and
            // the number padded to five digits. "DRMABC", 1 and 7 read "DRMABC100007"; the
            // gateway's "COMGW", 2 and 2024 below read "COMGW202024". The dialog cases rely on
            // these exact texts.
            dynoui::PutSerial(identity, 6, 12, "DRMABC", 1, 7, 22, EncodeDate(2019, 5, 14).Val);
            drum->SetIdentityBlock(identity);
            std::array<uint8_t, 64> comIdentity{};
            dynoui::PutSerial(comIdentity, 0, 6, "COMGW", 2, 2024, 16, EncodeDate(2022, 3, 9).Val);
            gateway.SetIdentityBlock(comIdentity);
            // The list is typed by hand because the four nodes have different classes, from which
            // a plain braced list could not deduce a common pointer type.
            for (SimulatedCANExtNode *node : std::initializer_list<SimulatedCANExtNode *>{&rpm, &airfuel, &atmo, &pendant})
                gateway.AddNode(node);
            // Runs before the gateway is plugged in, so whatever a fixture sets here is already
            // true when the modules are first found.
            PrepareDyno();
            ASSERT_TRUE(gateway.PlugIn(bus));
        }

        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 700);
        window->show();
        // Startup goes on after show() has returned. A case that began earlier could find the
        // menus and buttons not yet set up.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 30000));
        Settle();
    }
    // Takes things down in roughly the reverse order of SetUp. It also runs after a failed
    // assertion in SetUp, when the window, the core or the drum may not exist yet, hence the null
    // checks.
    void TearDown() override
    {
        // A case may have installed a clock that reads one of its own local variables. That clock
        // is dropped before any other step here can ask for the time.
        SetTickCountSource({});
        // Goes through the window's own closing path unless the window is already closing. The
        // answer in canClose is not looked at, since the window is destroyed either way.
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        // The window uses the core, so it goes first. The global core pointer is cleared before
        // the core itself is destroyed, so that it never points at a dead object.
        window.reset();
        SetCore(nullptr);
        core.reset();
        RemoveSimulatedFuelDevices();
        if (drum)
            gateway.RemoveNode(drum.get());
        // Also runs for the fixture without a dyno, where none of these nodes was ever added and
        // the gateway was never plugged in, so both calls have to accept that.
        for (SimulatedCANExtNode *node : std::initializer_list<SimulatedCANExtNode *>{&rpm, &airfuel, &atmo, &pendant})
            gateway.RemoveNode(node);
        drum.reset();
        gateway.Unplug();
        RemoveHardwareWindows();
        SetFuelModuleUI(nullptr);
        SetMessageBoxHook({});
        SetHidBackend(nullptr);
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
        // An empty saved value stands for "was not set" here, so the variable is removed instead
        // of being left behind as an empty string.
        if (m_savedFuel.empty())
            unsetenv("HXR_SIM_FUEL");
        else
            setenv("HXR_SIM_FUEL", m_savedFuel.c_str(), 1);
    }
    // What a case sets on the dyno before it is plugged in.
    virtual void PrepareDyno() {}

    // An unset variable gives an empty string; building a std::string from the null pointer that
    // getenv returns would be undefined. The caller cannot tell unset from empty.
    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }
    // Several rounds, because handling one event may queue another that only a later round
    // delivers. This does not wait for work on other threads; cases use WaitFor for that.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // An entry without a submenu gives an empty list, the same as an entry with an empty one.
    // Cases that care about the difference check menu() itself.
    static QStringList Names(QAction *entry)
    {
        QStringList names;
        if (QMenu *sub = entry->menu())
            for (QAction *item : sub->actions())
                names << item->text();
        return names;
    }
    // The names of the connected modules in the hardware manager's order.
    QStringList ConnectedNames() const
    {
        HardwareManager::ModuleList modules;
        core->GetHardwareManager()->GetModules(modules);
        QStringList names;
        for (const SmartPointer<IModule> &module : modules)
            if (module->IsConnected())
                names << QString::fromStdString(module->GetName());
        return names;
    }
    // Gives the first entry with exactly this text, or null when there is no submenu or no such
    // entry. Callers that trigger the result directly count on the name being there.
    static QAction *SubEntry(QAction *entry, const QString &name)
    {
        if (QMenu *sub = entry->menu())
            for (QAction *item : sub->actions())
                if (item->text() == name)
                    return item;
        return nullptr;
    }
    // Posts a message as the modules do and lets the window handle it.
    void Post(UINT message, WPARAM w = 0)
    {
        core->GetMessageHandler()->PostMessageNow(message, w, 0);
        Settle();
    }
    // The action, the tool button and the lamp must all agree. BrakeOff is not the opposite of
    // this: if one of the three lags behind, both methods return false, so a half-updated window
    // fails whichever state a case expects.
    bool BrakeShown() const
    {
        return window->ActionBrake->isChecked() && window->ToolButtonDynoBrake->isChecked() &&
               window->GDIplusDJLabelLEDBrake->GetCurrentState() == LEDON;
    }
    bool BrakeOff() const
    {
        return !window->ActionBrake->isChecked() && !window->ToolButtonDynoBrake->isChecked() &&
               window->GDIplusDJLabelLEDBrake->GetCurrentState() == LEDOFF;
    }
    // Compares the action, the load control form and the lamp with the wanted state. A missing
    // form fails the check for both states, so "off" cannot pass just because the form was never
    // created.
    bool LoadControlShown(bool on) const
    {
        auto *form = qobject_cast<TFrmLoadControl *>(window->LoadControlForm);
        return window->ActionLoadControl->isChecked() == on && form && form->IsLoadControlOn() == on &&
               window->GDIplusKVLabelLEDLoad->GetCurrentState() == (on ? LEDON : LEDOFF);
    }
    // Saves nothing unless a picture folder is set, and an empty setting counts as none. The
    // pictures are for people to look at; no case compares them.
    static void Look(QWidget &widget, const char *name)
    {
        if (const char *dir = hxrtest::PngDir(); dir && *dir)
            widget.grab().save(QString::fromStdString((fs::path(dir) / name).string()));
    }

    fs::path app;
    SimulatedHidBus bus;
    // Must stay declared ahead of the pendant, whose initializer below is given this object;
    // members are constructed in the order of their declaration.
    SimulatedGateway gateway;
    std::unique_ptr<SimulatedDrumNode> drum;
    SimulatedRPMNode rpm{0, 2500.0f};
    SimulatedAirfuelNode airfuel{0};
    SimulatedAtmoNode atmo{0};
    SimulatedPendantNode pendant{gateway, 0};
    FuelModuleUI fuelUI;
    // Declared before the window, so that the window would still be destroyed first if the members
    // were left to their destructors.
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings, m_savedFuel;
};

class DeviceToolsWithTuningModule : public DeviceTools {
protected:
    bool WithTuningModule() const override { return true; }
};

// With no gateway on the bus the tuning module is the sole module, which makes the menu entries
// act directly instead of opening submenus.
class DeviceToolsTuningModuleAlone : public DeviceTools {
protected:
    bool WithDyno() const override { return false; }
    bool WithTuningModule() const override { return true; }
};

// The switch is pressed before the gateway is plugged in, so it does not move at any time while
// the window exists.
class DeviceToolsBrakeSetAtStart : public DeviceTools {
protected:
    void PrepareDyno() override { pendant.Press(1); }
};

} // namespace

TEST_F(DeviceTools, EachConnectedModuleOffersItsDialogsUnderItsName)
{
    EXPECT_TRUE(window->DynoPresent);
    QStringList all = ConnectedNames();
    // Checked first in the hardware manager's own order, which the submenu must follow, and then
    // sorted, so that the list of names below does not depend on the order in which the modules
    // were found.
    EXPECT_EQ(Names(window->MenuItemInfo), all);
    all.sort();
    EXPECT_EQ(all, (QStringList{"Airfuel", "Atmo", "Com", "Drum", "Pendant", "RPM"}));
    EXPECT_TRUE(window->MenuItemInfo->isEnabled());
    EXPECT_EQ(Names(window->MenuItemConfig), QStringList{"Airfuel"});
    EXPECT_EQ(Names(window->MenuItemCalib), QStringList{"Drum"});
    // Nothing on the dyno updates its firmware or keeps errors.
    for (QAction *entry : {window->MenuItemUpdateFirmware, window->MenuItemErrorStatus, window->MenuItemClearErrors}) {
        EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();
        EXPECT_EQ(entry->menu(), nullptr);
    }
    EXPECT_TRUE(window->MenuItemDrumInformation->isEnabled());

    ModalWatcher watcher;
    SubEntry(window->MenuItemInfo, "Drum")->trigger();
    SubEntry(window->MenuItemInfo, "Com")->trigger();
    // Stops the case here if a window did not open, as the indexing below would otherwise run past
    // the end of the vector.
    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_EQ(watcher.seen[0].kind, "TFormModuleInfo");
    EXPECT_EQ(watcher.seen[0].serial, "DRMABC100007");
    EXPECT_EQ(watcher.seen[1].serial, "COMGW202024");

    // The drum's constants file, as the simulated dyno wrote it.
    window->MenuItemDrumInformation->trigger();
    ASSERT_EQ(watcher.seen.size(), 3u);
    EXPECT_EQ(watcher.seen[2].kind, "TFormDynoConfig");

    // Picture of the menu as a tuner opens it.
    QMenu *menu = window->MenuItemDeviceTools;
    // popup() returns at once, unlike exec(), so the submenu can be opened beside its parent and
    // both can be grabbed while they are on the screen.
    menu->popup(window->mapToGlobal(QPoint(200, 30)));
    menu->setActiveAction(window->MenuItemInfo);
    window->MenuItemInfo->menu()->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    Settle();
    Look(*menu, "device_tools_menu.png");
    Look(*window->MenuItemInfo->menu(), "device_tools_information.png");
    window->MenuItemInfo->menu()->hide();
    menu->hide();
}

TEST_F(DeviceTools, TheDrumsMaximumSpeedComesFromItsConstantsFileAndLimitsTheTireSpeed)
{
    HardwareManager::ModuleList drums;
    // The call reports success with 0 and not with true, and front() below needs at least one drum
    // in the list.
    ASSERT_EQ(core->GetHardwareManager()->GetCANExtModulesByType(DeviceDrum::kDeviceType, drums), 0);
    SmartPointer<DeviceDrum> device;
    ASSERT_TRUE(drums.front().CastTo(device));
    EXPECT_FLOAT_EQ(device->MaxSpeed, 293.0f);
    // 320 lies above the drum's maximum of 293 and arrives at the device as 293, while 250 below
    // passes unchanged. The limit is applied between the window's call and the value the device
    // holds.
    window->SetTireSpeed(320.0f);
    EXPECT_FLOAT_EQ(device->TireSpeed, 293.0f);
    window->SetTireSpeed(250.0f);
    EXPECT_FLOAT_EQ(device->TireSpeed, 250.0f);
}

TEST_F(DeviceToolsTuningModuleAlone, ALoneModuleOpensItsDialogsFromTheEntriesThemselves)
{
    EXPECT_FALSE(window->DynoPresent);
    EXPECT_FALSE(window->MenuItemDrumInformation->isEnabled());
    for (QAction *entry : {window->MenuItemInfo, window->MenuItemConfig, window->MenuItemCalib,
                           window->MenuItemUpdateFirmware, window->MenuItemErrorStatus, window->MenuItemClearErrors}) {
        EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
        EXPECT_EQ(entry->menu(), nullptr) << entry->text().toStdString();
    }

    ModalWatcher watcher;
    window->MenuItemInfo->trigger();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].kind, "TFormDeviceInfo");
    // An empty text, "not Connected" and "Failed" are ruled out separately, so the case passes
    // only when the window shows something other than these. The serial itself is not compared.
    EXPECT_FALSE(watcher.seen[0].serial.isEmpty());
    EXPECT_FALSE(watcher.seen[0].serial.contains("not Connected"));
    EXPECT_FALSE(watcher.seen[0].serial.contains("Failed"));
    // Without a dyno: no brake or load control.
    EXPECT_FALSE(window->ActionBrake->isEnabled());
    EXPECT_FALSE(window->ActionLoadControl->isEnabled());
}

// Proves that a submenu entry is tied to its module and not to a position in the list. The menu is
// kept as it was while the list behind it changes, then the old entries are triggered, and at last
// the menu is allowed to catch up.
TEST_F(DeviceToolsWithTuningModule, AnEntryKeepsItsModuleWhenTheModuleListChanges)
{
    const QString tuning = Names(window->MenuItemInfo).value(0);
    ASSERT_FALSE(tuning.isEmpty());
    EXPECT_EQ(Names(window->MenuItemInfo), ConnectedNames());
    // Six modules of the dyno and the tuning module, which comes first because its device was
    // added to the bus first.
    EXPECT_EQ(Names(window->MenuItemInfo).size(), 7);
    EXPECT_EQ(Names(window->MenuItemInfo).value(1), "Com");
    // Two modules calibrate: one sub-entry each, named after the module.
    EXPECT_EQ(Names(window->MenuItemCalib), (QStringList{tuning, "Drum"}));
    // These pointers turn null if the menu deletes its actions. The assertion after the replug
    // uses that to show that the entries are still the original ones.
    QPointer<QAction> oldTuning = SubEntry(window->MenuItemInfo, tuning);
    QPointer<QAction> gatewayEntry = SubEntry(window->MenuItemInfo, "Com");

    // The tuning module is unplugged and plugged in again while the menu is
    // not rebuilt: the new module goes to the end of the hardware manager's
    // list, so the gateway's place in it is no longer what it was.
    HardwareManager *hardware = core->GetHardwareManager();
    // This list holds references to the old modules for the rest of the case. The unplugged module
    // can therefore still be asked whether it is connected, and its address cannot be reused by
    // the new one, which makes the pointer comparison further down reliable.
    HardwareManager::ModuleList before;
    hardware->GetModules(before);
    ASSERT_EQ(QString::fromStdString(before.front()->GetName()), tuning);
    // Without the registration the window does not get the messages about devices leaving and
    // arriving, so it has no reason to rebuild the menu. It is registered again near the end.
    core->GetMessageHandler()->UnregisterWindow(window->Handle());
    GetSimulatedTuningModule()->Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !before.front()->IsConnected(); }, 10000));
    ASSERT_TRUE(GetSimulatedTuningModule()->PlugIn());
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            HardwareManager::ModuleList now;
            hardware->GetModules(now);
            // The same length and a different first module together mean that the old tuning
            // module has left the list and the new one has joined it. The gateway has then moved
            // from place 1 to place 0.
            return now.size() == before.size() && now.front().Get() != before.front().Get() &&
                   now[1]->IsConnected();
        },
        20000));
    ASSERT_TRUE(oldTuning && gatewayEntry);

    ModalWatcher watcher;
    // The gateway was at place 1 when this entry was made. An entry that remembered the place
    // would now open another module's window, and the serial would differ.
    gatewayEntry->trigger();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].serial, "COMGW202024");
    // The module of that entry is gone: nothing opens.
    oldTuning->trigger();
    Settle();
    EXPECT_EQ(watcher.seen.size(), 1u);

    core->GetMessageHandler()->RegisterWindow(window->Handle());
    // Stands in for the arrival message that was missed while the window was not registered. It
    // makes the window rebuild the menu in the new order, with the gateway first.
    Post(WM_USB_DEVICE_ARRIVED, 0x10B6);
    EXPECT_EQ(Names(window->MenuItemInfo).value(0), "Com");
    EXPECT_EQ(Names(window->MenuItemInfo).size(), 7);
}

TEST_F(DeviceTools, ThePendantsBrakeMovesTheButtonAndTheLampAndCannotBeReleasedInSoftware)
{
    ASSERT_TRUE(BrakeOff());
    ASSERT_TRUE(window->ActionBrake->isEnabled());
    // The pendant's brake switch: its module posts WM_PENDANT_KEY + 2.
    pendant.Press(1);
    // The switch is seen by the pendant's module and reaches the window as a posted message, so
    // the change has to be waited for. Clicks on the window's own button are handled before
    // mouseClick returns.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->PendantBrakeOn; }));
    Settle();
    EXPECT_TRUE(BrakeShown());
    EXPECT_TRUE(hxrtest::WaitFor([&] { return (pendant.Lamps() & DevicePendant::kLampBrake) != 0; }));

    // The tuner clicks the brake button to release it.
    QTest::mouseClick(window->ToolButtonDynoBrake, Qt::LeftButton);
    Settle();
    // The refused release must do three things: show exactly one box, leave the window's brake
    // shown as applied, and leave the pendant's lamp lit.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error!|Pendant brake is set. Cannot release brake in software.");
    EXPECT_TRUE(BrakeShown());
    EXPECT_NE(pendant.Lamps() & DevicePendant::kLampBrake, 0);
    // The dyno bar and the lamps with the brake applied and load control on.
    window->OnLoadControlState(1);
    Look(*window->ToolBarDynoControls, "dyno_toolbar_on.png");
    Look(*window->StatusBar1, "dyno_status_lamps_on.png");
    window->OnLoadControlState(0);

    // The pendant lets go: WM_PENDANT_KEY + 3.
    pendant.Release(1);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->PendantBrakeOn; }));
    Settle();
    EXPECT_TRUE(BrakeOff());
    EXPECT_EQ(pendant.Lamps() & DevicePendant::kLampBrake, 0);

    // Without the pendant's brake the button applies and releases it.
    QTest::mouseClick(window->ToolButtonDynoBrake, Qt::LeftButton);
    EXPECT_TRUE(BrakeShown());
    QTest::mouseClick(window->ToolButtonDynoBrake, Qt::LeftButton);
    EXPECT_TRUE(BrakeOff());
    // Still the one box from the refused release: with the pendant's switch off, the button works
    // without a message.
    EXPECT_EQ(boxes.size(), 1u);

    Look(*window->ToolBarDynoControls, "dyno_toolbar.png");
    Look(*window->StatusBar1, "dyno_status_lamps.png");
}

TEST_F(DeviceToolsBrakeSetAtStart, StartingWithThePendantsBrakeSetShowsTheBrakeApplied)
{
    // Nothing is waited for here, because the state has to be right as soon as startup is over.
    EXPECT_TRUE(window->PendantBrakeOn);
    EXPECT_TRUE(BrakeShown());
}

TEST_F(DeviceTools, KeysRunTheBrakeOnceWithin250MsAndLeaveTheMapEditorAlone)
{
    // Read by the module tasks too (their requests stamp the time).
    std::atomic<uint32_t> now{100000};
    // Replaces the clock so that the 250 ms limit can be tested to the millisecond without real
    // waiting. The variable is atomic because other threads read it while the case advances it.
    SetTickCountSource([&] { return now.load(); });
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(BrakeShown());
    now += 249;
    // The first press was at 100000 and this one is at 100249, so it is ignored and the brake
    // stays applied.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(BrakeShown()) << "a second press within 250 ms is the same press";
    now += 1;
    // At 100250 the press counts again. It is just 1 ms after the ignored press, so an ignored
    // press must not restart the interval. Using B after Space also shows that both keys work the
    // same brake.
    QTest::keyClick(window.get(), Qt::Key_B);
    EXPECT_TRUE(BrakeOff());

    // Load control on "L", in Live mode.
    now += 300;
    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_TRUE(LoadControlShown(true));
    now += 300;
    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_TRUE(LoadControlShown(false));

    // While a map editor's notes have the focus the keys are the editor's.
    core->mapEditorFocus = true;
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space), int(Qt::Key_B), int(Qt::Key_L)}) {
        // A full second passes before each key, so a refusal can come only from the editor's focus
        // and not from the 250 ms limit.
        now += 1000;
        bool handled = false;
        // Called directly to see the flag: it must stay false so that the key goes on to the
        // editor. The real key presses below check that the brake and load control do not move
        // either.
        window->FormShortCut(key, handled);
        EXPECT_FALSE(handled) << key;
    }
    now += 1000;
    QTest::keyClick(window.get(), Qt::Key_Space);
    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_TRUE(BrakeOff());
    EXPECT_TRUE(LoadControlShown(false));
    core->mapEditorFocus = false;

    // Other keys are never taken.
    now += 1000;
    bool handled = false;
    window->FormShortCut(Qt::Key_A, handled);
    EXPECT_FALSE(handled);
}

TEST_F(DeviceTools, LoadControlIsOnlyEverOnWhenAskedForInLiveMode)
{
    ASSERT_TRUE(window->ActionLoadControl->isEnabled());
    ASSERT_TRUE(LoadControlShown(false));
    struct Step {
        const char *what;
        std::function<void()> act;
        bool on;
    };
    // The steps build on each other, each starting from the state the one before it left. The
    // pendant's key toggles, so it turns off what the button turned on and then turns it on again.
    // Switching to Replay turns load control off, requests made there have no effect, and going
    // back to Live does not restore it; a new request is needed.
    const std::vector<Step> steps{
        {"state 0 while off", [&] { Post(WM_LOAD_CONTROL_STATE, 0); }, false},
        {"state 1", [&] { Post(WM_LOAD_CONTROL_STATE, 1); }, true},
        {"state 0", [&] { Post(WM_LOAD_CONTROL_STATE, 0); }, false},
        {"the button", [&] { QTest::mouseClick(window->ToolButtonLoadControl, Qt::LeftButton); }, true},
        {"the pendant's key", [&] { Post(WM_PENDANT_KEY + 1); }, false},
        {"the pendant's key again", [&] { Post(WM_PENDANT_KEY + 1); }, true},
        {"a switch to Replay", [&] { window->ToolButtonLiveChannels->click(); Settle(); }, false},
        {"state 1 in Replay", [&] { Post(WM_LOAD_CONTROL_STATE, 1); }, false},
        {"the pendant's key in Replay", [&] { Post(WM_PENDANT_KEY + 1); }, false},
        {"back to Live", [&] { window->ToolButtonLiveChannels->click(); Settle(); }, false},
        {"state 1 in Live", [&] { Post(WM_LOAD_CONTROL_STATE, 1); }, true},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_TRUE(LoadControlShown(step.on)) << step.what;
        // The lamp on the pendant is set through the simulated hardware and may follow the window
        // a little later, so it is waited for, while the window's own state is checked at once.
        EXPECT_TRUE(hxrtest::WaitFor(
            [&] { return ((pendant.Lamps() & DevicePendant::kLampLoadControl) != 0) == step.on; }))
            << step.what;
    }
    // In Replay only the brake of the dyno bar is usable.
    window->ToolButtonLiveChannels->click();
    Settle();
    EXPECT_TRUE(window->ToolButtonDynoBrake->isEnabled());
    EXPECT_FALSE(window->ToolButtonLoadControl->isEnabled());
    EXPECT_TRUE(LoadControlShown(false));
}

TEST_F(DeviceTools, UnpluggingTheGatewayTakesTheDynoAwayAndPluggingItInBringsItBack)
{
    // Applied in software, with the pendant's switch left alone. After the replug the brake must
    // therefore follow the pendant and not the state from before.
    window->ActionBrake->trigger();
    ASSERT_TRUE(BrakeShown());
    gateway.Unplug();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->DynoPresent; }, 10000));
    Settle();
    EXPECT_FALSE(window->ToolButtonDynoBrake->isEnabled());
    EXPECT_FALSE(window->ToolButtonLoadControl->isEnabled());
    EXPECT_FALSE(window->MenuItemDrumInformation->isEnabled());
    EXPECT_FALSE(window->MenuItemInfo->isEnabled());
    EXPECT_FALSE(window->MenuItemCalib->isEnabled());

    ASSERT_TRUE(gateway.PlugIn(bus));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->DynoPresent; }, 20000));
    Settle();
    EXPECT_TRUE(window->ToolButtonDynoBrake->isEnabled());
    EXPECT_TRUE(window->ToolButtonLoadControl->isEnabled());
    EXPECT_EQ(Names(window->MenuItemCalib), QStringList{"Drum"});
    // The pendant's brake is released: the arrival's brake check releases it.
    EXPECT_TRUE(BrakeOff());
}

// ---- the dyno option flags --------------------------------------------------

TEST(DynoOptionFlags, TakenFromTheFirstReadableConstantsFileAndClearWithoutOne)
{
    // Copied into a string right away, because the pointer from getenv may no longer be valid
    // after the setenv below.
    const std::string savedApp = std::getenv("HXR_APP_DIR") ? std::getenv("HXR_APP_DIR") : "";
    const fs::path app = hxrtest::MakeTempDir("dyno-flags");
    setenv("HXR_APP_DIR", app.c_str(), 1);
    frametest::WriteEmptyWorkspace(app);
    HXR_Core core;
    SetCore(&core);
    const auto write = [&](int drum, const std::vector<uint8_t> &bytes) {
        std::ofstream out(app / DynoConfigFile::FileName(drum), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Makes the bytes of a valid constants file in which the option bits are what the cases vary.
    // Bit 0 ends up in dynoOptionA and bit 1 in dynoOptionB.
    const auto file = [](uint8_t options) {
        DrumConstants constants;
        constants.optionBits = options;
        constants.model = "Flags";
        const auto bytes = DynoConfigFile::MakeFileBytes(constants);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> files; // data7.cfg, data7-2.cfg, ...; empty: none
        bool a, b;
    };
    std::vector<uint8_t> damaged = file(0x03);
    // Inverts one byte and keeps the length, so this file can be rejected only for its contents,
    // unlike the short one.
    damaged[40] ^= 0xFF;
    const std::vector<Case> cases{
        {"no file", {}, false, false},
        {"short and damaged files only", {std::vector<uint8_t>(131, 0), damaged}, false, false},
        {"the third file is the first readable", {std::vector<uint8_t>(131, 0), damaged, file(0x02), file(0x01)}, false, true},
        {"both bits", {file(0x03)}, true, true},
        {"bit 0 only", {file(0x01)}, true, false},
    };
    for (const Case &c : cases) {
        // Clears the files of the previous case; four numbers are enough because the longest case
        // writes four files. In that case files 1 and 2 are unreadable, file 3 holds 0x02 and
        // gives false and true, and file 4 with 0x01 must not be looked at.
        for (int drum = 1; drum <= 4; ++drum)
            fs::remove(app / DynoConfigFile::FileName(drum));
        for (size_t i = 0; i < c.files.size(); ++i)
            if (!c.files[i].empty())
                write(static_cast<int>(i) + 1, c.files[i]);
        // Both flags start as the opposite of what is expected, so a flag that the window leaves
        // untouched fails the case. Creating the window is what reads the files, and it can be
        // destroyed again straight away.
        core.dynoOptionA = !c.a;
        core.dynoOptionB = !c.b;
        { TFrmHXRMain window; }
        EXPECT_EQ(core.dynoOptionA, c.a) << c.what;
        EXPECT_EQ(core.dynoOptionB, c.b) << c.what;
    }
    // The core is a local variable, so the global pointer to it is cleared before it goes out of
    // scope.
    SetCore(nullptr);
    setenv("HXR_APP_DIR", savedApp.c_str(), 1);
}

// ---- system information -----------------------------------------------------

TEST(SystemInformation, MemoryProcessorAndSizesAsTheWindowShowsThem)
{
    const std::string meminfo = "MemTotal:       16303976 kB\n"
                                "MemFree:         1000000 kB\n"
                                "MemAvailable:    8151988 kB\n"
                                "SwapTotal:       2097148 kB\n"
                                "SwapFree:        1048574 kB\n"
                                "CommitLimit:    10249136 kB\n"
                                "Committed_AS:    6000000 kB\n";
    const TFormSystemInfo::Memory m = TFormSystemInfo::ParseMemInfo(meminfo);
    // Sizes are cut to whole megabytes and not rounded: 16303976 kB / 1024 is 15921.85 and shows
    // as 15921. The available memory comes from MemAvailable, not MemFree, and the available
    // virtual memory is the limit minus the commit: 10249136 - 6000000 = 4249136 kB, or 4149 MB.
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.totalPhysical), "15921 MB");
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.availPhysical), "7960 MB");
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.totalPageFile), "2047 MB");
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.availPageFile), "1023 MB");
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.totalVirtual), "10008 MB");
    EXPECT_EQ(TFormSystemInfo::MegabytesText(m.availVirtual), "4149 MB");
    // A commit above the limit is no negative memory.
    EXPECT_EQ(TFormSystemInfo::ParseMemInfo("CommitLimit: 10 kB\nCommitted_AS: 20 kB\n").availVirtual, 0u);
    EXPECT_EQ(TFormSystemInfo::ParseMemInfo("").totalPhysical, 0u);

    const std::string cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                                "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n\n"
                                "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n";
    // Two "processor" entries give the count of 2. "model" and "model name" are separate keys and
    // must not be mixed up: the first gives 158 for the identifier, the second the full name. The
    // name and the stepping appear just in the first entry, so the shorter second one must not
    // wipe them out.
    const TFormSystemInfo::Processor p = TFormSystemInfo::ParseCpuInfo(cpuinfo, "x86_64");
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.model, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(p.identifier, "x86_64 Family 6 Model 158 Stepping 10, GenuineIntel");

    EXPECT_EQ(TFormSystemInfo::GigabytesText(0), "0.000 GB");
    // 1610612736 bytes are 1.5 times 2^30, so a gigabyte is counted as 1024 cubed and shown with
    // three decimals.
    EXPECT_EQ(TFormSystemInfo::GigabytesText(1610612736ull), "1.500 GB");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("ext4", "/dev/sda1"), " [Hard Disk] ");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("nfs4", "server:/export"), " [Network] ");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("cifs", "//server/share"), " [Network] ");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("tmpfs", "tmpfs"), " [RAM Disk] ");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("iso9660", "/dev/sr0"), " [CD-ROM] ");
    EXPECT_EQ(TFormSystemInfo::DriveTypeTag("overlay", "overlay"), " [Unknown Drive Type] ");
}

class SystemInformationWindow : public frametest::FrameTest {};

TEST_F(SystemInformationWindow, OpensFromTheToolsMenuWithTheRootDriveAndThisComputersValues)
{
    bool shown = false;
    // Queued before the menu entry is triggered, because the trigger does not return while the
    // dialog is open. The check runs in the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TFormSystemInfo *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // Set after the null check, which on failure leaves just this lambda and not the case. The
        // expectation on this flag at the end also catches a dialog that never opened.
        shown = true;
        EXPECT_EQ(form->windowTitle(), "System Information");
        EXPECT_EQ(form->size(), QSize(441, 441));
        EXPECT_EQ(form->driveCombo->currentData().toString(), "/");
        EXPECT_TRUE(form->totalDriveSpaceLbl->text().endsWith(" GB"));
        EXPECT_NE(form->totalDriveSpaceLbl->text(), "0.000 GB");
        EXPECT_TRUE(form->totalPhysMemLbl->text().endsWith(" MB"));
        EXPECT_NE(form->totalPhysMemLbl->text(), "0 MB");
        EXPECT_TRUE(form->OSLbl->text().startsWith("Linux"));
        EXPECT_FALSE(form->numCPULbl->text().isEmpty());
        EXPECT_FALSE(form->defaultPrinterLbl->text().isEmpty());
        // Every value is readable in full.
        for (QLabel *label : form->findChildren<QLabel *>())
            if (!label->wordWrap())
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
        // The rows stand apart, none squeezed over the next.
        const std::vector<QLabel *> column{form->totalPhysMemLbl,  form->availPhysMemLbl,    form->totalPageFileLbl,
                                           form->availPageFileLbl, form->totalVirtualMemLbl, form->availVirtualMemLbl};
        // Starts at the second row and compares each row with the one above it; touching or
        // overlapping rows fail.
        for (size_t i = 1; i < column.size(); ++i)
            EXPECT_LT(column[i - 1]->geometry().bottom(), column[i]->geometry().top()) << i;
        for (QLabel *label : column)
            EXPECT_GE(label->height(), label->sizeHint().height());
        // Choosing another drive shows its values.
        if (form->driveCombo->count() > 1) {
            // Picks a drive other than the current one: index 1 when the first is selected,
            // otherwise index 0. The root drive is selected again afterwards so that the picture
            // shows it.
            form->driveCombo->setCurrentIndex(form->driveCombo->currentIndex() == 0 ? 1 : 0);
            EXPECT_TRUE(form->availDriveSpaceLbl->text().endsWith(" GB"));
        }
        form->driveCombo->setCurrentIndex(form->driveCombo->findData(QStringLiteral("/")));
        if (const char *dir = hxrtest::PngDir(); dir && *dir)
            form->grab().save(QString::fromStdString((fs::path(dir) / "system_information.png").string()));
        // Ends the dialog's event loop; without it the trigger below would not return.
        QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    });
    window->MenuItemSystemInfo->trigger();
    EXPECT_TRUE(shown);
}

// ---- the log options button and the logging workspace ------------------------

namespace {

// Starts each case with two saved workspaces, "Idle" and "Pull", and with "Idle" selected. A
// change of the selector to "Pull" then shows that the logging workspace was loaded.
class LogOptions : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Set after the base SetUp so that this hook is the one in force. It reads the answer when
        // a box comes up, so a case can change it at any time before that; without a change the
        // answer is "No".
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            return answer;
        });
        const QString templates = window->ProgramFolder() + "/Templates";
        fs::create_directories(templates.toStdString());
        for (const char *name : {"Idle", "Pull"})
            ASSERT_TRUE(window->SaveWorkspace(templates + "/" + name + ".kvwksp", name));
        // The selector learns of the two files here, so they have to be saved first, or "Idle"
        // could not be found and selected.
        window->LoadAvailableTemplates();
        window->TemplateSelector->setCurrentIndex(window->TemplateSelector->findText("Idle"));
    }
    // Acts on the run configuration dialog once it is up.
    void WhenDialogShows(std::function<void(TFormRunConfig &)> act)
    {
        shown = false;
        QTimer::singleShot(0, [this, act] {
            if (auto *dialog = qobject_cast<TFormRunConfig *>(QApplication::activeModalWidget())) {
                shown = true;
                act(*dialog);
            }
        });
    }
    std::vector<std::string> boxes;
    int answer = IDNO;
    bool shown = false;
};

} // namespace

TEST_F(LogOptions, TheButtonOpensTheDialogAsTheMenuDoesAndLoadsTheLoggingWorkspace)
{
    ASSERT_TRUE(window->ToolButtonLogOptions->isEnabled());
    core->GetSettings()->RunWorkspace = "Pull";
    core->GetSettings()->LoadWorkspace = 1;
    // An unsaved layout is what brings up the save question when a workspace is about to be
    // loaded.
    window->LayoutChanged = true;
    QStringList offered;
    QString chosen;
    bool pagesOnly = false;
    WhenDialogShows([&](TFormRunConfig &d) {
        for (int i = 0; i < d.ComboBoxWorkspace->count(); ++i)
            offered << d.ComboBoxWorkspace->itemText(i);
        chosen = d.ComboBoxWorkspace->currentText();
        pagesOnly = d.PageControl1->isVisible() && !d.PanelGraph->isVisible();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    QTest::mouseClick(window->ToolButtonLogOptions, Qt::LeftButton);
    ASSERT_TRUE(shown);
    EXPECT_EQ(offered, (QStringList{"Idle", "Pull"}));
    EXPECT_EQ(chosen, "Pull");
    EXPECT_TRUE(pagesOnly);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Save|Do you want to save your current Workspace?");
    // "No": the logging workspace is loaded all the same.
    EXPECT_EQ(window->TemplateSelector->currentText(), "Pull");
    EXPECT_FALSE(window->LayoutChanged);
    EXPECT_TRUE(window->RunConfigured);
}

TEST_F(LogOptions, CancellingTheSaveQuestionAcceptsTheConfigurationButLoadsNothing)
{
    core->GetSettings()->RunWorkspace = "Pull";
    core->GetSettings()->LoadWorkspace = 1;
    window->LayoutChanged = true;
    // Cancel stops just the loading: the run counts as configured, while the layout keeps its
    // unsaved mark and "Idle" stays selected.
    answer = IDCANCEL;
    WhenDialogShows([](TFormRunConfig &d) { QTest::mouseClick(d.BitBtnOK, Qt::LeftButton); });
    window->MakeRunConfiguration1->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(window->RunConfigured);
    EXPECT_TRUE(window->LayoutChanged);
    EXPECT_EQ(window->TemplateSelector->currentText(), "Idle");
}

TEST_F(LogOptions, AWorkspaceNoLongerAmongTheTemplatesLeavesTheBoxEmptyAndAfterARunNothingLoads)
{
    core->GetSettings()->RunWorkspace = "Gone";
    core->GetSettings()->LoadWorkspace = 1;
    // Starts as something other than empty, so the check for an empty box cannot pass without the
    // dialog having been read.
    QString chosen = "?";
    WhenDialogShows([&](TFormRunConfig &d) {
        chosen = d.ComboBoxWorkspace->currentText();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    window->MakeRunConfiguration1->trigger();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(boxes.empty());

    // After a saved run (any other sender) the workspace is never loaded.
    core->GetSettings()->RunWorkspace = "Pull";
    core->GetSettings()->ShowLogInfo = 1;
    // Had a load been tried, the unsaved layout would have raised the save question. The empty
    // list of boxes therefore shows that loading was not even started, although "Pull" is chosen
    // and exists.
    window->LayoutChanged = true;
    WhenDialogShows([&](TFormRunConfig &d) {
        chosen = d.ComboBoxWorkspace->currentText();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    // Called with the window as the sender in place of the menu action; the sender is how the
    // handler tells the two uses apart.
    window->MakeRunConfiguration1Click(window.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(chosen, "Pull");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->TemplateSelector->currentText(), "Idle");
}
