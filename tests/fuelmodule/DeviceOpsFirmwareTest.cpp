// Firmware updates of both models through their boot loaders.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuelmodule/DeviceOpsFixture.h"

using namespace deviceops;

namespace {

// Update runs a whole firmware update and gathers what its callbacks report, so that the tests can
// compare status texts, progress and completion with the commands in the simulator's journal and
// with its flash.
class DeviceOpsFirmware : public DeviceOpsTest {
protected:
    // The byte 0x5A and the file level 0x01020304 are fixed here because the tests look for them
    // again, in the payload of command 256 and in the first word of the info block.
    uint16_t Update(const Bytes &image)
    {
        return host->UpdateFirmware(
            image.data(), static_cast<uint32_t>(image.size()), 0x5A, 0x01020304,
            [this](void *, double fraction) { fractions.push_back(fraction); }, nullptr, Recorder(), nullptr,
            [this](void *) { ++completions; }, nullptr);
    }

    // The messages about finding and joining the boot loader are left out, so the expected lists
    // name the steps of the update itself and do not depend on how often the search reports.
    std::vector<std::string> Details() const
    {
        std::vector<std::string> details;
        for (const Status &s : statuses)
            if (s.first != "Status: Searching" && s.first != "Status: Verifying bootloader" &&
                s.first != "Status: Bootloader found" && s.first != "Status: Connected to bootloader")
                details.push_back(s.first + " / " + s.second);
        return details;
    }

    std::vector<double> fractions;
    int completions = 0;
};

} // namespace

TEST_F(DeviceOpsFirmware, ControllerUpdateWritesTheFileLevelAndTheImageInItsBootloader)
{
    Connect(Model::InjectionController);
    const Bytes info = sim->Flash(0x7000, 32);
    const Bytes image = Pattern(600, 9);
    ASSERT_EQ(Update(image), 0);
    sim->WaitForTransitions();

    // The level is stored low byte first, and the other 28 bytes of the info block must survive
    // the update.
    Bytes expectedInfo = info;
    expectedInfo[0] = 0x04;
    expectedInfo[1] = 0x03;
    expectedInfo[2] = 0x02;
    expectedInfo[3] = 0x01;
    EXPECT_EQ(sim->Flash(0x7000, 32), expectedInfo);
    EXPECT_EQ(sim->Flash(0x20000, 600), image);
    EXPECT_EQ(Sent(256), (std::vector<Bytes>{{0x5A}}));
    for (const auto &entry : sim->Journal())
        if (entry.Command == 256 || entry.Command == 257 || entry.Command == 35)
            EXPECT_TRUE(entry.InBootloader) << entry.Command;
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Details(), (std::vector<std::string>{"Status: Updating / Writing devCfg.",
                                                   "Status: Updating / Writing firmware.",
                                                   "Status: Success / Wrote firmware successfully.",
                                                   "Status: Success / Finished updating."}));
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0.0);
    // Progress is reckoned from address 0, so the start address 0x20000 is part of both terms, and
    // it moves in steps of 256. The last step starts at 512 and counts in full although 88 bytes
    // remain, giving 131840 / 131672, so a receiver must accept a value slightly above 1.
    EXPECT_DOUBLE_EQ(fractions.back(), (0x20000 + 512.0 + 256.0) / (0x20000 + 600.0));
    EXPECT_TRUE(sim->IsApplicationPresent());
    EXPECT_TRUE(sim->EraseViolations().empty());
}

TEST_F(DeviceOpsFirmware, TuningModuleReadsItsBlocksBeforeEnteringTheBootloader)
{
    Connect(Model::TuningModule);
    const Bytes image = Pattern(1024, 3);
    ASSERT_EQ(Update(image), 0);
    sim->WaitForTransitions();

    EXPECT_EQ(sim->Flash(0x28000, 1024), image);
    EXPECT_EQ(U32At(sim->Flash(0x20000, 4), 0), 0x01020304u);
    const auto journal = sim->Journal();
    // Command 39 marks the entry into the boot loader. The assertion after the search makes sure
    // it was found, as the loop below would otherwise accept reads from any point of the update.
    size_t enter = 0;
    while (enter < journal.size() && journal[enter].Command != 39)
        ++enter;
    ASSERT_LT(enter, journal.size());
    bool readGuidFirst = false, readInfoFirst = false;
    for (size_t i = 0; i < enter; ++i) {
        const Bytes &p = journal[i].Payload;
        // Both blocks must be fetched with flash reads while the application is still running: the
        // GUID block at 0x6100 and the info block at 0x20000.
        if (journal[i].Command == 6 && U32At(p, 0) == 0x6100)
            readGuidFirst = true;
        if (journal[i].Command == 6 && U32At(p, 0) == 0x20000)
            readInfoFirst = true;
    }
    EXPECT_TRUE(readGuidFirst);
    EXPECT_TRUE(readInfoFirst);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Details(), (std::vector<std::string>{"Status: Updating / Reading devCfg.",
                                                   "Status: Updating / Writing firmware.",
                                                   "Status: Success / Wrote firmware successfully.",
                                                   "Status: Success / Finished updating."}));
}

TEST_F(DeviceOpsFirmware, TuningModuleThatIsNotConnectedIsNotUpdated)
{
    Connect(Model::TuningModule);
    host->CloseDevice();
    EXPECT_NE(Update(Pattern(256, 1)), 0);
    // The whole list is compared, unfiltered, so the error must be the one message reported, with
    // no search for a boot loader before it.
    EXPECT_EQ(statuses, (std::vector<Status>{{"Status: Error", "Couldn't connect."}}));
    EXPECT_TRUE(sim->Journal().empty());
}

TEST_F(DeviceOpsFirmware, ControllerUpdateStopsWhenTheHashResetFails)
{
    Connect(Model::InjectionController);
    sim->FailCommand(256, 6);
    // The device's code 6 is passed on as the result. No erase follows, so the flash keeps its
    // contents, and the completion callback is not called.
    EXPECT_EQ(Update(Pattern(256, 1)), 6);
    EXPECT_EQ(statuses.back(), (Status{"Status: Error", "Failed to reset hash."}));
    EXPECT_TRUE(Sent(35).empty());
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(sim->IsBootloaderPresent()); // left in its boot loader
}
