#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Declared only: this header is included before Qt's where a test's own
// names clash with Qt's keywords.
class QImage;
class QPixmap;
class QString;

// Folders every test process runs in: a fresh program folder ("AppPath") and a
// fresh settings folder, both removed when the process ends. The test main sets
// HXR_APP_DIR and HXR_SETTINGS_DIR to them before any test runs.
namespace hxrtest {

std::filesystem::path AppDir();
std::filesystem::path SettingsDir();

// A new empty folder below the process's temporary root.
std::filesystem::path MakeTempDir(const char *prefix = "t");

// The repository's tests/fixtures folder.
std::filesystem::path FixturesDir();

// Pictures a test renders for a person to look at are saved only when the
// environment variable HXR_TEST_PNG_DIR names a folder (made when missing),
// into that folder, and nowhere else. PngDir is that folder, or null when
// pictures are not kept; PngPath is `name` in it, or empty; SavePng saves the
// picture as `name` there, and nothing when pictures are not kept.
const char *PngDir();
QString PngPath(const QString &name);
bool SavePng(const QImage &image, const QString &name);
bool SavePng(const QPixmap &picture, const QString &name);

// Processes Qt events until the predicate holds or the time-out passes; true
// when it held. The default deadline is generous: it only runs out when the
// condition never comes, and a starved machine may need many seconds.
template <class Pred> bool WaitFor(Pred pred, int timeoutMs = 20000);

bool WaitForImpl(bool (*call)(void *), void *ctx, int timeoutMs);

template <class Pred> bool WaitFor(Pred pred, int timeoutMs)
{
    return WaitForImpl([](void *c) { return (*static_cast<Pred *>(c))(); }, &pred, timeoutMs);
}

// A BMP file's headers (24 bits a pixel) declaring the size, without pixels.
std::string BmpHeader(int32_t width, int32_t height);

} // namespace hxrtest
