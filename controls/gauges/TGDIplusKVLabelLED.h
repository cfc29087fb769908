#pragma once

#include <string>
#include <vector>

#include "controls/gauges/TGDIplusKVLabelTabGauge.h"

enum TLEDState : int { LEDOFF = 0, LEDON = 1, LEDWARNING = 2, LEDDANGER = 3 };
enum TGaugeShape : int { gshapeRect = 0, gshapeCircle, gshapeDiamond, gshapeTriangle, gshapeArrow };

// The indicator lamp: an LED in one of five shapes with a radial glow, an
// optional bevelled border and an optional label tab. It shows one of four
// states, each in its own colour (Color1..Color4), picked from a value
// against three bounds or set directly; the window is cut to the lamp and
// the tab. A setting change paints a new picture; a change of the lit colour
// alone shows the picture of that colour painted before, and an unchanged
// value or state returns before painting. User-interface thread only.
class TGDIplusKVLabelLED : public TGDIplusKVLabelTabGauge {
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

    void SetGaugeShape(TGaugeShape value);
    void SetGammaCorrection(bool value);
    void SetLEDWidth(int value) { SetAreaWidth(value); }
    void SetLEDHeight(int value) { SetAreaHeight(value); }
    void SetLedLabel(const std::string &value) { SetAreaLabel(value); }
    std::string GetLedLabel() const { return Label; }


    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    int GetLEDWidth() const { return AreaWidth; }
    int GetLEDHeight() const { return AreaHeight; }
    TGaugeShape GetLEDStyle() const { return LEDStyle; }
    bool GetLEDGammaCorrection() const { return LEDGammaCorrection; }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    // The lamp's part of the window after the last paint.
    const GdiRegion &GetLampRegion() const { return LampRegion; }

protected:
    void BandsChanged() override { Evaluate(DisplayValue); }

private:
    void Evaluate(double x, bool fromValue = false);
    void Relight(bool fromValue);
    TColor StateColour(int state) const;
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
    TGaugeShape LEDStyle = gshapeRect;
    bool LEDGammaCorrection = false;
    TLEDState CurrentState = LEDOFF;
    GdiRegion LampRegion;
};
