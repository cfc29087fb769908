/*
 * Shows a caption turned to an angle and centred in a widget. The setters store a value and
 * schedule a repaint; paintEvent then draws into a transparent image, so the parent shows through
 * where nothing is painted.
 */
#include "controls/gauges/TKVRotateLabel.h"

#include <cmath>

#include <QPainter>

#include "platform/canvas/Canvas.h"

TKVRotateLabel::TKVRotateLabel(QWidget *owner)
    : QWidget(owner)
{
    SetOrientation(0);
}

void TKVRotateLabel::SetOrientation(int tenthsOfDegree)
{
    Orientation = tenthsOfDegree;
    m_font.SetOrientation(tenthsOfDegree);
    update();
}

void TKVRotateLabel::SetFont(const TFont &font)
{
    m_font.Assign(font);
    // Only a positive angle is applied again, as the class library's label does.
    if (Orientation > 0)
        SetOrientation(Orientation);
    update();
}

void TKVRotateLabel::SetCaption(const std::string &caption)
{
    if (caption == Caption)
        return;
    Caption = caption;
    update();
}

void TKVRotateLabel::SetTransparent(bool value)
{
    Transparent = value;
    update();
}

void TKVRotateLabel::SetColor(TColor value)
{
    Color = value;
    update();
}

void TKVRotateLabel::paintEvent(QPaintEvent *)
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TCanvas c(&image);
    if (!Transparent) {
        c.Brush.Color = Color;
        c.Brush.Style = bsSolid;
        c.FillRect(Rect(0, 0, width(), height()));
    }
    if (!Caption.empty()) {
        c.Font = m_font;
        c.Brush.Style = bsClear;
        const int th = c.TextHeight("W");
        const int tw = c.TextWidth(Caption);
        const int a = Orientation / 10; // whole degrees for the placement
        const double s = std::sin(a * 0.01745);
        const double co = std::cos(a * 0.01745);
        // Centres the turned text box, whose start corner is where TextOut begins. At 900 in a 20
        // by 100 control, with tw 60 and th 12, x is 3 and y is 79: the text starts near the
        // bottom and runs up. The casts drop fractions.
        const int x = static_cast<int>((width() - (tw * co + th * s)) * 0.5);
        const int y = static_cast<int>((height() + (tw * s - th * co)) * 0.5);
        c.TextOut(x, y, Caption);
    }
    QPainter p(this);
    p.drawImage(0, 0, image);
}
