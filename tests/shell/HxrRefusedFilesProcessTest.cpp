// The real program started with damaged or hostile files, each far beyond
// what its format or a real file holds: a logo bitmap of 600 MB in the program
// folder whose header declares 100000 x 100000 pixels, and on the command line
// an older software's M301 run with 128 MB of zeros behind it and an XML run
// whose channel name is 16 MB long. The start used to stop for half a minute
// at a gigabyte on the bitmap, the padded run to take 570 MB, and the name
// to freeze the window seconds after it opened. Now the bitmap and the XML
// run are refused, each with its message box, the run is read as far as its
// format declares, and the program starts and ends as it always does. Beside
// them an MH70x run of float signals opens (each signal read from the file
// as its channel is built), and the same run cut inside its last signal is
// refused with the XML run.
//
// The boxes are looked for, and answered, on a virtual screen of the test's
// own; without an X server the program runs offscreen, where its boxes stay
// up unanswered, and only what it traces is checked.

#include <filesystem>
#include <fstream>
#include <string>

// Before Qt's headers: Qt takes a name its writers use for a macro.
#include "tests/runs/LegacyFiles.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/shell/XvfbSession.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
constexpr const char *kStopped = "Stopping Thread: FormHXRMain-Thread";

// A BMP's headers (24 bits a pixel) declaring the size, the file then made
// `size` bytes long with zeros the file system need not store.
void WriteBmp(const fs::path &path, int32_t width, int32_t height, uint64_t size)
{
    const std::string b = hxrtest::BmpHeader(width, height);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    fs::resize_file(path, size);
}

bool WaitForOutput(QProcess &process, QByteArray &output, const std::string &text)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text.c_str())) {
        if (timer.elapsed() > kTimeoutMs || process.state() == QProcess::NotRunning) {
            output += process.readAll();
            return output.contains(text.c_str());
        }
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return true;
}

} // namespace

TEST(HxrRefusedFilesProcess, OversizedFilesAreRefusedOrReadBoundedAndTheProgramStartsAndEnds)
{
    const fs::path app = hxrtest::MakeTempDir("hxrrefused-app");
    const fs::path settings = hxrtest::MakeTempDir("hxrrefused-settings");
    const fs::path runs = hxrtest::MakeTempDir("hxrrefused-runs");
    // No last workspace: the first start opens a window of every view kind,
    // the gauge view with its logo among them.
    const fs::path logo = app / "Bitmaps" / "VELMORA_LOGO.bmp";
    WriteBmp(logo, 100000, 100000, 600ull << 20);

    // A pull with two signals behind its drum samples.
    legacyfiles::Bytes run = legacyfiles::M301File(legacyfiles::SpeedingDrumM301());
    run.Text("NUM_SIGS 2\r\nSIGNAL\r\nTorque,Boost\r\nINTERVAL 0.1\r\nDATA\r\n");
    for (float f : {1.0f, 10.0f, 2.0f, 20.0f, 3.0f, 30.0f})
        run.F32(f);
    const std::vector<uint8_t> &bytes = run.data;
    const fs::path padded = runs / "PULL.001";
    std::ofstream(padded, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    fs::resize_file(padded, bytes.size() + (128ull << 20));

    xmltest::GenChannel named;
    named.name = std::string(16u << 20, 'N');
    named.samples = {{1, 10}, {2, 20}};
    const fs::path longName = runs / "long name.rf08";
    xmltest::WriteRunFile8(longName, xmltest::MakeRunFile8({named}));

    const std::vector<uint8_t> signalRun = legacyfiles::FloatSignalsMH703(legacyfiles::FloatSignals());
    const fs::path floats = runs / "SIGNALS.002";
    std::ofstream(floats, std::ios::binary).write(reinterpret_cast<const char *>(signalRun.data()),
                                                  static_cast<std::streamsize>(signalRun.size()));
    const fs::path cut = runs / "CUT.002";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char *>(signalRun.data()),
                                               static_cast<std::streamsize>(signalRun.size() - 8));

    xscreen::XvfbSession x;
    QString why;
    const bool onScreen = x.Start(why);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", onScreen ? "xcb" : "offscreen");
    if (onScreen) {
        env.insert("DISPLAY", x.Display());
        // The X keyboard library reads past its own strings' ends with
        // strndup, which the strict string checks report.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
    env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
    env.insert("HXR_HID", "simulated");
    QProcess hxr;
    hxr.setProcessEnvironment(env);
    hxr.setProcessChannelMode(QProcess::MergedChannels);
    hxr.start(QStringLiteral(HXR_EXECUTABLE),
              {QString::fromStdString(padded.string()), QString::fromStdString(longName.string()),
               QString::fromStdString(floats.string()), QString::fromStdString(cut.string())});
    ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
    QByteArray out;
    ASSERT_TRUE(WaitForOutput(hxr, out, kStarted)) << out.toStdString();
    ASSERT_TRUE(WaitForOutput(hxr, out, "unable to open " + longName.string() + " (514)")) << out.toStdString();
    // A short read and the checksum that no longer fits.
    ASSERT_TRUE(WaitForOutput(hxr, out, "unable to open " + cut.string() + " (2052)")) << out.toStdString();

    if (onScreen) {
        // Each box is up until it is answered; the later one is modal over
        // the earlier, so they are answered as they come to the top.
        bool seen[2] = {false, false};
        const QString titles[2] = {QStringLiteral("^Logo$"), QStringLiteral("^Error!$")};
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            bool up = false;
            for (int k = 0; k < 2; ++k) {
                const unsigned long id = x.FindWindow(titles[k], seen[k] ? 500 : 2000);
                if (id == 0)
                    continue;
                if (k == 0 && hxrtest::PngDir()) {
                    x.Xdotool({QStringLiteral("windowraise"), QString::number(id)});
                    hxrtest::SavePng(x.Screenshot().copy(x.WindowGeometry(id).adjusted(-20, -20, 20, 20)),
                                     QStringLiteral("refused-logo-box.png"));
                }
                seen[k] = up = true;
                x.Xdotool({QStringLiteral("windowfocus"), QString::number(id)});
                x.Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            }
            if ((!up && seen[0] && seen[1]) || timer.elapsed() > kTimeoutMs)
                break;
        }
        EXPECT_TRUE(seen[0]) << "the refused logo bitmap's box";
        EXPECT_TRUE(seen[1]) << "the refused run's box";
    }

    hxr.terminate(); // the close request a session sends
    EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
    out += hxr.readAll();
    const std::string output = out.toStdString();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(hxr.exitCode(), 0) << output;
    EXPECT_NE(output.find(kStopped), std::string::npos) << output;

    EXPECT_NE(output.find("TGDIplusKVLogo: logo picture refused: " + logo.string() + ": The picture \"" + logo.string() +
                          "\" is too large (600 MB)."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Run file not read: " + longName.string() +
                          ": a channel has a name longer than any channel's (16777216 bytes)"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("unable to open " + padded.string()), std::string::npos) << "the padded run opens";
    EXPECT_EQ(output.find("unable to open " + floats.string()), std::string::npos) << "the signals' run opens";
    EXPECT_NE(output.find(" samples the first 65535 are read"), std::string::npos)
        << "its signals' floats run to the end of the file: at most 65535 of each are taken\n"
        << output;
}
