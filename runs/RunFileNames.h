#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Naming and recognition of run files. Stateless; user-interface thread.
// Texts are 8-bit paths; a folder level ends with the path separator "/".
// Every comparison is byte by byte: ".KVL" is not ".kvl".

// Whether a file extension (from the last "." of the file name on, dot
// included, as the file windows take it) names a run file: ".kvf", ".drf",
// ".dlf", ".kvl", ".rf08", or a dot and three digits (".001"). Compared
// byte by byte: ".KVL" is not ".kvl".
bool IsRunFileExtension(std::string_view extension);

// 0: a run file (extension ".kvl", or a first line of the older software:
// "M301", "MH100" or beginning with "MH70"); 1: no path, no such file or it
// cannot be opened; 2: some other file.
uint16_t CheckRunFile(const char *path);

// The full path of the run file last written in the folder, or empty.
std::string NewestRunFile(const std::string &folder);

// The file in the path's folder of the same series (same text before the
// last "_", any extension) with the highest counter (1 and up), or empty.
std::string HighestNumberedFile(const std::string &path);

// The name after the highest-numbered file of the path's series, with the
// extension ".drf": base + "_" + counter of at least three digits.
std::string NextNumberedName(const std::string &path);

// The full path proposed for the next run saved in the folder (extension
// ".drf"; callers replace it): the series of the newest run continues, else
// a RunFile series already there, else RunFile_001.
std::string NextRunFileName(const std::string &folder);

// The root of the run folders for the stored setting: the stored folder, or
// "DynoRuns" in the user's home folder where the stored text is empty, the
// stored default "C:\DynoRuns" or not a usable folder here (not absolute, a
// path with backslashes, or a file). Without a trailing separator. The run
// configuration, the run save and the folder browser all start from it.
std::string RunBaseFolderFor(const std::string &stored);

// The text with a trailing separator; an empty text stays empty.
std::string AddTrailingBackslash(const std::string &path);

// A real sub-folder: a folder that is neither "." nor "..".
bool IsSubFolder(const std::filesystem::directory_entry &entry);

// One folder or file name: not empty, not "." or "..", without a path
// separator ("/" or "\"), a drive colon or a NUL byte.
bool IsSinglePathComponent(std::string_view text);

// The file name of a run called `runName`: the name with ".kvl" appended,
// unless it already ends in ".kvl". A dot inside the name stays part of it
// ("Pull 2.1" becomes "Pull 2.1.kvl").
std::string RunFileNameOf(std::string_view runName);

// Whether the path lies inside the folder (below it, not the folder itself),
// compared after resolving "." and ".." in both.
bool IsInsideFolder(const std::filesystem::path &path, const std::filesystem::path &folder);
