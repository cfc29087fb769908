#pragma once

#include <algorithm>
#include <cmath>

#include "controls/gauges/DigitalDisp.h"
#include "platform/canvas/Canvas.h"
#include "platform/vcl/Font.h"

class QWidget;

// Small pieces the classic gauges share: their rounding rules, the moving
// average of their input and the "no value" readout.
namespace classic {

// trunc(x + 0.5) for x >= 0, trunc(x - 0.5) below: halves away from zero.
inline int Round(double x) { return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5); }
inline int Trunc(double x) { return static_cast<int>(x); }

constexpr int kAveragingMax = 20;

// The moving average over the `count` newest entries of `history` (newest
// first) after `v` is pushed in front; entries never filled count as zeros.
double PushAverage(double (&history)[kAveragingMax], double v, int count);

// Paints a readout's frame with a dash in every digit place, centred where
// the readout would stand: what a gauge shows while it has no valid value.
void DrawNoValue(const DigitalDisp &readout, TCanvas &canvas);

// Keeps every child widget of `parent` inside the client area `r`: a child
// above r's top is moved down to it, one taller than r is cut to r's height.
void KeepChildrenInside(QWidget &parent, const TRect &r);

// The value-label and title fonts of a classic gauge. Their heights are kept
// as fractions of the gauge's size so they scale with it; a change of either
// font redraws the gauge.
class ScaledFonts {
public:
    ScaledFonts(const ScaledFonts &) = delete;
    ScaledFonts &operator=(const ScaledFonts &) = delete;

protected:
    ScaledFonts() = default;
    virtual ~ScaledFonts() = default;

    // The size the fractions are taken of, and the redraw after a change.
    virtual double FontScaleSize() const = 0;
    virtual void FontsChanged() = 0;

    void BindFonts(bool bind);
    void FontChanged(const TFont *sender);
    // Takes the settings of `f` into `font` (one of the two) with one redraw.
    void AssignFont(TFont &font, const TFont &f);

    TFont LabelValueFont, TitleFont;
    double FLabelFontFrac = 0, FTitleFontFrac = 0;
};

} // namespace classic
