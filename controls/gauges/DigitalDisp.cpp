/*
 * Paints a number as digits into a private bitmap that is sized once for the whole range, so a
 * changing value never changes the readout's size. Rebuild makes the digit painter, measures the
 * longer of the two range ends, allocates the bitmap and paints. SetValue then only repaints into
 * that bitmap, or calls Rebuild itself if none has been built yet. Draw just copies the result, so
 * it can run as often as the owner repaints.
 */
#include "controls/gauges/DigitalDisp.h"

#include <cmath>

#include "controls/gauges/GaugeParts.h"
#include "platform/vcl/SysUtils.h"

namespace {

// A readout taller than any screen: its digit bitmaps would take gigabytes.
constexpr double kMaxPixelHeight = 4096;

// Height × scale + 0.5, truncated; a size that is no pixel count or taller
// than kMaxPixelHeight gives 0 (nothing drawn).
int PixelsOf(double height, double scale)
{
    const double v = height * scale + 0.5;
    // Written as !(v > 0) so that NaN is caught too. A plain v <= 0 would let it through to the
    // cast, where the result is undefined.
    if (!(v > 0) || v > kMaxPixelHeight)
        return 0;
    return static_cast<int>(v);
}

} // namespace

// The painter is given ColorBkgnd and ColorDigit, which works because both are declared before
// Digit in the class and so are already initialised. Keep that order.
DigitalDisp::DigitalDisp(QObject * /*owner*/)
    : Digit(std::make_unique<SingleDigit>(0, ColorBkgnd, ColorDigit)), ReadoutBitmap(std::make_unique<TBitmap>())
{
}

DigitalDisp::~DigitalDisp() = default;

void DigitalDisp::Changed()
{
    if (OnChange)
        OnChange(this);
}

void DigitalDisp::SetHeight(double value)
{
    if (!GaugeParts::StoreChanged(Height, value))
        return;
    // PixelHeight changes at once while the bitmap keeps its old size, so Rebuild must run before
    // the next paint. Scale starts at 0, so the height stays at 0 pixels until both Height and
    // Scale are set.
    PixelHeight = PixelsOf(Height, Scale);
    Changed();
}

void DigitalDisp::SetScale(double value)
{
    if (!GaugeParts::StoreChanged(Scale, value))
        return;
    PixelHeight = PixelsOf(Height, Scale);
    Changed();
}

void DigitalDisp::SetValue(double value)
{
    if (!GaugeParts::StoreChanged(Value, value))
        return;
    // Clamping follows the store, so Value briefly holds the raw argument. With a maximum of 99.9,
    // SetValue(150) ends at 99.9.
    if (Value < MinValue)
        Value = MinValue;
    if (Value > MaxValue)
        Value = MaxValue;
    if (Built)
        DrawDigits(ReadoutBitmap->Canvas());
    else
        Rebuild();
}

void DigitalDisp::SetMaxValue(double value)
{
    if (!GaugeParts::StoreChanged(MaxValue, value))
        return;
    // Keeps Value inside the range when the limit moves: lowering the maximum to 50 turns 88.8
    // into 50. The digits on the bitmap stay as they were until the next paint.
    if (Value > MaxValue)
        Value = MaxValue;
    Changed();
}

void DigitalDisp::SetMinValue(double value)
{
    if (!GaugeParts::StoreChanged(MinValue, value))
        return;
    if (Value < MinValue)
        Value = MinValue;
    Changed();
}

void DigitalDisp::SetFormatString(const std::string &value)
{
    if (value == FormatString)
        return;
    FormatString = value;
    Changed();
}

void DigitalDisp::SetColorBkgnd(TColor value)
{
    if (GaugeParts::StoreChanged(ColorBkgnd, value))
        Changed();
}

void DigitalDisp::SetColorDigit(TColor value)
{
    if (GaugeParts::StoreChanged(ColorDigit, value))
        Changed();
}

void DigitalDisp::SetColorBorder(TColor value)
{
    if (GaugeParts::StoreChanged(ColorBorder, value))
        Changed();
}

void DigitalDisp::Rebuild()
{
    Digit = std::make_unique<SingleDigit>(PixelHeight, ColorBkgnd, ColorDigit);
    // Absolute values are measured because the sign gets its room separately. For -5 .. 100 with
    // "#0.0" the longer text is "100.0", plus space for the minus.
    const std::string maxText = FormatFloat(FormatString, std::fabs(MaxValue));
    const std::string minText = FormatFloat(FormatString, std::fabs(MinValue));
    const std::string &longest = maxText.size() > minText.size() ? maxText : minText;
    // Room for a minus sign whenever the range reaches below zero.
    PixelWidth = Digit->MeasureText(longest, MinValue < 0);
    ReadoutBitmap = std::make_unique<TBitmap>();
    ReadoutBitmap->SetSize(PixelWidth, PixelHeight);
    DrawDigits(ReadoutBitmap->Canvas());
    Built = true;
}

void DigitalDisp::DrawDigits(TCanvas &target)
{
    BorderWidth = Digit->GetThickness();
    if (ReadoutBitmap->Empty())
        return;
    TCanvas &c = ReadoutBitmap->Canvas();
    c.Brush.Color = ColorBkgnd;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorBorder;
    c.Pen.Width = BorderWidth;
    c.Pen.Style = psSolid;
    // The filled rectangle also wipes the previous digits, so it has to precede them.
    c.Rectangle(0, 0, PixelWidth, PixelHeight);
    const int margin = Digit->GetMargin();
    const int y = margin;
    int x = PixelWidth - margin;
    if (Value < 0)
        Digit->DrawMinus(target, margin, margin); // the sign stands at the left edge
    const std::string text = FormatFloat(FormatString, std::fabs(Value));
    const char separator = SingleDigit::DecimalSeparator();
    // Digits go from the last to the first, starting at the right margin, which keeps the number
    // right-aligned whatever its length. The loop never moves x itself; that is left to DrawDigit
    // and DrawPoint. Characters that are neither digits nor the decimal separator are skipped.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it >= '0' && *it <= '9')
            Digit->DrawDigit(target, x, y, *it - '0');
        else if (*it == separator)
            Digit->DrawPoint(target, x, y);
    }
}

void DigitalDisp::Draw(TCanvas &canvas) const
{
    if (ReadoutBitmap->Empty())
        return;
    canvas.Draw(CenterX - PixelWidth / 2, CenterY - PixelHeight / 2, ReadoutBitmap->Image());
}
