/*
 * Tests a registry kept in INI files, both through TRegistry and by reading or editing the file
 * itself. A key path becomes a group in the file of its root, and a value becomes text with a type
 * letter: i: for decimal integers, s: and b: for bytes in hex. Writes are held in memory and reach
 * the file when the key closes, the object goes, the saved state is asked for or the event loop
 * runs, so several tests depend on the order of these steps. The fixture points the settings
 * folder at a new temporary one through an environment variable, which must happen before a test
 * creates its first registry object.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Each test gets its own settings folder, so no state crosses tests.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string, because the pointer from getenv need not survive the setenv below.
        // The variable must already be set, since a string cannot be assigned from a null pointer.
        m_saved = std::getenv("HXR_SETTINGS_DIR");
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("reg").c_str(), 1);
    }
    void TearDown() override { setenv("HXR_SETTINGS_DIR", m_saved.c_str(), 1); }

    std::string m_saved;
};

// The leading backslash makes the path start at the root; without it a name is taken relative to
// the open key. In the INI file the same key is the path Software/Velmora Research Inc./HXR.
const std::string kKey = "\\Software\\Velmora Research Inc.\\HXR";

} // namespace

TEST_F(RegistryTest, TypedValuesSurviveANewRegistryObject)
{
    {
        // Lives in its own block so that it is destroyed, and its writes saved, before the second
        // object reads them.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey + "\\DIKR5Auto", true));
        reg.WriteBool("HasBeenConnected", true);
        // The length counts nine plain characters and two raw bytes. 0x80 alone is not valid
        // UTF-8, so this shows that strings are kept byte for byte and not converted as text.
        reg.WriteString("AppPath", std::string("/opt/hxr \x80\x01", 11));
        reg.WriteInteger("Count", -7);
        reg.WriteFloat("Mass", 12.5);
        const uint8_t blob[3] = {0, 0xFF, 7};
        reg.WriteBinaryData("PanelData", blob, 3);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey + "\\DIKR5Auto", false));
    EXPECT_TRUE(reg.ReadBool("HasBeenConnected"));
    EXPECT_EQ(reg.ReadString("AppPath"), std::string("/opt/hxr \x80\x01", 11));
    EXPECT_EQ(reg.ReadInteger("Count"), -7);
    EXPECT_DOUBLE_EQ(reg.ReadFloat("Mass"), 12.5);
    EXPECT_EQ(reg.ReadBinary("PanelData"), (std::vector<uint8_t>{0, 0xFF, 7}));
    // There is no float type of its own: a float is stored as binary data and reports itself so.
    EXPECT_EQ(reg.GetDataType("Mass"), TRegDataType::rdBinary);
    EXPECT_EQ(reg.GetDataType("Count"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataSize("PanelData"), 3);
    auto names = reg.GetValueNames();
    // Sorted first, so the check does not depend on the order in which names are listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AppPath", "Count", "HasBeenConnected", "Mass", "PanelData"}));
}

TEST_F(RegistryTest, MissingOrMistypedValuesThrowAsTheClassLibraryDoes)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.ValueExists("Nothing"));
    EXPECT_THROW(reg.ReadInteger("Nothing"), ERegistryException);
    reg.WriteString("Text", "12");
    // The text "12" is not converted to a number; the stored type has to match the read.
    EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(reg.ReadFloat("Text"), ERegistryException);
    uint8_t small[1];
    reg.WriteBinaryData("Big", "abcd", 4);
    // Four stored bytes do not fit a buffer of one, and the read throws instead of copying a part.
    EXPECT_THROW(reg.ReadBinaryData("Big", small, 1), ERegistryException);
    // Deleting reports whether there was something to delete, so the second call returns false.
    EXPECT_TRUE(reg.DeleteValue("Text"));
    EXPECT_FALSE(reg.DeleteValue("Text"));
}

TEST_F(RegistryTest, AValueEditedOutOfShapeInTheFileHasNoTypeAndNoSize)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        // The object has to go before the file is read below, as that is what puts this value into
        // it.
        reg.WriteInteger("Left", 1);
    }
    const std::filesystem::path file = std::filesystem::path(std::getenv("HXR_SETTINGS_DIR")) / "HKEY_CURRENT_USER.ini";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find("Left=i:1");
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces the eight characters of Left=i:1 and leaves a type letter without its colon. The
    // entry is still there, so it exists as a value, but it has no readable type.
    text.replace(at, 8, "Left=b");
    // The temporary stream closes at the end of this statement, so the edited text is in the file
    // before the next registry object opens it.
    std::ofstream(file, std::ios::trunc) << text;

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_TRUE(reg.ValueExists("Left"));
    EXPECT_EQ(reg.GetDataType("Left"), TRegDataType::rdUnknown);
    EXPECT_EQ(reg.GetDataSize("Left"), -1);
    EXPECT_THROW(reg.ReadBinary("Left"), ERegistryException);
}

// A value stored with another type, or edited out of shape, used to throw
// out of the construction of the window reading it (the map editor was not
// built at all). The reads with a default now find no value; the reads of
// the class library's shape still throw, and a damaged number no longer
// reads as its first digits or wraps around.
TEST_F(RegistryTest, AValueOfAnotherTypeOrOutOfShapeReadsAsAbsent)
{
    // Each row gives the stored text and what each typed read should find; an empty optional means
    // the read finds no value. For example, s:3132 is the bytes 0x31 0x32, the text "12", while s:
    // alone is a present but empty string. The malformed rows include an integer one past the
    // 32-bit maximum, a space before the digits, an odd number of hex digits and an unknown type
    // letter.
    const struct {
        const char *stored;
        std::optional<std::string> text;
        std::optional<int32_t> number;
        std::optional<std::vector<uint8_t>> bytes;
        TRegDataType type;
    } cases[] = {
        {"s:3132", "12", {}, {}, TRegDataType::rdString},
        {"s:", "", {}, {}, TRegDataType::rdString},
        {"i:-7", {}, -7, {}, TRegDataType::rdInteger},
        {"i:2147483647", {}, 2147483647, {}, TRegDataType::rdInteger},
        {"b:00FF07", {}, {}, std::vector<uint8_t>{0, 0xFF, 7}, TRegDataType::rdBinary},
        {"i:12abc", {}, {}, {}, TRegDataType::rdUnknown},
        {"i:2147483648", {}, {}, {}, TRegDataType::rdUnknown},
        {"i: 5", {}, {}, {}, TRegDataType::rdUnknown},
        {"i:", {}, {}, {}, TRegDataType::rdUnknown},
        {"s:313", {}, {}, {}, TRegDataType::rdUnknown},
        {"s:3g", {}, {}, {}, TRegDataType::rdUnknown},
        {"b:0x", {}, {}, {}, TRegDataType::rdUnknown},
        {"x:1", {}, {}, {}, TRegDataType::rdUnknown},
        {"plain text", {}, {}, {}, TRegDataType::rdUnknown},
    };
    {
        // As an editor leaves the file: the entries written as they stand.
        QSettings file(QString::fromStdString(
                           (std::filesystem::path(std::getenv("HXR_SETTINGS_DIR")) / "HKEY_CURRENT_USER.ini").string()),
                       QSettings::IniFormat);
        // The row index becomes the value name, V0 onwards, which the loop below rebuilds to match
        // each value with its row.
        for (size_t i = 0; i < std::size(cases); ++i)
            file.setValue("Software/Velmora Research Inc./HXR/V" + QString::number(i), QString(cases[i].stored));
        // Forces the entries into the file before a registry object looks for them.
        file.sync();
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const std::string name = "V" + std::to_string(i);
        EXPECT_TRUE(reg.ValueExists(name)) << c.stored;
        EXPECT_EQ(reg.TryReadString(name), c.text) << c.stored;
        EXPECT_EQ(reg.TryReadInteger(name), c.number) << c.stored;
        // A boolean is read from an integer: any number but zero is true, so i:-7 gives true, and
        // a value that is no integer gives nothing.
        EXPECT_EQ(reg.TryReadBool(name), c.number ? std::optional<bool>(*c.number != 0) : std::nullopt) << c.stored;
        EXPECT_EQ(reg.TryReadBinary(name), c.bytes) << c.stored;
        // No row holds a float, not even the valid binary one with its three bytes. The write
        // after the loop shows a real one being read.
        EXPECT_EQ(reg.TryReadFloat(name), std::nullopt) << c.stored;
        EXPECT_EQ(reg.GetDataType(name), c.type) << c.stored;
        // Where the tolerant read finds nothing, the strict read of the same value has to throw.
        if (!c.number) {
            EXPECT_THROW(reg.ReadInteger(name), ERegistryException) << c.stored;
        }
        if (!c.text) {
            EXPECT_THROW(reg.ReadString(name), ERegistryException) << c.stored;
        }
        if (c.type == TRegDataType::rdUnknown) {
            EXPECT_EQ(reg.GetDataSize(name), -1) << c.stored;
        }
    }
    reg.WriteFloat("Mass", 467.0);
    EXPECT_EQ(reg.TryReadFloat("Mass"), 467.0);
    EXPECT_EQ(reg.TryReadInteger("Missing"), std::nullopt);
}

TEST_F(RegistryTest, KeysOpenOnlyWhenPresentOrCreated)
{
    TRegistry reg;
    // Opening without the create flag fails on a missing key and, as the next check shows, does
    // not leave one behind.
    EXPECT_FALSE(reg.OpenKey(kKey + "\\LoadControl", false));
    EXPECT_FALSE(reg.KeyExists(kKey + "\\LoadControl"));
    ASSERT_TRUE(reg.OpenKey(kKey + "\\LoadControl\\Speed", true));
    reg.CloseKey();
    EXPECT_TRUE(reg.KeyExists(kKey + "\\LoadControl")); // the keys on the way exist too
    ASSERT_TRUE(reg.OpenKey(kKey + "\\LoadControl", false));
    ASSERT_TRUE(reg.OpenKey("RPM", true)); // relative to the open key
    // The open key is now RPM, so LoadControl is opened again before its subkeys are listed.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kKey + "\\LoadControl", false));
    auto keys = reg.GetKeyNames();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"RPM", "Speed"}));
    reg.CloseKey();
    // Takes the subkeys along: Speed is gone too, without being deleted by itself.
    EXPECT_TRUE(reg.DeleteKey(kKey + "\\LoadControl"));
    EXPECT_FALSE(reg.KeyExists(kKey + "\\LoadControl\\Speed"));
}

TEST_F(RegistryTest, TheTwoRootsAreSeparate)
{
    TRegistry user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey(kKey + "\\TorqueCalib", true));
    // The same path and name are used under both roots. The other root must not see this value,
    // and its own 9 must not replace the 5.
    user.WriteInteger("11Calib", 5);
    TRegistry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(kKey + "\\TorqueCalib", true));
    EXPECT_FALSE(machine.ValueExists("11Calib"));
    machine.WriteInteger("11Calib", 9);
    EXPECT_EQ(user.ReadInteger("11Calib"), 5);
}

TEST_F(RegistryTest, WritingWithoutAnOpenKeyThrows)
{
    // A new object has no key open, so a write has nowhere to go and throws.
    TRegistry reg;
    EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);
}

TEST_F(RegistryTest, WritesReachOtherObjectsAtOnceAndTheFileWhenTheKeyCloses)
{
    const std::filesystem::path file = RegistrySettingsDir() / "HKEY_CURRENT_USER.ini";
    // Opens the file anew on each call and looks at the raw text, so it sees only what was really
    // saved and not what registry objects share in memory. It searches for the value alone, so
    // each value looked for must be a number found nowhere else in the file.
    const auto fileHolds = [&](const std::string &text) {
        std::ifstream in(file);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    };
    TRegistry writer(HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(kKey + "\\Burst", true));
    for (int i = 0; i < 20; ++i)
        writer.WriteInteger("Value" + std::to_string(i), 1000 + i);
    {
        // Opened while the writer still holds its key and has saved nothing by request. The last
        // of the twenty writes, 1000 + 19, must already be visible.
        TRegistry reader(HKEY_CURRENT_USER);
        ASSERT_TRUE(reader.OpenKeyReadOnly(kKey + "\\Burst"));
        EXPECT_EQ(reader.ReadInteger("Value19"), 1019) << "seen before the writer saves";
    }
    // This call is itself a saving step, so the file is checked only after it.
    EXPECT_TRUE(writer.WritesSaved());
    EXPECT_TRUE(fileHolds("i:1019")) << "asking whether the writes were saved saves them";
    writer.WriteInteger("Late", 4242);
    writer.CloseKey();
    EXPECT_TRUE(fileHolds("i:4242")) << "closing the key saves its writes";
    {
        // No CloseKey here: the end of the block is the only thing that saves this value.
        TRegistry last(HKEY_CURRENT_USER);
        ASSERT_TRUE(last.OpenKey(kKey + "\\Burst", true));
        last.WriteInteger("AtTheEnd", 777);
    }
    EXPECT_TRUE(fileHolds("i:777")) << "the object going saves its writes";
}

TEST_F(RegistryTest, AValueWrittenAsItIsStoredDoesNotRewriteTheFile)
{
    // The program writes some values at every start; a save replaces the file
    // (a new file each time), so an unchanged file keeps its identity.
    const std::filesystem::path file = RegistrySettingsDir() / "HKEY_CURRENT_USER.ini";
    // The inode number tells a replaced file from an untouched one even when the contents are
    // equal; 0 stands for a missing file.
    const auto identity = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    // Uses a new object and closes the key on each call, so whatever is to be saved has been saved
    // when it returns.
    const auto writeAll = [](const std::string &text, int32_t number, uint8_t byte) {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(kKey, true));
        registry.WriteString("AppPath", text);
        registry.WriteInteger("Count", number);
        registry.WriteBinaryData("Blob", &byte, 1);
        registry.CloseKey();
    };
    writeAll("/opt/hxr", 7, 0x5A);
    const ino_t saved = identity();
    ASSERT_NE(saved, ino_t{0});
    writeAll("/opt/hxr", 7, 0x5A);
    EXPECT_EQ(identity(), saved) << "nothing changed, nothing saved";

    struct Change {
        const char *what;
        std::string text;
        int32_t number;
        uint8_t byte;
    };
    // Each row differs from the one before in one value only, and the first row differs from the
    // initial write in the string. A file that keeps its identity therefore points to the type
    // whose change went unnoticed.
    const Change changes[] = {{"string", "/opt/hxr2", 7, 0x5A}, {"integer", "/opt/hxr2", 8, 0x5A},
                              {"binary", "/opt/hxr2", 8, 0x5B}};
    for (const Change &c : changes) {
        // Taken anew for each row, since the row before has already replaced the file.
        const ino_t before = identity();
        writeAll(c.text, c.number, c.byte);
        EXPECT_NE(identity(), before) << c.what << ": a changed value is saved";
    }
    TRegistry reader(HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reader.ReadString("AppPath"), "/opt/hxr2");
    EXPECT_EQ(reader.ReadInteger("Count"), 8);
}

// What a kill -9 of the program costs the registry: a write held with its key
// open stays in memory until the key closes, the object goes or the event
// loop next runs (the settings object then saves itself). A process killed
// before any of these loses that write and only that: what was saved before
// is in the file, whole.
TEST_F(RegistryTest, AKillLosesOnlyTheWritesNotYetSaved)
{
    const std::filesystem::path file = RegistrySettingsDir() / "HKEY_CURRENT_USER.ini";
    const auto fileHolds = [&](const std::string &text) {
        std::ifstream in(file);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    };
    {
        TRegistry held(HKEY_CURRENT_USER);
        ASSERT_TRUE(held.OpenKey(kKey + "\\Kill", true));
        held.WriteInteger("Passed", 1111);
        // Nothing since the write has closed the key or run the event loop, so the value must
        // still be missing from the file.
        EXPECT_FALSE(fileHolds("i:1111")) << "not saved at the write itself";
        // The key stays open during the wait, so neither closing it nor destroying the object can
        // be what saves the value.
        EXPECT_TRUE(hxrtest::WaitFor([&] { return fileHolds("i:1111"); }, 20000))
            << "saved once the event loop has run, the key still open";
    }

    // The child sends one byte through this pipe when its writes are done, so the parent does not
    // kill it too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A program that never returns to its event loop before it is
        // killed; its registry object is still alive then.
        char answer = 'n';
        // Never deleted: destroying the object would save the very write that is meant to be lost.
        auto *registry = new TRegistry(HKEY_CURRENT_USER);
        if (registry->OpenKey(kKey + "\\Kill", true)) {
            registry->WriteInteger("Closed", 2222);
            registry->CloseKey();
            // Opened again after the close that saved 2222, so that 3333 is held with its key open
            // at the moment of the kill.
            if (registry->OpenKey(kKey + "\\Kill", true)) {
                registry->WriteInteger("StillOpen", 3333);
                answer = 'y';
            }
        }
        (void)!write(ready[1], &answer, 1);
        // Waits for the kill. Leaving this branch would have the child carry on with the parent's
        // checks and the remaining tests.
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    // With the parent's write end closed, a child that dies early ends the read with 0 bytes
    // instead of leaving it waiting for ever.
    close(ready[1]);
    char answer = 0;
    const ssize_t got = read(ready[0], &answer, 1);
    close(ready[0]);
    // Killed and reaped before the answer is checked, so a failed check leaves no child behind.
    // SIGKILL cannot be caught, so no destructor or exit handler gets to save anything.
    kill(child, SIGKILL);
    // Once this returns the child is gone, and the file can no longer change under the checks
    // below.
    waitpid(child, nullptr, 0);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(fileHolds("i:2222")) << "saved when its key closed";
    EXPECT_FALSE(fileHolds("i:3333")) << "lost: its key was still open";
    EXPECT_TRUE(fileHolds("i:1111")) << "what was saved before stays";
}
