#pragma once

// The program's XY graph control: up to three panes stacked vertically, each
// with a left and a right Y axis (axes 0..5; pane p uses 2p-2 and 2p-1) over
// one shared X axis. It owns its lines, keeps the axis ranges and a zoom
// stack, lays itself out and paints everything into off-screen images first.
// This file holds the model, the properties and the operations; the layout
// and scaling arithmetic live in GraphLayout.cpp, the painting of panes,
// grid, lines and axes in GraphPaint.cpp, the mouse, zoom and line
// selection in GraphMouse.cpp, and the key, zoom box, cursor, area under
// the curve and the rendering into another canvas in GraphOverlays.cpp. The state is public: the views
// write some of it directly (HoldUpdates, the reference lines, the area
// range), and the mouse handling and the renderers read the layout.
// User-interface thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QWidget>

#include "controls/graph/GdiNote.h"
#include "controls/graph/LineData.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

enum TMouseMode { mmZoom = 0, mmPan = 1, mmNone = 2 };
enum TKeyStyle { ksSolid = 0, ksTransparent = 1 };

class TLineData;

using TXAxisButtonEvent = std::function<void(QObject *sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TYAxisButtonEvent =
    std::function<void(QObject *sender, int axis, TMouseButton button, TShiftState shift, int x, int y)>;
using TLineSelectedEvent = std::function<void(QObject *sender, TLineData *line)>;
using TCursorChangedEvent = std::function<void(QObject *sender, double newPosition)>;
using TCalcedAreaEvent = std::function<void(QObject *sender, double area, TLineData *line)>;
using TGraphMouseDownEvent = std::function<void(QObject *sender, TMouseButton button, TShiftState shift, int x, int y,
                                                int graphIdx, double xValue, double yValue)>;

class TAdvancedGraph : public QWidget {
public:
    static constexpr int kAxisCount = 6;
    static constexpr int kPaneCount = 3;
    static constexpr int kMaxZoomLevels = 4;
    // Tick, gridline and label walks never take more steps than this.
    static constexpr int kMaxTicks = 4000;
    // Marker of a coordinate that is not finite or does not fit an int.
    static constexpr int kGap = 0x7FFFFFFF;

    struct ZoomLevel {
        double XMin = 0, XMax = 0;
        std::array<double, kAxisCount> YMin{}, YMax{};
    };

    explicit TAdvancedGraph(QWidget *owner = nullptr);
    ~TAdvancedGraph() override;
    TAdvancedGraph(const TAdvancedGraph &) = delete;
    TAdvancedGraph &operator=(const TAdvancedGraph &) = delete;

    // After the owner has set the stored properties: layout and key places.
    void Loaded();

    // ---- Lines (ids are line IDs) ----
    TLineData *AddLine();
    // Takes over a line built elsewhere (its points and extremes already
    // there) and gives it a new id.
    TLineData *AddLine(std::unique_ptr<TLineData> line);
    // Finds whether the line's points are ordered by X and, for a long
    // ordered line, its blocks, as the first drawing would: that drawing
    // then finds its columns from them. For a line no graph holds yet, on
    // any thread.
    static void PrepareBlocks(TLineData &line);
    bool RemoveLine(uint32_t id);
    void RemoveAllLines();
    bool ShowLine(uint32_t id);
    bool HideLine(uint32_t id);
    bool ShowPoints(uint32_t id);
    bool HidePoints(uint32_t id);
    int GetIdxFromID(uint32_t id) const;
    TLineData *FindLine(uint32_t id) const;

    // ---- Panes and axes ----
    int GetNumGraphs() const { return NumGraphs; }
    void SetNumGraphs(int n);
    void SetGraph1PercentH(double v);
    void SetGraph2PercentH(double v);
    void SetGraph3PercentH(double v);
    bool GetLockAxesTogether() const { return LockAxesTogether; }
    void SetLockAxesTogether(bool v);
    double GetXMin() const { return XMin; }
    double GetXMax() const { return XMax; }
    double GetYMin(int axis) const; // 0 for an axis outside 0..5
    double GetYMax(int axis) const;
    void SetXMin(double v);
    void SetXMax(double v);
    void SetYMin(int axis, double v); // an axis outside 0..5 is ignored
    void SetYMax(int axis, double v);
    void AutoScaleAxes();
    void UnZoom();
    void SaveZoomLevel();
    void ClearZoomLevels() { ZoomLevelCount = 0; }

    // ---- Display ----
    bool GetShowCursor() const { return ShowCursor; }
    void SetShowCursor(bool v);
    bool GetShowAUC() const { return ShowAUC; }
    void SetShowAUC(bool v);
    bool GetShowKey() const { return ShowKey; }
    void SetShowKey(bool v);
    TKeyStyle GetKeyStyle() const { return KeyStyle; }
    void SetKeyStyle(TKeyStyle v);
    double GetCursorVal() const { return CursorVal; }
    void SetCursorVal(double v);
    void SetBGColor(TColor c);
    void SetFadeColor(TColor c);
    void SetMainTitle(const std::string &s);
    void SetTopTitle(const std::string &s);
    void SetBottomTitle(const std::string &s);
    void SetGraphNotes(const std::string &s);
    std::string GetXAxisButtonText() const { return XAxisButtonText; }
    void SetXAxisButtonText(const std::string &s);
    TStringList &GetYAxisButtonsText() { return YAxisButtonsText; }
    void SetYAxisButtonsText(const TStringList &lines);
    void SetMainTitleFont(const TFont &f) { MainTitleFont.Assign(f); }
    void SetTopTitleFont(const TFont &f) { TopTitleFont.Assign(f); }
    void SetBottomTitleFont(const TFont &f) { BottomTitleFont.Assign(f); }
    void SetGraphNotesFont(const TFont &f) { GraphNotesFont.Assign(f); }
    void SetAxisLabelsFont(const TFont &f) { AxisLabelsFont.Assign(f); }
    void SetAxisButtonsFont(const TFont &f);
    void SetCursorFont(const TFont &f) { CursorFont.Assign(f); }
    void SetKeyFont(const TFont &f) { KeyFont.Assign(f); }
    bool GetNotesVisible() const { return NotesVisible; }
    void SetNotesVisible(bool v);
    TMouseMode GetMouseMode() const { return MouseMode; }
    void SetMouseMode(TMouseMode m) { MouseMode = m; }
    void SetMouseZoom() { MouseMode = mmZoom; }
    void SetMousePan() { MouseMode = mmPan; }
    void SetMouseNone() { MouseMode = mmNone; }

    // ---- Layout and scaling (GraphLayout.cpp) ----
    void CalcGraphRects();
    void CalcButtonRects();
    void CalcAxisScales(const TRect &rect, int pane);
    void CalcAxesMinMax();
    void CalcAutoMinMax(int axis); // -1: X
    void CheckMinimumZoom();
    void MatchAxesMinMax();
    bool AxisHasLine(int axis) const;
    void CalcAllAxesStep();
    static double CalcStep(double min, double max, int pixels);
    // The tick-label format for a step: "%1.0f", "%1.<n>f" or "%e".
    static std::string StepFormat(double step);
    // A value printed with a tick-label format; a zero never shows a minus sign.
    static std::string FormatLabel(const std::string &format, double value);
    static int WorldToPixel(double a, double scale, double b);
    static void ConvertDataToPoints(const PointList &points, int *xs, int *ys, int count, double xScale,
                                    double yScale);
    int FindCurrentGraph(int x, int y) const;
    void FormToGraphPoint(QPoint *point, int pane) const;
    std::array<double, 2> GetValsFromPoint(const QPoint &point, int axis) const;
    static int RoundToNearest(double x);

    // ---- Painting (GraphPaint.cpp) ----
    // Composes the face into Buffer: background, titles, panes, notes, buttons.
    void Paint();
    // Lays out and renders every pane image.
    void DrawGraphs();
    // DrawGraphs, then a repaint when the event loop comes to it.
    void LayOutAndInvalidate();
    // While one lives, LayOutAndInvalidate only notes that the panes are to
    // be drawn; the last one to go lays them out and leaves their drawing to
    // the next Paint (a repaint is asked for). For a caller that changes many
    // lines and ranges in a row, each of which would draw every line, and
    // whose change should not hold up the events waiting behind it.
    class DrawingHold {
    public:
        explicit DrawingHold(TAdvancedGraph &graph) : m_graph(graph) { ++m_graph.m_drawingHeld; }
        ~DrawingHold();
        DrawingHold(const DrawingHold &) = delete;
        DrawingHold &operator=(const DrawingHold &) = delete;

    private:
        TAdvancedGraph &m_graph;
    };
    TBitmap *DrawGraph(int pane, TBitmap *bitmap, const TRect &rect);
    // One pane drawn straight onto a canvas that draws through a painter,
    // at (ox, oy) in it, with the same parts in the same places as the image.
    void DrawGraphOn(int pane, TCanvas &target, const TRect &rect, int ox, int oy);
    TBitmap *DrawGridlines(TBitmap *plot, int axis);
    // contentHeight: the pane's own height when the caller has already made
    // room for the X label strip below it; -1 takes the bitmap's height.
    TBitmap *DrawAxisTicks(TBitmap *pane, int axis, int contentHeight = -1);
    void DrawAxisButtons(TCanvas &canvas);

    // ---- Mouse, zoom and line selection (GraphMouse.cpp) ----
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // A wheel turn of `delta` (120 a notch, forward positive) with the
    // pointer at `pos` in control coordinates.
    void WMMouseWheel(int delta, const QPoint &pos);
    void ZoomToBox();
    // The index in ShownLines of the line under the pointer, -1 for none.
    int ClickedLine(int x, int y, TShiftState shift);
    bool SelectLine(int x, int y, TShiftState shift);
    bool SelectLine(int index);
    bool DeselectLine(int x, int y, TShiftState shift);
    bool DeselectLine(int index);
    // The Y values at which the line passes x, in point order.
    std::vector<double> FindInterpolatedPoints(const TLineData &line, double x) const;

    // ---- Key, zoom box, cursor, area, rendering (GraphOverlays.cpp) ----
    void DrawKeys();
    // pane is 1..3; paneRect is the pane's rectangle on that canvas.
    void DrawKey(int pane, TCanvas &canvas, const TRect &paneRect);
    void DrawZoomBox();
    void DrawCursor(TCanvas &canvas, const TRect &pane1, const TRect &pane2, const TRect &pane3);
    // The one value a line shows at the cursor's X (the line's own X); false
    // where the line does not reach it.
    bool CursorReadout(const TLineData &line, double x, double &value) const;
    // Spreads and draws the value labels of one side of the cursor; answers
    // the top of the last label written, -1 when the side is empty.
    int DrawCursorValues(TCanvas &canvas, double cursorX, bool leftSide, const std::vector<int> &rows,
                         const std::vector<int> &lineIndices, const std::vector<double> &values);
    // Where value goes into the ascending rows[lo..hi) to keep them ascending.
    static int FindInsertPosition(const std::vector<int> &rows, int lo, int hi, int value);
    static float LinearInterpolate(float x, float x0, float x1, float y0, float y1);
    void DrawAUC(TCanvas &canvas, const TRect &pane1, const TRect &pane2, const TRect &pane3);
    void CalcAreaOfLines();
    // The area under one line between two X bounds, fitted to the line's X
    // range and ordered first; answers the area and the bounds used.
    static double AreaOfLine(TLineData &line, double start, double end, double *usedStart = nullptr,
                             double *usedEnd = nullptr);
    // A data line for a vector device (the printer): its pieces in the
    // plot's pixels, the pen to stroke them with, and the plot it stays in.
    struct VectorStroke {
        QPainterPath path;
        QPen pen;
        QPainterPath clip;
    };
    // The whole picture, scaled to rect of another canvas (printing). On a
    // canvas that draws through a painter (a printer, a PDF writer) every
    // part of it goes out as strokes and text, the data lines included.
    void RenderToCanvas(TCanvas &canvas, const TRect &rect);

    // ---- State ----
    int LineCount = 0;
    std::vector<std::unique_ptr<TLineData>> Lines;
    int ShownCount = 0;
    std::vector<TLineData *> ShownLines;
    int PointsCount = 0;
    std::vector<TLineData *> PointLines;
    std::array<double, kAxisCount> RefLineValue{};
    std::array<bool, kAxisCount> RefLineVisible{};
    double AUCStartX = 0, AUCEndX = 0;
    bool HoldUpdates = false;
    // Long X-ordered lines in solid pens find the extremes of their pixel
    // columns from per-block extremes at a new scaling (the same pixels as
    // walking every point). Off: every point is walked (for comparison).
    bool ReduceFromBlocks = true;
    // A wide solid pen fills each pixel column's run of vertical segments as
    // one span, whole rows of the pen's width at once (the same pixels as
    // stamping the pen along each segment). Off: each segment is stamped on
    // its own, row by row (for comparison).
    bool FillColumnSpans = true;

    TBitmap Buffer;
    std::array<TBitmap, kPaneCount> PaneBitmap;
    std::array<TRect, kPaneCount> PaneRect{};
    std::array<TRect, kAxisCount> YButtonRect{};
    TRect XButtonRect;
    std::array<bool, kAxisCount> YButtonHot{};
    bool XButtonHot = false;
    std::array<TRect, kPaneCount> KeyRect{};
    std::array<double, kPaneCount> KeyPosX{}, KeyPosY{};

    double Graph1Percent = 1.0, Graph2Percent = 0, Graph3Percent = 0;
    double XMin = 0, XMax = 100;
    std::array<double, kAxisCount> YMin{}, YMax{};
    double XScale = 0;
    std::array<double, kAxisCount> YScale{};
    double XStep = 0;
    std::array<double, kAxisCount> YStep{};
    std::string XFormat;
    std::array<std::string, kAxisCount> YFormat;

    int DragMode = 0;
    bool CursorPlaced = false;
    double CursorVal = 0;
    QPoint LastMouse;
    QPoint KeyGrab;
    TRect ZoomBox;
    std::array<ZoomLevel, kMaxZoomLevels + 1> ZoomLevels{};
    int ZoomLevelCount = 0;
    int ActivePane = 0;
    bool PaintEnabled = false;
    int MarginTop = 20, MarginBottom = 40, MarginLeft = 30, MarginRight = 30;
    int PlotInsetLeft = 40, PlotInsetRight = 40, PlotInsetX = 80;
    int PlotInsetBottom = 10, PlotInsetTop = 10, PlotInsetY = 20;
    bool ToggleOnRelease = false, MovedSincePress = false;
    int ClickedIndex = 0;
    bool Rendering = false;
    bool NotesVisible = false;

    TXAxisButtonEvent OnXAxisButtonClicked;
    TYAxisButtonEvent OnYAxisButtonClicked;
    TLineSelectedEvent OnLineSelected;
    TCursorChangedEvent OnCursorChanged;
    TCalcedAreaEvent OnCalcedArea;
    TGraphMouseDownEvent OnGraphMouseDown;

    int NumGraphs = 1;
    bool LockAxesTogether = true, ShowCursor = false, ShowKey = true, ShowAUC = false, MouseWheelZoom = true;
    double MouseWheelZoomRate = 0.2;
    TMouseMode MouseMode = mmPan;
    TKeyStyle KeyStyle = ksSolid;
    TColor FadeColor = clBtnFace, BGColor = clWhite;
    TFont AxisLabelsFont, AxisButtonsFont, CursorFont, KeyFont, MainTitleFont, TopTitleFont, BottomTitleFont,
        GraphNotesFont;
    std::string MainTitle, TopTitle, BottomTitle, GraphNotes;
    TStringList YAxisButtonsText;
    std::string XAxisButtonText;
    std::array<std::unique_ptr<GdiNoteGroup>, kPaneCount> NoteGroups;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The layout and scales of DrawGraphs, without rendering the panes.
    void LayOut();
    void LayOutAndPaintNow();
    // Pointer regions of the press and hover logic.
    bool InBand(int x) const;
    bool OnXAxisStrip(int x, int y) const;
    int OnYAxisStrip(int x, int y) const; // the pane 1..3, 0 for none
    int OnDivider(int x, int y) const;    // 1: panes 1-2, 2: panes 2-3, 0: none
    void ClearSelection();
    void NotesMouseMove(TShiftState shift, int x, int y);
    // Shared by ClickedLine, SelectLine and DeselectLine: the hit line's
    // index, with equal distances won by the later line when laterWins.
    int HitLine(int x, int y, bool laterWins) const;
    void SetPercent(double &field, double v);
    void SetAxisValue(double &field, double v);
    void MeasureMargins();
    void DrawLine(TCanvas &plot, TLineData &line, int axis, int pane, int plotWidth, int plotHeight);
    void DrawMarkers(TCanvas &plot, TLineData &line, int axis, int plotWidth, int plotHeight);
    // What the plot of a pane holds inside its frame: its face, the grid,
    // the reference lines, the data lines and their markers.
    void DrawPlot(int pane, TCanvas &plot, int plotWidth, int plotHeight);
    void DrawGridlines(TCanvas &plot, int plotWidth, int plotHeight, int axis);
    // The ticks and labels of one axis on a pane of width w whose plot area
    // ends at content height h; the last axis's X labels go in the strip below h.
    void DrawAxisTicks(TCanvas &pane, int w, int h, int axis);
    void PlaceNote(int pane, DataPoint &point, uint32_t lineID, int px, int py, int w, int h);
    int XLabelStripHeight();

    // Scratch kept between renderings so a redraw allocates nothing large.
    TBitmap m_plot;
    int m_drawingHeld = 0;
    bool m_drawPending = false;
    // The pane images are older than the lines: Paint draws them first.
    bool m_panesStale = false;
};
