/*
 * Holds a metafile as a premultiplied image and paints it onto a canvas's image, at its own size
 * or stretched. Both draw methods do nothing when either image is missing, and both pass on the
 * canvas's clip, because a new QPainter starts without one.
 */
#include "platform/gdi/TMetafile.h"

#include <algorithm>

#include <QPainter>

void TMetafile::SetSize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // A null image stands for a metafile without area; the draw methods test for it.
    if (width == 0 || height == 0) {
        m_image = QImage();
        return;
    }
    m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised; zero makes them transparent.
    m_image.fill(0);
}

void TMetafile::DrawOn(TCanvas &canvas, int x, int y) const
{
    if (m_image.isNull() || !canvas.Image())
        return;
    QPainter p(canvas.Image());
    if (canvas.HasClip())
        p.setClipRegion(canvas.ClipRegion());
    p.drawImage(x, y, m_image);
}

void TMetafile::StretchDrawOn(TCanvas &canvas, const TRect &rect) const
{
    if (m_image.isNull() || !canvas.Image() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    QPainter p(canvas.Image());
    if (canvas.HasClip())
        p.setClipRegion(canvas.ClipRegion());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect.ToQRect(), m_image);
}
