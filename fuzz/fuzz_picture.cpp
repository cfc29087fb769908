// A picture the user picks for a panel's background or a logo: a BMP or a
// JPEG file as it lies on the disk, however damaged or however large it
// claims to be.

#include <QApplication>

#include <string>

#include "controls/gauges/TGDIplusKVLogo.h"
#include "platform/canvas/PictureFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv); // kept for the whole run
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    App();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    QImage image;
    const PictureResult result = DecodePictureBytes(bytes, image);
    if (result.status == PictureStatus::Ok) {
        fuzz::Require(!image.isNull(), "an accepted picture has no pixels");
        fuzz::Require(image.width() <= kMaxPictureSide && image.height() <= kMaxPictureSide &&
                          static_cast<long long>(image.width()) * image.height() <= kMaxPicturePixels,
                      "an accepted picture is larger than the limits");
        volatile QRgb sink = image.pixel(image.width() - 1, image.height() - 1);
        (void)sink;
    } else {
        fuzz::Require(!PictureErrorText("x.bmp", result).empty(), "a refused picture has no message");
    }

    // The same bytes as a logo file.
    const auto file = fuzz::ScratchFile("logo.bin");
    fuzz::WriteFile(file, std::span<const uint8_t>(data, size));
    TGDIplusKVLogo logo;
    (void)logo.LoadLogoFile(file.string());
    return 0;
}
