#pragma once

#include <filesystem>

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

// Processes Qt events until the predicate holds or the time-out passes; true when it held.
template <class Pred> bool WaitFor(Pred pred, int timeoutMs = 5000);

bool WaitForImpl(bool (*call)(void *), void *ctx, int timeoutMs);

template <class Pred> bool WaitFor(Pred pred, int timeoutMs)
{
    return WaitForImpl([](void *c) { return (*static_cast<Pred *>(c))(); }, &pred, timeoutMs);
}

} // namespace hxrtest
