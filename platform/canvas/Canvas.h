#pragma once

// The class library's canvas over QPainter on a QImage, with the pixel rules
// the drawing code relies on: MoveTo/LineTo leave the end point unpainted,
// rectangles, ellipses and pies exclude their right and bottom edges, styled
// one-pixel pens use the GDI patterns (dots 3 on 3 off), wider pens have round
// caps and joins, and text turns by the font's escapement. TPen and TBrush are
// the canvas's own state records, kept in this header with the canvas.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include "platform/gdi/GdiRegion.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Font.h"

class QPainter;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor, pmNotXor };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// A class-library rectangle: right and bottom edges excluded.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TRect &o) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

// Raster operations of BitBlt and the canvas's CopyMode.
constexpr unsigned SRCCOPY = 0x00CC0020;
constexpr unsigned SRCPAINT = 0x00EE0086;
constexpr unsigned SRCAND = 0x008800C6;
constexpr unsigned SRCINVERT = 0x00660046;
constexpr unsigned SRCERASE = 0x00440328;
constexpr unsigned NOTSRCCOPY = 0x00330008;
constexpr unsigned NOTSRCERASE = 0x001100A6;
constexpr unsigned MERGECOPY = 0x00C000CA;
constexpr unsigned MERGEPAINT = 0x00BB0226;
constexpr unsigned PATCOPY = 0x00F00021;
constexpr unsigned PATINVERT = 0x005A0049;
constexpr unsigned DSTINVERT = 0x00550009;
constexpr unsigned BLACKNESS = 0x00000042;
constexpr unsigned WHITENESS = 0x00FF0062;

class TCanvas {
public:
    // Draws on `image` (not owned; it must outlive the canvas and stay 32-bit).
    explicit TCanvas(QImage *image);
    // Draws through `painter` (not owned; active on its device for the
    // canvas's whole life). Each call leaves the painter's state as it was.
    explicit TCanvas(QPainter *painter);
    // No target yet: measures text, draws nothing until SetImage.
    explicit TCanvas(std::nullptr_t) : TCanvas(static_cast<QImage *>(nullptr)) {}
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;
    unsigned CopyMode = SRCCOPY;

    QImage *Image() const { return m_image; }
    void SetImage(QImage *image) { m_image = image; }
    // The painter a vector canvas draws through; null on an image.
    QPainter *Painter() const { return m_painter; }

    QPoint PenPos() const { return m_penPos; }
    // A styled pen's place in its dash pattern, counted in pixel steps from
    // the last MoveTo (which starts it at 0): where the next LineTo goes on.
    // For code that works out part of a line's pixels itself and draws the
    // rest through the canvas. The pattern repeats every kPenPatternCycle
    // steps; bit k of PenPatternMask is set when step k paints.
    static constexpr int kPenPatternCycle = 24;
    int PenStyleStep() const { return m_styleStep; }
    void SetPenStyleStep(int step) { m_styleStep = step; }
    static uint32_t PenPatternMask(TPenStyle style);
    void MoveTo(int x, int y);
    void LineTo(int x, int y); // the end point is not painted
    void Polyline(const std::vector<QPoint> &points);

    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect &r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect &r); // brush only
    // A solid FillRect of each rectangle in its own colour, in turn, through
    // one painter (a gradient's bands); the brush is left solid in the last
    // colour, as the fills one by one would leave it.
    struct ColourBand {
        TRect rect;
        TColor colour;
    };
    void FillBands(const std::vector<ColourBand> &bands);
    void FrameRect(const TRect &r); // one pixel in the brush colour
    void Ellipse(int left, int top, int right, int bottom);
    void RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    // Counter-clockwise on the screen from the ray through (x3, y3) to the ray through (x4, y4).
    void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Polygon(const std::vector<QPoint> &points, int fillMode = ALTERNATE);

    // Text is 8-bit (code page 1252). (x, y) is the top-left of the text cell
    // before rotation; the brush fills the cell unless its style is bsClear.
    // The pen position moves to (x + text width, y).
    void TextOut(int x, int y, const std::string &text);
    void TextOut(int x, int y, const QString &text);
    void TextOut(int x, int y, const char *text) { TextOut(x, y, std::string(text ? text : "")); }
    void TextRect(const TRect &r, int x, int y, const std::string &text);
    int TextWidth(const std::string &text) const;
    int TextHeight(const std::string &text) const;
    QSize TextExtent(const std::string &text) const;

    void Draw(int x, int y, const QImage &image); // with CopyMode
    void StretchDraw(const TRect &r, const QImage &image);
    void CopyRect(const TRect &dest, const TCanvas &source, const TRect &sourceRect);

    void FillRgn(const GdiRegion &region, TColor color);
    void FrameRgn(const GdiRegion &region, TColor color, int width, int height);

    TColor GetPixel(int x, int y) const; // clBlack outside the image (and on a painter)
    void SetPixel(int x, int y, TColor color);

    // Clipping (in image coordinates); every operation honours it.
    void SetClipRect(const TRect &r);
    void SetClipRegion(const GdiRegion &region);
    void ClearClip() { m_clip.reset(); }
    bool HasClip() const { return m_clip.has_value(); }
    QRegion ClipRegion() const;

private:
    friend void BitBlt(TCanvas &, int, int, int, int, const TCanvas &, int, int, unsigned);
    void Begin(QPainter &p, bool forPen) const;
    void PlotLine(int x0, int y0, int x1, int y1);
    void PlotPixel(int x, int y, uint32_t rgb);
    // The round rectangle drawn with the painter; RoundRect lays one drawn
    // the same way before from its stamp instead.
    void PaintRoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    // FillBands on the canvas's own 32-bit image without a clip.
    void FillBandsInPlace(const std::vector<ColourBand> &bands);
    // A pixel of the image combined with rgb as the pen's mode says.
    static void CombinePixel(uint32_t &px, uint32_t rgb, TPenMode mode);
    bool Visible(int x, int y) const;
    bool PenDrawsThin() const;
    void ShapeOutline(QPainter &p) const;
    bool Target() const { return m_image || m_painter; }
    void StrokeThinLine(int x0, int y0, int x1, int y1);
    friend class CanvasPaint;

    QImage *m_image;
    QPainter *m_painter = nullptr;
    QPoint m_penPos;
    int m_styleStep = 0; // position in the pen's dash pattern
    std::optional<QRegion> m_clip;
};

// Copies a w x h block from `source` at (sx, sy) to `dest` at (x, y) with a
// raster operation; the pattern is the destination canvas's brush colour.
void BitBlt(TCanvas &dest, int x, int y, int w, int h, const TCanvas &source, int sx, int sy, unsigned rop);
