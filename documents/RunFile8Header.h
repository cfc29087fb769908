#pragma once

// The element bindings that every XML document kind shares: the header under
// "FileRoot" with its file information and times, and the byte-blob element.
// They belong to the run-file binding (namespace RunFile8); the workspace and
// gauge-layout bindings use these same classes. Each class is a thin typed
// view of one element (an XMLNode handle): a getter per child, a setter per
// simple child or attribute; absent children are created on access.

#include <cstdint>
#include <string>

#include "documents/XMLNode.h"

namespace RunFile8 {

// A Windows SYSTEMTIME record as eight 16-bit children in member order.
class TXMLmstSYSTEMTIME : public XMLNode {
public:
    explicit TXMLmstSYSTEMTIME(XMLNode node) : XMLNode(node) {}

    uint16_t GetYear() const { return ChildU16("Year"); }
    uint16_t GetMonth() const { return ChildU16("Month"); }
    uint16_t GetDayOfWeek() const { return ChildU16("DayOfWeek"); }
    uint16_t GetDay() const { return ChildU16("Day"); }
    uint16_t GetHour() const { return ChildU16("Hour"); }
    uint16_t GetMinute() const { return ChildU16("Minute"); }
    uint16_t GetSecond() const { return ChildU16("Second"); }
    uint16_t GetMilliseconds() const { return ChildU16("Milliseconds"); }
    void SetYear(uint16_t v) const { SetChildUnsigned("Year", v); }
    void SetMonth(uint16_t v) const { SetChildUnsigned("Month", v); }
    void SetDayOfWeek(uint16_t v) const { SetChildUnsigned("DayOfWeek", v); }
    void SetDay(uint16_t v) const { SetChildUnsigned("Day", v); }
    void SetHour(uint16_t v) const { SetChildUnsigned("Hour", v); }
    void SetMinute(uint16_t v) const { SetChildUnsigned("Minute", v); }
    void SetSecond(uint16_t v) const { SetChildUnsigned("Second", v); }
    void SetMilliseconds(uint16_t v) const { SetChildUnsigned("Milliseconds", v); }
};

// "Info": the version block of the header.
class TXMLkvtFileInfo : public XMLNode {
public:
    explicit TXMLkvtFileInfo(XMLNode node) : XMLNode(node) {}

    uint16_t GetVersion() const { return ChildU16("Version"); }
    uint16_t GetMajor() const { return ChildU16("Major"); }
    uint16_t GetMinor() const { return ChildU16("Minor"); }
    uint16_t GetBuild() const { return ChildU16("Build"); }
    bool GetPrerelease() const { return ChildBool("Prerelease"); }
    bool GetSpecial() const { return ChildBool("Special"); }
    bool GetPrivate() const { return ChildBool("Private"); }
    bool GetDebug() const { return ChildBool("Debug"); }
    std::string GetCompanyName() const { return ChildText("CompanyName"); }
    std::string GetLegalCopyright() const { return ChildText("LegalCopyright"); }
    std::string GetLegalTrademarks() const { return ChildText("LegalTrademarks"); }
    std::string GetOriginalFilename() const { return ChildText("OriginalFilename"); }
    std::string GetInternalName() const { return ChildText("InternalName"); }
    std::string GetFileVersion() const { return ChildText("FileVersion"); }
    std::string GetFileDescription() const { return ChildText("FileDescription"); }
    std::string GetProductName() const { return ChildText("ProductName"); }
    std::string GetProductVersion() const { return ChildText("ProductVersion"); }
    std::string GetComments() const { return ChildText("Comments"); }
    TXMLmstSYSTEMTIME GetCreationTime() const { return TXMLmstSYSTEMTIME(Child("CreationTime")); }
    TXMLmstSYSTEMTIME GetLastAccessTime() const { return TXMLmstSYSTEMTIME(Child("LastAccessTime")); }
    TXMLmstSYSTEMTIME GetLastWriteTime() const { return TXMLmstSYSTEMTIME(Child("LastWriteTime")); }

    void SetVersion(uint16_t v) const { SetChildUnsigned("Version", v); }
    void SetMajor(uint16_t v) const { SetChildUnsigned("Major", v); }
    void SetMinor(uint16_t v) const { SetChildUnsigned("Minor", v); }
    void SetBuild(uint16_t v) const { SetChildUnsigned("Build", v); }
    void SetPrerelease(bool v) const { SetChildBool("Prerelease", v); }
    void SetSpecial(bool v) const { SetChildBool("Special", v); }
    void SetPrivate(bool v) const { SetChildBool("Private", v); }
    void SetDebug(bool v) const { SetChildBool("Debug", v); }
    void SetCompanyName(const std::string &v) const { SetChildText("CompanyName", v); }
    void SetLegalCopyright(const std::string &v) const { SetChildText("LegalCopyright", v); }
    void SetLegalTrademarks(const std::string &v) const { SetChildText("LegalTrademarks", v); }
    void SetOriginalFilename(const std::string &v) const { SetChildText("OriginalFilename", v); }
    void SetInternalName(const std::string &v) const { SetChildText("InternalName", v); }
    void SetFileVersion(const std::string &v) const { SetChildText("FileVersion", v); }
    void SetFileDescription(const std::string &v) const { SetChildText("FileDescription", v); }
    void SetProductName(const std::string &v) const { SetChildText("ProductName", v); }
    void SetProductVersion(const std::string &v) const { SetChildText("ProductVersion", v); }
    void SetComments(const std::string &v) const { SetChildText("Comments", v); }
};

// "Header": the identification of a document.
class TXMLkvtHeader : public XMLNode {
public:
    explicit TXMLkvtHeader(XMLNode node) : XMLNode(node) {}

    std::string GetTitle() const { return ChildText("Title"); }
    std::string GetNotes() const { return ChildText("Notes"); }
    uint16_t GetFileType() const { return ChildU16("FileType"); }
    TXMLkvtFileInfo GetInfo() const { return TXMLkvtFileInfo(Child("Info")); }
    void SetTitle(const std::string &v) const { SetChildText("Title", v); }
    void SetNotes(const std::string &v) const { SetChildText("Notes", v); }
    void SetFileType(uint16_t v) const { SetChildUnsigned("FileType", v); }
};

// "BinaryData": a byte blob as hexadecimal text, with its checksum text and
// whether the bytes are scrambled. IOBase encodes and decodes it.
class TXMLBinaryData : public XMLNode {
public:
    explicit TXMLBinaryData(XMLNode node) : XMLNode(node) {}

    std::string GetChecksum() const { return AttrText("Checksum"); }
    bool GetEncrypted() const { return AttrBool("Encrypted"); }
    void SetChecksum(const std::string &v) const { SetAttrText("Checksum", v); }
    void SetEncrypted(bool v) const { SetAttrBool("Encrypted", v); }
};

// A Binary element: the holder of one "BinaryData".
class TXMLkvtBinary : public XMLNode {
public:
    explicit TXMLkvtBinary(XMLNode node) : XMLNode(node) {}

    TXMLBinaryData GetBinaryData() const { return TXMLBinaryData(Child("BinaryData")); }
};

using IXMLmstSYSTEMTIME = TXMLmstSYSTEMTIME;
using IXMLkvtFileInfo = TXMLkvtFileInfo;
using IXMLkvtHeader = TXMLkvtHeader;
using IXMLBinaryData = TXMLBinaryData;
using IXMLkvtBinary = TXMLkvtBinary;

} // namespace RunFile8
