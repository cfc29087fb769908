// A damaged settings file or dyno configuration file among a user's files,
// through the real program (offscreen, simulated bus): the user is told, the
// damaged file is kept as it is (aside, for the settings file), and every
// other file the close writes is the same, byte for byte, as after a start
// and close with the intact file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "core/ChannelID.h"
#include "documents/IOTemplates.h"
#include "documents/KVFileHXRSettings.h"
#include "hardware/DynoConfigFile.h"
#include "simulator/SimulatedDrumNode.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
constexpr const char *kUserFile = "Users/Default.usr";
constexpr const char *kDynoFile = "data7.cfg";

using Files = std::map<std::string, std::vector<uint8_t>>;
// A saved channel choice as the settings file has it: kind, type id, index,
// parameter id.
using Choice = std::tuple<uint16_t, uint16_t, uint16_t, uint32_t>;

std::vector<uint8_t> Bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file under the folder, by its path inside it.
Files Snapshot(const fs::path &folder)
{
    Files files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = Bytes(entry.path());
    return files;
}

// The user's choice: the dyno modules' channels the simulated dyno has (the
// drum's first drum, engine speed, air/fuel, atmosphere), those it lacks
// (a second drum, its sums, retarder 2), and a fuel-tuning module not
// connected, 24 in all.
std::vector<Choice> UsersChoices()
{
    return {{8, 2, 0, 1},   {8, 30, 0, 13}, {8, 12, 0, 15}, {8, 20, 0, 17}, {8, 20, 0, 11}, {8, 9, 0, 19},
            {8, 2, 0, 2},   {8, 12, 0, 16}, {8, 30, 0, 21}, {8, 12, 0, 22}, {8, 20, 0, 23}, {8, 9, 0, 8},
            {10, 3, 0, 1},  {4, 4, 0, 1},   {4, 26, 0, 5},  {4, 4, 0, 3},   {4, 26, 0, 6},  {5, 6, 0, 1},
            {5, 10, 0, 2},  {5, 7, 0, 4},   {5, 34, 0, 8},  {3, 12, 0, 40}, {3, 13, 0, 41}, {3, 4, 0, 42}};
}

std::vector<Choice> SavedChoices(const fs::path &file)
{
    KVFileHXRSettings f;
    f.FileName = file;
    std::vector<Choice> choices;
    uint32_t count = 0;
    if (f.Load() != 0 || f.GetSavedChannelCount(count) != 0)
        return choices;
    for (uint16_t i = 0; i < count; ++i) {
        ChannelID id;
        if (f.GetSavedChannel(i, id) == 0)
            choices.emplace_back(id.Kind, id.TypeID, id.Index, id.ParamID);
    }
    return choices;
}

// The sections of a settings file but its write time and its channel
// choices, by type and index.
std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> OtherSections(const fs::path &file)
{
    KVFileHXRSettings f;
    f.FileName = file;
    std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> out;
    EXPECT_EQ(f.Load(), 0) << file;
    for (const KVFileToCEntry &e : f.Entries()) {
        KVFileSection s;
        if (e.Type != KVFileBase::kWriteTimeSection && e.Type != KVFileHXRSettings::kSecSavedChannel &&
            f.FindSection(e.Type, e.Name, e.Index, s) == 0)
            out[{e.Type, e.Index}] = s.Data;
    }
    return out;
}

// Where a section's length prefix lies in a settings file.
size_t SectionOffset(const fs::path &file, uint32_t type)
{
    KVFileHXRSettings f;
    f.FileName = file;
    EXPECT_EQ(f.Load(), 0);
    for (const KVFileToCEntry &e : f.Entries())
        if (e.Type == type)
            return e.Offset;
    ADD_FAILURE() << "no section " << type;
    return 0;
}

class HxrDamagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = hxrtest::MakeTempDir("hxr-damaged");
        app = root / "app";
        settings = root / "settings";
    }

    // A user's files as a close of the program leaves them: the last
    // workspace, the settings with the channel choice, the dyno's
    // configuration, a run and a map the program never writes.
    void PrepareUsersFiles()
    {
        fs::remove_all(app);
        fs::remove_all(settings);
        fs::create_directories(app / "Users");
        fs::create_directories(settings);
        IOTemplates workspace;
        workspace.New();
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        ASSERT_EQ(workspace.Save(), 0);
        KVFileHXRSettings file;
        file.SetPlugFires(360);
        file.SetTireSpeed(301.5f);
        file.SetRunPath1("Customer");
        file.SetRunBaseFolder((root / "runs").string());
        const std::vector<Choice> choices = UsersChoices();
        for (size_t i = 0; i < choices.size(); ++i) {
            ChannelID id;
            std::tie(id.Kind, id.TypeID, id.Index, id.ParamID) = choices[i];
            if (id.Kind == 3)
                id.Source.SetWords(0x0503, 0, 0, 0x51);
            file.SetSavedChannel(static_cast<uint16_t>(i), id);
        }
        file.SetSavedChannelCount(static_cast<uint32_t>(choices.size()));
        file.SetLanguageId(0x0409);
        ASSERT_EQ(file.Save(app / kUserFile), 0);
        const auto dyno = DynoConfigFile::MakeFileBytes(SimulatedDrumConstants());
        Write(app / kDynoFile, std::vector<uint8_t>(dyno.begin(), dyno.end()));
        Write(app / "runs" / "pull.kvl", std::vector<uint8_t>(300, 0x5A));
        Write(app / "maps" / "base.k5m", std::vector<uint8_t>(200, 0xA5));
    }

    // Starts the program on the prepared files and asks it to close as a
    // session does once its main window's thread runs, which comes after the
    // device scan. Answers what the program wrote to its output.
    std::string RunProgram()
    {
        QProcess hxr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
        hxr.setProcessEnvironment(env);
        hxr.setProcessChannelMode(QProcess::MergedChannels);
        hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
        EXPECT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(kStarted) && hxr.state() != QProcess::NotRunning && timer.elapsed() < kTimeoutMs) {
            hxr.waitForReadyRead(100);
            out += hxr.readAll();
        }
        EXPECT_TRUE(out.contains(kStarted)) << out.toStdString();
        hxr.terminate();
        EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
        out += hxr.readAll();
        EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
        return out.toStdString();
    }

    Files AllFiles() const
    {
        Files files;
        for (const auto &[name, bytes] : Snapshot(app))
            files["app/" + name] = bytes;
        for (const auto &[name, bytes] : Snapshot(settings))
            files["settings/" + name] = bytes;
        return files;
    }

    fs::path root, app, settings;
};

} // namespace

// A damaged settings file used to be replaced by the defaults at the close
// without a word (11 of 24 channel choices gone); a damaged dyno
// configuration was passed over without a word, and the choices of the
// drum's channels it took away disappeared from the settings at the close.
// The choices of channels the dyno does not have used to be lost even with
// intact files.
TEST_F(HxrDamagedFiles, ADamagedFileIsToldAndKeptAndChangesNoOtherFile)
{
    const std::string user = "app/" + std::string(kUserFile);
    const std::string dyno = "app/" + std::string(kDynoFile);
    PrepareUsersFiles();
    const size_t plugFires = SectionOffset(app / kUserFile, KVFileHXRSettings::kSecPlugFires);
    const std::string intactOut = RunProgram();
    const Files intact = AllFiles();
    ASSERT_TRUE(intact.count(user));
    const fs::path intactUser = root / "intact.usr";
    Write(intactUser, intact.at(user));
    // The user's 24 choices come back as they were, in their order; the
    // connected fuel device's choice follows them.
    std::vector<Choice> back = SavedChoices(intactUser);
    ASSERT_GE(back.size(), 24u);
    back.resize(24);
    EXPECT_EQ(back, UsersChoices());
    EXPECT_EQ(intactOut.find("is damaged"), std::string::npos) << intactOut;

    struct Case {
        const char *damage;
        const char *file;
        std::function<void(std::vector<uint8_t> &)> apply;
        const char *told;
        uint32_t lost; // the settings section damaged alone; 0: the file's second half
    };
    const Case cases[] = {
        {"settings: a byte of the plug fires' length", kUserFile, [&](auto &b) { b[plugFires] ^= 0x08; },
         "The settings file", KVFileHXRSettings::kSecPlugFires},
        {"settings: truncated", kUserFile, [](auto &b) { b.resize(b.size() / 2); }, "The settings file", 0},
        {"dyno configuration: a flipped byte", kDynoFile, [](auto &b) { b[60] ^= 0x10; }, "The dyno configuration file",
         0},
        {"dyno configuration: short", kDynoFile, [](auto &b) { b.resize(64); }, "The dyno configuration file", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.damage);
        PrepareUsersFiles();
        const fs::path damagedPath = app / c.file;
        std::vector<uint8_t> damaged = Bytes(damagedPath);
        c.apply(damaged);
        Write(damagedPath, damaged);
        const std::string out = RunProgram();
        EXPECT_NE(out.find(std::string(c.told) + " \"" + damagedPath.string() + "\" is damaged"), std::string::npos)
            << out;
        Files after = AllFiles();

        if (c.file == std::string(kUserFile)) {
            // Kept aside as it was; in its place what still read and the
            // defaults of the rest.
            std::string kept;
            for (const auto &[name, bytes] : after)
                if (name.rfind(user + ".refused-", 0) == 0)
                    kept = name;
            ASSERT_FALSE(kept.empty());
            EXPECT_NE(out.find("It was kept as \"" + (root / kept).string() + "\""), std::string::npos) << out;
            EXPECT_EQ(after.at(kept), damaged);
            after.erase(kept);
            if (c.lost != 0) {
                // Every setting but the damaged one as the intact close wrote
                // it; that one has its default (720 plug fires).
                EXPECT_EQ(SavedChoices(app / kUserFile), SavedChoices(intactUser));
                auto read = OtherSections(app / kUserFile);
                auto expected = OtherSections(intactUser);
                ASSERT_TRUE(read.count({c.lost, 0}));
                EXPECT_EQ(read.at({c.lost, 0}), (std::vector<uint8_t>{0xD0, 0x02}));
                read.erase({c.lost, 0});
                expected.erase({c.lost, 0});
                EXPECT_EQ(read, expected);
            } else {
                // The plug fires lie in the first half.
                KVFileHXRSettings f;
                f.FileName = app / kUserFile;
                uint16_t value = 0;
                ASSERT_EQ(f.Load(), 0);
                EXPECT_EQ(f.GetPlugFires(value), 0);
                EXPECT_EQ(value, 360);
            }
            after.erase(user);
        } else {
            EXPECT_EQ(after.at(dyno), damaged) << "left as it is";
            after.erase(dyno);
            // The same choices (those of the channels the dyno now lacks as
            // the file gave them, without the identity a live channel fills
            // in) and every other setting as it was.
            EXPECT_EQ(SavedChoices(app / kUserFile), SavedChoices(intactUser)) << "the channel choices untouched";
            EXPECT_EQ(OtherSections(app / kUserFile), OtherSections(intactUser));
            after.erase(user);
        }
        // Every other file as the intact start and close left it.
        for (const auto &[name, bytes] : intact) {
            if (name == user || (name == dyno && c.file == std::string(kDynoFile)))
                continue;
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name), bytes) << name;
            after.erase(name);
        }
        for (const auto &[name, bytes] : after)
            ADD_FAILURE() << "a file no intact start writes: " << name;
    }
}
