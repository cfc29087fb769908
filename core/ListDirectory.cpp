/*
 * Walks one level of the folder with the error-code forms of the file system calls, and appends
 * names without clearing either list.
 */
#include "core/ListDirectory.h"

#include <system_error>

uint16_t ListDirectory(const std::filesystem::path &folder, std::vector<std::string> *folders,
                       std::vector<std::string> *files)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        // An entry whose type cannot be read counts as no folder.
        const bool isFolder = it->is_directory(typeError);
        const std::string name = it->path().filename().string();
        if (isFolder && folders)
            folders->push_back(name);
        else if (files)
            files->push_back(name);
    }
    return 0;
}
