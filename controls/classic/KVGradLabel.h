#pragma once

#include <string>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

// A one-line label on a two-colour gradient (or on nothing when transparent).
class TKVGradLabel : public QWidget {
    Q_OBJECT
public:
    enum GradDir { gVertical, gHorizontal };
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };

    explicit TKVGradLabel(QWidget *owner = nullptr);

    void SetColorFace(TColor c);
    void SetColorGrad(TColor c);
    void SetGradDir(GradDir d);
    void SetTransparent(bool t);
    void SetAlignment(TAlignment a);
    void SetCaption(const std::string &s);
    void SetFont(const TFont &f);
    TColor ColorFace() const { return FColorFace; }
    TColor ColorGrad() const { return FColorGrad; }
    bool Transparent() const { return FTransparent; }
    TAlignment Alignment() const { return FAlignment; }
    const std::string &Caption() const { return FCaption; }
    TFont &Font() { return FFont; }

    // Paints the label onto a canvas the size of the label.
    void Render(TCanvas &c);
    // Where the caption starts for the current font and alignment.
    QPoint CaptionOrigin(TCanvas &c) const;
    int Repaints() const { return FRepaints; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void Repaint();
    TBitmap FBackground;
    TColor FColorFace = clBtnFace, FColorGrad = clInactiveCaption;
    GradDir FGradDir = gHorizontal;
    bool FTransparent = true;
    TAlignment FAlignment = taLeftJustify;
    std::string FCaption;
    TFont FFont;
    int FRepaints = 0;
};
