/*
 * Reads and writes what the XML documents share: a header with version fields, and byte blobs kept
 * as hexadecimal text with a checksum and optional scrambling. Load parses the file, reads the
 * header and then compares version texts; Save puts the header into the document before writing
 * the file. A blob is scrambled before its checksum is taken, so reading computes the checksum
 * first and unscrambles afterwards. ReadSampleRecords follows the same order as ReadBinary, but
 * works in stretches directly in the list's memory.
 */
#include "documents/IOBase.h"

#include <array>
#include <cstring>
#include <limits>

#include "core/CCrc32Dynamic.h"
#include "core/KVEncryption.h"
#include "documents/RunFile8.h"
#include "documents/XMLBlobKey.h"
#include "documents/XMLErrors.h"
#include "platform/bytes/HexDigits.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/trace/Trace.h"

namespace {

constexpr const char *kVersionMessage =
    "The version of the file you are trying to open does not match the interface version.";


// The value of a hexadecimal digit, upper or lower case: the low four bits,
// plus 9 for the letters. A character that is not a digit gives some value in
// 0..24.
constexpr uint8_t Nibble(unsigned char c)
{
    // Bit 6 is set in the ASCII letters and clear in the digits. '7' (0x37) gives 7 + 0, 'A'
    // (0x41) gives 1 + 9 = 10 and 'f' (0x66) gives 6 + 9 = 15. Having no branch keeps the loop
    // below easy to vectorize.
    return static_cast<uint8_t>((c & 0x0F) + ((c >> 6) & 1) * 9);
}

// Blobs of whole runs are megabytes long: a loop the compiler turns into
// vector code.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void DecodeHexPairs(const unsigned char *p, uint8_t *out, size_t n)
{
    // The caller guarantees 2 * n readable characters at p and n writable bytes at out. The pair
    // "3F" gives 3 << 4 | 15, or 0x3F; characters that are not digits are not detected.
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((Nibble(p[2 * i]) << 4) | Nibble(p[2 * i + 1]));
}

// Copies a text into a fixed field, cut to leave its terminating zero.
template <size_t N> void CopyField(char (&field)[N], const std::string &text)
{
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    // The whole tail is zeroed, not just one terminator, so nothing of a longer earlier text stays
    // in the field.
    std::memset(field + n, 0, N - n);
}

template <size_t N> std::string FieldText(const char (&field)[N])
{
    return FileInfoEX::Text(field, N);
}

void ReadTime(const RunFile8::TXMLmstSYSTEMTIME &node, SYSTEMTIME &time)
{
    time.wYear = node.GetYear();
    time.wMonth = node.GetMonth();
    time.wDayOfWeek = node.GetDayOfWeek();
    time.wDay = node.GetDay();
    time.wHour = node.GetHour();
    time.wMinute = node.GetMinute();
    time.wSecond = node.GetSecond();
    time.wMilliseconds = node.GetMilliseconds();
}

// The node can be const because it is a handle: the setters change the document's element, not the
// handle.
void WriteTime(const RunFile8::TXMLmstSYSTEMTIME &node, const SYSTEMTIME &time)
{
    node.SetYear(time.wYear);
    node.SetMonth(time.wMonth);
    node.SetDayOfWeek(time.wDayOfWeek);
    node.SetDay(time.wDay);
    node.SetHour(time.wHour);
    node.SetMinute(time.wMinute);
    node.SetSecond(time.wSecond);
    node.SetMilliseconds(time.wMilliseconds);
}

// A text child goes into its field only when it is not empty.
template <size_t N> void ReadTextField(char (&field)[N], const std::string &text)
{
    // ReadHeader starts from a copy of FileHeader, so an empty child keeps the text already held
    // there instead of clearing it.
    if (!text.empty())
        CopyField(field, text);
}

} // namespace

IOBase::IOBase() = default;

IOBase::~IOBase() = default;

void IOBase::SetInterfaceVersion(uint16_t version, uint16_t major, uint16_t minor, uint16_t build)
{
    InterfaceVersion.Version = version;
    InterfaceVersion.Major = major;
    InterfaceVersion.Minor = minor;
    InterfaceVersion.Build = build;
    std::string text = std::to_string(version) + "." + std::to_string(major) + "." + std::to_string(minor) + "." +
                       std::to_string(build);
    CopyField(InterfaceVersion.FileVersion, text);
}

void IOBase::New()
{
    // Only the document is replaced. FileHeader keeps its values, which is why Load resets it
    // separately.
    m_document.New();
}

uint16_t IOBase::Load()
{
    uint16_t result = 0;
    std::error_code ec;
    // With the error_code overload a failed query does not throw; it returns false and is reported
    // as a missing file.
    if (!std::filesystem::exists(m_fileName, ec)) {
        result = kFileMissing;
    } else {
        std::string error;
        if (!m_document.LoadFromFile(m_fileName, error)) {
            TraceWarning("XML document not loaded: " + m_fileName.string() + ": " + error);
            result = kUnreadable;
        } else if (ReadHeader() != 0) {
            result = kUnreadable;
        } else {
            // Comes last because it compares the FileHeader that ReadHeader has just filled.
            result = CheckVersion();
        }
    }
    if (result != 0) {
        // Nothing of a failed file may read as valid afterwards.
        New();
        FileHeader = KVFileHeader();
    }
    return result;
}

uint16_t IOBase::Save()
{
    // SaveToFile writes only what the document holds, so changes to FileHeader reach the file
    // through this call.
    WriteHeader();
    std::string error;
    if (!m_document.SaveToFile(m_fileName, error)) {
        TraceWarning("XML document not saved: " + m_fileName.string() + ": " + error);
        return kSaveFailed;
    }
    return 0;
}

uint16_t IOBase::ReadHeader()
{
    // Read into a copy, so a header that fails halfway changes nothing.
    KVFileHeader header = FileHeader;
    // A document error thrown by an accessor ends the reading and becomes a status here, so Load
    // needs no handler for it.
    try {
        RunFile8::TXMLkvtHeader node = RunFile8::GetFileRoot(m_document).GetHeader();
        RunFile8::TXMLkvtFileInfo info = node.GetInfo();
        // Title, notes and file type are taken even when empty, unlike the fixed text fields
        // below.
        header.Title = node.GetTitle();
        header.Notes = node.GetNotes();
        header.FileType = node.GetFileType();
        FileInfoEX &out = header.Info;
        out.Version = info.GetVersion();
        out.Major = info.GetMajor();
        out.Minor = info.GetMinor();
        out.Build = info.GetBuild();
        out.Prerelease = info.GetPrerelease() ? 1 : 0;
        out.Special = info.GetSpecial() ? 1 : 0;
        out.Private = info.GetPrivate() ? 1 : 0;
        out.Debug = info.GetDebug() ? 1 : 0;
        ReadTextField(out.CompanyName, info.GetCompanyName());
        ReadTextField(out.LegalCopyright, info.GetLegalCopyright());
        ReadTextField(out.LegalTrademarks, info.GetLegalTrademarks());
        ReadTextField(out.InternalName, info.GetInternalName());
        ReadTextField(out.FileVersion, info.GetFileVersion());
        ReadTextField(out.FileDescription, info.GetFileDescription());
        ReadTextField(out.ProductName, info.GetProductName());
        ReadTextField(out.ProductVersion, info.GetProductVersion());
        ReadTextField(out.Comments, info.GetComments());
        ReadTime(info.GetCreationTime(), out.CreationTime);
        ReadTime(info.GetLastAccessTime(), out.LastAccessTime);
        ReadTime(info.GetLastWriteTime(), out.LastWriteTime);
    } catch (const EXMLError &e) {
        Trace("XML document header not read: " + m_fileName.string() + ": " + e.what());
        return kUnreadable;
    }
    // Reached only when every field has been read, so FileHeader changes as a whole or not at all.
    FileHeader = header;
    return 0;
}

uint16_t IOBase::CheckVersion()
{
    if (FieldText(InterfaceVersion.FileVersion) == FieldText(FileHeader.Info.FileVersion))
        return 0;
    // The flag silences only the message; the mismatch is returned either way.
    if (ShowVersionMessage)
        MessageBox(nullptr, kVersionMessage, "Error", MB_OK);
    return kVersionMismatch;
}

void IOBase::WriteHeader()
{
    RunFile8::TXMLkvtHeader node = RunFile8::GetFileRoot(m_document).GetHeader();
    node.SetTitle(FileHeader.Title);
    node.SetNotes(FileHeader.Notes);
    node.SetFileType(FileHeader.FileType);
    RunFile8::TXMLkvtFileInfo info = node.GetInfo();
    const FileInfoEX &in = FileHeader.Info;
    // The four numbers, and FileVersion below, come from InterfaceVersion and not from the header
    // that was loaded. A saved file therefore carries the version that CheckVersion expects at the
    // next load. FileHeader itself is not updated.
    info.SetVersion(InterfaceVersion.Version);
    info.SetMajor(InterfaceVersion.Major);
    info.SetMinor(InterfaceVersion.Minor);
    info.SetBuild(InterfaceVersion.Build);
    info.SetPrerelease(in.Prerelease != 0);
    info.SetSpecial(in.Special != 0);
    info.SetPrivate(in.Private != 0);
    info.SetDebug(in.Debug != 0);
    info.SetCompanyName(FieldText(in.CompanyName));
    info.SetLegalCopyright(FieldText(in.LegalCopyright));
    info.SetLegalTrademarks(FieldText(in.LegalTrademarks));
    info.SetInternalName(FieldText(in.InternalName));
    info.SetFileVersion(FieldText(InterfaceVersion.FileVersion));
    info.SetFileDescription(FieldText(in.FileDescription));
    info.SetProductName(FieldText(in.ProductName));
    info.SetProductVersion(FieldText(in.ProductVersion));
    info.SetComments(FieldText(in.Comments));
    WriteTime(info.GetCreationTime(), in.CreationTime);
    WriteTime(info.GetLastAccessTime(), in.LastAccessTime);
    WriteTime(info.GetLastWriteTime(), in.LastWriteTime);
}

std::string IOBase::ByteToHex(uint8_t byte)
{
    // The low digit is requested with the whole byte, so this relies on HexDigitChar using only
    // the low four bits.
    return std::string{HexDigitChar(byte >> 4), HexDigitChar(byte)};
}

std::string IOBase::BytesToHex(const uint8_t *bytes, size_t count)
{
    // Sized once for the whole blob; byte i fills characters 2 * i and 2 * i + 1.
    std::string text(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = HexDigitChar(bytes[i] >> 4);
        text[2 * i + 1] = HexDigitChar(bytes[i]);
    }
    return text;
}

uint8_t IOBase::HexPairToByte(char high, char low)
{
    return static_cast<uint8_t>((Nibble(static_cast<unsigned char>(high)) << 4) |
                                Nibble(static_cast<unsigned char>(low)));
}

bool IOBase::HexToBytes(std::string_view text, std::vector<uint8_t> &bytes)
{
    // Cleared before the length test, so a refused text leaves no old bytes behind. Clearing keeps
    // the capacity for the resize below.
    bytes.clear();
    if (text.empty() || text.size() % 2 != 0)
        return false;
    size_t n = text.size() / 2;
    bytes.resize(n);
    DecodeHexPairs(reinterpret_cast<const unsigned char *>(text.data()), bytes.data(), n);
    return true;
}

uint16_t IOBase::Encipher(uint8_t *bytes, size_t count)
{
    // The scrambler takes a 32-bit count. Without this test the cast would drop the high bits, and
    // a blob of 2^32 + 16 bytes would have only 16 of them scrambled.
    if (count > std::numeric_limits<uint32_t>::max())
        return KVEncryption::kNoBuffer;
    KVEncryption scrambler(obfuscation::kObfuscationKeyXmlBlob.data());
    return scrambler.Encode(bytes, static_cast<uint32_t>(count));
}

uint16_t IOBase::Decipher(uint8_t *bytes, size_t count)
{
    if (count > std::numeric_limits<uint32_t>::max())
        return KVEncryption::kNoBuffer;
    KVEncryption scrambler(obfuscation::kObfuscationKeyXmlBlob.data());
    return scrambler.Decode(bytes, static_cast<uint32_t>(count));
}

uint16_t IOBase::ComputeCrc32(const uint8_t *bytes, size_t count, uint32_t &crc)
{
    // Set before anything can fail, because ReadBinary and WriteBinary use the value without
    // looking at the status.
    crc = 0;
    if (count > std::numeric_limits<uint32_t>::max())
        return CCrc32Dynamic::kNoTable;
    CCrc32Dynamic calculator;
    calculator.BuildTable();
    uint16_t status = calculator.Calculate(bytes, static_cast<uint32_t>(count), crc);
    calculator.FreeTable();
    return status;
}

std::string IOBase::ChecksumText(uint32_t crc)
{
    std::string text;
    // Shifting by 0, 8, 16 and 24 picks the bytes from the low end whatever the machine's byte
    // order: 0x12345678 gives "78563412".
    for (int i = 0; i < 4; ++i)
        text += ByteToHex(static_cast<uint8_t>(crc >> (8 * i)));
    return text;
}

void IOBase::ReadBinary(const RunFile8::TXMLkvtBinary &binary, std::vector<uint8_t> &bytes, bool &checksumOk)
{
    // Decoded straight into the caller's buffer, whose capacity a reader of
    // many blobs reuses.
    RunFile8::TXMLBinaryData data = binary.GetBinaryData();
    // The result can be ignored: a refused text leaves no bytes, whose CRC is 0, so only a stored
    // checksum of "00000000" matches it.
    HexToBytes(data.RawText(), bytes);
    uint32_t crc = 0;
    ComputeCrc32(bytes.data(), bytes.size(), crc);
    // Compared as text, so the stored checksum must be in upper case, although the blob's own
    // digits may be in either case.
    checksumOk = ChecksumText(crc) == data.AttrRawText("Checksum");
    // Has to follow the checksum, because unscrambling overwrites the stored bytes in place.
    if (data.GetEncrypted())
        Decipher(bytes.data(), bytes.size());
}

void IOBase::ReadSampleRecords(const RunFile8::TXMLkvtBinary &binary, KVListT<GenericSample> *list,
                               bool &checksumOk)
{
    RunFile8::TXMLBinaryData data = binary.GetBinaryData();
    const std::string_view text = data.RawText();
    // Read before the list is cleared, so a document error thrown here leaves the list as it was.
    const bool encrypted = data.GetEncrypted();
    list->Clear(true);
    // As HexToBytes: no bytes for an empty or odd text.
    const size_t n = text.empty() || text.size() % 2 != 0 ? 0 : text.size() / 2;
    // Gives the outcome ComputeCrc32 has for such a size, a CRC of 0, and leaves the list empty.
    if (n > std::numeric_limits<uint32_t>::max()) {
        checksumOk = ChecksumText(0) == data.AttrRawText("Checksum");
        return;
    }
    CCrc32Dynamic calculator;
    calculator.BuildTable();
    // One scrambler serves all stretches because its state carries over from one to the next. A
    // new one for each stretch would start again from the initial state and garble everything
    // after the first.
    KVEncryption scrambler(obfuscation::kObfuscationKeyXmlBlob.data());
    uint32_t crc = 0;
    // Counts stored bytes, so the matching place in the text is 2 * done.
    size_t done = 0;
    // Each stretch: hexadecimal to stored bytes, their checksum, then
    // unscrambled in place, one stream over the whole blob.
    const auto take = [&](uint8_t *out, size_t bytes) {
        DecodeHexPairs(reinterpret_cast<const unsigned char *>(text.data()) + 2 * done, out, bytes);
        uint32_t part = 0;
        calculator.Calculate(out, static_cast<uint32_t>(bytes), part);
        // The first stretch is the checksum so far: nothing to combine.
        crc = done == 0 ? part : CCrc32Dynamic::Combine(crc, part, bytes);
        if (encrypted)
            scrambler.Decode(out, static_cast<uint32_t>(bytes));
        done += bytes;
    };
    // The list may ask for its records in several stretches. They must be requested in stored
    // order, since take moves the text position, checksum and scrambler forward each time. A blob
    // of 40 bytes has 40 / 16 = 2 whole records.
    list->FillNewestRecords(n / GenericSample::kStoredSize,
                            [&](uint8_t *records, size_t count) { take(records, count * GenericSample::kStoredSize); });
    uint8_t rest[GenericSample::kStoredSize];
    // Bytes after the last whole record are read for the checksum alone and then dropped; with 40
    // bytes, 32 are done and 8 remain. The buffer holds one record, so this counts on the fill
    // having taken every whole record. With nothing left over, the call handles zero bytes.
    take(rest, n - done);
    calculator.FreeTable();
    checksumOk = ChecksumText(crc) == data.AttrRawText("Checksum");
}

void IOBase::WriteBinary(const RunFile8::TXMLkvtBinary &binary, const uint8_t *bytes, size_t count, bool encrypt)
{
    // Encipher works in place, so it gets a copy and the caller's bytes stay unchanged.
    std::vector<uint8_t> stored(bytes, bytes + count);
    if (encrypt && Encipher(stored.data(), stored.size()) != 0) {
        // Never mark bytes scrambled that are not.
        stored.assign(bytes, bytes + count);
        encrypt = false;
    }
    uint32_t crc = 0;
    // Taken after scrambling, so that a reader can check the blob without unscrambling it.
    ComputeCrc32(stored.data(), stored.size(), crc);
    RunFile8::TXMLBinaryData data = binary.GetBinaryData();
    data.SetRawText(BytesToHex(stored.data(), stored.size()));
    // Written even when false, because reading a blob without "Encrypted" throws.
    data.SetEncrypted(encrypt);
    data.SetChecksum(ChecksumText(crc));
}
