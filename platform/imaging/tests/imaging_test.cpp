#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// INT32 comes from the platform types; keep libjpeg from declaring its own.
#define XMD_H
#include <jpeglib.h>
#include <zlib.h>

#include "platform/base/settings.h"
#include "platform/com/atl.h"
#include "platform/imaging/drawdib.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/path.h"

using namespace Gdiplus;

namespace {

// ---- Fixtures made here ----

// A TIFF block as a camera writes it, in either byte order.
class TiffWriter {
public:
    explicit TiffWriter(bool little) : little_(little) {}
    void U16(std::vector<uint8_t>& v, uint16_t x) {
        if (little_) v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
        else v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    }
    void U32(std::vector<uint8_t>& v, uint32_t x) {
        if (little_) v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
        else v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    }
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> data;  // already in file order
    };
    Entry Ascii(uint16_t tag, const std::string& s) {
        std::vector<uint8_t> d(s.begin(), s.end());
        d.push_back(0);
        return {tag, 2, static_cast<uint32_t>(d.size()), d};
    }
    Entry Short(uint16_t tag, uint16_t value) {
        std::vector<uint8_t> d;
        U16(d, value);
        return {tag, 3, 1, d};
    }
    Entry Long(uint16_t tag, uint32_t value) {
        std::vector<uint8_t> d;
        U32(d, value);
        return {tag, 4, 1, d};
    }
    // Lays out an IFD at `at`; values that do not fit follow it. Returns the bytes.
    std::vector<uint8_t> Ifd(uint32_t at, const std::vector<Entry>& entries) {
        std::vector<uint8_t> out, extra;
        const uint32_t extraAt = at + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        U16(out, static_cast<uint16_t>(entries.size()));
        for (const auto& e : entries) {
            U16(out, e.tag);
            U16(out, e.type);
            U32(out, e.count);
            if (e.data.size() <= 4) {
                std::vector<uint8_t> d = e.data;
                d.resize(4, 0);
                out.insert(out.end(), d.begin(), d.end());
            } else {
                U32(out, extraAt + static_cast<uint32_t>(extra.size()));
                extra.insert(extra.end(), e.data.begin(), e.data.end());
                if (extra.size() & 1) extra.push_back(0);
            }
        }
        U32(out, 0);
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    }
    // "Exif\0\0" then TIFF: IFD0 (Make, Model, Orientation, DateTime, ExifIFD) and the
    // Exif IFD (DateTimeOriginal).
    std::vector<uint8_t> Exif() {
        std::vector<uint8_t> tiff;
        tiff.push_back(little_ ? 'I' : 'M');
        tiff.push_back(little_ ? 'I' : 'M');
        U16(tiff, 42);
        U32(tiff, 8);
        std::vector<Entry> ifd0 = {Ascii(0x010F, "Canon"), Ascii(0x0110, "Canon PowerShot G9"),
                                   Short(0x0112, 6), Ascii(0x0132, "2009:07:05 08:00:00"), Long(0x8769, 0)};
        std::vector<uint8_t> first = Ifd(8, ifd0);
        const uint32_t exifAt = 8 + static_cast<uint32_t>(first.size());
        ifd0.back() = Long(0x8769, exifAt);
        first = Ifd(8, ifd0);
        std::vector<uint8_t> second = Ifd(exifAt, {Ascii(0x9003, "2009:07:04 12:34:56")});
        tiff.insert(tiff.end(), first.begin(), first.end());
        tiff.insert(tiff.end(), second.begin(), second.end());
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        return app1;
    }

private:
    bool little_;
};

// A 16x8 JPEG: left half red, right half blue, with an optional APP1 block.
std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& app1, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (!app1.empty()) jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<uint8_t> row(16 * 3);
    for (int x = 0; x < 16; ++x) {
        row[x * 3] = x < 8 ? 255 : 0;
        row[x * 3 + 1] = 0;
        row[x * 3 + 2] = x < 8 ? 0 : 255;
    }
    while (info.next_scanline < 8) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

std::wstring WriteFixture(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string native = plat::SettingsPath(name);
    std::ofstream(native, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return plat::ToWindowsPath(native);
}

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    }
    void TearDown() override { GdiplusShutdown(token_); }
    ULONG_PTR token_ = 0;
};

bool Near(BYTE a, BYTE b, int tolerance = 12) { return std::abs(int(a) - int(b)) <= tolerance; }

std::string PropertyText(Image& image, PROPID id) {
    UINT size = image.GetPropertyItemSize(id);
    if (!size) return "<none>";
    std::vector<uint8_t> buffer(size);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    if (image.GetPropertyItem(id, size, item) != Ok) return "<error>";
    EXPECT_EQ(item->type, PropertyTagTypeASCII);
    EXPECT_EQ(size, sizeof(PropertyItem) + item->length);
    EXPECT_EQ(static_cast<const char*>(item->value)[item->length - 1], '\0');
    return static_cast<const char*>(item->value);
}

TEST_F(ImagingTest, JpegWithExifReadsPixelsAndProperties) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        std::wstring path = WriteFixture(little ? "exif-ii.jpg" : "exif-mm.jpg", MakeJpeg(TiffWriter(little).Exif()));
        Bitmap bitmap(path.c_str());
        ASSERT_EQ(bitmap.GetLastStatus(), Ok);
        EXPECT_EQ(bitmap.GetWidth(), 16u);
        EXPECT_EQ(bitmap.GetHeight(), 8u);
        EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormat24bppRGB);
        GUID raw;
        ASSERT_EQ(bitmap.GetRawFormat(&raw), Ok);
        EXPECT_TRUE(raw == ImageFormatJPEG);
        Color left, right;
        ASSERT_EQ(bitmap.GetPixel(2, 4, &left), Ok);
        ASSERT_EQ(bitmap.GetPixel(13, 4, &right), Ok);
        EXPECT_TRUE(Near(left.GetR(), 255) && Near(left.GetG(), 0) && Near(left.GetB(), 0));
        EXPECT_TRUE(Near(right.GetR(), 0) && Near(right.GetB(), 255));
        EXPECT_EQ(left.GetA(), 255);

        EXPECT_EQ(PropertyText(bitmap, PropertyTagEquipMake), "Canon");
        EXPECT_EQ(PropertyText(bitmap, PropertyTagEquipModel), "Canon PowerShot G9");
        EXPECT_EQ(PropertyText(bitmap, PropertyTagDateTime), "2009:07:05 08:00:00");
        EXPECT_EQ(PropertyText(bitmap, PropertyTagExifDTOrig), "2009:07:04 12:34:56");

        UINT size = bitmap.GetPropertyItemSize(PropertyTagOrientation);
        ASSERT_EQ(size, sizeof(PropertyItem) + 2);
        std::vector<uint8_t> buffer(size);
        auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
        ASSERT_EQ(bitmap.GetPropertyItem(PropertyTagOrientation, size, item), Ok);
        EXPECT_EQ(item->type, PropertyTagTypeShort);
        EXPECT_EQ(item->length, 2u);
        EXPECT_EQ(*static_cast<uint16_t*>(item->value), 6);
        EXPECT_EQ(bitmap.GetPropertyItem(PropertyTagOrientation, size - 1, item), InvalidParameter);

        UINT count = bitmap.GetPropertyCount();
        EXPECT_GE(count, 5u);
        std::vector<PROPID> ids(count);
        ASSERT_EQ(bitmap.GetPropertyIdList(count, ids.data()), Ok);
        EXPECT_NE(std::find(ids.begin(), ids.end(), PropertyTagExifDTOrig), ids.end());
        EXPECT_EQ(bitmap.GetPropertyItemSize(0x1234), 0u);
        EXPECT_EQ(bitmap.GetPropertyItem(0x1234, 100, item), PropertyNotFound);
    }
}

TEST_F(ImagingTest, DamagedInputGivesErrorsNotCrashes) {
    // An Exif block whose offsets point past its end: the picture loads, the bad
    // values are left out.
    std::vector<uint8_t> exif = TiffWriter(true).Exif();
    exif.resize(40);
    Bitmap cut(WriteFixture("cut-exif.jpg", MakeJpeg(exif)).c_str());
    ASSERT_EQ(cut.GetLastStatus(), Ok);
    EXPECT_EQ(cut.GetPropertyItemSize(PropertyTagExifDTOrig), 0u);

    std::vector<uint8_t> jpeg = MakeJpeg({});
    jpeg.resize(jpeg.size() / 3);
    Bitmap truncated(WriteFixture("truncated.jpg", jpeg).c_str());
    // libjpeg fills a cut-off picture with grey; what matters is a sane answer.
    EXPECT_TRUE(truncated.GetLastStatus() == Ok || truncated.GetLastStatus() == UnknownImageFormat);

    Bitmap garbage(WriteFixture("garbage.png", {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6}).c_str());
    EXPECT_EQ(garbage.GetLastStatus(), UnknownImageFormat);
    EXPECT_EQ(garbage.GetWidth(), 0u);
    Color c;
    EXPECT_EQ(garbage.GetPixel(0, 0, &c), InvalidParameter);

    // A BMP header that claims a huge picture with no data behind it.
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 0xFF; bmp[19] = 0xFF; bmp[20] = 0;        // width 65535
    bmp[22] = 0xFF; bmp[23] = 0xFF; bmp[24] = 0;        // height 65535
    bmp[26] = 1;
    bmp[28] = 24;
    Bitmap huge(WriteFixture("huge.bmp", bmp).c_str());
    EXPECT_NE(huge.GetLastStatus(), Ok);
    // 32272x3072 at 8 bits, within the pixel limit, in 65 bytes: refused before its
    // 400 MB of pixels are allocated.
    const std::vector<uint8_t> cutHeader = {
        0x42, 0x4d, 0x76, 0x02, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00,
        0x00, 0x00, 0x10, 0x7e, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x18, 0x00, 0x08, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x00, 0x00, 0x00, 0x26, 0x40, 0x02, 0x00, 0xec, 0x0b,
        0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xb7, 0x34, 0x03, 0x00, 0x00, 0xff, 0xff};
    Bitmap cutBmp(WriteFixture("cut.bmp", cutHeader).c_str());
    EXPECT_EQ(cutBmp.GetLastStatus(), UnknownImageFormat);

    Bitmap missing(L"C:\\no\\such\\file.jpg");
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

// An Exif block whose 60 entries each point back at their own IFD: read once, not 60^5 times.
TEST_F(ImagingTest, ExifIfdsPointingBackAreReadOnce) {
    TiffWriter w(true);
    std::vector<TiffWriter::Entry> entries = {w.Ascii(0x010F, "Canon")};
    for (int i = 0; i < 60; ++i) entries.push_back(w.Long(PropertyTagExifIFD, 8));
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::vector<uint8_t> ifd = w.Ifd(8, entries);
    app1.insert(app1.end(), ifd.begin(), ifd.end());
    Bitmap looped(WriteFixture("looped-exif.jpg", MakeJpeg(app1)).c_str());
    ASSERT_EQ(looped.GetLastStatus(), Ok);
    EXPECT_EQ(PropertyText(looped, 0x010F), "Canon");
    EXPECT_EQ(looped.GetPropertyCount(), 2u);
}

// An IFD that overlaps one read before is damaged and is not read: here the Exif IFD lies in
// the last entry of IFD0 and the bytes after it (its one entry the shooting date), where
// overlapping IFDs used to be walked again for every entry that pointed into them.
TEST_F(ImagingTest, ExifIfdsOverlappingAnEarlierOneAreNotRead) {
    // Big-endian: IFD0 at 8 holds Make, a pointer to the Exif IFD at 42 and an undefined
    // value 00 01 90 03, whose first two bytes count the Exif IFD's entries; its entry goes
    // on over IFD0's next-IFD field: tag 0x9003, type 2, 20 bytes at 62.
    const std::vector<uint8_t> tiff = {
        'M', 'M', 0, 42, 0, 0, 0, 8,                          // header
        0, 3,                                                 // IFD0: three entries
        0x01, 0x0F, 0, 2, 0, 0, 0, 6, 0, 0, 0, 56,            // Make, 6 bytes at 56
        0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 42,            // Exif IFD at 42
        0x01, 0x31, 0, 7, 0, 0, 0, 4, 0, 1, 0x90, 0x03,       // 4 undefined bytes
        0, 2, 0, 0,                                           // next IFD field
        0, 20, 0, 0, 0, 62,                                   // the Exif entry's count and offset
        'C', 'a', 'n', 'o', 'n', 0,                           // at 56
        '2', '0', '0', '9', ':', '0', '7', ':', '0', '4', ' ', '1', '2', ':', '3', '4', ':', '5', '6', 0};
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    Bitmap b(WriteFixture("overlapping-exif.jpg", MakeJpeg(app1)).c_str());
    ASSERT_EQ(b.GetLastStatus(), Ok);
    EXPECT_EQ(PropertyText(b, 0x010F), "Canon");
    EXPECT_EQ(b.GetPropertyItemSize(PropertyTagExifDTOrig), 0u);
}

// GIF frames whose own header or data ask for more than the picture holds.
TEST_F(ImagingTest, GifFramesAreBoundByTheirSizeAndTheLimit) {
    // A frame header of the given size on a canvas of canvasW x canvasH, black and white
    // colours, then LZW data (minimum code size 2).
    auto gif = [](uint16_t canvasW, uint16_t canvasH, uint16_t w, uint16_t h, uint8_t flags,
                  std::vector<uint8_t> lzw) {
        std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(canvasW), uint8_t(canvasW >> 8),
                                  uint8_t(canvasH), uint8_t(canvasH >> 8), 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                  0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), flags, 2,
                                  uint8_t(lzw.size())};
        g.insert(g.end(), lzw.begin(), lzw.end());
        g.insert(g.end(), {0, 0x3B});
        return g;
    };
    // Codes of three bits: clear, 0, the next free code (two pixels of 0), end.
    const std::vector<uint8_t> threePixels = {0x84, 0x0B};
    // A 16384x16384 frame on a 1x1 canvas whose 33 KB of codes make more indices than the
    // budget of such a file holds (each code one pixel longer than the one before, then the
    // longest over and over): only the frame's first row lands on the canvas.
    std::vector<uint8_t> manyPixels;
    {
        uint32_t bits = 0;
        int count = 0, size = 3;
        auto code = [&](unsigned c) {
            bits |= c << count;
            for (count += size; count >= 8; count -= 8, bits >>= 8) manyPixels.push_back(uint8_t(bits));
        };
        code(4);
        code(0);
        for (unsigned next = 6; next < 4096;) {
            code(next);
            if (++next == (1u << size) && size < 12) ++size;
        }
        for (int i = 0; i < 18000; ++i) code(4095);
        code(5);
        if (count) manyPixels.push_back(uint8_t(bits));
    }
    auto big = [](uint16_t canvas, uint16_t side, const std::vector<uint8_t>& lzw) {
        std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(canvas), uint8_t(canvas >> 8), uint8_t(canvas),
                                  uint8_t(canvas >> 8), 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0,
                                  uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8), 0, 2};
        for (size_t at = 0; at < lzw.size(); at += 255) {
            const size_t n = std::min<size_t>(255, lzw.size() - at);
            g.push_back(uint8_t(n));
            g.insert(g.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
        }
        g.insert(g.end(), {0, 0x3B});
        return g;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Status status;
    } cases[] = {
        {"interlaced 1x2 frame given three pixels", gif(1, 2, 1, 2, 0x40, threePixels), Ok},
        {"plain 1x2 frame given three pixels", gif(1, 2, 1, 2, 0, threePixels), Ok},
        {"65535x65535 frame on a 1x1 canvas", gif(1, 1, 65535, 65535, 0, threePixels), OutOfMemory},
        {"16384x16385 frame on a 1x1 canvas", gif(1, 1, 16384, 16385, 0, threePixels), OutOfMemory},
        {"10000x10000 frame on a 1x1 canvas", gif(1, 1, 10000, 10000, 0, threePixels), Ok},
        {"65535x65535 frame and canvas", gif(0, 0, 65535, 65535, 0, threePixels), OutOfMemory},
        {"16384x16384 frame on a 1x1 canvas with data past the budget", big(1, 16384, manyPixels), Ok},
        // A canvas and a frame whose pixels together are over the budget of three pixels'
        // data: refused from the header, before any index is decoded.
        {"4000x4000 frame on its canvas given three pixels", big(4000, 4000, {0x84, 0x0B}), OutOfMemory},
        // 23 bytes declaring an 18667x11408 canvas and a 46250x9338 frame, cut off before
        // the frame's data: refused before the canvas is allocated.
        {"cut file with a large canvas",
         {'G', 'I', 'F', '8', '9', 'a', 0xeb, 0x48, 0x90, 0x2c, 0x2c, 0x2c, 0x2e, 0x2c, 0x2c, 0x31, 0x2c, 0x24, 0xaa,
          0xb4, 0x7a, 0x24, 0x2c},
         OutOfMemory},
        // The same canvas with a 1x1 frame whose data is cut off.
        {"cut frame on a large canvas",
         {'G', 'I', 'F', '8', '9', 'a', 0xeb, 0x48, 0x90, 0x2c, 0x00, 0x00, 0x00, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x24},
         UnknownImageFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b(WriteFixture("frame.gif", c.bytes).c_str());
        ASSERT_EQ(b.GetLastStatus(), c.status);
        if (c.status != Ok) continue;
        Color px;
        ASSERT_EQ(b.GetPixel(0, 0, &px), Ok);
        EXPECT_EQ(px.GetValue(), 0xFF000000u);
    }
}

// Small files whose headers declare huge pictures, loaded through every path a file takes
// (in full, and scaled into a box for display): each gets its answer without committing
// what its header declares. Where the address space can be limited (not under the address
// sanitizer, which reserves its own), each is loaded in a child allowed 256 MB more than
// this process has, so a loader that allocates the declared picture dies there.
TEST_F(ImagingTest, SmallFilesCostWhatTheirBytesHold) {
    auto le32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // 0x08000000 pixels a row at 32 bits: a row of 2^32 bytes, whose 32-bit count is 0.
    std::vector<uint8_t> bmp = {'B', 'M'};
    for (uint32_t v : {58u, 0u, 54u, 40u, 0x08000000u, 1u, 0x00200001u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) le32(bmp, v);
    // A 32768x8192 canvas around one 1x1 frame.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0x80, 0, 0x20, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                                      1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    // The header of a 32768x8192 RGBA PNG and the first bytes of its data.
    const std::vector<uint8_t> png = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x80, 0, 0, 0, 0x20, 0,
        8, 6, 0, 0, 0, 0x83, 0xD7, 0x70, 0x11, 0, 0, 0x10, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // JPEGs of 16x8 given a 16384x16384 frame header, baseline and progressive.
    auto resized = [](std::vector<uint8_t> j) {
        for (size_t i = 2; i + 9 < j.size(); ++i)
            if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
                j[i + 5] = 0x40, j[i + 6] = 0, j[i + 7] = 0x40, j[i + 8] = 0;
                break;
            }
        return j;
    };
    const std::vector<uint8_t> baseline = resized(MakeJpeg({}));
    const std::vector<uint8_t> progressive = resized(MakeJpeg({}, true));
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int boxW, boxH;
        Status status;
    } cases[] = {
        {"BMP row wrapping 32 bits", &bmp, 0, 0, UnknownImageFormat},
        {"GIF canvas", &gif, 0, 0, OutOfMemory},
        {"PNG cut after its header", &png, 0, 0, UnknownImageFormat},
        {"baseline JPEG in full", &baseline, 0, 0, OutOfMemory},
        {"baseline JPEG in a box", &baseline, 64, 48, Ok},
        {"progressive JPEG in full", &progressive, 0, 0, OutOfMemory},
        {"progressive JPEG in a box", &progressive, 64, 48, OutOfMemory},
    };
    auto load = [](const Case& c) {
        const std::wstring path = WriteFixture("declared", *c.bytes);
        std::unique_ptr<Bitmap> b(c.boxW ? plat::LoadPictureForDisplay(path.c_str(), c.boxW, c.boxH)
                                         : Bitmap::FromFile(path.c_str()));
        return b ? b->GetLastStatus() : GenericError;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c), c.status);
#if !defined(__SANITIZE_ADDRESS__)
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256ull << 20);
        const pid_t child = fork();
        if (child == 0) {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_AS, &r);
            _exit(static_cast<int>(load(c)));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the loader died within 256 MB";
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.status));
#endif
    }
}

// A picture decoded into the caller's rows, stored bottom-up as the program's pictures are:
// each format's top-left pixel lands in the last row, nothing is written past the rows, and
// a size the caller refuses is a clear status.
TEST_F(ImagingTest, DecodePictureIntoTheCallersRows) {
    // 3x2: top-left red (translucent), bottom-right blue, the rest green.
    Bitmap source(3, 2, PixelFormat32bppARGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) source.SetPixel(x, y, Color(255, 0, 255, 0));
    source.SetPixel(0, 0, Color(128, 255, 0, 0));
    source.SetPixel(2, 1, Color(255, 0, 0, 255));
    const std::wstring png = plat::ToWindowsPath(plat::SettingsPath("rows.png"));
    const std::wstring bmp = plat::ToWindowsPath(plat::SettingsPath("rows.bmp"));
    ASSERT_EQ(source.Save(png.c_str(), &CLSID_EncoderPNG), Ok);
    ASSERT_EQ(source.Save(bmp.c_str(), &CLSID_EncoderBMP), Ok);
    const std::wstring jpeg = WriteFixture("rows.jpg", MakeJpeg({}));  // 16x8, left red, right blue
    const std::wstring gif = WriteFixture("rows.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,
                                                       0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2,
                                                       0x44, 1, 0, 0x3B});  // 1x1, red
    struct Case {
        const std::wstring* path;
        int width, height;
        uint32_t topLeft, bottomRight;
    } cases[] = {
        {&png, 3, 2, 0x80FF0000u, 0xFF0000FFu},
        {&bmp, 3, 2, 0x80FF0000u, 0xFF0000FFu},
        {&jpeg, 16, 8, 0xFFFF0000u, 0xFF0000FFu},
        {&gif, 1, 1, 0xFFFF0000u, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint32_t> rows;
        const size_t guard = 8;
        const Status s = plat::DecodePictureInto(c.path->c_str(), [&](int w, int h, int* stride) {
            rows.assign(static_cast<size_t>(w) * h + guard, 0x5A5A5A5Au);
            *stride = -w * 4;
            return reinterpret_cast<uint8_t*>(rows.data() + static_cast<size_t>(h - 1) * w);
        });
        ASSERT_EQ(s, Ok);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.width) * c.height + guard);
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 32; shift += 8)
                if (!Near(static_cast<BYTE>(a >> shift), static_cast<BYTE>(b >> shift), 40)) return false;
            return true;
        };
        const uint32_t topLeft = rows[static_cast<size_t>(c.height - 1) * c.width];
        const uint32_t bottomRight = rows[static_cast<size_t>(c.width) - 1];
        EXPECT_TRUE(near(topLeft, c.topLeft)) << std::hex << topLeft;
        EXPECT_TRUE(near(bottomRight, c.bottomRight)) << std::hex << bottomRight;
        for (size_t i = rows.size() - guard; i < rows.size(); ++i) EXPECT_EQ(rows[i], 0x5A5A5A5Au);
    }
    EXPECT_EQ(plat::DecodePictureInto(jpeg.c_str(), [](int, int, int*) { return static_cast<uint8_t*>(nullptr); }),
              OutOfMemory);
    EXPECT_EQ(plat::DecodePictureInto(L"C:\\no\\such.jpg", [](int, int, int*) { return static_cast<uint8_t*>(nullptr); }),
              FileNotFound);
}

// The budget other readers of pictures answer to: the floor, growing with the file, capped.
TEST(PictureDecodeBudget, FloorGrowthAndCeiling) {
    EXPECT_EQ(plat::PictureDecodeBudget(0), 64ull << 20);
    EXPECT_EQ(plat::PictureDecodeBudget(1 << 20), 128ull << 20);
    EXPECT_EQ(plat::PictureDecodeBudget(1ull << 40), 2ull << 30);
}

// An Exif block of 5,000 entries, each pointing at the whole block: the picture keeps at
// most 1,024 properties and 1 MiB of values, where each entry used to take a copy.
TEST_F(ImagingTest, ExifPropertiesAreBounded) {
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint16_t entries = 5000;
    app1.insert(app1.end(), {uint8_t(entries), uint8_t(entries >> 8)});
    for (uint16_t i = 0; i < entries; ++i) {
        const uint16_t tag = static_cast<uint16_t>(0x1000 + i);
        app1.insert(app1.end(), {uint8_t(tag), uint8_t(tag >> 8), 7, 0, 0x50, 0xC3, 0, 0, 8, 0, 0, 0});  // 50000 bytes at 8
    }
    app1.insert(app1.end(), 4, 0);
    Bitmap b(WriteFixture("many-exif.jpg", MakeJpeg(app1)).c_str());
    ASSERT_EQ(b.GetLastStatus(), Ok);
    UINT total = 0, count = 0;
    ASSERT_EQ(b.GetPropertySize(&total, &count), Ok);
    EXPECT_GT(count, 0u);
    EXPECT_LE(count, 1024u);
    EXPECT_LE(total, count * sizeof(PropertyItem) + (1u << 20));
    EXPECT_EQ(b.GetPropertyItemSize(0x1000), sizeof(PropertyItem) + 50000);
}

// A PNG of w x h RGBA pixels of `depth` bits a sample, every sample 0, its rows deflated as
// far as deflate goes.
std::vector<uint8_t> ZeroPng(uint32_t w, uint32_t h, int depth) {
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(png, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<uint8_t> ihdr;
    be32(ihdr, w), be32(ihdr, h);
    ihdr.insert(ihdr.end(), {uint8_t(depth), 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    std::vector<uint8_t> row(1 + static_cast<size_t>(w) * depth / 2), idat, out(1 << 16);
    z_stream z{};
    deflateInit(&z, 9);
    for (uint32_t y = 0; y <= h; ++y) {
        const int flush = y == h ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = row.data();
        z.avail_in = y == h ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            idat.insert(idat.end(), out.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return png;
}

// The work of a PNG is inflating its rows as well as writing its pixels: 16-bit rows are
// twice the pixels made of them, and a picture whose rows inflate past the budget is
// refused like one whose pixels would not fit it.
TEST_F(ImagingTest, PngRowsInflatingPastTheBudgetAreRefused) {
    struct Case {
        uint32_t side;
        int depth;
        Status status;
    } cases[] = {
        {1000, 16, Ok},
        {3000, 16, OutOfMemory},  // 36 MB of pixels from 72 MB of rows, in 70 KB
        {3000, 8, Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " at " << c.depth << " bits");
        Bitmap b(WriteFixture("rows.png", ZeroPng(c.side, c.side, c.depth)).c_str());
        EXPECT_EQ(b.GetLastStatus(), c.status);
    }
}

// Each scan of a progressive JPEG walks every block of its components again: a coefficient
// carried by more scans than a valid progression has (a first scan and a refinement for
// each bit, 14 in all) ends the file as a damaged one, in full and in a box. In a box at
// 1/8 the AC scans are passed over unread, and the picture is the same.
TEST_F(ImagingTest, JpegScansBeyondAValidProgressionAreRefused) {
    const std::vector<uint8_t> base = MakeJpeg({}, true);
    // The last scan (the luma's last refinement, its coefficients' third scan) repeated.
    auto repeated = [&](int more) {
        size_t last = 0;
        for (size_t i = 2; i + 1 < base.size(); ++i)
            if (base[i] == 0xFF && base[i + 1] == 0xDA) last = i;
        const std::vector<uint8_t> scan(base.begin() + static_cast<long>(last), base.end() - 2);
        std::vector<uint8_t> j = base;
        for (int k = 0; k < more; ++k) j.insert(j.end() - 2, scan.begin(), scan.end());
        return j;
    };
    struct Case {
        int more;
        Status status;
    } cases[] = {{0, Ok}, {11, Ok}, {12, UnknownImageFormat}};
    for (const Case& c : cases) {
        const std::wstring path = WriteFixture("scans.jpg", repeated(c.more));
        for (UINT box : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.more << " more, box " << box);
            std::unique_ptr<Bitmap> b(box ? plat::LoadPictureForDisplay(path.c_str(), box, 1)
                                          : Bitmap::FromFile(path.c_str()));
            ASSERT_EQ(b->GetLastStatus(), c.status);
            if (c.status != Ok || !box) continue;
            ASSERT_EQ(b->GetWidth(), 2u);
            Color left, right;
            b->GetPixel(0, 0, &left);
            b->GetPixel(1, 0, &right);
            EXPECT_TRUE(Near(left.GetR(), 255) && Near(left.GetB(), 0)) << int(left.GetR()) << " " << int(left.GetB());
            EXPECT_TRUE(Near(right.GetR(), 0) && Near(right.GetB(), 255)) << int(right.GetR()) << " " << int(right.GetB());
        }
    }
}

// A JPEG header declaring 10248x12806 over a few hundred bytes of data: shown in a box it
// is decoded scaled down; the full size stays within the pixel limit for a full decode.
TEST_F(ImagingTest, LargeJpegsDecodeScaledForDisplay) {
    std::vector<uint8_t> small = MakeJpeg({});
    std::vector<uint8_t> huge = small;
    size_t sof = 0;
    for (size_t i = 0; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    huge[sof + 5] = 12806 >> 8, huge[sof + 6] = 12806 & 0xFF;  // height
    huge[sof + 7] = 10248 >> 8, huge[sof + 8] = 10248 & 0xFF;  // width
    const std::wstring hugePath = WriteFixture("huge.jpg", huge), smallPath = WriteFixture("small.jpg", small);
    struct Case {
        const std::wstring* path;
        UINT boxW, boxH;
        UINT width, height;  // what comes out
    } cases[] = {
        {&hugePath, 160, 120, 1281, 1601},  // 1/8, still covering the box
        {&hugePath, 2000, 1000, 2562, 3202},  // 2/8
        {&smallPath, 4, 2, 4, 2},
        {&smallPath, 5, 2, 6, 3},
        {&smallPath, 640, 480, 16, 8},  // never scaled up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxW << "x" << c.boxH);
        std::unique_ptr<Bitmap> b(plat::LoadPictureForDisplay(c.path->c_str(), c.boxW, c.boxH));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->GetLastStatus(), Ok);
        EXPECT_EQ(b->GetWidth(), c.width);
        EXPECT_EQ(b->GetHeight(), c.height);
    }
    std::unique_ptr<Bitmap> scaled(plat::LoadPictureForDisplay(smallPath.c_str(), 8, 4));
    Color c;
    scaled->GetPixel(1, 1, &c);
    EXPECT_TRUE(Near(c.GetR(), 255) && Near(c.GetB(), 0));
    scaled->GetPixel(6, 1, &c);
    EXPECT_TRUE(Near(c.GetR(), 0) && Near(c.GetB(), 255));
    // No box, or a missing file, is a clear error.
    std::unique_ptr<Bitmap> none(plat::LoadPictureForDisplay(smallPath.c_str(), 0, 0));
    EXPECT_EQ(none->GetLastStatus(), InvalidParameter);
    std::unique_ptr<Bitmap> missing(plat::LoadPictureForDisplay(L"C:\\no\\such.jpg", 10, 10));
    EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
}

TEST_F(ImagingTest, GifFirstFrame) {
    // 1x1, colours black and white, index 0; the graphic control block's flag byte says
    // whether index 0 is transparent.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    Bitmap transparent(WriteFixture("t.gif", gif).c_str());
    ASSERT_EQ(transparent.GetLastStatus(), Ok);
    GUID raw;
    transparent.GetRawFormat(&raw);
    EXPECT_TRUE(raw == ImageFormatGIF);
    Color c;
    transparent.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetA(), 0);
    gif[22] = 0;  // not transparent
    Bitmap opaque(WriteFixture("o.gif", gif).c_str());
    ASSERT_EQ(opaque.GetLastStatus(), Ok);
    opaque.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF000000u);
    gif.resize(30);
    Bitmap cut(WriteFixture("cut.gif", gif).c_str());
    EXPECT_EQ(cut.GetLastStatus(), UnknownImageFormat);
}

TEST_F(ImagingTest, LockBitsLayoutsAndPixels) {
    Bitmap bitmap(3, 2, PixelFormat24bppRGB);
    ASSERT_EQ(bitmap.GetLastStatus(), Ok);
    ASSERT_EQ(bitmap.SetPixel(0, 0, Color(10, 20, 30)), Ok);
    ASSERT_EQ(bitmap.SetPixel(2, 1, Color(128, 200, 100, 50)), Ok);

    BitmapData data;
    ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(data.Width, 3u);
    EXPECT_EQ(data.Stride, 12);  // 9 bytes padded to 4
    auto* bytes = static_cast<BYTE*>(data.Scan0);
    EXPECT_EQ(bytes[0], 30);  // B, G, R
    EXPECT_EQ(bytes[1], 20);
    EXPECT_EQ(bytes[2], 10);
    BYTE* last = bytes + data.Stride + 6;
    EXPECT_EQ(last[2], 200);  // a format without alpha stored the colour opaque
    Color c;
    EXPECT_EQ(bitmap.GetPixel(0, 0, &c), WrongState);
    BitmapData second;
    EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
    bytes[data.Stride] = 255;  // pixel (0,1) blue
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    ASSERT_EQ(bitmap.GetPixel(0, 1, &c), Ok);
    EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
    ASSERT_EQ(bitmap.GetPixel(2, 1, &c), Ok);
    EXPECT_EQ(c.GetA(), 255);

    Rect part(1, 1, 2, 1);
    ASSERT_EQ(bitmap.LockBits(&part, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(data.Stride, 8);
    uint32_t px;
    std::memcpy(&px, static_cast<BYTE*>(data.Scan0) + 4, 4);
    EXPECT_EQ(px, Color(255, 200, 100, 50).GetValue());
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    Rect outside(2, 1, 2, 1);
    EXPECT_EQ(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
    EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data), InvalidParameter);
    EXPECT_EQ(bitmap.UnlockBits(&data), WrongState);
}

const ImageCodecInfo* EncoderFor(std::vector<uint8_t>& storage, const wchar_t* mime) {
    UINT count = 0, size = 0;
    GetImageEncodersSize(&count, &size);
    storage.resize(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(storage.data());
    if (GetImageEncoders(count, size, codecs) != Ok) return nullptr;
    for (UINT i = 0; i < count; ++i)
        if (wcscmp(codecs[i].MimeType, mime) == 0) return &codecs[i];
    return nullptr;
}

TEST_F(ImagingTest, SaveAndReloadThroughEncodersFoundByMimeType) {
    Bitmap source(5, 4, PixelFormat32bppARGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) source.SetPixel(x, y, Color(static_cast<BYTE>(x * 60), static_cast<BYTE>(x * 50), static_cast<BYTE>(y * 60), 90));

    std::vector<uint8_t> storage;
    const ImageCodecInfo* png = EncoderFor(storage, L"image/png");
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->Clsid == CLSID_EncoderPNG);
    std::wstring path = plat::ToWindowsPath(plat::SettingsPath("saved.png"));
    ASSERT_EQ(source.Save(path.c_str(), &png->Clsid), Ok);
    Bitmap reloaded(path.c_str());
    ASSERT_EQ(reloaded.GetLastStatus(), Ok);
    EXPECT_EQ(reloaded.GetPixelFormat(), PixelFormat32bppARGB);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            Color a, b;
            source.GetPixel(x, y, &a);
            reloaded.GetPixel(x, y, &b);
            EXPECT_EQ(a.GetValue(), b.GetValue()) << x << "," << y;
        }
    }

    // BMP through a stream, exact; JPEG with a quality parameter, close.
    std::vector<uint8_t> bmpStorage;
    const ImageCodecInfo* bmp = EncoderFor(bmpStorage, L"image/bmp");
    ASSERT_NE(bmp, nullptr);
    Bitmap opaque(3, 3, PixelFormat24bppRGB);
    opaque.SetPixel(1, 2, Color(1, 2, 3));
    CComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(nullptr, 0));
    ASSERT_EQ(opaque.Save(stream, &bmp->Clsid), Ok);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    Bitmap fromStream(stream);
    ASSERT_EQ(fromStream.GetLastStatus(), Ok);
    EXPECT_EQ(fromStream.GetPixelFormat(), PixelFormat24bppRGB);
    Color c;
    fromStream.GetPixel(1, 2, &c);
    EXPECT_EQ(c.GetValue(), 0xFF010203u);

    std::vector<uint8_t> jpegStorage;
    const ImageCodecInfo* jpeg = EncoderFor(jpegStorage, L"image/jpeg");
    ASSERT_NE(jpeg, nullptr);
    Bitmap flat(8, 8, PixelFormat24bppRGB);
    Graphics(&flat).Clear(Color(40, 160, 220));
    EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    ULONG quality = 90;
    params.Parameter[0].Value = &quality;
    std::wstring jpegPath = plat::ToWindowsPath(plat::SettingsPath("saved.jpg"));
    ASSERT_EQ(flat.Save(jpegPath.c_str(), &jpeg->Clsid, &params), Ok);
    Bitmap jpegBack(jpegPath.c_str());
    ASSERT_EQ(jpegBack.GetLastStatus(), Ok);
    jpegBack.GetPixel(4, 4, &c);
    EXPECT_TRUE(Near(c.GetR(), 40, 4) && Near(c.GetG(), 160, 4) && Near(c.GetB(), 220, 4));
    quality = 101;
    EXPECT_EQ(flat.Save(jpegPath.c_str(), &jpeg->Clsid, &params), InvalidParameter);
    GUID unknown = GUID_NULL;
    EXPECT_EQ(flat.Save(jpegPath.c_str(), &unknown), InvalidParameter);
    // The failed saves left the earlier file intact.
    Bitmap still(jpegPath.c_str());
    EXPECT_EQ(still.GetLastStatus(), Ok);
}

TEST_F(ImagingTest, RotateFlipAndThumbnail) {
    Bitmap bitmap(3, 2, PixelFormat32bppARGB);
    bitmap.SetPixel(0, 0, Color(255, 1, 0, 0));
    bitmap.SetPixel(2, 1, Color(255, 2, 0, 0));
    ASSERT_EQ(bitmap.RotateFlip(Rotate90FlipNone), Ok);
    ASSERT_EQ(bitmap.GetWidth(), 2u);
    ASSERT_EQ(bitmap.GetHeight(), 3u);
    Color c;
    bitmap.GetPixel(1, 0, &c);  // top-left went to the top-right
    EXPECT_EQ(c.GetR(), 1);
    bitmap.GetPixel(0, 2, &c);  // bottom-right went to the bottom-left
    EXPECT_EQ(c.GetR(), 2);
    ASSERT_EQ(bitmap.RotateFlip(RotateNoneFlipX), Ok);
    bitmap.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetR(), 1);
    EXPECT_EQ(bitmap.RotateFlip(static_cast<RotateFlipType>(9)), InvalidParameter);

    Bitmap wide(300, 150, PixelFormat24bppRGB);
    Image* thumb = wide.GetThumbnailImage(0, 0);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetWidth(), 120u);
    EXPECT_EQ(thumb->GetHeight(), 60u);
    delete thumb;
    thumb = wide.GetThumbnailImage(40, 30);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetWidth(), 40u);
    delete thumb;
}

// A 2x2 24-bit bottom-up DIB: the first row in memory is the bottom of the picture.
struct TinyDib {
    BITMAPINFOHEADER header{};
    BYTE bits[16] = {};
    TinyDib() {
        header.biSize = sizeof(header);
        header.biWidth = 2;
        header.biHeight = 2;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        // Bottom row: red, green. Top row: blue, white. Rows are padded to 8 bytes.
        const BYTE bottom[] = {0, 0, 255, 0, 255, 0, 0, 0};
        const BYTE top[] = {255, 0, 0, 255, 255, 255, 0, 0};
        std::memcpy(bits, bottom, 8);
        std::memcpy(bits + 8, top, 8);
    }
};

struct TestSurface {
    std::vector<uint32_t> pixels;
    plat::Surface32 surface;
    TestSurface(int w, int h) : pixels(static_cast<size_t>(w) * h, 0xFF000000u) {
        surface.width = w;
        surface.height = h;
        surface.stride = w * 4;
        surface.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * surface.width + x]; }
};

TEST(DrawDib, BottomUpDibOntoSurface) {
    TinyDib dib;
    TestSurface target(6, 6);
    HDRAWDIB hdd = DrawDibOpen();
    ASSERT_NE(hdd, nullptr);
    ASSERT_TRUE(DrawDibDrawSurface(hdd, target.surface, 1, 1, -1, -1, &dib.header, dib.bits, 0, 0, -1, -1, 0));
    EXPECT_EQ(target.At(1, 1), 0xFF0000FFu);  // blue, top-left
    EXPECT_EQ(target.At(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(target.At(1, 2), 0xFFFF0000u);  // red, bottom-left
    EXPECT_EQ(target.At(2, 2), 0xFF00FF00u);
    EXPECT_EQ(target.At(0, 0), 0xFF000000u);  // untouched
    EXPECT_EQ(target.At(3, 3), 0xFF000000u);

    // Stretched twice without halftone: each pixel becomes a 2x2 block.
    TestSurface big(4, 4);
    ASSERT_TRUE(DrawDibDrawSurface(hdd, big.surface, 0, 0, 4, 4, &dib.header, dib.bits, 0, 0, 2, 2, 0));
    EXPECT_EQ(big.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(big.At(3, 3), 0xFF00FF00u);
    // With halftone the edges blend.
    ASSERT_TRUE(DrawDibDrawSurface(hdd, big.surface, 0, 0, 4, 4, &dib.header, dib.bits, 0, 0, 2, 2, DDF_HALFTONE));
    EXPECT_NE(big.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(big.At(0, 0), 0xFF0000FFu);

    // The same picture top-down, and drawn partly outside the surface.
    dib.header.biHeight = -2;
    TestSurface edge(2, 2);
    ASSERT_TRUE(DrawDibDrawSurface(hdd, edge.surface, -1, -1, 2, 2, &dib.header, dib.bits, 0, 0, 2, 2, 0));
    EXPECT_EQ(edge.At(0, 0), 0xFFFFFFFFu);  // read top-down, the second memory row (white) is the bottom

    dib.header.biBitCount = 16;
    EXPECT_FALSE(DrawDibDrawSurface(hdd, edge.surface, 0, 0, 2, 2, &dib.header, dib.bits, 0, 0, 2, 2, 0));
    // Without a window layer no DC has a surface.
    EXPECT_FALSE(DrawDibDraw(hdd, reinterpret_cast<HDC>(1), 0, 0, 2, 2, &dib.header, dib.bits, 0, 0, 2, 2, 0));
    EXPECT_EQ(DrawDibRealize(hdd, nullptr, TRUE), 0u);
    EXPECT_TRUE(DrawDibClose(hdd));
    EXPECT_FALSE(DrawDibClose(hdd));
}

TEST_F(ImagingTest, GraphicsDrawsWithInterpolationAndBlending) {
    Bitmap checker(2, 1, PixelFormat32bppARGB);
    checker.SetPixel(0, 0, Color(255, 255, 0, 0));
    checker.SetPixel(1, 0, Color(128, 0, 0, 255));
    TestSurface target(4, 2);
    Graphics g(target.surface);
    ASSERT_EQ(g.GetLastStatus(), Ok);
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    ASSERT_EQ(g.DrawImage(&checker, 0, 0, 4, 2), Ok);
    EXPECT_EQ(target.At(1, 1), 0xFFFF0000u);
    // Half-transparent blue over black.
    EXPECT_EQ(target.At(3, 0) & 0x00FFFFFFu, 0x00000080u);

    g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
    Graphics clear(target.surface);
    clear.Clear(Color(0, 0, 0));
    ASSERT_EQ(g.DrawImage(&checker, 0, 0, 4, 2), Ok);
    EXPECT_EQ(target.At(0, 0), 0xFFFF0000u);
    EXPECT_GT((target.At(1, 0) >> 16) & 0xFF, (target.At(2, 0) >> 16) & 0xFF);  // fades to the right

    // Drawing onto a bitmap, which then saves what was drawn.
    Bitmap canvas(4, 4, PixelFormat24bppRGB);
    Graphics onCanvas(&canvas);
    ASSERT_EQ(onCanvas.DrawImage(&checker, Rect(0, 0, 2, 1), 0, 0, 1, 1, UnitPixel), Ok);
    Color c;
    canvas.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    EXPECT_EQ(onCanvas.DrawImage(&canvas, 0, 0), InvalidParameter);
    EXPECT_EQ(onCanvas.DrawImage(nullptr, 0, 0), InvalidParameter);
}

}  // namespace
