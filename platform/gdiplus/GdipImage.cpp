/*
 * Makes bitmaps from a size, a Qt image, a TBitmap or a picture file, and reads, writes and crops
 * their pixels. Pixels are stored premultiplied, so GetPixel and SetPixel convert to and from the
 * plain colours callers use. A bitmap of no area holds a null image, whose zero size makes any
 * pixel access answer InvalidParameter.
 */
#include "platform/gdiplus/GdipImage.h"

#include <filesystem>

#include <QFile>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/PictureFile.h"

namespace Gdiplus {

Bitmap::Bitmap(int width, int height, PixelFormat format)
{
    // The format is only recorded; the storage is the same whatever is asked for.
    m_format = format;
    if (width > 0 && height > 0) {
        m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(0);
    }
}

Bitmap::Bitmap(const QImage &image)
{
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

Bitmap::Bitmap(const TBitmap &bitmap)
{
    m_format = PixelFormat32bppRGB;
    m_image = bitmap.Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::unique_ptr<Bitmap> Bitmap::FromFile(const QString &path)
{
    QImage image;
    if (LoadPictureFile(std::filesystem::path(QFile::encodeName(path).toStdString()), image, PictureKinds::AnyRaster)
            .status != PictureStatus::Ok)
        return nullptr;
    return std::make_unique<Bitmap>(image);
}

Status Bitmap::GetPixel(int x, int y, Color *color) const
{
    if (!color || x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return InvalidParameter;
    // Half-transparent red is stored as alpha 128, red 128 and reads back as alpha 128, red 255.
    const QRgb p = qUnpremultiply(m_image.pixel(x, y));
    *color = Color(BYTE(qAlpha(p)), BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
    return Ok;
}

Status Bitmap::SetPixel(int x, int y, const Color &color)
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return InvalidParameter;
    // Premultiplying loses colour precision at low alpha; at alpha 0 the colour is gone and reads
    // back as zeros.
    m_image.setPixel(x, y, qPremultiply(qRgba(color.GetR(), color.GetG(), color.GetB(), color.GetA())));
    return Ok;
}

std::unique_ptr<Bitmap> Bitmap::Clone(int x, int y, int width, int height, PixelFormat format) const
{
    // QImage::copy makes independent pixels and fills parts of the rectangle outside the source
    // with transparent ones.
    auto copy = std::make_unique<Bitmap>(m_image.copy(x, y, width, height));
    copy->m_format = format;
    return copy;
}

} // namespace Gdiplus
