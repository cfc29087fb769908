#pragma once

// A movable label of the run graph: a flat panel button holding one line per
// run, each line two text parts and an optional icon, placed at a percent
// position inside an area of its parent (a plot rectangle). User-interface
// thread only.

#include <memory>
#include <utility>
#include <vector>

#include <QImage>
#include <QLabel>

#include "controls/gauges/TPanelButton.h"

class TMultiLabel : public TPanelButton {
public:
    explicit TMultiLabel(QWidget *owner = nullptr);
    ~TMultiLabel() override;

    void SetNumLabels(int count);
    // Lays the lines out and sizes the panel.
    void CheckLabels();
    // Stores the area and places the label in it at its percent position.
    void SetRect(const TRect &area);
    void SetIconImage(const QImage *picture, int line);
    const QImage *GetIconImage(int line) const;
    // Paints the label and its lines onto another canvas at (x, y).
    void PaintTo(TCanvas &canvas, int x, int y);
    void PaintToCanvas(TCanvas &canvas) { PaintTo(canvas, x(), y()); }
    // A press on a drag label starts its move; the percentages follow the
    // label's place when the move ends, so that the next SetRect keeps it there.
    void WMLButtonDown(int x, int y, TShiftState keys) override;

    int NumLabels = 0;
    TRect AreaRect{0, 0, 5, 5};
    std::vector<std::unique_ptr<QImage>> IconImages;
    std::vector<std::pair<QLabel *, QLabel *>> LineLabels;
    int GraphIndex = 0;
    double XPercent = 5;
    double YPercent = 5;

protected:
    void Paint(TCanvas &canvas) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // XPercent and YPercent from the label's place within AreaRect (the
    // parent's client area while AreaRect is still empty).
    void TakePercentages();

    bool m_moving = false; // a drag press is moving the label
};
