#pragma once

#include <random>
#include <vector>

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"

// An indicator lamp: a body of one of six shapes in shaded plastic (a colour
// or a texture), an optional gap ring and an inner and an outer bevelled
// border, the whole figure rotatable by tenths of a degree. The window is cut
// to the figure's outline. A lit lamp can glow (the halo) over its own window.
class TIAgaloLED : public QWidget {
    Q_OBJECT
public:
    enum TIALedClass { ialcRect, ialcRound, ialcRomb, ialcHalfCircle, ialcTriangle, ialcTrapezium };
    enum TIABorderLedStyle { iablsUp, iablsDown, iablsNone };
    enum TIAglSubstanceMode { iasmTile, iasmStretch };
    using TIAxyPoly = std::vector<QPointF>;
    using TIAglPoly = std::vector<QPoint>;

    explicit TIAgaloLED(QWidget *owner = nullptr);
    ~TIAgaloLED() override;

    virtual void SetHeight(int v);
    virtual void SetWidth(int v);
    virtual int GetHeight();
    virtual int GetWidth();
    virtual void SetLedClass(TIALedClass v);
    virtual void SetAngle(int v);
    virtual void SetBorderColor(TColor v);
    virtual void SetGap(int v);
    virtual void SetInnerBorderDepth(int v);
    virtual void SetInnerBorderStyle(TIABorderLedStyle v);
    virtual void SetGapColor(TColor v);
    virtual void SetLedPlasticColor(TColor v);
    virtual void SetLedPlasticDepth(int v);
    virtual void SetOuterBorderDepth(int v);
    virtual void SetOuterBorderStyle(TIABorderLedStyle v);
    virtual void SetLedOn(bool v);
    virtual void SetLedHeight(int v);
    virtual void SetLedWidth(int v);
    virtual void SetLedPlasticSubsMode(TIAglSubstanceMode v);
    virtual void SetBorderSubsMode(TIAglSubstanceMode v);
    virtual void SetGaloON(bool v);
    virtual void SetGaloSize(int v);
    virtual void SetGaloIntensity(int v);
    void SetBorderSubstance(const TBitmap *b);
    void SetLedPlasticSubstance(const TBitmap *b);

    TIALedClass LedClass() const { return FLedClass; }
    int Angle() const { return FAngle; }
    int Gap() const { return FGap; }
    int InnerBorderDepth() const { return FInnerBorderDepth; }
    int OuterBorderDepth() const { return FOuterBorderDepth; }
    TIABorderLedStyle InnerBorderStyle() const { return FInnerBorderStyle; }
    TIABorderLedStyle OuterBorderStyle() const { return FOuterBorderStyle; }
    TColor LedPlasticColor() const { return FLedPlasticColor; }
    bool LedOn() const { return FLedOn; }
    int LedWidth() const { return FLedWidth; }
    int LedHeight() const { return FLedHeight; }
    int TotalWidth() const { return FTotalWidth; }
    int TotalHeight() const { return FTotalHeight; }
    int LedPlasticDepth() const { return FLedPlasticDepth; }
    bool GaloON() const { return FGaloON; }
    bool GaloErasePending() const { return FGaloErasePending; }
    int GaloSize() const { return FGaloSize; }
    int GaloIntensity() const { return FGaloIntensity; }

    // The total border: gap plus the borders that are drawn.
    int Border() const;
    // The body outline before rotation and the push offsets of its points for a ring of width 1.
    static void BodyOutline(TIALedClass shape, int b, int w, int h, TIAxyPoly &points, TIAxyPoly &unitPush);
    static bool AngleIsDark(int a);
    const TIAglPoly &LedPoly() const { return FLedPoly; }
    const TIAglPoly &GapPoly() const { return FGapPoly; }
    const TIAglPoly &InnerBorderPoly() const { return FInnerPoly; }
    const TIAglPoly &OuterBorderPoly() const { return FOuterPoly; }
    const GdiRegion &WindowRegion() const { return FWindowRegion; }
    const TBitmap &PaintBitmap() const { return FPaintBitmap; }
    // What a paint shows: the rendering with the halo laid over it.
    QImage Shown() const;

    void DefineWidthHeight();
    void DefinePointArrays();
    void GetPaintBitmap();
    // The size handling: at a right angle the body follows the window, at a
    // slanted one the window snaps back to the figure.
    void WMSize(int w, int h);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void Changed(bool measure);
    bool BorderFits(int gap, int inner, int outer, TIABorderLedStyle innerStyle, TIABorderLedStyle outerStyle) const;

private:
    bool AxisAligned() const;
    void CoverWith(TCanvas &c, const TBitmap &b, TIAglSubstanceMode mode);
    void PaintRing(TCanvas &c, const TIAglPoly &in, const TIAglPoly &out, TIABorderLedStyle style);

    TIALedClass FLedClass = ialcRect;
    int FLedPlasticDepth = 5, FInnerBorderDepth = 0, FAngle = 0, FGap = 0, FOuterBorderDepth = 2;
    TBitmap FBorderSubstance, FBorderSubstanceLight, FBorderSubstanceDark, FLedPlasticSubstance;
    TColor FBorderColor = clGray, FLedPlasticColor = clRed, FGapColor = clGray;
    TIABorderLedStyle FOuterBorderStyle = iablsDown, FInnerBorderStyle = iablsNone;
    bool FLedOn = false;
    int FLedHeight = 12, FLedWidth = 22, FTotalHeight = 14, FTotalWidth = 24;
    TIAglPoly FLedPoly, FGapPoly, FInnerPoly, FOuterPoly;
    TIAxyPoly FLedPolyXY, FGapPolyXY, FInnerPolyXY, FOuterPolyXY;
    TBitmap FPaintBitmap{24, 14};
    TIAglSubstanceMode FLedPlasticSubsMode = iasmTile, FBorderSubsMode = iasmTile;
    bool FGaloON = false, FGaloErasePending = false;
    int FGaloSize = 10, FGaloIntensity = 5;
    GdiRegion FWindowRegion;
    std::minstd_rand FNoise{20260};
    bool FInSize = false;
};
