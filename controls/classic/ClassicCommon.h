#pragma once

#include <algorithm>
#include <cmath>

#include "controls/gauges/DigitalDisp.h"
#include "platform/canvas/Canvas.h"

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

} // namespace classic
