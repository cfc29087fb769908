/*
 * Gives a test process its folders, picture output, event waiting and BMP headers. The program,
 * settings and temporary folders all lie below one root that is made on first use and removed at
 * normal exit. Picture saving goes through one check of HXR_TEST_PNG_DIR, so when that is unset or
 * empty the save functions return false and write nothing.
 */
#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>

namespace hxrtest {
namespace {

QTemporaryDir &Root()
{
    static QTemporaryDir dir(QDir::tempPath() + "/hxr-test-XXXXXX");
    return dir;
}

std::filesystem::path Sub(const char *name)
{
    std::filesystem::path p = std::filesystem::path(Root().path().toStdString()) / name;
    std::filesystem::create_directories(p);
    return p;
}

} // namespace

std::filesystem::path AppDir() { return Sub("app"); }
std::filesystem::path SettingsDir() { return Sub("settings"); }

std::filesystem::path MakeTempDir(const char *prefix)
{
    static std::atomic<int> counter{0};
    // The counter is shared by all prefixes and goes up atomically, so no two calls in a process
    // get the same number: "t-1", then "x-2".
    return Sub((std::string(prefix) + "-" + std::to_string(++counter)).c_str());
}

std::filesystem::path FixturesDir()
{
    const char *env = std::getenv("HXR_FIXTURES");
    return env ? std::filesystem::path(env) : std::filesystem::path("tests/fixtures");
}

const char *PngDir()
{
    const char *dir = std::getenv("HXR_TEST_PNG_DIR");
    if (!dir || !*dir)
        return nullptr;
    // With an error code a folder that cannot be made does not throw; saving the picture then
    // fails instead.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

QString PngPath(const QString &name)
{
    const char *dir = PngDir();
    return dir ? QDir(QString::fromLocal8Bit(dir)).filePath(name) : QString();
}

bool SavePng(const QImage &image, const QString &name)
{
    const QString path = PngPath(name);
    return !path.isEmpty() && image.save(path);
}

bool SavePng(const QPixmap &picture, const QString &name)
{
    const QString path = PngPath(name);
    return !path.isEmpty() && picture.save(path);
}

bool WaitForImpl(bool (*call)(void *), void *ctx, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it gets a last look after the final round of
    // events, and a time-out of 0 still tests it once.
    while (!call(ctx)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

std::string BmpHeader(int32_t width, int32_t height)
{
    std::string b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // Writes the low byte first whatever the machine: a width of 300 becomes 2C 01 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    return b;
}

} // namespace hxrtest
