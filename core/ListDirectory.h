#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Lists the entries of a folder (except "." and ".."), names only, in the
// order the file system gives them: a folder goes to `folders` when that list
// is given, anything else (and a folder when `folders` is null) to `files`
// when that is given. Callers filter the file list by extension. Always 0; a
// folder that does not exist or cannot be read adds nothing.
uint16_t ListDirectory(const std::filesystem::path &folder, std::vector<std::string> *folders,
                       std::vector<std::string> *files);
