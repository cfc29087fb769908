#pragma once

#include <filesystem>

#include "core/KVLibrary.h"
#include "platform/library/Library.h"
#include "platform/library/StringTable.h"

// A language library loaded from a shared object that exports "PostAttach"
// and "PreDetach". Used on the user-interface thread; the language component
// guards reads of its texts.
class KVLibraryDynamic : public KVLibrary {
public:
    KVLibraryDynamic() = default;
    // Unloads a library still loaded.
    ~KVLibraryDynamic() override;

    // False at once when a library is loaded. Otherwise loads the file and
    // resolves both exports; a library lacking either is freed again (false).
    // Then PostAttach receives the information block: true.
    bool Load(const std::filesystem::path &path) override;
    // Calls PreDetach and frees the library; false when none is loaded or it
    // does not unload.
    bool Unload() override;
    bool IsLoaded() const override { return m_module != nullptr; }

    HMODULE GetModule() const { return m_module; }
    const std::filesystem::path &GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
    HMODULE m_module = nullptr;
    PostAttachFn m_postAttach = nullptr;
    PreDetachFn m_preDetach = nullptr;
};
