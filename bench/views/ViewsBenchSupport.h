#pragma once

// What the view benchmarks share: one offscreen application, the one scene
// alive at a time and scratch folders of this process's own.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>

namespace viewsbench {

// The application object, made by the program's main (ViewsBenchMain.cpp)
// on its stack: made among the exit's static objects it would be destroyed
// after the toolkit's own and crash the exit.
inline QApplication &App() { return *static_cast<QApplication *>(QCoreApplication::instance()); }

// The scene of the benchmarks running now. Each scene holds the program's
// core, of which one may live at a time, so a benchmark asking for another
// kind of scene drops the previous one first; main drops the last before
// the application object goes.
struct SceneSlot {
    std::shared_ptr<void> scene;
    const void *kind = nullptr;
};

inline SceneSlot &Slot()
{
    static SceneSlot slot;
    return slot;
}

template <typename S>
S &Hold()
{
    static const char kind = 0;
    SceneSlot &slot = Slot();
    if (slot.kind != &kind) {
        slot.scene.reset();
        slot.kind = nullptr;
        slot.scene = std::make_shared<S>();
        slot.kind = &kind;
    }
    return *static_cast<S *>(slot.scene.get());
}

inline void DropScene()
{
    Slot().scene.reset();
    Slot().kind = nullptr;
}

inline std::string TempDir(const char *tag)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hxr-bench-" + std::string(tag) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace viewsbench
