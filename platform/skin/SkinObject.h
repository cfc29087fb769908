#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The skinning object of the user interface. It takes every call the program
// makes of it (configuration values, the skin file, applying and removing the
// skin, a skin kind for single windows) and remembers them, but changes no
// window: the program keeps the platform's own look. User-interface thread.
class SkinObject {
public:
    SkinObject() = default;
    SkinObject(const SkinObject &) = delete;
    SkinObject &operator=(const SkinObject &) = delete;

    void Configure(int32_t value) { m_configuration.push_back(value); }
    // True when the skin file exists as a regular file; a missing file leaves
    // the program unskinned.
    bool LoadSkin(const std::filesystem::path &file);
    // Applies the loaded skin to the application; nothing without one.
    void ApplySkin() { m_applied = m_loaded; }
    void RemoveSkin() { m_applied = false; }
    // A skin kind for one window; the window is only a key, never touched.
    void SetSkinKind(const void *window, int32_t kind) { m_kinds[window] = kind; }
    // Asks for one window (a list view) to be skinned on its own; the window
    // is only a key, never touched.
    void SkinWindow(const void *window) { m_windows.insert(window); }
    bool IsWindowSkinned(const void *window) const { return m_windows.count(window) != 0; }

    const std::vector<int32_t> &Configuration() const { return m_configuration; }
    bool IsLoaded() const { return m_loaded; }
    bool IsApplied() const { return m_applied; }
    const std::filesystem::path &SkinFile() const { return m_file; }
    // -1 for a window without one.
    int32_t SkinKind(const void *window) const;

private:
    std::vector<int32_t> m_configuration;
    std::filesystem::path m_file;
    std::map<const void *, int32_t> m_kinds;
    std::set<const void *> m_windows;
    bool m_loaded = false;
    bool m_applied = false;
};

// The program-wide holder of the skinning object: empty until the program
// start fills it, emptied at exit. Windows that give themselves a skin kind
// check it for null.
SkinObject *GetSkin();
void SetSkin(std::unique_ptr<SkinObject> skin);
