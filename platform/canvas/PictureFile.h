#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <QImage>

// Reading pictures from files: the logo bitmap of the program folder, a gauge
// panel's background, the print preview's logos and icon files all come
// through here. Nothing in a file is trusted: its size is taken from the file
// system before a byte is read, the dimensions its header declares (BMP and
// PNG headers, the JPEG frame header through libjpeg's jpeg_read_header)
// before any pixel is allocated, and a corrupt or cut-off JPEG stops the
// decoding (libjpeg's errors and its corrupt-data warnings end the decoding,
// never the program). Pictures are read straight from the file, never copied
// into memory whole. Any thread; no state.
enum class PictureStatus { Ok, NotFound, BadPicture, TooLarge };

struct PictureResult {
    PictureStatus status = PictureStatus::BadPicture;
    // What the header declared, when it was read (0 otherwise).
    int declaredWidth = 0;
    int declaredHeight = 0;
    // The file's size, when it was taken (0 for pictures decoded from memory).
    uint64_t fileBytes = 0;
};

// Which formats a file may hold: BMP or JPEG (the logo and the panel
// backgrounds), or any raster format Qt reads besides (the print preview's
// logos: PNG, GIF, PPM/PBM/PGM, XPM).
enum class PictureKinds { BitmapOrJpeg, AnyRaster };

// Far above any logo or background picture (a 4K screen is 8.3 million
// pixels): a picture above them is refused before it is decoded, a file
// above the byte limit (every pixel of the largest picture at 32 bits, and a
// megabyte for headers and palettes) before it is read.
constexpr int kMaxPictureSide = 8192;
constexpr long long kMaxPicturePixels = 16LL * 1024 * 1024;
constexpr long long kMaxPictureFileBytes = 4 * kMaxPicturePixels + 1024 * 1024;
// A JPEG of more scans than this (a progressive one needs about ten) is
// refused rather than decoded for minutes.
constexpr int kMaxJpegScans = 500;
// Images an icon file may hold (one per size and colour depth).
constexpr int kMaxIconImages = 64;

// A BMP or JPEG picture in memory, told apart by its first bytes.
PictureResult DecodePictureBytes(const std::string &bytes, QImage &out);
// A picture file; `out` is null unless the status is Ok.
PictureResult LoadPictureFile(const std::filesystem::path &path, QImage &out,
                              PictureKinds kinds = PictureKinds::BitmapOrJpeg);
// Whether an icon file (".ico") may be handed to Qt's icon reader, which
// decodes every image the file lists: the file's size and its image count
// are checked, nothing is decoded.
PictureResult CheckIconFile(const std::filesystem::path &path);
// The message the user sees for a picture that was refused (code page 1252
// file name in, text out).
std::string PictureErrorText(const std::string &fileName, const PictureResult &result);
