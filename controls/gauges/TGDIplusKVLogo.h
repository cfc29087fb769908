#pragma once

#include <memory>
#include <string>

#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/canvas/PictureFile.h"
#include "platform/gdiplus/GdipImage.h"

// The maker's logo on a gauge panel: a picture drawn scaled into the control
// inside the grip margin, with every pixel of the picture's background colour
// (its top-left pixel) made fully transparent so the panel shows through. It
// has the grips, selection and mouse sizing of the gauges, but no value and
// no settings dialog (ShowConfig answers false). It paints straight onto the
// window and keeps no picture of its own face. User-interface thread only.
class TGDIplusKVLogo : public TGDIplusKVMainGauge {
public:
    // Statuses of LoadLogoFile.
    static constexpr int kLoadOk = 0;
    static constexpr int kLoadNotFound = 2;
    static constexpr int kLoadTooLarge = 8;
    static constexpr int kLoadBadPicture = 13;
    // Pictures larger than this (either side, or in pixels) are refused
    // before they are decoded; the file's size is limited too.
    static constexpr int kMaxSide = kMaxPictureSide;
    static constexpr long long kMaxPixels = kMaxPicturePixels;

    explicit TGDIplusKVLogo(QWidget *owner = nullptr);
    ~TGDIplusKVLogo() override;

    void Loaded() override;
    void DrawMainGauge() override;

    // The logo as a class-library bitmap (without transparency); the caller owns it.
    std::unique_ptr<TBitmap> GetLogo() const;
    void SetLogo(const TBitmap &value);
    const TBitmap &GetBitmap() const { return *Bitmap; }
    void SetMakeTransparent(bool value);
    bool GetMakeTransparent() const { return MakeTransparent; }
    // A BMP or JPEG picture from a file becomes the logo; 0 or a status.
    // The constructor takes the program folder's "Bitmaps/VELMORA_LOGO.bmp"
    // the same way; one that is refused there is said once a run, and the
    // built-in picture is shown.
    int LoadLogoFile(const std::string &path);
    static void MakeTransparentBackground(Gdiplus::Bitmap &image);

    // Decodes a picture (BMP or JPEG, told apart by their first bytes) into
    // `out`; 0 or a status. JPEG goes through libjpeg, whose errors end the
    // decoding, never the program.
    static int DecodePicture(const std::string &bytes, QImage &out);

    const Gdiplus::Bitmap *GetLogoImage() const { return LogoImage.get(); }
    // What the last paint put on the window (for tests and the panel's print).
    const QImage &GetLastPaint() const { return m_lastPaint; }

protected:
    void Paint(QPainter &painter) override;

private:
    static QImage BuiltInLogo();

    std::unique_ptr<Gdiplus::Bitmap> LogoImage;
    std::unique_ptr<TBitmap> Bitmap;
    bool MakeTransparent = true;
    QImage m_lastPaint;
    Gdiplus::ULONG_PTR GdiplusToken = 0;
};
