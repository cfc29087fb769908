#pragma once

#include <functional>
#include <string>

#include <QTimer>
#include <QWidget>

#include "controls/gauges/TKVGradPanel.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"

enum TKVBarOrientation { kvboHorz, kvboVert };

// A progress bar that is also a slider: a gradient track with bevels, the
// highlighted range RangeStart..RangeStop, tick marks, the caption with a
// shadow, and a caret at ValueCurrent that the user drags, or pages towards
// the pointer by holding the left button on the track (one step at once, then
// one every 100 ms until the pointer's value is reached).
//
// Two cached layers: BackBitmap (track, bevels, bar) is rebuilt only when
// BackDirty or the size changed; FrontBitmap (back plus ticks, caption and
// caret) is what Paint shows.
//
// Events, in order: setting ValueCurrent to a new value (from code, a drag or
// a paging step) fires OnClick, then OnChange. A drag first offers the value
// to OnCanDragCaret, which may change it. User-interface thread only.
class TKVGradProgressBar : public QWidget {
public:
    using TCanDragCaretEvent = std::function<void(QObject *sender, int &newValue)>;
    static constexpr int kPagePeriodMs = 100;

    explicit TKVGradProgressBar(QWidget *owner = nullptr);

    TColor GetColorFace() const { return ColorFace; }
    void SetColorFace(TColor value);
    TColor GetColorGrad() const { return ColorGrad; }
    void SetColorGrad(TColor value);
    TColor GetColorDark() const { return ColorDark; }
    void SetColorDark(TColor value);
    TColor GetColorLight() const { return ColorLight; }
    void SetColorLight(TColor value);
    TColor GetColorBorder() const { return ColorBorder; }
    void SetColorBorder(TColor value);
    TColor GetColorMarkerDark() const { return ColorMarkerDark; }
    void SetColorMarkerDark(TColor value);
    TColor GetColorMarkerLight() const { return ColorMarkerLight; }
    void SetColorMarkerLight(TColor value);
    TColor GetColorRange() const { return ColorRange; }
    void SetColorRange(TColor value);
    bool GetDrawBorder() const { return DrawBorder; }
    void SetDrawBorder(bool value);
    int GetRangeStart() const { return RangeStart; }
    void SetRangeStart(int value);
    int GetRangeStop() const { return RangeStop; }
    void SetRangeStop(int value);
    TColor GetTickColor() const { return TickColor; }
    void SetTickColor(TColor value);
    int GetTickCount() const { return TickCount; }
    void SetTickCount(int value);
    int GetValueCurrent() const { return ValueCurrent; }
    void SetValueCurrent(int value);
    int GetValueMax() const { return ValueMax; }
    void SetValueMax(int value); // ignored unless above ValueMin
    int GetValueMin() const { return ValueMin; }
    void SetValueMin(int value); // ignored unless below ValueMax
    bool GetShowCarret() const { return ShowCarret; }
    void SetShowCarret(bool value);
    bool GetShowTicks() const { return ShowTicks; }
    void SetShowTicks(bool value);
    bool GetShowBar() const { return ShowBar; }
    void SetShowBar(bool value);
    GradDir GetBarGradientDirection() const { return BarGradientDirection; }
    void SetBarGradDir(GradDir value);
    int GetTickFreq() const { return TickFreq; }
    void SetTickFreq(int value);
    TKVBarOrientation GetOrientation() const { return Orientation; }
    void SetOrientation(TKVBarOrientation value);

    // The class library's panel bevels (initially raised inside, lowered outside, width 1).
    TBevelCut GetBevelInner() const { return BevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut GetBevelOuter() const { return BevelOuter; }
    void SetBevelOuter(TBevelCut value);
    int GetBevelWidth() const { return BevelWidth; }
    void SetBevelWidth(int value);
    // Caption in code page 1252, and its font.
    const std::string &GetCaption() const { return Caption; }
    void SetCaption(const std::string &value);
    const TFont &GetFont() const { return m_font; }
    void SetFont(const TFont &value);

    // Step of the press-and-hold paging (1 while Ctrl was held at the press).
    int StepSize = 5;

    TCanDragCaretEvent OnCanDragCaret;
    TNotifyEvent OnChange;
    TNotifyEvent OnClick;

    // Where the last painting put the track and the caret (client pixels).
    TRect GetTrackRect() const { return TrackRect; }
    TRect GetCaretRect() const { return CaretRect; }
    TRect GetBarRect() const { return BarRect; }
    bool IsDragging() const { return Dragging; }
    bool IsPaging() const { return m_pageTimer.isActive(); }

    // Painting steps, each on a canvas whose pixels map to the client's.
    void BuildBmp(TBitmap &target);
    void BuildBackBmp(TBitmap &back);
    TRect DrawBackground(TCanvas &canvas, TRect rect);
    void DrawTicks(TCanvas &canvas, TRect rect);
    void DrawMarker(TCanvas &canvas, TRect rect);
    void DrawBar(TCanvas &canvas, TRect rect);
    void DrawCaption(TCanvas &canvas, TRect rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Changed(bool backDirty);
    void PageStep();
    int ClampToScale(long long value) const;

    TColor ColorFace = clBtnFace;
    TColor ColorGrad = clInactiveCaption;
    TColor ColorDark = clActiveCaption;
    TColor ColorLight = clGradientInactiveCaption;
    TColor ColorBorder = cl3DDkShadow;
    TColor ColorMarkerDark = clBackground;
    TColor ColorMarkerLight = clBackground;
    TColor ColorRange = clActiveCaption;
    bool DrawBorder = false;
    int RangeStart = 25;
    int RangeStop = 75;
    TColor TickColor = 0x000000;
    int TickCount = 10;
    int ValueCurrent = 50;
    int ValueMax = 100;
    int ValueMin = 0;
    bool ShowCarret = true;
    bool ShowTicks = true;
    bool ShowBar = true;
    GradDir BarGradientDirection = gVertical;
    int TickFreq = 10;
    TKVBarOrientation Orientation = kvboHorz;
    TBevelCut BevelInner = bvRaised;
    TBevelCut BevelOuter = bvLowered;
    int BevelWidth = 1;
    std::string Caption;
    TFont m_font;

    TBitmap BackBitmap;
    TBitmap FrontBitmap;
    TRect TrackRect;
    TRect CaretRect;
    TRect BarRect;
    bool BackDirty = false;
    bool Dragging = false;
    bool ButtonHeld = false;

    QTimer m_pageTimer;
    int m_pageTarget = 0;
    int m_pageStep = 5;
};
