// Entering, finding and leaving the fuel devices' boot loader on the
// simulated bus, with the search's 60 s in virtual time.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "tests/fuelmodule/CommandTestDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace kr5test;

namespace {

using Status = std::pair<std::string, std::string>;

// Shared by the tests of this file and passed to both EnterBootloader and ExitBootloader; SetUp
// refills it, so nothing a test leaves in it reaches the next one.
uint8_t kGUIDBlock[53];

// Records each status report and lets a test act on the bus while EnterBootloader is still
// running, through onStatus and atTime. Tests written with TEST_F have no parameter, so they name
// their model themselves instead of calling GetParam.
class BootLoader : public FuelDeviceTest, public ::testing::WithParamInterface<Model> {
protected:
    void SetUp() override
    {
        FuelDeviceTest::SetUp();
        // The whole block is cleared first because kGUID fills only its front; the bytes behind it
        // stay zero.
        std::fill(std::begin(kGUIDBlock), std::end(kGUIDBlock), 0);
        std::copy(kGUID.begin(), kGUID.end(), kGUIDBlock);
    }

    // Virtual time for the search; it starts just below the tick counter's
    // wrap so that the elapsed time is computed across it.
    void UseVirtualTime()
    {
        DeviceBaseKR5::BootloaderClock clock;
        clock.TickMs = [this] { return start + virtualMs; };
        // Time advances before atTime runs, so a device plugged in there is on the bus when the
        // search looks next. Pending Qt events are then handled, as the wait blocks this thread.
        // The real pause is one millisecond however long the virtual wait is, which keeps a 60 s
        // search short.
        clock.Wait = [this](uint32_t ms) {
            virtualMs += ms;
            if (atTime)
                atTime(virtualMs);
            QCoreApplication::processEvents();
            Sleep(1); // lets the read threads see what the bus did
        };
        host->SetBootloaderClock(std::move(clock));
    }

    uint16_t Enter()
    {
        // The fixture is passed as the callback's argument to check that it comes back unchanged.
        // A report is stored before onStatus runs, so a hook already finds it at the end of
        // statuses.
        return host->EnterBootloader(kGUIDBlock,
                                     [this](void *argument, const std::string &status, const std::string &detail) {
                                         EXPECT_EQ(argument, this);
                                         statuses.emplace_back(status, detail);
                                         if (onStatus)
                                             onStatus(status, detail);
                                     },
                                     this);
    }

    size_t Count(const std::string &status) const
    {
        // Compares only the status text, so reports that differ in their waiting time count
        // together.
        return std::count_if(statuses.begin(), statuses.end(), [&](const Status &s) { return s.first == status; });
    }

    // This lies 4096 ms below the 32-bit wrap. At virtualMs 5000 the tick reads 904, and 904 minus
    // start in unsigned arithmetic is 5000 again; a signed or wider subtraction would break the
    // search's timing.
    const uint32_t start = 0xFFFFF000u;
    uint32_t virtualMs = 0;
    // Receives the virtual time since the start, not the tick value, and runs only after
    // UseVirtualTime. Like onStatus it must be set before Enter, which returns only when the
    // search is over.
    std::function<void(uint32_t)> atTime;
    std::function<void(const std::string &, const std::string &)> onStatus;
    std::vector<Status> statuses;
};

} // namespace

TEST_P(BootLoader, IsEnteredFoundAndLeft)
{
    Connect(GetParam());
    UseVirtualTime();
    // The boot loader arrives once the application restarted.
    onStatus = [this](const std::string &, const std::string &detail) {
        if (detail == "Waiting for device response.")
            sim->WaitForTransitions();
    };
    ASSERT_EQ(Enter(), 0);

    // Stops the test here if reports are missing, since the next lines index into the vector.
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses[0], Status("Status: Searching", "Waiting for device response."));
    EXPECT_EQ(statuses[1], Status("Status: Bootloader found", "Verifying connection."));
    EXPECT_EQ(statuses[2], Status("Status: Verifying bootloader", "Waited 100 mS."));
    // The boot loader is there at the first look, so the 3000 ms are spent on verification, with
    // 15 reports along the way.
    EXPECT_EQ(Count("Status: Verifying bootloader"), 15u);
    EXPECT_EQ(statuses.back(), Status("Status: Connected to bootloader", "Waited 3000 mS."));

    EXPECT_TRUE(host->IsInBootloader());
    EXPECT_TRUE(host->IsConnected());
    EXPECT_FALSE(sim->IsApplicationPresent());
    ASSERT_TRUE(sim->IsBootloaderPresent());
    EXPECT_EQ(host->GetDeviceText(), sim->BootloaderPath());
    // Command 39 is the request that sends the device into its boot loader.
    EXPECT_EQ(sim->JournalCommands().back(), 39);

    // Requests now reach the boot loader.
    sim->ClearJournal();
    EXPECT_EQ(host->EraseSector(12), 0);
    ASSERT_EQ(sim->Journal().size(), 1u);
    EXPECT_TRUE(sim->Journal()[0].InBootloader);

    // Leaving closes the connection and the host does not reopen it by itself, hence the explicit
    // OpenPath further down.
    ASSERT_EQ(host->ExitBootloader(kGUIDBlock), 0);
    EXPECT_FALSE(host->IsInBootloader());
    EXPECT_TRUE(host->HasLeftBootloader());
    EXPECT_FALSE(host->IsConnected());
    // The device restarts on its own after replying, so what is present on the bus can be checked
    // only once the transition is complete.
    sim->WaitForTransitions();
    EXPECT_FALSE(sim->IsBootloaderPresent());
    ASSERT_TRUE(sim->IsApplicationPresent());

    // The application arrives again; opening it records the passage.
    ASSERT_EQ(host->OpenPath(sim->ApplicationPath()), 0);
    EXPECT_TRUE(host->IsRestartedFromBootloader());
    EXPECT_FALSE(host->HasLeftBootloader());
    EXPECT_EQ(host->GetConnectedDeviceType(), DeviceTypeOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BothModels, BootLoader,
                         ::testing::Values(Model::InjectionController, Model::TuningModule),
                         [](const ::testing::TestParamInfo<Model> &info) {
                             return info.param == Model::InjectionController ? "Controller" : "TuningModule";
                         });

// The device replies to the request and only then restarts: a host that
// waits for the restart as soon as it has the reply finds the boot loader at
// its first look, however late the device's restart gets going.
TEST_F(BootLoader, WaitingForTheRestartRightAfterTheReplyFindsTheBootLoader)
{
    Connect(Model::TuningModule);
    // The restart begins late, so WaitForTransitions must also wait for one that is due but has
    // not started; otherwise the first look would find no boot loader.
    sim->SetTransitionStartDelay(300);
    UseVirtualTime();
    onStatus = [this](const std::string &, const std::string &detail) {
        if (detail == "Waiting for device response.")
            sim->WaitForTransitions();
    };
    ASSERT_EQ(Enter(), 0);
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], Status("Status: Bootloader found", "Verifying connection."));
    // A second search report would mean that the first look had missed the device.
    EXPECT_EQ(Count("Status: Searching"), 1u);
}

TEST_F(BootLoader, BootLoaderArrivingAfterFiveSecondsIsConnected)
{
    Connect(Model::TuningModule);
    sim->SetAutoBootloaderArrival(false);
    UseVirtualTime();
    atTime = [this](uint32_t ms) {
        // The clock moves in steps of the search's waits and may jump past 5000, hence the
        // comparison with >=. The presence check keeps the device from being plugged in again at
        // each later step.
        if (ms >= 5000 && !sim->IsBootloaderPresent())
            sim->PlugInBootloader();
    };
    ASSERT_EQ(Enter(), 0);
    EXPECT_EQ(Count("Status: Bootloader found"), 1u);
    // 5000 ms until the arrival plus the 3000 ms of verification: the reported time counts from
    // the start of the search.
    EXPECT_EQ(statuses.back(), Status("Status: Connected to bootloader", "Waited 8000 mS."));
    EXPECT_EQ(host->GetDeviceText(), sim->BootloaderPath());
}

TEST_F(BootLoader, NoBootLoaderWithinSixtySecondsFails)
{
    Connect(Model::InjectionController);
    // Nothing plugs the boot loader in later either, so the search runs to its limit.
    sim->SetAutoBootloaderArrival(false);
    UseVirtualTime();
    EXPECT_EQ(Enter(), 0xFFFF);
    EXPECT_EQ(statuses.back(), Status("Status: Failed connecting to bootloader", "Waited 60000 mS."));
    EXPECT_EQ(Count("Status: Bootloader found"), 0u);
    EXPECT_TRUE(host->IsInBootloader()); // the request was accepted
    EXPECT_FALSE(host->IsConnected());
    // A failed search must give the request lock back, or later requests could not get it.
    EXPECT_TRUE(RequestLockIsFree(*host));
}

TEST_F(BootLoader, RefusedRequestStillSearches)
{
    Connect(Model::InjectionController);
    // The device refuses the request and stays in its application, so no boot loader appears and
    // the search ends in failure.
    sim->FailCommand(39, 1);
    UseVirtualTime();
    EXPECT_EQ(Enter(), 0xFFFF);
    EXPECT_FALSE(host->IsInBootloader());
    EXPECT_TRUE(host->IsConnected()); // the application was never left
    EXPECT_EQ(statuses.back().first, "Status: Failed connecting to bootloader");
}

TEST_F(BootLoader, BootLoaderThatClosesDuringVerificationIsSearchedAgain)
{
    Connect(Model::TuningModule);
    UseVirtualTime();
    // Zero means that the boot loader has not been unplugged yet; this also limits the unplugging
    // to one time.
    uint32_t returnAt = 0;
    onStatus = [&](const std::string &status, const std::string &detail) {
        if (detail == "Waiting for device response.")
            sim->WaitForTransitions();
        if (status == "Status: Verifying bootloader" && detail == "Waited 500 mS." && returnAt == 0) {
            sim->UnplugBootloader();
            // Waiting for the read thread to end makes sure the host has noticed the loss before
            // verification continues.
            EXPECT_TRUE(hxrtest::WaitFor([&] { return !host->IsReadThreadRunning(); }));
            // Measured in virtual time: unplugged at 500, the device returns at the first step
            // that reaches 2500.
            returnAt = virtualMs + 2000;
        }
    };
    atTime = [&](uint32_t ms) {
        if (returnAt != 0 && ms >= returnAt && !sim->IsBootloaderPresent())
            sim->PlugInBootloader();
    };
    ASSERT_EQ(Enter(), 0);
    // One find for each arrival: verification does not resume after the loss but starts over with
    // a new search.
    EXPECT_EQ(Count("Status: Bootloader found"), 2u);
    EXPECT_EQ(statuses.back().first, "Status: Connected to bootloader");
    EXPECT_EQ(host->GetDeviceText(), sim->BootloaderPath());
    EXPECT_TRUE(host->IsConnected());
}

TEST_F(BootLoader, TwoBootLoadersThatCannotBeToldApartAreRefused)
{
    // Used to program whichever boot loader the enumeration listed first.
    Connect(Model::TuningModule);
    SimulatedFuelDevice other(Model::TuningModule, bus);
    // The differing GUID does not help here, because identifiesItself is left unset and the host
    // has nothing to choose by.
    other.SetGUID({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(other.PlugInBootloader());
    UseVirtualTime();
    onStatus = [this](const std::string &, const std::string &detail) {
        if (detail == "Waiting for device response.")
            sim->WaitForTransitions();
    };
    EXPECT_EQ(Enter(), 0xFFFF);
    EXPECT_GE(Count("Status: Bootloader found"), 1u);
    // The refusal comes before verification, although a boot loader was reported as found.
    EXPECT_EQ(Count("Status: Verifying bootloader"), 0u);
    EXPECT_EQ(statuses.back().first, "Status: Failed connecting to bootloader");
    EXPECT_FALSE(host->IsConnected());
    EXPECT_TRUE(other.Journal().empty()); // nothing was sent to the other device
}

TEST_F(BootLoader, AmongSeveralTheOneWithThisDevicesIdentifierIsChosen)
{
    Connect(Model::TuningModule);
    // Lets the host tell the two boot loaders apart by identifier; apart from this the setup is
    // that of the refused case.
    host->identifiesItself = true;
    SimulatedFuelDevice other(Model::TuningModule, bus);
    other.SetGUID({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(other.PlugInBootloader());
    UseVirtualTime();
    onStatus = [this](const std::string &, const std::string &detail) {
        if (detail == "Waiting for device response.")
            sim->WaitForTransitions();
    };
    ASSERT_EQ(Enter(), 0);
    EXPECT_EQ(host->GetDeviceText(), sim->BootloaderPath());
    for (const auto &entry : other.Journal())
        EXPECT_EQ(entry.Command, 6); // only asked for its identifier
}

TEST_F(BootLoader, UserInterfaceKeepsProcessingMessagesDuringTheSearch)
{
    Connect(Model::TuningModule); // the real clock: the search takes its 3 s
    bool handled = false;
    bool handledBeforeTheEnd = false;
    // The timer fires only if events are processed on this thread, which Enter blocks; 200 ms
    // falls well within the search.
    QTimer::singleShot(200, [&] { handled = true; });
    onStatus = [&](const std::string &status, const std::string &) {
        // The flag is copied at the moment of connection, so a timer handled only after the search
        // would not count.
        if (status == "Status: Connected to bootloader")
            handledBeforeTheEnd = handled;
    };
    ASSERT_EQ(Enter(), 0);
    EXPECT_TRUE(handledBeforeTheEnd);
}
