#pragma once

#include <filesystem>
#include <string>

#include <QImage>

// Reading a background picture chosen by the user: a BMP file, or a JPEG
// file decoded with libjpeg. Nothing in the file is trusted: the declared
// size is checked against the limits before any pixel is allocated, and a
// corrupt or cut-off JPEG stops the decoding (libjpeg's errors and its
// corrupt-data warnings end the decoding, never the program).
enum class PictureStatus { Ok, NotFound, BadPicture, TooLarge };

struct PictureResult {
    PictureStatus status = PictureStatus::BadPicture;
    int declaredWidth = 0;
    int declaredHeight = 0;
};

constexpr int kMaxPictureSide = 8192;
constexpr long long kMaxPicturePixels = 16LL * 1024 * 1024;
constexpr long long kMaxPictureFileBytes = 320LL * 1024 * 1024;

PictureResult DecodePictureBytes(const std::string &bytes, QImage &out);
PictureResult LoadPictureFile(const std::filesystem::path &path, QImage &out);
// The message the user sees for a picture that was refused.
std::string PictureErrorText(const std::string &fileName, const PictureResult &result);
