#pragma once

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Color.h"

enum GradDir { gVertical, gHorizontal, gTile };

// A container panel whose face is a cached picture: a two-colour gradient
// (top to bottom or left to right) or a tiled picture, framed by its outer and
// inner bevels in its own dark and light colours. The face is rebuilt only
// when a colour, the direction, the tile picture or the size changes; painting
// only copies it. Child widgets sit on the face. Draws no caption.
// User-interface thread only.
class TKVGradPanel : public QWidget {
public:
    explicit TKVGradPanel(QWidget *owner = nullptr);

    TColor GetColorFace() const { return ColorFace; }
    void SetColorFace(TColor value);
    TColor GetColorGrad() const { return ColorGrad; }
    void SetColorGrad(TColor value);
    TColor GetColorDark() const { return ColorDark; }
    void SetColorDark(TColor value);
    TColor GetColorLight() const { return ColorLight; }
    void SetColorLight(TColor value);
    GradDir GetGradientDirection() const { return GradientDirection; }
    void SetGradDir(GradDir value);
    const TBitmap &GetBitmap() const { return Bitmap; }
    void SetBitmap(const TBitmap &value);
    bool GetTransparent() const { return Transparent; }
    void SetTransparent(bool value);

    // The class library's panel bevels, drawn into the face.
    TBevelCut GetBevelInner() const { return BevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut GetBevelOuter() const { return BevelOuter; }
    void SetBevelOuter(TBevelCut value);
    int GetBevelWidth() const { return BevelWidth; }
    void SetBevelWidth(int value);

    // End of loading from a window description: builds the face once.
    void Loaded();
    // Builds the face picture into `target` at the panel's client size.
    void BuildBmp(TBitmap &target) const;
    const TBitmap &GetFaceCache() const { return FaceCache; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Rebuild();

    TBitmap FaceCache;
    TBitmap Bitmap;
    TColor ColorFace = clBtnFace;
    TColor ColorGrad = clInactiveCaption;
    TColor ColorDark = clActiveCaption;
    TColor ColorLight = clGradientInactiveCaption;
    GradDir GradientDirection = gVertical;
    bool Transparent = false;
    TBevelCut BevelInner = bvNone;
    TBevelCut BevelOuter = bvRaised;
    int BevelWidth = 1;
};
