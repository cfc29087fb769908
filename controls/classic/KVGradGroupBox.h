#pragma once

#include <string>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/vcl/Font.h"

// A container: a gradient body with a frame and, sticking up from its
// top-left corner, a small gradient tab with the caption. The window is cut to
// body and tab; children stay inside a margin.
class TKVGradGroupBox : public QWidget {
    Q_OBJECT
public:
    enum GradKind { gVertical, gHorizontal, gSolid };

    explicit TKVGradGroupBox(QWidget *owner = nullptr);

    void SetColorBackgroundFace(TColor c) { Store(BackgroundColorFace, c); }
    void SetColorBackgroundGrad(TColor c) { Store(BackgroundColorGrad, c); }
    void SetBoarderColor(TColor c) { Store(BackgroundBoarderColor, c); }
    void SetGradKind(GradKind k);
    void SetColorCaptionFace(TColor c) { Store(CaptionColorFace, c); }
    void SetColorCaptionGrad(TColor c) { Store(CaptionColorGrad, c); }
    void SetCaptionBoarderColor(TColor c) { Store(CaptionBoarderColor, c); }
    void SetCaptionGradKind(GradKind k);
    void SetCaption(const std::string &s);
    const std::string &Caption() const { return FCaption; }
    TFont &Font() { return FFont; }

    void BuildBmpBackground();
    void BuildBmpCaption();
    GdiRegion BuildRgn() const;
    // Keeps the children inside the margin of `r`: none above its top, none taller than it.
    void AlignControls(TRect r);
    const TBitmap &Body() const { return FBody; }
    const TBitmap &Tab() const { return FTab; }
    const GdiRegion &WindowRegion() const { return FRegion; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void childEvent(QChildEvent *e) override;

private:
    void Store(TColor &field, TColor c);
    void Rebuild();
    TBitmap FBody, FTab;
    TColor BackgroundColorFace = clBtnShadow, BackgroundColorGrad = clBtnFace, BackgroundBoarderColor = clWhite;
    GradKind BackgroundGradientKind = gVertical;
    TColor CaptionColorFace = clBtnShadow, CaptionColorGrad = clBtnFace, CaptionBoarderColor = clWhite;
    GradKind CaptionGradientKind = gVertical;
    std::string FCaption;
    TFont FFont;
    GdiRegion FRegion;
};
