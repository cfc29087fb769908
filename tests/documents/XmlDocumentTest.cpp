/*
 * The tests cover the XML layer under the document classes in three groups: binary blobs as hex
 * text with a checksum and optional scrambling, loading, and saving. A blob goes through
 * WriteBinary into an element and back through ReadBinary, which reports a checksum mismatch by a
 * flag but throws when the Encrypted attribute is absent. Load fills a header record and returns a
 * status; on failure it leaves an empty header and a new document. Save appends the header and
 * replaces the target file as a whole. The last test covers message boxes requested off the
 * user-interface thread.
 */
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/IOBase.h"
#include "documents/RunFile8.h"
#include "documents/XMLErrors.h"
#include "platform/trace/Trace.h"
#include "tests/documents/XmlTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace xmltest;

namespace {

// Takes the characters without a terminating zero, so nine digits give nine bytes.
std::vector<uint8_t> Bytes(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A Binary element of a scratch document.
struct BlobFixture {
    XMLDocument document;
    // Starts on an empty node because the real one doesn't exist until the constructor has called
    // New() on the document; it is pointed at the Blob element after that.
    RunFile8::TXMLkvtBinary binary{XMLNode()};
    BlobFixture()
    {
        document.New();
        binary = RunFile8::TXMLkvtBinary(document.RootElement("FileRoot").Child("Blob"));
    }
    // Returns a handle by value. Setters called on the temporary still change the document, which
    // is what lets the tests write f.Data().SetChecksum(...).
    RunFile8::TXMLBinaryData Data() const { return binary.GetBinaryData(); }
};

} // namespace

// The digits 1 to 9 are the customary check input for CRC-32, giving 0xCBF43926. The checksum text
// lists the least significant byte first, so it reads 2639F4CB and not CBF43926.
TEST(XmlBlob, NineDigitsAreWrittenAsHexWithTheirChecksum)
{
    BlobFixture f;
    std::vector<uint8_t> digits = Bytes("123456789");
    IOBase::WriteBinary(f.binary, digits.data(), digits.size());
    EXPECT_EQ(f.Data().RawText(), "313233343536373839");
    EXPECT_EQ(f.Data().GetChecksum(), "2639F4CB");
    EXPECT_EQ(f.Data().AttrRawText("Encrypted"), "false");

    // The flag starts false and the vector empty, so both must be set by the read.
    std::vector<uint8_t> back;
    bool ok = false;
    IOBase::ReadBinary(f.binary, back, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, digits);
}

TEST(XmlBlob, EmptyBlobHasEmptyTextAndZeroChecksum)
{
    BlobFixture f;
    // A null pointer is accepted together with length zero. The CRC-32 of no bytes is 0, hence
    // eight zeros.
    IOBase::WriteBinary(f.binary, nullptr, 0);
    EXPECT_EQ(f.Data().RawText(), "");
    EXPECT_EQ(f.Data().GetChecksum(), "00000000");
    // Filled beforehand to show that reading an empty blob clears the output and doesn't merely
    // leave it alone.
    std::vector<uint8_t> back{1, 2};
    bool ok = false;
    IOBase::ReadBinary(f.binary, back, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back.empty());
}

// HexToBytes refuses an odd number of digits and also an empty text, and it empties the output
// when it does. ReadBinary nevertheless accepts an empty blob, as the previous test shows, so an
// empty text has to be treated there as a case of its own.
TEST(XmlBlob, HexTextTable)
{
    uint8_t three[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(IOBase::BytesToHex(three, 3), "000AFF");
    EXPECT_EQ(IOBase::ByteToHex(0x5C), "5C");

    struct Case {
        const char *text;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"000AFF", {0x00, 0x0A, 0xFF}, true},
        {"000aff", {0x00, 0x0A, 0xFF}, true},
        {"00A", {}, false},
        {"", {}, false},
        {"7f80", {0x7F, 0x80}, true},
    };
    for (const Case &c : cases) {
        // The stale 9 must be gone afterwards, whether the conversion succeeds or fails.
        std::vector<uint8_t> out{9};
        EXPECT_EQ(IOBase::HexToBytes(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    EXPECT_EQ(IOBase::ChecksumText(0xCBF43926u), "2639F4CB");

    // Every byte value, in upper and lower case, through the long-blob path.
    std::vector<uint8_t> all(1001);
    // 37 is odd, so i * 37 modulo 256 runs through all 256 values in the first 256 steps. The
    // length 1001 is odd too, so code that works in blocks of two or more bytes is left with a
    // remainder to handle.
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i * 37);
    std::string hex = IOBase::BytesToHex(all.data(), all.size());
    std::string lower = hex;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string &text : {hex, lower}) {
        std::vector<uint8_t> back;
        ASSERT_TRUE(IOBase::HexToBytes(text, back));
        EXPECT_EQ(back, all);
    }
}

// A mismatch clears the flag but still delivers the decoded bytes. Callers therefore have to look
// at the flag before using the data, since a filled vector says nothing about its validity.
TEST(XmlBlob, ChecksumMismatchStillDecodesAndLowerCaseDoesNotMatch)
{
    BlobFixture f;
    f.Data().SetRawText("313233");
    // Needed even for plain data: without the attribute ReadBinary throws before the checksum
    // result could be examined.
    f.Data().SetEncrypted(false);
    for (const char *checksum : {"DEADBEEF", "", "2639f4cb"}) {
        f.Data().SetChecksum(checksum);
        std::vector<uint8_t> back;
        // Starts true so that the false below must come from the read.
        bool ok = true;
        IOBase::ReadBinary(f.binary, back, ok);
        EXPECT_FALSE(ok) << checksum;
        EXPECT_EQ(back, Bytes("123")) << checksum;
    }
}

// Two equal buffers are enciphered one after the other and must come out equal. If the cipher
// carried its state over from the first call, the second result would differ, and a blob could be
// read back only in the order of writing. Both directions work in place and keep the length.
TEST(XmlBlob, EveryEncipherStartsFromTheInitialState)
{
    std::vector<uint8_t> plain = Bytes("channel identity 0123456789");
    std::vector<uint8_t> a = plain, b = plain;
    ASSERT_EQ(IOBase::Encipher(a.data(), a.size()), 0);
    ASSERT_EQ(IOBase::Encipher(b.data(), b.size()), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, plain);
    ASSERT_EQ(IOBase::Decipher(a.data(), a.size()), 0);
    EXPECT_EQ(a, plain);
}

// The checksum is computed over the bytes as they stand in the file, after scrambling. A reader
// can therefore verify a blob before deciphering it, and code that computed the sum over the plain
// bytes would reject each scrambled blob.
TEST(XmlBlob, ScrambledBlobChecksumCoversTheStoredBytes)
{
    BlobFixture f;
    std::vector<uint8_t> plain = Bytes("123456789");
    IOBase::WriteBinary(f.binary, plain.data(), plain.size(), true);
    EXPECT_EQ(f.Data().AttrRawText("Encrypted"), "true");
    std::vector<uint8_t> stored;
    // The text is still plain hex when the blob is scrambled; decoding it gives the scrambled
    // bytes, not the original ones.
    ASSERT_TRUE(IOBase::HexToBytes(f.Data().RawText(), stored));
    EXPECT_NE(stored, plain);
    uint32_t crc = 0;
    ASSERT_EQ(IOBase::ComputeCrc32(stored.data(), stored.size(), crc), 0);
    EXPECT_EQ(f.Data().GetChecksum(), IOBase::ChecksumText(crc));

    std::vector<uint8_t> back;
    bool ok = false;
    // No flag says that the blob is scrambled; the read takes that from the Encrypted attribute.
    IOBase::ReadBinary(f.binary, back, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, plain);
}

// An absent attribute isn't treated as false and isn't reported through the flag either: the
// conversion error passes through ReadBinary, so callers have to be ready for an exception as well
// as for a false flag.
TEST(XmlBlob, AbsentEncryptedAttributeReachesTheCaller)
{
    BlobFixture f;
    f.Data().SetRawText("3132");
    f.Data().SetChecksum("00000000");
    std::vector<uint8_t> back;
    bool ok = false;
    EXPECT_THROW(IOBase::ReadBinary(f.binary, back, ok), EXMLConvertError);
}

// Gives each test its own folder and a message box recorder that lives as long as the test.
// LoadText overwrites the same file each time, so a test can load several texts in turn, with the
// same document or a new one.
class XmlLoad : public ::testing::Test {
protected:
    std::filesystem::path dir = hxrtest::MakeTempDir("xmlload");
    std::filesystem::path file = dir / "doc.kvwksp";
    MessageBoxRecorder boxes;

    uint16_t LoadText(TestDocument &doc, std::string_view text)
    {
        WriteFile(file, text);
        doc.SetFileName(file);
        return doc.Load();
    }
    // The document holds nothing but the declaration of a new one.
    static bool IsNewDocument(TestDocument &doc)
    {
        // A new document has a declaration and no root element yet, so any leftover FileRoot from
        // a failed load makes this comparison fail.
        return doc.Document().SaveToString() == "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    }
};

TEST_F(XmlLoad, MissingFileGives11WithoutMessage)
{
    TestDocument doc;
    doc.SetFileName(dir / "absent.kvwksp");
    // A missing file has a status of its own, apart from the 514 of an unreadable one, and the
    // caller is left to decide whether the user hears of it.
    EXPECT_EQ(doc.Load(), 11);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(IsNewDocument(doc));
}

TEST_F(XmlLoad, HeaderIsReadIntoTheRecord)
{
    TestDocument doc;
    ASSERT_EQ(LoadText(doc, HeaderDocument("1.0.0.0")), 0);
    KVFileHeader h;
    doc.GetHeader(h);
    EXPECT_EQ(h.Title, "Run 7");
    EXPECT_EQ(h.Notes, "Second gear");
    EXPECT_EQ(h.FileType, 3);
    EXPECT_EQ(h.Info.Version, 1);
    // The true and false texts of the file become 1 and 0 in the record.
    EXPECT_EQ(h.Info.Private, 1);
    EXPECT_EQ(h.Info.Prerelease, 0);
    EXPECT_STREQ(h.Info.CompanyName, "Velmora Research Inc.");
    EXPECT_STREQ(h.Info.FileVersion, "1.0.0.0");
    EXPECT_STREQ(h.Info.Comments, "none");
    EXPECT_EQ(h.Info.LastWriteTime.wYear, 2024);
    EXPECT_EQ(h.Info.LastWriteTime.wDayOfWeek, 5);
    EXPECT_EQ(h.Info.LastWriteTime.wMilliseconds, 250);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(XmlLoad, VersionTextAloneDecides)
{
    {
        TestDocument doc;
        EXPECT_EQ(LoadText(doc, HeaderDocument("1.0.0.1", "1,0,0,0")), 519);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "The version of the file you are trying to open does not match the interface version.");
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].type, MB_OK);
        EXPECT_TRUE(IsNewDocument(doc));
    }
    {
        TestDocument doc;
        EXPECT_EQ(LoadText(doc, HeaderDocument("1.0.0.0", "2,0,0,0")), 0);
        // The recorder is shared by both blocks, so the count of one is still the box from the
        // first load and the second added none.
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

TEST_F(XmlLoad, UnreadableDocumentsGive514AndLeaveANewDocument)
{
    // The faults arise at different depths: some texts aren't well-formed XML, others parse but
    // have the wrong root element or a header value that is missing or can't be converted. In the
    // encoding case the lone byte E9 isn't a valid UTF-8 sequence. They all have to end in the
    // same status.
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"no FileType", HeaderDocument("1.0.0.0", "1,0,0,0", "false", "", "", false)},
        {"Prerelease neither true nor false", HeaderDocument("1.0.0.0", "1,0,0,0", "maybe")},
        {"version number not a number", HeaderDocument("1.0.0.0", "1,x,0,0")},
        {"not XML", "this is not XML"},
        {"empty file", ""},
        {"unclosed element", "<?xml version=\"1.0\"?><FileRoot><Header>"},
        {"other root element", "<?xml version=\"1.0\"?><Workspace><Header/></Workspace>"},
        {"not UTF-8", HeaderDocument("1.0.0.0", "1,0,0,0", "false", "", "<Name>Caf\xE9</Name>")},
        {"DOCTYPE", "<?xml version=\"1.0\"?>\n<!DOCTYPE FileRoot [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n" +
                        HeaderDocument("1.0.0.0").substr(39)},
    };
    for (const Case &c : cases) {
        // A new object per case, so that an earlier failure can't be what leaves the document
        // empty.
        TestDocument doc;
        EXPECT_EQ(LoadText(doc, c.text), 514) << c.what;
        EXPECT_TRUE(IsNewDocument(doc)) << c.what;
    }
    // Unlike a version mismatch, status 514 shows no box of its own.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(XmlLoad, FailedLoadLeavesNoHalfReadHeader)
{
    // Used to keep the title, notes and type read before the failing flag.
    TestDocument doc;
    // The title, notes and type come before the bad Prerelease flag and can be read, so this input
    // would expose a header filled in step by step and not cleared on failure.
    EXPECT_EQ(LoadText(doc, HeaderDocument("1.0.0.0", "1,0,0,0", "maybe")), 514);
    KVFileHeader h;
    doc.GetHeader(h);
    EXPECT_EQ(h.Title, "");
    EXPECT_EQ(h.FileType, 0);
    EXPECT_STREQ(h.Info.FileVersion, "");

    // A version mismatch leaves no header that callers could take as valid either.
    EXPECT_EQ(LoadText(doc, HeaderDocument("1.0.0.1")), 519);
    doc.GetHeader(h);
    EXPECT_EQ(h.Title, "");
    EXPECT_STREQ(h.Info.FileVersion, "");
}

// Text that is too long is shortened and isn't an error: 100 characters of company name come back
// as 63 and 200 of comments as 127, which leaves room for the terminating zero in buffers of 64
// and 128.
TEST_F(XmlLoad, OriginalFilenameIsIgnoredAndOverlongTextsAreCut)
{
    std::string text =
        HeaderDocument("1.0.0.0", "1,0,0,0", "false", "<OriginalFilename>hxr.exe</OriginalFilename>");
    // The counts 25 and, below, 21 are the lengths of the replaced texts and have to change with
    // them.
    text.replace(text.find("<Comments>none</Comments>"), 25, "<Comments>" + std::string(200, 'C') + "</Comments>");
    text.replace(text.find("Velmora Research Inc."), 21, std::string(100, 'N'));
    TestDocument doc;
    ASSERT_EQ(LoadText(doc, text), 0);
    KVFileHeader h;
    doc.GetHeader(h);
    EXPECT_STREQ(h.Info.OriginalFilename, "");
    EXPECT_EQ(std::string(h.Info.CompanyName), std::string(63, 'N'));
    EXPECT_EQ(std::string(h.Info.Comments), std::string(127, 'C'));
}

TEST_F(XmlLoad, EmptyHeaderTextKeepsTheFieldAsItWas)
{
    TestDocument doc;
    // Set before the load, to show that a successful load writes over the record field by field
    // and doesn't clear it first. An empty element is skipped, so reusing a document object can
    // carry an old text over; a failed load, in contrast, empties the header.
    std::strcpy(doc.Header().Info.ProductName, "kept");
    std::string text = HeaderDocument("1.0.0.0");
    text.replace(text.find("<ProductName>HXR</ProductName>"), 30, "<ProductName/>");
    ASSERT_EQ(LoadText(doc, text), 0);
    KVFileHeader h;
    doc.GetHeader(h);
    EXPECT_STREQ(h.Info.ProductName, "kept");
}

TEST(XmlSave, NewDocumentIsWrittenWithDeclarationIndentAndHeaderLast)
{
    std::filesystem::path file = hxrtest::MakeTempDir("xmlsave") / "out.kvgauge";
    TestDocument doc;
    doc.New();
    doc.SetFileName(file);
    XMLNode root = doc.Document().RootElement("FileRoot");
    // Added before Save, which appends the header behind the children already present; that is why
    // Name comes first in the expected text.
    root.SetChildText("Name", "Panel");
    ASSERT_EQ(doc.Save(), 0);

    // The three time stamps are all zero in a new header, so one block of text serves for each of
    // them.
    std::string time = "        <Year>0</Year>\n        <Month>0</Month>\n        <DayOfWeek>0</DayOfWeek>\n"
                       "        <Day>0</Day>\n        <Hour>0</Hour>\n        <Minute>0</Minute>\n"
                       "        <Second>0</Second>\n        <Milliseconds>0</Milliseconds>\n";
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<FileRoot>\n"
                           "  <Name>Panel</Name>\n"
                           "  <Header>\n"
                           "    <Title />\n"
                           "    <Notes />\n"
                           "    <FileType>0</FileType>\n"
                           "    <Info>\n"
                           "      <Version>1</Version>\n"
                           "      <Major>0</Major>\n"
                           "      <Minor>0</Minor>\n"
                           "      <Build>0</Build>\n"
                           "      <Prerelease>false</Prerelease>\n"
                           "      <Special>false</Special>\n"
                           "      <Private>false</Private>\n"
                           "      <Debug>false</Debug>\n"
                           "      <CompanyName />\n"
                           "      <LegalCopyright />\n"
                           "      <LegalTrademarks />\n"
                           "      <InternalName />\n"
                           "      <FileVersion>1.0.0.0</FileVersion>\n"
                           "      <FileDescription />\n"
                           "      <ProductName />\n"
                           "      <ProductVersion />\n"
                           "      <Comments />\n"
                           "      <CreationTime>\n" +
                           time +
                           "      </CreationTime>\n"
                           "      <LastAccessTime>\n" +
                           time +
                           "      </LastAccessTime>\n"
                           "      <LastWriteTime>\n" +
                           time +
                           "      </LastWriteTime>\n"
                           "    </Info>\n"
                           "  </Header>\n"
                           "</FileRoot>\n";
    // Compares the whole file, so indentation, the form of empty elements such as <Title /> and
    // the final line break are part of what is fixed here.
    EXPECT_EQ(ReadFile(file), expected);
}

TEST(XmlSave, HeaderRoundTripsThroughAFile)
{
    std::filesystem::path file = hxrtest::MakeTempDir("xmlsave") / "round.kvwksp";
    TestDocument out;
    out.New();
    out.SetFileName(file);
    // Header texts are held in code page 1252 and converted on the way out: E9 becomes C3 A9 and
    // AE becomes C2 AE. Loading converts them back to single bytes.
    out.Header().Title = "Caf\xE9 \xAE run"; // code page 1252
    out.Header().Notes = "a < b & c";
    out.Header().FileType = 7;
    out.Header().Info.Debug = 1;
    std::strcpy(out.Header().Info.Comments, "note");
    // Filled in so that its absence from the file shows the field being left out on purpose and
    // not for being empty.
    std::strcpy(out.Header().Info.OriginalFilename, "never.written");
    out.Header().Info.CreationTime.wYear = 2026;
    ASSERT_EQ(out.Save(), 0);
    std::string text = ReadFile(file);
    EXPECT_NE(text.find("Caf\xC3\xA9 \xC2\xAE run"), std::string::npos) << "texts are UTF-8 in the file";
    EXPECT_EQ(text.find("OriginalFilename"), std::string::npos);

    // A second object, so the values compared below can come from the file alone.
    TestDocument in;
    in.SetFileName(file);
    ASSERT_EQ(in.Load(), 0);
    KVFileHeader h;
    in.GetHeader(h);
    EXPECT_EQ(h.Title, "Caf\xE9 \xAE run");
    EXPECT_EQ(h.Notes, "a < b & c");
    EXPECT_EQ(h.FileType, 7);
    EXPECT_EQ(h.Info.Debug, 1);
    EXPECT_STREQ(h.Info.Comments, "note");
    EXPECT_EQ(h.Info.CreationTime.wYear, 2026);
}

TEST(XmlSave, FailedSaveReportsAndKeepsThePreviousFile)
{
    std::filesystem::path dir = hxrtest::MakeTempDir("xmlsave");
    TestDocument doc;
    doc.New();
    doc.SetFileName(dir / "missing-folder" / "out.kvwksp");
    // The missing folder isn't created for the caller; the save fails with 515.
    EXPECT_EQ(doc.Save(), 515);

    // A directory in the way of the target: the save fails, nothing else changes.
    std::filesystem::create_directory(dir / "taken.kvwksp");
    doc.SetFileName(dir / "taken.kvwksp");
    EXPECT_EQ(doc.Save(), 515);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.kvwksp"));

    // A good save replaces the old file whole and leaves no temporary behind.
    WriteFile(dir / "old.kvwksp", "previous");
    doc.SetFileName(dir / "old.kvwksp");
    // The same document saves successfully after two failures, so a failed save leaves it usable.
    ASSERT_EQ(doc.Save(), 0);
    EXPECT_NE(ReadFile(dir / "old.kvwksp").find("<FileRoot>"), std::string::npos);
    int files = 0;
    // Counts regular files in the folder itself, where old.kvwksp should be the sole one. A
    // temporary file left by this save or by the failed attempt on taken.kvwksp would raise the
    // count; the directory of that name isn't counted.
    for (auto &e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST(XmlVersionMessage, OffTheUserInterfaceThreadTheBoxIsTracedNotShown)
{
    // Without a hook a real box would be modal; off the user-interface thread
    // it must neither block nor touch a widget.
    MessageBoxHook previous = SetMessageBoxHook({});
    TraceCapture trace;
    int answer = 0;
    std::thread worker([&] { answer = MessageBox(nullptr, "text", "Error", MB_OK); });
    // Joining before answer is read makes the worker's write visible here without a lock. If the
    // call waited for a user, the test would hang at this point.
    worker.join();
    // Puts the earlier hook back before the checks, so later tests don't run without one.
    SetMessageBoxHook(std::move(previous));
    // The caller gets the answer of a pressed OK button although no box appeared, so its code can
    // carry on as usual. The trace line keeps the caption and then the text.
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(trace.Contains("MessageBox not shown: Error: text"));
}
