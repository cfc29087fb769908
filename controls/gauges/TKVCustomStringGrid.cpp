/*
 * Tracks a moving operating point over a table and draws it with its recent path. One timer
 * samples the position into m_trail and m_ages; the other sets m_repaintNeeded and asks for a
 * paint. With that flag set, Paint draws grid and trace into a fresh image and keeps it in
 * m_lastTrace, which serves the paints that come between steps. LocateX and LocateY turn axis
 * values into pixels by finding the neighbouring headers around a value.
 */
#include "controls/gauges/TKVCustomStringGrid.h"

#include <algorithm>
#include <exception>

#include "controls/gauges/DrawingUtils.h"
#include "platform/vcl/SysUtils.h"

namespace {

// A header cell's text as a number; false when it is not one.
bool HeaderNumber(const std::string &text, double &value)
{
    return TryStrToFloat(text, value);
}

} // namespace

TKVCustomStringGrid::TKVCustomStringGrid(QWidget *owner)
    : TStringGrid(owner)
{
    // Both timers run even while TraceOn is false; their handlers test it on each tick, so
    // SetTraceOn need not start or stop them.
    m_updateTimer.setInterval(UpdateTime);
    m_paintTimer.setInterval(PaintTime);
    QObject::connect(&m_updateTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    QObject::connect(&m_paintTimer, &QTimer::timeout, this, [this] { OnPaintTimer(); });
    m_updateTimer.start();
    m_paintTimer.start();
}

void TKVCustomStringGrid::SetUpdateTimer(int ms)
{
    UpdateTime = ms;
    m_updateTimer.setInterval(std::max(1, ms));
}

void TKVCustomStringGrid::SetPaintTimer(int ms)
{
    PaintTime = ms;
    m_paintTimer.setInterval(std::max(1, ms));
}

void TKVCustomStringGrid::OnTimer()
{
    if (!TraceOn) {
        m_trail.clear();
        m_ages.clear();
        return;
    }
    std::vector<KVPoint> trail;
    std::vector<double> ages;
    trail.reserve(m_trail.size() + 1);
    ages.reserve(m_ages.size() + 1);
    trail.push_back(KVPoint{XPosition, YPosition});
    // A new point starts at one period, not at 0. With the defaults 150 and 1500 the ages run 150,
    // 300 and so on up to 1500, so ten points stay and the one reaching 1650 is dropped.
    ages.push_back(UpdateTime);
    for (size_t i = 0; i < m_trail.size(); ++i) {
        trail.push_back(m_trail[i]);
        ages.push_back(m_ages[i] + UpdateTime);
    }
    // The oldest points are at the back, so trimming can stop at the first one young enough. Both
    // vectors shrink together to keep their indexes matched.
    while (!ages.empty() && ages.back() > DwellTime) {
        ages.pop_back();
        trail.pop_back();
    }
    m_trail = std::move(trail);
    m_ages = std::move(ages);
}

void TKVCustomStringGrid::OnPaintTimer()
{
    if (!TraceOn)
        return;
    m_repaintNeeded = true;
    Invalidate();
}

int TKVCustomStringGrid::LocateX(double x, bool singlePrecision) const
{
    // Ends at the last column but one because header c + 1 is read too. The first pair that holds
    // the value wins.
    for (int c = 1; c <= GetColCount() - 2; ++c) {
        double lo, hi;
        if (!HeaderNumber(GetCell(c, 0), lo) || !HeaderNumber(GetCell(c + 1, 0), hi))
            continue;
        // Comparing as float admits a position widened from single precision: 0.1f is about
        // 0.1000000015 as a double, above a header of 0.1, yet equal to it as a float.
        const bool inside = singlePrecision
                                ? (float(lo) <= float(x) && float(x) <= float(hi))
                                : (lo <= x && x <= hi);
        if (!inside)
            continue;
        const TRect r = CellRect(c, 0);
        // Starts from the centre of cell c. For headers 1000 and 2000, x = 1500 and a cell 60 wide
        // starting at 100, the result is 130 + 60 * 500 / 1000 = 160. Equal headers would divide
        // by zero, so they give the centre.
        double px = r.Left + r.Width() / 2;
        if (hi != lo)
            px += r.Width() * (x - lo) / (hi - lo);
        return static_cast<int>(px);
    }
    return 0;
}

int TKVCustomStringGrid::LocateY(double y, bool singlePrecision) const
{
    for (int r = 1; r <= GetRowCount() - 2; ++r) {
        double lo, hi;
        if (!HeaderNumber(GetCell(0, r), lo) || !HeaderNumber(GetCell(0, r + 1), hi))
            continue;
        const bool inside = singlePrecision
                                ? (float(lo) <= float(y) && float(y) <= float(hi))
                                : (lo <= y && y <= hi);
        if (!inside)
            continue;
        const TRect cell = CellRect(0, r);
        double py = cell.Top + cell.Height() / 2;
        if (hi != lo)
            py += cell.Height() * (y - lo) / (hi - lo);
        return static_cast<int>(py);
    }
    return 0;
}

void TKVCustomStringGrid::resizeEvent(QResizeEvent *event)
{
    // The kept picture has the old size, so the next paint has to compose a new one.
    m_repaintNeeded = true;
    TStringGrid::resizeEvent(event);
}

void TKVCustomStringGrid::Paint()
{
    if (!TraceOn) {
        TStringGrid::Paint();
        return;
    }
    if (!m_repaintNeeded) {
        // Between paint steps the last trace picture stands.
        if (m_lastTrace.size() == m_paintImage.size()) {
            m_paintImage = m_lastTrace;
            Canvas().SetImage(&m_paintImage);
        } else {
            TStringGrid::Paint();
        }
        return;
    }
    try {
        QImage off(m_paintImage.size(), QImage::Format_RGB32);
        TCanvas canvas(&off);
        PaintGrid(canvas);
        PaintTrace(canvas);
        m_paintImage = off;
        Canvas().SetImage(&m_paintImage);
        m_lastTrace = off;
        // Cleared last, so that an exception in any drawing step above leaves the request
        // standing.
        m_repaintNeeded = false;
    } catch (const std::exception &) {
        // The next paint step tries again; the flag stays set.
        TStringGrid::Paint();
    }
}

void TKVCustomStringGrid::PaintTrace(TCanvas &c)
{
    c.Pen.Style = psSolid;
    c.Pen.Mode = pmCopy;
    c.Brush.Style = bsClear;
    // The trail, oldest first, fading from dark grey (newest) towards white.
    c.Pen.Width = 2;
    const size_t n = m_trail.size();
    // Testing before the decrement lets the unsigned index reach 0 without wrapping. Newer points
    // are drawn later and so cover older ones; with ten points the oldest is blended by 0.9 and
    // the newest by 0.
    for (size_t k = n; k-- > 0;) {
        const int x = LocateX(m_trail[k].x, false);
        const int y = LocateY(m_trail[k].y, false);
        c.Pen.Color = BlendColors(0x444444, 0xFFFFFF, static_cast<float>(k) / static_cast<float>(n));
        c.Rectangle(x - 1, y - 1, x + 1, y + 1);
    }
    const int X = LocateX(XPosition, true);
    const int Y = LocateY(YPosition, true);
    auto line = [&](int x0, int y0, int x1, int y1) {
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
    };
    auto arrow = [&](QPoint a, QPoint b, QPoint e) {
        c.MoveTo(a.x(), a.y());
        c.LineTo(b.x(), b.y());
        c.LineTo(e.x(), e.y());
    };
    // The shadow cross and arrowheads go first, so that the thicker ones in TraceColor lie on top.
    c.Pen.Color = TraceShadowColor;
    c.Pen.Width = 1;
    line(X - 2, Y - 6, X - 2, Y + 4);
    line(X - 6, Y - 2, X + 4, Y - 2);
    arrow(QPoint(X - 3, 0), QPoint(X, 3), QPoint(X + 3, 0));
    arrow(QPoint(0, Y - 3), QPoint(3, Y), QPoint(0, Y + 3));
    c.Pen.Color = TraceColor;
    c.Pen.Width = 2;
    line(X, Y - 6, X, Y + 4);
    line(X - 6, Y, X + 4, Y);
    arrow(QPoint(X - 5, 0), QPoint(X, 5), QPoint(X + 5, 0));
    arrow(QPoint(0, Y - 5), QPoint(5, Y), QPoint(0, Y + 5));
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
}
