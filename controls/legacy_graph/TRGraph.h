#pragma once

// The dyno-run graph: the runs of its data holder on one to three stacked
// graphs, each with a left and a right Y axis over a shared X axis, with
// titles, axis caption buttons, automatic scale selection and a five-level
// zoom history. Every change rebuilds the whole picture in an off-screen
// bitmap (DrawGraph), which Paint only copies, so the window never shows a
// half-drawn picture. User-interface thread only.
//
// The implementation is split along its concerns: construction, properties
// and persistence (TRGraph.cpp), runs and the run list (TRGraphRuns.cpp),
// scales and zoom (TRGraphScale.cpp), line colours (TRGraphColors.cpp), the
// drawing pass (TRGraphDraw.cpp), axes (TRGraphAxes.cpp) and titles and axis
// captions (TRGraphTitles.cpp).

#include <array>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "controls/gauges/TPanelButton.h"
#include "controls/legacy_graph/GphData.h"
#include "platform/canvas/Bitmap.h"
#include "platform/gdi/Palette.h"
#include "platform/gdi/TMetafile.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;
class QAction;
class TQMBox;
class TMagBox;
class TMultiLabel;
class TGearCheck;

enum TZoomModeType { zmZoom, zmPan, zmNone };

// Screen cursors of the class library, by their numbers; 22 and 23 are the
// box-zoom and pan cursors of the overview box.
constexpr int crDefault = 0, crSizeNS = -7, crSizeWE = -9, crHSplit = -14, crVSplit = -15;
constexpr int crBoxZoom = 22, crPanHand = 23;
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;

// An axis caption button: a drop-down panel button whose Tag holds the menu
// index of the channel shown on its axis.
class TAxisButton : public TPanelButton {
public:
    using TPanelButton::TPanelButton;
    int Tag = 0;
};

class TTRGraph : public QWidget {
public:
    using TLabelClickEvent = std::function<void(QObject *sender, int errorCode)>;
    using TPermissionsEvent = std::function<void(QObject *sender, trgraph::TGphData *data)>;
    using TSelectItemEvent = std::function<void(QObject *sender, QTreeWidgetItem *item, bool selected)>;
    using TStringProvider = std::function<void(TStringList *strings, int count)>;

    static constexpr int kAxes = 7;
    static constexpr int kColorSlots = 12;
    static constexpr int kMaxRuns = 12;
    static constexpr int kZoomLevels = 5;
    static constexpr int kStringCount = 28;
    static constexpr int kReadouts = 100;
    static constexpr int kStepCount = 26;
    static constexpr TColor kAFRBaselineColor = 254; // red 254: never a line colour

    explicit TTRGraph(QWidget *owner = nullptr);
    // Adopts `data` (owned from here on); the rest keeps the first constructor's set-up.
    TTRGraph(QWidget *owner, trgraph::TGphData *data);
    ~TTRGraph() override;

    // End of loading: default colours, registry values, list wiring, first axis scan.
    virtual void Loaded();

    // --- data holder and runs ---
    trgraph::TGphData *GetData() const { return FData.get(); }
    void SetData(trgraph::TGphData *holder);
    void NewRun(QObject *sender);
    void RunsCleared(QObject *sender);
    void DeleteRun(int index);
    void RunSelected(QObject *sender, QTreeWidgetItem *item, bool selected);
    void ListViewTimerTimer(QObject *sender);
    void DoLVIcons();
    bool ReInit();
    void GetPermissions();
    int RunCount() const { return FRunCount; }
    // The run icons of the list (image i for run i); empty without a list.
    const std::vector<QImage> &RunIcons() const { return FRunIcons; }

    // --- axis captions (channel selection) ---
    void SetAxisCaption(int axis);
    bool ValidAxes() const;
    TAxisButton *AxisButton(int axis) const { return axis >= 0 && axis < kAxes ? FAxisButtons[axis] : nullptr; }

    // --- scales, zoom history and pointer mapping ---
    void ResetScale();
    void UpdateZoom();
    void Unzoom();
    void Rezoom();
    void manScale(int axis, float min, float max);
    float Position(int axis, int pixel) const;
    float fullScreenPosition(int axis, int pixel) const;
    int GetInBox(int x, int y) const;
    static bool InRect(const TRect &rect, int x, int y);
    int getMouseAxisOnly(int x, int y) const;
    bool GetMouseAxis(int x, int y, float &value, int &axis) const;
    static double RoundNumber(double x, double step);
    int ZoomLevel() const { return FZoomLevel; }
    int ZoomTop() const { return FZoomTop; }
    float ZoomMin(int level, int axis) const { return FZoomMin[level][axis]; }
    float ZoomMax(int level, int axis) const { return FZoomMax[level][axis]; }
    float ViewMin(int axis) const { return FViewMin[axis]; }
    float ViewMax(int axis) const { return FViewMax[axis]; }
    float RangeMin(int axis) const { return FRangeMin[axis]; }
    float RangeMax(int axis) const { return FRangeMax[axis]; }
    float PixelsPerUnit(int axis) const { return FPixelsPerUnit[axis]; }
    void SetHoverGraph(int graph) { FHoverGraph = graph; }

    // --- line colours and styles ---
    void setDefaultColors();
    void setBWColors();
    TColor GetLineColor(int slot, int side) const;
    TColor GetDefaultColor(int slot, int side) const;
    TPenStyle GetLineStyle(int slot, int side) const;
    bool DipPen(int slot, int side, TPen *pen) const;
    TPen *GetDataPen(int run, int s) const;
    void SetDataPen(int run, int s, const TPen &pen);
    void SetPenState(int run, int s, int state);
    bool GetColorAvailable(int slot) const;
    void ResetColors();
    void ResetStyles();

    // --- drawing ---
    void DrawGraph();
    void DrawGraphTo(TCanvas &canvas);
    std::unique_ptr<TMetafile> Metafile();
    void DrawHorzGrad(TCanvas &canvas, TRect rect, TColor from, TColor to);
    void DrawBevel(TCanvas &canvas, TRect rect);
    void DrawBanner(TCanvas &canvas);
    void DivideRect(TRect *area, TRect *rects, int last);
    float GetRatio(int i) const;
    void SetRatio(int i, float v);
    void Graph_Data(TCanvas &canvas, int slot, int run);
    void Graph_Gear(TCanvas &canvas, trgraph::TChannel *channel, int axis, int first, int end, int run);
    QPoint Graph2Screen(int axis, float x, float y) const;
    static bool ValidFloat(float v);
    bool CheckPt(int axis, float x, float y) const;
    bool CrossesLines(int axis, float x1, float y1, float x2, float y2) const;
    // The whole picture of the last pass (what Paint shows).
    const QImage &OffscreenImage() const { return FOffscreen.Image(); }
    TRect PlotRect(int g) const { return g >= 0 && g < 3 ? FPlotRect[g] : TRect{}; }
    TRect LayoutRect() const { return FLayoutRect; }
    TRect WorkRect() const { return FWorkRect; }
    TRect AxisZone() const { return FAxisZone; }
    int LabelHeight() const { return FLabelHeight; }
    int ReadoutCount() const { return FReadoutCount; }

    // --- axes ---
    void CalculateAxes(TCanvas &canvas);
    void Scale_Axis(int axis, int *hi, int *lo);
    void SelectScale(int axis, float *max, float *min);
    void Draw_Axes(TCanvas &canvas, int graph);
    // The step chosen for a wished spacing of labels in pixels (xSpacing along
    // X, ySpacing along Y) instead of three quarters of an inch.
    void Scale_Axis2(int axis, int *hi, int *lo, int xSpacing, int ySpacing);
    // The pieces of Draw_Axes, shared with the print rendering: the dotted grid
    // of a w x h plot whose top-left is (ox, oy) on `canvas` (false when the
    // zoom guard turned automatic scaling back on), the tick marks and the tick
    // labels around `rect`.
    struct TickValuePlace {
        int leftGap = 5;      // left labels end this far left of the plot
        int rightGap = 2;     // right labels start this far right of it (plus 4 with a shadow)
        int halfHeight = -1;  // the labels' vertical centring; -1: half the label height
        int xLabelY = 0;      // top of the X labels
    };
    bool DrawableSteps(int graph) const;
    bool DrawGrid(TCanvas &canvas, int ox, int oy, int w, int h, int mainAxis);
    void DrawTickMarks(TCanvas &canvas, const TRect &rect, int graph, bool lowest);
    void DrawTickValues(TCanvas &canvas, const TRect &rect, int graph, bool lowest, const TickValuePlace &place);
    void DrawLabel(TCanvas &canvas, int x, int y, float *value, float step, int axis);
    static std::string Lbl2Str(float value, float step);
    static int rnd_div(float a, float b);
    int LabelSize(TCanvas &canvas, const std::string &text, float scale, const TFont &font, int width);
    int GetMin_Plt(int axis) const;
    float Step(int axis) const { return FStep[axis]; }
    int FormatIndex(int axis) const { return FFormatIndex[axis]; }
    float StepCount(int axis) const { return FStepCount[axis]; }
    float LabelCount(int axis) const { return FLabelCount[axis]; }
    float FirstLabel(int axis) const { return FFirstLabel[axis]; }
    float LastLabel(int axis) const { return FLastLabel[axis]; }
    int AxisLabelWidth(int axis) const { return FAxisLabelWidth[axis]; }
    // The step table and its formats (index 0..25).
    static float StepTable(int i);
    static const std::string &TickFormat(int i);
    static const std::string &ReadoutFormat(int i);
    static int TickDivisions(int i);
    // The screen's pixels per inch used by the step selection (96 unless set).
    void SetPixelsPerInch(int ppi) { m_pixelsPerInch = ppi; }

    // --- channel and axis selection ---
    void AxisBtnClick(QObject *sender);
    void initAxisMenus();
    // A menu item chosen, with the keyboard's state at that moment (ssCtrl: no assignment).
    void SelectChannel(QObject *sender);
    void SelectChannel(QObject *sender, TShiftState keys);
    void SetAxisBtnTags();
    void SetAxisChannels(const int *ids, int count);
    trgraph::TChannel *ChannelByID(int run, int id, int subId) const;
    trgraph::TChannel *GetChannel(int run, int id, int subId);
    void ValidateSelections() {}
    void NoneSelected(QObject *) {}
    QMenu *AxisMenu() const { return FAxisMenu; }

    // --- pointer and keyboard ---
    // The mouse handlers in the control's own coordinates; keys the shift state
    // of the message (ssLeft while the left button is held, ssCtrl, ...).
    void WMLButtonDown(int x, int y, TShiftState keys);
    void WMMouseMove(int x, int y, TShiftState keys);
    void WMLButtonUp(int x, int y, TShiftState keys);
    // Arrow keys (VK codes 37..40) move the data cursor or the area interval; Key becomes 0 when handled.
    void KeyDown(int &Key, TShiftState Shift);
    void BoxZoom(int x1, int y1, int x2, int y2);
    void Pan(int x, int y);
    void Zoom(int axis, float v);
    void Offset(int x, int y);
    void ManualMove(int axis, float v);
    void DragSplit(int split, int y);
    void CMMouseLeave();
    int MouseState() const { return FMouseState; }
    int SplitIndex() const { return FSplitIndex; }
    bool CursorActive() const { return FCursorActive; }
    double CursorX() const { return FCursorX; }
    void SetCursorX(double x) { FCursorX = x; FCursorActive = true; }
    int HoverGraph() const { return FHoverGraph; }
    TRect CoordRect() const { return FCoordRect; }
    // The screen shape standing for a cursor of the class library (crDefault, crVSplit, 22, ...).
    static Qt::CursorShape CursorShapeOf(int cursor);

    // --- line selection ---
    bool SelectLine(TColor c, int graph);
    bool CtrlSelectLine(TColor c, int graph);
    void UnselectAll();
    void Unselect(int) {}

    // --- gears and areas under curves ---
    void GetRpmGears();
    void GetAreaUnderCurve();
    void CalcAreaUnderCurve();
    void CalcArea(trgraph::TChannel *c, int first, int last);
    void AddArea(trgraph::TChannel *c, QPointF p, QPointF q);
    static QPointF PointBetween(QPointF p, QPointF q, float x);
    void DrawAreaEnds(TCanvas &canvas);
    void DrawAreas(int graph, TCanvas &canvas);
    void Area_Graph_Data(TCanvas &canvas, int slot, int run);
    void Area_Graph_Gear(TCanvas &canvas, trgraph::TChannel *c, int axis, int first, int last);
    bool AreaShown() const { return FAreaShown; }
    bool AreaArmed() const { return FAreaArmed; }
    float AreaStart() const { return FAreaStart; }
    float AreaEnd() const { return FAreaEnd; }
    // Runs the gear dialog for GetRpmGears; a test or a host may replace it. Answers
    // whether the choice was confirmed.
    std::function<bool(TGearCheck &)> GearDialogRunner;

    // --- cursor readouts ---
    void DrawCrsr(TCanvas &canvas, float x);
    void addDataLabel(TCanvas &canvas, float x);
    void resetCrsrNums() { FReadoutCount = 0; }
    // Where the last cursor drawing put readout i: leader end and text origin.
    struct ReadoutPlace {
        int x = 0, y = 0, ex = 0, ey = 0, tx = 0, ty = 0;
        bool left = true;
        std::string text;
    };
    const std::vector<ReadoutPlace> &LastReadouts() const { return m_lastReadouts; }
    // Records a crossing as the drawing pass does (for hosts that draw their own lines).
    void AddReadout(int x, int y, TColor color, float value, const std::string &run, const std::string &channel);
    // Lays out the readout list: sides, leaders and the push apart of close ones.
    // The text stands leader + 1 beyond the crossing on the right and, unless
    // leftGap says otherwise, leader + 1 on the left.
    std::vector<ReadoutPlace> PlaceReadouts(TCanvas &canvas, int h, int leader, const TRect &first,
                                            int leftGap = -1) const;

    // --- data labels ---
    void SetLabelType(int t);
    void DrawLabels();
    TMultiLabel *AddLabel();
    void MouseEnterLabel(QObject *sender);
    void LabelMoved(QObject *sender, QObject *target, int x, int y);
    std::string GetConditionsString(int run) const;
    TMultiLabel *DataLabel(int i) const
    {
        return i >= 0 && i < static_cast<int>(FDataLabels.size()) ? FDataLabels[i] : nullptr;
    }
    int DataLabelCount() const { return static_cast<int>(FDataLabels.size()); }

    // --- overview and magnifier boxes ---
    TQMBox *QuickMoveBox() const { return FQuickMoveBox; }
    TMagBox *MagBox() const { return FMagBox; }

    // --- print rendering ---
    void DrawGraphTo3(TCanvas *canvas, TRect *rect, int penWidth);
    bool CalcGraphRectsVert(TCanvas &canvas, const TRect &rect, TRect *rects, int count, float scale);
    float CalcGraphRatios(int count, float scale);
    void DrawAxisLabels2(TCanvas &canvas, TRect *rects, int count, float scale);
    void DrawTickLabels(TCanvas &canvas, const TRect &rect, TRect *rects, int count, int penWidth, float scale);
    void DrawTitles2(TCanvas &canvas, TRect rect, float scale);
    void DrawGraphRects(TCanvas &canvas, TRect *rects, int count, int penWidth);
    void Graph_Data2(TCanvas &canvas, int slot, int run, const TRect &rect, int penWidth);
    void Graph_Gear2(TCanvas &canvas, const TRect &rect, trgraph::TChannel *channel, int axis, int first, int end,
                     int run);
    void DrawCrsr2(TCanvas &canvas, float x, const TRect *rects, int penWidth, int count, float scale);
    void DrawMultiLabels2(TCanvas &canvas, TRect rect, const TRect *rects, int count, float scale);
    // The axes and data lines straight onto a canvas, 150 units in from its edges.
    void DrawGraphToCanvas(TCanvas *canvas);
    void DrawGraphTo2(TCanvas *, TRect &) {}
    void DrawAxisLabelsTo(TCanvas *, TRect *) {}

    // --- titles and axis captions ---
    int DrawTitles(TCanvas &canvas);
    void DrawHorzAxisLabel();
    void DrawVertAxisLabel(int graph);
    void DrawCorrectionCaption(TCanvas &canvas);
    void DrawBottomTitle(TCanvas &canvas);

    // --- strings, palette, small helpers ---
    void LoadStrings();
    std::string GetGraphString(int i) const;
    TStringProvider FStringProvider;
    // A palette handle the caller deletes (DeletePalette).
    HPALETTE GetPalette() const;
    // A palette from the bytes of a palette file, or the built 3-3-2 palette.
    static HPALETTE PaletteFromBytes(const std::vector<uint8_t> &bytes);
    static int Round(double x);
    static bool CompareFloat(float a, float b);
    // Stored box positions: a finite value clamped to 0..1; false when missing or not finite.
    static bool ReadBoxPercent(TRegistry &registry, const std::string &name, double &percent);
    // Writes position / extent, nothing when the extent is 0.
    static void WriteBoxPercent(TRegistry &registry, const std::string &name, double position, double extent);

    // --- published properties ---
    void SetNumGraphs(int n);
    int GetNumGraphs() const { return FNumGraphs; }
    void SetAFRBaseline(float x);
    float GetAFRBaseline() const { return FAFRBaseline; }
    void SetIDLabel(int i, const std::string &text);
    std::string GetIDLabel(int i) const;
    void SetReadOnly(bool b);
    bool GetReadOnly() const { return FReadOnly; }
    void SetBuffer(int n);
    int GetBuffer() const { return FBuffer; }
    void SetForceScale(bool b);
    bool GetForceScale() const { return FForceScale; }
    void SetShowNegative(bool b);
    bool GetShowNegative() const { return FShowNegative; }
    void SetAutoScaling(bool b);
    bool GetAutoScaling() const { return FAutoScaling; }
    void SetSnapToScale(bool b);
    bool GetSnapToScale() const { return FSnapToScale; }
    void SetShowBanner(bool b);
    bool GetShowBanner() const { return FShowBanner; }
    void SetShowGraphBmp(bool b);
    bool GetShowGraphBmp() const { return FShowGraphBmp; }
    void SetShowTickarks(bool b);
    bool GetShowTickarks() const { return FShowTickarks; }
    void SetShowShadow(bool b);
    bool GetShowShadow() const { return FShowShadow; }
    void SetShowAFRBaseline(bool b);
    bool GetShowAFRBaseline() const { return FShowAFRBaseline; }
    void SetIDMenuVisible(bool) {} // stays false
    bool GetIDMenuVisible() const { return FIDMenuVisible; }
    void SetAxisLabelFont(const TFont &f);
    void SetMainTitleFont(const TFont &f);
    void SetSubTitleFont(const TFont &f);
    void SetTitle(const std::string &t);
    void SetSubTitle(const std::string &t);
    void SetBtmTitle(const std::string &t);
    void LeftLabel(const std::string &t);
    void RightLabel(const std::string &t);
    void BottomLabel(const std::string &t);
    const std::string &GetMainTitle() const { return FMainTitle; }
    const std::string &GetSubTitle() const { return FSubTitle; }
    const std::string &GetBottomTitle() const { return FBottomTitle; }
    void SetBanner(const TBitmap &b);
    void SetWaterMark(const TBitmap &b);
    bool LayoutValid() const { return FLayoutValid; }

    enum ColorProperty {
        cpFade, cpBackground, cpBorder, cpFrame, cpGrid, cpGraph, cpShadow, cpTickMarks,
        cpAxisLabel, cpAxisScale, cpSubTitle, cpBottomTitle, cpMainTitle
    };
    void SetColor(ColorProperty which, TColor c);
    TColor GetColor(ColorProperty which) const;

    // The class library's Visible: the pass draws only while it is set.
    void setVisible(bool visible) override;
    bool GetVisible() const { return m_visible; }

    // Published fields.
    TFont FAxisLabelFont, FMainTitleFont, FSubTitleFont, FBottomTitleFont, FCursorFont, FMultiLabelFont, FAxisBtnFont;
    std::string FRegistryKey;
    TZoomModeType ZoomMode = zmZoom;
    bool DisplayCoordinates = false;
    bool DisplayCursor = false;
    bool VerticalDrag = false;
    bool ShowIdent = true;
    bool QuickMove = false;
    bool Magnifyer = false;
    bool crsrTitles = false;
    bool crsrTypes = false;
    bool DisplayCorrectionFactor = true;
    bool DisplaySmoothing = true;
    float MinZoomMult = 0;
    int AxisButtonIndex = 1; // the published AxisButton: the active axis button
    int LabelType = 0;
    int Radius = 10;
    TPen CursorPen;
    QTreeWidget *ListView = nullptr; // not owned; wired in Loaded
    QMenu *magBoxPopup = nullptr;    // not owned
    TSelectItemEvent FPrevSelectItem; // the list's own select handler, chained
    TLabelClickEvent OnLabelClick;
    TNotifyEvent OnAutoScalingChange, OnForceScaleChange, OnSnapToScaleChange, OnUpdateCustomLabels, OnRequestData;
    TPermissionsEvent OnRequestPermissions;
    bool FUsePicture = false;
    bool FForceBottomTitle = false;
    // Thin lines reach the canvas reduced to their pixel columns: the same
    // pixels for far fewer canvas calls. Off, every point is drawn, to compare.
    bool ReduceLines = true;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void Paint();
    void WMSize();

private:
    friend struct TRGraphTestAccess; // the tests set layouts by hand
    void Construct();
    void FollowPartnerAxis(int axis, bool respectFixed);
    // Pixels between labels (px along X, py(a) along Y axis a) and the first
    // label's offset from the view's start, for a w x h plot.
    struct LabelSpacing {
        const TTRGraph *graph = nullptr;
        int h = 0;
        double px = 0, ox = 0;
        double py(int a) const;
        double oy(int a) const;
    };
    LabelSpacing Spacing(int w, int h) const;
    // What the tick marks and tick values of graph g in rect share: its left
    // and right axes, the rectangle's sides and size, which axes show, and the
    // label spacing.
    struct TickFrame {
        int p = 0, q = 0, L = 0, T = 0, R = 0, B = 0, w = 0, h = 0;
        bool leftDrawn = false, rightDrawn = false;
        LabelSpacing sp;
    };
    TickFrame TickFrameOf(const TRect &rect, int g) const;
    // Calls draw(slot, run) for every run's channels on graph g, as the drawing pass orders them.
    void ForEachLine(int g, const std::function<void(int slot, int run)> &draw) const;
    // The step search of Scale_Axis and Scale_Axis2 for a raw step; fixedRule 1
    // takes the step below the chosen one (at most 2), or the finest step
    // whose labels stand FLabelHeight apart at pixelsPerUnit when that one's
    // do not; 2 caps it at 2.
    void SnapScale(int axis, double raw, float max, float min, int fixedRule, int *hi, int *lo,
                   double pixelsPerUnit = 0);
    void InstallHolderEvents();
    void SetColorFields(TColor &field, TColor value);
    void FillCorrectionColumn(QTreeWidgetItem *item, const trgraph::TRunData *run) const;
    bool SlotColorValid(int slot) const { return slot >= 0 && slot < kColorSlots; }
    // A colour slot that indexes the tables: 0 for anything outside 0..11.
    static int SafeSlot(int slot) { return slot >= 0 && slot < kColorSlots ? slot : 0; }
public:
    // The Y axis a slot's channel is drawn on, or -1 for a channel on no axis
    // (0) or released from its axis (-1): such a channel has no scale to be drawn on.
    static int LineAxisOf(const trgraph::TChannel &c) { return c.Axis >= 1 ? (c.Axis - 1) % 6 + 1 : -1; }
private:
    bool AxisDrawn(int axis) const;
    void DrawPass(bool toMetafile);
    void SizePlotBitmaps(int g);

    std::unique_ptr<trgraph::TGphData> FData;
    std::unique_ptr<TStringList> FStrings;
    std::unique_ptr<TRegistry> FRegistry;
    QTimer *FListViewTimer = nullptr;
    QMetaObject::Connection m_listSelection; // the run list's selection, wired by Loaded
    std::vector<QImage> FRunIcons;
    bool FRunIconsExist = false;

    TBitmap FBannerImage, FBackGroundImage, FPicture;
    std::array<TBitmap, 3> FPlotBitmap, FPlotMask;
    TBitmap FPenBitmap, FOffscreen, FCoordBitmap, FCoordSave;

    std::string FMainTitle, FSubTitle, FBottomTitle, FBottomAxisLabel, FRightAxisLabel, FLeftAxisLabel;
    std::array<std::string, 3> FIDLabels;

    TColor FColorAxisLabel = clBlack, FColorAxisScale = clBlack, FColorSubTitle = clBlack,
           FColorBottomTitle = clBlack, FColorMainTitle = clBlack, FColorFade = clBtnFace, FColorGrid = clBlack,
           FColorBackground = clWhite, FColorBorder = clBtnFace, FColorShadow = clBtnShadow, FColorFrame = clBlack,
           FColorTickMarks = clBlack, FColorGraph = clWhite;

    std::array<std::string, kReadouts> FReadoutRun, FReadoutChannel;
    std::array<TColor, kReadouts> FReadoutColor{};
    std::array<int, kReadouts> FReadoutX{}, FReadoutY{};
    std::array<float, kReadouts> FReadoutValue{};
    int FReadoutCount = 0;

    std::array<std::array<TColor, 2>, kColorSlots> FDefaultColors{};
    std::array<std::array<TColor, 2>, kColorSlots> FLineColors{};
    std::array<std::array<TPenStyle, 2>, kColorSlots> FLineStyles{};
    std::array<bool, kColorSlots> FColorFree{};

    TRect FWorkRect, FLayoutRect, FCoordRect, FAxisZone;
    std::array<TRect, 3> FPlotRect{};
    int FLabelHeight = 0, FTickLength = 5;
    int FNumGraphs = 1;
    int FRunCount = 0;
    int FZoomLevel = -1, FZoomTop = -1;
    int FAxisHit = -1, FMouseState = 0;
    int FHoverGraph = -1, FDownGraph = -1;
    std::array<int, kAxes> FAxisLabelWidth{};
    int FBuffer = 0;
    std::array<int, kAxes> FAxisChannels{};
    std::array<int, kAxes> FFormatIndex{};
    float FAreaStart = -FLT_MAX, FAreaEnd = -FLT_MAX;
    float FDrawHeight = 0, FDrawWidth = 0;
    std::array<std::array<float, kAxes>, kZoomLevels> FZoomMax{}, FZoomMin{};
    std::array<float, 3> FGraphRatio{}, FSavedRatio{};
    std::array<float, kAxes> FFirstLabel{}, FLastLabel{}, FStep{}, FStepCount{}, FLabelCount{};
    std::array<float, kAxes> FViewMax{}, FViewMin{}, FRangeMax{}, FRangeMin{}, FPixelsPerUnit{};
    float FAFRBaseline = 13.0f;
    float FFontScale = 320.0f;
    double FCursorX = 0;
    bool FReadOnly = false;
    bool FForceScale = true, FLayoutValid = false, FShowShadow = true, FShowNegative = true;
    bool FShowTickarks = true, FShowGraphBmp = false, FAutoScaling = true, FShowBanner = false;
    bool FSnapToScale = true, FCursorActive = false, FAreaShown = false;
    bool FIDMenuVisible = false, FLayoutChanged = true, FShowAFRBaseline = true;
    std::array<TAxisButton *, kAxes> FAxisButtons{};
    // Pointer state.
    int FDownX = 0, FDownY = 0, FDragGraph = -1, FBoxCornerX = 0, FBoxCornerY = 0, FSplitIndex = 0;
    int FLastMouseX = -100000, FLastMouseY = -100000, FSavedCursor = 0;
    bool FDragging = false, FOverSplitter = false, FSkipReadout = false, FAreaArmed = false;
    std::vector<ReadoutPlace> m_lastReadouts;
    std::vector<TMultiLabel *> FDataLabels; // children of the graph
    TQMBox *FQuickMoveBox = nullptr;        // child of the graph
    TMagBox *FMagBox = nullptr;             // child of the graph
    void ReadLabelPlaces();
    QMenu *FAxisMenu = nullptr; // child of the graph, rebuilt for every click
    std::vector<QAction *> FAxisMenuItems;
    void SetScreenCursor(int cursor);
    int ScreenCursor() const { return m_screenCursor; }
    int m_screenCursor = 0;
    void ShowCoordinates(int x, int y);
    void DrawCursorOverlays(TCanvas &canvas);
    TFont ScaledFont(const TFont &font, float scale) const;
    friend class TQMBox;
    friend class TMagBox;
    friend class TGraphBox;

    bool m_visible = true;
    bool m_inPass = false;       // a drawing pass is running
    bool m_guardTripped = false; // the zoom guard asked for a fresh start after this pass
    int m_pixelsPerInch = 96;
};
