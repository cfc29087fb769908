#include "controls/gauges/TGDIplusKVLogo.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <jpeglib.h>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/paths/AppPaths.h"
#include "platform/trace/Trace.h"

namespace {

const Gdiplus::GdiplusStartupInput kLogoStartupInput;

// libjpeg reports a fatal error by calling error_exit, which by default ends
// the process; ours jumps back to the decoder instead.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void JpegErrorExit(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    std::longjmp(error->back, 1);
}

void JpegNoMessage(j_common_ptr) {}

int DecodeJpeg(const std::string &bytes, QImage &out)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegNoMessage;
    // Nothing with a destructor lives between setjmp and the jump back.
    QImage *image = &out;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        *image = QImage();
        return TGDIplusKVLogo::kLoadBadPicture;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > TGDIplusKVLogo::kMaxSide ||
        info.image_height > TGDIplusKVLogo::kMaxSide ||
        static_cast<long long>(info.image_width) * info.image_height > TGDIplusKVLogo::kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return TGDIplusKVLogo::kLoadTooLarge;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return TGDIplusKVLogo::kLoadOk;
}

int DecodeBmp(const std::string &bytes, QImage &out)
{
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QSize size = reader.size();
    if (!size.isValid())
        return TGDIplusKVLogo::kLoadBadPicture;
    if (size.width() > TGDIplusKVLogo::kMaxSide || size.height() > TGDIplusKVLogo::kMaxSide ||
        static_cast<long long>(size.width()) * size.height() > TGDIplusKVLogo::kMaxPixels)
        return TGDIplusKVLogo::kLoadTooLarge;
    if (!reader.read(&out) || out.isNull())
        return TGDIplusKVLogo::kLoadBadPicture;
    return TGDIplusKVLogo::kLoadOk;
}

} // namespace

TGDIplusKVLogo::TGDIplusKVLogo(QWidget *owner) : TGDIplusKVMainGauge(owner)
{
    Initializing = true;
    // The panel shows through the transparent background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    Gdiplus::GdiplusStartup(&GdiplusToken, &kLogoStartupInput, nullptr);
    QImage picture;
    const std::filesystem::path resource = AppPath() / "Bitmaps" / "VELMORA_LOGO.bmp";
    std::error_code ec;
    if (std::filesystem::is_regular_file(resource, ec)) {
        std::ifstream in(resource, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (DecodePicture(bytes, picture) != kLoadOk)
            picture = QImage();
    }
    if (picture.isNull())
        picture = BuiltInLogo();
    Gdiplus::Bitmap loaded(picture);
    LogoImage = loaded.Clone(0, 0, static_cast<int>(loaded.GetWidth()), static_cast<int>(loaded.GetHeight()),
                             Gdiplus::PixelFormat64bppARGB);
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
    LogoImage.reset();
    Gdiplus::GdiplusShutdown(GdiplusToken);
}

QImage TGDIplusKVLogo::BuiltInLogo()
{
    // The program's own 400 x 51 picture on its magenta key colour, for
    // installations without the maker's bitmap in the program folder.
    QImage image(400, 51, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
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
    out = QImage();
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return DecodeJpeg(bytes, out);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return DecodeBmp(bytes, out);
    return kLoadBadPicture;
}

int TGDIplusKVLogo::LoadLogoFile(const std::string &path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return kLoadNotFound;
    // A file too large for any picture we accept is refused unread.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > static_cast<std::uintmax_t>(kMaxPixels) * 4 + 4096)
        return kLoadTooLarge;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QImage picture;
    const int status = DecodePicture(bytes, picture);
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
    auto out = std::make_unique<TBitmap>(static_cast<int>(LogoImage->GetWidth()), static_cast<int>(LogoImage->GetHeight()));
    Gdiplus::Graphics g(out->Canvas());
    g.DrawImage(LogoImage.get(), 0.0f, 0.0f, Gdiplus::REAL(LogoImage->GetWidth()), Gdiplus::REAL(LogoImage->GetHeight()));
    return out;
}

void TGDIplusKVLogo::SetLogo(const TBitmap &value)
{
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
    m_lastPaint.fill(Qt::transparent);
    {
        TCanvas canvas(&m_lastPaint);
        DrawBorder(canvas);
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
    if (m_lastPaint.size() != size())
        DrawMainGauge();
    painter.drawImage(0, 0, m_lastPaint);
}
