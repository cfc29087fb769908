#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <QPoint>
#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/StringList.h"

class ChannelID;
class QKeyEvent;
class QMouseEvent;

enum TGripShape : int { gsCircle = 0, gsSquare = 1 };

// How a control follows its parent's size (stored and copied; the editor
// panel places its gauges itself).
enum TAlign { alNone = 0, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using TAnchors = unsigned;
constexpr TAnchors akLeft = 1u << 0;
constexpr TAnchors akTop = 1u << 1;
constexpr TAnchors akRight = 1u << 2;
constexpr TAnchors akBottom = 1u << 3;

struct TSizeConstraints {
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
};

// Common base of every GDI+ display control: the value model (range, marker,
// three band bounds, alarm, title, averaging), the editing apparatus of the
// gauge editor panel (selection, eight grips, hit testing with sizing cursors,
// sizing and moving by dragging under a minimum size), the window shape, the
// channel binding and refresh rate, and the GDI+ start-up of its lifetime.
// It draws nothing itself: each kind paints its whole face in DrawMainGauge,
// which nearly every setter calls. User-interface thread only.
class TGDIplusKVMainGauge : public QWidget {
public:
    // Indexes of Regions: the window shape, then the grips.
    enum RegionIndex {
        kShapeRegion = 0,
        kTopGrip,
        kRightGrip,
        kBottomGrip,
        kLeftGrip,
        kTopLeftGrip,
        kBottomLeftGrip,
        kTopRightGrip,
        kBottomRightGrip,
        kRegionCount
    };
    // SizingMode values.
    enum { kSizeNone = 0, kSizeLeft, kSizeTop, kSizeRight, kSizeBottom, kSizeTopRight, kSizeTopLeft,
           kSizeBottomRight, kSizeBottomLeft, kSizeMove };
    static constexpr int HTCLIENT = 1;
    static constexpr int kDefaultRefreshRate = 100;
    static constexpr int kMaxSteps = 1000; // tick and label loops never run longer

    explicit TGDIplusKVMainGauge(QWidget *owner = nullptr);
    ~TGDIplusKVMainGauge() override;
    TGDIplusKVMainGauge(const TGDIplusKVMainGauge &) = delete;
    TGDIplusKVMainGauge &operator=(const TGDIplusKVMainGauge &) = delete;

    // Published properties with setters (reads through Get...).
    int GetAveraging() const { return Averaging; }
    void SetAveraging(int value);
    bool GetBorderActive() const { return BorderActive; }
    void SetBorderActive(bool value);
    bool GetSelected() const { return Selected; }
    virtual void SetSelected(bool value);
    bool GetAlarmOn() const { return AlarmOn; }
    virtual void SetAlarmOn(bool value);
    bool GetShowMarker() const { return ShowMarker; }
    void SetShowMarker(bool value);
    const std::string &GetTitle() const { return Title; }
    void SetTitle(const std::string &value);
    double GetMaximumValue() const { return MaximumValue; }
    virtual void SetMaxValue(double value);
    double GetMinimumValue() const { return MinimumValue; }
    virtual void SetMinValue(double value);
    double GetMarkerValue() const { return MarkerValue; }
    virtual void SetMrkerVal(double value);
    int GetGripSize() const { return GripSize; }
    void SetGripSize(int value);
    TGripShape GetGripShape() const { return GripShape; }
    void SetGripShape(TGripShape value);
    TColor GetColorAlarmOn() const { return ColorAlarmOn; }
    void SetColorAlarmOn(TColor value);
    TColor GetGripColor() const { return GripColor; }
    void SetGripColor(TColor value);
    TColor GetColorBorder() const { return ColorBorder; }
    virtual void SetColorBorder(TColor value);
    TColor GetColorMarker() const { return ColorMarker; }
    void SetColorMarker(TColor value);
    double GetBorderSize() const { return BorderSize; }
    virtual void SetBorderSize(double value);
    int GetNumRanges() const { return NumRanges; }
    virtual void SetNumRanges(int value);
    int GetNumChannels() const { return NumChannels; }
    virtual void SetNumChannels(int value);
    double GetRange1() const { return Range1; }
    double GetRange2() const { return Range2; }
    double GetRange3() const { return Range3; }
    virtual void SetFRange1(double value);
    virtual void SetFRange2(double value);
    virtual void SetFRange3(double value);
    TColor GetColor1() const { return Color1; }
    TColor GetColor2() const { return Color2; }
    TColor GetColor3() const { return Color3; }
    TColor GetColor4() const { return Color4; }
    virtual void SetColor1(TColor value);
    virtual void SetColor2(TColor value);
    virtual void SetColor3(TColor value);
    virtual void SetColor4(TColor value);

    // How often the editor panel refreshes this gauge, in milliseconds. A rate
    // of 0 or below (from a file or a dialog) is refused and the old one kept.
    int GetRefreshRate() const { return m_refreshRate; }
    bool SetRefreshRate(int milliseconds);

    int GetSizingMode() const { return SizingMode; }
    void SetSizingMode(int mode) { SizingMode = mode; }
    bool GetDrawingInProgress() const { return DrawingInProgress; }

    // The region of an index, when it exists (grips only while selected).
    const std::optional<GdiRegion> &GetRegion(int index) const { return Regions[static_cast<size_t>(index)]; }

    virtual void DrawMainGauge() {}
    // The area the kinds keep their fonts in proportion to: the inner extent
    // less the grips.
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }
    virtual void DrawBorder(TCanvas &canvas);
    virtual int ResolveHitTest(int screenX, int screenY);
    virtual bool SetGaugeBounds(int left, int top, int width, int height);
    // Moves the gauge by to - from (parent coordinates); from becomes DragOrigin.
    void MoveGauge(QPoint from, QPoint to);
    bool CanDraw() const;
    virtual bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) { return false; }

    // The end of a drag (the editor panel calls it, or resets SizingMode itself).
    virtual void WMMouseUp();
    // The end of a system size-or-move loop: fires OnExitSizeMove.
    virtual void WMExitSizeMove();

    // Stream loading: between BeginLoading and Loaded, CanDraw answers false.
    void BeginLoading() { m_loading = true; }
    virtual void Loaded() { m_loading = false; }
    bool IsLoading() const { return m_loading; }

    // The value range made safe for divisions: finite, maximum above minimum.
    // The stored MinimumValue and MaximumValue are not changed.
    void GetSafeRange(double &minimum, double &maximum) const;
    static void RepairRange(double &minimum, double &maximum);
    // Number of whole steps of `step` in `span`, 0 for a step that is not
    // positive or finite, never above kMaxSteps.
    static int SafeStepCount(double span, double step);

    // Copies every published property and event of the base from `source`:
    // the value model, the grips, the refresh rate, the channel names and
    // the control's own handlers, alignment, anchors, constraints, menu, size
    // and position. Not the editing state (Selected, BorderActive) nor the
    // channel identities. The kinds' copy constructors call it first.
    void CopyPublishedFrom(const TGDIplusKVMainGauge &source);

    // Plain-store members (no setter).
    bool UseAveraging = false;
    TNotifyEvent OnExitSizeMove;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TStartDragEvent OnStartDrag;
    TKeyEvent OnKeyDown;
    TAlign Align = alNone;
    TAnchors Anchors = akLeft | akTop;
    QWidget *PopupMenu = nullptr; // not owned
    TSizeConstraints Constraints;
    int Tag = 0;
    double FontRefSize = 0.0;
    double InnerExtent = 0.0;
    int CenterX = 0;
    int CenterY = 0;
    bool PaintEnabled = true;
    // Set while a kind constructs itself and while the editor panel adopts the
    // gauge; the value kinds draw nothing meanwhile.
    bool Initializing = false;
    // While set, the kinds' value setters store without redrawing.
    bool DeferRedraw = false;
    std::unique_ptr<TStringList> ChannelNames;
    std::array<std::shared_ptr<ChannelID>, 5> ChannelIds;
    QWidget *EditForm = nullptr; // the kind's settings dialog, a child of the gauge

protected:
    // Qt events in the roles of the window messages.
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    virtual void WMSize();
    virtual void WMLButtonDown(QMouseEvent *event);
    virtual void WMMouseMove(QMouseEvent *event);
    // Copies the finished picture to the window; kinds with a composed layer override it.
    virtual void Paint(QPainter &painter);
    // Copies a finished picture to the window at (0, 0). In bands of a few
    // dozen rows: Qt hands a longer run of clipped rows to its thread pool,
    // whose hand-off costs more than a gauge-sized copy.
    static void ShowPicture(QPainter &painter, const QImage &picture);

    // Calls DrawMainGauge unless DeferRedraw is set (for the kinds' value setters).
    void RedrawValue();
    // The grip size changed from oldGrip (the gauge kept its size). Kinds that
    // keep fonts in proportion to the area inside the grips rescale their
    // ratios here, so that a new grip size does not change a font's height.
    virtual void GripSizeChanged(int oldGrip) {}
    // A copy made without an owner joins its source's parent.
    void JoinParentOf(const QWidget *owner, const TGDIplusKVMainGauge *source);
    // Copies the value range, the band bounds, their colours and count.
    void TakeBandsFrom(const TGDIplusKVMainGauge &source);
    // How a kind answers a new band bound or band colour: the value kinds pick
    // their lit colour again, the others redraw.
    virtual void BandsChanged() { DrawMainGauge(); }
    // Where a bound set below the one before it goes back to.
    virtual double BoundReset() const { return MinimumValue; }
    // The value model the display, bar and trend start from: one channel,
    // 0 to 8 in two bands (green to 4, yellow to 8, red above), white border.
    void UseDefaultBands();
    // Sets band bound 1, 2 or 3, kept in order, and tells the kind.
    void SetBound(int which, double value);
    // The kinds' font change events, off while a face is painted (the paint
    // sets the fonts' heights).
    virtual void AttachFontEvents() {}
    virtual void DetachFontEvents() {}
    // Whether a full paint of the face can start: the gauge can draw, is not
    // being set up and has a size.
    bool CanPaintFace() const;
    // Starts that paint: DrawingInProgress set, the font events off, and a
    // new picture of the control's size, filled black; its canvas.
    TCanvas &BeginFace();
    // Ends it: the font events on again, DrawingInProgress cleared.
    void EndFace();
    // The smaller side less the grips.
    void RecomputeInnerExtent();
    // Paints the grips of a selected gauge (all eight, or the four corners
    // only) as circles or squares, and keeps their regions and the window
    // shape they leave; unselected, the shape is the area inside the grips.
    void DrawGrips(TCanvas &canvas, bool cornersOnly, bool round);
    // Hands a shape to the window as its window region.
    void ApplyWindowRegion(const GdiRegion &region);
    QPoint CursorInParent(const QMouseEvent *event) const;
    static bool IsPlainLeft(const QMouseEvent *event);
    static TShiftState ShiftOf(const QMouseEvent *event);

    double MinimumValue = 0.0;
    double MaximumValue = 0.0;
    double MarkerValue = 0.0;
    double Range1 = 0.0, Range2 = 0.0, Range3 = 0.0;
    double BorderSize = 0.0;
    TColor Color1 = 0, Color2 = 0, Color3 = 0, Color4 = 0;
    TColor ColorBorder = 0xFFFFFF;
    TColor ColorAlarmOn = 0x0000FF;
    TColor ColorMarker = 0;
    TColor GripColor = 0xFF0000;
    bool AlarmOn = false;
    bool ShowMarker = false;
    bool Selected = false;
    bool BorderActive = false;
    int Averaging = 0;
    int NumChannels = 0;
    int NumRanges = 0;
    int GripSize = 8;
    TGripShape GripShape = gsCircle;
    std::string Title;
    // The value kinds leave their bounds alone when given one that is no
    // number (a layout file can hold one); the others store it.
    bool IgnoreNaNBounds = false;

    std::array<std::optional<GdiRegion>, kRegionCount> Regions;
    std::array<int, 4> BoundsAtPress{}; // width, height, left, top
    std::unique_ptr<TBitmap> OffscreenBitmap; // created and replaced by the kinds
    bool DrawingInProgress = false;
    int SizingMode = kSizeNone;
    QPoint DragOrigin;

private:
    void SetSizingCursor(int regionIndex);

    int m_refreshRate = kDefaultRefreshRate;
    bool m_loading = false;
    // The size the last resize was handled at: a resize event that brings no
    // new size (a hidden panel hands its pending ones over at every render)
    // does not redraw the gauge.
    QSize m_handledSize;
    Gdiplus::ULONG_PTR m_gdiplusToken = 0;
};
