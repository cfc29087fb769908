#pragma once

#include "controls/classic/ClassicCommon.h"
#include "controls/classic/IAeverLiquidIndicator.h"

// The LCD indicator as a numeric readout: a value rounded to `Precision`
// decimals, clamped to what the cells can show, optionally averaged, with the
// digits coloured by value bands; or a free text.
class TKVLiquidIndicator : public TIAeverLiquidIndicator {
    Q_OBJECT
public:
    enum TDisplayKind { dkValue, dkString };

    explicit TKVLiquidIndicator(QWidget *owner = nullptr);

    void SetCurValue(double x);
    double GetDisplayValue() const { return DisplayValue; }
    // Below 0 becomes 0; above the decimals the cells can show beside the
    // units digit becomes that many (MaxPrecision).
    void SetPrecision(int p);
    int GetPrecision() const { return Precision; }
    int MaxPrecision() const;
    static constexpr int kMaxDecimals = 15;
    void SetSignNumberAuto(bool b);
    void SetSignNumberAutoMin(int n);
    void SetDisplayKind(TDisplayKind k);
    void SetDisplayString(const std::string &s);
    void SetRng1(double v);
    void SetRng2(double v);
    void SetRng3(double v);
    double GetRange1() const { return Range1; }
    double GetRange2() const { return Range2; }
    double GetRange3() const { return Range3; }
    void SetClr1(TColor c) { Color1 = c, Draw7seg(); }
    void SetClr2(TColor c) { Color2 = c, Draw7seg(); }
    void SetClr3(TColor c) { Color3 = c, Draw7seg(); }
    void SetClr4(TColor c) { Color4 = c, Draw7seg(); }
    void SetMinValue(double v) { MinimumValue = v, Draw7seg(); }
    void SetAveraging(int n);
    int GetAveraging() const { return Averaging; }
    bool UseAveraging = false;

    // The largest and the smallest value the current cells can show (the
    // smallest keeps one cell for the minus sign).
    double ShowableMaximum() const;
    double ShowableMinimum() const;
    std::string CreateDisplayString(double x);
    static double RoundNumber(double x, double step);
    void Draw7seg();
    // True after a value that is not a finite number, until the next finite one.
    bool NoValue() const { return FNoValue; }

private:
    // The value's text, or a dash per cell while there is no value.
    std::string ValueText();

    double DisplayValue = 0;
    double Range1 = 0, Range2 = 0, Range3 = 0, MinimumValue = 0;
    TColor Color1 = 0x00FF00, Color2 = 0x00FFFF, Color3 = 0x0000FF, Color4 = 0x0000FF;
    int Averaging = 1;
    double FHistory[classic::kAveragingMax] = {};
    int Precision = 1;
    bool SignNumberAuto = false;
    int SignNumberAutoMin = 3;
    TDisplayKind DisplayKind = dkValue;
    std::string DisplayString = "----";
    bool FNoValue = false;
};
