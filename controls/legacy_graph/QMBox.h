#pragma once

// The "QuickMove" overview box of the run graph: a small floating panel with
// every run's curves over their whole range and a rectangle marking what the
// graph shows; dragging inside pans the graph (zmPan) or draws a new view
// (zmZoom). Its position is kept in the registry as fractions of the graph's
// width. User-interface thread only.

#include <array>
#include <memory>
#include <string>

#include "controls/legacy_graph/GphData.h"
#include "controls/legacy_graph/GraphBox.h"
#include "platform/canvas/Bitmap.h"

class TRegistry;
class TTRGraph;

class TQMBox : public TGraphBox {
public:
    explicit TQMBox(QWidget *owner = nullptr);
    ~TQMBox() override;

    void SetParentGraph(TTRGraph *graph); // SetParent: reads the stored position
    void SetTitleBarTitle(const std::string &title);
    void Draw();
    void Scale_Axes();
    void DivideRect(int count);
    QPoint Graph2Screen(int axis, double x, double y) const;
    double Position(int axis, int pixel) const;
    void MoveGraphTo(int x, int y);
    void BoxZoom(int x1, int y1, int x2, int y2);
    void Graph_Data(TCanvas &canvas, int slot, int run);
    void Graph_Gear(TCanvas &canvas, trgraph::TChannel *channel, int axis, int from, int to);
    TCanvas &Canvas() { return OverviewBitmap.Canvas(); }

    void WMMouseMove(int x, int y, TShiftState keys) override;
    void WMLButtonDown(int x, int y, TShiftState keys) override;
    void WMLButtonUp(int x, int y, TShiftState keys) override;

    TBitmap OverviewBitmap;
    std::array<TRect, 3> SectionRects{};
    TRect CurrentSection;
    std::array<double, 7> OverviewScale{}, OverviewMax{}, OverviewMin{};
    int HoverSection = -1;
    int BandStartX = 0, BandStartY = 0, BandEndX = -1, BandEndY = -1;
    int PressSection = -1;
    std::string TitleText;
    int SavedCursor = 0;

protected:
    void Paint(TCanvas &canvas) override;
};
