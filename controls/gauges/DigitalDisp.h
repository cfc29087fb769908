#pragma once

#include <memory>
#include <string>

#include <QObject>

#include "controls/gauges/SingleDigit.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"

// The seven-segment readout that the round, multi-bar and trend gauges show on
// their faces. Not a window: it paints the value into a bitmap of its own,
// which the owner copies onto its canvas centred on a point it chooses.
//
// The owner's protocol: point OnChange at its redraw handler (which calls
// Rebuild and redraws the owner), set Height and Scale, the range and the
// format, place the centre, feed values through SetValue and call Draw when
// it paints its face. Setters that change the geometry, colours, range or
// format only store and fire OnChange: the bitmap keeps its old size and
// colours until the owner calls Rebuild. User-interface thread only.
class DigitalDisp : public QObject {
public:
    static constexpr TColor kDefaultColorBkgnd = 0;
    static constexpr TColor kDefaultColorDigit = 0xC0C0C0;
    static constexpr TColor kDefaultColorBorder = 0x808080;

    // The owner is the gauge that holds the readout; nothing of it is kept.
    explicit DigitalDisp(QObject *owner = nullptr);
    ~DigitalDisp() override;
    DigitalDisp(const DigitalDisp &) = delete;
    DigitalDisp &operator=(const DigitalDisp &) = delete;

    double GetHeight() const { return Height; }
    void SetHeight(double value);
    double GetScale() const { return Scale; }
    void SetScale(double value);
    int GetCenterX() const { return CenterX; }
    int GetCenterY() const { return CenterY; }
    void SetCenterX(int value) { CenterX = value; }
    void SetCenterY(int value) { CenterY = value; }
    double GetValue() const { return Value; }
    void SetValue(double value); // clamped to the range; repaints, never fires OnChange
    double GetMaxValue() const { return MaxValue; }
    void SetMaxValue(double value);
    double GetMinValue() const { return MinValue; }
    void SetMinValue(double value);
    const std::string &GetFormatString() const { return FormatString; }
    void SetFormatString(const std::string &value);
    TColor GetColorBkgnd() const { return ColorBkgnd; }
    void SetColorBkgnd(TColor value);
    TColor GetColorDigit() const { return ColorDigit; }
    void SetColorDigit(TColor value);
    TColor GetColorBorder() const { return ColorBorder; }
    void SetColorBorder(TColor value);

    // Remakes the painter and the bitmap for the current settings and paints.
    void Rebuild();
    // Paints the current value on `target` (callers pass the readout's own bitmap).
    void DrawDigits(TCanvas &target);
    // Copies the readout's bitmap centred on (CenterX, CenterY).
    void Draw(TCanvas &canvas) const;

    int GetPixelHeight() const { return PixelHeight; }
    int GetPixelWidth() const { return PixelWidth; }
    int GetBorderWidth() const { return BorderWidth; }
    bool IsBuilt() const { return Built; }
    const SingleDigit &GetDigit() const { return *Digit; }
    const TBitmap &GetReadoutBitmap() const { return *ReadoutBitmap; }

    TNotifyEvent OnChange; // fired with the readout as sender

private:
    void Changed();

    int BorderWidth = 1;
    int CenterX = 0;
    int CenterY = 0;
    double Value = 88.8;
    double MinValue = 0.0;
    double MaxValue = 99.9;
    double Scale = 0.0;
    double Height = 0.0;
    bool Built = false;
    TColor ColorBkgnd = kDefaultColorBkgnd;
    TColor ColorDigit = kDefaultColorDigit;
    TColor ColorBorder = kDefaultColorBorder;
    std::unique_ptr<SingleDigit> Digit;
    std::string FormatString = "#0.0";
    std::unique_ptr<TBitmap> ReadoutBitmap;
    int PixelHeight = 20;
    int PixelWidth = 100;
};
