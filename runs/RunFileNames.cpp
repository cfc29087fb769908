#include "runs/RunFileNames.h"

#include <array>

bool IsRunFileExtension(std::string_view extension)
{
    static constexpr std::array<std::string_view, 5> kExtensions{".kvf", ".drf", ".dlf", ".kvl", ".rf08"};
    for (std::string_view known : kExtensions)
        if (extension == known)
            return true;
    // The older software numbered its runs ".001", ".002", ...; the first
    // character is not examined.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return extension.size() == 4 && digit(extension[1]) && digit(extension[2]) && digit(extension[3]);
}
