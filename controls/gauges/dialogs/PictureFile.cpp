/*
 * Turns a picture file, or its bytes, into a QImage, or into a status that explains the refusal.
 * LoadPictureFile checks the file and its length, reads it whole and passes the bytes to
 * DecodePictureBytes, which picks the JPEG or BMP decoder by the leading bytes, not by the file
 * name. Both decoders compare the declared size with the limits before they decode pixels.
 * PictureErrorText then words the result for the user, with the declared size where one was read.
 */
#include "controls/gauges/dialogs/PictureFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>

#include <QBuffer>
#include <QImageReader>

#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default ends
// the process; ours jumps back to the decoder. Warnings about corrupt data
// (a cut-off file among them, which libjpeg would pad with grey) jump back too.
struct JpegError {
    // Must stay the first member: the callbacks get a pointer to this manager and cast it to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// libjpeg requires that this function does not return, and the jump meets that.
void JpegErrorExit(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    std::longjmp(error->back, 1);
}

void JpegEmitMessage(j_common_ptr info, int level)
{
    // Level -1 marks a corrupt-data warning; levels from 0 up are trace messages and are dropped.
    if (level < 0) {
        auto *error = reinterpret_cast<JpegError *>(info->err);
        std::longjmp(error->back, 1);
    }
}

// Replaces the default output, which writes to stderr.
void JpegNoMessage(j_common_ptr) {}

// The sides are long long, so the product cannot overflow int. 4096 x 4096 is exactly the pixel
// limit and passes; 8192 x 8192 keeps each side within bounds but has four times too many pixels.
bool TooLarge(long long width, long long height)
{
    return width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels;
}

PictureResult DecodeJpeg(const std::string &bytes, QImage &out)
{
    PictureResult result;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegEmitMessage;
    error.manager.output_message = JpegNoMessage;
    // Nothing with a destructor lives between setjmp and the jump back.
    QImage *image = &out;
    PictureResult *answer = &result;
    // Set before the first libjpeg call that can fail. Since info starts zeroed, destroying it is
    // harmless even if creation itself failed. The pointers image and answer do not change after
    // setjmp, so they still hold after the jump.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        *image = QImage();
        answer->status = PictureStatus::BadPicture;
        return *answer;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Stored before the limit check so that a refusal can name the size.
    result.declaredWidth = static_cast<int>(info.image_width);
    result.declaredHeight = static_cast<int>(info.image_height);
    if (info.image_width == 0 || info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        result.status = PictureStatus::BadPicture;
        return result;
    }
    if (TooLarge(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        result.status = PictureStatus::TooLarge;
        return result;
    }
    // Three bytes per pixel, as Format_RGB888 expects; greyscale files are expanded too. A colour
    // space libjpeg cannot convert ends in JpegErrorExit.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    // jpeg_read_scanlines advances output_scanline itself. The row address is asked for each time
    // because QImage pads lines to four bytes: a width of 5 takes 16 bytes, not 15.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result.status = PictureStatus::Ok;
    return result;
}

PictureResult DecodeBmp(const std::string &bytes, QImage &out)
{
    PictureResult result;
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The declared size, read from the header before Qt sees the pixels.
    if (bytes.size() >= 26) {
        // Assembles a signed little-endian number byte by byte, independent of the machine's byte
        // order and alignment.
        auto le32 = [&](size_t at) {
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
                                        static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                                        static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                                        static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
        };
        // A negative height marks a bitmap stored top-down, so only the magnitude counts. Widening
        // first lets even the lowest 32-bit value be negated; the clamp below brings it back into
        // int.
        const long long w = std::llabs(static_cast<long long>(le32(18)));
        const long long h = std::llabs(static_cast<long long>(le32(22)));
        result.declaredWidth = static_cast<int>(std::min<long long>(w, INT32_MAX));
        result.declaredHeight = static_cast<int>(std::min<long long>(h, INT32_MAX));
        if (TooLarge(w, h)) {
            result.status = PictureStatus::TooLarge;
            return result;
        }
    }
    QImageReader reader(&buffer, "bmp");
    const QSize size = reader.size();
    if (!size.isValid() || !reader.read(&out) || out.isNull()) {
        out = QImage();
        result.status = PictureStatus::BadPicture;
        return result;
    }
    result.status = PictureStatus::Ok;
    return result;
}

} // namespace

PictureResult DecodePictureBytes(const std::string &bytes, QImage &out)
{
    // Cleared first, so a refused picture never leaves the caller with an earlier image.
    out = QImage();
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return DecodeJpeg(bytes, out);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return DecodeBmp(bytes, out);
    // Neither signature matched: the default status of PictureResult is BadPicture.
    return {};
}

PictureResult LoadPictureFile(const std::filesystem::path &path, QImage &out)
{
    out = QImage();
    // With an error code the filesystem calls report failure through ec instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {PictureStatus::NotFound, 0, 0};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return {PictureStatus::NotFound, 0, 0};
    // Checked before the buffer is allocated. No dimensions are known yet, so the message comes
    // without them.
    if (static_cast<long long>(size) > kMaxPictureFileBytes)
        return {PictureStatus::TooLarge, 0, 0};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {PictureStatus::NotFound, 0, 0};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Keeps just the bytes really read, should the file have become shorter since its size was
    // taken.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return DecodePictureBytes(bytes, out);
}

std::string PictureErrorText(const std::string &fileName, const PictureResult &result)
{
    switch (result.status) {
    case PictureStatus::Ok:
        return {};
    case PictureStatus::NotFound:
        return "The picture \"" + fileName + "\" could not be opened.";
    case PictureStatus::TooLarge:
        if (result.declaredWidth > 0 && result.declaredHeight > 0)
            return "The picture \"" + fileName + "\" is too large (" + std::to_string(result.declaredWidth) + " x " +
                   std::to_string(result.declaredHeight) + " pixels). Choose a picture of at most " +
                   std::to_string(kMaxPictureSide) + " pixels a side.";
        return "The picture \"" + fileName + "\" is too large to be used as a background.";
    case PictureStatus::BadPicture:
        break;
    }
    return "The picture \"" + fileName + "\" is not a valid bitmap or JPEG image (it may be damaged or incomplete).";
}
