/*
 * SetUp works from the bus outward: it fills the nodes' blocks, plugs in the gateway, starts the
 * core, scans for modules and installs the windows last. TearDown takes the windows and the core
 * away before the nodes and the bus they talk to. The environment variables, HID backend, core
 * pointer and message box hook are process-wide, so two of these fixtures cannot be active at
 * once. Tests read the outcome from the recorded boxes, the posted messages and the commands the
 * gateway received.
 */
#pragma once

// A simulated dyno for the module windows: a gateway on its own simulated
// HID bus with a drum, an engine-speed module, an air/fuel and an
// atmosphere module and a hand pendant behind it, each with a serial number
// and firmware version of its own; a real core whose hardware manager found
// them as the main window's start-up does; the windows installed. Message
// boxes are answered through a hook and recorded.

#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "core/SmartPointer.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/DrumFactory.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleIds.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "hardware/USBFactory.h"
#include "hardware/ui/HardwareWindows.h"
#include "platform/bytes/Bytes.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/DateTime.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/support/TestEnvironment.h"

namespace dynoui {

using Block = std::array<uint8_t, 64>;

// Writes a serial (letters, part 1, part 2) and a manufacture date into an
// identity block at the module's offsets.
inline void PutSerial(Block &block, size_t letters, size_t part1, const std::string &text, uint16_t one,
                      uint16_t two, size_t date, double days)
{
    // Writes six bytes in every case: a shorter text is filled up with zeros and a longer one is
    // cut. The size decides, not a NUL, so a zero inside the text is kept as a character.
    for (size_t i = 0; i < 6; ++i)
        block[letters + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    PutU16LE(block, part1, one);
    PutU16LE(block, part1 + 2, two);
    ByteWriter out;
    out.F64(days);
    const auto bytes = out.Take();
    // The copy has no bounds check; the eight bytes of the double must fit between date and the
    // end of the 64-byte block.
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(date));
}

// The posts of the core's message handler that a test looks at.
class PostedMessages : public MessageReceiver {
public:
    // The handlers capture this, so the object must stay in place for as long as messages can
    // reach it. The code is captured by value because the loop variable is gone when a handler
    // runs.
    PostedMessages()
    {
        for (UINT code : {WM_LOAD_CONTROL_STATE, WM_TOOL_WINDOW_CLOSED})
            OnMessage(code, [this, code](WindowMessage &msg) {
                received.push_back({code, msg.wParam});
                return LRESULT{0};
            });
    }
    // Compares the message code only; a test that cares about wParam has to look into received
    // itself.
    int Count(UINT code) const
    {
        int n = 0;
        for (const auto &[message, w] : received)
            n += message == code;
        return n;
    }
    std::vector<std::pair<UINT, WPARAM>> received;
};

// Holds copies, because the hook is given string views that need not outlive the call.
struct Box {
    std::string text;
    std::string caption;
};

class DynoWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both values have to be read before the setenv calls below replace them.
        m_savedApp = Env("HXR_APP_DIR");
        m_savedSettings = Env("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("dynoui-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("dynoui-settings").c_str(), 1);
        // Has to be in place before the core scans, or the scan would not look at the simulated
        // bus.
        SetHidBackend(&bus);
        // Every box is answered with OK, so code that asks a question takes its OK branch unless a
        // test installs another hook.
        m_previousHook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back({std::string(text), std::string(caption)});
            return IDOK;
        });

        drum = AddSimulatedDrumNodes(gateway, app);
        Block identity{};
        PutSerial(identity, 6, 12, "DRMABC", 1, 7, 22, EncodeDate(2019, 5, 14).Val);
        drum->SetIdentityBlock(identity);
        Block info = SimulatedDrumNode::MakeInfoBlock(4095, 50, 0, 1);
        // The version sits at offset 52 of the info block and goes in before the block is handed
        // to the node.
        PutU32LE(info, 52, 0x0203000Bu);
        drum->SetInfoBlock(info);
        drum->SetCellReading(1, 1000);

        Block rpmIdentity{};
        PutSerial(rpmIdentity, 6, 12, "RPM", 0, 42, 22, EncodeDate(2020, 1, 2).Val);
        rpm.SetIdentityBlock(rpmIdentity);
        SetVersion(rpm, 0x01020A00u);
        Block airfuelIdentity{};
        // The explicit length of 6 keeps the zero in the middle; built from the plain literal, the
        // string would end after "AF".
        PutSerial(airfuelIdentity, 6, 12, std::string("AF\0XYZ", 6), 12, 345, 22, EncodeDate(2018, 12, 31).Val);
        airfuel.SetIdentityBlock(airfuelIdentity);
        SetVersion(airfuel, 0u);
        Block atmoIdentity{};
        // This module's serial and date lie ten bytes further on than those of the drum. The
        // remainder, 34463, brings the second part into 16 bits, and the date is a day count of
        // zero.
        PutSerial(atmoIdentity, 16, 22, "ATMOSX", 9, 99999 % 65536, 32, 0.0);
        atmo.SetIdentityBlock(atmoIdentity);
        SetVersion(atmo, 0xFF00FF10u);
        Block pendantIdentity{};
        PutSerial(pendantIdentity, 0, 6, "PND", 5, 5, 16, EncodeDate(2021, 7, 4).Val);
        pendant.SetIdentityBlock(pendantIdentity);
        SetVersion(pendant, 0x00000001u);
        std::array<uint8_t, 64> comIdentity{};
        PutSerial(comIdentity, 0, 6, "COMGW", 2, 2024, 16, EncodeDate(2022, 3, 9).Val);
        gateway.SetIdentityBlock(comIdentity);
        std::array<uint8_t, 32> version{};
        PutU32LE(version, 4, 0x04050607u);
        gateway.SetVersionBlock(version);
        // The list type is spelled out because the addresses have different types and only share
        // the base class. The drum is missing here since AddSimulatedDrumNodes was already given
        // the gateway.
        for (SimulatedCANExtNode *node : std::initializer_list<SimulatedCANExtNode *>{&rpm, &airfuel, &atmo, &pendant})
            gateway.AddNode(node);
        ASSERT_TRUE(gateway.PlugIn(bus));

        core = std::make_unique<HXR_Core>();
        // Set before Initialize so that code asking for the current core during start-up finds
        // this one.
        SetCore(core.get());
        core->Initialize(nullptr);
        hardware = core->GetHardwareManager();
        ASSERT_NE(hardware, nullptr);
        // Registered ahead of the scans, so posts made while modules are found are recorded too.
        core->GetMessageHandler()->RegisterWindow(posted.Handle());
        hardware->RegisterUSBFactory(
            new USBFactory<ModuleCom>(kMakerVendorID, std::initializer_list<uint16_t>{kProductCom}));
        // The gateway has to be found first, since the other modules are reached through it.
        ASSERT_EQ(hardware->ScanHIDDevices(), 1);
        hardware->RegisterCANExtFactory(CreatePendantFactory());
        hardware->RegisterCANExtFactory(CreateRPMFactory());
        hardware->RegisterCANExtFactory(NewDrumFactory());
        hardware->RegisterCANExtFactory(CreateAirfuelFactory());
        hardware->RegisterCANExtFactory(CreateAtmoFactory());
        // Drum, engine speed, air/fuel, atmosphere and pendant; the gateway itself is not in this
        // count.
        ASSERT_EQ(hardware->ScanCANExtModules(), 5);
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        Settle();
        InstallHardwareWindows();
        // Forgets the start-up traffic so that LastCommand sees only what a test caused. The lists
        // in posted and boxes are not emptied here.
        gateway.ClearRecorded();
    }

    // GoogleTest calls this even when an ASSERT ended SetUp early, so the core may not exist yet.
    void TearDown() override
    {
        RemoveHardwareWindows();
        if (core)
            core->Destroy();
        // Cleared before the core is deleted, so that the global pointer does not outlast the
        // object.
        SetCore(nullptr);
        core.reset();
        // The gateway was given plain pointers, so the drum has to be taken off it before
        // drum.reset() frees that node.
        for (SimulatedCANExtNode *node :
             std::initializer_list<SimulatedCANExtNode *>{drum.get(), &rpm, &airfuel, &atmo, &pendant})
            gateway.RemoveNode(node);
        drum.reset();
        gateway.Unplug();
        // The hook captured this fixture and the backend is one of its members, so both must be
        // replaced before the fixture is destroyed.
        SetMessageBoxHook(m_previousHook);
        SetHidBackend(nullptr);
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // getenv returns null for an unset variable, which a std::string cannot be built from, so
    // unset and empty both read as an empty string.
    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }
    // Handling one event may post the next, so a single pass could leave work behind. The passes
    // do not wait for anything that is still to come.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Reads the block back and changes four bytes, which keeps the node's other settings.
    static void SetVersion(SimulatedCANExtNode &node, uint32_t version)
    {
        Block info = node.InfoBlock();
        PutU32LE(info, 52, version);
        node.SetInfoBlock(info);
    }

    // The one connected module of a kind.
    SmartPointer<IModule> Module(uint16_t kind)
    {
        HardwareManager::ModuleList found;
        hardware->GetModulesByKind(kind, found);
        // Gives a null pointer when nothing is found, so callers test the result before using it.
        return found.empty() ? SmartPointer<IModule>() : found.front();
    }

    // The last command of a code the gateway received.
    std::vector<uint8_t> LastCommand(uint16_t code) const
    {
        // Searches from the newest command backwards. An empty answer means either that no such
        // command came or that it had no payload.
        const auto commands = gateway.LoadControlCommands();
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->Code == code)
                return it->Payload;
        return {};
    }
    // Builds twelve bytes, the word followed by the two signed values, for comparison with a
    // recorded payload.
    static std::vector<uint8_t> State(uint32_t word, int32_t sp1, int32_t sp2)
    {
        ByteWriter out;
        out.U32(word);
        out.I32(sp1);
        out.I32(sp2);
        return out.Take();
    }
    static std::vector<uint8_t> Gains(std::vector<int16_t> values)
    {
        ByteWriter out;
        for (int16_t v : values)
            out.I16(v);
        return out.Take();
    }

    // Unplugs the gateway and plugs it in again; answers once the hardware
    // manager has found the modules behind it again.
    void Replug()
    {
        gateway.Unplug();
        // Waits until the loss has been noticed; otherwise the wait after plugging in could be
        // satisfied by the old, still connected module. A failed ASSERT leaves only this helper,
        // so the calling test carries on unless it checks for fatal failures.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !Module(ModuleCom::kKind) || !Module(ModuleCom::kKind)->IsConnected(); }));
        ASSERT_TRUE(gateway.PlugIn(bus));
        ASSERT_TRUE(hxrtest::WaitFor(
            [&] {
                const SmartPointer<IModule> com = Module(ModuleCom::kKind);
                HardwareManager::ModuleList drums;
                // Finding the drum again shows that the modules behind the gateway are back, not
                // just the gateway.
                return com && com->IsConnected() && hardware->GetCANExtModulesByType(243, drums) == 0;
            },
            15000));
        Settle();
    }

    // Writes a window's picture when HXR_TEST_PNG_DIR names a folder.
    static QImage Look(QWidget &window, const char *name)
    {
        // The picture is taken and returned in either case, so a test can inspect it without a
        // folder being set.
        const QImage image = window.grab().toImage();
        if (const char *dir = hxrtest::PngDir(); dir && *dir)
            image.save(QString::fromStdString((std::filesystem::path(dir) / name).string()));
        return image;
    }

    std::filesystem::path app;
    // Members are destroyed in reverse order, so the bus, gateway and nodes declared here outlive
    // the core below them.
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    std::unique_ptr<SimulatedDrumNode> drum;
    SimulatedRPMNode rpm{0, 2500.0f};
    SimulatedAirfuelNode airfuel{0};
    SimulatedAtmoNode atmo{0};
    // Takes a reference to the gateway and therefore has to be declared after it.
    SimulatedPendantNode pendant{gateway, 0};
    PostedMessages posted;
    std::unique_ptr<HXR_Core> core;
    // Owned by the core and not usable once TearDown has destroyed it.
    HardwareManager *hardware = nullptr;
    std::vector<Box> boxes;

private:
    std::string m_savedApp, m_savedSettings;
    MessageBoxHook m_previousHook;
};

} // namespace dynoui
