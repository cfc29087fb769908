/*
 * Takes a non-empty HXR_APP_DIR unchecked, else the folder behind /proc/self/exe, and the current
 * directory when that link cannot be read.
 */
#include "platform/paths/AppPaths.h"

#include <cstdlib>
#include <system_error>

std::filesystem::path AppPath()
{
    if (const char *dir = std::getenv("HXR_APP_DIR"); dir && *dir)
        return std::filesystem::path(dir);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}
