#pragma once

#include <vector>

#include <QImage>
#include <QTimer>

#include "platform/grids/StringGrid.h"
#include "platform/vcl/Color.h"

// A point in axis units (the numbers of the header row and column).
struct KVPoint {
    double x = 0.0;
    double y = 0.0;
};

// A string grid whose header row holds the x axis values (cells (c, 0),
// c >= 1) and header column the y axis values (cells (0, r), r >= 1), both
// rising. While TraceOn is set it paints over the ordinary grid a marker at
// the current operating point (XPosition, YPosition, in axis units) and a
// fading trail of the points visited in the last DwellTime milliseconds.
//
// Two timers, both running from construction: the update timer (UpdateTime)
// samples the point into the trail and ages it (OnTimer); the paint timer
// (PaintTime) asks for the next trace picture (OnPaintTimer). The trace is
// composed off-screen and shown in one step. The owner fills cells and
// headers and keeps setting the position. User-interface thread only.
class TKVCustomStringGrid : public TStringGrid {
public:
    explicit TKVCustomStringGrid(QWidget *owner = nullptr);

    bool GetTraceOn() const { return TraceOn; }
    void SetTraceOn(bool value) { TraceOn = value; }
    int GetDwellTime() const { return DwellTime; }
    void SetDwellTime(int ms) { DwellTime = ms; }
    double GetXPosition() const { return XPosition; }
    void SetXPosition(double value) { XPosition = value; }
    double GetYPosition() const { return YPosition; }
    void SetYPosition(double value) { YPosition = value; }
    int GetUpdateTime() const { return UpdateTime; }
    void SetUpdateTimer(int ms);
    int GetPaintTime() const { return PaintTime; }
    void SetPaintTimer(int ms);

    TColor TraceColor = 0;
    TColor TraceShadowColor = 0;

    // One step of each timer; the timers call them, tests may too.
    void OnTimer();
    void OnPaintTimer();

    // The trail, newest first, with the ages (milliseconds) of its points.
    const std::vector<KVPoint> &GetTrail() const { return m_trail; }
    const std::vector<double> &GetTrailAges() const { return m_ages; }

    // Pixel of an axis value: the x (header row) or y (header column) pixel,
    // between the centres of the two header cells around it; 0 when no pair
    // of headers holds it. singlePrecision compares as the current point does.
    int LocateX(double x, bool singlePrecision) const;
    int LocateY(double y, bool singlePrecision) const;

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PaintTrace(TCanvas &canvas);

    bool TraceOn = false;
    int DwellTime = 1500;
    double XPosition = 0.0;
    double YPosition = 0.0;
    int UpdateTime = 150;
    int PaintTime = 100;

    QTimer m_updateTimer;
    QTimer m_paintTimer;
    std::vector<KVPoint> m_trail; // newest first
    std::vector<double> m_ages;   // milliseconds, same order
    bool m_repaintNeeded = true;
    QImage m_lastTrace;           // the last trace picture shown
};
