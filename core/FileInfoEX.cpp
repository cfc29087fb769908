/*
 * Collects a file's version numbers, build flags, descriptive texts and three times, and converts
 * them to and from a fixed-size stored record. Read fills the object from a file on disk, while
 * WriteStored and ReadStored move the same fields through a byte stream in one fixed order. The
 * texts sit in fixed-size, zero-padded fields that need not end in a zero, so Text must be given
 * the field's size to turn one back into a string.
 */
#include "core/FileInfoEX.h"

#include <cstring>

#include "platform/bytes/Bytes.h"

namespace {

// Copies a version text into its fixed field: at most the field's size, the
// rest of the field zero.
void CopyText(char *field, size_t size, const std::string &text)
{
    // Clearing first removes the rest of a longer earlier text. A text as long as the field or
    // longer fills it completely and leaves no terminating zero.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// Writes eight 16-bit values, 16 bytes in all. The day of the week comes between month and day,
// and ReadTime must keep the same order.
void WriteTime(ByteWriter &out, const SYSTEMTIME &t)
{
    out.U16(t.wYear);
    out.U16(t.wMonth);
    out.U16(t.wDayOfWeek);
    out.U16(t.wDay);
    out.U16(t.wHour);
    out.U16(t.wMinute);
    out.U16(t.wSecond);
    out.U16(t.wMilliseconds);
}

SYSTEMTIME ReadTime(ByteReader &in)
{
    SYSTEMTIME t;
    t.wYear = in.U16();
    t.wMonth = in.U16();
    t.wDayOfWeek = in.U16();
    t.wDay = in.U16();
    t.wHour = in.U16();
    t.wMinute = in.U16();
    t.wSecond = in.U16();
    t.wMilliseconds = in.U16();
    return t;
}

// Size of the closing part of the stored record, written as zeros and skipped on reading.
constexpr size_t kPointerSize = 4;

} // namespace

FileInfoEX::FileInfoEX()
    : Version(0), Major(0), Minor(0), Build(0), Prerelease(0), Special(0), Private(0), Debug(0)
{
    // The fields are cleared over their whole length because WriteStored writes them out in full,
    // unused bytes included.
    std::memset(CompanyName, 0, sizeof CompanyName);
    std::memset(LegalCopyright, 0, sizeof LegalCopyright);
    std::memset(LegalTrademarks, 0, sizeof LegalTrademarks);
    std::memset(OriginalFilename, 0, sizeof OriginalFilename);
    std::memset(InternalName, 0, sizeof InternalName);
    std::memset(FileVersion, 0, sizeof FileVersion);
    std::memset(FileDescription, 0, sizeof FileDescription);
    std::memset(ProductName, 0, sizeof ProductName);
    std::memset(ProductVersion, 0, sizeof ProductVersion);
    std::memset(Comments, 0, sizeof Comments);
}

// Draws on two separate sources. A file without a version record is no failure: the numbers, flags
// and texts keep their values and the times are still read. Only the file times decide the return
// value.
int FileInfoEX::Read(const std::string &fileName)
{
    if (auto record = ReadVersionRecord(fileName)) {
        Version = record->numbers[0];
        Major = record->numbers[1];
        Minor = record->numbers[2];
        Build = record->numbers[3];
        // Each flag bit is reduced to 0 or 1, whatever its position in the flags word.
        Prerelease = (record->flags & kFileFlagPrerelease) ? 1 : 0;
        Special = (record->flags & kFileFlagSpecialBuild) ? 1 : 0;
        Private = (record->flags & kFileFlagPrivateBuild) ? 1 : 0;
        Debug = (record->flags & kFileFlagDebug) ? 1 : 0;
        struct Field {
            const char *name;
            char *field;
            size_t size;
        };
        // Pairs each text's name in the record with its field and that field's size, so one loop
        // can copy them all.
        const Field fields[] = {
            {"CompanyName", CompanyName, sizeof CompanyName},
            {"LegalCopyright", LegalCopyright, sizeof LegalCopyright},
            {"LegalTrademarks", LegalTrademarks, sizeof LegalTrademarks},
            {"OriginalFilename", OriginalFilename, sizeof OriginalFilename},
            {"InternalName", InternalName, sizeof InternalName},
            {"FileVersion", FileVersion, sizeof FileVersion},
            {"FileDescription", FileDescription, sizeof FileDescription},
            {"ProductName", ProductName, sizeof ProductName},
            {"ProductVersion", ProductVersion, sizeof ProductVersion},
            {"Comments", Comments, sizeof Comments},
        };
        for (const Field &f : fields) {
            // A text the record does not have leaves its field as it was.
            auto it = record->texts.find(f.name);
            if (it != record->texts.end())
                CopyText(f.field, f.size, it->second);
        }
    }

    FileTimes times;
    // Any negative result becomes -1 and the three times stay unchanged, though version data
    // copied above remains. Other results are passed on as they are.
    const int result = ReadFileTimes(fileName, times);
    if (result < 0)
        return -1;
    CreationTime = times.creation;
    LastAccessTime = times.lastAccess;
    LastWriteTime = times.lastWrite;
    return result;
}

// Field order and sizes are the format itself. A change here must be matched in ReadStored and
// kStoredSize, or records already stored can no longer be read.
void FileInfoEX::WriteStored(ByteWriter &out) const
{
    out.U16(Version);
    out.U16(Major);
    out.U16(Minor);
    out.U16(Build);
    out.U8(Prerelease);
    out.U8(Special);
    out.U8(Private);
    out.U8(Debug);
    out.Bytes(CompanyName, sizeof CompanyName);
    out.Bytes(LegalCopyright, sizeof LegalCopyright);
    out.Bytes(LegalTrademarks, sizeof LegalTrademarks);
    out.Bytes(OriginalFilename, sizeof OriginalFilename);
    out.Bytes(InternalName, sizeof InternalName);
    out.Bytes(FileVersion, sizeof FileVersion);
    out.Bytes(FileDescription, sizeof FileDescription);
    out.Bytes(ProductName, sizeof ProductName);
    out.Bytes(ProductVersion, sizeof ProductVersion);
    out.Bytes(Comments, sizeof Comments);
    WriteTime(out, CreationTime);
    WriteTime(out, LastAccessTime);
    WriteTime(out, LastWriteTime);
    out.Zeros(kPointerSize);
}

bool FileInfoEX::ReadStored(ByteReader &in)
{
    if (!in.Has(kStoredSize))
        return false;
    // Read into a local record, so that a failure part-way leaves this object unchanged.
    FileInfoEX r;
    r.Version = in.U16();
    r.Major = in.U16();
    r.Minor = in.U16();
    r.Build = in.U16();
    r.Prerelease = in.U8();
    r.Special = in.U8();
    r.Private = in.U8();
    r.Debug = in.U8();
    in.Bytes(r.CompanyName, sizeof r.CompanyName);
    in.Bytes(r.LegalCopyright, sizeof r.LegalCopyright);
    in.Bytes(r.LegalTrademarks, sizeof r.LegalTrademarks);
    in.Bytes(r.OriginalFilename, sizeof r.OriginalFilename);
    in.Bytes(r.InternalName, sizeof r.InternalName);
    in.Bytes(r.FileVersion, sizeof r.FileVersion);
    in.Bytes(r.FileDescription, sizeof r.FileDescription);
    in.Bytes(r.ProductName, sizeof r.ProductName);
    in.Bytes(r.ProductVersion, sizeof r.ProductVersion);
    in.Bytes(r.Comments, sizeof r.Comments);
    r.CreationTime = ReadTime(in);
    r.LastAccessTime = ReadTime(in);
    r.LastWriteTime = ReadTime(in);
    in.Skip(kPointerSize);
    if (!in.Ok())
        return false;
    *this = r;
    return true;
}

// Stops at the first zero or at the field's end, whichever comes first. In a field of 4 bytes,
// "1.2" ends at its zero with 3 characters, while "1.23" has no zero and is ended by the size.
std::string FileInfoEX::Text(const char *field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != 0)
        ++n;
    return std::string(field, n);
}
