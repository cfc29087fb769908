#pragma once

#include <string>

#include <QPointF>

#include "platform/canvas/Canvas.h"
#include "platform/vcl/Color.h"

// Free painting and plane-geometry helpers shared by the display controls,
// the graph control, the views and the older controls. They keep no state.
// Colour arguments may be system colours (resolved first); results are plain
// RGB values (red | green << 8 | blue << 16).

// Bands from left to right (top to bottom): as many bands as the largest
// difference of a colour component, at least one; the last band is one step
// short of the second colour. Equal colours fill the rectangle in one band.
// The canvas brush is left at the last band's colour.
void FillGradientHorizontal(TCanvas &canvas, TRect rect, TColor from, TColor to);
void FillGradientVertical(TCanvas &canvas, TRect rect, TColor from, TColor to);

// A one-pixel frame just inside the rectangle: bottom and right edges in the
// shadow colour, left and top in the highlight colour. The pen is left at the
// highlight colour.
void DrawBevel(TCanvas &canvas, int left, int top, int right, int bottom, TColor shadow, TColor highlight);

// f >= 0 moves every component f of the way to white, f < 0 |f| of the way to black.
TColor AdjustColorBrightness(TColor color, float f);
// Each component a + (b - a) t rounded, modulo 256; t is not clamped.
TColor InterpolateColor(TColor a, TColor b, float t);
TColor BlendColors(TColor a, TColor b, float t);

TRect InflateRectBy(TRect rect, int n);
bool PointInRect(int x, int y, int left, int top, int right, int bottom);
inline bool PointInRect(int x, int y, const TRect &r) { return PointInRect(x, y, r.Left, r.Top, r.Right, r.Bottom); }

double PointDistance(float x1, float y1, float x2, float y2);
// Distance from (px, py) to the line through (x1, y1) and (x2, y2); 0 when the line's points coincide.
double DistancePointToLine(double x1, double y1, double px, double py, double x2, double y2);
// Whether the line, taken at px, has a larger y than py (below it on the screen). Not for vertical lines.
bool IsPointBelowLine(double px, double py, double x1, double y1, double x2, double y2);
// Foot of the perpendicular from (px, py) onto the line through (x1, y1) and (x2, y2).
QPointF ClosestPointOnLine(double x1, double y1, double px, double py, double x2, double y2);

std::string RemoveAmpersands(const std::string &text);
int RoundToInt(float x); // halves away from zero
