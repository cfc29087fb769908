#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "platform/canvas/PictureFile.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A grey JPEG made with libjpeg itself; a scan script, when given, makes it
// progressive with those scans.
std::string EncodeJpeg(int width, int height, const std::vector<jpeg_scan_info> &scans = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    if (!scans.empty()) {
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = static_cast<unsigned char>((x * 7 + info.next_scanline * 3) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char *>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// A progressive scan script of far more scans than any picture has: every
// coefficient in a band of its own, each sent a bit at a time.
std::vector<jpeg_scan_info> ManyScans()
{
    std::vector<jpeg_scan_info> scans;
    for (int band = 0; band < 64; ++band) {
        const int bits = 10;
        scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, band, band, 0, bits});
        for (int al = bits - 1; al >= 0; --al)
            scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, band, band, al + 1, al});
    }
    return scans;
}

// The same JPEG declaring another size in its frame header.
std::string WithDeclaredSize(std::string jpeg, int width, int height)
{
    for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

std::string Encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

void Put32(std::string &b, size_t at, uint32_t v, bool bigEndian = false)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * (bigEndian ? 3 - k : k))) & 0xFF);
}

// A PNG whose header declares another size.
std::string PngDeclaring(uint32_t width, uint32_t height)
{
    std::string png = Encoded(QImage(4, 4, QImage::Format_RGB32), "png");
    Put32(png, 16, width, true);
    Put32(png, 20, height, true);
    return png;
}

std::string IconDirectory(uint16_t type, uint16_t count)
{
    std::string b(6 + 16 * 2, '\0');
    b[2] = static_cast<char>(type);
    b[4] = static_cast<char>(count & 0xFF);
    b[5] = static_cast<char>(count >> 8);
    return b;
}

fs::path Write(const fs::path &folder, const std::string &name, const std::string &bytes, uint64_t size = 0)
{
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (size > bytes.size())
        fs::resize_file(path, size); // zeros the file system need not store
    return path;
}

} // namespace

// Every picture the program reads from a file is checked before it is read:
// a 600 MB logo bitmap used to hold the start for half a minute at a gigabyte,
// a header's huge size was allocated, and a JPEG of endless scans decoded on.
TEST(PictureFile, PicturesAreCheckedBeforeTheyAreReadOrDecoded)
{
    const fs::path dir = hxrtest::MakeTempDir("pictures");
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(QColor(10, 200, 30));
    const std::string bmp = Encoded(small, "bmp"), png = Encoded(small, "png"), ppm = Encoded(small, "ppm");
    const std::string jpeg = EncodeJpeg(40, 20);
    const std::string manyScans = EncodeJpeg(8, 8, ManyScans());
    ASSERT_FALSE(QImage::fromData(QByteArray::fromStdString(manyScans), "jpeg").isNull())
        << "a valid picture, that Qt's own reader decodes";
    constexpr uint64_t k600MB = 600ull << 20;
    struct Case {
        const char *name;
        std::string bytes;
        uint64_t size;
        PictureKinds kinds;
        PictureStatus status;
        int declaredWidth, declaredHeight;
        const char *text;
    };
    const PictureKinds bj = PictureKinds::BitmapOrJpeg, any = PictureKinds::AnyRaster;
    const Case cases[] = {
        {"logo.bmp", bmp, 0, bj, PictureStatus::Ok, 40, 20, ""},
        {"logo.jpg", jpeg, 0, bj, PictureStatus::Ok, 40, 20, ""},
        {"logo.png", png, 0, any, PictureStatus::Ok, 40, 20, ""},
        {"logo.ppm", ppm, 0, any, PictureStatus::Ok, 40, 20, ""},
        {"png as a panel's.png", png, 0, bj, PictureStatus::BadPicture, 0, 0, "is not a valid bitmap or JPEG image"},
        {"huge.bmp", hxrtest::BmpHeader(100000, -100000), 0, bj, PictureStatus::TooLarge, 100000, 100000,
         "is too large (100000 x 100000 pixels)"},
        {"wide.bmp", hxrtest::BmpHeader(8192, 4096), 0, bj, PictureStatus::TooLarge, 8192, 4096, "8192 x 4096"},
        {"huge.jpg", WithDeclaredSize(jpeg, 60000, 60000), 0, bj, PictureStatus::TooLarge, 60000, 60000,
         "is too large (60000 x 60000 pixels)"},
        {"huge.png", PngDeclaring(100000, 10), 0, any, PictureStatus::TooLarge, 100000, 10, "100000 x 10"},
        {"600MB.bmp", bmp, k600MB, bj, PictureStatus::TooLarge, 0, 0, "is too large (600 MB)"},
        {"600MB huge.bmp", hxrtest::BmpHeader(100000, 100000), k600MB, bj, PictureStatus::TooLarge, 0, 0, "(600 MB)"},
        {"scans.jpg", manyScans, 0, bj, PictureStatus::BadPicture, 0, 0, "is not a valid"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), 0, bj, PictureStatus::BadPicture, 0, 0, "damaged or incomplete"},
        {"text.bmp", "not a picture", 0, any, PictureStatus::BadPicture, 0, 0, "is not a valid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(dir, c.name, c.bytes, c.size);
        QImage image;
        const PictureResult result = LoadPictureFile(path, image, c.kinds);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(image.isNull(), c.status != PictureStatus::Ok);
        if (c.status == PictureStatus::Ok) {
            EXPECT_EQ(image.size(), QSize(40, 20));
            continue;
        }
        if (c.declaredWidth) {
            EXPECT_EQ(result.declaredWidth, c.declaredWidth);
            EXPECT_EQ(result.declaredHeight, c.declaredHeight);
        }
        const std::string text = PictureErrorText(c.name, result);
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;

        // The same bytes from memory, where they are a BMP or a JPEG.
        if (c.size == 0 && c.kinds == bj) {
            EXPECT_EQ(DecodePictureBytes(c.bytes, image).status, c.status);
        }
        fs::remove(path);
    }
}

// A pipe or a folder in place of the picture is not read: opening a pipe used
// to wait for a writer.
TEST(PictureFile, APipeOrAFolderIsNoPicture)
{
    const fs::path dir = hxrtest::MakeTempDir("pictures");
    const fs::path pipe = dir / "VELMORA_LOGO.bmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    QImage image;
    EXPECT_EQ(LoadPictureFile(pipe, image).status, PictureStatus::NotFound);
    EXPECT_EQ(LoadPictureFile(dir, image).status, PictureStatus::NotFound);
    EXPECT_EQ(LoadPictureFile(dir / "missing.bmp", image).status, PictureStatus::NotFound);
    EXPECT_EQ(CheckIconFile(pipe).status, PictureStatus::NotFound);
}

// Qt's icon reader decodes every image an icon file lists: a directory of
// thousands of entries, each up to 256 x 256 pixels, is refused unread.
TEST(PictureFile, IconFilesAreCheckedBeforeQtDecodesThem)
{
    const fs::path dir = hxrtest::MakeTempDir("icons");
    struct Case {
        const char *name;
        std::string bytes;
        uint64_t size;
        PictureStatus status;
    };
    const Case cases[] = {
        {"folder.ico", IconDirectory(1, 2), 0, PictureStatus::Ok},
        {"pointer.cur", IconDirectory(2, 1), 0, PictureStatus::Ok},
        {"many.ico", IconDirectory(1, kMaxIconImages + 1), 0, PictureStatus::TooLarge},
        {"all.ico", IconDirectory(1, 65535), 0, PictureStatus::TooLarge},
        {"large.ico", IconDirectory(1, 2), 600ull << 20, PictureStatus::TooLarge},
        {"none.ico", IconDirectory(1, 0), 0, PictureStatus::BadPicture},
        {"other.ico", IconDirectory(3, 1), 0, PictureStatus::BadPicture},
        {"short.ico", std::string(4, '\0'), 0, PictureStatus::BadPicture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(dir, c.name, c.bytes, c.size);
        EXPECT_EQ(CheckIconFile(path).status, c.status);
        fs::remove(path);
    }
}
