// The controller recovery against the simulated controller in its boot
// loader, from files written by the program's own container writers, on a
// virtual clock.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/gauges/TKVGradProgressBar.h"
#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileRLXConfigDump.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/RLXRecovery.h"
#include "tuning/TFormRecoverRLX.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Model = SimulatedFuelDevice::Model;
using Dump = KVFileRLXConfigDump;

// Command codes as they appear in the simulator's journal. The tests compare journal entries with
// them to tell what was sent and in which order.
constexpr uint16_t kWriteMemory = 4;
constexpr uint16_t kProgramFlash = 34;
constexpr uint16_t kEraseSector = 35;
constexpr uint16_t kReadBlock = 40;
constexpr uint16_t kLeaveBootloader = 33;
constexpr uint16_t kFirmwarePage = 257;

// Fills a buffer with a repeatable pattern whose neighbouring 256-byte blocks differ, so a shifted
// or swapped block is noticed. With seed 5, index 0 gives 5 and index 256 gives 6, because 256 *
// 13 wraps to 0 in a byte and i >> 8 adds 1. The pattern repeats after 65536 bytes.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return v;
}

// Reads four bytes with the lowest first: 00 10 00 00 gives 0x1000. There is no bounds check, so
// the caller must make sure that at + 3 lies inside the buffer.
uint32_t U32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The three images have different seeds, so one written in place of another fails the comparison.
// Their sizes match the defaults of WriteDump.
struct DumpImages {
    Bytes page = Pattern(4096, 1);
    Bytes memory = Pattern(61440, 2);
    Bytes config = Pattern(32768, 3);
};

// A recovery file as the container layer writes it; a section of size 0 is left out.
fs::path WriteDump(const fs::path &path, const DumpImages &images, size_t pageSize = 4096, size_t memorySize = 61440,
                   size_t configSize = 32768)
{
    Dump dump(path);
    auto add = [&](uint32_t type, const Bytes &data, size_t size) {
        if (size == 0)
            return;
        KVFileSection s;
        s.Flag = 1;
        s.Data = data;
        // Cuts or pads the copy to the requested size, which is how the wrong-size cases are made:
        // 61439 drops the last byte of the memory image, and 32769 adds a single 0x5A to the
        // configuration image.
        s.Data.resize(size, 0x5A);
        EXPECT_EQ(dump.AddSection(type, ZeroSectionName(), 0, s), 0);
    };
    add(Dump::kSecPageImage, images.page, pageSize);
    add(Dump::kSecMemoryImage, images.memory, memorySize);
    add(Dump::kSecConfigImage, images.config, configSize);
    EXPECT_EQ(dump.SaveCurrent(), 0);
    return path;
}

fs::path WriteFirmware(const fs::path &path, uint32_t level, const Bytes &image)
{
    KVFileKR5Firmware file;
    KVFileSection header;
    header.Flag = 1;
    header.Data.assign(32, 0);
    // The level goes into header bytes 8 to 11, lowest byte first, so level 2 is stored as 2, 0,
    // 0, 0. ControllerInBootloader uses the same byte order for the level in flash.
    for (int i = 0; i < 4; ++i)
        header.Data[8 + size_t(i)] = static_cast<uint8_t>(level >> (8 * i));
    header.Data[12] = 1;
    EXPECT_EQ(file.AddSection(KVFileKR5Firmware::kSecHeader, ZeroSectionName(), 0, header), 0);
    KVFileSection body;
    body.Flag = 1;
    body.Data = image;
    EXPECT_EQ(file.AddSection(KVFileKR5Firmware::kSecImage, ZeroSectionName(), 0, body), 0);
    EXPECT_EQ(file.Save(path), 0);
    return path;
}

void FlipByte(const fs::path &path, size_t at)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    // Reading moved the file position on by one, so it has to go back to overwrite the same byte.
    // A file stream also needs a seek between reading and writing.
    f.seekp(static_cast<std::streamoff>(at));
    // The exclusive-or with 0x40 changes the byte whatever its value, and the file keeps its
    // length, so only the content is damaged.
    f.put(static_cast<char>(c ^ 0x40));
}

bool IsWrite(uint16_t command)
{
    // Leaving the boot loader counts as a write here, so NothingWritten also proves that the
    // controller was not sent out of it. kReadBlock doesn't count, so reading before the
    // confirmation is allowed.
    return command == kWriteMemory || command == kProgramFlash || command == kEraseSector || command == 41 ||
           command == kFirmwarePage || command == kLeaveBootloader;
}

// The user, scripted: the file, the answers to the questions; what was shown is kept.
class ScriptUI : public IRLXRecoveryUI {
public:
    // An empty optional stands for a cancelled file dialog.
    std::optional<fs::path> ChooseFile() override { return file; }
    void ShowStatus(const std::string &status, const std::string &detail) override
    {
        // Status and detail are joined into one string, so the tests compare both at once, as in
        // "Status: Error / Failed writing memory.".
        statuses.push_back(status + " / " + detail);
    }
    void ShowProgress(double fraction) override { progress.push_back(fraction); }
    void ShowError(const std::string &text) override { errors.push_back(text); }
    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        // The question is recorded first, then onAsk runs, and only then is an answer taken. The
        // hook therefore sees the controller as it is while the question is still open.
        questions.push_back(caption + "|" + text);
        if (onAsk)
            onAsk();
        // A question beyond the scripted answers gets No, so an unexpected one stops the recovery
        // instead of letting it write.
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    std::optional<fs::path> file;
    std::deque<bool> answers;
    std::function<void()> onAsk;
    std::vector<std::string> statuses, errors, questions;
    std::vector<double> progress;
};

// Gives each test its own simulated bus, temporary folder, virtual clock and scripted user. A test
// plugs in a controller, calls Recover with a file, and then checks the outcome, the user's
// records, the journal and the simulated memory.
class RLXRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHidBackend(&bus);
        folder = hxrtest::MakeTempDir("rlxrecover");
        clock.TickMs = [this] { return virtualMs; };
        // Waiting only moves the virtual time on, so the long search for a boot loader ends
        // without real delay. Pending Qt events are processed here, which lets timers such as the
        // one in the window test run during a recovery.
        clock.Wait = [this](uint32_t ms) {
            virtualMs += ms;
            QCoreApplication::processEvents();
        };
    }
    void TearDown() override
    {
        // The simulator must finish its transitions and be destroyed while the bus is still the
        // backend; only then is the backend taken away.
        if (sim)
            sim->WaitForTransitions();
        sim.reset();
        SetHidBackend(nullptr);
    }

    // The controller with its storage image, waiting in its boot loader.
    void ControllerInBootloader(uint32_t level = 1)
    {
        // Tests call this again in a loop, so the earlier simulator has to settle and leave the
        // bus before its successor is created.
        if (sim) {
            sim->WaitForTransitions();
            sim.reset();
        }
        sim = std::make_unique<SimulatedFuelDevice>(Model::InjectionController, bus);
        sim->SetGUID(fuelhost::kGUID);
        sim->InstallStorageImage();
        // The firmware level lies at 0x7000, lowest byte first. A level of 0xFFFFFFFF gives four
        // 0xFF bytes, the content of an erased block.
        sim->SetFlash(0x7000, {uint8_t(level), uint8_t(level >> 8), uint8_t(level >> 16), uint8_t(level >> 24)});
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(sim->PlugInBootloader());
        // Drops whatever was recorded while plugging in, so Commands holds only what the recovery
        // sends.
        sim->ClearJournal();
    }

    RLXRecovery::Outcome Recover(const fs::path &file)
    {
        ui.file = file;
        RLXRecovery recovery(ui, clock);
        const RLXRecovery::Outcome outcome = recovery.Run();
        // Leaving the boot loader starts a transition in the simulator. Waiting for it lets the
        // tests check straight away which of application and boot loader is present.
        if (sim)
            sim->WaitForTransitions();
        return outcome;
    }

    std::vector<uint16_t> Commands() const { return sim ? sim->JournalCommands() : std::vector<uint16_t>{}; }
    // True for an empty journal as well, so it covers runs that never reached the controller.
    bool NothingWritten() const
    {
        const auto c = Commands();
        return std::none_of(c.begin(), c.end(), IsWrite);
    }

    // The bus is declared before the simulator that uses it, so it is also destroyed after it.
    SimulatedHidBus bus;
    std::unique_ptr<SimulatedFuelDevice> sim;
    DeviceBaseKR5::BootloaderClock clock;
    uint32_t virtualMs = 1000;
    fs::path folder;
    ScriptUI ui;
};

} // namespace

TEST_F(RLXRecoveryTest, ADumpIsWrittenConfigurationFirstThenMemoryAndTheControllerLeavesItsBootloader)
{
    ControllerInBootloader();
    const DumpImages images;
    const fs::path file = WriteDump(folder / "saved.rrf", images);
    ui.answers = {true};
    // Starts as true, so the later check also fails if the question is never asked.
    bool writtenBeforeConfirm = true;
    ui.onAsk = [&] { writtenBeforeConfirm = !NothingWritten(); };

    EXPECT_EQ(Recover(file), RLXRecovery::Outcome::Done);

    // The device and the file were shown, and confirmed before the first write.
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].find(sim->BootloaderPath()), std::string::npos) << ui.questions[0];
    EXPECT_NE(ui.questions[0].find(file.string()), std::string::npos);
    EXPECT_FALSE(writtenBeforeConfirm);
    // The message after << is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_EQ(ui.statuses.back(), "Status: Success / Device recovered successfully.");

    // The journal: every configuration write (memory, from address 0 up),
    // then the memory image into flash (erase before program, from 0x1000),
    // then the identity record and leaving the boot loader.
    std::vector<SimulatedFuelDevice::JournalEntry> writes;
    // Block reads are kept beside the writes because one of them has its fixed place just before
    // the controller leaves the boot loader.
    for (const auto &e : sim->Journal())
        if (IsWrite(e.Command) || e.Command == kReadBlock)
            writes.push_back(e);
    ASSERT_FALSE(writes.empty());
    size_t i = 0;
    uint32_t next = 0;
    for (; i < writes.size() && writes[i].Command == kWriteMemory; ++i) {
        EXPECT_TRUE(writes[i].InBootloader);
        // The top bit of the address word is masked off before the comparison. Each write must
        // start where the one before ended: after a first write of 256 bytes at 0, the next
        // address must be 256.
        EXPECT_EQ(U32(writes[i].Payload, 0) & 0x7FFFFFFFu, next);
        // Payload bytes 4 and 5 hold the length, low byte first. The sum must reach 32768, which
        // together with the address check proves that the configuration has no gaps or overlaps.
        next += writes[i].Payload[4] | writes[i].Payload[5] << 8;
    }
    EXPECT_EQ(next, 32768u);
    // An ASSERT, because the next line indexes writes[i].
    ASSERT_LT(i, writes.size());
    EXPECT_EQ(writes[i].Command, kEraseSector) << "the flash is erased before it is programmed";
    // Starts at the highest value, so a run that programs nothing fails the comparison with 0x1000
    // below.
    uint32_t lowestProgrammed = 0xFFFFFFFF;
    for (; i < writes.size() && (writes[i].Command == kEraseSector || writes[i].Command == kProgramFlash); ++i)
        if (writes[i].Command == kProgramFlash)
            lowestProgrammed = std::min(lowestProgrammed, U32(writes[i].Payload, 0));
    EXPECT_EQ(lowestProgrammed, 0x1000u);
    // Exactly two entries may remain, the block read and the leave command, so nothing is written
    // after the flash image.
    ASSERT_EQ(writes.size() - i, 2u);
    EXPECT_EQ(writes[i].Command, kReadBlock);
    EXPECT_EQ(writes[i + 1].Command, kLeaveBootloader);
    EXPECT_TRUE(sim->EraseViolations().empty());

    // The controller's images are the dump's, and its application is back.
    EXPECT_TRUE(sim->Ram(0, 32768) == images.config);
    EXPECT_TRUE(sim->Flash(0x1000, 61440) == images.memory);
    EXPECT_TRUE(sim->IsApplicationPresent());
    EXPECT_FALSE(sim->IsBootloaderPresent());
    ASSERT_FALSE(ui.progress.empty());
    // Progress may stand still but must not go back, and it has to end at exactly 1.
    EXPECT_TRUE(std::is_sorted(ui.progress.begin(), ui.progress.end()));
    EXPECT_DOUBLE_EQ(ui.progress.back(), 1.0);
}

TEST_F(RLXRecoveryTest, ACorruptOrWrongSizeFileIsRefusedBeforeAnythingReachesTheController)
{
    ControllerInBootloader();
    // Both memories are copied before the first bad file and compared after the last one, which
    // backs up the check that the journal stays empty.
    const Bytes ram = sim->Ram(0, 32768);
    const Bytes flash = sim->Flash(0x1000, 61440);
    const DumpImages images;
    struct Case {
        const char *name;
        std::function<fs::path()> make;
    };
    // Each file is made by a function called in its own turn of the loop. The cases cover damaged
    // content, wrong sizes, absent sections, a file that doesn't exist and a container of the
    // wrong kind under a .rrf name.
    const Case cases[] = {
        {"checksum", [&] {
             const fs::path p = WriteDump(folder / "flipped.rrf", images);
             // Damages a byte in the middle and keeps the length, so the file can't be refused for
             // its size.
             FlipByte(p, fs::file_size(p) / 2);
             return p;
         }},
        {"memory image a byte short", [&] { return WriteDump(folder / "short.rrf", images, 4096, 61439); }},
        {"configuration image a byte long",
         [&] { return WriteDump(folder / "long.rrf", images, 4096, 61440, 32769); }},
        {"no page image", [&] { return WriteDump(folder / "nopage.rrf", images, 0); }},
        {"no configuration image", [&] { return WriteDump(folder / "noconfig.rrf", images, 4096, 61440, 0); }},
        {"truncated", [&] {
             const fs::path p = WriteDump(folder / "cut.rrf", images);
             fs::resize_file(p, fs::file_size(p) - 100);
             return p;
         }},
        {"a firmware file named .rrf", [&] { return WriteFirmware(folder / "firmware.rrf", 1, Pattern(4096, 4)); }},
        {"missing", [&] { return folder / "absent.rrf"; }},
        {"firmware image larger than the controller's image sectors",
         [&] { return WriteFirmware(folder / "huge.r4f", 1, Pattern(131073, 4)); }},
        {"firmware file damaged", [&] {
             const fs::path p = WriteFirmware(folder / "bad.r4f", 1, Pattern(8192, 4));
             FlipByte(p, 200);
             return p;
         }},
        {"firmware file without an image", [&] {
             // Saves a container with a header section but no image section, so it can be written
             // but offers nothing to install.
             KVFileKR5Firmware f;
             KVFileSection header;
             header.Data.assign(32, 0);
             EXPECT_EQ(f.AddSection(KVFileKR5Firmware::kSecHeader, ZeroSectionName(), 0, header), 0);
             EXPECT_EQ(f.Save(folder / "noimage.r4f"), 0);
             return folder / "noimage.r4f";
         }},
    };
    for (const Case &c : cases) {
        // A fresh script for each case, since the error count of 1 would otherwise include errors
        // from earlier files.
        ui = ScriptUI{};
        // Yes is ready for two questions, so a refusal can't come from a missing answer, and the
        // empty question list proves that nobody was asked.
        ui.answers = {true, true};
        sim->ClearJournal();
        EXPECT_EQ(Recover(c.make()), RLXRecovery::Outcome::FileRefused) << c.name;
        // Stronger than NothingWritten: even a read command would fail this, so the file has to be
        // judged before the controller is addressed.
        EXPECT_TRUE(Commands().empty()) << c.name << ": the bus was used";
        EXPECT_EQ(ui.errors.size(), 1u) << c.name;
        EXPECT_TRUE(ui.questions.empty()) << c.name;
    }
    EXPECT_TRUE(sim->Ram(0, 32768) == ram);
    EXPECT_TRUE(sim->Flash(0x1000, 61440) == flash);
    EXPECT_TRUE(sim->IsBootloaderPresent());
}

TEST_F(RLXRecoveryTest, NoBootloaderWithinTheSearchTimeGivesItsMessage)
{
    // Nothing on the bus but the controller's running application.
    sim = std::make_unique<SimulatedFuelDevice>(Model::InjectionController, bus);
    sim->SetGUID(fuelhost::kGUID);
    sim->InstallStorageImage();
    // Plugged in as the running application, so a device is on the bus but no boot loader.
    ASSERT_TRUE(sim->PlugIn());
    const DumpImages images;
    struct Case {
        fs::path file;
        const char *message;
    };
    const Case cases[] = {
        {WriteDump(folder / "saved.rrf", images), "Error: Cannot recover device.\r\nNo bootloader connected."},
        {WriteFirmware(folder / "update.r4f", 1, Pattern(4096, 7)), "Error: Cannot write firmware.\r\nNo bootloader connected."},
    };
    // The two file kinds differ only in the error text; the search, the outcome and the final
    // status are the same.
    for (const Case &c : cases) {
        ui = ScriptUI{};
        ui.answers = {true};
        sim->ClearJournal();
        const uint32_t start = virtualMs;
        EXPECT_EQ(Recover(c.file), RLXRecovery::Outcome::NoBootloader);
        // Measured on the virtual clock: the search must last its full time and end less than 1000
        // ms after it.
        EXPECT_GE(virtualMs - start, RLXRecovery::kSearchMs);
        EXPECT_LT(virtualMs - start, RLXRecovery::kSearchMs + 1000);
        EXPECT_EQ(ui.errors, (std::vector<std::string>{c.message}));
        EXPECT_EQ(ui.statuses.back(), "Error: / No bootloader connected.");
        // The detail line counted the waited time up.
        EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), "Status: Searching / Waited 30000 mS."),
                  ui.statuses.end());
        EXPECT_TRUE(Commands().empty()) << "the running application is not the boot loader";
        EXPECT_TRUE(ui.questions.empty());
    }
}

TEST_F(RLXRecoveryTest, AFirmwareFileIsInstalledThroughTheBootloaderAfterTheConfirmation)
{
    ControllerInBootloader(1);
    const Bytes image = Pattern(100000, 5);
    const fs::path file = WriteFirmware(folder / "update.r4f", 1, image);
    ui.answers = {true};
    bool writtenBeforeConfirm = true;
    ui.onAsk = [&] { writtenBeforeConfirm = !NothingWritten(); };
    EXPECT_EQ(Recover(file), RLXRecovery::Outcome::Done);
    EXPECT_FALSE(writtenBeforeConfirm);
    ASSERT_EQ(ui.questions.size(), 1u);
    // ScriptUI stores caption and text with a | between them, so the part before the first one is
    // the caption.
    EXPECT_EQ(ui.questions[0].substr(0, ui.questions[0].find('|')), "Recover RLX");
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    // The firmware image has to arrive at 0x20000, unlike the memory image of a recovery file,
    // which goes to 0x1000.
    EXPECT_TRUE(sim->Flash(0x20000, uint32_t(image.size())) == image);
    EXPECT_EQ(U32(sim->Flash(0x7000, 4), 0), 1u);
    EXPECT_TRUE(sim->IsApplicationPresent());
    EXPECT_TRUE(sim->EraseViolations().empty());
}

TEST_F(RLXRecoveryTest, ALevelCheckOrADeclinedConfirmationWritesNothing)
{
    struct Case {
        const char *name;
        uint32_t deviceLevel, fileLevel;
        std::deque<bool> answers;
        size_t questions;
        std::vector<std::string> errors;
    };
    // A lower level in the file is refused without a question. A higher level asks an extra
    // question before the usual confirmation, so No ends it after one question and Yes followed by
    // No after two. Equal levels go straight to the confirmation. The erased level 0xFFFFFFFF is
    // larger than 2 as a number but must not count as a downgrade.
    const Case cases[] = {
        {"downgrade", 2, 1, {true}, 0,
         {"RLX has a newer incompatible version of firmware.\r\n\r\nCannot downgrade to this version."}},
        {"newer level, No", 1, 2, {false}, 1, {}},
        {"newer level on an erased block, Yes then declined", 0xFFFFFFFF, 2, {true, false}, 2, {}},
        {"declined", 1, 1, {false}, 1, {}},
    };
    for (const Case &c : cases) {
        // Each case needs a controller with its own level, so the simulator is replaced every
        // time.
        ControllerInBootloader(c.deviceLevel);
        ui = ScriptUI{};
        ui.answers = c.answers;
        const fs::path file = WriteFirmware(folder / "level.r4f", c.fileLevel, Pattern(4096, 1));
        EXPECT_EQ(Recover(file), RLXRecovery::Outcome::Refused) << c.name;
        EXPECT_TRUE(NothingWritten()) << c.name;
        EXPECT_EQ(ui.questions.size(), c.questions) << c.name;
        EXPECT_EQ(ui.errors, c.errors) << c.name;
        EXPECT_TRUE(sim->IsBootloaderPresent());
    }
    // A declined recovery file writes nothing either.
    ControllerInBootloader();
    ui = ScriptUI{};
    ui.answers = {false};
    EXPECT_EQ(Recover(WriteDump(folder / "no.rrf", DumpImages{})), RLXRecovery::Outcome::Refused);
    EXPECT_TRUE(NothingWritten());
}

TEST_F(RLXRecoveryTest, AFailedConfigurationWriteLeavesTheMemoryImageUnwritten)
{
    ControllerInBootloader();
    const Bytes flash = sim->Flash(0x1000, 61440);
    // Makes a configuration write fail. The configuration goes first, so the flash must still be
    // untouched at that point.
    sim->FailCommand(kWriteMemory, 1, 1);
    ui.answers = {true};
    EXPECT_EQ(Recover(WriteDump(folder / "saved.rrf", DumpImages{})), RLXRecovery::Outcome::Failed);
    const auto c = Commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), kEraseSector), 0);
    EXPECT_EQ(std::count(c.begin(), c.end(), kProgramFlash), 0);
    // After the failure the controller must not be told to leave its boot loader.
    EXPECT_EQ(std::count(c.begin(), c.end(), kLeaveBootloader), 0);
    EXPECT_EQ(ui.statuses.back(), "Status: Error / Failed writing memory.");
    EXPECT_TRUE(sim->Flash(0x1000, 61440) == flash);
}

TEST_F(RLXRecoveryTest, AnExtensionInCapitalsOrCancellingTheFileDialogLeavesTheBusAlone)
{
    ControllerInBootloader();
    // The content is a valid recovery file, so only the capitals in its extension can cause the
    // different outcome.
    const fs::path capitals = WriteDump(folder / "SAVED.RRF", DumpImages{});
    EXPECT_EQ(Recover(capitals), RLXRecovery::Outcome::OtherExtension);
    ui.file.reset();
    RLXRecovery recovery(ui, clock);
    EXPECT_EQ(recovery.Run(), RLXRecovery::Outcome::NoFile);
    EXPECT_TRUE(Commands().empty());
    // The script isn't reset between the two runs, so this covers both: neither showed a status.
    EXPECT_TRUE(ui.statuses.empty());
}

// ---------------------------------------------------------------- the window

TEST_F(RLXRecoveryTest, TheWindowRunsOnceShownShowsItsStepsRefusesToCloseMidwayAndClosesAtTheEnd)
{
    ControllerInBootloader();
    const DumpImages images;
    const fs::path file = WriteDump(folder / "saved.rrf", images);
    std::vector<std::string> boxes;
    // Answers Yes to every message box and records it. The hook refers to local variables, so the
    // previous one is put back before they go out of scope.
    const MessageBoxHook previous =
        SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            return IDYES;
        });

    TFormRecoverRLX form;
    // The window runs on the virtual clock, whose Wait processes events; that lets the watch timer
    // below look in while the recovery works.
    form.SetClock(clock);
    EXPECT_EQ(form.windowTitle().toStdString(), "Recover RLX");
    bool closedMidway = false;
    std::string shownStatus;
    int seenStop = -1;
    QTimer watch;
    // An interval of 0 fires on every pass of an event loop, including the loops of the modal file
    // dialog and of the window itself.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // The file as the user would type it.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // Inside the lambda a failed ASSERT ends only this call of the timer.
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(file.string()));
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        if (!form.Running())
            return;
        // An empty shownStatus makes this block run only once, at the first sight of the writing
        // state.
        if (shownStatus.empty() && form.StaticText1->text() == QStringLiteral("Status: Writing")) {
            shownStatus = form.StaticText1->text().toStdString();
            seenStop = form.KVGradProgressBar1->GetRangeStop();
            if (const char *png = hxrtest::PngDir())
                form.grab().save(QString::fromLocal8Bit(png) + QStringLiteral("/recover_rlx.png"));
            // Tries to close the window during the write. The visibility is read at once, since
            // the window does close by itself at the end.
            form.close();
            closedMidway = !form.isVisible();
        }
    });
    // Must start before ShowModal, which blocks until the window has closed.
    watch.start();
    // No file is asked for before the window has been on screen for its delay.
    form.ShowModal();
    watch.stop();
    SetMessageBoxHook(previous);
    sim->WaitForTransitions();

    EXPECT_EQ(shownStatus, "Status: Writing");
    EXPECT_GE(seenStop, 10);
    EXPECT_FALSE(closedMidway) << "the window closed while it wrote";
    // The outcome is optional, so it has to be present before the next line reads it.
    ASSERT_TRUE(form.LastOutcome());
    EXPECT_EQ(*form.LastOutcome(), RLXRecovery::Outcome::Done);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(boxes.size(), 1u); // the confirmation only
    EXPECT_TRUE(sim->Flash(0x1000, 61440) == images.memory);
}

TEST_F(RLXRecoveryTest, TheHiddenApplicationInstanceNeverRuns)
{
    ControllerInBootloader();
    TFormRecoverRLX hidden;
    // Waits in real time until 200 ms past the start delay, so a start timer set by the
    // constructor alone would have fired by now. The form is never shown, and so must not start a
    // recovery.
    QTest::qWait(TFormRecoverRLX::kStartDelayMs + 200);
    EXPECT_FALSE(hidden.Timer1->isActive());
    EXPECT_FALSE(hidden.LastOutcome());
    EXPECT_TRUE(Commands().empty());
}
