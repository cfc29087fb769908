#pragma once

#include <filesystem>
#include <string>

// Moves a file the program refused out of its way, beside itself, under a
// name that says so: the file's own name, ".refused-" and the local date and
// time ("Default.usr.refused-20250915-143002"), with "-2", "-3" and so on
// added when that name is taken, so that no earlier refused file is
// replaced. The bytes are kept as they are. False, with the file left where
// it is and `why` saying why, when it cannot be moved.
// User-interface thread.
bool KeepRefusedFile(const std::filesystem::path &file, std::filesystem::path &keptAs, std::string &why);
