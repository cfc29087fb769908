#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Font.h"

// The shared base of the gradient check box: face and grad colours, bevel
// colours, a frame colour, the gradient and frame kinds and transparency. It
// builds the background but paints nothing by itself.
class TKVGradCustomControl : public QWidget {
    Q_OBJECT
public:
    enum GradKind { gVertical, gHorizontal, gSolid };
    enum BorderKind { bBevel, bSolid, bNone };

    explicit TKVGradCustomControl(QWidget *owner = nullptr);

    void SetColorFace(TColor c) { Store(ColorFace, c); }
    void SetColorGrad(TColor c) { Store(ColorGrad, c); }
    void SetColorDark(TColor c) { Store(ColorDark, c); }
    void SetColorLight(TColor c) { Store(ColorLight, c); }
    void SetColorBorder(TColor c) { Store(ColorBorder, c); }
    void SetGradKind(GradKind k);
    void SetBorderKind(BorderKind k);
    void SetTransparent(bool t);
    bool Transparent() const { return FTransparent; }
    // The bevel settings the frames follow (not published by the family).
    void SetBevels(TBevelCut outer, TBevelCut inner, int width);
    void SetCaption(const std::string &s);
    const std::string &Caption() const { return FCaption; }
    TFont &Font() { return FFont; }

    std::function<void(QObject *)> OnClick;

    // The background into `b`, sized to the control; nothing when transparent.
    virtual void BuildBmp(TBitmap &b);
    // The bevel frames of the settings: each frame one pixel further in.
    static void DrawBevelFrames(TCanvas &c, TRect r, TBevelCut outer, TBevelCut inner, int width, TColor shadow,
                                TColor highlight);

protected:
    void Store(TColor &field, TColor c);
    TColor ColorFace = clBtnFace, ColorGrad = clInactiveCaption, ColorDark = clActiveCaption,
           ColorLight = clGradientInactiveCaption, ColorBorder = cl3DDkShadow;
    GradKind FGradKind = gVertical;
    BorderKind FBorderKind = bNone;
    bool FTransparent = true;
    TBevelCut FBevelOuter = bvLowered, FBevelInner = bvRaised;
    int FBevelWidth = 1;
    std::string FCaption;
    TFont FFont;
};

// Fills the rectangle from `face` to `grad` by the kind: top to bottom,
// left to right, or `face` alone.
void FillGradKind(TCanvas &c, const TRect &r, int kind, TColor face, TColor grad);
// Paints `render` onto a see-through picture the size of `w` and shows it.
void PaintThroughImage(QWidget *w, const std::function<void(TCanvas &)> &render);
