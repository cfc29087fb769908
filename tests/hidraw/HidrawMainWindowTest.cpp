// The main window on the real-device path: the simulated dyno and injection
// controller of a run without hardware as emulated hidraw devices, found by
// the window's own start-up; the device manager lists them, the channel
// table follows a live value that comes over the nodes, and the map editor
// reads the controller's map, loses the controller with its removal uevent
// and has it back with its add uevent.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitsManager.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/text/Text.h"
#include "shell/TFrmDeviceManager.h"
#include "shell/TFrmHXRMain.h"
#include "shell/TFrmTableView.h"
#include "platform/dialogs/MessageBox.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/hidraw/KernelHidBed.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormTBMain.h"

using hidrawtest::KernelHidBed;

namespace {

// An unset variable reads as an empty string, because building a std::string from the null pointer
// getenv returns would be undefined. Callers therefore cannot tell unset from empty.
std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

TEST(HidrawMainWindow, TheWindowsShowTheHidrawDevicesAndTheMapEditorHasTheControllerBackAfterItsRemoval)
{
    KernelHidBed *bed = KernelHidBed::Get();
    ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
    const std::string savedApp = Env("HXR_APP_DIR");
    const std::string savedSettings = Env("HXR_SETTINGS_DIR");
    // Kept in a variable because the workspace must be written into the same directory that
    // HXR_APP_DIR names. Both happen before the core and the window exist, so their start-up finds
    // them in place.
    const auto app = hxrtest::MakeTempDir("hidraw-window-app");
    setenv("HXR_APP_DIR", app.c_str(), 1);
    setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("hidraw-window-settings").c_str(), 1);
    frametest::WriteEmptyWorkspace(app);
    SetHidBackend(nullptr);
    // The variable is set only while the bus is being filled. It has to be gone again before the
    // window starts, or the program could take the simulated devices directly instead of finding
    // them through the kernel nodes.
    setenv("HXR_HID", "simulated", 1);
    ASSERT_NE(PopulateSimulatedBus(), nullptr);
    unsetenv("HXR_HID");
    bed->Mirror(SimulatedHidBus::Global());

    {
        // The core is registered before the window is built and outlives it. The enclosing block
        // ends both before the mirroring stops and the bus is emptied.
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        auto window = std::make_unique<TFrmHXRMain>();
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 60000));

        // Every connected module has its row in the device manager.
        auto *devices = qobject_cast<TFrmDeviceManager *>(window->DeviceManagerForm);
        ASSERT_NE(devices, nullptr);
        window->DeviceManager->trigger();
        HardwareManager::ModuleList modules;
        core->GetHardwareManager()->GetModules(modules);
        int connected = 0;
        for (SmartPointer<IModule> &module : modules) {
            if (!module->IsConnected())
                continue;
            ++connected;
            const QString name = FromCp1252(module->GetName());
            bool listed = false;
            // A row counts for a module when its first column equals the module's name. The
            // or-assignment keeps an earlier match when later rows differ.
            for (int i = 0; i < devices->DeviceTree->topLevelItemCount(); ++i)
                listed |= devices->DeviceTree->topLevelItem(i)->text(0) == name;
            EXPECT_TRUE(listed) << module->GetName();
        }
        modules.clear(); // held past the core, they would outlive it
        EXPECT_GE(connected, 7) << "the gateway, the injection controller and five dyno modules";
        // The count catches what the search by name cannot: a surplus row, or two modules of the
        // same name sharing one row.
        EXPECT_EQ(devices->DeviceTree->topLevelItemCount(), connected);

        // The engine speed in the channel table follows the engine module.
        KVListT<GenericChannel> channels;
        ChannelID filter;
        filter.Kind = kModuleKindRPM;
        core->GetChannelFactory()->FindMatching(&channels, filter, 0);
        ASSERT_GE(channels.Count(), 1);
        GenericChannel *engine = channels.PeekFirst();
        // The channel taken from the list is used until the end of the test, so the list is
        // emptied with false, which leaves its channels alive.
        channels.Clear(false);
        {
            // The inner block releases the channel's lock before the change message is posted, so
            // the lock is not held while that message is dealt with.
            std::lock_guard<GenericChannel> lock(*engine);
            engine->SetActive(true);
        }
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        window->ActTableView->trigger();
        auto *table = qobject_cast<TFrmTableView *>(window->TableViewForm);
        ASSERT_NE(table, nullptr);
        const QString name = FromCp1252(engine->Name);
        // Finds the row by the channel name in column 1 and reads column 2 as a number. The cell
        // is tested first because QTableWidget gives null for a cell without an item. Without a
        // matching row the result is -1, far from the speed expected, so the wait simply goes on.
        auto value = [&] {
            for (int i = 0; i < table->LstvTable->rowCount(); ++i)
                if (table->LstvTable->item(i, 1) && table->LstvTable->item(i, 1)->text() == name)
                    return table->LstvTable->item(i, 2)->text().toDouble();
            return -1.0;
        };
        // Turns a speed in the channel's own unit into the display unit of its group, since that
        // is what the table shows. A unit without a group leaves the value as it is.
        auto shown = [&](double rpm) {
            UnitsManager &units = *core->GetUnitsManager();
            UnitGroup *group = units.FindGroup(static_cast<int32_t>(engine->Unit));
            double converted = rpm;
            if (group)
                units.Convert(rpm, static_cast<int32_t>(engine->Unit), converted,
                              UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
            return converted;
        };
        ASSERT_NE(GetPopulatedRPMNode(), nullptr);
        // The margin goes through the same conversion as the speed, so it scales with the display
        // unit. Where the conversion changes nothing it is 12.011, and 3200 accepts readings
        // between 3187.989 and 3212.011.
        const double tolerance = shown(12.0) + 0.011;
        GetPopulatedRPMNode()->SetEngineSpeed(3200.0f);
        EXPECT_TRUE(hxrtest::WaitFor([&] { return std::abs(value() - shown(3200.0)) < tolerance; }, 60000)) << value();
        if (hxrtest::PngDir()) {
            hxrtest::SavePng(devices->grab(), "hidraw-device-manager.png");
            hxrtest::SavePng(table->grab(), "hidraw-table-view.png");
        }

        // The map editor on the controller, which leaves and comes back.
        std::vector<std::string> boxes;
        // Each box is recorded and answered with No, so none waits for a user. The hook holds a
        // reference to the list of boxes and must be taken out before that list goes out of scope.
        MessageBoxHook previous = SetMessageBoxHook([&](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
        window->NewTrimbay->trigger();
        ASSERT_FALSE(window->MDIClient->subWindowList().isEmpty());
        // The editor just opened is taken to be the last subwindow in the list, whose default
        // order is that of creation.
        auto *editor = qobject_cast<TFormTBMain *>(window->MDIClient->subWindowList().last()->widget());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(hxrtest::WaitFor([&] { return editor->currentTable != nullptr && editor->DeviceReady(); }, 60000))
            << "the map is read over the node";
        SimulatedFuelDevice *controller = GetSimulatedController();
        ASSERT_NE(controller, nullptr);
        QString controllerName;
        {
            // The module list lives only in this block and the name is copied out, so the test
            // holds no reference to the module when the controller is unplugged.
            HardwareManager::ModuleList found;
            core->GetHardwareManager()->GetModulesByKind(kModuleKindKR5Auto, found);
            ASSERT_EQ(found.size(), 1u);
            controllerName = FromCp1252(found.front()->GetName());
        }
        // The controller's rows in the channel table.
        auto controllerRows = [&] {
            int rows = 0;
            for (int i = 0; i < table->LstvTable->rowCount(); ++i)
                rows += table->LstvTable->item(i, 0) && table->LstvTable->item(i, 0)->text() == controllerName;
            return rows;
        };
        // Without rows at this point, the later wait for zero rows would succeed at once and prove
        // nothing.
        ASSERT_GT(controllerRows(), 0);
        controller->Unplug();
        EXPECT_TRUE(hxrtest::WaitFor([&] { return !editor->DeviceReady(); }, 60000)) << "the editor saw it leave";
        EXPECT_TRUE(hxrtest::WaitFor([&] { return controllerRows() == 0; }, 60000)) << "its channels went";
        ASSERT_TRUE(controller->PlugIn());
        EXPECT_TRUE(hxrtest::WaitFor([&] { return editor->DeviceReady() && editor->currentTable != nullptr; }, 60000))
            << "the editor has the controller back";
        EXPECT_TRUE(hxrtest::WaitFor([&] { return controllerRows() > 0; }, 60000)) << "its channels are back";
        for (const std::string &box : boxes)
            ADD_FAILURE() << "unexpected message: " << box;

        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        // The hook stays in during the close query, so a question asked there is answered too.
        // Such a box comes after the check above and does not fail the test.
        SetMessageBoxHook(previous);
        window.reset();
        // The global pointer is cleared after the window is gone and before the core is destroyed,
        // so it never refers to a dead core.
        SetCore(nullptr);
        core.reset();
    }
    // The mirroring ends first, so emptying the bus is no longer passed on to the emulated nodes.
    bed->StopMirroring();
    DepopulateSimulatedBus();
    setenv("HXR_APP_DIR", savedApp.c_str(), 1);
    setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
}

} // namespace
