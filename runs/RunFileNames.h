#pragma once

#include <string_view>

// Whether a file extension (from the last "." of the file name on, dot
// included, as the file windows take it) names a run file: ".kvf", ".drf",
// ".dlf", ".kvl", ".rf08", or a dot and three digits (".001"). Compared
// byte by byte: ".KVL" is not ".kvl".
bool IsRunFileExtension(std::string_view extension);
