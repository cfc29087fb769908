// Before any Qt header: its "signals" keyword would rename a field here.
#include "tests/runs/LegacyFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/HighResTimer.h"
#include "core/KVList.h"
#include "core/KVThreads.h"
#include "documents/KVFileRunFile8.h"
#include "platform/messages/Messages.h"
#include "platform/text/Text.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"
#include "shell/PathText.h"
#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A binary run of the given channels, each a ramp of value = t / 100 over
// [start, stop] every 100 ms, in core-clock times.
fs::path WriteKvl(const fs::path &path, const std::vector<std::string> &names, double start, double stop)
{
    KVFileRunFile8 run;
    run.SetLogTimes(start, stop);
    run.SetChannelCount(static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        GenericChannel channel;
        channel.Name = names[i];
        channel.ChanID.Kind = 8;
        channel.ChanID.TypeID = static_cast<uint16_t>(i + 1);
        channel.SetHistoryLimit(0);
        for (double t = start; t <= stop; t += 100.0) {
            GenericSample s{(t - start) / 100.0, t};
            channel.AddSample(&s);
        }
        run.WriteChannel(static_cast<uint16_t>(i), channel);
    }
    EXPECT_EQ(run.Save(path), 0);
    return path;
}

fs::path WriteRf08(const fs::path &path)
{
    std::vector<xmltest::GenChannel> channels = xmltest::GenRamps(2, 50);
    channels[0].name = "AFR_1";
    xmltest::WriteRunFile8(path, xmltest::MakeRunFile8(channels, "1000", "1490"));
    return path;
}

fs::path WriteLegacyRun(const std::string &name)
{
    return legacyfiles::WriteScratch(name, legacyfiles::M301File(legacyfiles::SpeedingDrumM301()).data);
}

class ReplayFilesTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        folder = hxrtest::MakeTempDir("runs");
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            messages.push_back(std::string(caption) + ": " + std::string(text));
            return 1;
        });
        // The clock is driven by hand here.
        window->Threads->StopAll();
        window->ReplayStopwatch = std::make_unique<HighResTimer>(HighResTimer::Counter{[this] { return fakeNow; }, 1000});
    }

    void Open(const QStringList &paths)
    {
        PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, paths);
        Settle();
    }

    std::vector<std::string> Names()
    {
        KVListT<GenericChannel> list;
        core->GetChannelFactory()->FindMatching(&list, ChannelID{}, ChannelFactory::kMaskFromFile);
        std::vector<std::string> names;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            names.push_back(c->Name);
        list.Clear(false);
        std::sort(names.begin(), names.end());
        return names;
    }

    GenericChannel *Find(const std::string &name)
    {
        KVListT<GenericChannel> list;
        core->GetChannelFactory()->FindMatching(&list, ChannelID{}, ChannelFactory::kMaskFromFile);
        GenericChannel *found = nullptr;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            if (c->Name == name)
                found = c;
        list.Clear(false);
        return found;
    }

    double Newest(const std::string &name)
    {
        GenericChannel *channel = Find(name);
        if (!channel)
            return -999.0;
        std::lock_guard lock(*channel);
        GenericSample *s = channel->LastSample();
        return s ? s->value : -999.0;
    }

    // One clock tick after ms of the fake counter, then its post.
    void Tick(int64_t ms)
    {
        fakeNow += ms;
        CallClock();
        Settle();
    }
    void CallClock() { window->ReplayClockTick(); }

    // Closes the program from inside the read of `run`: the run is dropped
    // and the close happens once the read is over.
    void ExpectACloseDuringTheReadToDropTheRun(const fs::path &run);

    fs::path folder;
    std::vector<std::string> messages;
    int64_t fakeNow = 0;
};

} // namespace

TEST(ReplayTimeText, MinutesSecondsMillisecondsWithoutLeadingZeros)
{
    const std::vector<std::pair<int64_t, const char *>> cases{
        {0, "0:0.0"}, {65012, "1:5.12"}, {12345, "0:12.345"}, {999, "0:0.999"}, {3600000, "60:0.0"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(TFrmHXRMain::ReplayTimeText(ms).toStdString(), text) << ms;
}

TEST_F(ReplayFilesTest, FilesOpenWithTheirKeysAndCloseIndependently)
{
    const fs::path kvl = WriteKvl(folder / "pull.kvl", {"Speed", "RP7_Torque"}, 50000.0, 53000.0);
    const fs::path rf08 = WriteRf08(folder / "older.rf08");
    Open({QString::fromStdString(kvl.string()), QString::fromStdString(rf08.string())});

    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(window->ReplayFiles.size(), 2u);
    EXPECT_EQ(window->OpenFileKeys, QStringList({"RP0", "RP1"}));
    // The first file keeps RP0; an earlier prefix is replaced, a name with
    // its own "_" keeps it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP0_Speed", "RP0_Torque", "RP1_AFR_1", "RP1_Channel 1"}));
    EXPECT_EQ(Find("RP0_Speed")->Abbreviation, "RP0");
    EXPECT_EQ(window->ReplayScroll->maximum(), 3000) << "the longest run";
    EXPECT_TRUE(window->UpDownSpeed->isEnabled());
    // The speed arrows take their room from the scroll bar: both stay on the
    // bar, neither is pushed behind its extension button.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->ReplayScroll->isVisible());
    EXPECT_TRUE(window->UpDownSpeed->isVisible());
    EXPECT_LE(window->UpDownSpeed->geometry().right(), window->ReplayToolBar->contentsRect().right());
    ReplayItem *item = GetReplayItem(Find("RP0_Speed"));
    ASSERT_NE(item, nullptr);
    EXPECT_DOUBLE_EQ(item->samples.front().time, 0.0) << "times are from the run's start";

    // Closing the first keeps the second's channels and key until the next
    // renumbering.
    SendMessage(window->Handle(), WM_CLOSE_FILE, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP1_AFR_1", "RP1_Channel 1"}));
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(window->ReplayScroll->maximum(), 3000);

    // A third file renumbers the rest 0 and 1.
    const fs::path third = WriteKvl(folder / "third.kvl", {"Speed"}, 0.0, 1000.0);
    Open({QString::fromStdString(third.string())});
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP0_AFR_1", "RP0_Channel 1", "RP1_Speed"}));
    EXPECT_EQ(window->OpenFileKeys, QStringList({"RP0", "RP1"}));

    // Closing everything resets the scroll bar and the speed control.
    SendMessage(window->Handle(), WM_CLOSE_FILE, 1, 0);
    SendMessage(window->Handle(), WM_CLOSE_FILE, 0, 0);
    SendMessage(window->Handle(), WM_CLOSE_FILE, 0, 0); // none left: nothing happens
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(window->ReplayScroll->maximum(), 0);
    EXPECT_FALSE(window->UpDownSpeed->isEnabled());
    EXPECT_DOUBLE_EQ(window->LongestRun, 0.0);
}

// Every file of a request that did not open had a box of its own (thousands
// of them for a long command line), and a pipe named like a run of the older
// software held the reading thread in its open for ever: nothing opened
// after it and the program could not be closed.
TEST_F(ReplayFilesTest, FilesThatDoNotOpenAreNamedInOneMessageAndChangeNothing)
{
    const fs::path good = WriteKvl(folder / "good.kvl", {"Speed"}, 0.0, 2000.0);
    Open({QString::fromStdString(good.string())});
    ASSERT_EQ(window->ReplayFiles.size(), 1u);

    fs::path corrupt = WriteKvl(folder / "corrupt.kvl", {"Speed", "Torque"}, 0.0, 9000.0);
    {
        std::fstream f(corrupt, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(40);
        f.put('\x5A').put('\x5A').put('\x5A');
    }
    const fs::path truncated = folder / "short.rf08";
    {
        const std::string text = xmltest::MakeRunFile8(xmltest::GenRamps(1, 10));
        xmltest::WriteRunFile8(truncated, text.substr(0, text.size() / 2));
    }
    const fs::path foreign = legacyfiles::WriteScratch("picture.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10});
    const fs::path pipe = folder / "x.001";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path directory = folder / "folder.kvl";
    fs::create_directories(directory);
    // A run of another version was told twice, once from the reading thread.
    const fs::path newer = folder / "newer.rf08";
    xmltest::WriteRunFile8(newer, xmltest::MakeRunFile8(xmltest::GenRamps(1, 10), "1000", "6000", "2.0.0.0"));
    const fs::path after = WriteKvl(folder / "after.kvl", {"Torque"}, 0.0, 1000.0);
    Open({QString::fromStdString(corrupt.string()), QStringLiteral("/nonexistent/run.kvl"),
          QString::fromStdString(truncated.string()), QString::fromStdString(foreign), QString::fromStdString(pipe.string()),
          QString::fromStdString(directory.string()), QString::fromStdString(newer.string()),
          QString::fromStdString(after.string())});

    // One message names each file and says whether it is damaged, missing,
    // no file at all or of another version; the file after them opened.
    ASSERT_EQ(messages.size(), 1u);
    const std::string notAFile = "It is not a file of data (a folder, a pipe or a device): ";
    const std::string otherVersion =
        "The version of the file you are trying to open does not match the interface version";
    EXPECT_EQ(messages[0], "Error!: Unable to open 7 files:\r\nThe data is unreadable: " + corrupt.string() +
                               "\r\nThe file does not exist: /nonexistent/run.kvl\r\nThe data is unreadable: " +
                               truncated.string() + "\r\nThe data is unreadable: " + foreign.string() + "\r\n" + notAFile +
                               pipe.string() + "\r\n" + notAFile + directory.string() + "\r\n" + otherVersion + ": " +
                               newer.string());
    EXPECT_EQ(window->ReplayFiles.size(), 2u) << "failed files leave no record";
    EXPECT_EQ(window->OpenFileKeys, QStringList({"RP0", "RP1"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP0_Speed", "RP1_Torque"}));
    EXPECT_EQ(window->ReplayScroll->maximum(), 2000);

    // A single file is told in the words of its own message.
    messages.clear();
    Open({QStringLiteral("/nonexistent/run.kvl")});
    EXPECT_EQ(messages, std::vector<std::string>{"Error!: Unable to open file. The file does not exist:\r\n/nonexistent/run.kvl"});
    messages.clear();
    Open({QString::fromStdString(pipe.string())});
    EXPECT_EQ(messages, std::vector<std::string>{"Error!: Unable to open file. " + notAFile.substr(0, notAFile.size() - 2) +
                                                 ":\r\n" + pipe.string()});
    messages.clear();
    Open({QString::fromStdString(newer.string())});
    EXPECT_EQ(messages, std::vector<std::string>{"Error!: Unable to open file. " + otherVersion + ".\r\n" + newer.string()});

    // A later close still closes the right file.
    SendMessage(window->Handle(), WM_CLOSE_FILE, 0, 0);
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(window->ReplayFiles[0]->path, after.string());
}

// However many files do not open, the message fits a screen: the first
// twenty, each on one line and a long name cut, then how many more.
TEST_F(ReplayFilesTest, AMessageOfManyFilesNotOpenedNamesTheFirstTwentyAndCountsTheRest)
{
    QStringList paths;
    paths.append(QStringLiteral("/nonexistent/two\nlines.kvl"));
    paths.append(QStringLiteral("/nonexistent/") + QString(5000, QChar(u'n')) + QStringLiteral("-end.kvl"));
    for (int i = 2; i < 45; ++i)
        paths.append(QStringLiteral("/nonexistent/run%1.kvl").arg(i));
    Open(paths);
    ASSERT_EQ(messages.size(), 1u);
    const std::string &text = messages[0];
    EXPECT_EQ(text.rfind("Error!: Unable to open 45 files:\r\nThe file does not exist: /nonexistent/two?lines.kvl\r\n", 0), 0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("nnn...nnn"), std::string::npos) << "the long name is cut in its middle";
    EXPECT_NE(text.find("n-end.kvl\r\n"), std::string::npos);
    EXPECT_NE(text.find("/run19.kvl\r\nand 25 more."), std::string::npos) << text;
    EXPECT_EQ(text.find("/run20.kvl"), std::string::npos);
    EXPECT_LT(text.size(), 2500u);
}

// A name that is not UTF-8 came to the readers with U+FFFD in place of its
// bytes and named no file; and each file a second start handed over was a
// request of its own, with a message of its own when it failed.
TEST_F(ReplayFilesTest, ASecondStartsFilesOpenByteForByteAsOneRequest)
{
    // Written under a plain name: only the reading is at stake here.
    const std::string kvl = (folder / "\xFF\xFE pull.kvl").string();
    fs::rename(WriteKvl(folder / "plain.kvl", {"Speed"}, 0.0, 1000.0), kvl);
    const std::string rf08 = (folder / "caf\xE9.rf08").string();
    WriteRf08(rf08);
    const std::string legacy = WriteLegacyRun("\xE9t\xE9.001");
    const std::string missing = (folder / "gone\xE9.kvl").string();
    const auto handOver = [&](const std::string &path) {
        SendMessage(window->Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{1027, std::vector<uint8_t>(path.begin(), path.end())});
    };
    window->HandOverBegins();
    for (const std::string &path : {kvl, missing, rf08, legacy})
        handOver(path);
    Settle();
    EXPECT_TRUE(window->ReplayFiles.empty()) << "nothing opens before the hand-over is over";
    window->HandOverEnds();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->ReplayFiles.size() == 3 && !messages.empty(); }));
    Settle();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error!: Unable to open file. The file does not exist:\r\n" +
                               ToCp1252(PathText(missing)));
    ASSERT_EQ(window->ReplayFiles.size(), 3u);
    EXPECT_EQ(window->ReplayFiles[0]->path, kvl);
    EXPECT_EQ(window->ReplayFiles[1]->path, rf08);
    EXPECT_EQ(window->ReplayFiles[2]->path, legacy);
    EXPECT_NE(Find("RP0_Speed"), nullptr);
    EXPECT_EQ(core->GetChannelMode(), 0) << "in Replay";

    // Opened again (as a change of units asks) by the same bytes.
    const uint32_t before = window->ReplayFiles[0]->token;
    SendMessage(window->Handle(), WM_REOPEN_FILES, 0, 0);
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] { return window->ReplayFiles.size() == 3 && window->ReplayFiles[0]->token != before; }));
    Settle();
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_EQ(window->ReplayFiles.size(), 3u);
    EXPECT_EQ(window->ReplayFiles[0]->path, kvl);
    EXPECT_EQ(window->ReplayFiles[2]->path, legacy);
}

// File > Open > Log used to add every chosen path to the preview runs
// without end, also one that did not open, and stored the folder and the next
// run name as UTF-8 among code page 1252 texts.
TEST_F(ReplayFilesTest, OpenLogKeepsToMaxPreviewRunsAndDropsAFileThatFailsToOpen)
{
    const fs::path runs = folder / "L\u00e4ufe";
    fs::create_directories(runs);
    const fs::path kvl = WriteKvl(runs / "pull.kvl", {"Speed"}, 50000.0, 53000.0);
    const fs::path bad = runs / "bad.kvl";
    std::ofstream(bad) << "no run";
    core->maxPreviewRuns = 2;
    core->previewRuns = {"/runs/a.kvl", "/runs/b.kvl"};
    // What the menu does once its file dialog has given the file.
    auto choose = [&](const fs::path &file) { window->OpenLogFile(QString::fromStdString(file.string())); };

    choose(kvl);
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(core->previewRuns, (std::vector<std::string>{"/runs/b.kvl", kvl.string()}));
    EXPECT_EQ(core->GetSettings()->LastRunFolder, Utf8ToCp1252(runs.string()) + "/") << "code page 1252";

    choose(bad);
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(core->previewRuns, (std::vector<std::string>{"/runs/b.kvl", kvl.string()})) << "nothing of it kept";

    // The log open already is neither read nor listed a second time (it used
    // to come in twice); the view goes to Replay as for a log that opens.
    messages.clear();
    window->ToggleLiveChannelsButton();
    ASSERT_EQ(core->GetChannelMode(), 1);
    choose(kvl);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(core->previewRuns, (std::vector<std::string>{"/runs/b.kvl", kvl.string()}));
    EXPECT_EQ(core->GetChannelMode(), 0);
}

TEST_F(ReplayFilesTest, ALegacyRunOpensAsComputedChannels)
{
    const legacyfiles::M301Run m301 = legacyfiles::SpeedingDrumM301();
    // Any name that is neither ".kvl" nor ".rf08" goes to the older formats,
    // capitals included.
    const std::string path = legacyfiles::WriteScratch("RUN.KVL", legacyfiles::M301File(m301).data);
    Open({QString::fromStdString(path)});
    EXPECT_TRUE(messages.empty());
    const auto names = Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "RP0_Power");
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(window->ReplayFiles[0]->title.rfind("Stage two pull", 0), 0u);
    EXPECT_GT(window->ReplayScroll->maximum(), 0);
}

// A run of float signals opens with each signal read from the file as its
// channel is built (holding them all peaked a long run's open at four times
// its size): each channel carries the samples the run's whole load
// computes, and a block whose samples run past the file's end is refused
// as unreadable.
TEST_F(ReplayFilesTest, ARunOfFloatSignalsOpensIntoTheSamplesOfTheWholeLoad)
{
    const std::vector<legacyfiles::FloatSignal> stored = legacyfiles::FloatSignals();
    const std::string path = legacyfiles::WriteScratch("signals.002", legacyfiles::FloatSignalsMH703(stored));
    Ravel32 reader(core.get());
    TRunData whole;
    whole.despikeFlag = core->advancedRPMFiltering;
    ASSERT_EQ(reader.LoadRunFile(path, &whole, core->GetCorrectionStandard()), 0);
    Open({QString::fromStdString(path)});
    EXPECT_TRUE(messages.empty());
    std::vector<float> values(whole.resampleCount), times(whole.resampleCount);
    for (const char *name : {"Boost", "Oil", "Knock", "Lambda"}) {
        SCOPED_TRACE(name);
        const auto record = std::find_if(whole.floats.rbegin(), whole.floats.rend(),
                                         [&](const auto &f) { return f->name == std::string("*") + name; });
        ASSERT_NE(record, whole.floats.rend());
        ASSERT_EQ(reader.GetChannel(&whole, (*record)->channelId, values.data(), times.data(), whole.resampleCount), 0);
        GenericChannel *channel = Find(std::string("RP0_*") + name);
        ASSERT_NE(channel, nullptr);
        std::lock_guard lock(*channel);
        const ReplayItem *item = GetReplayItem(channel);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->samples.size(), whole.resampleCount);
        for (uint32_t i = 0; i < whole.resampleCount; ++i) {
            const double want = values[i];
            ASSERT_EQ(std::memcmp(&item->samples[i].value, &want, sizeof want), 0) << i;
        }
    }

    std::vector<uint8_t> damaged = legacyfiles::FloatSignalsMH703(stored);
    damaged.resize(damaged.size() - 8); // the last block's last two samples
    const std::string cut = legacyfiles::WriteScratch("cut-signals.002", damaged);
    Open({QString::fromStdString(cut)});
    EXPECT_EQ(messages, std::vector<std::string>{"Error!: Unable to open file. The data is unreadable.\r\n" + cut});
    EXPECT_EQ(window->ReplayFiles.size(), 1u);
}

TEST_F(ReplayFilesTest, TheClockPlaysAtItsSpeedLoopsPausesAndStops)
{
    const fs::path kvl = WriteKvl(folder / "pull.kvl", {"Speed"}, 50000.0, 55000.0);
    Open({QString::fromStdString(kvl.string())});
    ASSERT_EQ(window->ReplayScroll->maximum(), 5000);
    EXPECT_NEAR(Newest("RP0_Speed"), 0.0, 1e-9) << "the opened run's value at position 0, before any move";
    EXPECT_FALSE(window->ToolButtonPlay->isEnabled()) << "the replay controls wait for Replay mode";
    window->ToggleLiveChannelsButton();
    EXPECT_EQ(window->StatusPanel(0)->text(), QStringLiteral("Channel Mode: Replay"));
    ASSERT_TRUE(window->ToolButtonPlay->isEnabled());

    window->ReplayScroll->setValue(1234);
    EXPECT_EQ(window->StatusPanel(2)->text(), QStringLiteral("0:1.234"));
    EXPECT_NEAR(Newest("RP0_Speed"), 12.34, 1e-9) << "interpolated at the position";

    window->UpDownSpeedClick(true);
    EXPECT_FLOAT_EQ(window->ReplaySpeed.load(), 2.0f);
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    ASSERT_TRUE(window->ReplayPlaying.load());
    EXPECT_EQ(window->ActionPlay->toolTip(), QStringLiteral("Pause"));
    for (int i = 0; i < 10; ++i)
        Tick(100);
    EXPECT_EQ(window->ReplayScroll->value(), 1234 + 2000) << "1 s at x2";
    // HXR_TEST_PNG_DIR keeps a picture of the window replaying, to look at.
    if (const char *dir = hxrtest::PngDir())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-window-replaying.png"));
    EXPECT_NEAR(Newest("RP0_Speed"), 32.34, 1e-9);

    // Pause holds the position; time spent paused is not added.
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    EXPECT_FALSE(window->ReplayPlaying.load());
    fakeNow += 5000;
    CallClock();
    Settle();
    EXPECT_EQ(window->ReplayScroll->value(), 3234);
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    Tick(100);
    EXPECT_EQ(window->ReplayScroll->value(), 3434);

    // Loop on: the end wraps to 0 and playing goes on.
    QTest::mouseClick(window->ToolButtonLoop, Qt::LeftButton);
    ASSERT_TRUE(window->ReplayLoop);
    Tick(1000); // 3434 + 2000 passes the end at 5000
    EXPECT_TRUE(window->ReplayPlaying.load());
    EXPECT_EQ(window->ReplayScroll->value(), 0);
    Tick(100);
    EXPECT_EQ(window->ReplayScroll->value(), 200);

    // Loop off: the end stops the replay at 0.
    QTest::mouseClick(window->ToolButtonLoop, Qt::LeftButton);
    Tick(3000);
    EXPECT_FALSE(window->ReplayPlaying.load());
    EXPECT_EQ(window->ReplayScroll->value(), 0);
    EXPECT_EQ(window->StatusPanel(2)->text(), QStringLiteral("0:0.0"));
    EXPECT_FALSE(window->ActionStop->isEnabled());

    // A graph's cursor moves the position; the window's own post does not.
    SendMessage(window->Handle(), WM_REPLAY_POSITION, 12345 % 5000, 0);
    EXPECT_EQ(window->StatusPanel(2)->text(), QStringLiteral("0:2.345"));
    SendMessage(window->Handle(), WM_REPLAY_POSITION, 10, reinterpret_cast<LPARAM>(window.get()));
    EXPECT_EQ(window->ReplayScroll->value(), 2345);
}

TEST_F(ReplayFilesTest, AFileHandedOverByASecondStartOpensInReplayMode)
{
    const fs::path kvl = WriteKvl(folder / "handed.kvl", {"Speed"}, 0.0, 1000.0);
    const std::string path = kvl.string();
    SendMessage(window->Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{1027, std::vector<uint8_t>(path.begin(), path.end())});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return core->GetChannelMode() == 0; }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP0_Speed"}));
    EXPECT_EQ(window->StatusPanel(0)->text(), QStringLiteral("Channel Mode: Replay"));
    EXPECT_TRUE(window->ReplayScroll->isEnabled());

    // Back to Live: the replay controls are off again.
    SendMessage(window->Handle(), WM_TOGGLE_CHANNEL_MODE, 0, 0);
    EXPECT_EQ(core->GetChannelMode(), 1);
    EXPECT_FALSE(window->ReplayScroll->isEnabled());
}

TEST_F(ReplayFilesTest, PlayWithNothingOpenDoesNothing)
{
    window->ToggleLiveChannelsButton();
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    EXPECT_FALSE(window->ReplayPlaying.load());
    EXPECT_FALSE(window->ActionStop->isEnabled());
}

TEST_F(ReplayFilesTest, TheSpeedStepsBetweenAQuarterAndEight)
{
    struct Case {
        float from;
        bool up;
        float to;
        const char *shown;
    };
    for (const Case &c : {Case{1, true, 2, "x2"}, Case{8, true, 8, "x8"}, Case{0.5f, false, 0.25f, "x0.25"},
                          Case{0.25f, false, 0.25f, "x0.25"}, Case{4, false, 2, "x2"}}) {
        window->ReplaySpeed = c.from;
        window->UpDownSpeedClick(c.up);
        EXPECT_FLOAT_EQ(window->ReplaySpeed.load(), c.to);
        EXPECT_EQ(window->LabelReplaySpeed->text().toStdString(), c.shown);
        EXPECT_TRUE(window->LabelReplaySpeed->isVisible());
    }
    EXPECT_TRUE(hxrtest::WaitFor([&] { return !window->LabelReplaySpeed->isVisible(); }))
        << "shown for a moment only";
    window->ReplaySpeed = 3.0f; // not one of the steps: left alone
    window->LabelReplaySpeed->setText(QString());
    window->UpDownSpeedClick(true);
    EXPECT_FLOAT_EQ(window->ReplaySpeed.load(), 3.0f);
    EXPECT_TRUE(window->LabelReplaySpeed->text().isEmpty());
}

namespace {

// Calls the reading thread posts to the user-interface thread, through the
// program's own messages, whose hand-over the thread sanitizer sees: a queued
// Qt call would be built on the reader and freed here, inside Qt's own locks.
class PostedCalls : public MessageReceiver {
public:
    PostedCalls()
    {
        OnMessage(kCall, [](WindowMessage &m) {
            if (auto *call = std::any_cast<std::function<void()>>(&m.data))
                (*call)();
            return LRESULT{0};
        });
    }
    void Post(std::function<void()> call) { PostMessage(Handle(), kCall, 0, 0, std::move(call)); }

private:
    static constexpr UINT kCall = WM_APP + 0x7F0;
};

// Holds a run file's read on its thread until the user-interface thread has
// served what the test asks for: the read cannot end before, so whatever the
// test sees served was served while the open was in flight.
struct HeldRead {
    std::mutex lock;
    std::condition_variable changed;
    int served = 0;
    bool timedOut = false;

    // On the user-interface thread: one more thing served.
    void Serve()
    {
        std::lock_guard guard(lock);
        ++served;
        changed.notify_all();
    }
    // On the reading thread, before it asks for anything: the count that
    // `count` more things served will reach. Taken before the asking, since
    // the user-interface thread may serve the ask before the reader waits.
    int Mark(int count)
    {
        std::lock_guard guard(lock);
        return served + count;
    }
    // On the reading thread: waits until the count has reached `until`.
    void WaitUntil(int until)
    {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return served >= until; }))
            timedOut = true;
    }
};

void ReplayFilesTest::ExpectACloseDuringTheReadToDropTheRun(const fs::path &run)
{
    HeldRead held;
    PostedCalls calls;
    window->BeforeFileRead = [&] {
        calls.Post([this] { window->close(); });
        const int until = held.Mark(1);
        calls.Post([&] { held.Serve(); });
        held.WaitUntil(until);
    };
    size_t filesAtClose = 99;
    QObject::connect(window.get(), &TFrmHXRMain::Closed, [&] { filesAtClose = window->ReplayFiles.size(); });
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->Closing; }, 30000)) << "the close happens once the read is over";
    EXPECT_FALSE(held.timedOut);
    EXPECT_EQ(filesAtClose, 0u) << "the run being opened was dropped";
    EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace

TEST_F(ReplayFilesTest, TheWindowKeepsAnsweringWhileARunOpensAndTheRunArrivesWhole)
{
    // An hour of three channels, a sample every 100 ms.
    const fs::path hour = WriteKvl(folder / "hour.kvl", {"Speed", "Torque", "RPM"}, 0.0, 3600000.0);
    HeldRead held;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { held.Serve(); });
    ticker.start(1);
    int reads = 0;
    PostedCalls calls;
    window->BeforeFileRead = [&] {
        ++reads;
        // A posted call and three timer ticks, all served before the read goes on.
        const int until = held.Mark(4);
        calls.Post([&] { held.Serve(); });
        held.WaitUntil(until);
    };
    Open({QString::fromStdString(hour.string())});
    ticker.stop();

    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(held.timedOut) << "the user-interface thread served nothing while the run was read";
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP0_RPM", "RP0_Speed", "RP0_Torque"}));
    for (const char *name : {"RP0_Speed", "RP0_Torque", "RP0_RPM"}) {
        GenericChannel *channel = Find(name);
        ASSERT_NE(channel, nullptr) << name;
        std::lock_guard lock(*channel);
        const ReplayItem *item = GetReplayItem(channel);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_EQ(item->samples.size(), 36001u) << name;
        EXPECT_DOUBLE_EQ(item->samples.front().value, 0.0) << name;
        EXPECT_DOUBLE_EQ(item->samples[12345].value, 12345.0) << name;
        EXPECT_DOUBLE_EQ(item->samples.back().time, 3600000.0) << name;
    }
    EXPECT_EQ(window->ReplayScroll->maximum(), 3600000);
}

TEST_F(ReplayFilesTest, ARequestAndACloseMadeWhileARunOpensWaitForItInTheirOrder)
{
    const fs::path first = WriteKvl(folder / "first.kvl", {"Speed"}, 0.0, 600000.0);
    const fs::path second = WriteKvl(folder / "second.kvl", {"Torque"}, 0.0, 2000.0);
    const fs::path third = WriteKvl(folder / "third.kvl", {"RPM"}, 0.0, 3000.0);
    HeldRead held;
    int reads = 0;
    PostedCalls calls;
    window->BeforeFileRead = [&] {
        if (++reads != 1)
            return;
        // While the first file is read: open two more, then close the first
        // of the list, as the file manager asks; a marker behind them.
        PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0,
                    QStringList{QString::fromStdString(second.string()), QString::fromStdString(third.string())});
        PostMessage(window->Handle(), WM_CLOSE_FILE, 0, 0);
        const int until = held.Mark(1);
        calls.Post([&] { held.Serve(); });
        held.WaitUntil(until);
    };
    Open({QString::fromStdString(first.string())});
    ASSERT_FALSE(held.timedOut);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->ReplayFiles.size() == 2 && Names().size() == 2; }, 30000))
        << window->ReplayFiles.size();
    Settle();
    EXPECT_EQ(reads, 3);
    EXPECT_TRUE(messages.empty());
    // The first file opened whole before the close took it away again.
    EXPECT_EQ(window->ReplayFiles[0]->path, second.string());
    EXPECT_EQ(window->ReplayFiles[1]->path, third.string());
    EXPECT_EQ(Names(), (std::vector<std::string>{"RP1_Torque", "RP2_RPM"}));
}

TEST_F(ReplayFilesTest, ClosingTheProgramWhileARunOpensDropsTheRunAndThenCloses)
{
    ExpectACloseDuringTheReadToDropTheRun(WriteKvl(folder / "run.kvl", {"Speed", "Torque"}, 0.0, 600000.0));
}

TEST_F(ReplayFilesTest, ClosingTheProgramWhileARunOfTheOlderSoftwareOpensDropsItAndThenCloses)
{
    ExpectACloseDuringTheReadToDropTheRun(WriteLegacyRun("closing.001"));
}

// The older software's runs are read and computed off the user-interface
// thread too, and published whole once they are in.
TEST_F(ReplayFilesTest, TheWindowKeepsAnsweringWhileARunOfTheOlderSoftwareOpens)
{
    const fs::path run = WriteLegacyRun("answering.001");
    // What the run holds, read here directly.
    Ravel32 reader(core.get());
    TRunData direct;
    ASSERT_EQ(reader.LoadRunFile(run.string(), &direct, core->GetCorrectionStandard()), 0);
    ASSERT_GT(direct.resampleCount, 1u);
    const double stopMs = (direct.resampleCount - 1) * direct.resampleStep * 1000.0;

    HeldRead held;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { held.Serve(); });
    ticker.start(1);
    int reads = 0;
    size_t channelsDuringTheRead = 99;
    PostedCalls calls;
    window->BeforeFileRead = [&] {
        ++reads;
        const int until = held.Mark(4);
        // Nothing of the run is published while it is read.
        calls.Post([&] {
            channelsDuringTheRead = Names().size();
            held.Serve();
        });
        held.WaitUntil(until);
    };
    Open({QString::fromStdString(run.string())});
    ticker.stop();

    EXPECT_EQ(reads, 1) << "the run was not read off the user-interface thread";
    EXPECT_FALSE(held.timedOut) << "the user-interface thread served nothing while the run was read";
    EXPECT_EQ(channelsDuringTheRead, 0u);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(window->ReplayFiles.size(), 1u);
    const ReplayFile &file = *window->ReplayFiles[0];
    EXPECT_EQ(file.title.rfind("Stage two pull", 0), 0u) << file.title;
    EXPECT_FALSE(file.modificationTimeText.empty());
    EXPECT_EQ(file.stopTime, static_cast<int32_t>(stopMs));
    EXPECT_EQ(window->ReplayScroll->maximum(), static_cast<int>(stopMs));
    const auto names = Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "RP0_Power");
    for (const std::string &name : names) {
        GenericChannel *channel = Find(name);
        ASSERT_NE(channel, nullptr) << name;
        std::lock_guard lock(*channel);
        EXPECT_EQ(channel->ChanID.FileKey, file.token) << name << " carries the file's key";
        const ReplayItem *item = GetReplayItem(channel);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_EQ(item->samples.size(), direct.resampleCount) << name << " arrived whole";
        EXPECT_DOUBLE_EQ(item->samples.back().time, stopMs) << name;
    }
    direct.Clear();
}

// A read that never ended (a pipe named like a run held it in its open) kept
// the program from ending at all, whatever asked it to close: only a kill
// ended it. Now the close saves what it saves and the process ends without
// the read.
TEST_F(ReplayFilesTest, AReadThatDoesNotStopIsNotWaitedForOnceTheProgramIsClosed)
{
    const fs::path run = WriteKvl(folder / "stuck.kvl", {"Speed"}, 0.0, 1000.0);
    const fs::path workspace = window->LastWorkspacePath().toStdString();
    const fs::path settings = core->UserSettingsPath();
    fs::remove(workspace);
    fs::remove(settings);
    // While the close waits, every look at the clock is a second later.
    std::atomic<bool> closeAsked{false};
    std::atomic<int> looks{0};
    struct RealClockAfter {
        ~RealClockAfter() { SetClockMsSource({}); }
    } realClockAfter;
    SetClockMsSource([&] {
        const double real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return closeAsked ? real + 1000.0 * ++looks : real;
    });
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    bool timedOut = false;
    PostedCalls calls;
    window->BeforeFileRead = [&] {
        calls.Post([&] {
            window->close();
            closeAsked = true;
        });
        std::unique_lock guard(lock);
        timedOut = !changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
    };
    int ends = 0;
    bool readRunning = false, workspaceSaved = false, settingsSaved = false;
    window->EndProcess = [&] {
        ++ends;
        std::lock_guard guard(lock);
        readRunning = !released;
        workspaceSaved = fs::exists(workspace);
        settingsSaved = fs::exists(settings);
        released = true; // a test goes on: the read may end now
        changed.notify_all();
    };
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->Closing; }, 60000));
    EXPECT_FALSE(timedOut) << "the program waited for the read";
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(readRunning) << "the end did not wait for the read";
    EXPECT_TRUE(workspaceSaved);
    EXPECT_TRUE(settingsSaved);
    EXPECT_TRUE(window->ReplayFiles.empty()) << "the run being read was dropped";
    EXPECT_TRUE(messages.empty()) << messages.front();
}
