#pragma once

#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/vcl/Font.h"

enum TKVDisplayType : int { dtBar = 0, dtGauge = 1 };

// The ellipse bar gauge: a band along the ellipse inscribed in the control
// over a sweep of angles (degrees from straight down, clockwise on screen),
// coloured by a gradient through colour stops, showing the value as a bar
// (coloured up to the value) or as a needle across the whole band, with
// ticks and labels on the band. The window is cut to the band's shape.
// Layers: background (band white, outline, key green elsewhere), colour
// image (the gradient), marker image (colours with the value applied),
// assembled image (background AND marker image, then ticks). GUI thread only.
class TKVEllipseBar : public QWidget {
    Q_OBJECT
public:
    struct ColorStop {
        TColor Color;
        double Value;
        bool operator==(const ColorStop &o) const = default;
    };

    explicit TKVEllipseBar(QWidget *owner = nullptr);
    ~TKVEllipseBar() override;

    // Plain fields: they show at the next build, assembly or size change.
    // The ticks drawn are at most one division a pixel of the band's outer
    // edge; larger counts keep their value but draw as many as fit.
    int Border = 5;
    int GaugeThickness = 25;
    TColor MarkerColor = 0x000000;
    int MajorTicks = 9;
    TColor MajorTickColor = 0x000000;
    int MinorTicks = 9;
    TColor MinorTickColor = 0x000000;

    void SetGaugeBackground(TColor c);
    void SetStartDegree(double v);
    void SetEndDegree(double v);
    double GetDisplayValue() const { return DisplayValue; }
    void SetDisplayValue(double v);
    void SetMinValue(double v);
    void SetMaxValue(double v);
    void SetTransparent(bool v);
    void SetOutlineWidth(int v);
    void SetOutlineVisible(bool v);
    void SetOutlineColor(TColor c);
    void SetBorderInside(int v);
    void SetFont(const TFont &f);
    void SetDisplayType(TKVDisplayType t);

    void AddColor(double value, TColor color);
    void ClearColors();
    const std::vector<ColorStop> &ColorStops() const { return FColorStops; }
    // The stops from MinValue to MaxValue that the gradient is drawn through.
    std::vector<ColorStop> BuildColorList() const;

    // The full build: geometry, background, colours, assembly, window shape.
    void Loaded();
    void DrawBorder(TCanvas &canvas);

    TRect R0() const { return m_r0; }
    TRect R1() const { return m_r1; }
    TRect R2() const { return m_r2; }
    TRect R3() const { return m_r3; }
    QPointF Centre() const { return {m_cx, m_cy}; }
    const GdiRegion &WindowRegion() const { return m_region; }
    const TBitmap &Background() const { return m_background; }
    const TBitmap &ColourImage() const { return m_colors; }
    const TBitmap &Assembled() const { return m_assembled; }
    // The angle (radians) of a value on the sweep, and the point at an angle on an ellipse.
    double AngleOf(double v) const;
    QPointF PointAt(double theta, double rx, double ry) const;

    static TRect TranslateRect(const TRect &r, int n);
    static TRect TranslateRect(const TRect &r, double f);
    static int Round(double x);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void CalcValues();
    GdiRegion BuildRgn() const;
    void ApplyRegion();
    void BuildBarMask();
    void DrawBackground();
    void DrawColors();
    void DrawRadialGrad(TCanvas &c, const TRect &e, double a0, double a1, TColor c0, TColor c1);
    void AssembleGauge();
    void DrawMarker(TCanvas &target);
    void DrawTicks(TCanvas &c);
    void Repaint();
    QPoint RoundPoint(double theta, double rx, double ry) const;
    double SweepEnd() const;
    // Length in pixels of the outer ellipse over the sweep.
    double OuterEdgeLength() const;

    TColor GaugeBackgroundColor = clBtnFace;
    double StartDegree = 30;
    double EndDegree = 330;
    double DisplayValue = 5;
    double MinValue = 0;
    double MaxValue = 10;
    bool Transparent = true;
    int OutlineWidth = 2;
    bool OutlineVisible = true;
    TColor OutlineColor = 0xC0C0C0;
    int BorderInside = 25;
    TFont Font;
    TKVDisplayType DisplayType = dtBar;

    double m_ts = 0, m_te = 0;
    TRect m_r0, m_r1, m_r2, m_r3;
    double m_cx = 0, m_cy = 0, m_rxI = 0, m_ryI = 0, m_rxO = 0, m_ryO = 0, m_rxL = 0, m_ryL = 0;
    QPoint m_pIs, m_pIe, m_pOs, m_pOe, m_pM;
    std::vector<ColorStop> FColorStops;
    TBitmap m_background, m_mask, m_colors, m_marker, m_assembled;
    QImage m_shown; // the assembled image with its key colour see-through
    GdiRegion m_region;
    bool m_built = false;
};
