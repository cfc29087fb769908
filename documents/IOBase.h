#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileInfoEX.h"
#include "core/GenericSample.h"
#include "documents/KVFileHeader.h"
#include "documents/RunFile8Header.h"
#include "documents/XMLDocument.h"

// The common base of the XML document readers and writers (workspaces, XML
// run files, gauge layouts): one document and its file name, a new document,
// loading with the header read and the version check, saving, and the byte
// blob encoding. One object serves one load or one save, on the user-interface
// thread.
class IOBase {
public:
    static constexpr uint16_t kFileMissing = 11;
    static constexpr uint16_t kUnreadable = 514;
    static constexpr uint16_t kSaveFailed = 515;
    static constexpr uint16_t kVersionMismatch = 519;

    IOBase();
    virtual ~IOBase();
    IOBase(const IOBase &) = delete;
    IOBase &operator=(const IOBase &) = delete;

    void SetFileName(const std::filesystem::path &path) { m_fileName = path; }
    const std::filesystem::path &GetFileName() const { return m_fileName; }

    // Replaces the document by a new empty one declaring version "1.0" and
    // encoding "utf-8".
    void New();

    // 0; 11 when no file exists at the file name; 514 when the file is not a
    // readable XML document (DOCTYPE included) or its header cannot be read;
    // 519, after the version message, when the file's version text is not the
    // interface version. On any failure the object holds a new empty document
    // and an empty header.
    uint16_t Load();

    // Writes the header into the document, then the document to the file
    // name through a temporary file. 0, or 515 (traced) when the file could
    // not be written; the previous file is then left as it was.
    uint16_t Save();

    void GetHeader(KVFileHeader &out) const { out = FileHeader; }

    // The steps of Load and Save.
    uint16_t ReadHeader();
    uint16_t CheckVersion();
    void WriteHeader();

    XMLDocument &Document() { return m_document; }

    // Whether a version mismatch is told to the user by Load; a reader whose
    // caller words the refusal itself turns it off.
    bool ShowVersionMessage = true;

    // Blob encoding. Hexadecimal: two upper-case digits per byte, in order.
    static std::string ByteToHex(uint8_t byte);
    static std::string BytesToHex(const uint8_t *bytes, size_t count);
    // A pair of characters as one byte, upper- or lower-case digits. A pair
    // that is not two hexadecimal digits gives an unspecified byte; only the
    // checksum tells such a blob apart.
    static uint8_t HexPairToByte(char high, char low);
    // length / 2 bytes; an empty text or one of odd length gives no bytes
    // (false).
    static bool HexToBytes(std::string_view text, std::vector<uint8_t> &bytes);
    // Scramble and unscramble in place, each call from the scrambler's initial
    // state under the XML blob key. 0, or the scrambler's status.
    static uint16_t Encipher(uint8_t *bytes, size_t count);
    static uint16_t Decipher(uint8_t *bytes, size_t count);
    // The standard CRC-32; no bytes give 0. 0, or 23 when the bytes cannot be
    // read.
    static uint16_t ComputeCrc32(const uint8_t *bytes, size_t count, uint32_t &crc);
    // The "Checksum" text of a CRC: its four bytes least significant first,
    // two upper-case digits each (0xCBF43926 gives "2639F4CB").
    static std::string ChecksumText(uint32_t crc);

    // Decodes one Binary element: the bytes of its "BinaryData" (unscrambled
    // when "Encrypted" reads true) and whether its "Checksum" matches the
    // CRC-32 of the bytes as stored. A mismatch still decodes. Document errors
    // (an absent "Encrypted") throw EXMLError.
    static void ReadBinary(const RunFile8::TXMLkvtBinary &binary, std::vector<uint8_t> &bytes, bool &checksumOk);
    // The same for a blob of 16-byte sample records, decoded straight into
    // the list (emptied first) as RecordsToSamples would fill it from
    // ReadBinary's bytes: its whole records, stored oldest first, so that the
    // list ends newest first. The checksum covers every stored byte.
    static void ReadSampleRecords(const RunFile8::TXMLkvtBinary &binary, KVListT<GenericSample> *list,
                                  bool &checksumOk);
    // Encodes bytes into a Binary element: scrambled when asked, then the
    // hexadecimal of the stored bytes, "Encrypted", and the checksum of the
    // stored bytes, so that ReadBinary gives the bytes back with a matching
    // checksum.
    static void WriteBinary(const RunFile8::TXMLkvtBinary &binary, const uint8_t *bytes, size_t count,
                            bool encrypt = false);

protected:
    // Sets the four version numbers and the FileVersion text "a.b.c.d" that
    // the derived document kind speaks.
    void SetInterfaceVersion(uint16_t version, uint16_t major, uint16_t minor, uint16_t build);

    FileInfoEX InterfaceVersion;
    KVFileHeader FileHeader;

private:
    std::filesystem::path m_fileName;
    XMLDocument m_document;
};
