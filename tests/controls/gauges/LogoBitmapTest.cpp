#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusKVLogo.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/trace/Trace.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string SmallBmp()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "bmp");
    return bytes.toStdString();
}

// The program folder's logo bitmap, removed again when the test ends: every
// other test makes logos too.
class LogoBitmap {
public:
    LogoBitmap() { fs::create_directories(m_path.parent_path()); }
    ~LogoBitmap() { fs::remove(m_path); }
    const fs::path &Path() const { return m_path; }
    void Write(const std::string &bytes, uint64_t size = 0) const
    {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (size > bytes.size())
            fs::resize_file(m_path, size); // zeros the file system need not store
    }

private:
    fs::path m_path = hxrtest::AppDir() / "Bitmaps" / "VELMORA_LOGO.bmp";
};

// Until every call posted before it has run.
void RunPostedCalls()
{
    bool done = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] { done = true; });
    ASSERT_TRUE(hxrtest::WaitFor([&] { return done; }));
}

} // namespace

// The program folder's logo bitmap was read whole and decoded however large
// it claimed to be: a 600 MB file held the start for half a minute at a
// gigabyte, with no word. Now a refused bitmap is said once a run, after the
// panel is built, and every panel shows the built-in logo.
TEST(TGDIplusKVLogo, ARefusedLogoBitmapIsSaidOnceAndTheBuiltInLogoShows)
{
    const LogoBitmap file;
    std::vector<std::string> boxes;
    const MessageBoxHook previous = SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return IDOK;
    });
    const auto shows = [](const TGDIplusKVLogo &logo) {
        return QSize(static_cast<int>(logo.GetLogoImage()->GetWidth()), static_cast<int>(logo.GetLogoImage()->GetHeight()));
    };
    const QSize builtIn(400, 51);

    file.Write(SmallBmp());
    EXPECT_EQ(shows(TGDIplusKVLogo()), QSize(40, 20)) << "a bitmap within the limits is the logo";

    TraceCapture trace;
    file.Write(hxrtest::BmpHeader(100000, 100000));
    {
        TGDIplusKVLogo first, second;
        EXPECT_EQ(shows(first), builtIn);
        EXPECT_EQ(shows(second), builtIn);
        EXPECT_TRUE(boxes.empty()) << "not while the panel is being built";
    }
    ASSERT_NO_FATAL_FAILURE(RunPostedCalls());
    ASSERT_EQ(boxes.size(), 1u) << "once for the two panels";
    EXPECT_EQ(boxes[0], "Logo: The picture \"" + file.Path().string() +
                            "\" is too large (100000 x 100000 pixels). Choose a picture of at most 8192 pixels a side "
                            "and 16 million pixels in all.\r\nThe gauge panels show the program's own logo instead.");

    file.Write(SmallBmp(), 600ull << 20);
    EXPECT_EQ(shows(TGDIplusKVLogo()), builtIn);
    ASSERT_NO_FATAL_FAILURE(RunPostedCalls());
    EXPECT_EQ(boxes.size(), 1u) << "said once a run";
    EXPECT_EQ(trace.CountStartingWith("TGDIplusKVLogo: logo picture refused: " + file.Path().string() + ": The picture \"" +
                                      file.Path().string() + "\" is too large (600 MB)."),
              1);

    fs::remove(file.Path());
    const int refusals = trace.CountStartingWith("TGDIplusKVLogo: logo picture refused");
    EXPECT_EQ(shows(TGDIplusKVLogo()), builtIn) << "an installation without the bitmap";
    EXPECT_EQ(trace.CountStartingWith("TGDIplusKVLogo: logo picture refused"), refusals) << "is no refusal";
    SetMessageBoxHook(previous);
}
