/*
 * Keeps an image and the canvas that draws on it in step: the canvas holds a pointer to m_image,
 * so each method that replaces the image hands it over again through SetImage.
 */
#include "platform/canvas/Bitmap.h"

TBitmap::TBitmap() : m_canvas(std::make_unique<TCanvas>(&m_image)) {}

TBitmap::TBitmap(int width, int height) : TBitmap()
{
    SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap &other) : m_image(other.m_image.copy()), m_canvas(std::make_unique<TCanvas>(&m_image))
{
    m_canvas->Pen = other.m_canvas->Pen;
    m_canvas->Brush = other.m_canvas->Brush;
    m_canvas->Font = other.m_canvas->Font;
}

TBitmap &TBitmap::operator=(const TBitmap &other)
{
    // Only the picture is taken over; unlike the copy constructor, this leaves the pen, brush and
    // font as they were.
    if (this != &other) {
        m_image = other.m_image.copy();
        m_canvas->SetImage(&m_image);
    }
    return *this;
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // An unchanged size returns early, so the picture survives.
    if (width == m_image.width() && height == m_image.height())
        return;
    if (width == 0 || height == 0) {
        m_image = QImage();
    } else {
        m_image = QImage(width, height, QImage::Format_RGB32);
        m_image.fill(0xFFFFFFFFu);
    }
    m_canvas->SetImage(&m_image);
}

void TBitmap::LoadFromImage(const QImage &image)
{
    m_image = image.convertToFormat(QImage::Format_RGB32);
    m_canvas->SetImage(&m_image);
}
