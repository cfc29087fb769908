/*
 * Draws a text as seven-segment, nine-segment or 5x7 dot characters on a Qt widget that can be
 * turned to any angle. Setters store a value and, directly or through a posted event, have the
 * whole picture rebuilt into ImageBitmap; painting only copies that bitmap. A rebuild splits the
 * text into cells, turns each cell into lit and unlit polygons in the unrotated FIW by FIH frame,
 * then rotates and centres them in the widget. The window region, the shaded copies of the back
 * material and the widget size must be up to date before a rebuild, since it reads them.
 */
#include "controls/classic/IAeverLiquidIndicator.h"

#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>

namespace {

// Rounding to the nearest integer with halves to even, as the processor rounds.
int RoundEven(long double x) { return static_cast<int>(std::lrint(x)); }
// Drops the fraction toward zero, so 3.9 becomes 3. The cell polygons use this, while the rotation
// code rounds with RoundEven; swapping the two would shift edges by a pixel.
int T(double x) { return static_cast<int>(x); }

// The indicator's private repaint message, registered at its first use rather
// than when the program starts (the program holds this code whether or not a
// window makes an indicator).
QEvent::Type NeedRepaintEvent()
{
    // The function-local static makes the registration happen once, so every indicator shares one
    // event number and event() can recognise what PostNeedRepaint sends.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One shape and the characters that share it. Bits holds '0' or '1' per segment, with index 0 for
// segment 1; "0001100" therefore lights segments 4 and 5. The table is searched from the top and
// the first entry containing the character wins.
struct Pattern {
    const char *Bits;
    const char *Chars;
};
// Segments 1..7: lower left, upper left, top, upper right, lower right, bottom, middle.
const Pattern k7Seg[] = {
    {"0000001", "-"}, {"1111110", "0O"}, {"0001100", "1"}, {"1011011", "2"}, {"0011111", "3"},
    {"0101101", "4"}, {"0110111", "5Ss"}, {"1110111", "6"}, {"0011100", "7"}, {"1111111", "8"},
    {"0111111", "9"}, {"1111101", "A"}, {"1100111", "Bb"}, {"1110010", "C"}, {"1110011", "E"},
    {"1110001", "F"}, {"1110110", "G"}, {"1101101", "H"}, {"1001110", "J"}, {"1100010", "L"},
    {"1111001", "P"}, {"1101110", "U"}, {"0101111", "Y"}, {"0000010", "_"}, {"1000011", "c"},
    {"1001111", "d"}, {"1100101", "h"}, {"1000000", "i"}, {"0000110", "j"}, {"1100000", "l"},
    {"1000101", "n"}, {"1000111", "o"}, {"1000001", "r"}, {"1100011", "t"}, {"1000110", "u"},
};

// 5x7 dots for the printable characters 0x21..0x7E (the grave accent blank).
const char *const kDots[94][7] = {
    {"00110", "00110", "00110", "00110", "00000", "00110", "00110"}, // !
    {"01010", "10100", "00000", "00000", "00000", "00000", "00000"}, // "
    {"00000", "01010", "11111", "01010", "11111", "01010", "00000"}, // #
    {"01110", "10101", "10100", "01110", "00101", "10101", "01110"}, // $
    {"11000", "11001", "00010", "00100", "01000", "10011", "00011"}, // %
    {"00110", "01001", "10010", "01100", "01101", "10010", "01101"}, // &
    {"01100", "11000", "00000", "00000", "00000", "00000", "00000"}, // '
    {"00100", "01000", "01000", "01000", "01000", "01000", "00100"}, // (
    {"00100", "00010", "00010", "00010", "00010", "00010", "00100"}, // )
    {"00000", "10101", "01110", "11111", "01110", "10101", "00000"}, // *
    {"00000", "00000", "00100", "01110", "00100", "00000", "00000"}, // +
    {"00000", "00000", "00000", "00000", "00110", "00110", "00010"}, // ,
    {"00000", "00000", "00000", "01110", "00000", "00000", "00000"}, // -
    {"00000", "00000", "00000", "00000", "00000", "00110", "00110"}, // .
    {"00000", "00001", "00010", "00100", "01000", "10000", "00000"}, // /
    {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}, // 0
    {"00010", "00110", "00010", "00010", "00010", "00010", "00111"}, // 1
    {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}, // 2
    {"01110", "10001", "00001", "00110", "00001", "10001", "01110"}, // 3
    {"10001", "10001", "10001", "01111", "00001", "00001", "00001"}, // 4
    {"11111", "10000", "10000", "11110", "00001", "10001", "01110"}, // 5
    {"01110", "10001", "10000", "11110", "10001", "10001", "01110"}, // 6
    {"11111", "00001", "00001", "00010", "00010", "00010", "00010"}, // 7
    {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}, // 8
    {"01110", "10001", "10001", "01111", "00001", "10001", "01110"}, // 9
    {"00000", "00110", "00110", "00000", "00110", "00110", "00000"}, // :
    {"00000", "00110", "00110", "00000", "00110", "00110", "00010"}, // ;
    {"00010", "00100", "01000", "10000", "01000", "00100", "00010"}, // <
    {"00000", "00000", "01110", "00000", "01110", "00000", "00000"}, // =
    {"01000", "00100", "00010", "00001", "00010", "00100", "01000"}, // >
    {"01110", "10001", "00001", "00010", "00000", "00110", "00110"}, // ?
    {"01110", "10011", "10101", "10111", "10000", "10001", "01110"}, // @
    {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}, // A
    {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}, // B
    {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}, // C
    {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}, // D
    {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}, // E
    {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}, // F
    {"01110", "10001", "10000", "10000", "10011", "10001", "01110"}, // G
    {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}, // H
    {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}, // I
    {"00011", "00001", "00001", "00001", "00001", "10001", "01110"}, // J
    {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}, // K
    {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}, // L
    {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}, // M
    {"10001", "11001", "11001", "10101", "10111", "10011", "10001"}, // N
    {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}, // O
    {"01110", "10001", "10001", "11110", "10000", "10000", "10000"}, // P
    {"01110", "10001", "10001", "10001", "10101", "10011", "01111"}, // Q
    {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}, // R
    {"01110", "10001", "10000", "01110", "00001", "10001", "01110"}, // S
    {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}, // T
    {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}, // U
    {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}, // V
    {"10001", "10001", "10001", "10001", "10101", "10101", "01010"}, // W
    {"10001", "01010", "01110", "00100", "01110", "01010", "10001"}, // X
    {"10001", "01010", "00100", "00100", "00100", "00100", "01110"}, // Y
    {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}, // Z
    {"11100", "10000", "10000", "10000", "10000", "10000", "11100"}, // [
    {"00000", "10000", "01000", "00100", "00010", "00001", "00000"}, // backslash
    {"00111", "00001", "00001", "00001", "00001", "00001", "00111"}, // ]
    {"00100", "01010", "00000", "00000", "00000", "00000", "00000"}, // ^
    {"00000", "00000", "00000", "00000", "00000", "00000", "11111"}, // _
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, // grave accent: blank
    {"00000", "00000", "01110", "00001", "01111", "10001", "01111"}, // a
    {"10000", "10000", "11110", "10001", "10001", "10001", "11110"}, // b
    {"00000", "00000", "01110", "10001", "10000", "10001", "01110"}, // c
    {"00001", "00001", "01111", "10001", "10001", "10001", "01111"}, // d
    {"00000", "00000", "01110", "10001", "11110", "10000", "01111"}, // e
    {"00000", "00000", "01110", "10000", "11100", "10000", "10000"}, // f
    {"00000", "00000", "01110", "10001", "01111", "00001", "00110"}, // g
    {"10000", "10000", "10000", "11110", "10001", "10001", "10001"}, // h
    {"00000", "00100", "00000", "00100", "00100", "00100", "01110"}, // i
    {"00000", "00010", "00000", "00010", "00010", "00010", "01100"}, // j
    {"10000", "10000", "10010", "10100", "11000", "10100", "10010"}, // k
    {"00000", "00100", "01100", "00100", "00100", "00100", "01110"}, // l
    {"00000", "00000", "01010", "10101", "10101", "10101", "10101"}, // m
    {"00000", "00000", "11110", "10001", "10001", "10001", "10001"}, // n
    {"00000", "00000", "01110", "10001", "10001", "10001", "01110"}, // o
    {"00000", "00000", "11110", "10001", "11110", "10000", "10000"}, // p
    {"00000", "00000", "01111", "10001", "01111", "00001", "00001"}, // q
    {"00000", "00000", "01110", "10001", "10000", "10000", "10000"}, // r
    {"00000", "00000", "01111", "10000", "01110", "00001", "11110"}, // s
    {"10000", "10000", "11100", "10000", "10000", "10001", "01110"}, // t
    {"00000", "00000", "10001", "10001", "10001", "10011", "01101"}, // u
    {"00000", "00000", "10001", "10001", "10001", "01010", "00100"}, // v
    {"00000", "00000", "10001", "10101", "10101", "10101", "01010"}, // w
    {"00000", "00000", "10001", "01010", "00100", "01010", "10001"}, // x
    {"00000", "00000", "10001", "10001", "01111", "00001", "00110"}, // y
    {"00000", "00000", "11111", "00010", "00100", "01000", "11111"}, // z
    {"00110", "01000", "01000", "10000", "01000", "01000", "00110"}, // {
    {"00100", "00100", "00100", "00100", "00100", "00100", "00100"}, // vertical bar
    {"01100", "00010", "00010", "00001", "00010", "00010", "01100"}, // }
    {"01010", "10100", "00000", "00000", "00000", "00000", "00000"}, // ~
};

// Both marks count as the decimal point, so a comma lights the same point segment as a full stop.
bool IsPoint(char c) { return c == '.' || c == ','; }

// Walks a text by the cell rules: a point lights the point of the cell before
// it; a point with no character before it takes a cell of its own.
template <class Emit> void WalkCells(const std::string &p, Emit cell)
{
    // A character is held back until the next one shows whether a point belongs to it. "1.2" holds
    // '1', emits it with its point on reading '.', then emits '2' at once because it is last. A
    // second point in a row finds nothing held and gets its own cell. The callback returns false
    // to stop the walk early.
    bool pending = false;
    char held = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const char ch = p[i];
        const bool last = i + 1 == p.size();
        if (i == 0 && IsPoint(ch)) {
            if (!cell(ch, false))
                return;
        } else if (!pending) {
            if (last || IsPoint(ch)) {
                if (!cell(ch, false))
                    return;
            } else {
                pending = true;
                held = ch;
            }
        } else if (IsPoint(ch)) {
            pending = false;
            if (!cell(held, true))
                return;
        } else {
            if (!cell(held, false))
                return;
            held = ch;
            // No later pass would release the held character, so the last one is emitted here
            // together with the one before it.
            if (last) {
                pending = false;
                if (!cell(held, false))
                    return;
            }
        }
    }
}

// Adds or subtracts the amount on each colour channel in place, keeping alpha. The cast treats a
// scan line as QRgb values, so the image must have 32 bits per pixel.
void Shade24(QImage &img, int amount, bool lighter)
{
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // Clamps instead of wrapping round: with amount 64, lightening takes 200 to 255 and
            // 100 to 164, and darkening takes 50 to 0.
            auto f = [&](int b) { return lighter ? (b > 255 - amount ? 255 : b + amount) : (b < amount ? 0 : b - amount); };
            line[x] = qRgba(f(qRed(p)), f(qGreen(p)), f(qBlue(p)), qAlpha(p));
        }
    }
}

// ColorToRGB comes first because a TColor may name a system colour, whose bits are not channel
// values. Channels then stop at 255: 221 gives 253, but 240 gives 255.
TColor Lighter32(TColor c)
{
    c = ColorToRGB(c);
    return RGBColor(std::min(255, GetRValue(c) + 32), std::min(255, GetGValue(c) + 32), std::min(255, GetBValue(c) + 32));
}
TColor Darker32(TColor c)
{
    c = ColorToRGB(c);
    return RGBColor(std::max(0, GetRValue(c) - 32), std::max(0, GetGValue(c) - 32), std::max(0, GetBValue(c) - 32));
}

// The points of all polygons lie in one list and counts tells how many belong to each. Every
// polygon becomes a region of its own before being joined, so where two overlap the area stays
// filled; a single alternate fill over all of them would cancel it. The counts must not add up to
// more than the number of points.
GdiRegion RegionOf(const Tpoints &points, const Tintegers &counts)
{
    GdiRegion all;
    size_t at = 0;
    for (int n : counts) {
        Tpoints one(points.begin() + at, points.begin() + at + n);
        at += n;
        all = GdiRegion::Combined(all, GdiRegion::Polygon(one, ALTERNATE), RGN_OR);
    }
    return all;
}

// Points, Counts and PolyCount have to grow together: RegionOf cuts Points up by Counts, and the
// painting code tests PolyCount to see whether there is anything to fill.
void Append(TIAeverLiquidIndicator::PolyList &to, const Tpoints &poly)
{
    to.Points.insert(to.Points.end(), poly.begin(), poly.end());
    to.Counts.push_back(static_cast<int>(poly.size()));
    ++to.PolyCount;
}
void AppendList(TIAeverLiquidIndicator::PolyList &to, const TIAeverLiquidIndicator::PolyList &from)
{
    to.Points.insert(to.Points.end(), from.Points.begin(), from.Points.end());
    to.Counts.insert(to.Counts.end(), from.Counts.begin(), from.Counts.end());
    to.PolyCount += from.PolyCount;
}

} // namespace

// The resize precedes the two rebuilds because Place centres by the widget's current width and
// height. The opaque attribute tells Qt not to clear the background first, which holds as long as
// the bitmap covers the whole widget.
TIAeverLiquidIndicator::TIAeverLiquidIndicator(QWidget *owner) : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(FIW, FIH);
    GetIndicatorRgn();
    GetIndicatorImageRgns();
}

TIAeverLiquidIndicator::~TIAeverLiquidIndicator() = default;

// Derives the shaded materials before the image, because bevels and unlit segments are painted
// from those copies.
void TIAeverLiquidIndicator::Loaded()
{
    FIsLoaded = true;
    SETLD();
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    update();
}

// ---- setters ----

void TIAeverLiquidIndicator::SETSignNumber(int v)
{
    // Zero must be refused here, because CellSize divides by FSignNumber. When Acts() is false,
    // the new value is stored without any rebuilding.
    if (v < 1 || v == FSignNumber)
        return;
    FSignNumber = v;
    if (Acts()) {
        GetIndicatorRgn();
        GetIndicatorImageRgns();
        update();
    }
}

void TIAeverLiquidIndicator::SETIndicatorWidth(int v)
{
    if (v < 1 || v == FIW)
        return;
    FIW = v;
    if (Acts())
        SizeChanged();
}

void TIAeverLiquidIndicator::SETIndicatorHeight(int v)
{
    if (v < 1 || v == FIH)
        return;
    FIH = v;
    if (Acts())
        SizeChanged();
}

void TIAeverLiquidIndicator::SizeChanged()
{
    // The old rectangle is taken before the resize so that the parent can repaint the area the
    // widget no longer covers. Region and image follow the resize, since both are placed by the
    // new width and height.
    const QRect old = geometry();
    resize(BoundingSize(FIW, FIH, FAngle));
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    if (parentWidget())
        parentWidget()->update(old);
    update();
}

void TIAeverLiquidIndicator::SETIndicatorAngle(int v)
{
    // Angles are in tenths of a degree, so 900 is a quarter turn. No range is imposed; sine and
    // cosine repeat after 3600.
    if (v == FAngle)
        return;
    FAngle = v;
    if (Acts())
        SizeChanged();
}

// Forms the complete tail of a setter: the return inside it leaves the calling method when the
// value is unchanged. It expands to several statements, so it can't follow an if without braces.
// Unlike the size setters, it does not ask Acts() and rebuilds at once.
#define REBUILD_WHEN_CHANGED(field, v)                                                                                 \
    if ((field) == (v))                                                                                                \
        return;                                                                                                        \
    (field) = (v);                                                                                                     \
    GetIndicatorImageRgns();                                                                                           \
    update();

void TIAeverLiquidIndicator::SETIndicatorGap(int v) { REBUILD_WHEN_CHANGED(FGap, v) }
void TIAeverLiquidIndicator::SETIndicatorString(const std::string &v) { REBUILD_WHEN_CHANGED(FString, v) }
void TIAeverLiquidIndicator::SETIndicatorKind(TIAIndicatorKind v) { REBUILD_WHEN_CHANGED(FKind, v) }
void TIAeverLiquidIndicator::SETInnerBevel(TIABevelKind v) { REBUILD_WHEN_CHANGED(FInnerBevel, v) }
void TIAeverLiquidIndicator::SETOuterBevel(TIABevelKind v) { REBUILD_WHEN_CHANGED(FOuterBevel, v) }
void TIAeverLiquidIndicator::SETInnerBevelWidth(int v)
{
    // Widths below 1 are ignored and the old width stays; a bevel is switched off through its
    // kind, not through a zero width.
    if (v < 1)
        return;
    REBUILD_WHEN_CHANGED(FInnerBevelWidth, v)
}
void TIAeverLiquidIndicator::SETOuterBevelWidth(int v)
{
    if (v < 1)
        return;
    REBUILD_WHEN_CHANGED(FOuterBevelWidth, v)
}
void TIAeverLiquidIndicator::SETBevelColor(TColor v) { REBUILD_WHEN_CHANGED(FBevelColor, v) }
void TIAeverLiquidIndicator::SETBackColor(TColor v) { REBUILD_WHEN_CHANGED(FBackColor, v) }
void TIAeverLiquidIndicator::SETNumberForeColor(TColor v) { REBUILD_WHEN_CHANGED(FNumberForeColor, v) }
void TIAeverLiquidIndicator::SETNumberForeColor1(TColor v) { REBUILD_WHEN_CHANGED(FNumberForeColor1, v) }
void TIAeverLiquidIndicator::SETNumberBackColor(TColor v) { REBUILD_WHEN_CHANGED(FNumberBackColor, v) }
void TIAeverLiquidIndicator::SETIndicatorStyle(TIAIndicatorStyle v) { REBUILD_WHEN_CHANGED(FStyle, v) }
void TIAeverLiquidIndicator::SETMouseAction(TIAMouseAction v) { REBUILD_WHEN_CHANGED(FMouseAction, v) }
void TIAeverLiquidIndicator::SETMaterialMode(TIAMaterialMode v) { REBUILD_WHEN_CHANGED(FMaterialMode, v) }
void TIAeverLiquidIndicator::SETForeMaterialMode(TIAMaterialMode v) { REBUILD_WHEN_CHANGED(FForeMaterialMode, v) }

void TIAeverLiquidIndicator::SETTransparentMode(TIATransparentMode v)
{
    if (v == FTransparentMode)
        return;
    FTransparentMode = v;
    // With a transparent mode paintEvent clips its drawing and leaves some pixels untouched, so
    // the widget may claim to be opaque only for tmNone.
    setAttribute(Qt::WA_OpaquePaintEvent, v == tmNone);
    GetIndicatorImageRgns();
    update();
}

void TIAeverLiquidIndicator::SETMaterialShadowMode(TIAMaterialShadowMode v)
{
    if (v == FShadowMode)
        return;
    FShadowMode = v;
    // The shadow copy of the back material depends on FShadowMode and must be derived again before
    // the image uses it.
    SETLD();
    GetIndicatorImageRgns();
    update();
}

void TIAeverLiquidIndicator::SETBackMaterial(const TBitmap &v)
{
    // There is no test for an unchanged bitmap, so each call derives the shaded copies and
    // rebuilds the image.
    BackMaterial = v;
    SETLD();
    GetIndicatorImageRgns();
    update();
}

void TIAeverLiquidIndicator::SETForeMaterial(const TBitmap &v)
{
    // Lit segments use this bitmap as it is, without shaded copies, so SETLD isn't needed here.
    ForeMaterial = v;
    GetIndicatorImageRgns();
    update();
}

void TIAeverLiquidIndicator::SETColorScheme(TIAColorScheme v)
{
    // The scheme is stored even when Acts() is false, but the colours then stay as they are.
    // Choosing the current scheme again puts its colours back, replacing any that were set one by
    // one.
    FColorScheme = v;
    if (!Acts())
        return;
    // Each row holds back, bevel, unlit, lit and hover colour, in the order they are copied below.
    // TColor keeps red in the lowest byte, so 0x0000FF is red. The enumeration value is the row
    // index and has to lie in 0..6.
    static const TColor schemes[7][5] = {
        {0xDDDDDD, 0xDDDDDD, 0xD3D3D3, 0x363636, 0x0000FF}, {0x000000, 0xDDDDDD, 0x363636, 0xDDDDDD, 0x0000FF},
        {0xFFFFFF, 0xDDDDDD, 0xFFFFFF, 0x000000, 0x0000FF}, {0x000000, 0x808080, 0x000000, 0xFFFFFF, 0x0080FF},
        {0x000080, 0x000080, 0x400080, 0x48BFFF, 0x80FFFF}, {0x48BFFF, 0x48BFFF, 0x57A3F7, 0x000080, 0x2747FC},
        {0xA00000, 0xA00000, 0x804000, 0xDAF376, 0x00FFFF},
    };
    const TColor *s = schemes[v];
    FBackColor = s[0];
    FBevelColor = s[1];
    FNumberBackColor = s[2];
    FNumberForeColor = s[3];
    FNumberForeColor1 = s[4];
    PostNeedRepaint();
}

// ---- geometry ----

void TIAeverLiquidIndicator::PolyZrotate(Tpoints &points, int angle)
{
    // Screen y grows downward, so y is negated on the way into polar form and again on the way
    // out; positive angles thus turn counter-clockwise as seen. With angle 900 the point (10, 0)
    // becomes (0, -10), straight up.
    const long double a = angle * 3.14159265358979323846L / 1800.0L;
    for (QPoint &p : points) {
        const long double r = std::sqrt(static_cast<long double>(p.x()) * p.x() + static_cast<long double>(p.y()) * p.y());
        // Only the origin has a radius that rounds to 0, and it stays put under any rotation.
        if (RoundEven(r) == 0)
            continue;
        const long double phi = std::atan2(static_cast<long double>(-p.y()), static_cast<long double>(p.x())) + a;
        p = QPoint(RoundEven(r * std::cos(phi)), -RoundEven(r * std::sin(phi)));
    }
}

// Turns the points about the origin, then shifts them by the distance between the centre and its
// own rotated image, which amounts to turning about (cx, cy). For centre (50, 20) and angle 900
// the centre lands on (20, -50), so the shift is (30, 70) and brings it back.
void TIAeverLiquidIndicator::PolyRotate(Tpoints &points, int cx, int cy, int angle)
{
    PolyZrotate(points, angle);
    const long double d = std::sqrt(static_cast<long double>(cx) * cx + static_cast<long double>(cy) * cy);
    if (RoundEven(d) == 0)
        return;
    const long double phi = std::atan2(static_cast<long double>(-cy), static_cast<long double>(cx)) +
                            angle * 3.14159265358979323846L / 1800.0L;
    ShiftPoly(points, RoundEven(cx - d * std::cos(phi)), RoundEven(cy + d * std::sin(phi)));
}

void TIAeverLiquidIndicator::ShiftPoly(Tpoints &points, int dx, int dy)
{
    for (QPoint &p : points)
        p += QPoint(dx, dy);
}

// Size of the upright rectangle that encloses the turned indicator. 100 by 40 gives 40 by 100 at
// angle 900, and 107 by 85 at angle 300. Absolute values keep the result positive in every
// quadrant.
QSize TIAeverLiquidIndicator::BoundingSize(int iw, int ih, int angle)
{
    const long double a = angle * 3.14159265358979323846L / 1800.0L;
    const long double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    return QSize(RoundEven(c * iw + s * ih), RoundEven(s * iw + c * ih));
}

// Counting stops one past the limit, so the result is at most cells + 1, which just says that the
// text doesn't fit: "12345" with a limit of 3 gives 4.
int TIAeverLiquidIndicator::CellsNeeded(const std::string &text, int cells)
{
    int n = 0;
    WalkCells(text, [&](char, bool) { return ++n <= cells; });
    return n;
}

std::vector<TIAeverLiquidIndicator::Cell> TIAeverLiquidIndicator::TextToCells(const std::string &s, int n,
                                                                              TIAIndicatorKind kind)
{
    // For n of 1 or more, both branches return exactly n cells: short text is padded on the left
    // and long text keeps its first n cells.
    std::vector<Cell> out;
    if (kind == ik5x7matrix) {
        const int len = static_cast<int>(s.size());
        for (int k = 1; k <= n; ++k) {
            char ch = ' ';
            if (len < n) {
                // Right-aligns short text: with n = 5 and "12", k = 4 reads s[0] and k = 5 reads
                // s[1]. In the dot matrix a point is an ordinary character with its own cell.
                if (k > n - len)
                    ch = s[k + len - n - 1];
            } else {
                ch = s[k - 1];
            }
            out.push_back({ch, false});
        }
        return out;
    }
    const int needed = CellsNeeded(s, n);
    std::string p;
    // A leading point gets a blank to sit on. CellsNeeded has already counted that point as a cell
    // of its own, so the total is unchanged: ".5" with n = 3 needs 2, becomes "  .5", and yields a
    // blank, a blank with point, and '5'.
    if (!s.empty() && IsPoint(s[0]))
        p += ' ';
    if (n - needed > 0)
        p += std::string(n - needed, ' ');
    p += s;
    WalkCells(p, [&](char ch, bool point) {
        // The size is tested before adding, so text that is too long is cut after n cells and a
        // point that follows the last kept character still goes with it.
        if (static_cast<int>(out.size()) >= n)
            return false;
        out.push_back({ch, point});
        return true;
    });
    return out;
}

// Distance from the indicator's edge to the cells. A bevel counts only when it is drawn: gap 2,
// outer width 3 and no inner bevel give 2 + 3 = 5.
int TIAeverLiquidIndicator::Border() const
{
    return FGap + (FOuterBevel != bkNone ? FOuterBevelWidth : 0) + (FInnerBevel != bkNone ? FInnerBevelWidth : 0);
}

QSize TIAeverLiquidIndicator::CellSize() const
{
    // The border comes off both sides and the rest is shared equally: 200 by 50 with border 5 and
    // 6 signs gives cells of 190 / 6 = 31 by 40, leaving 4 pixels over at the right.
    const int b = Border();
    int ch = FIH - 2 * b;
    // A border too thick for the indicator would leave nothing, and a negative gap could make the
    // cell taller than the indicator; in both cases the border is ignored. The width below follows
    // the same rule.
    if (ch < 1 || ch > FIH)
        ch = FIH;
    int cw = (FIW - 2 * b) / FSignNumber;
    if (cw < 1 || cw > FIW / FSignNumber)
        cw = FIW / FSignNumber;
    return QSize(cw, ch);
}

std::string TIAeverLiquidIndicator::SegmentPattern7(char ch)
{
    // The test for 0 matters because strchr also finds the terminating null, so character 0 would
    // match the first entry. Characters not in the table, a space among them, give a blank cell.
    for (const Pattern &p : k7Seg)
        if (ch != 0 && std::strchr(p.Chars, ch))
            return p.Bits;
    return "0000000";
}

std::string TIAeverLiquidIndicator::SegmentPattern9(char ch)
{
    // The nine-segment kind adds two inner dots as segments 8 and 9. The colon consists of these
    // alone, 'M' and 'm' combine them with the seven bars, and other characters leave them dark.
    if (ch == ':')
        return "000000011";
    if (ch == 'M')
        return "111110011";
    if (ch == 'm')
        return "100010101";
    return SegmentPattern7(ch) + "00";
}

const char *const *TIAeverLiquidIndicator::DotRows(char ch)
{
    // Going through unsigned char keeps bytes above 0x7F from turning into negative indexes. A
    // null result means that no dot is lit, as for a space.
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x21 || u > 0x7E || kDots[u - 0x21][0] == nullptr)
        return nullptr;
    return kDots[u - 0x21];
}

// The smaller of the width and height limits applies, but never less than the style's minimum. A
// cell of 48 by 60 in isNormal gives min(8, 10) = 8; under the pointer, with maWidth or maBoth,
// the divisor 5 gives 9.6.
double TIAeverLiquidIndicator::SegmentThickness(int w, int h) const
{
    const bool hover = MouseInside && (FMouseAction == maWidth || FMouseAction == maBoth);
    double k, floor;
    switch (FStyle) {
    case isThin: k = hover ? 6 : 8, floor = 2; break;
    case isNormal: k = hover ? 5 : 6, floor = 3; break;
    case isThick: k = hover ? 4.5 : 5, floor = 4; break;
    default: return 0;
    }
    return std::max(std::min(w / k, h / k), floor);
}

Tpoints TIAeverLiquidIndicator::GetsinglePoly7segment(const TRect &cell, int seg) const
{
    const int w = cell.Right - cell.Left, h = cell.Bottom - cell.Top;
    // The cell is divided into an 8 by 8 grid. The left bars run from X at the bottom through 1.5
    // X in the middle to 2 X at the top, and the right ones from 5.5 X to 6.5 X, which gives the
    // digits their slant. The offsets of 1 keep neighbouring bars from meeting at the same corner.
    // Coordinates are relative to the cell; GetSinglePolyPoly adds its position.
    const double X = w / 8.0, Y = h / 8.0, t = SegmentThickness(w, h), t2 = t / 2;
    const double x15 = 3 * X / 2, x65 = 13 * X / 2, x55 = 11 * X / 2;
    // Each shape has six corners, so the fixed size fits them all. A number that has no shape
    // leaves six points at the origin, which enclose no area.
    Tpoints p(6);
    auto set = [&](std::initializer_list<QPoint> pts) { std::copy(pts.begin(), pts.end(), p.begin()); };
    const bool nine = FKind == ik9segment;
    switch (seg) {
    case 1:
        set({{T(X), T(7 * Y + t2) - 1}, {T(X - t2), T(7 * Y - t2) - 1}, {T(x15 - t2), T(4 * Y + t2)},
             {T(x15), T(4 * Y)}, {T(x15 + t2), T(4 * Y + t2)}, {T(X + t2), T(7 * Y - t2) - 1}});
        break;
    case 2:
        set({{T(x15), T(4 * Y) - 1}, {T(x15 - t2), T(4 * Y - t2) - 1}, {T(2 * X - t2), T(Y + t2)},
             {T(2 * X), T(Y - t2)}, {T(2 * X + t2), T(Y + t2)}, {T(x15 + t2), T(4 * Y - t2) - 1}});
        break;
    case 3:
        set({{T(2 * X) + 1, T(Y - t2)}, {T(2 * X + t2) + 1, T(Y - t2)}, {T(x65 - t2) - 1, T(Y - t2)},
             {T(x65) - 1, T(Y - t2)}, {T(x65 - t2) - 1, T(Y + t2)}, {T(2 * X + t2) + 1, T(Y + t2)}});
        break;
    case 4:
        set({{T(x65), T(Y - t2)}, {T(x65 + t2), T(Y + t2)}, {T(6 * X + t2), T(4 * Y - t2) - 1},
             {T(6 * X), T(4 * Y) - 1}, {T(6 * X - t2), T(4 * Y - t2) - 1}, {T(x65 - t2), T(Y + t2)}});
        break;
    case 5:
        set({{T(6 * X), T(4 * Y)}, {T(6 * X + t2), T(4 * Y + t2)}, {T(x55 + t2), T(7 * Y - t2) - 1},
             {T(x55), T(7 * Y + t2) - 1}, {T(x55 - t2), T(7 * Y - t2) - 1}, {T(6 * X - t2), T(4 * Y + t2)}});
        break;
    case 6:
        set({{T(X) + 1, T(7 * Y + t2)}, {T(X + t2) + 1, T(7 * Y - t2)}, {T(x55 - t2) - 1, T(7 * Y - t2)},
             {T(x55) - 1, T(7 * Y + t2)}, {T(x55 - t2) - 1, T(7 * Y + t2)}, {T(X + t2) + 1, T(7 * Y + t2)}});
        break;
    case 7:
        set({{T(x15) + 1, T(4 * Y)}, {T(x15 + t2) + 1, T(4 * Y - t2)}, {T(6 * X - t2) - 1, T(4 * Y - t2)},
             {T(6 * X) - 1, T(4 * Y)}, {T(6 * X - t2) - 1, T(4 * Y + t2)}, {T(x15 + t2) + 1, T(4 * Y + t2)}});
        break;
    default: break;
    }
    // The point is always the last segment: number 8 in the seven-segment kind, but 10 in the
    // nine-segment kind, where 8 and 9 are the inner dots. It stands to the right of segment 5 on
    // the bottom line.
    const bool pointSeg = (seg == 8 && FKind == ik7segment) || (seg == 10 && nine);
    if (pointSeg)
        set({{T(x55 + t / 4) + 1, T(7 * Y)}, {T(x55 + t2) + 1, T(7 * Y - t2)}, {T(x55 + 5 * t / 4), T(7 * Y - t2)},
             {T(x55 + 3 * t / 2), T(7 * Y)}, {T(x55 + 5 * t / 4), T(7 * Y + t2)}, {T(x55 + t2) + 1, T(7 * Y + t2)}});
    if (nine && (seg == 8 || seg == 9)) {
        // The lower dot is centred half a unit further left than the upper one, following the
        // slant of the bars.
        const double cx = seg == 8 ? 4 * X : 7 * X / 2, cy = seg == 8 ? 5 * Y / 2 : 11 * Y / 2;
        set({{T(cx - t / 3), T(cy + 2 * t / 3)}, {T(cx - 2 * t / 3), T(cy)}, {T(cx - t / 3), T(cy - 2 * t / 3)},
             {T(cx + t / 3), T(cy - 2 * t / 3)}, {T(cx + 2 * t / 3), T(cy)}, {T(cx + t / 3), T(cy + 2 * t / 3)}});
    }
    return p;
}

Tpoints TIAeverLiquidIndicator::GetsinglePoly5x7matrix(const TRect &cell, int row, int col) const
{
    const int w = cell.Right - cell.Left, h = cell.Bottom - cell.Top;
    // The margin applies at the left and right only. A cell of 36 by 56 has m = 2 + 1 = 3, a
    // column pitch of (36 - 6) / 5 = 6 and a row pitch of 56 / 7 = 8.
    const int m = T((w / 8.0) / 2) + 1;
    const double px = (w - 2.0 * m) / 5, py = h / 7.0;
    const bool hover = MouseInside && (FMouseAction == maWidth || FMouseAction == maBoth);
    auto size = [&](double pitch) {
        double s, floor;
        switch (FStyle) {
        case isThin: s = (hover ? pitch / 2 : 2 * pitch / 3) - 1, floor = 1.5; break;
        case isNormal: s = (hover ? 2 * pitch / 3 : 3 * pitch / 4) - 1, floor = 2.5; break;
        case isThick: s = (hover ? 3 * pitch / 4 : pitch) - 1, floor = 3.5; break;
        default: return 0.0;
        }
        // Taking 1 off the scaled pitch leaves a gap between dots, until the minimum takes over in
        // small cells. At rest in isNormal, pitches of 6 and 8 give 3.5 and 5, cut to a dot of 3
        // by 5.
        return std::max(s, floor);
    };
    const int dx = T(size(px)), dy = T(size(py));
    const int x0 = T((col - 1) * px + m), y0 = T((row - 1) * py);
    return {{x0, y0}, {x0 + dx, y0}, {x0 + dx, y0 + dy}, {x0, y0 + dy}};
}

void TIAeverLiquidIndicator::GetSinglePolyPoly(const TRect &cell, char ch, bool point, PolyList &lit,
                                               PolyList &unlit) const
{
    // Every segment or dot of the cell goes into exactly one of the two lists, so together they
    // cover the full character shape and the dark parts can be painted as well.
    lit = PolyList();
    unlit = PolyList();
    auto add = [&](Tpoints poly, bool on) {
        ShiftPoly(poly, cell.Left, cell.Top);
        Append(on ? lit : unlit, poly);
    };
    if (FKind == ik5x7matrix) {
        const char *const *rows = DotRows(ch);
        for (int r = 1; r <= 7; ++r)
            for (int c = 1; c <= 5; ++c)
                add(GetsinglePoly5x7matrix(cell, r, c), rows && rows[r - 1][c - 1] == '1');
        return;
    }
    const bool nine = FKind == ik9segment;
    std::string pattern = (nine ? SegmentPattern9(ch) : SegmentPattern7(ch)) + (point ? "1" : "0");
    // A point in a cell of its own lights just the point segment. The string must have 8 or 10
    // places, because each index selects a polygon.
    if (IsPoint(ch))
        pattern = nine ? "0000000001" : "00000001";
    for (size_t i = 0; i < pattern.size(); ++i)
        add(GetsinglePoly7segment(cell, static_cast<int>(i) + 1), pattern[i] == '1');
}

int TIAeverLiquidIndicator::Octant() const
{
    const double a = FAngle * M_PI / 1800.0;
    const double s = std::sin(a), c = std::cos(a);
    int q = 0;
    // The tests overlap on the axes and the last match wins, so angle 0 ends in quadrant 4 and
    // octant 8. PaintFaces treats 8 and 1 alike, so this makes no difference there.
    if (c >= 0 && s >= 0)
        q = 1;
    if (c >= 0 && s <= 0)
        q = 4;
    if (c <= 0 && s >= 0)
        q = 2;
    if (c <= 0 && s <= 0)
        q = 3;
    // The sine of 45 degrees splits each quadrant in two, numbering octants counter-clockwise:
    // angle 600 has a sine of 0.87 and falls in octant 2.
    const double r = 1 / std::sqrt(2.0);
    switch (q) {
    case 1: return s <= r ? 1 : 2;
    case 2: return s <= r ? 4 : 3;
    case 3: return s >= -r ? 5 : 6;
    default: return s >= -r ? 8 : 7;
    }
}

// Takes points from the unrotated frame to widget coordinates. For a 100 by 40 indicator at angle
// 900 in a 40 by 100 widget, corner (0, 0) first turns to (30, 70) and then shifts by (-30, 30) to
// (0, 100), the bottom left.
void TIAeverLiquidIndicator::Place(Tpoints &pts) const
{
    PolyRotate(pts, FIW / 2, FIH / 2, FAngle);
    ShiftPoly(pts, (width() - FIW) / 2, (height() - FIH) / 2);
}

void TIAeverLiquidIndicator::GetIndicatorRgn()
{
    Tpoints r{{0, 0}, {FIW, 0}, {FIW, FIH}, {0, FIH}};
    Place(r);
    FWindowRegion = GdiRegion::Polygon(r, ALTERNATE);
    // Only a child widget is cut to the turned outline; without a parent the region is computed
    // but not applied.
    if (parentWidget())
        SetWindowRgn(this, FWindowRegion, true);
}

// ---- image ----

void TIAeverLiquidIndicator::SETLD()
{
    // Each copy starts again from the original material, so repeated calls don't add up the
    // shading. An empty material also empties the copies.
    for (TBitmap *b : {&BackMaterialDark, &BackMaterialLight, &BackMaterialShadow})
        *b = BackMaterial;
    if (BackMaterial.Empty())
        return;
    Shade24(BackMaterialDark.Image(), 64, false);
    Shade24(BackMaterialLight.Image(), 64, true);
    // With any other shadow mode the copy stays equal to the back material, and unlit segments
    // blend into it.
    if (FShadowMode == msmDark)
        Shade24(BackMaterialShadow.Image(), 32, false);
    else if (FShadowMode == msmLight)
        Shade24(BackMaterialShadow.Image(), 32, true);
}

void TIAeverLiquidIndicator::DrawLD(TCanvas &c, const TBitmap &m, TIAMaterialMode mode)
{
    // Covers the full bitmap and leaves it to the caller's clip region to limit the result. As the
    // pattern starts at (0, 0) each time, it runs on unbroken between background, bevels and
    // segments.
    const int W = ImageBitmap.Width(), H = ImageBitmap.Height();
    if (mode == mmStretch) {
        c.StretchDraw(Rect(0, 0, W, H), m.Image());
        return;
    }
    // A bitmap without width or height would cause a division by zero in the tile counts below.
    if (m.Width() == 0 || m.Height() == 0)
        return;
    // The inclusive limit covers a partial tile at the end: width 100 with tiles of 40 draws at 0,
    // 40 and 80.
    for (int i = 0; i <= W / m.Width(); ++i)
        for (int j = 0; j <= H / m.Height(); ++j)
            c.Draw(i * m.Width(), j * m.Height(), m.Image());
}

void TIAeverLiquidIndicator::PaintFaces(TCanvas &c, const std::vector<Tpoints> &faces, bool raised)
{
    // faces: top, left, bottom, right, already placed in the control.
    enum { Top, Left, Bottom, Right };
    // Light comes from the upper left of the screen whatever the rotation, so each row lists first
    // the two faces that end up at the top and left. At angle 900 (octant 2) the right face has
    // turned to the top and the top face to the left.
    static const int order[4][4] = {
        {Top, Left, Bottom, Right}, {Top, Right, Left, Bottom}, {Bottom, Right, Top, Left}, {Left, Bottom, Right, Top}};
    const int o = Octant();
    const int row = (o == 1 || o == 8) ? 0 : (o == 2 || o == 3) ? 1 : (o == 4 || o == 5) ? 2 : 3;
    for (int k = 0; k < 4; ++k) {
        // A raised bevel lights the first two faces of the row and darkens the others; a sunken
        // one does the reverse.
        const bool light = (k < 2) == raised;
        const GdiRegion face = GdiRegion::Polygon(faces[order[row][k]], ALTERNATE);
        // In the transparent modes bevels stay visible, so their area joins the paint clip.
        if (FHasClip)
            FClipRegion = GdiRegion::Combined(FClipRegion, face, RGN_OR);
        if (!BackMaterial.Empty()) {
            c.SetClipRegion(face);
            DrawLD(c, light ? BackMaterialLight : BackMaterialDark, FMaterialMode);
            c.ClearClip();
        } else {
            c.FillRgn(face, light ? Lighter32(FBevelColor) : Darker32(FBevelColor));
        }
    }
}

void TIAeverLiquidIndicator::GetIndicatorImageRgns()
{
    // The clip is gathered anew during this rebuild from bevels and segments; paintEvent applies
    // it only when FHasClip is set.
    FHasClip = FTransparentMode != tmNone;
    FClipRegion = GdiRegion();

    FLit = PolyList();
    FUnlit = PolyList();
    const QSize cs = CellSize();
    const std::vector<Cell> cells = TextToCells(FString, FSignNumber, FKind);
    for (size_t k = 0; k < cells.size(); ++k) {
        PolyList lit, unlit;
        // Cells are laid edge to edge from x = 0, without the border, which is added to all points
        // together afterwards.
        const int left = static_cast<int>(k) * cs.width();
        GetSinglePolyPoly(Rect(left, 0, left + cs.width(), cs.height()), cells[k].Char, cells[k].Point, lit, unlit);
        AppendList(FLit, lit);
        AppendList(FUnlit, unlit);
    }
    const int b = Border();
    for (Tpoints *pts : {&FLit.Points, &FUnlit.Points}) {
        // The border belongs to the unrotated frame, so this shift must come before Place turns
        // the points.
        ShiftPoly(*pts, b, b);
        Place(*pts);
    }

    // A widget may be resized to nothing; the bitmap still keeps at least one pixel each way.
    ImageBitmap.SetSize(std::max(1, width()), std::max(1, height()));
    TCanvas &c = ImageBitmap.Canvas();
    c.ClearClip();
    c.Brush.Color = FBackColor;
    c.Brush.Style = bsSolid;
    if (!BackMaterial.Empty())
        DrawLD(c, BackMaterial, FMaterialMode);
    else
        c.FillRect(Rect(0, 0, ImageBitmap.Width(), ImageBitmap.Height()));

    auto faces = [&](int o, int w) {
        // The order top, left, bottom, right must match the enumeration in PaintFaces. Each face
        // is a trapezoid with mitred ends: for o = 0, w = 3 and FIW = 100 the top one is (0,0),
        // (100,0), (97,3), (3,3).
        std::vector<Tpoints> f = {
            {{o, o}, {FIW - o, o}, {FIW - w - o, w + o}, {w + o, w + o}},
            {{o, o}, {o, FIH - o}, {w + o, FIH - w - o}, {w + o, w + o}},
            {{o, FIH - o}, {w + o, FIH - w - o}, {FIW - w - o, FIH - w - o}, {FIW - o, FIH - o}},
            {{FIW - o, FIH - o}, {FIW - w - o, FIH - w - o}, {FIW - w - o, w + o}, {FIW - o, o}},
        };
        for (Tpoints &p : f)
            Place(p);
        return f;
    };
    if (FOuterBevel != bkNone)
        PaintFaces(c, faces(0, FOuterBevelWidth), FOuterBevel == bkUP);
    // The inner bevel begins where the outer one ends, or at the edge if there is none; the gap
    // lies inside both.
    if (FInnerBevel != bkNone)
        PaintFaces(c, faces(FOuterBevel == bkNone ? 0 : FOuterBevelWidth, FInnerBevelWidth), FInnerBevel == bkUP);

    if (FLit.PolyCount > 0) {
        const GdiRegion lit = RegionOf(FLit.Points, FLit.Counts);
        if (FHasClip)
            FClipRegion = GdiRegion::Combined(FClipRegion, lit, RGN_OR);
        const bool hoverColour = MouseInside && (FMouseAction == maColor || FMouseAction == maBoth);
        // While the pointer is inside, the hover colour takes precedence over the fore material.
        if (ForeMaterial.Empty() || hoverColour) {
            c.FillRgn(lit, hoverColour ? FNumberForeColor1 : FNumberForeColor);
        } else {
            c.SetClipRegion(lit);
            DrawLD(c, ForeMaterial, FForeMaterialMode);
            c.ClearClip();
        }
    }
    if (FUnlit.PolyCount > 0) {
        const GdiRegion unlit = RegionOf(FUnlit.Points, FUnlit.Counts);
        // Only tmBackOnly keeps the unlit parts visible; in the other transparent mode they are
        // drawn into the bitmap but clipped away when painting.
        if (FTransparentMode == tmBackOnly)
            FClipRegion = GdiRegion::Combined(FClipRegion, unlit, RGN_OR);
        if (!BackMaterial.Empty()) {
            c.SetClipRegion(unlit);
            DrawLD(c, BackMaterialShadow, FMaterialMode);
            c.ClearClip();
        } else {
            c.FillRgn(unlit, FNumberBackColor);
        }
    }
}

// ---- window ----

void TIAeverLiquidIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The region shares the bitmap's coordinates, so no offset is needed. A field changed without
    // a rebuild won't show here.
    if (FHasClip)
        p.setClipRegion(FClipRegion.ToQRegion());
    p.drawImage(0, 0, ImageBitmap.Image());
}

void TIAeverLiquidIndicator::resizeEvent(QResizeEvent *)
{
    const double a = FAngle * M_PI / 1800.0;
    const double s = std::sin(a), c = std::cos(a);
    // At 0 or 180 degrees the widget's size is the indicator's own size, so an outside resize is
    // taken over directly.
    if (std::fabs(s) < 0.0001) {
        FIH = height();
        FIW = width();
        GetIndicatorRgn();
        PostNeedRepaint();
    } else if (std::fabs(c) < 0.0001) {
        // A quarter turn swaps the sides: the widget's width is the indicator's height.
        FIH = width();
        FIW = height();
        GetIndicatorRgn();
        GetIndicatorImageRgns();
        update();
    } else {
        // At a slanted angle the size follows the indicator's own size only.
        const QSize want = BoundingSize(FIW, FIH, FAngle);
        // The resize brings another resize event, and this comparison ends the chain once the size
        // fits. The parent repaints the old area first.
        if (size() != want) {
            if (parentWidget())
                parentWidget()->update(geometry());
            resize(want);
        }
        PostNeedRepaint();
    }
}

void TIAeverLiquidIndicator::PostNeedRepaint()
{
    // The event queue takes ownership of the event and deletes it after delivery. The rebuild runs
    // when control returns to the event loop, so fields set later in the same handler are still
    // included.
    QCoreApplication::postEvent(this, new QEvent(NeedRepaintEvent()));
}

bool TIAeverLiquidIndicator::event(QEvent *e)
{
    if (e->type() == NeedRepaintEvent()) {
        GetIndicatorImageRgns();
        update();
        return true;
    }
    return QWidget::event(e);
}

void TIAeverLiquidIndicator::enterEvent(QEnterEvent *e)
{
    // Set before the rebuild, which reads MouseInside for both segment thickness and colour. The
    // user's handler runs last, normally ahead of the posted rebuild, so property changes made
    // there show up in it.
    MouseInside = true;
    PostNeedRepaint();
    QWidget::enterEvent(e);
    if (onMouseEnter)
        onMouseEnter(this);
}

void TIAeverLiquidIndicator::leaveEvent(QEvent *e)
{
    // Clearing the flag makes the posted rebuild return to the resting thickness and colour.
    MouseInside = false;
    PostNeedRepaint();
    QWidget::leaveEvent(e);
    if (onMouseExit)
        onMouseExit(this);
}
