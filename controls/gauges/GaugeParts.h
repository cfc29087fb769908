#pragma once

#include <initializer_list>
#include <string>

#include "platform/canvas/Canvas.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Font.h"

// Painting pieces the value gauges share: the label tab of the display and
// the lamp, the bevelled frame, the path-gradient fills and the band rules.

// The settings enumerations of the gauges are int-sized, so that any stored
// code converts and each setter can map the codes it does not know.
enum TDirOrientation : int { loTop = 0, loBottom = 1 };

namespace GaugeParts {

// Stores `value` in `field`; true when that changed it (the setters of the
// controls rebuild or redraw only then).
template <typename T, typename U>
bool StoreChanged(T &field, const U &value)
{
    if (value == field)
        return false;
    field = value;
    return true;
}

// Truncation toward zero that saturates instead of overflowing (sizes from a
// layout file can be anything).
int Trunc(double x);

struct GradientFill {
    TColor centre = 0;
    TColor surround = 0;
    bool hasFocus = false;
    double focusX = 0, focusY = 0;
    bool hasCentrePoint = false;
    double centreX = 0, centreY = 0;
    bool gamma = false;
};

// Fills `path` with a path-gradient brush made from it (opaque colours).
void FillPath(Gdiplus::Graphics &g, const Gdiplus::GraphicsPath &path, const GradientFill &fill);
void FillRectangle(Gdiplus::Graphics &g, double x, double y, double w, double h, const GradientFill &fill);

// The bevelled frame of the display, lamp, bar and trend faces over the
// rectangle (x, y, w, h): an outer fill from the frame colour to black and
// an inner one back, shrunk by 0.55 b. `outerCentre` gives the outer fill a
// centre point at the middle of the rectangle.
void DrawBevelFrame(Gdiplus::Graphics &g, int x, int y, int w, int h, double b, TColor colour, int controlWidth,
                    int controlHeight, bool outerCentre);

// The label tab above or below the digits or the lamp, painted into
// `canvas`: the area left for the display (out) and the tab's region (empty
// without a label). The canvas keeps the label font.
GdiRegion DrawLabelTab(TCanvas &canvas, const TRect &inner, const std::string &label, const TFont &font,
                       TDirOrientation orient, TColor tabColour, bool outline, TColor outlineColour, int controlWidth,
                       TRect &area);

// The label font's height for the next paint: in proportion to the control,
// or, for a label too wide for it, 5 % smaller (never below one pixel).
void FitLabelFont(TFont &font, int textWidth, int controlWidth, double resizeArea, double &ratio);

// The band of a value by three bounds above `minimum`: 0 below Range1, 1
// below Range2, 2 below Range3, 3 above; -1 when no bound is in use. A value
// on a bound belongs to the band above it.
int BandOf(double x, double minimum, double r1, double r2, double r3);

// Sets band bound `which` (1, 2 or 3) to `value` and keeps the bounds in
// order: a first bound above the second sends the second and third back to
// `reset`; a second below the first goes back itself, and takes a third
// below it along; a third below either of the others goes back itself.
void PlaceBound(double &r1, double &r2, double &r3, int which, double value, double reset);

// The readout band of the bar and trend gauges: a value on a bound keeps the
// band below it.
int BandAtOrBelow(double v, double r1, double r2, double r3);

// Assigns `source` into `target` without firing target's change event.
void AssignFontQuietly(TFont &target, const TFont &source);

// A font kept in proportion to the area inside the grips: its ratio to that
// area (left alone while the area is 0).
void TakeFontRatio(double &ratio, const TFont &font, double resizeArea);

// What a first label adds to the height of the display or the lamp: the
// label's text height in `font`, and 2 pixels.
int FirstLabelGrowth(const TFont &font, const std::string &label);

// The area the gauges keep their fonts in proportion to: the smaller side
// less the grips, twice over (the inner extent, then the resize area).
double ResizeAreaOf(int width, int height, int grip);

// Font ratios taken against the area inside the grips, rescaled from the area
// `before` a grip-size change to the area `after` it, so that the heights they
// give stay what they were.
void KeepFontHeights(double before, double after, std::initializer_list<double *> ratios);

} // namespace GaugeParts
