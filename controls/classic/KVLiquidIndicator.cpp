#include "controls/classic/KVLiquidIndicator.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "controls/gauges/GaugeParts.h"

TKVLiquidIndicator::TKVLiquidIndicator(QWidget *owner) : TIAeverLiquidIndicator(owner)
{
    SETBackColor(0);
    SETNumberForeColor(0x00FF00);
    SETNumberBackColor(0x323738);
    SETOuterBevel(bkNone);
    SetPrecision(1);
    SETSignNumber(5);
    // A readout made in code is never loaded from a form: lay out its five
    // cells now rather than at the first value.
    GetIndicatorImageRgns();
}

double TKVLiquidIndicator::ShowableMaximum() const
{
    double m = 0, place = 9;
    for (int i = 0; i < SignNumber(); ++i, place *= 10)
        m += place;
    for (int i = 0; i < Precision; ++i)
        m *= 0.1;
    return m;
}

double TKVLiquidIndicator::ShowableMinimum() const
{
    double m = 0, place = 9;
    for (int i = 0; i < SignNumber() - 1; ++i, place *= 10)
        m += place;
    for (int i = 0; i < Precision; ++i)
        m *= 0.1;
    return -m;
}

void TKVLiquidIndicator::SetCurValue(double x)
{
    if (!std::isfinite(x)) {
        // No value: dashes in every cell, the averaging history left as it was
        // (a NaN in it would spoil the next twenty averages).
        FNoValue = true;
        if (DisplayKind == dkValue) {
            SETIndicatorString(ValueText());
            Draw7seg();
        }
        return;
    }
    FNoValue = false;
    x = std::min(x, ShowableMaximum());
    x = std::max(x, ShowableMinimum());
    if (UseAveraging)
        x = classic::PushAverage(FHistory, x, Averaging);
    DisplayValue = x;
    if (DisplayKind == dkValue) {
        SETIndicatorString(CreateDisplayString(x));
        Draw7seg();
    }
}

std::string TKVLiquidIndicator::ValueText()
{
    return FNoValue ? std::string(static_cast<size_t>(std::max(1, SignNumber())), '-')
                    : CreateDisplayString(DisplayValue);
}

double TKVLiquidIndicator::RoundNumber(double x, double step)
{
    const double q = x / step;
    const double g = std::floor(q) * step;
    return q - std::floor(q) <= 0.5 ? g : g + step;
}

std::string TKVLiquidIndicator::CreateDisplayString(double x)
{
    // Rounded by magnitude, so that a negative value shows the digits of its
    // positive twin behind the minus sign.
    const double r = RoundNumber(std::fabs(x), 1 / std::pow(10.0, Precision));
    const bool negative = x < 0 && r != 0;
    const std::string digits = QString::number(r, 'f', Precision).toStdString();
    const std::string text = (negative ? "-" : "") + digits;
    const int n = static_cast<int>(text.size()) - (Precision > 0 ? 1 : 0);
    if (SignNumberAuto && SignNumber() != n)
        SETSignNumber(std::max(n, SignNumberAutoMin));
    return text;
}

void TKVLiquidIndicator::Draw7seg()
{
    const double v = DisplayValue;
    TColor c = Color1;
    if (FNoValue && DisplayKind == dkValue) { // dashes take the first band's colour
        SETNumberForeColor(c);
        return;
    }
    if (Range3 > Range2 && v > Range3)
        c = Color4;
    else if (Range2 > Range1 && v > Range2)
        c = Color3;
    else if (Range1 > MinimumValue && v > Range1)
        c = Color2;
    SETNumberForeColor(c);
}

int TKVLiquidIndicator::MaxPrecision() const
{
    // One cell keeps the units digit; cells that adapt to the value grow with
    // the decimals, up to the significant digits a double carries.
    return SignNumberAuto ? kMaxDecimals : std::clamp(SignNumber() - 1, 0, kMaxDecimals);
}

void TKVLiquidIndicator::SetPrecision(int p)
{
    Precision = std::clamp(p, 0, MaxPrecision());
    if (DisplayKind == dkValue) {
        SETIndicatorString(ValueText());
        Draw7seg();
    }
}

void TKVLiquidIndicator::SetSignNumberAuto(bool b)
{
    if (b == SignNumberAuto)
        return;
    SignNumberAuto = b;
    if (DisplayKind == dkValue) {
        if (!FNoValue)
            CreateDisplayString(DisplayValue);
        Draw7seg();
    }
}

void TKVLiquidIndicator::SetSignNumberAutoMin(int n)
{
    if (n == SignNumberAutoMin)
        return;
    SignNumberAutoMin = n;
    if (DisplayKind == dkValue && SignNumberAuto && SignNumber() < n)
        SETSignNumber(n);
}

void TKVLiquidIndicator::SetDisplayKind(TDisplayKind k)
{
    if (k == DisplayKind)
        return;
    DisplayKind = k;
    SETIndicatorString(k == dkString ? DisplayString : ValueText());
    Draw7seg();
}

void TKVLiquidIndicator::SetDisplayString(const std::string &s)
{
    if (s == DisplayString)
        return;
    DisplayString = s;
    if (DisplayKind == dkString)
        SETIndicatorString(s);
    Draw7seg();
}

void TKVLiquidIndicator::SetRng1(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 1, v, MinimumValue);
    Draw7seg();
}

void TKVLiquidIndicator::SetRng2(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 2, v, MinimumValue);
    Draw7seg();
}

void TKVLiquidIndicator::SetRng3(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 3, v, MinimumValue);
    Draw7seg();
}

void TKVLiquidIndicator::SetAveraging(int n)
{
    if (n != Averaging && n >= 1 && n <= classic::kAveragingMax)
        Averaging = n;
}
