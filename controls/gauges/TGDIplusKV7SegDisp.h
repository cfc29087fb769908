#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/TGDIplusKVLabelTabGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

enum TDisplayType : int { dtSegment = 0, dtMatrix = 1 };

// The digital-display gauge: one channel's value as a row of seven-segment
// (or 5 x 7 dot-matrix) characters, with an optional label tab above or
// below, an optional shaded frame, and digits whose colour follows three
// value bands. Twelve character bitmaps (0-9, minus, blank) and two point
// bitmaps are prepared for the current size, style and colours; a new value
// only copies them (DrawDigits). User-interface thread only.
class TGDIplusKV7SegDisp : public TGDIplusKVLabelTabGauge {
public:
    static constexpr int kCharMinus = 10;
    static constexpr int kCharBlank = 11;
    static const std::array<const char *, 12> kSegmentChars;
    static const std::array<const char *, 12> kMatrixChars;

    explicit TGDIplusKV7SegDisp(QWidget *owner = nullptr);
    TGDIplusKV7SegDisp(QWidget *owner, const TGDIplusKV7SegDisp *source);
    ~TGDIplusKV7SegDisp() override;

    void Loaded() override;
    void DrawMainGauge() override;
    void InitializeBitmaps();
    void DrawDigits();
    void ResetFormatString();

    // Value and range.
    void SetDispVal(double value);
    double GetDisplayValue() const { return DisplayValue; }
    void SetMaxValue(double value) override;
    void SetMinValue(double value) override;
    double GetMaxValue() const { return MaximumValue; }
    double GetMinValue() const { return MinimumValue; }

    // Appearance.
    void SetFNumDigits(int value);
    void SetPrecision(int value);
    void SetDigitSpacing(int value);
    void SetIndentSpace(int value);
    void SetPointSize(int value);
    void SetSegmentSize(double value);
    void SetDisplayStyle(TDisplayType value);
    void SetShowSegGap(bool value);
    void SetShowDispValue(bool value);
    void SetBkgndClr(TColor value);
    void SetDigitOffClr(TColor value);
    void SetColorBorder(TColor value) override;

    // Setters that keep the display area's size (the control grows instead).
    void SetDispHeight(int value) { SetAreaHeight(value); }
    void SetDispWidth(int value) { SetAreaWidth(value); }
    void SetDisplayLabel(const std::string &value) { SetAreaLabel(value); }


    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    // Published properties, read.
    int GetDispHeight() const { return AreaHeight; }
    int GetDispWidth() const { return AreaWidth; }
    int GetDigitsDiplayed() const { return DigitsDiplayed; }
    int GetPrecision() const { return Precision; }
    int GetDigitSpacing() const { return DigitSpacing; }
    int GetPointSize() const { return PointSize; }
    int GetIndentSpace() const { return IndentSpace; }
    double GetSegmentSize() const { return SegmentSize; }
    TDisplayType GetDisplayStyle() const { return DisplayStyle; }
    bool GetShowSegGap() const { return ShowSegGap; }
    bool GetShowDisplayValue() const { return ShowDisplayValue; }
    TColor GetColorBackground() const { return ColorBackground; }
    TColor GetColorDigitOff() const { return ColorDigitOff; }
    const std::string &GetFormatString() const { return FormatString; }
    double GetCellWidth() const { return CellWidth; }
    double GetCellHeight() const { return CellHeight; }
    const TRect &GetDigitRect() const { return DigitRect; }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    const TBitmap *GetPointBitmap(bool lit) const { return lit ? PointOnBitmap.get() : PointOffBitmap.get(); }
    const TBitmap *GetCharacterBitmap(int index) const { return CharacterBitmaps[static_cast<size_t>(index)].get(); }

    TNotifyEvent OnSettingsChange;

protected:
    void WMSize() override;
    void Relayout() override { Rebuild(); }
    void SettingsChanged() override;
    void BandsChanged() override { Reevaluate(); }

private:
    void Rebuild();
    void Reevaluate();
    bool PickColour(double x);

    std::array<std::unique_ptr<TBitmap>, 12> CharacterBitmaps;
    std::unique_ptr<TBitmap> PointOnBitmap;
    std::unique_ptr<TBitmap> PointOffBitmap;
    TDisplayType DisplayStyle = dtSegment;
    int DigitsDiplayed = 4;
    int DigitSpacing = 5;
    int Precision = 1;
    int PointSize = 8;
    int IndentSpace = 5;
    double DisplayValue = 0.0;
    double LastInput = 0.0; // the value last given, before any clamping
    double CellHeight = 0.0;
    double CellWidth = 0.0;
    double SegmentSize = 0.04;
    bool ShowSegGap = true;
    bool ShowDisplayValue = true;
    TColor ColorBackground = 0;
    TColor ColorDigitOff = 0x183025;
    std::string FormatString = "000.0;0.0;0";
    TRect DigitRect;
};
