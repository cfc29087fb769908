#pragma once

#include <filesystem>

#include <QString>

// The rules for the name under which the gauge view saves a layout in its
// layouts folder: a name is one plain file name there, so a typed name can
// never write, or overwrite, a file anywhere else.
namespace GaugeLayoutNames {

inline constexpr const char *kExtension = ".kvgauge";
inline constexpr const char *kDefaultName = "Untitled";

enum class Verdict {
    Accepted,
    Empty,
    Separator,        // "/" or "\"
    ParentReference,  // "." or ".." as the name, or ".." in it
    ControlCharacter, // below 0x20, or 0x7F
    ReservedCharacter, // < > : " | ? *
    TooLong,          // the file name would not fit the file system's limit
    OutsideFolder,    // the file would resolve outside the folder (a link)
};

// Checks the name alone.
Verdict Check(const QString &name);

// Checks the name and where its file would resolve: `path` gets the file of
// the name in `folder` when the verdict is Accepted. A file of that name that
// is a link, or that resolves outside the folder, is refused.
Verdict Resolve(const std::filesystem::path &folder, const QString &name, std::filesystem::path &path);

// The sentence the user sees for a refused name.
QString Explain(Verdict verdict);

} // namespace GaugeLayoutNames
