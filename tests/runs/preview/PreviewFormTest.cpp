/*
 * Runs the print preview form against a two-line graph and checks its layout, printing, run
 * information, stored arrangement, logos and zoom. SetUp fills the graph and pens; MakeForm hands
 * both to a new form, points its printer at a PDF in a temporary directory, collects its messages
 * and shows it. Tests then call the form's commands and read back widget geometry, registry values
 * or the PDF. Printed pages are judged by counting red and blue pixels, since the graph's lines
 * and the runs' text share those colours.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/registry/Registry.h"
#include "runs/preview/TFormSelectRunInfo.h"
#include "runs/preview/TPreviewForm.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A TColor keeps red in its lowest byte and blue in the third, the reverse of the usual RRGGBB
// notation, so 0x0000FF is red.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

std::string ReadAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pages of a PDF written by Qt: its page objects.
int PdfPageCount(const std::string &pdf)
{
    int n = 0;
    // The search text also matches the page tree's /Type /Pages, so the twelfth character decides.
    // Resuming one character further on cannot find the same match again.
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0)
            ++n;
    return n;
}

// The fixture owns what the form points to. graph and pens are declared before form and so
// destroyed after it, which keeps the form's pointers to them valid to the end.
class PreviewForm : public ::testing::Test {
protected:
    TAdvancedGraph graph;
    TPen pens[2];
    std::unique_ptr<TPreviewForm> form;
    std::filesystem::path dir = hxrtest::MakeTempDir("preview");
    // MakeForm gives this same key to each form it builds, so a second form within a test finds
    // what the first stored when it closed.
    std::string key = "\\Software\\Velmora Research Inc.\\HXR\\Print Preview Test";

    void SetUp() override
    {
        graph.resize(800, 600);
        // Over x = 0 to 50 the red line runs from 5 to 55 and the blue one from 5 to 30. Red is
        // added first, so it is Lines[0] and goes with pens[0], the pen of the first run.
        for (auto [colour, slope] : {std::pair{kRed, 1.0f}, std::pair{kBlue, 0.5f}}) {
            TLineData *line = graph.AddLine();
            line->Pen.Color = colour;
            line->Pen.Width = 2;
            for (int i = 0; i <= 50; ++i)
                line->AddPointData(static_cast<float>(i), slope * i + 5, 0);
            line->FindMinMax();
            graph.ShowLine(line->ID);
        }
        pens[0].Color = kRed;
        pens[1].Color = kBlue;
        pens[0].Width = pens[1].Width = 2;
    }

    void MakeForm()
    {
        form = std::make_unique<TPreviewForm>();
        for (int i = 0; i < 2; ++i) {
            form->RunNames.Add("run_00" + std::to_string(i + 1) + ".kvl");
            form->RunConditions.Add("Temp 21.0 C  Baro 29.92 inHg  Humidity 40 %  CF 1.000 SAE");
            form->RunTitles.Add("Stage " + std::to_string(i + 1) + " tune");
            form->RunNotes.Add("New plugs, 93 octane");
            form->RunMaxValues.Add("Max Power 412.3 hp @ 6450 rpm  Max Torque 398.1 lb-ft @ 4800 rpm");
            form->RunPens[i] = &pens[i];
        }
        form->Graph = &graph;
        // The key must be set before show(): the constructor has already run, so a stored
        // arrangement can only be picked up from here on.
        form->RegistryKey = key;
        form->Printer()->setOutputFormat(QPrinter::PdfFormat);
        form->Printer()->setOutputFileName(QString::fromStdString((dir / "out.pdf").string()));
        form->ShowMessage = [this](const QString &t, const QString &) { messages.push_back(t); };
        form->resize(900, 700);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    std::vector<QString> messages;
};

TEST_F(PreviewForm, FirstUseStacksLogoGraphAndRunInfoCentred)
{
    MakeForm();
    auto *page = form->PagePanels[0];
    // The page keeps the paper's aspect, centred in the scroll box.
    EXPECT_NEAR(static_cast<double>(page->width()) / page->height(), 5100.0 / 6600.0, 0.01);
    EXPECT_TRUE(form->Logo1Frame->isVisible());
    EXPECT_FALSE(form->Logo2Frame->isVisible());
    EXPECT_TRUE(form->GraphFrame->isVisible());
    EXPECT_LT(form->Logo1Frame->y(), form->GraphFrame->y());
    EXPECT_LE(form->GraphFrame->y() + form->GraphFrame->height(), form->RunInfoFrame->y());
    for (auto *f : {form->Logo1Frame, form->GraphFrame, form->RunInfoFrame})
        EXPECT_NEAR(f->x() + f->width() / 2.0, page->width() / 2.0, 1.0) << f->objectName().toStdString();
    hxrtest::SavePng(form->grab(), QStringLiteral("preview54.png"));
    // The graph's red line is drawn inside its frame.
    const QImage img = form->GraphFrame->grab().toImage();
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 80 && img.pixelColor(x, y).blue() < 80)
                ++red;
    EXPECT_GT(red, 20);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PreviewForm, PrintsOnePageOrTwoWithRunInfoOnPage2)
{
    MakeForm();
    form->PrintPages();
    const std::string pdf = ReadAll(dir / "out.pdf");
    ASSERT_GT(pdf.size(), 1000u);
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(PdfPageCount(pdf), 1);

    // The printed page shows the graph and the run information where the
    // preview placed them on the paper.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!pdftoppm.isEmpty()) {
        const QString base = QString::fromStdString((dir / "page").string());
        ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                               QStringLiteral("1"), QString::fromStdString((dir / "out.pdf").string()),
                                               base}),
                  0);
        QImage printed(base + QStringLiteral("-1.png"));
        ASSERT_FALSE(printed.isNull());
        hxrtest::SavePng(printed, QStringLiteral("preview54_printed.png"));
        const auto *page = form->PagePanels[0];
        // Counts matching pixels of the printed page inside a preview frame. fx and fy scale from
        // preview to print: with a page 300 wide and a print 510 wide, fx is 1.7 and a frame
        // starting at x = 40 is scanned from 68.
        auto count = [&](const QWidget *frame, auto pred) {
            const double fx = static_cast<double>(printed.width()) / page->width();
            const double fy = static_cast<double>(printed.height()) / page->height();
            int n = 0;
            const QRect g = frame->geometry();
            for (int y = static_cast<int>(g.top() * fy); y < static_cast<int>(g.bottom() * fy); ++y)
                for (int x = static_cast<int>(g.left() * fx); x < static_cast<int>(g.right() * fx); ++x)
                    if (pred(printed.pixelColor(x, y)))
                        ++n;
            return n;
        };
        auto reddish = [](QColor c) { return c.red() > 150 && c.green() < 120 && c.blue() < 120; };
        auto bluish = [](QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; };
        EXPECT_GT(count(form->GraphFrame, reddish), 10);
        EXPECT_GT(count(form->RunInfoFrame, reddish), 10); // the first run's text in its pen's colour
        EXPECT_GT(count(form->RunInfoFrame, bluish), 10);
        // Nothing of the graph lands in the run information's place.
        QWidget above(nullptr);
        // This widget is never shown; only its rectangle, the strip from the top of the page down
        // to the first logo, goes to count. If the logo starts at 0, the height becomes 1,
        // bottom() is 0 and the loop scans nothing.
        above.setGeometry(0, 0, page->width(), std::max(1, form->Logo1Frame->y()));
        EXPECT_EQ(count(&above, reddish), 0);
    }

    form->ShowNotesPage2Click();
    EXPECT_TRUE(form->Next->isEnabled());
    form->NextExecute();
    EXPECT_TRUE(form->PagePanels[1]->isVisible());
    EXPECT_FALSE(form->PagePanels[0]->isVisible());
    hxrtest::SavePng(form->grab(), QStringLiteral("preview54_page2.png"));
    std::filesystem::remove(dir / "out.pdf");
    form->PrintPages();
    EXPECT_EQ(PdfPageCount(ReadAll(dir / "out.pdf")), 2);

    // Back to page 1 from the menu: both page buttons go off.
    form->ShowNotesPage1Click();
    EXPECT_FALSE(form->Next->isEnabled());
    EXPECT_FALSE(form->Prev->isEnabled());
    EXPECT_TRUE(form->PagePanels[0]->isVisible());
}

TEST_F(PreviewForm, RunInfoLinesFollowTheSelection)
{
    MakeForm();
    QImage img(600, 400, QImage::Format_RGB32);
    QPainter p(&img);
    form->LineHeightRatio = 0.0125f;
    // L is the height of one text line in pixels. A page 388 high gives 388 * 0.0125 + 1 = 5.85,
    // cut to 5, so ten lines take 50.
    const int L = static_cast<int>(form->PagePanels[0]->height() * 0.0125f + 1);
    // Two runs with all parts on take five lines each: name, conditions, title, notes and maximum
    // values. With three switched off, name and conditions remain, two lines for each run.
    EXPECT_EQ(form->DrawRunInfo(p, img.rect(), false, 96), 10 * L);
    form->ShowRunInfoNotes = form->ShowRunInfoTitles = form->ShowRunInfoMaxValues = false;
    EXPECT_EQ(form->DrawRunInfo(p, img.rect(), false, 96), 4 * L);
    // A list shorter than the others bounds the runs; a missing pen draws black.
    form->RunNotes = TStringList();
    form->RunNotes.Add("only one");
    form->RunPens[0] = nullptr;
    // Notes are switched off at this point, yet their one-entry list still limits the drawing to
    // one run: two lines in place of four.
    EXPECT_EQ(form->DrawRunInfo(p, img.rect(), false, 96), 2 * L);
}

TEST_F(PreviewForm, SelectionDialogChangesFlagsAtOnce)
{
    MakeForm();
    TFormSelectRunInfo dialog(form.get());
    // The boxes are ticked before the handler is attached, so this setup does not call the form.
    dialog.CheckBoxShowNotes->setChecked(true);
    dialog.CheckBoxShowMax->setChecked(true);
    dialog.CheckBoxShowTitles->setChecked(true);
    dialog.OnSelectionChanged = [this](TFormSelectRunInfo *d) { return form->SelectionChanged(d); };
    dialog.show();
    hxrtest::SavePng(dialog.grab(), QStringLiteral("selectruninfo54.png"));
    EXPECT_TRUE(form->ShowRunInfoNotes);
    QTest::mouseClick(dialog.CheckBoxShowNotes, Qt::LeftButton, {}, QPoint(5, dialog.CheckBoxShowNotes->height() / 2));
    EXPECT_FALSE(dialog.CheckBoxShowNotes->isChecked());
    EXPECT_FALSE(form->ShowRunInfoNotes);
    // Rejecting the dialog undoes nothing, because each change was applied as it was made.
    dialog.reject();
    EXPECT_FALSE(form->ShowRunInfoNotes);
    EXPECT_TRUE(form->ShowRunInfoTitles);
}

TEST_F(PreviewForm, ArrangementSurvivesARestartAndDefaultsRestoreIt)
{
    MakeForm();
    form->GraphFrame->setGeometry(40, 150, 200, 120);
    // A frame placed by hand must be recorded with its panel: the panel rescales children from
    // recorded places, and a later resize would otherwise bring the old one back.
    form->PagePanels[0]->RefreshSizes(form->GraphFrame);
    form->ShowLogo2Click();
    form->ShowRunInfoTitles = false;
    const QRect graphBounds = form->GraphFrame->geometry();
    // Closing stores the arrangement. The next form is shown at the same 900 by 700 size, so the
    // rectangles can be compared pixel for pixel.
    form->close();
    form.reset();

    MakeForm();
    EXPECT_EQ(form->GraphFrame->geometry(), graphBounds);
    EXPECT_TRUE(form->Logo2Frame->isVisible());
    EXPECT_FALSE(form->ShowRunInfoTitles);

    form->RestoreDefaults1Click();
    EXPECT_FALSE(form->Logo2Frame->isVisible());
    EXPECT_NE(form->GraphFrame->geometry(), graphBounds);
    EXPECT_LT(form->Logo1Frame->y(), form->GraphFrame->y());
}

TEST_F(PreviewForm, LogoThatFailsToLoadIsNotRecorded)
{
    MakeForm();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the form tries to load it.
    std::ofstream(dir / "bad.bmp") << "not a picture";
    form->RunPictureDialog = [&](QString &name) {
        name = QString::fromStdString((dir / "bad.bmp").string());
        return true;
    };
    const QImage before = form->Logo1Bitmap;
    form->SetLogo1Click();
    // A failed load leaves both the name and the picture as they were and gives one message.
    EXPECT_TRUE(form->Logo1FileName.empty());
    EXPECT_EQ(form->Logo1Bitmap, before);
    EXPECT_EQ(messages.size(), 1u);
    QImage good(150, 100, QImage::Format_RGB32);
    good.fill(Qt::green);
    good.save(QString::fromStdString((dir / "good.png").string()));
    form->RunPictureDialog = [&](QString &name) {
        name = QString::fromStdString((dir / "good.png").string());
        return true;
    };
    form->SetLogo1Click();
    EXPECT_EQ(form->Logo1FileName, (dir / "good.png").string());
    EXPECT_EQ(form->Logo1Bitmap.size(), QSize(150, 100));
}

TEST_F(PreviewForm, PlaceFrameKeepsFramesOnThePrintableArea)
{
    MakeForm();
    form->PreviewPrintRect = TRect{10, 10, 300, 400};
    // Stored rectangles give left, top, right and bottom, expected ones x, y, width and height, in
    // an area from 10 to 300 across. A right edge at 295 snaps to 299, while one at 285 stays. A
    // left edge at -4 moves to 10, and a width of 5 grows to 10. A width of 500 is cut to 290, the
    // width of the area, and with its right edge at 299 the frame starts at 9.
    struct Case {
        TRect stored;
        QRect expect;
    } cases[] = {
        {{195, 20, 295, 60}, {199, 20, 100, 40}},
        {{185, 20, 285, 60}, {185, 20, 100, 40}},
        {{-4, 20, 96, 60}, {10, 20, 100, 40}},
        {{50, 20, 55, 60}, {50, 20, 10, 40}},
        {{0, 20, 500, 60}, {9, 20, 290, 40}},
    };
    for (const auto &c : cases) {
        form->PlaceFrame(form->GraphFrame, c.stored);
        EXPECT_EQ(form->GraphFrame->geometry(), c.expect) << c.stored.Left;
    }
}

TEST_F(PreviewForm, PageKeepsThePapersAspectCentredInTheScrollBox)
{
    MakeForm();
    // The tighter side of the box sets the scale. In 600 x 400 the height binds: 400 * 5100 / 6600
    // = 309 wide, and (600 - 309) / 2 = 145. In 300 x 800 the width binds: 300 * 6600 / 5100 = 388
    // high, and (800 - 388) / 2 = 206. Fractions are dropped.
    struct Case {
        QSize box;
        QRect page;
    } cases[] = {{{600, 400}, {145, 0, 309, 400}}, {{300, 800}, {0, 206, 300, 388}}};
    for (const auto &c : cases) {
        form->ScrollBox->setFixedSize(c.box);
        // The viewport gets its new size through events, so they must run before PageFitting. The
        // assertion rules out a border or scroll bar taking part of the box.
        QApplication::processEvents();
        ASSERT_EQ(form->ScrollBox->viewport()->size(), c.box);
        form->PageFitting();
        EXPECT_EQ(form->PagePanels[0]->geometry(), c.page);
    }
    form->ScrollBox->setFixedSize(600, 400);
    QApplication::processEvents();
    form->PageFitting();
    form->UpdatePrintRect();
    EXPECT_EQ(form->PreviewPrintRect.Left, 10); // ceil(150 * 309 / 5100)
}

TEST_F(PreviewForm, FrameGeometryCommands)
{
    MakeForm();
    form->PreviewPrintRect = TRect{10, 10, 170, 110};
    // The area is 160 x 100, so the height binds and a 150 x 100 picture keeps its size. The 10
    // spare pixels are split, giving x = 10 + 5.
    form->FitFrameToPicture(150, 100, form->GraphFrame);
    EXPECT_EQ(form->GraphFrame->geometry(), QRect(15, 10, 150, 100));

    // The aspect lock leaves a frame within 2 % of its picture and corrects one further off.
    form->GraphFrame->resize(203, 100); // 1.5 % wider than 2:1
    form->CorrectFrameAspect(200, 100, form->GraphFrame);
    EXPECT_EQ(form->GraphFrame->size(), QSize(203, 100));
    form->GraphFrame->resize(206, 100); // 3 %
    form->CorrectFrameAspect(200, 100, form->GraphFrame);
    EXPECT_EQ(form->GraphFrame->size(), QSize(200, 100));

    // Maximising the width stops 5 pixels before a frame on the right, and
    // spans the printable area without one.
    form->UpdatePrintRect();
    const TRect pr = form->PreviewPrintRect;
    form->Logo1Frame->hide();
    form->RunInfoFrame->hide();
    // The two frames share rows: the graph covers Top + 20 to Top + 60 and the logo Top + 10 to
    // Top + 90, so the logo stands in the way. The others are hidden because a hidden frame is no
    // obstacle, as the second call shows once the logo is hidden too.
    form->GraphFrame->setGeometry(pr.Left + 20, pr.Top + 20, 60, 40);
    form->Logo2Frame->setGeometry(pr.Left + 200, pr.Top + 10, 50, 80);
    form->Logo2Frame->show();
    form->MenuFrame = form->GraphFrame;
    form->ActionMaxFrameWidthExecute();
    EXPECT_EQ(form->GraphFrame->x(), pr.Left + 1);
    EXPECT_EQ(form->GraphFrame->x() + form->GraphFrame->width(), pr.Left + 200 - 5);
    form->Logo2Frame->hide();
    form->ActionMaxFrameWidthExecute();
    EXPECT_EQ(form->GraphFrame->x() + form->GraphFrame->width(), pr.Right - 1);
    form->MenuFrame = nullptr;
    form->ActionCenterFrameExecute(); // no frame: nothing happens
}

TEST_F(PreviewForm, NotesPageIsStoredOnlyWhenChosenByTheMenu)
{
    MakeForm();
    form->close();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, false));
        // A plain close stores the arrangement without Show Notes. Once the menu command has been
        // used, close adds it with the page number as its value.
        EXPECT_FALSE(reg.ValueExists("Show Notes"));
        EXPECT_TRUE(reg.ValueExists("PGraphRect"));
        EXPECT_EQ(reg.ReadBinary("PGraphRect").size(), 16u);
        EXPECT_EQ(reg.ReadBinary("WP").size(), 44u);
    }
    form.reset();
    MakeForm();
    form->ShowNotesPage2Click();
    form->close();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadInteger("Show Notes"), 2);
}

} // namespace

// On a machine without printers the preview used to say "No printer is
// installed…" and close. It now opens on the PDF writer, zooms, and prints to
// the PDF file the user names.
TEST_F(PreviewForm, WithoutPrintersThePreviewOpensZoomsAndPrintsToANamedPdf)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // MakeForm is not used here because it selects the PDF format and a file name itself; this
    // form has to arrive at PDF output on its own.
    form = std::make_unique<TPreviewForm>();
    for (int i = 0; i < 2; ++i) {
        form->RunNames.Add("run_00" + std::to_string(i + 1) + ".kvl");
        form->RunTitles.Add("Stage " + std::to_string(i + 1) + " tune");
        form->RunPens[i] = &pens[i];
    }
    form->Graph = &graph;
    // A key of its own keeps arrangements stored under the shared key out of this test.
    form->RegistryKey = key + " Without Printers";
    form->ShowMessage = [this](const QString &t, const QString &) { messages.push_back(t); };
    form->resize(900, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::processEvents();
    // The text after << is evaluated only if the check fails, and then messages holds at least one
    // entry, so front() is valid.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Printer()->outputFormat(), QPrinter::PdfFormat);

    // The whole page shows at first; zooming in enables zooming out.
    const QSize fitted = form->PagePanels[0]->size();
    EXPECT_LE(fitted.height(), form->ScrollBox->viewport()->height());
    EXPECT_FALSE(form->ZoomOut->isEnabled());
    form->ZoomIn->trigger();
    EXPECT_TRUE(form->ZoomOut->isEnabled());
    EXPECT_GT(form->PagePanels[0]->height(), fitted.height() * 14 / 10);
    // One step back gives the exact fitted size again, and ZoomOut goes off there because the view
    // zooms out no further than the whole page.
    form->ZoomOut->trigger();
    EXPECT_FALSE(form->ZoomOut->isEnabled());
    EXPECT_EQ(form->PagePanels[0]->size(), fitted);

    const std::filesystem::path pdf = dir / "named.pdf";
    form->RunPrintDialog = [&](QPrinter *printer) {
        printer->setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    };
    form->PrintNow->trigger();
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    const std::string bytes = ReadAll(pdf);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(PdfPageCount(bytes), 1);

    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        return;
    const char *pictures = std::getenv("HXR_TEST_PNG_DIR");
    const QString base = QString::fromStdString(((pictures ? std::filesystem::path(pictures) : dir) / "printed_without_printers").string());
    // With -singlefile the picture is named exactly base.png, without the page number that makes
    // it -1.png when the option is absent.
    ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                           QStringLiteral("-singlefile"), QString::fromStdString(pdf.string()), base}),
              0);
    const QImage printed(base + QStringLiteral(".png"));
    ASSERT_FALSE(printed.isNull());
    int red = 0;
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x) {
            const QColor c = printed.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_GT(red, 20) << "the graph's red line is on the printed page";
}

TEST_F(PreviewForm, TheWholeGraphIsPrintedAsLinesAndTextNotAsAPicture)
{
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdfimages.isEmpty() || pdftoppm.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "poppler's pdfimages, pdftoppm and pdftotext are needed";
    // The texts and the cursor are set before the form prints the graph. At x = 30 the red line
    // stands at 30 + 5 = 35, which is the 35.00 looked for in the page's text.
    graph.Lines[0]->KeyText = "Power 1";
    graph.Lines[1]->KeyText = "Torque 1";
    graph.SetMainTitle("Velmora Research");
    graph.SetXAxisButtonText("RPM");
    graph.SetShowCursor(true);
    graph.SetCursorVal(30);
    MakeForm();
    form->PrintPages();
    const QString pdf = QString::fromStdString((dir / "out.pdf").string());
    ASSERT_GT(ReadAll(dir / "out.pdf").size(), 1000u);

    auto reddish = [](QColor c) { return c.red() > 150 && c.green() < 120 && c.blue() < 120; };
    auto bluish = [](QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; };
    auto count = [](const QImage &image, auto pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (pred(image.pixelColor(x, y)))
                    ++n;
        return n;
    };

    // The pictures the page holds, as they were put there: only the logos,
    // none of the graph's frame (its panes, texts and axes) nor its lines.
    const QString images = QString::fromStdString((dir / "image").string());
    // pdfimages extracts the embedded pictures under names beginning with image. The directory
    // also holds the PDF, so the loop passes over names without that prefix.
    ASSERT_EQ(QProcess::execute(pdfimages, {QStringLiteral("-png"), pdf, images}), 0);
    int pictures = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("image", 0) != 0)
            continue;
        const QImage candidate(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(candidate.isNull());
        ++pictures;
        EXPECT_TRUE(candidate.size() == form->Logo1Bitmap.size() || candidate.size() == form->Logo2Bitmap.size())
            << "a picture other than a logo: " << candidate.width() << " x " << candidate.height();
        EXPECT_EQ(count(candidate, reddish), 0);
    }
    EXPECT_LE(pictures, 2) << "the two logos at most";

    // The graph's texts are text on the page: titles, axis labels, captions,
    // keys and the cursor's readouts.
    const QString textFile = QString::fromStdString((dir / "page.txt").string());
    ASSERT_EQ(QProcess::execute(pdftotext, {QStringLiteral("-layout"), pdf, textFile}), 0);
    const std::string text = ReadAll(dir / "page.txt");
    for (const char *expected : {"Velmora Research", "RPM", "Power 1", "Torque 1", "40", "50", "X = 30.00", "35.00"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

    // The printed page shows both lines, drawn as lines over the graph's frame.
    const QString base = QString::fromStdString((dir / "lines").string());
    ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                           QStringLiteral("-singlefile"), pdf, base}),
              0);
    const QImage printed(base + QStringLiteral(".png"));
    ASSERT_FALSE(printed.isNull());
    hxrtest::SavePng(printed, QStringLiteral("preview_vector_lines.png"));
    const auto *page = form->PagePanels[0];
    const double fx = static_cast<double>(printed.width()) / page->width();
    const double fy = static_cast<double>(printed.height()) / page->height();
    const QRect g = form->GraphFrame->geometry();
    const QImage graphPart = printed.copy(QRect(QPoint(static_cast<int>(g.left() * fx), static_cast<int>(g.top() * fy)),
                                                QPoint(static_cast<int>(g.right() * fx), static_cast<int>(g.bottom() * fy))));
    EXPECT_GT(count(graphPart, reddish), 100);
    EXPECT_GT(count(graphPart, bluish), 100);
    // Red on the whole page minus red in the graph must equal red from the graph's bottom edge
    // down, which leaves none above or beside it. The copied rectangle reaches past the end of the
    // image; QImage fills that part with zero pixels, which reddish does not count.
    EXPECT_EQ(count(printed, reddish) - count(graphPart, reddish),
              count(printed.copy(QRect(0, static_cast<int>(g.bottom() * fy), printed.width(), printed.height())), reddish))
        << "the red outside the graph is only the run information's text below it";
}
