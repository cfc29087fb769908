/*
 * Renames a refused file within its own folder to the first free time-stamped name.
 */
#include "app/RefusedFile.h"

#include <system_error>

#include <QDateTime>

bool KeepRefusedFile(const std::filesystem::path &file, std::filesystem::path &keptAs, std::string &why)
{
    const std::string stem =
        file.filename().string() + ".refused-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path candidate = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
        // Looking at the entry itself makes a broken link count as taken too; a rename onto it
        // could replace it.
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            continue;
        std::filesystem::rename(file, candidate, ec);
        if (ec) {
            // A failed rename ends the search, as another name would not help.
            why = ec.message();
            return false;
        }
        keptAs = candidate;
        return true;
    }
    why = "every name for it is taken";
    return false;
}
