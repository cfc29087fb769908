#pragma once

// A small self-contained XY line graph: a host hands it data sets of (X, Y)
// points, each on a named Y axis (sets naming the same axis share it; all share
// one X axis). It paints a gradient background in bevel rings, a rounded plot
// area with a grid, axis labels and a title, the lines with their shadows and
// markers, and a value call-out at the point nearest the pointer. The user can
// drag the tracked point up and down and bring another Y axis to the front by
// clicking its labels. Everything is drawn into BackBitmap, which the paint
// event only copies. User-interface thread only.
//
// Data sets and axes live in SimpleGraph.cpp, the drawing in
// SimpleGraphDraw.cpp, the mouse and the hit tests in SimpleGraphPointer.cpp.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Font.h"

class QMenu;

// One data set: copies of the host's values with its line settings.
class TGraphPoints {
public:
    explicit TGraphPoints(int count);

    void *UserData = nullptr;
    std::vector<float> XData, YData;
    int32_t PointCount = 0;
    // Fixed Y bounds; they take part only when both are finite.
    float BoundMax = std::numeric_limits<float>::infinity();
    float BoundMin = -std::numeric_limits<float>::infinity();
    TColor LineColor = clRed;
    int32_t LineWidth = 1;
    int16_t AxisIndex = 0;
    // The id AddData returned for the set; never given to another set.
    int32_t SetID = 0;
};

// One named Y axis.
struct YAXIS {
    float DataMin = 0, DataMax = 0;
    float DispMin = 0, DispMax = 0;
    TRect LabelRect;
    TColor AxisColor = clBlack;
    int32_t Order = 0;
    int32_t UseCount = 0;
    std::string AxisName;
};

// What GetChannelAt found.
struct TSimpleGraphHit {
    std::string XText, YText; // "#0.000"; any value fits
    void *UserData = nullptr;
    float XValue = 0, YValue = 0;
    int16_t AxisIndex = 0;
};

class TSimpleGraph : public QWidget {
public:
    // sender, line index, point index, new value (the handler may change it)
    using TCanDragDataPoint = std::function<void(QObject *, int, int, float &)>;

    explicit TSimpleGraph(QWidget *owner = nullptr);
    ~TSimpleGraph() override;

    // --- data sets and axes ---
    // Returns the new set's id (for RemoveData), or 2147483647 when no id is left.
    int AddData(const float *x, const float *y, int count, TColor color, int lineWidth, const std::string &axisName,
                void *userData);
    int AddData(const float *x, const float *y, int count, TColor color, int lineWidth, const std::string &axisName,
                void *userData, float fixedMax, float fixedMin);
    void ClearData();
    void RemoveData(int setId);
    void RemoveData(void *userData);
    void DeleteGraphPoint(int index);
    TGraphPoints *GetPointsByIndex(int index) const;
    float GetValueAtX(float x, int index) const;
    int GetYAxis(const std::string &name, TColor color);
    void SetAxisBounds(int axis);
    void UpdateGraphedIndexes();
    void SetScale();
    static bool ValidFloat(float v);
    static int Round(double v);
    void Resize() {}

    int DataSetCount() const { return static_cast<int>(DataSets.size()); }
    int AxisCount() const { return static_cast<int>(Axes.size()); }
    YAXIS *GetAxis(int i) const;
    // The axes in use as (axis index, Order), front axis first.
    const std::vector<std::pair<int, int>> &GetGraphedAxes() const { return GraphedAxes; }
    float GetXMin() const { return XMin; }
    float GetXMax() const { return XMax; }

    // --- properties ---
    TBevelCut GetBevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v) { FBevelInner = v; }
    TBevelCut GetBevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut v) { FBevelOuter = v; }
    int GetBevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v) { FBevelWidth = v; }
    int GetBorder() const { return FBorder; }
    void SetBorder(int v) { FBorder = v; }
    int GetDataBorder() const { return FDataBorder; }
    void SetDataBorder(int percent);
    int GetRadius() const { return FRadius; }
    void SetRadius(int v);
    bool GetShowDataMarkers() const { return FShowDataMarkers; }
    void SetShowDataMarkers(bool v) { FShowDataMarkers = v; }
    TColor GetColorFace() const { return FColorFace; }
    void SetColorFace(TColor c);
    TColor GetColorGrad() const { return FColorGrad; }
    void SetColorGrad(TColor c);
    TColor GetColorDark() const { return FColorDark; }
    void SetColorDark(TColor c);
    TColor GetColorLight() const { return FColorLight; }
    void SetColorLight(TColor c);
    TColor GetMinorGridColor() const { return FMinorGridColor; }
    void SetMinorGridColor(TColor c) { FMinorGridColor = c; }
    TColor GetMajorGridColor() const { return FMajorGridColor; }
    void SetMajorGridColor(TColor c) { FMajorGridColor = c; }
    TColor GetGraphColor() const { return FGraphColor; }
    void SetGraphColor(TColor c) { FGraphColor = c; }
    const TFont &GetAxisFont() const { return *FAxisFont; }
    void SetAxisFont(const TFont &font);
    const std::string &GetTitle() const { return FTitle; }
    void SetTitle(const std::string &t);
    const std::string &GetXAxisName() const { return FXAxisName; }
    void SetXAxisName(const std::string &t);
    bool GetTrackData() const { return FTrackData; }
    void SetTrackData(bool v);
    int GetDataMarkerRadius() const { return FDataMarkerRadius; }
    void SetDataMarkerRadius(int v) { FDataMarkerRadius = v; }
    bool GetLockUpdate() const { return FLockUpdate; }
    void SetLockUpdate(bool v);

    TCanDragDataPoint OnCanDragDataPoint;
    std::function<void(QObject *)> OnClick, OnDblClick;
    std::function<void(QObject *, Qt::MouseButton, int, int)> OnMouseUp;
    QMenu *PopupMenu = nullptr;

    // --- drawing ---
    void Paint();
    TRect CalcGraphRect(TCanvas &canvas, TRect r);
    static int CalcScaleIndex(float min, float max, float pixels);
    void DrawTitles(TCanvas &canvas, const TRect &r);
    void DrawGrid(TCanvas &canvas, const TRect &r);
    void DrawDataShadows(TCanvas &canvas, const TRect &r);
    void DrawData(TCanvas &canvas, const TRect &r);
    void DrawDataCallOuts(TCanvas &canvas, const TRect &r);
    void DrawZoomImage(TCanvas *canvas, const TRect &r);
    // Paints what the parent of `control` shows behind it into `canvas`, whose
    // origin stands for the control's top-left: the parent's background and
    // its own painting, not its other children. `clip` (in the canvas's
    // coordinates) limits it when given. Nothing without a control, a canvas
    // or a parent.
    static void DrawParentImage(QWidget *control, const QRegion *clip, TCanvas *canvas);
    const QImage &Picture() const { return BackBitmap.Image(); }
    const TRect &GetGraphRect() const { return GraphRect; }
    int GetPrimaryScaleIndex() const { return PrimaryScaleIndex; }

    static const float ScaleSteps[16];
    static const char *const LabelFormats[16];
    static const char *const HitFormats[16];

    // --- pointer ---
    void WMMouseDown(int x, int y);
    void WMMouseMove(int x, int y);
    void WMMouseUp(int x, int y);
    std::pair<int, int> GetDataAt(int x, int y) const;
    int GetChannelAt(int x, int y);
    static float Distance(float x1, float y1, float x2, float y2);
    static double Interpolate(double a, double x0, double x1, double y0, double y1);
    const TSimpleGraphHit *GetHitInfo() const { return HitInfo.get(); }
    int GetHitChannel() const { return HitChannel; }
    int GetHotSet() const { return HotSet; }
    int GetHotPoint() const { return HotPoint; }
    bool IsDragging() const { return Dragging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void TraceDataSet(TCanvas &canvas, const TRect &r, const TGraphPoints &set, const YAXIS &axis, int offset,
                      const TColor *markerFill);
    // Shadow offset of texts drawn into `height` pixels laid out for `reference`.
    static int ShadowOffset(int height, int reference);
    // Pixel place of a point on the plot rectangle r (not rounded).
    double PlaceX(const TRect &r, float x) const;
    double PlaceY(const TRect &r, const YAXIS &axis, float y) const;
    void Refresh() { Paint(); }

    int32_t HotSet = -1, HotPoint = -1;
    bool FLockUpdate = false;
    std::unique_ptr<TSimpleGraphHit> HitInfo;
    int32_t HitChannel = -1;
    TRect GraphRect;
    int32_t PrimaryScaleIndex = 0;
    float BorderFraction = 0.1f;
    float XMin = 0, XMax = 100;
    bool Dragging = false;
    TBitmap BackBitmap, SpareBitmap;
    std::vector<std::unique_ptr<TGraphPoints>> DataSets;
    std::vector<std::unique_ptr<YAXIS>> Axes;
    std::vector<std::pair<int, int>> GraphedAxes;
    int32_t NextSetID = 0;

    TBevelCut FBevelInner = bvRaised, FBevelOuter = bvLowered;
    int FBevelWidth = 1;
    int FBorder = 0;
    int FDataBorder = 10;
    int FRadius = 0;
    bool FShowDataMarkers = false;
    TColor FColorFace = clBtnFace, FColorGrad = clInactiveCaption, FColorDark = clActiveCaption,
           FColorLight = clGradientInactiveCaption;
    TColor FMinorGridColor = clGray, FMajorGridColor = clBlack, FGraphColor = clWhite;
    std::unique_ptr<TFont> FAxisFont;
    std::string FTitle, FXAxisName = "Time";
    bool FTrackData = false;
    int FDataMarkerRadius = 5;
};
