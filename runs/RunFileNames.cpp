/*
 * Recognises run files and proposes the name of the next one. Paths are cut at the last "/" and
 * the last ".", and names at the last "_" into a series base and a counter. NextRunFileName starts
 * from the newest recognised file, HighestNumberedFile finds the top of that file's series in the
 * folder, and NextNumberedName counts one on from it. The remaining functions settle the root
 * folder and check names and paths. Nothing is kept between calls and no name is reserved, so an
 * answer reflects the folder as it was when read.
 */
#include "runs/RunFileNames.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <QDir>
#include <QString>

#include "platform/text/Text.h"

namespace {

constexpr const char *kDefaultBase = "RunFile";
constexpr const char *kFirstCounter = "_001";
constexpr const char *kGeneratedExtension = ".drf";
constexpr char kSeparator = '/';
// The run base folder's stored default: a folder of the original platform.
constexpr const char *kStoredDefaultBase = "C:\\DynoRuns";

struct SplitPath {
    std::string folder; // with its trailing separator, or empty
    std::string name;   // without extension
    std::string extension; // from the last "." of the file name on
};

// The dot is looked for in the file name alone, so a dot in a folder name cannot start an
// extension. "/runs/Pull 2.1_004.kvl" gives "/runs/", "Pull 2.1_004" and ".kvl".
SplitPath Split(const std::string &path)
{
    SplitPath s;
    const size_t slash = path.find_last_of(kSeparator);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    s.folder = path.substr(0, nameStart);
    const std::string file = path.substr(nameStart);
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        s.name = file;
    } else {
        s.name = file.substr(0, dot);
        s.extension = file.substr(dot);
    }
    return s;
}

// Cutting at the last "_" lets a base hold underscores itself: "Pull_a_004" belongs to the series
// "Pull_a".
std::string BaseOf(const std::string &name)
{
    const size_t u = name.find_last_of('_');
    return u == std::string::npos ? name : name.substr(0, u);
}

// The counter after the last "_" (the whole name without one); 0 when it is
// not a number or negative. Counters are kept wider than the series'
// 2147483647 so that the last one is still followed by a new name.
int64_t CounterOf(const std::string &name)
{
    const size_t u = name.find_last_of('_');
    const std::string text = u == std::string::npos ? name : name.substr(u + 1);
    if (text.empty())
        return 0;
    errno = 0;
    char *end = nullptr;
    // Base 10 is given so that leading zeros do not mean octal: "010" is 10. Text after the digits
    // is ignored, so "012b" counts as 12, while a number too large for the type counts as 0.
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || n < 0)
        return 0;
    return n;
}

// Visits the entries that are not folders, in whatever order the file system lists them. An empty
// folder text lists the current directory but leaves the names passed on without a folder. A
// folder that cannot be read ends the walk without an exception, so callers see it as empty.
template <class Visit> void ForEachFile(const std::string &folder, Visit visit)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (IsSubFolder(*it))
            continue;
        visit(*it, AddTrailingBackslash(folder) + it->path().filename().string());
    }
}

} // namespace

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

uint16_t CheckRunFile(const char *path)
{
    if (path == nullptr)
        return 1;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return 1;
    // This extension is accepted by name alone; the content is not opened.
    if (Split(path).extension == ".kvl")
        return 0;
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return 1;
    // The first line, its line end included, within 77 characters.
    char line[78] = {};
    // fgets keeps the line end, which the comparisons below count on. Reaching the end of the file
    // first means the line was never finished, so a file holding just "MH70" without a line break
    // gives 2.
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    const bool ended = std::feof(file) != 0;
    std::fclose(file);
    if (!read || ended)
        return 2;
    if (std::strcmp(line, "M301\r\n") == 0 || std::strcmp(line, "MH100\r\n") == 0 || std::strncmp(line, "MH70", 4) == 0)
        return 0;
    return 2;
}

std::string NewestRunFile(const std::string &folder)
{
    std::string best;
    std::filesystem::file_time_type bestTime = std::filesystem::file_time_type::min();
    bool any = false;
    ForEachFile(folder, [&](const std::filesystem::directory_entry &entry, const std::string &full) {
        if (CheckRunFile(full.c_str()) != 0)
            return;
        std::error_code ec;
        const auto t = entry.last_write_time(ec);
        if (ec)
            return;
        // The flag lets the first dated file win whatever its time. On equal times the file listed
        // first stays.
        if (!any || t > bestTime) {
            any = true;
            bestTime = t;
            best = full;
        }
    });
    return best;
}

std::string HighestNumberedFile(const std::string &path)
{
    if (path.empty())
        return {};
    const SplitPath split = Split(path);
    const std::string base = BaseOf(split.name);
    std::string best;
    int64_t bestCounter = 0;
    ForEachFile(split.folder, [&](const std::filesystem::directory_entry &, const std::string &full) {
        const SplitPath entry = Split(full);
        if (BaseOf(entry.name) != base)
            return;
        const int64_t counter = CounterOf(entry.name);
        // Starting from 0 with a strict comparison leaves out files whose counter is 0 or
        // unreadable, so a series of only such files gives an empty result.
        if (counter > bestCounter) {
            bestCounter = counter;
            best = full;
        }
    });
    return best;
}

std::string NextNumberedName(const std::string &path)
{
    // Without a numbered file in the series, the given path itself is the starting point.
    // "Pull.kvl" then has no "_" and becomes "Pull_001.drf".
    std::string h = HighestNumberedFile(path);
    if (h.empty())
        h = path;
    const SplitPath split = Split(h);
    std::string base = split.name;
    std::string counter = kFirstCounter;
    if (split.name.find('_') != std::string::npos) {
        base = BaseOf(split.name);
        const int64_t n = CounterOf(split.name);
        // Past the largest counter the series goes on rather than handing out
        // a name that is already taken.
        const int64_t next = n < std::numeric_limits<int64_t>::max() ? n + 1 : n;
        char digits[32];
        // Three digits are a minimum width, not a limit: 9 is followed by "_010" and 999 by
        // "_1000".
        std::snprintf(digits, sizeof digits, "_%03lld", static_cast<long long>(next));
        counter = digits;
    }
    return split.folder + base + counter + kGeneratedExtension;
}

// The newest run picks the series, but the series' highest counter picks the number: if
// "Pull_003.kvl" is newest and an older "Pull_010.kvl" exists, the proposal is "Pull_011.drf".
std::string NextRunFileName(const std::string &folder)
{
    const std::string defaultPath = AddTrailingBackslash(folder) + kDefaultBase + kFirstCounter + kGeneratedExtension;
    const std::string newest = NewestRunFile(folder);
    if (!newest.empty() && CheckRunFile(newest.c_str()) == 0)
        return NextNumberedName(newest);
    // No recognised run was found, yet files of any kind named like the default series still
    // count: "RunFile_007.txt" leads to "RunFile_008.drf".
    const std::string h = HighestNumberedFile(defaultPath);
    return h.empty() ? defaultPath : NextNumberedName(h);
}

std::string RunBaseFolderFor(const std::string &stored)
{
    const QString text = FromCp1252(stored);
    const std::filesystem::path path(text.toStdU16String());
    std::error_code ec;
    // A folder that does not exist yet is still usable; only an existing path that is not a folder
    // is turned down.
    const bool usable = !stored.empty() && stored != kStoredDefaultBase && !text.contains(QLatin1Char('\\')) &&
                        path.is_absolute() && (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec));
    if (usable) {
        std::string folder = stored;
        // The size test keeps a lone "/" from being stripped to nothing.
        while (folder.size() > 1 && folder.back() == kSeparator)
            folder.pop_back();
        return folder;
    }
    return ToCp1252(QDir::homePath()) + kSeparator + "DynoRuns";
}

std::string AddTrailingBackslash(const std::string &path)
{
    // An empty text must stay empty, since a separator alone would name the root folder.
    if (path.empty() || path.back() == kSeparator)
        return path;
    return path + kSeparator;
}

bool IsSubFolder(const std::filesystem::directory_entry &entry)
{
    std::error_code ec;
    if (!entry.is_directory(ec))
        return false;
    const std::string name = entry.path().filename().string();
    return name != "." && name != "..";
}

bool IsSinglePathComponent(std::string_view text)
{
    if (text.empty() || text == "." || text == "..")
        return false;
    // The explicit length of 4 brings the NUL into the search set; without it the set would end at
    // the colon.
    return text.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string RunFileNameOf(std::string_view runName)
{
    constexpr std::string_view kRunExtension = ".kvl";
    std::string name(runName);
    // A name that is nothing but ".kvl" has no stem, so it gets the extension as well.
    if (name.size() <= kRunExtension.size() || name.compare(name.size() - kRunExtension.size(), kRunExtension.size(), kRunExtension) != 0)
        name += kRunExtension;
    return name;
}

bool IsInsideFolder(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    const std::filesystem::path p = path.lexically_normal();
    std::filesystem::path f = folder.lexically_normal();
    // A trailing separator leaves an empty last element, which would match no element of the path.
    // Dropping it makes "/runs/" and "/runs" the same folder.
    if (!f.empty() && f.filename().empty())
        f = f.parent_path();
    auto pi = p.begin();
    // Comparing whole elements rather than characters keeps "/runs2/a" from passing as inside
    // "/runs".
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi)
            return false;
    // Something must follow the folder, and it must not climb back out.
    bool any = false;
    for (; pi != p.end(); ++pi) {
        if (*pi == "..")
            return false;
        // An empty element is just a trailing separator, so "/runs/" does not count as lying
        // inside "/runs".
        if (!pi->empty())
            any = true;
    }
    return any;
}
