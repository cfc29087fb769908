#pragma once

#include <memory>

#include <QImage>

#include "platform/canvas/Canvas.h"

// The class library's bitmap: a 32-bit image with its own canvas. New pixels
// are white. Resizing keeps the canvas state and clears the picture.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap &other);
    TBitmap &operator=(const TBitmap &other);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);
    bool Empty() const { return m_image.isNull(); }

    TCanvas &Canvas() { return *m_canvas; }
    const TCanvas &Canvas() const { return *m_canvas; }
    QImage &Image() { return m_image; }
    const QImage &Image() const { return m_image; }
    void Assign(const TBitmap &source) { *this = source; }
    void LoadFromImage(const QImage &image);

private:
    QImage m_image;
    std::unique_ptr<TCanvas> m_canvas;
};
