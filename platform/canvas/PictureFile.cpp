#include "platform/canvas/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default ends
// the process; ours jumps back to the decoder. Warnings about corrupt data
// (a cut-off file among them, which libjpeg would pad with grey) jump back
// too, and so does a file of more scans than any picture needs.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void JpegErrorExit(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    std::longjmp(error->back, 1);
}

void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        auto *error = reinterpret_cast<JpegError *>(info->err);
        std::longjmp(error->back, 1);
    }
}

void JpegNoMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        auto *error = reinterpret_cast<JpegError *>(info->err);
        std::longjmp(error->back, 1);
    }
}

bool TooLarge(long long width, long long height)
{
    // The sides first: their product could not be formed from any two sides.
    return width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels;
}

void Declare(PictureResult &result, long long width, long long height)
{
    result.declaredWidth = static_cast<int>(std::clamp<long long>(width, 0, INT32_MAX));
    result.declaredHeight = static_cast<int>(std::clamp<long long>(height, 0, INT32_MAX));
}

// Where the JPEG comes from: bytes in memory, or a file read as it goes.
struct JpegSource {
    const unsigned char *data = nullptr;
    size_t size = 0;
    std::FILE *file = nullptr;
};

PictureResult DecodeJpeg(const JpegSource &source, QImage &out)
{
    PictureResult result;
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegEmitMessage;
    error.manager.output_message = JpegNoMessage;
    progress.progress_monitor = JpegProgress;
    // Nothing with a destructor lives between setjmp and the jump back, and
    // nothing the jump back reads is changed after setjmp.
    QImage *const image = &out;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        *image = QImage();
        return PictureResult{PictureStatus::BadPicture};
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    if (source.file)
        jpeg_stdio_src(&info, source.file);
    else
        jpeg_mem_src(&info, source.data, static_cast<unsigned long>(source.size));
    jpeg_read_header(&info, TRUE);
    Declare(result, info.image_width, info.image_height);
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
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    if (image->isNull())
        std::longjmp(error.back, 1);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result.status = PictureStatus::Ok;
    return result;
}

enum class Kind { Jpeg, Bmp, Png, Other };

constexpr size_t kHeadBytes = 26;

Kind KindOf(const std::array<unsigned char, kHeadBytes> &head, size_t n)
{
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return Kind::Jpeg;
    if (n >= 2 && head[0] == 'B' && head[1] == 'M')
        return Kind::Bmp;
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::equal(kPng, kPng + 8, head.begin()))
        return Kind::Png;
    return Kind::Other;
}

uint32_t Le32(const std::array<unsigned char, kHeadBytes> &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t Be32(const std::array<unsigned char, kHeadBytes> &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

// The size a BMP or PNG header declares, read here rather than by Qt, whose
// readers refuse a large declared size as a damaged file. False when the
// header is too short to hold it.
bool DeclaredSize(Kind kind, const std::array<unsigned char, kHeadBytes> &head, size_t n, long long &width,
                  long long &height)
{
    if (kind == Kind::Bmp) {
        if (n < 26)
            return false;
        // The old 12-byte core header holds 16-bit sides; the later headers
        // signed 32-bit ones (a negative height: rows top down).
        if (Le32(head, 14) == 12) {
            width = head[18] | head[19] << 8;
            height = head[20] | head[21] << 8;
        } else {
            width = std::llabs(static_cast<long long>(static_cast<int32_t>(Le32(head, 18))));
            height = std::llabs(static_cast<long long>(static_cast<int32_t>(Le32(head, 22))));
        }
        return true;
    }
    if (kind == Kind::Png) {
        static constexpr unsigned char kHeader[4] = {'I', 'H', 'D', 'R'};
        if (n < 24 || !std::equal(kHeader, kHeader + 4, head.begin() + 12))
            return false;
        width = Be32(head, 16);
        height = Be32(head, 20);
        return true;
    }
    return false;
}

// Formats Qt decodes for the print preview's logos beyond BMP, JPEG and PNG.
bool IsOtherRaster(const QByteArray &format)
{
    static const char *const kFormats[] = {"gif", "ppm", "pbm", "pgm", "xpm"};
    return std::any_of(std::begin(kFormats), std::end(kFormats), [&](const char *f) { return format == f; });
}

// A picture of the given kind (JPEG aside) decoded by Qt from the device,
// once its declared size passed the limits.
PictureResult DecodeWithQt(QIODevice &device, Kind kind, const std::array<unsigned char, kHeadBytes> &head, size_t n,
                           QImage &out)
{
    PictureResult result;
    long long width = 0, height = 0;
    const bool declared = DeclaredSize(kind, head, n, width, height);
    if (declared) {
        Declare(result, width, height);
        if (TooLarge(width, height)) {
            result.status = PictureStatus::TooLarge;
            return result;
        }
    }
    QImageReader reader(&device, kind == Kind::Bmp ? "bmp" : kind == Kind::Png ? "png" : QByteArray());
    reader.setDecideFormatFromContent(true);
    if (kind == Kind::Other && !IsOtherRaster(reader.format().toLower()))
        return result;
    const QSize size = reader.size();
    if (!size.isValid())
        return result;
    if (!declared) {
        Declare(result, size.width(), size.height());
        if (TooLarge(size.width(), size.height())) {
            result.status = PictureStatus::TooLarge;
            return result;
        }
    }
    if (!reader.read(&out) || out.isNull() || TooLarge(out.width(), out.height())) {
        out = QImage();
        return result;
    }
    result.status = PictureStatus::Ok;
    return result;
}

// A file opened for reading, refused unless it is a regular file (a pipe or
// a device would block the read or never end).
int OpenRegularFile(const std::filesystem::path &path, uint64_t &size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

size_t ReadHead(int fd, std::array<unsigned char, kHeadBytes> &head)
{
    size_t done = 0;
    while (done < head.size()) {
        const ssize_t got = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace

PictureResult DecodePictureBytes(const std::string &bytes, QImage &out)
{
    out = QImage();
    std::array<unsigned char, kHeadBytes> head{};
    const size_t n = std::min(bytes.size(), head.size());
    std::copy_n(bytes.begin(), n, head.begin());
    const Kind kind = KindOf(head, n);
    if (kind == Kind::Jpeg)
        return DecodeJpeg(JpegSource{reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), nullptr}, out);
    if (kind != Kind::Bmp)
        return {};
    // Qt reads the bytes where they are.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return DecodeWithQt(buffer, kind, head, n, out);
}

PictureResult LoadPictureFile(const std::filesystem::path &path, QImage &out, PictureKinds kinds)
{
    out = QImage();
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0)
        return PictureResult{PictureStatus::NotFound};
    PictureResult result;
    if (size > static_cast<uint64_t>(kMaxPictureFileBytes)) {
        ::close(fd);
        result.status = PictureStatus::TooLarge;
        result.fileBytes = size;
        return result;
    }
    std::array<unsigned char, kHeadBytes> head{};
    const size_t n = ReadHead(fd, head);
    const Kind kind = KindOf(head, n);
    if (kind == Kind::Jpeg) {
        std::FILE *file = ::fdopen(fd, "rb");
        if (!file) {
            ::close(fd);
            return PictureResult{PictureStatus::NotFound};
        }
        result = DecodeJpeg(JpegSource{nullptr, 0, file}, out);
        std::fclose(file);
    } else if (kind == Kind::Bmp || kinds == PictureKinds::AnyRaster) {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return PictureResult{PictureStatus::NotFound};
        }
        result = DecodeWithQt(file, kind, head, n, out);
    } else {
        ::close(fd);
    }
    result.fileBytes = size;
    return result;
}

PictureResult CheckIconFile(const std::filesystem::path &path)
{
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0)
        return PictureResult{PictureStatus::NotFound};
    std::array<unsigned char, kHeadBytes> head{};
    const size_t n = ReadHead(fd, head);
    ::close(fd);
    PictureResult result;
    result.fileBytes = size;
    // The directory: a zero word, the type (1 icon, 2 cursor), the image count.
    const unsigned type = n >= 6 ? head[2] | head[3] << 8 : 0;
    const unsigned count = n >= 6 ? head[4] | head[5] << 8 : 0;
    if (size > static_cast<uint64_t>(kMaxPictureFileBytes) || count > kMaxIconImages)
        result.status = PictureStatus::TooLarge;
    else if (n < 6 || head[0] != 0 || head[1] != 0 || (type != 1 && type != 2) || count == 0)
        result.status = PictureStatus::BadPicture;
    else
        result.status = PictureStatus::Ok;
    return result;
}

std::string PictureErrorText(const std::string &fileName, const PictureResult &result)
{
    const std::string picture = "The picture \"" + fileName + "\"";
    switch (result.status) {
    case PictureStatus::Ok:
        return {};
    case PictureStatus::NotFound:
        return picture + " could not be opened.";
    case PictureStatus::TooLarge:
        if (result.declaredWidth > 0 && result.declaredHeight > 0)
            return picture + " is too large (" + std::to_string(result.declaredWidth) + " x " +
                   std::to_string(result.declaredHeight) + " pixels). Choose a picture of at most " +
                   std::to_string(kMaxPictureSide) + " pixels a side and " +
                   std::to_string(kMaxPicturePixels / (1024 * 1024)) + " million pixels in all.";
        if (result.fileBytes > static_cast<uint64_t>(kMaxPictureFileBytes))
            return picture + " is too large (" + std::to_string((result.fileBytes + (1 << 20) - 1) >> 20) +
                   " MB). Choose a picture file of at most " + std::to_string(kMaxPictureFileBytes >> 20) + " MB.";
        return picture + " is too large to be used.";
    case PictureStatus::BadPicture:
        break;
    }
    return picture + " is not a valid bitmap or JPEG image (it may be damaged or incomplete).";
}
