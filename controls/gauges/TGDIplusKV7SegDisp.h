#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/GaugeParts.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

enum TDisplayType : int { dtSegment = 0, dtMatrix = 1 };

// The digital-display gauge: one channel's value as a row of seven-segment
// (or 5 x 7 dot-matrix) characters, with an optional label tab above or
// below, an optional shaded frame, and digits whose colour follows three
// value bands. Twelve character bitmaps (0-9, minus, blank) and two point
// bitmaps are prepared for the current size, style and colours; a new value
// only copies them (DrawDigits). User-interface thread only.
class TGDIplusKV7SegDisp : public TGDIplusKVMainGauge {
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
    void SetBorderSize(double value) override;
    void SetDisplayStyle(TDisplayType value);
    void SetShowBorder(bool value);
    void SetShowSegGap(bool value);
    void SetLabelBorder(bool value);
    void SetShowDispValue(bool value);
    void SetBkgndClr(TColor value);
    void SetDigitOffClr(TColor value);
    void SetColorBorder(TColor value) override;
    void SetLabelTabClr(TColor value);
    void SetColor1(TColor value) override;
    void SetColor2(TColor value) override;
    void SetColor3(TColor value) override;
    void SetColor4(TColor value) override;
    void SetFRange1(double value) override;
    void SetFRange2(double value) override;
    void SetFRange3(double value) override;
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetNumRanges(int value) override { NumRanges = value; }

    // Setters that keep the display area's size (the control grows instead).
    void SetDispHeight(int value);
    void SetDispWidth(int value);
    void SetDisplayLabel(const std::string &value);
    void SetLabelOrientation(TDirOrientation value);
    void SetLabelFont(const TFont &value);

    virtual void FontChanged(TFont *sender);
    virtual void SetLblValFont(const TFont &font);
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }

    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    // Published properties, read.
    int GetDispHeight() const { return DispHeight; }
    int GetDispWidth() const { return DispWidth; }
    int GetDigitsDiplayed() const { return DigitsDiplayed; }
    int GetPrecision() const { return Precision; }
    int GetDigitSpacing() const { return DigitSpacing; }
    int GetPointSize() const { return PointSize; }
    int GetIndentSpace() const { return IndentSpace; }
    double GetSegmentSize() const { return SegmentSize; }
    TDisplayType GetDisplayStyle() const { return DisplayStyle; }
    TDirOrientation GetLabelOrient() const { return LabelOrient; }
    bool GetShowBorder() const { return ShowBorder; }
    bool GetShowSegGap() const { return ShowSegGap; }
    bool GetLabelBorder() const { return LabelBorder; }
    bool GetShowDisplayValue() const { return ShowDisplayValue; }
    TColor GetColorBackground() const { return ColorBackground; }
    TColor GetLitColor() const { return LitColor; }
    TColor GetColorDigitOff() const { return ColorDigitOff; }
    TColor GetColorLabelTab() const { return ColorLabelTab; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    const std::string &GetFormatString() const { return FormatString; }
    const std::string &GetLabel() const { return Label; }
    const TFont &GetLabelFont() const { return LabelFont; }
    double GetLabelFontRatio() const { return LabelFontRatio; }
    double GetCellWidth() const { return CellWidth; }
    double GetCellHeight() const { return CellHeight; }
    double GetBorderPixels() const { return BorderPixels; }
    const TRect &GetDigitRect() const { return DigitRect; }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    const TBitmap *GetPointBitmap(bool lit) const { return lit ? PointOnBitmap.get() : PointOffBitmap.get(); }
    const TBitmap *GetCharacterBitmap(int index) const { return CharacterBitmaps[static_cast<size_t>(index)].get(); }

    TNotifyEvent OnSettingsChange;

protected:
    void WMSize() override;

private:
    void Init();
    void SettingsChanged();
    void Rebuild();
    void Reevaluate();
    bool PickColour(double x);
    void RecomputeInnerExtent();
    void AttachFontEvents();
    void DetachFontEvents();
    template <typename F>
    void KeepDisplaySize(F change);

    std::array<std::unique_ptr<TBitmap>, 12> CharacterBitmaps;
    std::unique_ptr<TBitmap> PointOnBitmap;
    std::unique_ptr<TBitmap> PointOffBitmap;
    TDisplayType DisplayStyle = dtSegment;
    int DispHeight = 64;
    int DispWidth = 134;
    int DigitsDiplayed = 4;
    int DigitSpacing = 5;
    int Precision = 1;
    int PointSize = 8;
    int IndentSpace = 5;
    TDirOrientation LabelOrient = loTop;
    double DisplayValue = 0.0;
    double LastInput = 0.0; // the value last given, before any clamping
    double CellHeight = 0.0;
    double CellWidth = 0.0;
    double BorderPixels = 0.0;
    double SegmentSize = 0.04;
    double LabelFontRatio = 0.075;
    bool ShowBorder = true;
    bool ShowSegGap = true;
    bool LabelBorder = true;
    bool ShowDisplayValue = true;
    TColor ColorBackground = 0;
    TColor LitColor = 0;
    TColor ColorDigitOff = 0x183025;
    TColor ColorLabelTab = clBtnFace;
    TColor BackgroundColor = 0;
    std::string FormatString = "000.0;0.0;0";
    std::string Label;
    TFont LabelFont;
    TRect DigitRect;
};
