/*
 * Decides whether a typed layout name may become a file in the layouts folder. Resolve runs the
 * text rules of Check first and touches the file system only for a name that passes them, to see
 * where the file would land. Explain turns the verdict of either into a sentence. The output path
 * is written on acceptance alone, so after a refusal the caller's path is unchanged.
 */
#include "views/GaugeLayoutNames.h"

#include <cstring>
#include <system_error>

namespace GaugeLayoutNames {

namespace {

// The longest file name most Linux file systems take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

} // namespace

Verdict Check(const QString &name)
{
    if (name.isEmpty())
        return Verdict::Empty;
    // Tested before the single characters, so "../a" is reported as a parent reference and not as
    // a separator. Two dots inside a name, as in "a..b", are refused as well.
    if (name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return Verdict::ParentReference;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\')
            return Verdict::Separator;
        if (u < 0x20 || u == 0x7F)
            return Verdict::ControlCharacter;
        if (u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'|' || u == u'?' || u == u'*')
            return Verdict::ReservedCharacter;
    }
    // The limit counts UTF-8 bytes, not characters, and includes the extension: ".kvgauge" takes 8
    // bytes, which leaves 247 for the name.
    if (name.toUtf8().size() + static_cast<qsizetype>(std::strlen(kExtension)) > kMaxFileNameBytes)
        return Verdict::TooLong;
    return Verdict::Accepted;
}

Verdict Resolve(const std::filesystem::path &folder, const QString &name, std::filesystem::path &path)
{
    namespace fs = std::filesystem;
    const Verdict verdict = Check(name);
    if (verdict != Verdict::Accepted)
        return verdict;
    const fs::path candidate = folder / fs::path((name + QLatin1String(kExtension)).toStdU16String());
    std::error_code ec;
    // A link of that name (even one that points nowhere yet) would take the
    // save to wherever it points.
    if (fs::is_symlink(fs::symlink_status(candidate, ec)))
        return Verdict::OutsideFolder;
    // The folder is resolved in the same way as the file below, so links in the folder's own path
    // do not upset the comparison. The weak form also accepts a file that does not exist yet.
    const fs::path home = fs::weakly_canonical(folder, ec);
    if (ec)
        return Verdict::OutsideFolder;
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec || resolved.parent_path() != home)
        return Verdict::OutsideFolder;
    path = candidate;
    return Verdict::Accepted;
}

QString Explain(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return {};
    case Verdict::Empty:
        return QStringLiteral("The layout name is empty.");
    case Verdict::Separator:
        return QStringLiteral("A layout name cannot contain \"/\" or \"\\\".");
    case Verdict::ParentReference:
        return QStringLiteral("A layout name cannot be \".\" or contain \"..\".");
    case Verdict::ControlCharacter:
        return QStringLiteral("A layout name cannot contain control characters.");
    case Verdict::ReservedCharacter:
        return QStringLiteral("A layout name cannot contain any of < > : \" | ? *");
    case Verdict::TooLong:
        return QStringLiteral("The layout name is too long.");
    case Verdict::OutsideFolder:
        return QStringLiteral("A layout of that name would be saved outside the layouts folder.");
    }
    return {};
}

} // namespace GaugeLayoutNames
