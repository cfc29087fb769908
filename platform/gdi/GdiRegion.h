#pragma once

#include <vector>

#include <QPoint>
#include <QRect>
#include <QRegion>

class QWidget;

// Results of CombineRgn.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Combine modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// A GDI region: a set of whole pixels. Rectangles and ellipse boxes are given
// as (left, top, right, bottom) with the right and bottom edges excluded.
// A value type (copies are cheap and independent); an empty region is the
// "no region" of a deleted or never-made handle.
class GdiRegion {
public:
    GdiRegion() = default;
    explicit GdiRegion(const QRegion &region) : m_region(region) {}

    static GdiRegion Rect(int left, int top, int right, int bottom);
    static GdiRegion Ellipse(int left, int top, int right, int bottom);
    static GdiRegion Polygon(const std::vector<QPoint> &points, int fillMode = ALTERNATE);
    static GdiRegion RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

    // CombineRgn: this = a (mode) b; answers NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Combine(const GdiRegion &a, const GdiRegion &b, int mode);
    static GdiRegion Combined(const GdiRegion &a, const GdiRegion &b, int mode);

    bool Contains(int x, int y) const { return m_region.contains(QPoint(x, y)); } // PtInRegion
    bool IsEmpty() const { return m_region.isEmpty(); }
    QRect Bounds() const { return m_region.boundingRect(); } // GetRgnBox (right/bottom inclusive in Qt terms)
    void Offset(int dx, int dy) { m_region.translate(dx, dy); }
    bool operator==(const GdiRegion &other) const { return m_region == other.m_region; }

    const QRegion &ToQRegion() const { return m_region; }

private:
    QRegion m_region;
};

// SetWindowRgn: the window shows and receives the mouse only inside the
// region (client coordinates). An empty region removes the shape.
void SetWindowRgn(QWidget *window, const GdiRegion &region, bool redraw);
