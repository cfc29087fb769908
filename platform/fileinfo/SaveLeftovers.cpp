/*
 * Scans the target's folder and deletes regular files whose names are the target's name, a dot and
 * six mixed-case letters or digits. Errors are not reported; they only lower the count.
 */
#include "platform/fileinfo/SaveLeftovers.h"

#include <string>
#include <system_error>

namespace {

constexpr size_t kRandomChars = 6;

bool IsLeftoverName(const std::string &name, const std::string &target)
{
    // For "s.usr" a match has 5 + 1 + 6 = 12 characters. The length is tested first, so the index
    // of the dot is in range.
    if (name.size() != target.size() + 1 + kRandomChars || name.compare(0, target.size(), target) != 0 ||
        name[target.size()] != '.')
        return false;
    bool upper = false, lower = false;
    for (size_t i = target.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c < '0' || c > '9')
            return false;
    }
    return upper && lower;
}

} // namespace

int RemoveSaveLeftovers(const std::filesystem::path &target)
{
    namespace fs = std::filesystem;
    const std::string name = target.filename().string();
    if (name.empty())
        return 0;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error codes, so one that cannot be examined or removed does not
        // end the scan.
        std::error_code kind;
        if (!it->is_regular_file(kind) || !IsLeftoverName(it->path().filename().string(), name))
            continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone))
            ++removed;
    }
    return removed;
}
