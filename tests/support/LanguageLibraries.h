#pragma once

// Language libraries the build made for the tests, to be copied into a
// program folder's "Languages" under the names a test chooses. Header-only:
// the build folders are known to the test executables that use it.

#include <filesystem>
#include <string>

namespace hxrtest {

// The program's English library.
inline std::filesystem::path EnglishLibrary()
{
    return std::filesystem::path(HXR_LANGUAGES_BUILD_DIR) / "ENUENG_0409.so";
}

// "DEUGER_0407.so" (German texts; its entry points mark the information
// block), "NoExports.so" (texts without entry points), "BadTable.so" (a
// malformed string table), "plain/ENUENG_0409.so" (the English library
// built without the sanitizers).
inline std::filesystem::path FixtureLibrary(const std::string &name)
{
    return std::filesystem::path(HXR_LANGUAGE_FIXTURES_DIR) / name;
}

// Copies `library` to folder / fileName, readable and writable by its owner
// only, and returns the copy's path.
inline std::filesystem::path InstallLibrary(const std::filesystem::path &library,
                                            const std::filesystem::path &folder, const std::string &fileName)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path target = folder / fileName;
    fs::copy_file(library, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    return target;
}

} // namespace hxrtest
