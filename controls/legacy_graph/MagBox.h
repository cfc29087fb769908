#pragma once

// The magnifier of the run graph: a small floating panel that shows one
// channel of one run around the data cursor, enlarged ZoomX by ZoomY, by
// default centred vertically on the curve where it crosses the cursor. Its
// position (as fractions of the graph's width) and the follow setting are
// kept in the registry under the graph's RegistryKey. User-interface thread only.

#include <memory>
#include <string>

#include <QImage>

#include "controls/legacy_graph/GphData.h"
#include "controls/legacy_graph/GraphBox.h"
#include "platform/canvas/Bitmap.h"

class QAction;
class TRegistry;
class TTRGraph;

class TMagBox : public TGraphBox {
public:
    explicit TMagBox(QWidget *owner = nullptr);
    ~TMagBox() override;

    void SetParentGraph(TTRGraph *graph); // SetParent: reads the stored values
    void Draw();
    void Scale_Axes();
    int GetChanNum() const;
    void GetCrossing(int slot, int run);
    void GetCrossingSegment(int slot, int run, int from, int to);
    void Graph_Data(TCanvas &canvas, int slot, int run);
    void Graph_Gear(TCanvas &canvas, const TRect &r, trgraph::TChannel *channel, int from, int to);
    double Position(int axis, int pixel) const;
    void Zoom(int x, int y);
    void DrawBox(TCanvas &canvas, int x, int y);
    static void DrawHorzGradient(TBitmap &bitmap, TColor from, TColor to);
    void SetFollowData(QAction *item);
    void RunChanged(QAction *item, int index);
    void ChannelChanged(QAction *item, int index);
    void SetTitle(const std::string &t) { TitleText = t; update(); }

    void WMMouseMove(int x, int y, TShiftState keys) override;
    void WMLButtonDown(int x, int y, TShiftState keys) override;
    void WMLButtonUp(int x, int y, TShiftState keys) override;
    void WMRButtonUp(int x, int y, TShiftState keys) override;

    double ZoomX = 4, ZoomY = 4;
    double FocusY = 0;
    int CurrentRun = 0, CurrentChannel = 0;
    bool followData = true;
    TBitmap PictureBitmap, TitleBitmap;
    TRect PictureRect;
    double ViewMaxX = 0, ViewMaxY = 0, ViewMinX = 0, ViewMinY = 0;
    int ChannelNumber = 0;
    std::string TitleText = "Magnifyer";
    QMenu *PopupMenu = nullptr;

protected:
    void Paint(TCanvas &canvas) override;
};
