// The controller's configuration procedures through its boot loader: the
// layout migration and the two configuration writes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuelmodule/ChannelList.h"
#include "tests/fuelmodule/DeviceOpsFixture.h"

using namespace deviceops;

namespace {

// Adds what the boot loader tests share: a view of the flash directory, a search in the recorded
// statuses, a completion counter and the wait for the restart.
class DeviceKR5AutoConfig : public DeviceOpsTest {
protected:
    // Returns ten 32-bit words. Word 0 is the directory's own length, which also names the layout,
    // and the others are record addresses. In layout 32 only the first eight words belong to the
    // directory.
    std::vector<uint32_t> DirectoryWords(uint32_t address = 0x1000)
    {
        const Bytes d = sim->Flash(address, 40);
        std::vector<uint32_t> words;
        for (size_t i = 0; i < 10; ++i)
            words.push_back(U32At(d, 4 * i));
        return words;
    }

    // Finds a status at any position. Tests that need it to be the final one compare
    // statuses.back() instead.
    bool Reported(const std::string &status, const std::string &detail) const
    {
        return std::find(statuses.begin(), statuses.end(), Status{status, detail}) != statuses.end();
    }

    int completions = 0;
    // The callback expects the fixture as its argument, so a test that passes Completion() must
    // pass this along with it.
    KR5CompletionCallback Completion()
    {
        return [this](void *argument) {
            EXPECT_EQ(argument, this);
            ++completions;
        };
    }

    // The device changes between application and boot loader by itself, so a test must wait here
    // before it relies on the application's presence.
    void WaitForApplication()
    {
        sim->WaitForTransitions();
        EXPECT_TRUE(sim->IsApplicationPresent());
        EXPECT_FALSE(sim->IsBootloaderPresent());
    }
};

} // namespace

TEST_F(DeviceKR5AutoConfig, UpdateFromLayout32MovesEveryRecordToLayout40)
{
    Connect(Model::InjectionController, 32);
    // The records are found through the old directory and copied before the update, because the
    // update overwrites both.
    const std::vector<uint32_t> old = DirectoryWords();
    // The stream table starts 20 bytes after the boost record, so there is room for just one. The
    // update has to make three out of it.
    ASSERT_EQ(old[4], old[3] + 20); // one boost configuration
    const Bytes fuel = sim->Flash(old[2], 28);
    const Bytes boost = sim->Flash(old[3], 20);
    const Bytes crank = sim->Flash(old[5], 24);
    const Bytes clamp = sim->Flash(old[6], 20);
    const Bytes looptrim = sim->Flash(old[7], 46);
    const Bytes mapDirectory = sim->Flash(old[1], 8);
    const Bytes streamTable = sim->Flash(old[4], 8);
    // The second word of the stream table is the address of the stream records.
    const Bytes streams = sim->Flash(U32At(streamTable, 4), 4 * 263);

    ASSERT_EQ(Auto().UpdateDeviceConfigs(Recorder(), nullptr, Completion(), this), 0);
    WaitForApplication();

    // The records lie end to end behind the 40-byte directory: 0x1028 + 8 = 0x1030, + 28 = 0x104C,
    // + 3 * 20 = 0x1088, and so on up to the transform record at 0x1114. Its 5 bytes end at
    // 0x1119, where the streams begin.
    EXPECT_EQ(DirectoryWords(), (std::vector<uint32_t>{40, 0x1028, 0x1030, 0x104C, 0x1088, 0x1090, 0x10A8, 0x10BC,
                                                       0x10EA, 0x1114}));
    // The stream table can't be copied as it was, since its pointer must now name 0x1119.
    EXPECT_EQ(sim->Flash(0x1088, 8), (Bytes{3, 0, 0, 0, 0x19, 0x11, 0, 0}));
    EXPECT_EQ(sim->Flash(0x1028, 8), mapDirectory);
    EXPECT_EQ(sim->Flash(0x1030, 28), fuel);
    // Each slot is a copy of the old record with its number, 1 to 3, in the low four bits of the
    // first byte. The high four bits are kept.
    for (int slot = 0; slot < 3; ++slot) {
        Bytes expected = boost;
        expected[0] = static_cast<uint8_t>((boost[0] & 0xF0) | (slot + 1));
        EXPECT_EQ(sim->Flash(0x104C + 20 * slot, 20), expected) << slot;
    }
    EXPECT_EQ(sim->Flash(0x1090, 24), crank);
    EXPECT_EQ(sim->Flash(0x10A8, 20), clamp);
    EXPECT_EQ(sim->Flash(0x10BC, 46), looptrim);
    EXPECT_EQ(sim->Flash(0x1119, 4 * 263), streams);
    // The auxiliary default and a zero transform configuration.
    Bytes aux(42, 0);
    aux[0] = 0x1C;
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    const uint8_t other[4] = {0x78, 0xF1, 0x8C, 0x3F};
    // Five four-byte entries follow the first two bytes, two of one kind and three of the other.
    // Bytes 22 to 41 stay zero.
    for (size_t at : {2u, 6u})
        std::copy(one, one + 4, aux.begin() + at);
    for (size_t at : {10u, 14u, 18u})
        std::copy(other, other + 4, aux.begin() + at);
    EXPECT_EQ(sim->Flash(0x10EA, 42), aux);
    EXPECT_EQ(sim->Flash(0x1114, 5), Bytes(5, 0));

    EXPECT_TRUE(sim->EraseViolations().empty());
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(Reported("Status: Reading", "Reading device configs..."));
    EXPECT_TRUE(Reported("Status: Working", "Organizing configs..."));
    EXPECT_TRUE(Reported("Status: Writing", "Writing configs..."));
    EXPECT_TRUE(Reported("Status: Working", "Succeeded writing configs."));
    EXPECT_EQ(statuses.back(), (Status{"Status: Success", "Finished updating configs map."}));
    // Every write went to the boot loader.
    for (const auto &entry : sim->Journal())
        if (entry.Command == 34 || entry.Command == 35)
            EXPECT_TRUE(entry.InBootloader);

    // The new layout's records now answer.
    ASSERT_EQ(host->OpenPath(sim->ApplicationPath()), 0);
    uint8_t record[42] = {};
    // Reading through the reopened application shows that the host finds the record by the new
    // directory, not just that the bytes are in flash.
    ASSERT_EQ(Auto().ReadAuxConfig(record), 0);
    EXPECT_EQ(Bytes(record, record + 42), aux);
}

TEST_F(DeviceKR5AutoConfig, UpdateBelowLayout32InstallsTheLooptrimDefault)
{
    // A 20-byte directory has only five words and so no looptrim address. There is nothing to
    // move, and the default must be written instead.
    Connect(Model::InjectionController, 20);
    ASSERT_EQ(Auto().UpdateDeviceConfigs(Recorder(), nullptr, nullptr, nullptr), 0);
    WaitForApplication();
    Bytes expected(46, 0);
    expected[0] = 46; // the record's first word is its length
    expected[4] = 0x49;
    expected[8] = 20;
    expected[9] = 5;
    expected[10] = 30;
    expected[16] = 25;
    expected[17] = 231;
    expected[18] = 90;
    expected[19] = 72;
    expected[20] = 90;
    expected[21] = 67;
    expected[22] = 0xC4; // 2500
    expected[23] = 0x09;
    expected[24] = 0xC4;
    expected[25] = 0x09;
    expected[26] = 0xE8; // 1000
    expected[27] = 0x03;
    // These eight bytes fill 28 to 35, and the last ten of the record stay zero.
    const uint8_t tail[8] = {1, 16, 2, 25, 1, 16, 2, 25};
    std::copy(tail, tail + 8, expected.begin() + 28);
    EXPECT_EQ(sim->Flash(0x10BC, 46), expected);
}

TEST_F(DeviceKR5AutoConfig, UpdateThatCannotReadLeavesTheControllerInItsBootloader)
{
    Connect(Model::InjectionController, 32);
    // A copy of the whole 4 KB, so that any erase or write before the failed read would show.
    const Bytes before = sim->Flash(0x1000, 0x1000);
    // The boot loader refuses the device information record.
    Bytes refused(33, 0);
    refused[0] = 1;
    sim->ReplyWith(234, refused, 3);
    EXPECT_EQ(Auto().UpdateDeviceConfigs(Recorder(), nullptr, Completion(), this), 0xFFFF);
    EXPECT_EQ(statuses.back(), (Status{"Status: Error", "Failed reading configs."}));
    // Completion is reported for a finished update only. After a failure the caller has the result
    // and the last status to go by, and finds the device still in its boot loader.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(sim->Flash(0x1000, 0x1000), before);
    EXPECT_TRUE(Sent(33).empty()); // no exit on a failure path
    EXPECT_TRUE(sim->IsBootloaderPresent());
}

TEST_F(DeviceKR5AutoConfig, FuelConfigWriteGoesThroughTheBootloader)
{
    Connect(Model::InjectionController);
    const Bytes fuel = Pattern(28, 77);
    ASSERT_EQ(Auto().WriteFuelConfigBoot(fuel.data(), Recorder(), nullptr, Completion(), this), 0);
    WaitForApplication();
    EXPECT_EQ(sim->Flash(0x1030, 28), fuel);
    EXPECT_EQ(completions, 1);
    // Two successes are reported, one when the record is written and one at the very end.
    EXPECT_TRUE(Reported("Status: Success", "Wrote config."));
    EXPECT_EQ(statuses.back(), (Status{"Status: Success", "Finished writing config."}));
    for (const auto &entry : sim->Journal())
        if (entry.Command == 34)
            EXPECT_TRUE(entry.InBootloader);
}

TEST_F(DeviceKR5AutoConfig, ConfigsWriteStoresFuelCrankBoostAndChannelListInOrder)
{
    Connect(Model::InjectionController);
    // Each record has its own pattern, so one stored at another's address would be noticed.
    const Bytes crank = Pattern(24, 1), fuel = Pattern(28, 2), boost = Pattern(20, 3);
    ChannelList list;
    list.Add(5, 8);
    ASSERT_EQ(Auto().WriteConfigsBoot(crank.data(), fuel.data(), boost.data(), list, Recorder(), nullptr,
                                      Completion(), this),
              0);
    WaitForApplication();
    EXPECT_EQ(sim->Flash(0x1030, 28), fuel);
    EXPECT_EQ(sim->Flash(0x1090, 24), crank);
    EXPECT_EQ(sim->Flash(0x104C, 20), boost);
    // The list goes to RAM, unlike the three records: a 32-bit count of 1, then the id 8 and the
    // code 5.
    EXPECT_EQ(sim->Ram(0x5400, 10), (Bytes{1, 0, 0, 0, 8, 0, 5, 0, 0, 0}));
    // The statuses are filtered in the order they came, which proves the order of the writes. Fuel
    // comes first although crank is the first argument.
    std::vector<std::string> successes;
    for (const Status &s : statuses)
        if (s.first == "Status: Success")
            successes.push_back(s.second);
    EXPECT_EQ(successes, (std::vector<std::string>{"Wrote fuel config.", "Wrote crank config.", "Wrote boost config.",
                                                   "Wrote channel list.", "Finished writing config."}));
}

TEST_F(DeviceKR5AutoConfig, ConfigWriteWithoutTheGUIDBlockNeverLeavesTheApplication)
{
    Connect(Model::InjectionController);
    // The GUID block is read while the application still runs. Its failure code 2 is passed
    // straight on, and the device is never asked to change over.
    sim->FailCommand(40, 2);
    const Bytes fuel = Pattern(28, 77);
    EXPECT_EQ(Auto().WriteFuelConfigBoot(fuel.data(), Recorder(), nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(statuses, (std::vector<Status>{{"Status: Error", "Failed getting GUID."}}));
    EXPECT_TRUE(Sent(39).empty());
    EXPECT_TRUE(sim->IsApplicationPresent());
}
