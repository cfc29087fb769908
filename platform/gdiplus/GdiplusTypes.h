/*
 * Defines the plain values that pass between callers and the Graphics class: colours, points,
 * rectangles, option enumerations and Status results. Color, the points and the rectangles convert
 * themselves to Qt's types, so drawing code can keep GDI+ values until it builds a path or calls
 * the painter. The int and float forms convert to the same Qt type, which lets one template serve
 * both. The start-up functions at the end keep a count that is separate from drawing.
 */
#pragma once

// The value types, enumerations and start-up of our GDI+ stand-in. Colours
// are ARGB (alpha in the top byte); angles are degrees clockwise on the
// screen from three o'clock, as GDI+ has them.

#include <cstdint>

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "platform/vcl/Color.h"

namespace Gdiplus {

using ARGB = uint32_t;
using REAL = float;
using BYTE = uint8_t;
using ULONG_PTR = uintptr_t;
using GraphicsState = unsigned;
using GraphicsContainer = unsigned;

// Success is zero, so a Status used as a condition is true on failure; compare with Ok to keep the
// sense clear.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

// Graphics antialiases shapes for AntiAlias and HighQuality alone; the default mode draws hard
// edges.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

// Graphics only tells smooth from unsmooth scaling: NearestNeighbor and LowQuality turn smoothing
// off, and the other values give the same result as each other.
enum InterpolationMode {
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

// The two SingleBitPerPixel hints turn text antialiasing off in Graphics; the others, the default
// included, leave it on.
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
// The last two depend on the order of operands: Exclude keeps the current area minus the new one,
// Complement the new area minus the current one.
enum CombineMode {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
enum LinearGradientMode {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};
enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3, DashStyleDashDotDot = 4 };
enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
// Bits that may be combined: bold (1) with italic (2) gives 3, which is FontStyleBoldItalic, and
// underline and strikeout add 4 and 8.
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
// Separate bits, to be tested with a mask as DrawString does for NoClip.
enum StringFormatFlags { StringFormatFlagsNoWrap = 0x1000, StringFormatFlagsNoClip = 0x4000 };

using PixelFormat = int;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    // Alpha comes first here, whereas QColor takes it last; ToQColor does the reordering.
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    // Explicit, so that a bare integer is not silently taken for a colour.
    explicit Color(ARGB argb) : m_argb(argb) {}

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each byte is widened to 32 unsigned bits before the shift, as a promoted int would run
        // into its sign bit at 24. Opaque red (255, 255, 0, 0) gives 0xFFFF0000.
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    BYTE GetA() const { return BYTE(m_argb >> 24); }
    // The cast drops the bits above the channel: 0x80FF4020 shifted by 16 is 0x80FF, which leaves
    // 0xFF.
    BYTE GetR() const { return BYTE(m_argb >> 16); }
    BYTE GetG() const { return BYTE(m_argb >> 8); }
    BYTE GetB() const { return BYTE(m_argb); }
    ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    QColor ToQColor() const { return QColor(GetR(), GetG(), GetB(), GetA()); }
    bool operator==(const Color &o) const { return m_argb == o.m_argb; }

private:
    // Opaque black, so a default-made colour is visible rather than transparent.
    ARGB m_argb = 0xFF000000u;
};

// A GDI+ colour of a class-library colour: red from the low byte.
Color ColorFromTColor(TColor color, BYTE alpha = 255);

struct PointF {
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    QPointF ToQ() const { return QPointF(X, Y); }
};

struct Point {
    int X = 0, Y = 0;
    Point() = default;
    Point(int x, int y) : X(x), Y(y) {}
    // Named as in PointF, because the polygon template in Graphics calls ToQ on either type.
    QPointF ToQ() const { return QPointF(X, Y); }
};

struct SizeF {
    REAL Width = 0, Height = 0;
};

struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    QRectF ToQ() const { return QRectF(X, Y, Width, Height); }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
};

struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(int x, int y, int w, int h) : X(x), Y(y), Width(w), Height(h) {}
    QRectF ToQ() const { return QRectF(X, Y, Width, Height); }
    // The first column past the rectangle, not the last one inside: X 5 with Width 10 gives 15.
    int GetRight() const { return X + Width; }
    int GetBottom() const { return Y + Height; }
    // Left and top edges are inside, right and bottom edges are not: a 10 by 10 rectangle at the
    // origin contains 9 but not 10. A zero or negative size contains nothing.
    bool Contains(int x, int y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    bool operator==(const Rect &o) const = default;
};

struct GdiplusStartupInput {
    // The one version GdiplusStartup accepts, so a default-made input passes.
    uint32_t GdiplusVersion = 1;
    void *DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

// Start-up and shut-down count: every start-up hands out a token that its
// shut-down returns. Our drawing works whether or not it runs; the count
// shows that every owner balances its calls.
Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, void *output);
void GdiplusShutdown(ULONG_PTR token);
// The number of tokens handed out and not yet returned; zero when all calls are balanced.
int GdiplusStartupCount();

} // namespace Gdiplus
