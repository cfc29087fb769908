#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fileinfo/FileInfo.h"

class ByteReader;
class ByteWriter;

// The version record of a module file: its version numbers and flags, its
// version texts and its three file times. Part of the headers of workspace,
// gauge-layout and run files, and of a loaded library's information block.
// A plain record, all zero on construction. The texts are fixed fields: a
// text that fills its field has no terminating zero inside it (use Text()).
struct FileInfoEX {
    static constexpr size_t kTextSize = 64;
    static constexpr size_t kCommentsSize = 128;
    // Size of the stored form.
    static constexpr size_t kStoredSize = 768;

    FileInfoEX();

    // Fills the record from the file's version record (when it has one) and
    // its file times. -1 when the file does not open (the version fields are
    // then filled as far as they were read), else the result of closing it.
    int Read(const std::string &fileName);

    // The stored form: the fields in order, little-endian; the owned-buffer
    // pointer of the layout is written as 4 zero bytes and ignored on reading.
    void WriteStored(ByteWriter &out) const;
    // False (record unchanged) when fewer than 768 bytes remain.
    bool ReadStored(ByteReader &in);

    // A text field up to its first zero or its end.
    static std::string Text(const char *field, size_t size);

    uint16_t Version;
    uint16_t Major;
    uint16_t Minor;
    uint16_t Build;
    uint8_t Prerelease;
    uint8_t Special;
    uint8_t Private;
    uint8_t Debug;
    char CompanyName[kTextSize];
    char LegalCopyright[kTextSize];
    char LegalTrademarks[kTextSize];
    char OriginalFilename[kTextSize];
    char InternalName[kTextSize];
    char FileVersion[kTextSize];
    char FileDescription[kTextSize];
    char ProductName[kTextSize];
    char ProductVersion[kTextSize];
    char Comments[kCommentsSize];
    SYSTEMTIME CreationTime;
    SYSTEMTIME LastAccessTime;
    SYSTEMTIME LastWriteTime;
};
