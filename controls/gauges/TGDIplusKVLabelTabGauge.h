#pragma once

#include <string>

#include "controls/gauges/GaugeParts.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/vcl/Font.h"

// What the digital display and the lamp share: an area (the digits or the
// lamp) with an optional label tab above or below it, a label font kept in
// proportion to the area inside the grips, and label setters that keep the
// area's size (the control grows or shrinks instead). Each kind lays out and
// paints its own area. User-interface thread only.
class TGDIplusKVLabelTabGauge : public TGDIplusKVMainGauge {
public:
    ~TGDIplusKVLabelTabGauge() override;

    void Loaded() override;
    void SetBorderSize(double value) override;
    void SetShowBorder(bool value);
    void SetLabelBorder(bool value);
    void SetLabelTabClr(TColor value);
    void SetLabelOrientation(TDirOrientation value);
    void SetLabelFont(const TFont &value);
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetNumRanges(int value) override { NumRanges = value; }

    virtual void FontChanged(TFont *sender);
    virtual void SetLblValFont(const TFont &font);

    const std::string &GetLabel() const { return Label; }
    TDirOrientation GetLabelOrient() const { return LabelOrient; }
    bool GetShowBorder() const { return ShowBorder; }
    bool GetLabelBorder() const { return LabelBorder; }
    TColor GetLitColor() const { return LitColor; }
    TColor GetColorLabelTab() const { return ColorLabelTab; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    const TFont &GetLabelFont() const { return LabelFont; }
    double GetLabelFontRatio() const { return LabelFontRatio; }
    double GetBorderPixels() const { return BorderPixels; }

protected:
    // With the label font's face (Times New Roman, 6 points, black).
    explicit TGDIplusKVLabelTabGauge(QWidget *owner);

    // The new layout after a setting that moves the area (the display also
    // prepares its characters again).
    virtual void Relayout() { DrawMainGauge(); }
    // A setting of the display's look changed (the display tells its owner).
    virtual void SettingsChanged() {}

    // The area's own size: while it can be drawn the control grows or
    // shrinks by the difference; while loading the size is only stored.
    void SetAreaWidth(int value);
    void SetAreaHeight(int value);
    // A first label grows the control by the label's height.
    void SetAreaLabel(const std::string &value);
    // The label keeps the font's height at the current size and grows and
    // shrinks with the control from there.
    void TakeLabelRatioAtSize();
    // Copies the base's published settings, the label and the area's settings.
    void CopyLabelTabFrom(const TGDIplusKVLabelTabGauge &source);
    // Paints the tab into `canvas` inside `inner`; the area left for the
    // display in `area`, the tab's region returned (empty without a label).
    GdiRegion DrawTab(TCanvas &canvas, const TRect &inner, TRect &area);
    // The label font's height for the next paint (nothing without a label).
    void FitLabel(TCanvas &canvas);
    // The window cut to `shape` and the tab inside `inner`, and to the
    // control's own shape.
    void ApplyTabShape(GdiRegion shape, const GdiRegion &tab, const TRect &inner);
    void AttachFontEvents() override;
    void DetachFontEvents() override;

    int AreaWidth = 0;
    int AreaHeight = 0;
    double BorderPixels = 0.0;
    double LabelFontRatio = 0.075;
    bool ShowBorder = true;
    bool LabelBorder = true;
    TColor LitColor = 0;
    TColor ColorLabelTab = clBtnFace;
    TColor BackgroundColor = 0;
    TDirOrientation LabelOrient = loTop;
    std::string Label;
    TFont LabelFont;

private:
    template <typename F>
    void KeepAreaSize(F change);
};
