// The firmware update of both hosts on the simulated devices, from files
// written by the program's own container writer, driven through the real
// file dialog and message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "controls/gauges/TKVGradProgressBar.h"
#include "core/AppMessages.h"
#include "documents/KVFileKR5Firmware.h"
#include "hardware/HardwareManager.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/TFormUpdateFirmware.h"
#include "tests/fuelmodule_ui/FuelUITestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace fuelui;
namespace fs = std::filesystem;

namespace {

// These command numbers are looked up in the simulated device's journal to tell how far an update
// got; kFirmwarePage is also the command that the write failure test makes fail.
constexpr uint16_t kEnterBootloader = 39;
constexpr uint16_t kEraseSector = 35;
constexpr uint16_t kFirmwarePage = 257;

// Builds a repeatable byte pattern, so that a flash readback can be compared with the image as a
// whole. The i * 7 part alone repeats after 256 bytes; adding i >> 9 shifts each 512-byte block by
// one, so neighbouring blocks differ and a block programmed at its neighbour's place shows up.
// With seed 5, byte 0 is 5 and byte 512 is 6 (3584 + 5 + 1, modulo 256).
Bytes Image(size_t size, uint8_t seed)
{
    Bytes image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 9));
    return image;
}

// A firmware file as the program's container layer writes it.
fs::path WriteFirmware(const fs::path &path, uint32_t level, const Bytes &image, uint8_t updateFlag = 1)
{
    KVFileKR5Firmware file;
    KVFileSection header;
    header.Flag = 1;
    // The header section is 32 bytes: the compatibility level lies at bytes 8 to 11, low byte
    // first, and the update flag at byte 12. Level 2 is therefore stored as 02 00 00 00.
    header.Data.assign(32, 0);
    for (int i = 0; i < 4; ++i)
        header.Data[8 + size_t(i)] = static_cast<uint8_t>(level >> (8 * i));
    header.Data[12] = updateFlag;
    // EXPECT is used here rather than ASSERT because gtest's fatal assertions need a function
    // returning void. A failed step is recorded, and the path is still returned.
    EXPECT_EQ(file.AddSection(KVFileKR5Firmware::kSecHeader, ZeroSectionName(), 0, header), 0);
    KVFileSection body;
    body.Flag = 1;
    body.Data = image;
    EXPECT_EQ(file.AddSection(KVFileKR5Firmware::kSecImage, ZeroSectionName(), 0, body), 0);
    EXPECT_EQ(file.Save(path), 0);
    return path;
}

uint32_t U32(const Bytes &b, size_t at)
{
    // Reads a little-endian word; the caller must make sure that four bytes exist from at onward.
    // The casts come before the shifts so that the top byte is shifted as unsigned, not as a
    // signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Counts the WM_FIRMWARE_UPDATED messages that reach it. The handler captures this, so the object
// has to stay at its address while it can receive messages; here it lives as a member of the
// fixture.
class FirmwareMessages : public MessageReceiver {
public:
    FirmwareMessages()
    {
        OnMessage(WM_FIRMWARE_UPDATED, [this](WindowMessage &) {
            ++count;
            return LRESULT{0};
        });
    }
    int count = 0;
};

// What differs between the two devices, so that one test body serves both.
struct ModelCase {
    Model model;
    const char *extension;
    uint32_t imageBase;
    // The largest image accepted: an image of exactly this size is taken, and one byte more is
    // refused.
    uint32_t imageSectorBytes;
    // Flash address of the information block, whose first four bytes hold the installed
    // compatibility level.
    uint32_t infoAddress;
};

// gtest finds this through the argument's namespace and uses it to name the parameter in failure
// output, in place of a dump of the struct's bytes.
void PrintTo(const ModelCase &c, std::ostream *os)
{
    *os << (c.model == Model::TuningModule ? "tuning module" : "controller");
}

// The image areas run from 0x20000 up to 0x40000 for the controller and from 0x28000 up to 0x7D000
// for the tuning module. Both information blocks lie below their image area, so checks of the
// image and of the level do not overlap.
const ModelCase kController{Model::InjectionController, ".r4f", 0x20000, 131072, 0x7000};
const ModelCase kTuningModule{Model::TuningModule, ".k5f", 0x28000, 348160, 0x20000};

class FirmwareUpdate : public FuelUITest, public ::testing::WithParamInterface<ModelCase> {
protected:
    void SetUp() override
    {
        FuelUITest::SetUp();
        // gtest builds a new fixture object for each test, so the count starts at zero every time
        // and the tests can compare it with absolute numbers.
        core.messages.RegisterWindow(firmwareMessages.Handle());
        folder = hxrtest::MakeTempDir("fw");
    }

    fs::path FilePath(const char *name) const { return folder / (std::string(name) + GetParam().extension); }

    // The update through the host, the file chosen in the dialog; then the
    // given answers to the boxes that follow.
    void RunUpdate(const fs::path &file, std::vector<ModalScript::Step> answers = {}, IModule *host = nullptr)
    {
        // The steps are queued before the update starts, because the dialogs they answer open
        // inside the UpdateFirmware call.
        ModalScript script;
        script.Then(ModalScript::ChooseFile(file.string()));
        for (auto &answer : answers)
            script.Then(std::move(answer));
        // The expected result is 0 for refused, failed and successful updates alike, so the tests
        // judge the outcome by the boxes, the flash, the journal and the message count.
        EXPECT_EQ((host ? host : module.Get())->UpdateFirmware(nullptr), 0);
        // The completion message is posted, not sent, so it has to be delivered here before a test
        // reads the count. Waiting for the transitions then lets the device finish leaving and
        // coming back before its flash is examined.
        QCoreApplication::sendPostedEvents();
        sim->WaitForTransitions();
        EXPECT_TRUE(script.Done());
        // Replaced on each run, so a test sees the boxes of its latest update, each as caption, a
        // bar and the text.
        boxes = script.boxes;
    }

    // Whether the procedure read the device's compatibility level (the
    // host's own task polls the device meanwhile).
    bool LevelRead() const
    {
        for (const auto &entry : sim->Journal()) {
            if (GetParam().model == Model::TuningModule && entry.Command == 235)
                return true;
            // Command 6 also serves other addresses, so for the controller it counts only when its
            // payload starts with the information block's address: 0x7000 arrives as 00 70 00 00.
            // The size test keeps U32 from reading past a shorter payload.
            if (GetParam().model == Model::InjectionController && entry.Command == 6 && entry.Payload.size() >= 4 &&
                U32(entry.Payload, 0) == GetParam().infoAddress)
                return true;
        }
        return false;
    }

    // Looks through all that the journal holds, so a test that runs several updates must clear the
    // journal between them to get an answer about one.
    bool Journalled(uint16_t command) const
    {
        const auto commands = sim->JournalCommands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    FirmwareMessages firmwareMessages;
    fs::path folder;
    std::vector<std::string> boxes;
};

} // namespace

TEST_P(FirmwareUpdate, FullUpdateInstallsTheImageAndLevelTheDeviceThenReports)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    EXPECT_TRUE(module->HasFirmwareUpdate());
    // Both sizes stay below the model's limit (131072 and 348160 bytes) yet are large enough for
    // the progress bar to pass through many positions. The file's level 1 equals the device's, so
    // no question is expected.
    const Bytes image = Image(c.model == Model::TuningModule ? 300000 : 100000, 5);
    const fs::path file = WriteFirmware(FilePath("update"), 1, image);

    // What the user sees while it runs: the progress window, its bar
    // growing, and the window answering its timers (it never freezes).
    std::vector<int> stops;
    int ticks = 0;
    QTimer watch;
    // With an interval of zero the timer fires whenever the event loop has nothing else to do, so
    // its tick count shows whether the update keeps processing events.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        // The host creates the progress window itself, so it is looked for among the top-level
        // widgets. Only changes of the bar's end are kept, which makes stops the sequence of
        // positions seen.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TFormUpdateFirmware *>(w); form && form->isVisible()) {
                const int stop = form->KVGradProgressBar1->GetRangeStop();
                if (stops.empty() || stops.back() != stop)
                    stops.push_back(stop);
                if (stop == 50)
                    hxrtest::SavePng(form->grab(), QStringLiteral("fuel_update_progress.png"));
            }
    });
    watch.start();
    RunUpdate(file);
    watch.stop();

    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(firmwareMessages.count, 1);
    // This must be an ASSERT, since front() and back() below need a non-empty list.
    ASSERT_GE(stops.size(), 10u);
    EXPECT_EQ(stops.front(), 0);
    EXPECT_TRUE(std::is_sorted(stops.begin(), stops.end()));
    // The timer merely samples the bar, so the final position may be gone before it is seen; 99 is
    // accepted as well as 100.
    EXPECT_GE(stops.back(), 99);
    EXPECT_GT(ticks, 100);
    EXPECT_TRUE(sim->EraseViolations().empty());
    EXPECT_TRUE(sim->IsApplicationPresent());

    // The device, opened again as on its arrival, reports the new image and level.
    ASSERT_EQ(Device().OpenPath(sim->ApplicationPath()), 0);
    EXPECT_TRUE(Device().IsRestartedFromBootloader());
    Bytes programmed(image.size());
    ASSERT_EQ(Device().ReadFlash(c.imageBase, uint32_t(image.size()), programmed.data()), 0);
    EXPECT_TRUE(programmed == image);
    Bytes info(32);
    ASSERT_EQ(Device().ReadInfoBlock(info.data()), 0);
    EXPECT_EQ(U32(info, 0), 1u);
}

TEST_P(FirmwareUpdate, ANewerLevelIsInstalledOnlyAfterYes)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    // The snapshot and the image are both 4096 bytes, so the same flash range can be compared with
    // either of them directly.
    const Bytes before = sim->Flash(c.imageBase, 4096);
    const Bytes image = Image(4096, 9);
    const fs::path file = WriteFirmware(FilePath("newer"), 2, image);

    // Level 2 is above the device's level 1, which brings up the question. Answering No must stop
    // the update before the boot loader is entered, leaving flash and connection as they were.
    RunUpdate(file, {ModalScript::ClickBox(QMessageBox::No, hxrtest::PngPath(QStringLiteral("fuel_newer_question.png")))});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Warning!|New firmware is incompatible with current software.\r\n\r\n"
                                               "Are you sure you want to continue?"}));
    EXPECT_FALSE(Journalled(kEnterBootloader));
    EXPECT_EQ(sim->Flash(c.imageBase, 4096), before);
    EXPECT_EQ(firmwareMessages.count, 1); // posted after a refused attempt too
    EXPECT_TRUE(module->IsConnected());

    // The same file goes in once the answer is Yes, and the device's level rises to 2 along with
    // the image. The count reaches 2, one message for each attempt.
    RunUpdate(file, {ModalScript::ClickBox(QMessageBox::Yes)});
    EXPECT_EQ(sim->Flash(c.imageBase, 4096), image);
    EXPECT_EQ(U32(sim->Flash(c.infoAddress, 4), 0), 2u);
    EXPECT_EQ(firmwareMessages.count, 2);
}

TEST_P(FirmwareUpdate, CancelledFileChoiceOrADowngradeLeavesTheDeviceUntouched)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    const Bytes before = sim->Flash(c.imageBase, 4096);
    {
        // RunUpdate always picks a file, so the cancelled dialog gets a script of its own. The
        // block ends that script before RunUpdate creates the next one.
        ModalScript script;
        script.Then(ModalScript::CancelFileDialog());
        EXPECT_EQ(module->UpdateFirmware(nullptr), 0);
        // Delivers anything posted, so that the count of 0 below really means that cancelling
        // posts nothing. The refused downgrade further down does post, which is why the final
        // count is 1.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_FALSE(LevelRead()); // not even the level was read
        EXPECT_EQ(firmwareMessages.count, 0);
    }
    // Level 0 below the device's level 1.
    RunUpdate(WriteFirmware(FilePath("older"), 0, Image(4096, 1)), {ModalScript::ClickBox(QMessageBox::Ok)});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error!|RLX has a newer incompatible version of firmware.\r\n\r\n"
                                               "Cannot downgrade to this version."}));
    EXPECT_FALSE(Journalled(kEnterBootloader));
    EXPECT_FALSE(Journalled(kEraseSector));
    EXPECT_EQ(sim->Flash(c.imageBase, 4096), before);
    EXPECT_EQ(firmwareMessages.count, 1);
}

// Used to go as far as the boot loader: a damaged or foreign file, or an
// image beyond the image sectors, was flashed (or erased for) unchecked.
TEST_P(FirmwareUpdate, FilesThatCannotBeFlashedAreRefusedBeforeTheBootloader)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    const Bytes before = sim->Flash(c.imageBase, 4096);

    const fs::path corrupt = WriteFirmware(FilePath("corrupt"), 1, Image(8192, 3));
    {
        // Opening for both reading and writing keeps the existing contents; opening for writing
        // alone would empty the file.
        std::fstream f(corrupt, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(600);
        f.put('\x5A'); // one byte of the image changed: the checksum no longer holds
    }
    const fs::path truncated = folder / (std::string("truncated") + c.extension);
    {
        std::ifstream in(corrupt, std::ios::binary);
        // Keeps the first 2000 bytes of a file that carries an 8192-byte image, so the file breaks
        // off inside the image.
        std::vector<char> bytes(2000);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the update opens the file. The foreign file below relies on the same.
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const fs::path oversized = WriteFirmware(FilePath("oversized"), 1, Image(c.imageSectorBytes + 1, 4));
    // The image section is present but holds no bytes, which has its own refusal text, different
    // from that of an unreadable file.
    const fs::path empty = WriteFirmware(FilePath("empty"), 1, {});
    const fs::path foreign = folder / (std::string("foreign") + c.extension);
    std::ofstream(foreign) << "not a firmware file";

    struct Case {
        fs::path file;
        const char *text;
    } cases[] = {
        {corrupt, kr5firmware::kUnreadable},
        {truncated, kr5firmware::kUnreadable},
        {oversized, kr5firmware::kTooLarge},
        {empty, kr5firmware::kNoImage},
        {foreign, kr5firmware::kUnreadable},
    };
    int posted = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file.string());
        // Cleared for each file, so that the three journal checks below speak of this file alone
        // and not of an earlier one.
        sim->ClearJournal();
        RunUpdate(k.file, {ModalScript::ClickBox(QMessageBox::Ok, hxrtest::PngPath(QStringLiteral("fuel_refused_%1.png")
                                                                      .arg(QString::fromStdString(k.file.stem().string()))))});
        EXPECT_EQ(boxes, (std::vector<std::string>{std::string("Error!|") + k.text}));
        EXPECT_FALSE(Journalled(kEnterBootloader));
        EXPECT_FALSE(Journalled(kEraseSector));
        EXPECT_FALSE(Journalled(kFirmwarePage));
        // Each refusal posts exactly one message, so the expected total climbs from 1 to 5 over
        // the five files.
        EXPECT_EQ(firmwareMessages.count, ++posted);
        EXPECT_TRUE(module->IsConnected());
    }
    EXPECT_EQ(sim->Flash(c.imageBase, 4096), before);

    // An image that fills the image sectors exactly is taken.
    const KR5FirmwareFile full = ReadKR5FirmwareFile(WriteFirmware(FilePath("full"), 1, Image(c.imageSectorBytes, 2)),
                                                     c.model == Model::TuningModule);
    EXPECT_TRUE(full.refusal.empty()) << full.refusal;
    EXPECT_EQ(full.image.size(), c.imageSectorBytes);
}

TEST_P(FirmwareUpdate, AClosedDeviceOnlySaysSo)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    module->Disconnect();
    // Drops the traffic of connecting and disconnecting, so an empty journal afterwards proves
    // that the update attempt sent the device nothing. Unlike a refused file, this attempt posts
    // no message.
    sim->ClearJournal();
    RunUpdate(WriteFirmware(FilePath("update"), 1, Image(1000, 1)), {ModalScript::ClickBox(QMessageBox::Ok)});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error!|Error: Cannot update firmware.\r\nNo RLX connected."}));
    EXPECT_TRUE(sim->Journal().empty());
    EXPECT_EQ(firmwareMessages.count, 0);
}

TEST_P(FirmwareUpdate, AFailedDeviceWriteIsReported)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    // The failure is placed on the page command, so the file passes its checks first and the error
    // comes from the device. UpdateFirmware still returns 0; the user learns of the failure from
    // the box, and the message is posted once all the same.
    sim->FailCommand(kFirmwarePage, 1, 1);
    RunUpdate(WriteFirmware(FilePath("update"), 1, Image(2048, 1)), {ModalScript::ClickBox(QMessageBox::Ok)});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error!|Failed updating firmware."}));
    EXPECT_EQ(firmwareMessages.count, 1);
}

// A second device left waiting in its boot loader, found alone before this
// device's own boot loader arrives: it used to be programmed in this
// device's place. Only the boot loader that answers with this device's
// identifier is programmed.
TEST_P(FirmwareUpdate, ABootloaderOfAnotherDeviceIsNeverProgrammed)
{
    const ModelCase &c = GetParam();
    ConnectHost(c.model);
    // Shares the bus with the fixture's device and has the same model, so the identifier set below
    // is what tells the two apart.
    SimulatedFuelDevice other(c.model, bus);
    other.SetGUID({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    other.InstallStorageImage();
    ASSERT_TRUE(other.PlugInBootloader());
    const Bytes otherBefore = other.Flash(c.imageBase, 4096);
    // This device's boot loader comes only once the search has found the other.
    sim->SetAutoBootloaderArrival(false);
    bool plugged = false;
    DeviceBaseKR5::BootloaderClock clock;
    clock.TickMs = [this] { return virtualMs; };
    // Each wait moves the virtual clock by the full time asked for but really lasts about a
    // millisecond, so the search passes its 3000 virtual milliseconds quickly. The lambda captures
    // plugged by reference, so the update has to finish while this test body is running.
    clock.Wait = [&](uint32_t ms) {
        virtualMs += ms;
        if (!plugged && virtualMs > 3000) {
            // The device must have finished leaving its application before its boot loader is
            // plugged in. Storing the result in plugged means that a failed attempt is repeated at
            // the next wait.
            sim->WaitForTransitions();
            plugged = sim->PlugInBootloader();
        }
        QCoreApplication::processEvents();
        QTest::qWait(1);
    };
    Device().SetBootloaderClock(std::move(clock));
    const Bytes image = Image(4096, 11);

    RunUpdate(WriteFirmware(FilePath("update"), 1, image));
    EXPECT_TRUE(plugged);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(sim->Flash(c.imageBase, 4096), image);
    EXPECT_EQ(other.Flash(c.imageBase, 4096), otherBefore);
    for (const auto &entry : other.Journal())
        EXPECT_TRUE(entry.Command == 6 || entry.Command == 40) << entry.Command; // asked for its identifier only
}

// The program's way: the host from the hardware manager's scan is updated;
// its device leaves for the boot loader and comes back with the new
// firmware, and the manager connects it again in place of the old host.
TEST_P(FirmwareUpdate, UpdatedDeviceIsConnectedAgainWhenItReturns)
{
    const ModelCase &c = GetParam();
    // The device is only prepared, not connected, because the manager's scan has to find it and
    // create the host.
    PrepareDevice(c.model, 0);
    auto manager = std::make_unique<HardwareManager>();
    core.hardware = manager.get();
    manager->RegisterUSBFactory(NewKR5AutoFactory());
    manager->RegisterUSBFactory(NewKR5MotoFactory());
    ASSERT_EQ(manager->ScanHIDDevices(), 1);
    const uint16_t kind = c.model == Model::TuningModule ? 3 : 2;
    HardwareManager::ModuleList found;
    manager->GetModulesByKind(kind, found);
    ASSERT_EQ(found.size(), 1u);
    // Keeping the old host referenced until the end also makes the pointer comparison below sound:
    // a new host cannot get the old one's address while that one is still alive.
    SmartPointer<IModule> before = found.front();
    auto *beforeDevice = dynamic_cast<DeviceBaseKR5 *>(before.Get());
    ASSERT_NE(beforeDevice, nullptr);
    UseVirtualClock(*beforeDevice);
    const Bytes image = Image(20000, 17);

    // The host is passed in explicitly, since it comes from the manager and not from the fixture's
    // module.
    RunUpdate(WriteFirmware(FilePath("update"), 1, image), {}, before.Get());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(firmwareMessages.count, 1);

    SmartPointer<IModule> after;
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            // The return of the device is handled by events, so they must be processed on each
            // pass before the list is fetched again. A host counts as the new one only if it is a
            // different object and already connected.
            QCoreApplication::processEvents();
            manager->GetModulesByKind(kind, found);
            for (const auto &m : found)
                if (m.Get() != before.Get() && m->IsConnected())
                    after = m;
            return bool(after);
        },
        10000));
    EXPECT_EQ(found.size(), 1u); // the old host went
    auto *device = dynamic_cast<DeviceBaseKR5 *>(after.Get());
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsVerified());
    Bytes programmed(image.size());
    ASSERT_EQ(device->ReadFlash(c.imageBase, uint32_t(image.size()), programmed.data()), 0);
    EXPECT_TRUE(programmed == image);
    Bytes info(32);
    ASSERT_EQ(device->ReadInfoBlock(info.data()), 0);
    EXPECT_EQ(U32(info, 0), 1u);

    // The references to the hosts are dropped before the manager is destroyed. core.hardware is a
    // plain pointer that does not own the manager, so it is cleared at the end rather than left
    // pointing at a destroyed object.
    after = SmartPointer<IModule>();
    before = SmartPointer<IModule>();
    found.clear();
    manager.reset();
    core.hardware = nullptr;
}

// Runs each TEST_P above once per model. gtest needs the generated names to be unique and made of
// letters, digits or underscores, hence the fixed words instead of the file extensions.
INSTANTIATE_TEST_SUITE_P(BothModels, FirmwareUpdate, ::testing::Values(kController, kTuningModule),
                         [](const auto &info) {
                             return info.param.model == Model::TuningModule ? "TuningModule" : "Controller";
                         });
