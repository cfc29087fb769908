/*
 * Checks the XML layer from the bottom up: first how single texts, numbers and booleans are
 * converted, then the typed wrappers for workspaces, gauge layouts and run files that are built on
 * them. Tests parse a small literal document through Doc, or start from a new one, and compare
 * typed results with the raw text or the saved bytes. One rule runs through many of them: reading
 * an absent element or attribute creates it empty, so a text reads as "" while a number or boolean
 * throws. The order of the calls within a test can therefore matter, as a read may change the
 * document.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/IOBase.h"
#include "documents/RunFile8.h"
#include "documents/TemplateForm.h"
#include "documents/TemplateGauge.h"
#include "documents/XMLErrors.h"
#include "tests/documents/XmlTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace xmltest;

namespace {

// A parsed scratch document.
struct Doc {
    XMLDocument document;
    // An empty text gives a new document; other text is written to a file and loaded, so it passes
    // through the same parser as a real one. The load is checked with EXPECT because ASSERT
    // contains a return with a value and cannot be used in a constructor.
    explicit Doc(const std::string &text = "")
    {
        if (text.empty()) {
            document.New();
            return;
        }
        std::filesystem::path file = hxrtest::MakeTempDir("xmlschema") / "doc.xml";
        WriteFile(file, text);
        std::string error;
        EXPECT_TRUE(document.LoadFromFile(file, error)) << error;
    }
    // Works on a new document as well, where the root is made on request.
    XMLNode Root() { return document.RootElement("FileRoot"); }
};

} // namespace

// Two kinds of failure are kept apart. EXMLConvertError means the text does not fit the type, such
// as an empty text, a word, or a number out of range; EXMLNodeError means the element holds child
// elements and has no text value at all.
TEST(XmlValues, TypedGettersFailOnEmptyOrInvalidText)
{
    Doc d("<FileRoot><E></E><Sp> 42 </Sp><Neg>-1</Neg><Big>256</Big><Word>abc</Word><T>TRUE</T>"
          "<F>false</F><R>1.5e3</R><C>1,5</C><Kids><A/></Kids><I>-2147483648</I></FileRoot>");
    XMLNode r = d.Root();
    EXPECT_THROW(r.ChildU8("E"), EXMLConvertError);
    EXPECT_THROW(r.ChildBool("E"), EXMLConvertError);
    EXPECT_THROW(r.ChildF64("E"), EXMLConvertError);
    EXPECT_EQ(r.ChildText("E"), "");
    // Blanks around a number are ignored.
    EXPECT_EQ(r.ChildU32("Sp"), 42u);
    EXPECT_THROW(r.ChildU16("Neg"), EXMLConvertError);
    EXPECT_EQ(r.ChildI32("Neg"), -1);
    // The range belongs to the type asked for: 256 is one too many for 8 bits but fits 16, and -1
    // is refused by the unsigned getter while the signed one takes it.
    EXPECT_THROW(r.ChildU8("Big"), EXMLConvertError);
    EXPECT_EQ(r.ChildU16("Big"), 256);
    EXPECT_THROW(r.ChildI32("Word"), EXMLConvertError);
    EXPECT_THROW(r.ChildBool("Word"), EXMLConvertError);
    // Letter case does not matter in a boolean.
    EXPECT_TRUE(r.ChildBool("T"));
    EXPECT_FALSE(r.ChildBool("F"));
    EXPECT_DOUBLE_EQ(r.ChildF64("R"), 1500.0);
    EXPECT_THROW(r.ChildF64("C"), EXMLConvertError) << "the decimal separator is always '.'";
    EXPECT_THROW(r.ChildText("Kids"), EXMLNodeError);
    EXPECT_THROW(r.ChildU8("Kids"), EXMLNodeError);
    EXPECT_EQ(r.ChildI32("I"), INT32_MIN);
}

TEST(XmlValues, AbsentChildrenAndAttributesAreCreatedEmpty)
{
    Doc d;
    XMLNode r = d.Root();
    // FindChild just looks and must be asked first. ChildU32 then creates the missing element,
    // throws because its text is empty, and leaves the element behind for the second FindChild to
    // see.
    EXPECT_TRUE(r.FindChild("Missing").IsNull());
    EXPECT_THROW(r.ChildU32("Missing"), EXMLConvertError);
    EXPECT_FALSE(r.FindChild("Missing").IsNull());
    // Reading the attribute adds it to the element, so it turns up in the saved text.
    EXPECT_EQ(r.AttrText("Checksum"), "");
    EXPECT_NE(d.document.SaveToString().find("<FileRoot Checksum=\"\">"), std::string::npos);
}

// Reals are written with 15 significant digits and without trailing zeros. That hides the rounding
// of 0.1, but a float widened to double shows its own error: 0.1f becomes 0.100000001490116.
TEST(XmlValues, NumbersAreWrittenInTheirTextForms)
{
    Doc d;
    XMLNode r = d.Root();
    r.SetChildF64("Real", 0.1);
    r.SetChildF32("Single", 0.1f);
    r.SetChildF64("Third", 1.0 / 3.0);
    r.SetChildSigned("Signed", -7);
    r.SetChildUnsigned("Unsigned", 4294967295u);
    r.SetChildBool("Yes", true);
    EXPECT_EQ(r.Child("Real").RawText(), "0.1");
    EXPECT_EQ(r.Child("Single").RawText(), "0.100000001490116");
    EXPECT_EQ(r.Child("Third").RawText(), "0.333333333333333");
    EXPECT_EQ(r.Child("Signed").RawText(), "-7");
    EXPECT_EQ(r.Child("Unsigned").RawText(), "4294967295");
    EXPECT_EQ(r.Child("Yes").RawText(), "true");
    EXPECT_TRUE(r.ChildBool("Yes"));
}

namespace {

// True when the bytes are a well-formed XML 1.0 character stream as far as
// control characters go: none but tab, line feed and carriage return, and no
// character reference to another one.
bool OnlyXml10Characters(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // Taken as unsigned, since bytes from 0x80 on would be negative in a signed char and would
        // count as control characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (text.compare(i, 2, "&#") == 0) {
            size_t end = text.find(';', i);
            // A reference is decimal, as in "&#13;", or hexadecimal with an x, as in "&#x1F;". The
            // digits therefore start two or three characters after the "&" and end before the
            // semicolon.
            bool hex = i + 2 < text.size() && text[i + 2] == 'x';
            unsigned long code = std::stoul(text.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2)), nullptr, hex ? 16 : 10);
            if (code < 0x20 && code != '\t' && code != '\n' && code != '\r')
                return false;
        }
    }
    return true;
}

} // namespace

// XML 1.0 has no place for most control characters, so the writer moves them into a private range
// at U+E000 plus the code: 0x01 becomes U+E001, the bytes EE 80 81. A carriage return is written
// as "&#13;", because a parser turns a plain one into a line feed.
TEST(XmlValues, EveryTextCharacterSurvivesASaveAndLoad)
{
    std::string everyByte;
    // Starts at 1, so the zero byte is not part of the test.
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    struct Case {
        const char *what;
        std::string text;
        std::string written; // the element as the file holds it; empty: not checked
    } cases[] = {
        {"control character", "a\x01" "b", "<T>a\xEE\x80\x81" "b</T>"},
        {"last control character", "\x1F", "<T>\xEE\x80\x9F</T>"},
        {"carriage return and line feed", "line 1\r\nline 2", "<T>line 1&#13;\nline 2</T>"},
        {"carriage return alone", "\r", "<T>&#13;</T>"},
        {"blanks only", "   ", "<T>   </T>"},
        {"tab only", "\t", ""},
        {"blanks and line feed", " \n ", ""},
        {"surrounding blanks", "  x  ", "<T>  x  </T>"},
        {"every byte", everyByte, ""},
    };
    std::filesystem::path dir = hxrtest::MakeTempDir("xmltexts");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path file = dir / "texts.xml";
        {
            // The writing document ends with this block, so what is compared below can come just
            // from the file.
            XMLDocument out;
            out.New();
            XMLNode root = out.RootElement("FileRoot");
            root.SetChildText("T", c.text);
            // The same text also goes into an attribute, where a parser treats tabs and line ends
            // differently from element text.
            root.Child("A").SetAttrText("CheckSum", c.text);
            std::string error;
            ASSERT_TRUE(out.SaveToFile(file, error)) << error;
        }
        std::string saved = ReadFile(file);
        EXPECT_TRUE(OnlyXml10Characters(saved)) << saved;
        if (!c.written.empty()) {
            EXPECT_NE(saved.find(c.written), std::string::npos) << saved;
        }
        XMLDocument in;
        std::string error;
        ASSERT_TRUE(in.LoadFromFile(file, error)) << error;
        XMLNode root = in.DocumentElement();
        EXPECT_EQ(root.ChildText("T"), c.text);
        EXPECT_EQ(root.Child("A").AttrText("CheckSum"), c.text);
    }
}

TEST(XmlValues, ControlCharacterReferencesOfEarlierFilesStillRead)
{
    // Such references are not allowed in XML 1.0, yet the reader accepts them. U+E009 would stand
    // for a tab, but tabs are written as they are, so this character is not turned back and reads
    // as "?", like one without a match in the single-byte text.
    Doc d("<FileRoot><T>a&#01;b&#31;</T><U>\xEE\x80\x89</U></FileRoot>");
    EXPECT_EQ(d.Root().ChildText("T"), "a\x01" "b\x1F");
    EXPECT_EQ(d.Root().ChildText("U"), "?") << "U+E009 is no control character the writer keeps";
}

// Writes a workspace through the typed setters, looks at the bytes in the file, and reads it back
// through a second document that shares nothing with the first but the file name.
TEST(XmlWorkspace, RoundTripKeepsWindowsPanelsAndFixedIdentities)
{
    std::filesystem::path file = hxrtest::MakeTempDir("xmlws") / "lastWorkspace.kvwksp";
    // The zero byte in the middle shows that the data is handled by its length and not as a
    // terminated string.
    std::vector<uint8_t> layout = {0x01, 0x02, 0xFE, 0x00, 0x7F};
    {
        TestDocument out;
        out.New();
        out.SetFileName(file);
        TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(out.Document());
        root.GetScreenResolution().SetX(1280);
        root.GetScreenResolution().SetY(1024);
        TemplateForm::TXMLkvtWindow main = root.GetWindow().Add();
        main.SetName("Velmora\xAE: Halvexor");
        main.SetVisible(true);
        main.SetGuid("658D7A0A702B0F498A0B2DECCD75B6C0");
        main.SetTabset("");
        main.SetWindowState(2);
        main.GetPosition().GetCorner().SetX(-7);
        main.GetPosition().GetCorner().SetY(12);
        main.GetPosition().SetWidth(1200);
        main.GetPosition().SetHeight(900);
        TemplateForm::TXMLkvtWindow tool = root.GetWindow().Add();
        tool.SetName("File Manager");
        tool.SetVisible(true);
        tool.SetGuid("0123456789ABCDEF0123456789ABCDEF");
        tool.SetTabset("LeftTabSet");
        // Added twice on purpose: a list of texts keeps duplicates as separate items.
        root.GetGaugeTemplates().Add("Tuning");
        root.GetGaugeTemplates().Add("Tuning");
        root.SetFormInFront("Graph 1");
        root.SetTabSetOrder("Graph 1\r\nGauges 1\r\n");
        for (const char *name : {"LeftPanel", "RightPanel", "TopPanel", "BottomMainPanel", "BottomPanel"}) {
            TemplateForm::TXMLkvtPanel panel = root.GetPanel().Add();
            panel.SetName(name);
            panel.GetPosition().SetWidth(200);
            IOBase::WriteBinary(panel.GetPanelData(), layout.data(), layout.size());
        }
        root.GetNonMaximizedMain().SetHeight(700);
        root.GetNonMaximizedMain().SetWidth(1000);
        root.GetNonMaximizedMain().SetTop(20);
        root.GetNonMaximizedMain().SetLeft(30);
        ASSERT_EQ(out.Save(), 0);
    }
    std::string text = ReadFile(file);
    // The single byte AE in memory is stored as the UTF-8 pair C2 AE and comes back as one byte
    // below.
    EXPECT_NE(text.find("<Name>Velmora\xC2\xAE: Halvexor</Name>"), std::string::npos);
    // Here Encrypted stands before Checksum, while the generated run files have them the other way
    // round. A reader must not depend on the order of attributes.
    EXPECT_NE(text.find("<BinaryData Encrypted=\"false\" Checksum=\""), std::string::npos);
    EXPECT_LT(text.find("<NonMaximizedMain>"), text.find("<Header>")) << "the header comes last";

    TestDocument in;
    in.SetFileName(file);
    ASSERT_EQ(in.Load(), 0);
    TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(in.Document());
    EXPECT_EQ(root.GetScreenResolution().GetX(), 1280);
    ASSERT_EQ(root.GetWindow().GetCount(), 2);
    TemplateForm::TXMLkvtWindow main = root.GetWindow().GetItem(0);
    EXPECT_EQ(main.GetGuid(), "658D7A0A702B0F498A0B2DECCD75B6C0");
    EXPECT_EQ(main.GetName(), "Velmora\xAE: Halvexor");
    EXPECT_TRUE(main.GetVisible());
    EXPECT_EQ(main.GetWindowState(), 2);
    EXPECT_EQ(main.GetPosition().GetCorner().GetX(), -7);
    EXPECT_EQ(main.GetPosition().GetHeight(), 900);
    EXPECT_EQ(main.GetTabset(), "");
    EXPECT_EQ(root.GetWindow().GetItem(1).GetTabset(), "LeftTabSet");
    ASSERT_EQ(root.GetGaugeTemplates().GetCount(), 2);
    EXPECT_EQ(root.GetGaugeTemplates().GetItem(1), "Tuning");
    EXPECT_EQ(root.GetFormInFront(), "Graph 1");
    EXPECT_EQ(root.GetTabSetOrder(), "Graph 1\r\nGauges 1\r\n") << "line ends come back as they were written";
    ASSERT_EQ(root.GetPanel().GetCount(), 5);
    TemplateForm::TXMLkvtPanel bottom = root.GetPanel().GetItem(4);
    EXPECT_EQ(bottom.GetName(), "BottomPanel");
    std::vector<uint8_t> back;
    bool ok = false;
    // The data is returned through back, and ok tells whether it was read correctly, so both are
    // checked.
    IOBase::ReadBinary(bottom.GetPanelData(), back, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, layout);
    EXPECT_EQ(root.GetNonMaximizedMain().GetLeft(), 30);
    // Two windows give the indexes 0 and 1; one past the end throws and does not create an item.
    EXPECT_THROW(root.GetWindow().GetItem(2), EXMLListError);
}

TEST(XmlWorkspace, EmptyWorkspaceHasEmptyListsAndCreatesAbsentChildren)
{
    Doc d("<FileRoot><Header/></FileRoot>");
    TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(d.document);
    EXPECT_EQ(root.GetWindow().GetCount(), 0);
    EXPECT_EQ(root.GetPanel().GetCount(), 0);
    EXPECT_EQ(root.GetGaugeTemplates().GetCount(), 0);
    EXPECT_EQ(root.GetFormInFront(), "");
    // The wrapper for the missing element is handed out without complaint; it is the empty X that
    // fails to convert. The element itself has been created by then, as the next line shows.
    EXPECT_THROW(root.GetScreenResolution().GetX(), EXMLConvertError);
    EXPECT_FALSE(root.FindChild("ScreenResolution").IsNull());
}

// Indexes count the items of the list alone, although its items lie among other children of the
// same parent.
TEST(XmlWorkspace, ListInsertDeleteAndClear)
{
    Doc d;
    TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(d.document);
    TemplateForm::TXMLstringList templates = root.GetGaugeTemplates();
    templates.Add("b");
    root.SetFormInFront("front"); // a child of another name between the items
    templates.Add("d");
    // The items go from b, d to a, b, d, then c is put at 2 to give a, b, c, d. Inserting at 4,
    // equal to the count, appends e. An index beyond the count, such as 6 with five items, throws.
    templates.Insert(0, "a");
    templates.Insert(2, "c");
    templates.Insert(4, "e");
    ASSERT_EQ(templates.GetCount(), 5);
    std::string all;
    for (int i = 0; i < templates.GetCount(); ++i)
        all += templates.GetItem(i);
    EXPECT_EQ(all, "abcde");
    EXPECT_THROW(templates.Insert(6, "x"), EXMLListError);
    EXPECT_THROW(templates.GetItem(-1), EXMLListError);
    templates.Delete(1);
    EXPECT_EQ(templates.GetItem(1), "c");
    // Clearing removes the items of this list and leaves their sibling, FormInFront, in place.
    templates.Clear();
    EXPECT_EQ(templates.GetCount(), 0);
    EXPECT_EQ(root.GetFormInFront(), "front");
}

// Colours and font sizes are signed in the program but stored as unsigned 32-bit numbers. A
// negative value is written as 2^32 plus itself and has to come back negative.
TEST(XmlGaugeLayout, ColourAndFontEncodings)
{
    Doc d;
    TemplateGauge::TXMLFileRoot root = TemplateGauge::GetFileRoot(d.document);
    TemplateGauge::TXMLkvgEditorPanel panel = root.GetEditorPanel();
    // As an unsigned number this is 4294967296 - 16777201 = 4278190095, the text expected below.
    const int32_t clBtnFace = -16777201;
    panel.SetBackgroundColor(clBtnFace);
    panel.SetGripColor(0xFF0000);
    panel.SetShowTopToolbar(true);
    TemplateGauge::TXMLkvgFont font = root.GetGauge().Add().GetPrimaryTitle().GetFont();
    font.SetName("Arial");
    font.SetColor(0x0000FF);
    // Two style bits combined: 1 | 8 = 9.
    font.SetStyle(1 | 8);
    // -16 is stored as 4294967296 - 16 = 4294967280, and the cast after reading restores the sign.
    font.SetSize(static_cast<uint32_t>(-16));
    font.SetCharSet(1);

    EXPECT_EQ(panel.Child("BackgroundColor").RawText(), "4278190095");
    EXPECT_EQ(panel.Child("GripColor").RawText(), "16711680");
    EXPECT_EQ(panel.Child("ShowTopToolbar").RawText(), "true");
    EXPECT_EQ(font.Child("Color").RawText(), "255");
    EXPECT_EQ(font.Child("Style").RawText(), "9");
    EXPECT_EQ(font.Child("Size").RawText(), "4294967280");
    EXPECT_EQ(font.Child("CharSet").RawText(), "1");

    EXPECT_EQ(panel.GetBackgroundColor(), clBtnFace);
    EXPECT_EQ(panel.GetGripColor(), 0xFF0000);
    EXPECT_TRUE(panel.GetShowTopToolbar());
    EXPECT_EQ(static_cast<int32_t>(font.GetSize()), -16);
    EXPECT_EQ(font.GetStyle(), 9u);
}

// The Ranges elements are repeated directly under their parent without an element around them, and
// other fields stand between them. The list gathers the four by name, in document order, so index
// 2 is the one behind Min and Max.
TEST(XmlGaugeLayout, RangesAcrossOtherChildrenFormOneList)
{
    Doc d("<FileRoot><Gauge><MainExtras><Ranges><Range>1</Range></Ranges><Ranges><Range>2</Range></Ranges>"
          "<Min>0</Min><Max></Max><Ranges><Range>3</Range></Ranges><BorderSize>0.1</BorderSize>"
          "<Ranges><Range>4.5</Range><Color>4278190095</Color></Ranges></MainExtras>"
          "<PrimaryTitle><Title></Title></PrimaryTitle></Gauge><Gauge/></FileRoot>");
    TemplateGauge::TXMLFileRoot root = TemplateGauge::GetFileRoot(d.document);
    ASSERT_EQ(root.GetGauge().GetCount(), 2);
    TemplateGauge::TXMLkvgMainExtras extras = root.GetGauge().GetItem(0).GetMainExtras();
    TemplateGauge::TXMLkvgRangesList ranges = extras.GetRanges();
    ASSERT_EQ(ranges.GetCount(), 4);
    EXPECT_DOUBLE_EQ(ranges.GetItem(2).GetRange(), 3.0);
    EXPECT_DOUBLE_EQ(ranges.GetItem(3).GetRange(), 4.5);
    EXPECT_EQ(ranges.GetItem(3).GetColor(), -16777201);
    EXPECT_THROW(ranges.GetItem(4), EXMLListError);
    // Max is present but empty, which fails for a number just as an absent one would; the empty
    // Title is a valid text.
    EXPECT_THROW(extras.GetMax(), EXMLConvertError);
    EXPECT_EQ(root.GetGauge().GetItem(0).GetPrimaryTitle().GetTitle(), "");

    // A gauge without any kind element: every kind element reads as having no children.
    TemplateGauge::TXMLkvgGauge bare = root.GetGauge().GetItem(1);
    EXPECT_FALSE(bare.GetRoundExtras().HasChildElements());
    EXPECT_FALSE(bare.GetLEDExtras().HasChildElements());
    EXPECT_EQ(bare.GetTrendExtras().GetChannels().GetCount(), 0);
}

TEST(XmlGaugeLayout, ChannelIdentityFields)
{
    Doc d;
    TemplateGauge::TXMLFileRoot root = TemplateGauge::GetFileRoot(d.document);
    TemplateGauge::TXMLkvgChannels ch = root.GetGauge().Add().GetRoundExtras().GetChannels().Add();
    ch.SetChannelName("Drum Speed");
    ch.SetChanModuleID(8);
    ch.SetChanHardwareID("0102030405060708090A0B0C0D0E0F10");
    ch.SetChanTypeID(2);
    ch.SetChanIndex(1);
    // The setter takes a double, which holds the largest unsigned 32-bit number exactly. It has to
    // be written out in full, without a fraction or an exponent.
    ch.SetChanParamID(4294967295.0);
    EXPECT_EQ(ch.Child("ChanParamID").RawText(), "4294967295");
    // Reached again from the root by index, so the values come from the document and not from the
    // wrapper used for writing.
    TemplateGauge::TXMLkvgChannels back = root.GetGauge().GetItem(0).GetRoundExtras().GetChannels().GetItem(0);
    EXPECT_EQ(back.GetChanModuleID(), 8);
    EXPECT_EQ(back.GetChanHardwareID(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(static_cast<uint32_t>(back.GetChanParamID()), 4294967295u);
}

TEST(XmlRunFileSchema, ChannelsCountOnlyChannelChildrenInDocumentOrder)
{
    // Among the direct children of Channels, the Note and the Other element are skipped, and the
    // channel nested inside Other does not count. That leaves A, B and C at the indexes 0, 1 and
    // 2.
    Doc d("<FileRoot><LogInfo><TimeStart CheckSum=\"anything at all\">1000.5</TimeStart><TimeStop>2500</TimeStop>"
          "<Channels><Channel><Name>A</Name></Channel><Note>x</Note><Channel><Name>B</Name></Channel>"
          "<Other><Channel><Name>nested</Name></Channel></Other><Channel><Name>C</Name></Channel></Channels>"
          "<QuenvardRT/></LogInfo></FileRoot>");
    RunFile8::TXMLFileRoot root = RunFile8::GetFileRoot(d.document);
    RunFile8::TXMLLogInfo log = root.GetLogInfo();
    EXPECT_DOUBLE_EQ(log.GetTimeStart().GetValue(), 1000.5);
    EXPECT_DOUBLE_EQ(log.GetTimeStop().GetValue(), 2500.0);
    // The attribute is handed over as plain text; its content is not compared with the time.
    EXPECT_EQ(log.GetTimeStart().GetCheckSum(), "anything at all");
    RunFile8::TXMLChannels channels = log.GetChannels();
    ASSERT_EQ(channels.GetCount(), 3);
    EXPECT_EQ(channels.GetItem(0).GetName(), "A");
    EXPECT_EQ(channels.GetItem(1).GetName(), "B");
    EXPECT_EQ(channels.GetItem(2).GetName(), "C");
    // Lists under an element without children are empty, not an error.
    EXPECT_EQ(log.GetQuenvardRT().GetDrum().GetCount(), 0);
    EXPECT_EQ(log.GetQuenvardRT().GetAirfuel().GetCount(), 0);
    EXPECT_EQ(root.GetVehicleInfo().GetYear(), "") << "a missing VehicleInfo reads as empty texts";
    // Conditions is absent too, but pressure is a number, so the missing value throws where the
    // year above reads as an empty text.
    EXPECT_THROW(log.GetConditions().GetPressure(), EXMLConvertError);
}
