#pragma once

#include "controls/classic/ClassicCommon.h"
#include "controls/classic/IAgaloLED.h"

// The shaded lamp driven by a value: three ascending thresholds split the
// values into four bands, each with its colour and lit state; an optional
// moving average smooths the input. The lamp is never smaller than 10 x 10.
class TKVLED : public TIAgaloLED {
    Q_OBJECT
public:
    explicit TKVLED(QWidget *owner = nullptr);

    void SetHeight(int v) override;
    void SetWidth(int v) override;
    int GetHeight() override;
    int GetWidth() override;

    void SetCurValue(double x);
    double GetDisplayValue() const { return DisplayValue; }
    void SetRng1(double v);
    void SetRng2(double v);
    void SetRng3(double v);
    double GetRange1() const { return Range1; }
    double GetRange2() const { return Range2; }
    double GetRange3() const { return Range3; }
    void SetMinValue(double v) { MinimumValue = v, DrawLED(); }
    void SetClr(int band, TColor c);   // band 1..4
    void SetHaloOn(int band, bool on); // band 1..4
    void SetClr1(TColor c) { SetClr(1, c); }
    void SetClr2(TColor c) { SetClr(2, c); }
    void SetClr3(TColor c) { SetClr(3, c); }
    void SetClr4(TColor c) { SetClr(4, c); }
    void SetHalo1On(bool on) { SetHaloOn(1, on); }
    void SetHalo2On(bool on) { SetHaloOn(2, on); }
    void SetHalo3On(bool on) { SetHaloOn(3, on); }
    void SetHalo4On(bool on) { SetHaloOn(4, on); }
    TColor GetClr(int band) const { return band >= 1 && band <= 4 ? Colors[band - 1] : TColor(0); }
    bool GetHaloOn(int band) const { return band >= 1 && band <= 4 && Halos[band - 1]; }
    void SetAveraging(int n);
    int GetAveraging() const { return Averaging; }
    bool UseAveraging = false;

    // 1..4, the band the shown value falls into.
    int Band() const;
    void DrawLED();

private:
    double DisplayValue = 0, Range1 = 0, Range2 = 0, Range3 = 0, MinimumValue = 0;
    TColor Colors[4] = {clGreen, clYellow, clRed, clRed};
    bool Halos[4] = {false, false, false, false};
    int Averaging = 1;
    double FHistory[classic::kAveragingMax] = {};
};
