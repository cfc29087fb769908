#include "shell/TFrmSplash.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(600, 400);

constexpr QPoint kRollerCentre(300, 300);
constexpr int kRollerRadius = 150;

// The sky, shaded from top to foot, and the roller's face over it, shaded
// from its middle to its rim with the rim's edge smoothed: one opaque row at
// a time into a row buffer that is drawn and reused, composited by hand. No
// gradient brush (the first gradient fill starts Qt's pool of painting
// threads, which costs more at start than the picture) and no picture of the
// whole face (at start every fresh image costs its page faults).
void DrawSkyAndRoller(QPainter &p)
{
    const QColor skyTop(0x12, 0x1C, 0x2E), skyFoot(0x2A, 0x3D, 0x5C);
    const QColor faceMiddle(0x9A, 0xA4, 0xB0), faceRim(0x3C, 0x44, 0x50);
    const auto rgb = [](QColor c) { return std::array<float, 3>{float(c.red()), float(c.green()), float(c.blue())}; };
    const std::array<float, 3> top = rgb(skyTop), foot = rgb(skyFoot), middle = rgb(faceMiddle), rim = rgb(faceRim);
    const int width = kClientSize.width(), height = kClientSize.height();
    const float r = float(kRollerRadius), invR = 1.0f / r;
    QImage row(width, 1, QImage::Format_RGB32);
    auto *pixels = reinterpret_cast<QRgb *>(row.scanLine(0));
    for (int y = 0; y < height; ++y) {
        const float down = (y + 0.5f) / height;
        std::array<float, 3> sky;
        for (size_t i = 0; i < 3; ++i)
            sky[i] = top[i] + (foot[i] - top[i]) * down;
        const QRgb skyPixel = qRgb(int(sky[0] + 0.5f), int(sky[1] + 0.5f), int(sky[2] + 0.5f));
        std::fill(pixels, pixels + width, skyPixel);
        // The face's columns on this row: where the smoothed edge still covers.
        const float dy = y + 0.5f - kRollerCentre.y();
        const float reach2 = (r + 0.5f) * (r + 0.5f) - dy * dy;
        if (reach2 > 0.0f) {
            const float reach = std::sqrt(reach2);
            const int from = std::max(0, int(std::floor(kRollerCentre.x() - reach)));
            const int to = std::min(width, int(std::ceil(kRollerCentre.x() + reach)));
            for (int x = from; x < to; ++x) {
                const float dx = x + 0.5f - kRollerCentre.x();
                const float d = std::sqrt(dx * dx + dy * dy);
                const float cover = std::clamp(r + 0.5f - d, 0.0f, 1.0f);
                const float t = std::min(d * invR, 1.0f);
                const auto channel = [&](size_t i) {
                    return int((middle[i] + (rim[i] - middle[i]) * t) * cover + sky[i] * (1.0f - cover) + 0.5f);
                };
                pixels[x] = qRgb(channel(0), channel(1), channel(2));
            }
        }
        p.drawImage(0, y, row);
    }
}

// The splash artwork: a drum roller under the product line, drawn in the
// picture's own 600 x 400 coordinates.
void DrawArtwork(QPainter &p)
{
    DrawSkyAndRoller(p);
    // The roller's rim and its arc.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kRollerCentre);
    p.setPen(QPen(QColor(0xD0, 0xD6, 0xDE), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, kRollerRadius, kRollerRadius);
    p.setPen(QPen(QColor(0xE0, 0x7A, 0x1F), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - 120, centre.y() - 120, 240, 240), 30 * 16, 120 * 16);
    p.fillRect(QRect(0, 330, kClientSize.width(), 70), QColor(0x0C, 0x12, 0x1E, 230));

    // In the window's own font family, which the main window loads next
    // anyway: a family of its own would cost a font look-up and load before
    // the main window's first paint.
    const QFont windowFont = p.font();
    QFont title = windowFont;
    title.setPointSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40, kClientSize.width(), 60), Qt::AlignCenter, FromCp1252("Velmora\xAE: Halvexor"));
    QFont line = windowFont;
    line.setPointSize(11);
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
