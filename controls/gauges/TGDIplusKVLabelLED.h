#pragma once

#include <string>
#include <vector>

#include "controls/gauges/GaugeParts.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/vcl/Font.h"

enum TLEDState : int { LEDOFF = 0, LEDON = 1, LEDWARNING = 2, LEDDANGER = 3 };
enum TGaugeShape : int { gshapeRect = 0, gshapeCircle, gshapeDiamond, gshapeTriangle, gshapeArrow };

// The indicator lamp: an LED in one of five shapes with a radial glow, an
// optional bevelled border and an optional label tab. It shows one of four
// states, each in its own colour (Color1..Color4), picked from a value
// against three bounds or set directly; the window is cut to the lamp and
// the tab. A setting change paints a new picture; a change of the lit colour
// alone shows the picture of that colour painted before, and an unchanged
// value or state returns before painting. User-interface thread only.
class TGDIplusKVLabelLED : public TGDIplusKVMainGauge {
public:
    explicit TGDIplusKVLabelLED(QWidget *owner = nullptr);
    TGDIplusKVLabelLED(QWidget *owner, const TGDIplusKVLabelLED *source);
    ~TGDIplusKVLabelLED() override;

    void Loaded() override;
    void DrawMainGauge() override;

    // Picks the state from the value; a changed lamp repaints, or, while
    // DeferRedraw is set, repaints with the next value given without it.
    void SetDisplayValue(double value);
    double GetDisplayValue() const { return DisplayValue; }
    void SetLedState(int state);
    TLEDState GetCurrentState() const { return CurrentState; }

    void SetColor1(TColor value) override;
    void SetColor2(TColor value) override;
    void SetColor3(TColor value) override;
    void SetColor4(TColor value) override;
    void SetFRange1(double value) override;
    void SetFRange2(double value) override;
    void SetFRange3(double value) override;
    void SetNumRanges(int value) override { NumRanges = value; }
    void SetBorderSize(double value) override;
    void SetShowBorder(bool value);
    void SetLabelTabClr(TColor value);
    void SetLabelBorder(bool value);
    void SetGaugeShape(TGaugeShape value);
    void SetGammaCorrection(bool value);
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetLEDWidth(int value);
    void SetLEDHeight(int value);
    void SetLedLabel(const std::string &value);
    std::string GetLedLabel() const { return Label; }
    void SetLabelOrientation(TDirOrientation value);
    void SetLabelFont(const TFont &value);

    virtual void FontChanged(TFont *sender);
    virtual void SetLblValFont(const TFont &font);
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }

    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    int GetLEDWidth() const { return LEDWidth; }
    int GetLEDHeight() const { return LEDHeight; }
    TColor GetLitColor() const { return LitColor; }
    TColor GetColorLabelTab() const { return ColorLabelTab; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    TGaugeShape GetLEDStyle() const { return LEDStyle; }
    TDirOrientation GetLabelOrient() const { return LabelOrient; }
    bool GetLEDGammaCorrection() const { return LEDGammaCorrection; }
    bool GetLabelBorder() const { return LabelBorder; }
    bool GetShowBorder() const { return ShowBorder; }
    const TFont &GetLabelFont() const { return LabelFont; }
    double GetLabelFontRatio() const { return LabelFontRatio; }
    double GetBorderPixels() const { return BorderPixels; }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    // The lamp's part of the window after the last paint.
    const GdiRegion &GetLampRegion() const { return LampRegion; }

private:
    void Init();
    void Evaluate(double x, bool fromValue = false);
    void Relight(bool fromValue);
    TColor StateColour(int state) const;
    void RecomputeInnerExtent();
    void AttachFontEvents();
    void DetachFontEvents();
    template <typename F>
    void KeepLampSize(F change);
    void PaintShape(TCanvas &canvas, TRect P, bool regionFromTab);
    // The full paint; DrawMainGauge also forgets the lit pictures.
    void PaintLamp();
    // A repaint for a new lit colour: the remembered picture of that colour
    // when nothing else changed, otherwise a full paint.
    void RepaintLit();

    struct LitKey {
        int width, height, grip;
        bool selected, alarm;
        TColor border, alarmColour, lit;
        bool operator==(const LitKey &) const = default;
    };
    struct LitPicture {
        LitKey key;
        TBitmap bitmap;
    };
    static constexpr size_t kLitPictureLimit = 6;
    LitKey CurrentLitKey() const;
    std::vector<LitPicture> m_litPictures;

    double DisplayValue = 0.0;
    bool m_relightPending = false; // a state change held back by DeferRedraw
    double BorderPixels = 0.0;
    double LabelFontRatio = 0.075;
    TColor ColorLabelTab = clBtnFace;
    TColor LitColor = 0;
    TColor BackgroundColor = 0;
    TFont LabelFont;
    TDirOrientation LabelOrient = loTop;
    TGaugeShape LEDStyle = gshapeRect;
    std::string Label;
    int LEDWidth = 150;
    int LEDHeight = 80;
    bool LEDGammaCorrection = false;
    bool LabelBorder = true;
    bool ShowBorder = true;
    TLEDState CurrentState = LEDOFF;
    GdiRegion LampRegion;
};
