#include "shell/TFrmSplash.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(600, 400);

// The splash artwork: a drum roller under the product line, drawn in the
// picture's own 600 x 400 coordinates.
void DrawArtwork(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kClientSize.height());
    sky.setColorAt(0.0, QColor(0x12, 0x1C, 0x2E));
    sky.setColorAt(1.0, QColor(0x2A, 0x3D, 0x5C));
    p.fillRect(QRect(QPoint(0, 0), kClientSize), sky);

    // The roller.
    const QPointF centre(300, 300);
    QRadialGradient drum(centre, 150);
    drum.setColorAt(0.0, QColor(0x9A, 0xA4, 0xB0));
    drum.setColorAt(1.0, QColor(0x3C, 0x44, 0x50));
    p.setPen(QPen(QColor(0xD0, 0xD6, 0xDE), 3));
    p.setBrush(drum);
    p.drawEllipse(centre, 150, 150);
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
