#pragma once

// GDI+ images: the image base and the bitmap (a small family kept together).
// Pixels are 32-bit ARGB; the 64-bit format the logo asks for is held in the
// same form (8 bits per channel).

#include <memory>

#include <QImage>

#include "platform/gdiplus/GdiplusTypes.h"

class TBitmap;

namespace Gdiplus {

class Image {
public:
    virtual ~Image() = default;
    unsigned GetWidth() const { return static_cast<unsigned>(m_image.width()); }
    unsigned GetHeight() const { return static_cast<unsigned>(m_image.height()); }
    PixelFormat GetPixelFormat() const { return m_format; }
    Status GetLastStatus() const { return m_image.isNull() ? InvalidParameter : Ok; }

    QImage &ToQImage() { return m_image; }
    const QImage &ToQImage() const { return m_image; }

protected:
    QImage m_image;
    PixelFormat m_format = PixelFormat32bppARGB;
};

class Bitmap : public Image {
public:
    Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
    explicit Bitmap(const QImage &image);
    explicit Bitmap(const TBitmap &bitmap); // as GDI+ makes one from a bitmap handle: opaque
    static std::unique_ptr<Bitmap> FromFile(const QString &path);

    Status GetPixel(int x, int y, Color *color) const;
    Status SetPixel(int x, int y, const Color &color);
    std::unique_ptr<Bitmap> Clone(int x, int y, int width, int height, PixelFormat format) const;
};

} // namespace Gdiplus
