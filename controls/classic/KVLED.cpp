/*
 * Maps a numeric value to one of four bands and gives the inherited lamp that band's colour and
 * lit state. The value, threshold, colour and halo setters store their input and end in DrawLED,
 * which asks Band for the current band and touches the base lamp only when something visible
 * differs.
 */
#include "controls/classic/KVLED.h"

#include <cmath>

#include "controls/gauges/GaugeParts.h"

TKVLED::TKVLED(QWidget *owner) : TIAgaloLED(owner) { SetGaloIntensity(10); }

void TKVLED::SetHeight(int v) { TIAgaloLED::SetHeight(std::max(v, 10)); }
void TKVLED::SetWidth(int v) { TIAgaloLED::SetWidth(std::max(v, 10)); }

// The minimum is enforced on reading too: a base height under 10 is raised in the base itself, so
// this getter can change the lamp.
int TKVLED::GetHeight()
{
    if (TIAgaloLED::GetHeight() < 10)
        TIAgaloLED::SetHeight(10);
    return TIAgaloLED::GetHeight();
}

int TKVLED::GetWidth()
{
    if (TIAgaloLED::GetWidth() < 10)
        TIAgaloLED::SetWidth(10);
    return TIAgaloLED::GetWidth();
}

void TKVLED::SetCurValue(double x)
{
    // A value that is not a finite number falls into no band above the first
    // and stays out of the averaging history, where it would spoil the next
    // twenty averages.
    if (UseAveraging && std::isfinite(x))
        x = classic::PushAverage(FHistory, x, Averaging);
    DisplayValue = x;
    DrawLED();
}

void TKVLED::SetRng1(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 1, v, MinimumValue);
    DrawLED();
}

void TKVLED::SetRng2(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 2, v, MinimumValue);
    DrawLED();
}

void TKVLED::SetRng3(double v)
{
    GaugeParts::PlaceBound(Range1, Range2, Range3, 3, v, MinimumValue);
    DrawLED();
}

void TKVLED::SetClr(int band, TColor c)
{
    if (band >= 1 && band <= 4)
        Colors[band - 1] = c;
    DrawLED();
}

void TKVLED::SetHaloOn(int band, bool on)
{
    if (band >= 1 && band <= 4)
        Halos[band - 1] = on;
    DrawLED();
}

void TKVLED::SetAveraging(int n)
{
    // An out-of-range count is ignored rather than clamped, and nothing is redrawn because the
    // count matters only to the next SetCurValue.
    if (n != Averaging && n >= 1 && n <= classic::kAveragingMax)
        Averaging = n;
}

int TKVLED::Band() const
{
    // Tested from the top down, and a threshold takes part only while it lies strictly above the
    // one below it. With thresholds 10, 20, 20 and minimum 0, a value of 25 skips band 4 and gives
    // 3, while exactly 20 gives 2.
    const double v = DisplayValue;
    if (Range3 > Range2 && v > Range3)
        return 4;
    if (Range2 > Range1 && v > Range2)
        return 3;
    if (Range1 > MinimumValue && v > Range1)
        return 2;
    return 1;
}

void TKVLED::DrawLED()
{
    const int band = Band();
    const TColor colour = Colors[band - 1];
    const bool lit = Halos[band - 1];
    // Compared with the lamp's own state, not with the last band: bands 3 and 4 both start red and
    // unlit, so moving between them repaints nothing.
    if (LedPlasticColor() == colour && LedOn() == lit)
        return;
    SetLedPlasticColor(colour);
    if (LedOn() != lit)
        SetLedOn(lit);
    // A halo reaching beyond the parent is wiped with the parent's surroundings.
    QWidget *parent = parentWidget();
    if (parent && parent->parentWidget())
        parent->parentWidget()->update(parent->geometry().adjusted(-2 * GaloSize(), -2 * GaloSize(), 2 * GaloSize(),
                                                                   2 * GaloSize()));
}
