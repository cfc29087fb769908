// The workspace reader and writer over plain stand-ins for windows and dock
// panels: the elements it writes (golden text from the schema's element
// order), the scaling of positions, and what it applies back.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/KVGUID.h"
#include "documents/IOTemplates.h"
#include "documents/TemplateForm.h"
#include "tests/documents/XmlTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace xmltest;

namespace {

// The tests drive IOTemplates from two sides: fakes go in through AddWindow and AddPanel and the
// serialised text is searched, or hand-written XML goes in through Loaded and ReadWindow,
// ReadPanel or ReadPanelData apply it to a fake. Setters on the window fake append to a call list,
// so both the final values and the order of application can be checked. GetScaleX has to run
// before ReadWindow when scaling is wanted, because the factor is kept inside the IOTemplates
// object. Validate is tested separately as a check made ahead of applying anything. The last test
// goes through Save and Load with a real file, including the version refusal.
KVGUID Guid(const char *text)
{
    KVGUID guid;
    guid.SetText(text);
    return guid;
}

constexpr const char *kGraph = "34AC6B9FCF77C343B743F0F63F1CB2D2";

// A window that records what is applied to it, in order.
struct FakeForm : IWorkspaceForm {
    // The defaults double as markers for "not applied": later tests expect left to stay 101 or top
    // to stay -7 when a read skips or stops. The odd 101 also exposes rounding, since 101 * 1.5 is
    // 151.5.
    std::string caption = "Graph";
    int32_t left = 101, top = -7, width = 300, height = 200;
    uint16_t state = 0;
    bool visible = false;
    bool docked = false;
    int32_t siteWidth = 0, siteHeight = 0;
    // Setters append here and getters do not, so an empty list proves that a read touched nothing.
    std::vector<std::string> calls;

    std::string Caption() const override { return caption; }
    void SetCaption(const std::string &c) override { caption = c, calls.push_back("caption"); }
    int32_t Left() const override { return left; }
    int32_t Top() const override { return top; }
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    void SetLeft(int32_t v) override { left = v, calls.push_back("left"); }
    void SetTop(int32_t v) override { top = v, calls.push_back("top"); }
    void SetWidth(int32_t v) override { width = v, calls.push_back("width"); }
    void SetHeight(int32_t v) override { height = v, calls.push_back("height"); }
    uint16_t WindowState() const override { return state; }
    // The number goes into the entry, so "state0" and "state2" can be told apart in the expected
    // sequence.
    void SetWindowState(uint16_t s) override { state = s, calls.push_back("state" + std::to_string(s)); }
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v, calls.push_back(v ? "show" : "hide"); }
    bool HasHostDockSite() const override { return docked; }
    int32_t HostDockSiteWidth() const override { return siteWidth; }
    int32_t HostDockSiteHeight() const override { return siteHeight; }
    // Both sizes arrive in one call and leave a single "site" entry.
    void SetHostDockSiteSize(int32_t w, int32_t h) override { siteWidth = w, siteHeight = h, calls.push_back("site"); }
};

struct FakePanel : IWorkspacePanel {
    std::string name = "LeftPanel";
    int32_t left = 0, top = 0, width = 180, height = 400;
    std::vector<uint8_t> layout{1, 2, 3};
    // Keeps every blob handed over, in order, so a test can tell one accepted layout from two. The
    // bounds setters leave no such trace; their last value is what counts.
    std::vector<std::vector<uint8_t>> loaded;

    std::string Name() const override { return name; }
    int32_t Left() const override { return left; }
    int32_t Top() const override { return top; }
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    void SetLeft(int32_t v) override { left = v; }
    void SetTop(int32_t v) override { top = v; }
    void SetWidth(int32_t v) override { width = v; }
    void SetHeight(int32_t v) override { height = v; }
    std::vector<uint8_t> SaveDockLayout() const override { return layout; }
    void LoadDockLayout(const std::vector<uint8_t> &bytes) override { loaded.push_back(bytes); }
};

// The document's text without the whitespace between elements.
std::string Compact(IOTemplates &io)
{
    // Whitespace is dropped just where it separates a closing bracket from an opening one, so
    // spaces inside names survive and the golden strings don't depend on indentation.
    return std::regex_replace(io.Document().SaveToString(), std::regex(">\\s+<"), "><");
}

// A workspace read from text, as a load finds it.
struct Loaded {
    IOTemplates io;
    explicit Loaded(const std::string &body)
    {
        // The file is parsed through the document itself and not through io.Load(), so a body
        // needs no Header element and no version check gets in the way.
        const std::filesystem::path file = hxrtest::MakeTempDir("workspace") / "w.kvwksp";
        WriteFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?><FileRoot>" + body + "</FileRoot>");
        std::string error;
        // A fatal ASSERT can't be used in a constructor because it returns a value-less result
        // from the function, so a parse failure is reported here and the test carries on.
        EXPECT_TRUE(io.Document().LoadFromFile(file, error)) << error;
    }
};

// Builds one window in the element order the writer uses. The name is fixed to Graph7, which
// differs from FakeForm's own caption, so a caption of Graph7 proves it came from the document.
// Arguments are inserted unescaped and must not contain markup.
std::string WindowXml(const char *guid, int x, int y, int w, int h, int state, const char *visible = "true",
                      const char *tabset = "")
{
    return std::string("<Window><Name>Graph7</Name><Visible>") + visible + "</Visible><Guid>" + guid +
           "</Guid><Tabset>" + tabset + "</Tabset><WindowState>" + std::to_string(state) +
           "</WindowState><Position><Corner><X>" + std::to_string(x) + "</X><Y>" + std::to_string(y) +
           "</Y></Corner><Width>" + std::to_string(w) + "</Width><Height>" + std::to_string(h) +
           "</Height></Position></Window>";
}

} // namespace

TEST(WorkspaceDocument, WriterPutsEveryElementInSchemaOrder)
{
    IOTemplates io;
    io.New();
    io.SetScreenResolution(1280, 1024);
    FakeForm main;
    // This caption must not reach the file: for the main window's GUID the writer substitutes a
    // fixed name, which is what the golden text below looks for.
    main.caption = "ignored";
    main.visible = true;
    // AddWindow returns the new window's zero-based index, so the next one gives 1. Gauge
    // templates are numbered on their own, hence the 0 for "Race" after two windows.
    EXPECT_EQ(io.AddWindow(main, Guid(IOTemplates::kMainWindowGUID), ""), 0);
    FakeForm graph;
    EXPECT_EQ(io.AddWindow(graph, Guid(kGraph), "RightDockTabSet"), 1);
    EXPECT_EQ(io.AddGaugeTemplate("Race"), 0);
    io.SetFormInFront("Graph");
    io.SetTabSetOrder("Gauges\r\nGraph\r\n");
    FakePanel panel;
    // With false the layout is stored as plain hex, which lets the golden text show both the bytes
    // 010203 and their checksum.
    io.AddPanel(panel, false);
    // The arguments run width, height, top, left, while the elements are written as Height, Width,
    // Top, Left. Four different values make a swapped pair show up.
    io.SetNonMaximizedMain(1000, 700, 20, 30);

    const std::string text = Compact(io);
    // The main window's fixed name, in UTF-8.
    EXPECT_NE(text.find("<Window><Name>Velmora\xC2\xAE: Halvexor</Name><Visible>true</Visible>"
                        "<Guid>658D7A0A702B0F498A0B2DECCD75B6C0</Guid><Tabset /><WindowState>0</WindowState>"),
              std::string::npos)
        << text;
    // A hidden window in a dock tab set is stored as shown.
    EXPECT_NE(text.find("<Window><Name>Graph</Name><Visible>true</Visible><Guid>34AC6B9FCF77C343B743F0F63F1CB2D2</Guid>"
                        "<Tabset>RightDockTabSet</Tabset><WindowState>0</WindowState><Position><Corner><X>101</X>"
                        "<Y>-7</Y></Corner><Width>300</Width><Height>200</Height></Position></Window>"),
              std::string::npos)
        << text;
    // CRC-32 of 01 02 03 is 0x55BC801D, stored least significant byte first.
    EXPECT_NE(text.find("<Panel><Name>LeftPanel</Name><Position><Corner><X>0</X><Y>0</Y></Corner><Width>180</Width>"
                        "<Height>400</Height></Position><PanelData><BinaryData Encrypted=\"false\" "
                        "Checksum=\"1D80BC55\">010203</BinaryData></PanelData></Panel>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<GaugeTemplates>Race</GaugeTemplates>"), std::string::npos);
    EXPECT_NE(text.find("<FormInFront>Graph</FormInFront>"), std::string::npos);
    EXPECT_NE(text.find("<ScreenResolution><X>1280</X><Y>1024</Y></ScreenResolution>"), std::string::npos);
    EXPECT_NE(text.find("<NonMaximizedMain><Height>700</Height><Width>1000</Width><Top>20</Top><Left>30</Left>"
                        "</NonMaximizedMain>"),
              std::string::npos)
        << text;

    // Without a dock tab set the window's own visibility is stored.
    FakeForm hidden;
    // The earlier Graph window was stored with Visible true, so a match on false can come from
    // this new entry alone.
    io.AddWindow(hidden, Guid(kGraph), "");
    EXPECT_NE(Compact(io).find("<Name>Graph</Name><Visible>false</Visible>"), std::string::npos);
}

// The factor is the current width divided by the stored one: 1920 / 1280 = 1.5, which turns a left
// of 101 into 151.5 and then 151. A stored resolution that is missing, zero or not a number falls
// back to 1.0, so neither a division by zero nor a conversion error gets out.
TEST(WorkspaceDocument, PositionsScaleByTheMainWindowsGrowthAndTruncate)
{
    struct Case {
        const char *resolution;
        int32_t currentWidth;
        float scale;
        int32_t left;
    };
    const Case cases[] = {
        {"<ScreenResolution><X>1280</X><Y>1024</Y></ScreenResolution>", 1920, 1.5f, 151},
        {"", 1920, 1.0f, 101},
        {"<ScreenResolution><X>0</X><Y>0</Y></ScreenResolution>", 1920, 1.0f, 101},
        {"<ScreenResolution><X>wide</X><Y></Y></ScreenResolution>", 1920, 1.0f, 101},
    };
    for (const Case &c : cases) {
        Loaded doc(std::string(c.resolution) + WindowXml(kGraph, 101, -7, 300, 200, 0));
        EXPECT_FLOAT_EQ(doc.io.GetScaleX(c.currentWidth), c.scale) << c.resolution;
        // The stored height is 1024 or unusable, so the vertical factor is 1.0 in every case and
        // top must come back as the unchanged -7.
        EXPECT_FLOAT_EQ(doc.io.GetScaleY(1024), 1.0f);
        FakeForm form;
        // Starts non-empty to prove that ReadWindow overwrites the output even when the stored tab
        // set is empty.
        std::string tabset = "x";
        doc.io.ReadWindow(0, form, tabset);
        EXPECT_EQ(form.left, c.left) << c.resolution;
        EXPECT_EQ(form.top, -7);
        EXPECT_EQ(tabset, "");
        EXPECT_EQ(form.caption, "Graph7");
    }
    Loaded scaled("<ScreenResolution><X>1280</X><Y>1024</Y></ScreenResolution>" +
                  WindowXml(kGraph, -7, 0, 300, 200, 0));
    // The result is dropped on purpose: the call is made for the factor it leaves behind, which
    // ReadWindow then uses without being given one.
    scaled.io.GetScaleX(1920);
    FakeForm form;
    std::string tabset;
    scaled.io.ReadWindow(0, form, tabset);
    // Rounding down would give -11, so the negative value tells truncation from floor. The width
    // goes through the same factor: 300 * 1.5 = 450.
    EXPECT_EQ(form.left, -10) << "-10.5 truncates toward zero";
    EXPECT_EQ(form.width, 450);
}

TEST(WorkspaceDocument, ReadWindowAppliesInOrderAndKeepsTheDockSiteSize)
{
    // Two windows that differ in their state alone, 0 against 2, so any difference in what is
    // applied comes from the state.
    Loaded doc(WindowXml(kGraph, 10, 20, 300, 200, 0, "true") + WindowXml(kGraph, 10, 20, 300, 200, 2, "true"));
    FakeForm normal;
    normal.state = 1;
    // A docked window with a site of 180 by 500, deliberately unlike the stored window size of 300
    // by 200, so a site resized to fit the window would be noticed.
    normal.docked = true;
    normal.siteWidth = 180;
    normal.siteHeight = 500;
    std::string tabset;
    doc.io.ReadWindow(0, normal, tabset);
    // The state is set before the bounds and again after them, then the window is shown. For this
    // docked window, width and height are then applied a second time and the site size comes last,
    // which puts back what the earlier steps may have changed. Reordering the reader's steps
    // breaks this comparison.
    const std::vector<std::string> expected{"caption", "state0", "left", "top", "width", "height",
                                            "state0", "show", "width", "height", "site"};
    EXPECT_EQ(normal.calls, expected);
    EXPECT_EQ(normal.siteWidth, 180);
    EXPECT_EQ(normal.siteHeight, 500);

    FakeForm maximised;
    // State 2 is the maximised one. The stored left is 10, so the fake's 101 shows that the
    // position was passed over while the state was still set.
    doc.io.ReadWindow(1, maximised, tabset);
    EXPECT_EQ(maximised.state, 2);
    EXPECT_EQ(maximised.left, 101) << "a maximised window's position is not applied";

    FakeForm untouched;
    // Index 2 is one past the last window and -1 lies before the first. Both must return quietly
    // without calling a setter.
    doc.io.ReadWindow(2, untouched, tabset);
    doc.io.ReadWindow(-1, untouched, tabset);
    EXPECT_TRUE(untouched.calls.empty());

    // A malformed child ends the read; what was applied stays.
    Loaded broken("<Window><Name>Half</Name><WindowState>0</WindowState><Position><Corner><X>5</X><Y>six</Y>"
                  "</Corner></Position></Window>");
    // Values are applied as they are read: X gives left 5, then "six" fails to convert and top
    // keeps its -7. The failure isn't thrown to the caller, and nothing is rolled back.
    FakeForm partly;
    broken.io.ReadWindow(0, partly, tabset);
    EXPECT_EQ(partly.caption, "Half");
    EXPECT_EQ(partly.left, 5);
    EXPECT_EQ(partly.top, -7);
}

// For the gauge view GUID the result counts GaugeTemplates entries, here 3, although just one
// Window carries that GUID. For other GUIDs the result holds positions in the window list, so the
// two graphs are at 0 and 2 with the gauge window between them. The meaning of an index therefore
// depends on the GUID asked for.
TEST(WorkspaceDocument, FindWindowsCountsGaugeEntriesAndMatchesOtherKindsByGuid)
{
    Loaded doc(WindowXml(kGraph, 0, 0, 1, 1, 0) + WindowXml(IOTemplates::kGaugeViewGUID, 0, 0, 1, 1, 0) +
               WindowXml(kGraph, 0, 0, 1, 1, 0) +
               "<GaugeTemplates>Race</GaugeTemplates><GaugeTemplates>Race</GaugeTemplates>"
               "<GaugeTemplates>Race</GaugeTemplates>");
    // One vector serves all three searches, which shows that old results are cleared, also when
    // nothing matches.
    std::vector<int> indexes;
    EXPECT_EQ(doc.io.FindWindows(Guid(IOTemplates::kGaugeViewGUID), indexes), 3);
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(doc.io.FindWindows(Guid(kGraph), indexes), 2);
    EXPECT_EQ(indexes, (std::vector<int>{0, 2}));
    EXPECT_EQ(doc.io.FindWindows(Guid("CEF4491665C96647A9A2D915DE1E675B"), indexes), 0);
    EXPECT_TRUE(indexes.empty());
    EXPECT_EQ(doc.io.GetGaugeTemplate(2), "Race");
    // An index past the last template gives an empty string, not an exception.
    EXPECT_EQ(doc.io.GetGaugeTemplate(3), "");
}

TEST(WorkspaceDocument, PanelLayoutsNeedTheirChecksumAndTheExactName)
{
    // Three panels with one difference each: this one is valid, the next has the same name but a
    // checksum that doesn't fit its bytes, and the third has a fitting checksum but a lower-case
    // name. Their widths 180, 220 and 5 reveal which item was applied.
    const std::string good = "<Panel><Name>LeftPanel</Name><Position><Corner><X>0</X><Y>0</Y></Corner><Width>180</Width>"
                             "<Height>400</Height></Position><PanelData><BinaryData Checksum=\"1D80BC55\" "
                             "Encrypted=\"false\">010203</BinaryData></PanelData></Panel>";
    const std::string bad = "<Panel><Name>LeftPanel</Name><Position><Corner><X>0</X><Y>0</Y></Corner><Width>220</Width>"
                            "<Height>410</Height></Position><PanelData><BinaryData Checksum=\"00000000\" "
                            "Encrypted=\"false\">0A0B</BinaryData></PanelData></Panel>";
    const std::string otherCase = "<Panel><Name>leftpanel</Name><Position><Corner><X>0</X><Y>0</Y></Corner><Width>5</Width>"
                                  "<Height>5</Height></Position><PanelData><BinaryData Checksum=\"1D80BC55\" "
                                  "Encrypted=\"false\">010203</BinaryData></PanelData></Panel>";
    {
        Loaded doc(good + bad + otherCase);
        FakePanel panel;
        // A width that no stored panel has, so any bounds applied by ReadPanelData would show.
        panel.width = 1;
        doc.io.ReadPanelData(panel);
        ASSERT_EQ(panel.loaded.size(), 1u) << "the mismatching blob is not applied";
        EXPECT_EQ(panel.loaded[0], (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(panel.width, 1) << "layout only";
        // ReadPanel looks at bounds and not at the blob, so the item with the bad checksum still
        // counts: 180 is set first and 220 replaces it. The lower-case name is passed over,
        // otherwise the width would end at 5.
        doc.io.ReadPanel(panel);
        EXPECT_EQ(panel.width, 220) << "bounds of every item of the name, the last one deciding";
        EXPECT_EQ(panel.height, 410);
        std::string problem;
        // ReadPanelData skips the bad blob silently; Validate is the place where the same blob is
        // reported as an error.
        EXPECT_EQ(doc.io.Validate(problem), IOBase::kUnreadable);
        EXPECT_NE(problem.find("checksum"), std::string::npos) << problem;
    }
    {
        Loaded doc(good);
        std::string problem;
        EXPECT_EQ(doc.io.Validate(problem), 0) << problem;
        EXPECT_TRUE(problem.empty());
    }
}

TEST(WorkspaceDocument, ScrambledPanelLayoutReadsBack)
{
    IOTemplates io;
    io.New();
    FakePanel panel;
    panel.layout = {0x48, 0x58, 0x50, 0x44, 0x01, 0x00, 0x00, 0x00};
    // With true the bytes are scrambled before they are stored. ReadPanelData below takes no such
    // flag, so it must learn from the stored element that the bytes need to be restored.
    io.AddPanel(panel, true);
    EXPECT_EQ(Compact(io).find("Encrypted=\"false\""), std::string::npos);
    FakePanel target;
    io.ReadPanelData(target);
    ASSERT_EQ(target.loaded.size(), 1u);
    EXPECT_EQ(target.loaded[0], panel.layout);
}

TEST(WorkspaceDocument, ValidateFindsEveryValueALoadWouldTripOver)
{
    // One fault per kind of value: a window state that doesn't fit in 16 bits (the largest is
    // 65535), a flag that is neither true nor false, and a blob without its Encrypted attribute
    // and with a checksum of one digit.
    const std::string cases[] = {
        WindowXml(kGraph, 0, 0, 1, 1, 9999999),
        "<Window><Name>x</Name><Visible>perhaps</Visible></Window>",
        "<Panel><Name>LeftPanel</Name><Position><Corner><X>0</X><Y>0</Y></Corner><Width>1</Width><Height>1</Height>"
        "</Position><PanelData><BinaryData Checksum=\"0\">01</BinaryData></PanelData></Panel>",
    };
    for (const std::string &body : cases) {
        Loaded doc(body);
        // Taken before the check, because the second body lacks most window elements and looking
        // them up must not add them to the document.
        const std::string before = doc.io.Document().SaveToString();
        std::string problem;
        EXPECT_EQ(doc.io.Validate(problem), IOBase::kUnreadable) << body;
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(doc.io.Document().SaveToString(), before) << "the check changes nothing";
    }
}

// A window's name becomes its view's caption and tab; one of a megabyte
// used to load and froze the start while its tab was measured.
TEST(WorkspaceDocument, AWindowNameLongerThanAFileNameIsRefused)
{
    const std::string window = WindowXml(kGraph, 0, 0, 1, 1, 0);
    // The limit is inclusive: 255 characters pass and 256 are refused. The megabyte case makes
    // sure that a very long name gets the same plain refusal.
    const struct {
        size_t length;
        uint16_t status;
    } cases[] = {{255, 0}, {256, IOBase::kUnreadable}, {size_t{1} << 20, IOBase::kUnreadable}};
    for (const auto &c : cases) {
        Loaded doc(std::regex_replace(window, std::regex("Graph7"), std::string(c.length, 'x')));
        std::string problem;
        EXPECT_EQ(doc.io.Validate(problem), c.status) << c.length;
        if (c.status != 0) {
            // The message counts windows from one, while ReadWindow and FindWindows count from
            // zero.
            EXPECT_NE(problem.find("window 1"), std::string::npos) << problem;
        }
    }
}

TEST(WorkspaceDocument, SavedWorkspaceLoadsWithItsVersion)
{
    const std::filesystem::path file = hxrtest::MakeTempDir("workspace") / "Race.kvwksp";
    {
        // The inner scope ends the writer's life before the file is read, so what is loaded below
        // can come from the file alone.
        IOTemplates io;
        io.New();
        io.SetFileName(file);
        FakeForm form;
        io.AddWindow(form, Guid(kGraph), "");
        ASSERT_EQ(io.Save(), 0);
    }
    IOTemplates io;
    io.SetFileName(file);
    ASSERT_EQ(io.Load(), 0);
    KVFileHeader header;
    io.GetHeader(header);
    // The test never set a version, so this value was put into the header by New or Save.
    EXPECT_STREQ(header.Info.FileVersion, "1.0.0.0");
    std::vector<int> indexes;
    EXPECT_EQ(io.FindWindows(Guid(kGraph), indexes), 1);
    std::string problem;
    EXPECT_EQ(io.Validate(problem), 0) << problem;

    // Another version is refused without the layer's own box: the main
    // window words that refusal.
    WriteFile(file, std::regex_replace(ReadFile(file), std::regex("1\\.0\\.0\\.0"), "1.0.0.1"));
    // Catches any message box raised from here on, so a box would fail the check below and not
    // block the run.
    MessageBoxRecorder boxes;
    IOTemplates other;
    other.SetFileName(file);
    EXPECT_EQ(other.Load(), IOBase::kVersionMismatch);
    EXPECT_TRUE(boxes.boxes.empty());
}
