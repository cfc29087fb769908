#pragma once

#include <QImage>

#include "platform/canvas/Canvas.h"

// The class library's metafile, held as a picture of its size in which only
// what was drawn is opaque: drawing it on a canvas lays those pixels over the
// canvas and leaves the rest of the canvas as it was. A TMetafileCanvas draws
// into it with every operation of the canvas.
class TMetafile {
public:
    TMetafile() = default;
    TMetafile(int width, int height) { SetSize(width, height); }

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void SetSize(int width, int height);
    QImage &Image() { return m_image; }
    const QImage &Image() const { return m_image; }

    // Draws the recorded picture with its top-left corner at (x, y).
    void DrawOn(TCanvas &canvas, int x, int y) const;
    // Draws it stretched into a rectangle.
    void StretchDrawOn(TCanvas &canvas, const TRect &rect) const;

private:
    QImage m_image;
};

class TMetafileCanvas : public TCanvas {
public:
    explicit TMetafileCanvas(TMetafile &metafile) : TCanvas(&metafile.Image()) {}
};
