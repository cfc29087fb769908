#include "shell/TFrmSplash.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(600, 400);

QColor Blend(QColor from, QColor to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The roller's face: shaded from `centre` at the middle to `edge` at the
// rim, its rim edge smoothed; premultiplied, with one pixel to spare round.
QImage RollerFace(int radius, QColor centre, QColor edge)
{
    const int size = 2 * radius + 2;
    QImage face(size, size, QImage::Format_ARGB32_Premultiplied);
    const float from[3] = {float(centre.red()), float(centre.green()), float(centre.blue())};
    const float span[3] = {edge.red() - from[0], edge.green() - from[1], edge.blue() - from[2]};
    const float middle = size / 2.0f, r = float(radius), invR = 1.0f / r;
    for (int y = 0; y < size; ++y) {
        auto *row = reinterpret_cast<QRgb *>(face.scanLine(y));
        const float dy = y + 0.5f - middle;
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - middle;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float cover = std::clamp(r + 0.5f - d, 0.0f, 1.0f);
            const float t = std::min(d * invR, 1.0f);
            const auto channel = [&](int i) { return uint32_t((from[i] + span[i] * t) * cover + 0.5f); };
            row[x] = uint32_t(255.0f * cover + 0.5f) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
        }
    }
    return face;
}

// The splash artwork: a drum roller under the product line, drawn in the
// picture's own 600 x 400 coordinates. The sky and the roller's face are
// shaded by hand, not with gradient brushes: the first gradient fill starts
// Qt's pool of painting threads, which costs more at start than the picture.
void DrawArtwork(QPainter &p)
{
    const QColor skyTop(0x12, 0x1C, 0x2E), skyFoot(0x2A, 0x3D, 0x5C);
    const int height = kClientSize.height();
    for (int y = 0; y < height; ++y)
        p.fillRect(QRect(0, y, kClientSize.width(), 1), Blend(skyTop, skyFoot, (y + 0.5) / height));

    // The roller.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(300, 300);
    constexpr int kRadius = 150;
    p.drawImage(centre - QPointF(kRadius + 1, kRadius + 1),
                RollerFace(kRadius, QColor(0x9A, 0xA4, 0xB0), QColor(0x3C, 0x44, 0x50)));
    p.setPen(QPen(QColor(0xD0, 0xD6, 0xDE), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, kRadius, kRadius);
    p.setPen(QPen(QColor(0xE0, 0x7A, 0x1F), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - 120, centre.y() - 120, 240, 240), 30 * 16, 120 * 16);
    p.fillRect(QRect(0, 330, kClientSize.width(), 70), QColor(0x0C, 0x12, 0x1E, 230));

    QFont title(QStringLiteral("Tahoma"), 30, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40, kClientSize.width(), 60), Qt::AlignCenter, FromCp1252("Velmora\xAE: Halvexor"));
    QFont line(QStringLiteral("Tahoma"), 11);
    p.setFont(line);
    p.setPen(QColor(0xC8, 0xD2, 0xE0));
    p.drawText(QRect(0, 100, kClientSize.width(), 30), Qt::AlignCenter,
               QStringLiteral("Chassis dynamometer and engine tuning"));
    p.drawText(QRect(0, 345, kClientSize.width(), 40), Qt::AlignCenter, QStringLiteral("Starting..."));
}

} // namespace

TSplashPicture::TSplashPicture(QWidget *parent) : QWidget(parent)
{
    // The artwork covers the whole picture: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSplashPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Proportional: the artwork keeps its shape, centred in the picture.
    const double scale = std::min(width() / double(kClientSize.width()), height() / double(kClientSize.height()));
    if (scale <= 0.0)
        return;
    if (scale != 1.0) {
        p.fillRect(rect(), Qt::black);
        p.translate((width() - kClientSize.width() * scale) / 2, (height() - kClientSize.height() * scale) / 2);
        p.scale(scale, scale);
    }
    DrawArtwork(p);
}

TFrmSplash::TFrmSplash(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // The picture fills the window: the window's own background is never seen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    Image1 = new TSplashPicture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    rows->addWidget(Image1);
    setFixedSize(kClientSize);
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
