#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"

// The painter of a seven-segment readout: the ten slanted digits, the minus
// sign and the decimal point, prepared once as bitmaps for one pixel height
// and one pair of colours. Copying a character is then a plain bitmap copy.
class SingleDigit {
public:
    // Segment bits of each digit: bit 0 a (top), 1 b (upper right), 2 c (lower
    // right), 3 d (bottom), 4 e (lower left), 5 f (upper left), 6 g (middle).
    static constexpr std::array<unsigned, 10> kSegmentMasks = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                               0x6D, 0x7D, 0x07, 0x7F, 0x6F};

    // One segment, a straight line from (x1, y1) to (x2, y2) in digit-bitmap pixels.
    struct Segment {
        int x1, y1, x2, y2;
        bool operator==(const Segment &o) const = default;
    };

    SingleDigit(int height, TColor background, TColor foreground);
    SingleDigit(const SingleDigit &) = delete;
    SingleDigit &operator=(const SingleDigit &) = delete;

    void DrawMinus(TCanvas &canvas, int x, int y) const;
    // Moves x left by the character's width, then copies it to (x, y).
    void DrawDigit(TCanvas &canvas, int &x, int y, int digit) const;
    void DrawPoint(TCanvas &canvas, int &x, int y) const;

    // Width a readout needs for `text`: both margins, the minus sign when
    // `negative`, a digit's width per digit and the point's width per decimal
    // separator; other characters take no room.
    int MeasureText(const std::string &text, bool negative) const;

    int GetMargin() const { return Margin; }
    int GetThickness() const { return Thickness; }
    int GetDigitHeight() const { return DigitHeight; }
    int GetDigitWidth() const { return DigitWidth; }
    int GetMinusWidth() const { return MinusBitmap.Width(); }
    int GetPointWidth() const { return PointBitmap.Width(); }
    // The seven segments a to g, in that order.
    const std::array<Segment, 7> &GetSegments() const { return m_segments; }
    // The box of the decimal point's ellipse (left, top, right, bottom); all
    // zero when the point is a single pixel.
    const TRect &GetPointBox() const { return m_pointBox; }
    const TBitmap &GetDigitBitmap(int digit) const { return DigitBitmaps[static_cast<size_t>(digit)]; }

    // The decimal separator the readout recognises: the one the number
    // formatter writes, whatever the user's locale.
    static char DecimalSeparator();

private:
    std::array<TBitmap, 10> DigitBitmaps;
    TBitmap MinusBitmap;
    TBitmap PointBitmap;
    int Margin = 0;
    int DigitHeight = 0;
    int DigitWidth = 0;
    int Thickness = 0;
    std::array<Segment, 7> m_segments{};
    TRect m_pointBox;
};
