#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPoint>
#include <QSize>
#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"

using Tpoints = std::vector<QPoint>;
using Tintegers = std::vector<int>;

// A liquid-crystal display of character cells (7-segment, 9-segment with a
// colon, or 5x7 dots): lit segments in the number colour, unlit ones still
// visible in the segment background colour, with bevels, materials, colour
// schemes, transparency modes and any rotation. The window takes the shape of
// the rotated rectangle; everything is rendered into one image per change.
class TIAeverLiquidIndicator : public QWidget {
    Q_OBJECT
public:
    enum TIAIndicatorKind { ik7segment, ik5x7matrix, ik9segment };
    enum TIABevelKind { bkUP, bkDown, bkNone };
    enum TIAIndicatorStyle { isThin, isNormal, isThick };
    enum TIAMouseAction { maNone, maColor, maWidth, maBoth };
    enum TIATransparentMode { tmNone, tmBackOnly, tmAll };
    enum TIAColorScheme { csSilver, csInvSilver, csWhite, csBlack, csPlasma, csInvPlasma, csNavy };
    enum TIAMaterialShadowMode { msmDark, msmLight, msmNone };
    enum TIAMaterialMode { mmStretch, mmTile };

    // One cell of a laid-out text: its character and whether its point is lit.
    struct Cell {
        char Char = ' ';
        bool Point = false;
        bool operator==(const Cell &o) const = default;
    };
    struct PolyList {
        Tpoints Points;
        Tintegers Counts;
        int PolyCount = 0;
    };

    explicit TIAeverLiquidIndicator(QWidget *owner = nullptr);
    ~TIAeverLiquidIndicator() override;

    virtual void SETSignNumber(int v);
    virtual void SETIndicatorWidth(int v);
    virtual void SETIndicatorHeight(int v);
    virtual void SETIndicatorAngle(int v);
    virtual void SETIndicatorGap(int v);
    virtual void SETIndicatorString(const std::string &v);
    virtual void SETIndicatorKind(TIAIndicatorKind v);
    virtual void SETInnerBevel(TIABevelKind v);
    virtual void SETOuterBevel(TIABevelKind v);
    virtual void SETInnerBevelWidth(int v);
    virtual void SETOuterBevelWidth(int v);
    virtual void SETBevelColor(TColor v);
    virtual void SETBackColor(TColor v);
    virtual void SETNumberForeColor(TColor v);
    virtual void SETNumberForeColor1(TColor v);
    virtual void SETNumberBackColor(TColor v);
    virtual void SETIndicatorStyle(TIAIndicatorStyle v);
    virtual void SETMouseAction(TIAMouseAction v);
    virtual void SETTransparentMode(TIATransparentMode v);
    virtual void SETColorScheme(TIAColorScheme v);
    virtual void SETBackMaterial(const TBitmap &v);
    virtual void SETForeMaterial(const TBitmap &v);
    virtual void SETMaterialShadowMode(TIAMaterialShadowMode v);
    virtual void SETMaterialMode(TIAMaterialMode v);
    virtual void SETForeMaterialMode(TIAMaterialMode v);

    TIAColorScheme ColorScheme() const { return FColorScheme; }
    int SignNumber() const { return FSignNumber; }
    int IndicatorWidth() const { return FIW; }
    int IndicatorHeight() const { return FIH; }
    int IndicatorAngle() const { return FAngle; }
    const std::string &Indicatorstring() const { return FString; }
    TIAIndicatorKind IndicatorKind() const { return FKind; }
    TColor BackColor() const { return FBackColor; }
    TColor BevelColor() const { return FBevelColor; }
    TColor NumberForeColor() const { return FNumberForeColor; }
    TColor NumberForeColor1() const { return FNumberForeColor1; }
    TColor NumberBackColor() const { return FNumberBackColor; }
    TIATransparentMode TransparentMode() const { return FTransparentMode; }
    bool IsLoaded() const { return FIsLoaded; }

    std::function<void(QObject *)> onMouseEnter, onMouseExit;

    void Loaded();

    // Geometry, public for the owners and the tests.
    static void PolyZrotate(Tpoints &points, int angle);
    static void PolyRotate(Tpoints &points, int cx, int cy, int angle);
    static void ShiftPoly(Tpoints &points, int dx, int dy);
    static QSize BoundingSize(int iw, int ih, int angle);
    // The cells a text fills in `cells` places (right-aligned, the first
    // places kept when it needs more), and the cell count it needs.
    static std::vector<Cell> TextToCells(const std::string &text, int cells, TIAIndicatorKind kind);
    static int CellsNeeded(const std::string &text, int cells);
    int Border() const;
    QSize CellSize() const;
    // The lit (first) and unlit polygons of one cell.
    void GetSinglePolyPoly(const TRect &cell, char ch, bool point, PolyList &lit, PolyList &unlit) const;
    Tpoints GetsinglePoly7segment(const TRect &cell, int segment) const;
    Tpoints GetsinglePoly5x7matrix(const TRect &cell, int row, int col) const;
    double SegmentThickness(int w, int h) const;
    static std::string SegmentPattern7(char ch);
    static std::string SegmentPattern9(char ch);
    static const char *const *DotRows(char ch); // seven rows, or null for a blank cell
    // 1..8: which way the light falls on the bevel faces at the current angle.
    int Octant() const;

    const PolyList &Lit() const { return FLit; }
    const PolyList &Unlit() const { return FUnlit; }
    const TBitmap &Image() const { return ImageBitmap; }
    const GdiRegion &ClipRegion() const { return FClipRegion; }
    bool HasClipRegion() const { return FHasClip; }
    const GdiRegion &WindowRegion() const { return FWindowRegion; }

    void GetIndicatorRgn();
    void GetIndicatorImageRgns();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    bool event(QEvent *e) override;

    bool Hovering() const { return MouseInside; }
    void PostNeedRepaint();

private:
    bool Acts() const { return FIsLoaded; }
    void SizeChanged();
    void SETLD();
    void DrawLD(TCanvas &c, const TBitmap &material, TIAMaterialMode mode);
    void PaintFaces(TCanvas &c, const std::vector<Tpoints> &faces, bool raised);
    void Place(Tpoints &pts) const; // rotate and centre indicator points into the control

    TIAColorScheme FColorScheme = csSilver;
    int FSignNumber = 10, FIW = 172, FIH = 36, FAngle = 0, FGap = 2;
    std::string FString;
    TIAIndicatorKind FKind = ik7segment;
    TIABevelKind FInnerBevel = bkDown, FOuterBevel = bkUP;
    int FInnerBevelWidth = 2, FOuterBevelWidth = 2;
    TColor FBevelColor = 0xDDDDDD, FBackColor = 0xDDDDDD, FNumberForeColor = 0x363636, FNumberForeColor1 = 0x0000FF,
           FNumberBackColor = 0xD3D3D3;
    TIAIndicatorStyle FStyle = isNormal;
    TIAMouseAction FMouseAction = maNone;
    TIATransparentMode FTransparentMode = tmNone;
    TBitmap BackMaterial, ForeMaterial, BackMaterialDark, BackMaterialLight, BackMaterialShadow;
    TIAMaterialShadowMode FShadowMode = msmDark;
    TIAMaterialMode FMaterialMode = mmStretch, FForeMaterialMode = mmStretch;

    bool MouseInside = false;
    bool FIsLoaded = false;
    bool FRepaintPosted = false;
    TBitmap ImageBitmap;
    GdiRegion FClipRegion;
    bool FHasClip = false;
    GdiRegion FWindowRegion;
    PolyList FLit, FUnlit;
};
