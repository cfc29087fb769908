#pragma once

#include <array>

#include <QImage>
#include <QObject>
#include <QPoint>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"

// The needle and hub of the round gauge: its settings, and their painting
// with anti-aliased path gradients. Sizes are fractions of the dial diameter.
// The gauge gives it the dial's size and centre before each full redraw and
// its angle before each paint; the needle tells the gauge about changes
// through OnNeedleChange (moving layer only) and OnFaceChange (full redraw).
// Angles are degrees, 0 straight down from the centre, growing clockwise on
// the screen. User-interface thread only.
class TKVNeedle : public QObject {
public:
    TKVNeedle();
    explicit TKVNeedle(QObject *owner);
    // Takes the source's colours and shape; callbacks, geometry and angle start empty.
    TKVNeedle(QObject *owner, const TKVNeedle *source);
    TKVNeedle(const TKVNeedle &) = delete;
    TKVNeedle &operator=(const TKVNeedle &) = delete;

    void Draw(TBitmap &bitmap) const { Draw(bitmap, Color); }
    void Draw(TBitmap &bitmap, TColor colour) const;
    void DrawHub(TBitmap &bitmap) const;

    // The needle's polygon for the current geometry and angle, in drawing
    // order: back corners P2 and P1, the tip's shoulders S+ then the tip, S-, P2.
    std::array<QPoint, 6> NeedlePoints() const;

    static int round(double x); // halves away from zero

    TColor GetHubColor() const { return HubColor; }
    TColor GetColor() const { return Color; }
    TColor GetAccents() const { return Accents; }
    double GetLength() const { return Length; }
    double GetWidth() const { return Width; }
    double GetHubSize() const { return HubSize; }
    double GetTipWidth() const { return TipWidth; }
    double GetTipLength() const { return TipLength; }
    double GetOuterRadius() const { return OuterRadius; }
    double GetNeedleAngle() const { return NeedleAngle; }

    void SetNdlClr(TColor value);
    void SetHubClr(TColor value);
    void SetMrkClr(TColor value);
    void Setlength(double value);
    void Setwidth(double value);
    void SetTipWidth(double value);
    void SetTipLength(double value);
    void SetOutRad(double value);
    void Sethubsize(double value);
    void SetNdlAngl(double value) { NeedleAngle = value; }

    QObject *OwnerComponent = nullptr; // not owned
    TNotifyEvent OnNeedleChange;
    TNotifyEvent OnFaceChange;
    // Dial centre and diameter in bitmap pixels, set by the gauge.
    int HubX = 0;
    int HubY = 0;
    int DialSize = 0;

private:
    void NeedleChanged();
    void FaceChanged();
    QPoint PointAt(double angleDeg, double distance) const;

    TColor HubColor = 0x000000;
    TColor Color = 0x0000C6;
    TColor Accents = 0xFFFFFF;
    double Length = 0.4;
    double Width = 0.08;
    double HubSize = 0.14;
    double TipWidth = 0.4;
    double TipLength = 0.2;
    double OuterRadius = 0.375;
    double NeedleAngle = 0.0;

    // The hub's painted disc and what it was painted for.
    struct HubKey {
        int x = 0, y = 0, radius = 0;
        TColor accents = 0, colour = 0;
        bool operator==(const HubKey &) const = default;
    };
    mutable HubKey m_hubKey;
    mutable QImage m_hubPicture;
};
