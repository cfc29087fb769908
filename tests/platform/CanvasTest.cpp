#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Canvas.h"
#include "platform/text/Text.h"

namespace {

constexpr TColor kBackground = 0x00204060;

// A canvas on a fresh image filled with the background colour.
struct Surface {
    explicit Surface(int w = 60, int h = 60) : bitmap(w, h)
    {
        bitmap.Canvas().Brush.Color = kBackground;
        bitmap.Canvas().FillRect(Rect(0, 0, w, h));
    }
    TCanvas &c() { return bitmap.Canvas(); }
    TColor at(int x, int y) { return bitmap.Canvas().GetPixel(x, y); }
    // Bounding box of every pixel that is not background.
    QRect painted()
    {
        QRect box;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                if (at(x, y) != kBackground)
                    box = box.united(QRect(x, y, 1, 1));
        return box;
    }
    TBitmap bitmap;
};

} // namespace

TEST(TCanvas, RectangleExcludesRightAndBottomEdges)
{
    Surface s;
    s.c().Pen.Color = clBlack;
    s.c().Brush.Color = clWhite;
    s.c().Rectangle(2, 2, 6, 5);
    EXPECT_EQ(s.painted(), QRect(QPoint(2, 2), QPoint(5, 4)));
    EXPECT_EQ(s.at(5, 4), clBlack); // the outline ends on the last included pixel
    EXPECT_EQ(s.at(3, 3), clWhite);
    EXPECT_EQ(s.at(6, 3), kBackground);
    EXPECT_EQ(s.at(3, 5), kBackground);

    Surface f;
    f.c().Brush.Color = clWhite;
    f.c().FillRect(Rect(10, 10, 13, 12));
    EXPECT_EQ(f.painted(), QRect(10, 10, 3, 2));
}

TEST(TCanvas, LineToLeavesItsEndPointUnpainted)
{
    Surface s;
    s.c().Pen.Color = clRed;
    s.c().MoveTo(0, 0);
    s.c().LineTo(5, 0);
    s.c().LineTo(5, 5);
    EXPECT_EQ(s.painted(), QRect(QPoint(0, 0), QPoint(5, 4)));
    EXPECT_EQ(s.at(4, 0), clRed);
    EXPECT_EQ(s.at(5, 0), clRed); // the start of the second line
    EXPECT_EQ(s.at(5, 5), kBackground);
    EXPECT_EQ(s.c().PenPos(), QPoint(5, 5));
}

TEST(TCanvas, DottedPenIsThreeOnThreeOff)
{
    Surface s;
    s.c().Pen.Style = psDot;
    s.c().Pen.Color = clWhite;
    s.c().MoveTo(0, 10);
    s.c().LineTo(20, 10);
    std::string pattern;
    for (int x = 0; x < 20; ++x)
        pattern += s.at(x, 10) == clWhite ? '#' : '.';
    EXPECT_EQ(pattern, "###...###...###...##");
}

TEST(TCanvas, WidePenHasRoundCapsReachingPastTheEndPoint)
{
    Surface s;
    s.c().Pen.Width = 7;
    s.c().Pen.Color = clWhite;
    s.c().MoveTo(20, 20);
    s.c().LineTo(40, 20);
    EXPECT_EQ(s.at(30, 17), clWhite);
    EXPECT_EQ(s.at(30, 23), clWhite);
    EXPECT_EQ(s.at(30, 25), kBackground);
    EXPECT_EQ(s.at(42, 20), clWhite); // the cap covers the end point and beyond
    EXPECT_EQ(s.at(17, 20), clWhite);
    EXPECT_EQ(s.at(43, 23), kBackground); // a round cap, not a square one
}

TEST(TCanvas, PieRunsCounterClockwiseFromTheFirstRay)
{
    Surface s;
    s.c().Pen.Style = psClear;
    s.c().Brush.Color = clWhite;
    // From three o'clock to twelve o'clock: the upper right quarter.
    s.c().Pie(0, 0, 40, 40, 40, 20, 20, 0);
    EXPECT_EQ(s.at(28, 12), clWhite);
    EXPECT_EQ(s.at(12, 12), kBackground);
    EXPECT_EQ(s.at(28, 28), kBackground);
    EXPECT_EQ(s.at(12, 28), kBackground);
}

TEST(TCanvas, PieOnAnEllipseEndsOnTheRaysThroughItsPoints)
{
    // A flat ellipse 120 x 40 about (60, 20); the pie from the ray through
    // (120, 40) (down and right, 18.4 degrees below the horizontal) round over
    // the top to the ray through (0, 40). Angles taken as the ellipse's parameter instead
    // of the rays used to leave a wide wedge on either side.
    Surface s(120, 41);
    s.c().Pen.Style = psClear;
    s.c().Brush.Color = clWhite;
    s.c().Pie(0, 0, 120, 40, 120, 40, 0, 40); // the upper part, through twelve o'clock
    EXPECT_EQ(s.at(60, 3), clWhite);
    EXPECT_EQ(s.at(20, 28), clWhite);          // just above the left ray (y 33 at x 20)
    EXPECT_EQ(s.at(20, 36), kBackground);      // below it
    EXPECT_EQ(s.at(100, 28), clWhite);
    EXPECT_EQ(s.at(60, 36), kBackground);
}

TEST(TCanvas, RotatedTextRunsUpwardsFromItsOrigin)
{
    Surface flat(200, 200), turned(200, 200);
    for (Surface *s : {&flat, &turned}) {
        s->c().Font.SetHeight(-16);
        s->c().Font.SetColor(clWhite);
        s->c().Brush.Style = bsClear;
    }
    flat.c().TextOut(20, 20, std::string("HHHHHH"));
    turned.c().Font.SetOrientation(900);
    turned.c().TextOut(100, 150, std::string("HHHHHH"));
    const QRect a = flat.painted(), b = turned.painted();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_GT(a.width(), a.height());
    EXPECT_GT(b.height(), b.width());
    // Turned by 90 degrees counter-clockwise about (100, 150): above the origin, to its right.
    EXPECT_LE(b.bottom(), 150);
    EXPECT_GE(b.left(), 100);
    EXPECT_NEAR(b.height(), a.width(), 2);
    EXPECT_LE(b.right(), 100 + flat.c().TextHeight("H"));
}

TEST(TCanvas, NotXorPenDrawnTwiceRestoresThePicture)
{
    Surface s;
    s.c().Pen.Mode = pmNotXor;
    s.c().Pen.Color = clBlack;
    s.c().MoveTo(5, 5);
    s.c().LineTo(30, 30);
    const TColor once = s.at(10, 10);
    EXPECT_EQ(once, RGBColor(0x9F, 0xBF, 0xDF)); // not (background xor black)
    s.c().MoveTo(5, 5);
    s.c().LineTo(30, 30);
    EXPECT_TRUE(s.painted().isEmpty());
}

TEST(TCanvas, BitBltMaskOperationsCombinePictures)
{
    // The picture-through-a-mask sequence: AND a white-on-black picture mask, then OR the picture.
    Surface dest(20, 20);
    TBitmap mask(20, 20);
    mask.Canvas().Brush.Color = clWhite;
    mask.Canvas().FillRect(Rect(0, 0, 20, 20));
    mask.Canvas().Brush.Color = clBlack;
    mask.Canvas().FillRect(Rect(5, 5, 15, 15));
    TBitmap picture(20, 20);
    picture.Canvas().Brush.Color = clBlack;
    picture.Canvas().FillRect(Rect(0, 0, 20, 20));
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(5, 5, 15, 15));
    BitBlt(dest.c(), 0, 0, 20, 20, mask.Canvas(), 0, 0, SRCAND);
    BitBlt(dest.c(), 0, 0, 20, 20, picture.Canvas(), 0, 0, SRCPAINT);
    EXPECT_EQ(dest.at(2, 2), kBackground);
    EXPECT_EQ(dest.at(10, 10), clRed);
    BitBlt(dest.c(), 0, 0, 1, 1, picture.Canvas(), 0, 0, DSTINVERT);
    EXPECT_EQ(dest.at(0, 0), 0xFFFFFF & ~kBackground);
}

TEST(TCanvas, ClipRegionLimitsEveryOperation)
{
    Surface s;
    s.c().SetClipRegion(GdiRegion::Rect(10, 10, 20, 20));
    s.c().Brush.Color = clWhite;
    s.c().FillRect(Rect(0, 0, 60, 60));
    s.c().MoveTo(0, 15);
    s.c().LineTo(60, 15);
    EXPECT_EQ(s.painted(), QRect(10, 10, 10, 10));
    s.c().ClearClip();
    s.c().FillRgn(GdiRegion::Ellipse(30, 30, 50, 50), clRed);
    EXPECT_EQ(s.at(40, 40), clRed);
    EXPECT_EQ(s.at(31, 31), kBackground);
}

#include "platform/gdi/TMetafile.h"

TEST(TMetafile, DrawsOnlyWhatWasRecorded)
{
    TMetafile meta(30, 30);
    {
        TMetafileCanvas mc(meta);
        mc.Brush.Color = clRed;
        mc.FillRect(Rect(10, 10, 20, 20));
        mc.Pen.Color = clWhite;
        mc.MoveTo(0, 0);
        mc.LineTo(5, 0);
    }
    Surface s(40, 40);
    meta.DrawOn(s.c(), 5, 5);
    EXPECT_EQ(s.at(15, 15), clRed);
    EXPECT_EQ(s.at(5, 5), clWhite);
    EXPECT_EQ(s.at(10, 10), kBackground); // unrecorded pixels leave the canvas as it was
    EXPECT_EQ(s.painted(), QRect(QPoint(5, 5), QPoint(24, 24)));
}

TEST(TCanvas, FrameRgnOutlinesTheRegionInside)
{
    Surface s;
    s.c().FrameRgn(GdiRegion::Rect(10, 10, 30, 20), clWhite, 2, 1);
    EXPECT_EQ(s.at(10, 15), clWhite);
    EXPECT_EQ(s.at(11, 15), clWhite);
    EXPECT_EQ(s.at(12, 15), kBackground);
    EXPECT_EQ(s.at(20, 10), clWhite);
    EXPECT_EQ(s.at(20, 11), kBackground);
    EXPECT_EQ(s.at(29, 19), clWhite);
    EXPECT_EQ(s.painted(), QRect(10, 10, 20, 10));
}

TEST(TCanvas, EllipseAndRoundRectStayInsideTheirExclusiveBox)
{
    Surface s;
    s.c().Brush.Color = clWhite;
    s.c().Ellipse(10, 10, 21, 31);
    EXPECT_EQ(s.painted(), QRect(QPoint(10, 10), QPoint(20, 30)));
    Surface r;
    r.c().Brush.Color = clWhite;
    r.c().RoundRect(5, 5, 25, 15, 6, 6);
    EXPECT_EQ(r.painted(), QRect(QPoint(5, 5), QPoint(24, 14)));
    EXPECT_EQ(r.at(5, 5), kBackground); // the corner is rounded off
    Surface p;
    p.c().Brush.Color = clWhite;
    p.c().Pie(0, 0, 41, 41, 20, 40, 20, 40); // equal rays: the whole ellipse
    EXPECT_EQ(p.painted(), QRect(QPoint(0, 0), QPoint(40, 40)));
}

// A one-pixel line that reaches far outside the bitmap (a trend fed a value
// far off its scale) paints exactly the pixels the whole line would, and only
// the part that can be seen is walked.
TEST(TCanvas, LinesFarOutsideTheBitmapPaintTheSamePixels)
{
    struct Line {
        int x0, y0, x1, y1;
        TPenStyle style;
    };
    const Line lines[] = {
        {-500, -200, 300, 420, psSolid}, {590, -590, -590, 590, psSolid}, {30, 30, 599, 31, psDash},
        {-599, 10, 599, 50, psDashDot},  {20, -599, 25, 599, psDot},       {59, 59, -400, -123, psSolid},
        {10, 10, 10, 599, psDashDotDot}, {-599, -599, -10, -10, psSolid},
    };
    constexpr int kOffset = 600; // the large surface holds every line whole
    for (const Line &l : lines) {
        Surface small;
        Surface large(1200, 1200);
        for (Surface *s : {&small, &large}) {
            const int o = s == &large ? kOffset : 0;
            s->c().Pen.Color = clWhite;
            s->c().Pen.Style = l.style;
            s->c().MoveTo(l.x0 + o, l.y0 + o);
            s->c().LineTo(l.x1 + o, l.y1 + o);
        }
        int differ = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                differ += small.at(x, y) != large.at(x + kOffset, y + kOffset);
        EXPECT_EQ(differ, 0) << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1;
    }

    // Two thousand million pixels long: only the part inside is walked.
    Surface s;
    s.c().Pen.Color = clWhite;
    s.c().MoveTo(10, 10);
    s.c().LineTo(20, 1000000000);
    s.c().LineTo(30, -1000000000);
    EXPECT_EQ(s.at(10, 10), clWhite);
    EXPECT_EQ(s.painted().top(), 0);
    EXPECT_EQ(s.painted().bottom(), 59);
}

TEST(TCanvas, WidePolylinePaintsWhatItsSegmentsPaint)
{
    const std::vector<QPoint> pts = {{5, 5}, {40, 12}, {42, 30}, {10, 38}, {11, 39}};
    QImage whole(50, 50, QImage::Format_RGB32), parts(50, 50, QImage::Format_RGB32);
    whole.fill(Qt::white);
    parts.fill(Qt::white);
    TCanvas a(&whole), b(&parts);
    a.Pen.Width = b.Pen.Width = 2;
    a.Pen.Color = b.Pen.Color = clRed;
    a.Polyline(pts);
    b.MoveTo(pts[0].x(), pts[0].y());
    for (size_t i = 1; i < pts.size(); ++i)
        b.LineTo(pts[i].x(), pts[i].y());
    int differ = 0, painted = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            differ += whole.pixel(x, y) != parts.pixel(x, y);
            painted += parts.pixel(x, y) != qRgb(255, 255, 255);
        }
    EXPECT_GT(painted, 100);
    EXPECT_LE(differ, 6); // at most a pixel or two at each join
}

// Through a painter (here one on an image, standing for a printer) the
// canvas draws the same shapes in the same places as on its own image: the
// one-pixel lines over the pixels the image's walk paints, the dotted pen in
// its pattern, rectangles without their right and bottom edges, the clip
// honoured, text at its cell; and the painter's own state comes back as it was.
TEST(TCanvas, ThroughAPainterItDrawsWhatItDrawsOnItsImage)
{
    auto draw = [](TCanvas &c) {
        c.Brush.Color = kBackground;
        c.FillRect(Rect(0, 0, 80, 60));
        c.Pen = TPen{clBlack};
        c.MoveTo(5, 10);
        c.LineTo(70, 10);
        c.MoveTo(60, 50);
        c.LineTo(60, 12); // upwards: the start pixel painted, the end one not
        c.Pen = TPen{clRed, 1, psDot};
        c.MoveTo(5, 20);
        c.LineTo(50, 20);
        c.Pen = TPen{clBlue};
        c.Brush = TBrush{clYellow};
        c.Rectangle(10, 30, 30, 45);
        c.SetClipRect(Rect(0, 0, 40, 60));
        c.Brush = TBrush{clLime};
        c.FillRect(Rect(35, 50, 70, 55)); // half outside the clip
        c.ClearClip();
    };
    Surface own(80, 60);
    draw(own.c());

    QImage target(80, 60, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setPen(QPen(Qt::green));
    const QTransform before = painter.transform();
    {
        TCanvas through(&painter);
        EXPECT_EQ(through.Painter(), &painter);
        EXPECT_EQ(through.Image(), nullptr);
        draw(through);
    }
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    EXPECT_EQ(painter.transform(), before);
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    int differ = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            differ += target.pixel(x, y) != own.bitmap.Image().pixel(x, y);
    EXPECT_EQ(differ, 0);
}

// On a PDF the canvas's text stays text and its lines are lines: the page
// holds no picture, and its text reads back.
TEST(TCanvas, OnAPdfTextIsTextAndNothingIsAPicture)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("canvas.pdf"));
    {
        QPdfWriter pdf(file);
        QPainter painter(&pdf);
        painter.scale(10, 10);
        TCanvas c(&painter);
        c.Font.SetHeight(-12);
        c.Brush.Style = bsClear;
        c.TextOut(10, 10, "Max Power 101.99");
        c.Pen = TPen{clBlack, 1, psDot};
        c.MoveTo(10, 40);
        c.LineTo(300, 40);
        c.Pen = TPen{clRed, 3};
        c.MoveTo(10, 60);
        c.LineTo(300, 90);
        c.Brush = TBrush{clWhite};
        c.Ellipse(100, 100, 108, 108);
    }
    const QByteArray bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return;
    QProcess run;
    run.start(pdftotext, {file, QStringLiteral("-")});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_TRUE(run.readAllStandardOutput().contains("Max Power 101.99"));
}

namespace {

// A picture whose every pixel differs from its neighbours, so a fill that
// leaves a pixel out or writes one too many shows.
QImage Speckled(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) * 3 % 256));
    return image;
}

int DifferingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

} // namespace

// The bands of a gradient are written straight into a 32-bit picture
// without a clip, side by side ones laid on their first row and copied down.
// Each case must give, pixel for pixel, the picture the painter's fills of
// the same bands in turn give (the canvas over a painter on that picture).
TEST(TCanvas, BandsWrittenIntoThePictureAreThePaintersFills)
{
    struct Case {
        const char *what;
        std::vector<TCanvas::ColourBand> bands;
    };
    std::vector<TCanvas::ColourBand> columns, rows;
    for (int i = 0; i < 40; ++i) // reaching past the left and right edges, above and below
        columns.push_back({Rect(-6 + i * 2, -3, -4 + i * 2, 33), RGBColor(i * 6, 255 - i * 6, 90)});
    for (int i = 0; i < 20; ++i)
        rows.push_back({Rect(3, i * 2 - 4, 50, i * 2 - 2), RGBColor(20, i * 12, 200)});
    const std::vector<Case> cases = {
        {"columns over the same rows", columns},
        {"rows over the same columns", rows},
        {"columns with a gap and an empty one",
         {{Rect(2, 4, 9, 20), 0x112233}, {Rect(9, 4, 9, 20), 0x445566}, {Rect(15, 4, 30, 20), clBtnFace}}},
        {"overlapping bands over different rows",
         {{Rect(0, 0, 30, 10), 0x0000FF}, {Rect(10, 5, 45, 28), 0x00FF00}, {Rect(40, -5, 80, 3), 0xFF0000}}},
        {"overlapping bands over the same rows", {{Rect(0, 6, 30, 12), 0x0000FF}, {Rect(20, 6, 45, 12), 0x00FF00}}},
        {"bands outside the picture and turned ones",
         {{Rect(60, 0, 70, 10), 0x0000FF}, {Rect(20, 20, 10, 10), 0x00FF00}}},
    };
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32})
        for (const Case &c : cases) {
            QImage written = Speckled(48, 30, format), painted = written;
            TCanvas direct(&written);
            direct.FillBands(c.bands);
            {
                QPainter painter(&painted);
                TCanvas through(&painter);
                through.FillBands(c.bands);
            }
            EXPECT_EQ(DifferingPixels(written, painted), 0) << c.what << " in format " << format;
            EXPECT_EQ(direct.Brush.Color, c.bands.back().colour) << c.what;
            EXPECT_EQ(direct.Brush.Style, bsSolid) << c.what;
        }
}

// A round rectangle drawn again where it was drawn before is laid from the
// stamp of its pixels taken then. Whatever the pen, the brush and the
// picture under it, and whatever colours each call takes, it must be the
// painter's own shape, pixel for pixel, at the first call and every later one.
TEST(TCanvas, RoundRectsLaidAgainAreThePaintersShapes)
{
    struct Case {
        const char *what;
        TRect r;
        int ew, eh;
        TPen pen;
        TBrushStyle brush;
    };
    const std::vector<Case> cases = {
        {"thin solid pen and brush", Rect(3, 4, 50, 33), 10, 10, TPen{}, bsSolid},
        {"no brush", Rect(0, 0, 57, 41), 10, 10, TPen{}, bsClear},
        {"no pen", Rect(5, 5, 40, 30), 12, 6, TPen{clBlack, 1, psClear}, bsSolid},
        {"wide pen", Rect(6, 6, 45, 35), 16, 16, TPen{clBlack, 3}, bsSolid},
        {"dotted pen over a hatch", Rect(2, 3, 52, 38), 8, 8, TPen{clBlack, 1, psDot}, bsDiagCross},
        {"reaching past the edges", Rect(-8, 20, 70, 60), 10, 10, TPen{}, bsSolid},
    };
    const TColor colours[][2] = {{0x999999, 0x999999}, {clBlack, clWhite}, {0x123456, 0xABCDEF}};
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (const Case &c : cases)
            for (int call = 0; call < 3; ++call) {
                QImage laid = Speckled(57, 41, format), painted = laid;
                TCanvas direct(&laid);
                direct.Pen = c.pen;
                direct.Pen.Color = colours[call][0];
                direct.Brush = TBrush{colours[call][1], c.brush};
                direct.RoundRect(c.r.Left, c.r.Top, c.r.Right, c.r.Bottom, c.ew, c.eh);
                {
                    QPainter painter(&painted);
                    TCanvas through(&painter);
                    through.Pen = direct.Pen;
                    through.Brush = direct.Brush;
                    through.RoundRect(c.r.Left, c.r.Top, c.r.Right, c.r.Bottom, c.ew, c.eh);
                }
                EXPECT_EQ(DifferingPixels(laid, painted), 0) << c.what << ", call " << call << ", format " << format;
            }
}

// The canvas keeps its fonts' metrics and its texts' widths; what it keeps
// must be what the Qt font of the canvas's font measures at that moment,
// for each font and text (a change of the font's height or style is a
// different font), on this thread and on another, and the text drawn with
// it the painter's own.
TEST(TCanvas, KeptTextMeasuresAreTheFontsOwn)
{
    struct Face {
        const char *name;
        int height;
        TFontStyles style;
    };
    const Face faces[] = {{"Tahoma", -11, 0}, {"Tahoma", -11, fsBold}, {"Tahoma", -15, 0}, {"Arial", 16, fsItalic}};
    const std::string texts[] = {"", "007", "Time (Seconds)", "12.5", "Temp \xB0" "F"};
    auto fresh = [](const TFont &font, const std::string &text) {
        const QFontMetrics fm(font.ToQFont());
        return std::pair{fm.horizontalAdvance(FromCp1252(text)), fm.height()};
    };
    for (int round = 0; round < 2; ++round)
        for (const Face &f : faces) {
            TCanvas c(nullptr);
            c.Font.SetName(f.name);
            c.Font.SetHeight(f.height);
            c.Font.SetStyle(f.style);
            for (const std::string &text : texts) {
                const auto [width, height] = fresh(c.Font, text);
                EXPECT_EQ(c.TextWidth(text), width)
                    << f.name << " " << f.height << " " << f.style << " '" << text << "'";
                EXPECT_EQ(c.TextHeight(text), height) << f.name << " " << f.height;
            }
        }
    TCanvas c(nullptr);
    c.Font.SetHeight(-20);
    int elsewhere = 0;
    std::thread([&] {
        TCanvas there(nullptr);
        there.Font.SetHeight(-20);
        elsewhere = there.TextWidth("Time (Seconds)");
    }).join();
    EXPECT_EQ(elsewhere, c.TextWidth("Time (Seconds)"));

    // Drawn: the cell at (x, y), the baseline at the font's ascent.
    QImage drawn = Speckled(160, 40, QImage::Format_RGB32), straight = drawn;
    TCanvas on(&drawn);
    on.Font.SetHeight(-15);
    on.Font.SetColor(clNavy);
    on.Brush.Style = bsClear;
    for (int k = 0; k < 2; ++k)
        on.TextOut(4, 4 + 16 * k, std::string("Time (Seconds) 12.5"));
    EXPECT_EQ(on.PenPos(), QPoint(4 + fresh(on.Font, "Time (Seconds) 12.5").first, 20));
    {
        QPainter p(&straight);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const QFont font = on.Font.ToQFont();
        p.setFont(font);
        p.setPen(ToQColor(clNavy));
        for (int k = 0; k < 2; ++k)
            p.drawText(4, 4 + 16 * k + QFontMetrics(font).ascent(), QStringLiteral("Time (Seconds) 12.5"));
    }
    EXPECT_EQ(DifferingPixels(drawn, straight), 0);
}
