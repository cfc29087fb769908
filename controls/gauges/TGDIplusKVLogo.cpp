/*
 * Shows a logo stretched over the panel, with its background colour cleared so that the parent
 * shows through. The logo is held twice: Bitmap is the picture as it was given, LogoImage the
 * converted copy that is painted. SetLogo rebuilds the second from the first and calls
 * DrawMainGauge, which renders into m_lastPaint; Paint copies that to the screen. GDI+ is started
 * in the constructor before the first image is made and shut down after LogoImage is released.
 */
#include "controls/gauges/TGDIplusKVLogo.h"

#include <filesystem>

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include "platform/canvas/PictureFile.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/paths/AppPaths.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

namespace {

const Gdiplus::GdiplusStartupInput kLogoStartupInput;

int LoadStatus(PictureStatus status)
{
    switch (status) {
    case PictureStatus::Ok: return TGDIplusKVLogo::kLoadOk;
    case PictureStatus::NotFound: return TGDIplusKVLogo::kLoadNotFound;
    case PictureStatus::TooLarge: return TGDIplusKVLogo::kLoadTooLarge;
    case PictureStatus::BadPicture: break;
    }
    // Reached for BadPicture and for a status not listed above, so an unknown result counts as a
    // failure.
    return TGDIplusKVLogo::kLoadBadPicture;
}

// A logo bitmap in the program folder that was refused: said once a run, on
// the next turn of the event loop rather than inside the constructor of the
// panel that is being built, however many panels are made.
void ReportRefusedLogo(const std::filesystem::path &file, const PictureResult &result)
{
    static bool reported = false;
    const std::string text = PictureErrorText(Utf8ToCp1252(file.string()), result) +
                             "\r\nThe gauge panels show the program's own logo instead.";
    TraceWarning("TGDIplusKVLogo: logo picture refused: " + file.string() + ": " + text);
    // The trace is written for each refusal, the message once. Without an application object the
    // flag stays unset, so a later panel can still show the message.
    if (reported || !QCoreApplication::instance())
        return;
    reported = true;
    // The text is captured by value, because the locals are gone by the time the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [text] { MessageBox(nullptr, text, "Logo", MB_OK | MB_ICONWARNING); });
}

} // namespace

TGDIplusKVLogo::TGDIplusKVLogo(QWidget *owner) : TGDIplusKVMainGauge(owner)
{
    Initializing = true;
    // The panel shows through the transparent background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Has to come before the GDI+ bitmaps below, which need a started library.
    Gdiplus::GdiplusStartup(&GdiplusToken, &kLogoStartupInput, nullptr);
    QImage picture;
    const std::filesystem::path resource = AppPath() / "Bitmaps" / "VELMORA_LOGO.bmp";
    const PictureResult loaded = LoadPictureFile(resource, picture);
    // A missing file is normal and goes unreported; the built-in logo then fills in, as it does
    // for a refused one.
    if (loaded.status != PictureStatus::Ok && loaded.status != PictureStatus::NotFound)
        ReportRefusedLogo(resource, loaded);
    if (picture.isNull())
        picture = BuiltInLogo();
    Gdiplus::Bitmap source(picture);
    // The target format has an alpha channel, which the cleared background pixels need.
    LogoImage = source.Clone(0, 0, static_cast<int>(source.GetWidth()), static_cast<int>(source.GetHeight()),
                             Gdiplus::PixelFormat64bppARGB);
    // Taken before the background is cleared: Bitmap must keep the key colour, or
    // SetMakeTransparent(false) could not bring the background back.
    Bitmap = GetLogo();
    MakeTransparentBackground(*LogoImage);
    MakeTransparent = true;
    Constraints.MinHeight = 50;
    Constraints.MinWidth = 200;
    resize(400, 67);
    Initializing = false;
}

TGDIplusKVLogo::~TGDIplusKVLogo()
{
    // GDI+ objects have to be gone before GdiplusShutdown; left to the member's own destruction,
    // the image would outlive the library.
    LogoImage.reset();
    Gdiplus::GdiplusShutdown(GdiplusToken);
}

QImage TGDIplusKVLogo::BuiltInLogo()
{
    // The program's own 400 x 51 picture on its magenta key colour, for
    // installations without the maker's bitmap in the program folder.
    QImage image(400, 51, QImage::Format_RGB32);
    // This also colours pixel (0, 0), which MakeTransparentBackground reads as its key.
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    // Smoothed letter edges would mix with the magenta into shades that differ from the key, and
    // these would stay as a coloured fringe.
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QFont font("Arial");
    font.setPixelSize(40);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(QColor(0, 40, 120));
    p.drawText(QRect(0, 0, 400, 51), Qt::AlignCenter, "VELMORA");
    p.end();
    return image;
}

int TGDIplusKVLogo::DecodePicture(const std::string &bytes, QImage &out)
{
    return LoadStatus(DecodePictureBytes(bytes, out).status);
}

int TGDIplusKVLogo::LoadLogoFile(const std::string &path)
{
    QImage picture;
    const int status = LoadStatus(LoadPictureFile(path, picture).status);
    // A refused picture returns before SetLogo, so the logo shown so far stays.
    if (status != kLoadOk) {
        Trace("Logo picture refused (" + std::to_string(status) + "): " + path);
        return status;
    }
    TBitmap bitmap;
    bitmap.LoadFromImage(picture);
    SetLogo(bitmap);
    return kLoadOk;
}

std::unique_ptr<TBitmap> TGDIplusKVLogo::GetLogo() const
{
    // Drawn from LogoImage rather than Bitmap, so once the background has been cleared the
    // returned picture no longer carries the key colour there. The caller owns the result.
    auto out = std::make_unique<TBitmap>(static_cast<int>(LogoImage->GetWidth()), static_cast<int>(LogoImage->GetHeight()));
    Gdiplus::Graphics g(out->Canvas());
    g.DrawImage(LogoImage.get(), 0.0f, 0.0f, Gdiplus::REAL(LogoImage->GetWidth()), Gdiplus::REAL(LogoImage->GetHeight()));
    return out;
}

void TGDIplusKVLogo::SetLogo(const TBitmap &value)
{
    // SetMakeTransparent and Loaded pass Bitmap itself to have LogoImage rebuilt; assigning it to
    // itself is skipped.
    if (&value != Bitmap.get())
        Bitmap->Assign(value);
    if (Bitmap->Empty())
        return; // nothing to show; the old picture stays
    Gdiplus::Bitmap fromHandle(*Bitmap);
    LogoImage = fromHandle.Clone(0, 0, static_cast<int>(fromHandle.GetWidth()), static_cast<int>(fromHandle.GetHeight()),
                                 Gdiplus::PixelFormat64bppARGB);
    if (MakeTransparent)
        MakeTransparentBackground(*LogoImage);
    DrawMainGauge();
}

void TGDIplusKVLogo::SetMakeTransparent(bool value)
{
    MakeTransparent = value;
    SetLogo(*Bitmap);
}

void TGDIplusKVLogo::MakeTransparentBackground(Gdiplus::Bitmap &image)
{
    // The top left pixel gives the key, read before the loop because that pixel is the first to be
    // cleared. The match is exact and covers the whole image, not just the area joined to the
    // corner: with a key of (255, 0, 255), a pixel of (254, 0, 255) stays. If the corner cannot be
    // read, opaque black is the key.
    Gdiplus::Color key(255, 0, 0, 0);
    if (image.GetPixel(0, 0, &key) != Gdiplus::Ok)
        key = Gdiplus::Color(255, 0, 0, 0);
    const int w = static_cast<int>(image.GetWidth()), h = static_cast<int>(image.GetHeight());
    const Gdiplus::Color clear(0, 0, 0, 0);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            Gdiplus::Color c;
            if (image.GetPixel(x, y, &c) == Gdiplus::Ok && c.GetValue() == key.GetValue())
                image.SetPixel(x, y, clear);
        }
}

void TGDIplusKVLogo::Loaded()
{
    TGDIplusKVMainGauge::Loaded();
    SetLogo(*Bitmap);
}

void TGDIplusKVLogo::DrawMainGauge()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    DrawingInProgress = true;
    m_lastPaint = QImage(W, H, QImage::Format_ARGB32);
    // The background stays transparent here, which together with the constructor's widget
    // attributes lets the panel show through.
    m_lastPaint.fill(Qt::transparent);
    {
        TCanvas canvas(&m_lastPaint);
        DrawBorder(canvas);
        // The logo fills everything inside the grips without keeping its proportions: 400 x 67
        // with a grip of 4 gives 392 x 59. If the grips leave no room, just the border is drawn.
        const int w = W - 2 * G, h = H - 2 * G;
        if (w > 0 && h > 0 && LogoImage) {
            Gdiplus::Graphics g(canvas);
            g.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
            g.DrawImage(LogoImage.get(), Gdiplus::Rect(G, G, w, h));
        }
    }
    const std::optional<GdiRegion> &control = Regions[kShapeRegion];
    if (control)
        ApplyWindowRegion(*control);
    DrawingInProgress = false;
    update();
}

void TGDIplusKVLogo::Paint(QPainter &painter)
{
    if (!PaintEnabled)
        return;
    // Catches a resize that has not been painted yet, and the first paint, when the picture is
    // still empty. If DrawMainGauge declines, the previous picture is drawn unscaled.
    if (m_lastPaint.size() != size())
        DrawMainGauge();
    painter.drawImage(0, 0, m_lastPaint);
}
