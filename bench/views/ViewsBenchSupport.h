#pragma once

// What the view benchmarks share: one offscreen application and scratch
// folders of this process's own.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <QApplication>

namespace viewsbench {

inline QApplication &App()
{
    static int argc = 1;
    static char name[] = "hxr_views_bench";
    static char *argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

inline std::string TempDir(const char *tag)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hxr-bench-" + std::string(tag) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace viewsbench
