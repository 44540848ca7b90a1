#include "app/pictures/dib/dib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/comserver/vlmediadet.h"
#include "platform/base/text.h"
#include "platform/imaging/gdiplus.h"
#include "platform/media/strmif.h"

namespace {

std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pixel (x, y) counted from the top-left corner.
DWORD At(const CDIB& d, int x, int y) { return d.GetPixel(x, d.GetHeight() - 1 - y); }
void Set(CDIB& d, int x, int y, DWORD v) {
    BYTE* p = d.GetBits() + (static_cast<size_t>(d.GetHeight() - 1 - y) * d.GetWidth() + x) * 4;
    std::memcpy(p, &v, 4);
}
// A picture whose pixel (x, y) (top-down) holds blue x, green y, red 7, fourth byte 9.
void Coordinates(CDIB& d, int w, int h) {
    d.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Set(d, x, y, 0x09070000u | (y << 8) | x);
}

TEST(DibTest, EmptyAndFilledPictures) {
    CDIB d;
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetWidth(), -1);
    EXPECT_EQ(d.GetHeight(), -1);
    ASSERT_TRUE(d.CreateFilled(3, 2, 0x44332211));  // red 11, green 22, blue 33, fourth 44
    EXPECT_TRUE(d.IsValid());
    const BYTE* h = reinterpret_cast<const BYTE*>(d.GetHeader());
    EXPECT_EQ(d.GetBits(), h + 40);
    EXPECT_EQ(d.GetHeader()->biSizeImage, 3u * 4 * 2);
    EXPECT_EQ(d.GetHeader()->biBitCount, 32);
    for (int i = 0; i < 6; ++i) {
        const BYTE* p = d.GetBits() + i * 4;
        EXPECT_EQ(p[0], 0x33);
        EXPECT_EQ(p[1], 0x22);
        EXPECT_EQ(p[2], 0x11);
        EXPECT_EQ(p[3], 0x44);
    }
    BYTE b = 0, g = 0, r = 0;
    EXPECT_EQ(d.GetPixel(2, 1, &b, &g, &r), 0x44112233u);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(d.GetPixel(3, 0), 0u);  // outside
    d.Free();
    EXPECT_FALSE(d.IsValid());
    EXPECT_FALSE(d.Create(0, 5));
}

TEST(DibTest, PasteCutsAtEveryEdge) {
    CDIB src, dst;
    Coordinates(src, 100, 50);
    dst.CreateFilled(60, 40, 0xFF000000);
    dst.Paste(&src, nullptr, -10, -5);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(At(dst, x, y), 0x00070000u | ((y + 5) << 8) | (x + 10)) << x << "," << y;
    // Placed towards the bottom right only the overlap changes.
    CDIB small;
    Coordinates(small, 10, 10);
    dst.CreateFilled(20, 20, 0x01010101);
    dst.Paste(&small, nullptr, 15, 12);
    EXPECT_EQ(At(dst, 14, 12), 0x01010101u);
    EXPECT_EQ(At(dst, 15, 12), 0x00070000u);
    EXPECT_EQ(At(dst, 19, 19), 0x00070000u | (7 << 8) | 4);
    dst.Paste(nullptr, nullptr, 0, 0);  // nothing
    // Positions at the ends of the int range (a caption placed by a damaged file) paste nothing.
    const int far[][2] = {{INT_MIN, 0}, {INT_MAX, 0}, {0, INT_MIN}, {0, INT_MAX}, {INT_MIN + 73, INT_MAX - 5}};
    for (const auto& at : far) {
        dst.CreateFilled(20, 20, 0x01010101);
        dst.Paste(&small, &small, at[0], at[1]);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(At(dst, x, y), 0x01010101u) << at[0] << "," << at[1];
    }
}

TEST(DibTest, PasteBlendsThroughTheMaskChannels) {
    struct Case {
        DWORD mask;  // COLORREF: red in the low byte
        BYTE b, g, r;
    };
    // Source 200, 100, 50 (b, g, r); destination 10, 20, 30.
    const Case cases[] = {
        {0x0080FF00, (200 * 128 + 127 * 10) / 256, 100 * 255 / 256, 30 * 255 / 256},  // blue 128 green 255 red 0
        {0x00FFFFFF, 200, 100, 50},
        {0x00000000, 10, 20, 30},
        {0x00404040, (200 * 64 + 191 * 10) / 256, (100 * 64 + 191 * 20) / 256, (50 * 64 + 191 * 30) / 256},
    };
    for (const Case& c : cases) {
        CDIB src, dst, mask;
        src.CreateFilled(2, 2, 0x00C86432);
        dst.CreateFilled(2, 2, 0x550A141E);
        mask.CreateFilled(2, 2, c.mask);
        dst.Paste(&src, &mask, 0, 0);
        BYTE b, g, r;
        const DWORD v = dst.GetPixel(0, 0, &b, &g, &r);
        EXPECT_EQ(b, c.b) << std::hex << c.mask;
        EXPECT_EQ(g, c.g) << std::hex << c.mask;
        EXPECT_EQ(r, c.r) << std::hex << c.mask;
        EXPECT_EQ(v >> 24, c.mask == 0 ? 0x55u : 0u);
    }
    // A mask smaller than the source: the part outside it is left alone.
    CDIB src, dst, mask;
    src.CreateFilled(4, 4, 0x00FFFFFF);
    dst.CreateFilled(4, 4, 0x00000000);
    mask.CreateFilled(2, 3, 0x00FFFFFF);
    dst.Paste(&src, &mask, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(dst, x, y), (x < 2 && y < 3) ? 0x00FFFFFFu : 0u) << x << "," << y;
}

TEST(DibTest, BlurKernels) {
    struct Case {
        int kind, side, sum, centre, corner;
        std::vector<int> firstRow, middleRow;
    };
    const Case cases[] = {
        {0, 5, 2271, 255, 0, {0, 84, 84, 84, 0}, {84, 168, 255, 168, 84}},
        {1, 11, 9687, 255, 3, {3, 3, 3, 45, 45, 45, 45, 45, 3, 3, 3}, {45, 87, 129, 171, 213, 255, 213, 171, 129, 87, 45}},
        {7, 11, 9687, 255, 3, {}, {}},
        {2, 21, 27795, 255, 0, {0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0},
         {5, 30, 55, 80, 105, 130, 155, 180, 205, 230, 255, 230, 205, 180, 155, 130, 105, 80, 55, 30, 5}},
    };
    for (const Case& c : cases) {
        int side = 0;
        const int* k = CDIB::BlurKernel(c.kind, &side);
        ASSERT_EQ(side, c.side);
        int sum = 0;
        for (int i = 0; i < side * side; ++i) sum += k[i];
        EXPECT_EQ(sum, c.sum) << c.kind;
        EXPECT_EQ(k[side * side / 2], c.centre);
        EXPECT_EQ(k[0], c.corner);
        if (!c.firstRow.empty()) {
            EXPECT_EQ(std::vector<int>(k, k + side), c.firstRow) << c.kind;
            EXPECT_EQ(std::vector<int>(k + side * (side / 2), k + side * (side / 2 + 1)), c.middleRow) << c.kind;
        }
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                EXPECT_EQ(k[y * side + x], k[x * side + y]);
                EXPECT_EQ(k[y * side + x], k[(side - 1 - y) * side + (side - 1 - x)]);
            }
    }
}

TEST(DibTest, BlurReadsBlueOnlyAndBlackensTheEdges) {
    CDIB d;
    d.CreateFilled(9, 7, 0x7700FF64);  // blue 0, green 255, red 100 ... except one plane below
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) d.GetBits()[(y * 9 + x) * 4] = 200;  // blue 200 everywhere
    d.Blur(0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 2 && y <= 4;
            const DWORD grey = inside ? 200 : 0;
            EXPECT_EQ(d.GetPixel(x, y), 0x77000000u | grey << 16 | grey << 8 | grey) << x << "," << y;
        }
    // One bright pixel spreads with the kernel's weights.
    d.Create(5, 5);
    d.GetBits()[(2 * 5 + 2) * 4] = 255;
    CDIB big;
    big.Create(9, 9);
    big.Paste(&d, nullptr, 2, 2);
    big.Blur(0);
    EXPECT_EQ(big.GetPixel(4, 4) & 0xFF, 255u * 255 / 2271);
    EXPECT_EQ(big.GetPixel(3, 4) & 0xFF, 255u * 168 / 2271);
    // Smaller than the kernel: all black.
    CDIB small;
    small.CreateFilled(10, 10, 0x00FFFFFF);
    small.Blur(1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(small.GetPixel(i % 10, i / 10), 0u);
}

TEST(DibTest, GetPixelBilinear) {
    CDIB d;
    d.Create(2, 2);
    // Stored row 0: 0, 100; row 1: 200, 50 (every byte of a pixel the same).
    const BYTE values[4] = {0, 100, 200, 50};
    for (int i = 0; i < 4; ++i) std::memset(d.GetBits() + i * 4, values[i], 4);
    struct Case {
        double x, y;
        DWORD byte;
    };
    const Case cases[] = {
        {0, 0, 0},        {1, 0, 100},      {0, 1, 200},
        {0.5, 0, 50},     {0, 0.5, 100},    {0.5, 0.5, 87},  // 0 + .25*(50+0-100-200) + .5*200 + .5*100
        {1.5, 0, 150},    // past the row's end the next pixel in the block: 100 + .5*(200-100)
        {1.5, 1.5, 50},   // the last pixel: every neighbour falls back to it
        {-0.1, 0, 0},     {2, 0, 0},        {0, 2, 0},
    };
    for (const Case& c : cases) {
        BYTE b = 1, g = 1, r = 1;
        const DWORD v = d.GetPixelBilinear(c.x, c.y, &b, &g, &r);
        EXPECT_EQ(v, c.byte * 0x01010101u) << c.x << "," << c.y;
        if (v) {
            EXPECT_EQ(b, c.byte);
        }
    }
}

TEST(DibTest, SaveBmpWritesTheHeaderAndPixelsAsTheyAre) {
    CDIB d;
    Coordinates(d, 5, 3);
    const std::string path = Root() + "/save32.bmp";
    ASSERT_TRUE(d.SaveBMP(W(path).c_str()));
    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 54u + 5 * 3 * 4);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    DWORD size, offset;
    std::memcpy(&size, &bytes[2], 4);
    std::memcpy(&offset, &bytes[10], 4);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(0, std::memcmp(&bytes[14], d.GetHeader(), 40));
    EXPECT_EQ(0, std::memcmp(&bytes[54], d.GetBits(), 60));
    CDIB back;
    ASSERT_TRUE(back.Load(W(path).c_str()));
    ASSERT_EQ(back.GetWidth(), 5);
    EXPECT_EQ(0, std::memcmp(back.GetBits(), d.GetBits(), 60));

    const std::string path24 = Root() + "/save24.bmp";
    ASSERT_TRUE(d.SaveBMP24(W(path24).c_str()));
    const auto b24 = ReadAll(path24);
    ASSERT_EQ(b24.size(), 54u + 16 * 3);
    std::memcpy(&size, &b24[2], 4);
    EXPECT_EQ(size, b24.size());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(b24[54 + row * 16 + 15], 0) << row;  // padding
        EXPECT_EQ(b24[54 + row * 16 + 3 * 4], 4);       // blue of column 4
    }
    CDIB back24;
    ASSERT_TRUE(back24.Load(W(path24).c_str()));
    EXPECT_EQ(At(back24, 4, 2), 0x00070204u);  // fourth byte 0 after the 24-bit conversion

    EXPECT_FALSE(d.SaveBMP(nullptr));
    EXPECT_FALSE(CDIB().SaveBMP(W(path).c_str()));
    EXPECT_FALSE(d.SaveBMP(W(Root() + "/no/such/folder/x.bmp").c_str()));
}

// A 2 × 2 24-bit file image; `mutate` damages it.
std::vector<unsigned char> SmallBmp() {
    std::vector<unsigned char> f(54 + 16, 0);
    f[0] = 'B';
    f[1] = 'M';
    const DWORD size = 70, offset = 54, hsize = 40, w = 2, h = 2, planesBits = 1 | (24 << 16);
    std::memcpy(&f[2], &size, 4);
    std::memcpy(&f[10], &offset, 4);
    std::memcpy(&f[14], &hsize, 4);
    std::memcpy(&f[18], &w, 4);
    std::memcpy(&f[22], &h, 4);
    std::memcpy(&f[26], &planesBits, 4);
    for (int i = 0; i < 16; ++i) f[54 + i] = static_cast<unsigned char>(i + 1);
    return f;
}
void Put(std::vector<unsigned char>& f, size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); }

TEST(DibTest, LoadChecksSignatureExtensionAndHeaders) {
    struct Case {
        const char* what;
        void (*mutate)(std::vector<unsigned char>&);
    };
    const Case damaged[] = {
        {"signature", [](auto& f) { f[0] = 'X'; }},
        {"cut inside the file header", [](auto& f) { f.resize(10); }},
        {"cut inside the info header", [](auto& f) { f.resize(40); }},
        {"pixels cut short", [](auto& f) { f.resize(60); }},
        {"size field beyond the file", [](auto& f) { Put(f, 2, 0x7FFFFFFF); f.resize(60); }},
        {"header size beyond the file", [](auto& f) { Put(f, 14, 5000); }},
        {"header size too small", [](auto& f) { Put(f, 14, 12); }},
        {"zero width", [](auto& f) { Put(f, 18, 0); }},
        {"negative width", [](auto& f) { Put(f, 18, static_cast<DWORD>(-2)); }},
        {"huge height", [](auto& f) { Put(f, 22, 0x40000000); }},
        {"most negative height", [](auto& f) { Put(f, 22, 0x80000000u); }},
        {"huge width", [](auto& f) { Put(f, 18, 0x20000000); }},
        {"colour count over 256", [](auto& f) { f[28] = 8; Put(f, 46, 300); }},
        {"colour table past the end", [](auto& f) { f[28] = 8; Put(f, 46, 0); }},
        // Depths whose pixels are not converted still declare rows the file must hold.
        {"1-bit rows missing", [](auto& f) { f[28] = 1; Put(f, 18, 64); Put(f, 22, 64); }},
        {"4-bit rows missing", [](auto& f) { f[28] = 4; Put(f, 18, 64); Put(f, 22, 64); }},
        {"depth 0 of a large picture", [](auto& f) { f[28] = 0; Put(f, 18, 1024); Put(f, 22, 1024); }},
    };
    for (const Case& c : damaged) {
        auto f = SmallBmp();
        c.mutate(f);
        const std::string path = Root() + "/damaged.bmp";
        WriteAll(path, f);
        CDIB d;
        d.CreateFilled(3, 3, 0x00ABCDEF);
        EXPECT_FALSE(d.Load(W(path).c_str())) << c.what;
        ASSERT_EQ(d.GetWidth(), 3) << c.what;
        EXPECT_EQ(d.GetPixel(1, 1), 0x00EFCDABu) << c.what;
    }
    // "MB" and an extension in capitals; ".tmp" read as BMP too.
    auto f = SmallBmp();
    f[0] = 'M';
    f[1] = 'B';
    for (const char* name : {"/REVERSED.BMP", "/work.tmp"}) {
        WriteAll(Root() + name, f);
        CDIB d;
        ASSERT_TRUE(d.Load(W(Root() + name).c_str())) << name;
        EXPECT_EQ(d.GetPixel(0, 0), 0x00030201u);
        EXPECT_EQ(d.GetPixel(1, 1), 0x000E0D0Cu);
    }
    // Top-down rows are turned over.
    f = SmallBmp();
    Put(f, 22, static_cast<DWORD>(-2));
    WriteAll(Root() + "/topdown.bmp", f);
    CDIB d;
    ASSERT_TRUE(d.Load(W(Root() + "/topdown.bmp").c_str()));
    EXPECT_EQ(d.GetPixel(0, 1), 0x00030201u);
    EXPECT_EQ(d.GetPixel(0, 0), 0x000B0A09u);
    // A missing file leaves the picture; an empty path frees it.
    EXPECT_FALSE(d.Load(W(Root() + "/missing.bmp").c_str()));
    EXPECT_TRUE(d.IsValid());
    EXPECT_FALSE(d.Load(L""));
    EXPECT_FALSE(d.IsValid());
    EXPECT_FALSE(d.LoadFromResource(1));  // no such bitmap
}

TEST(DibTest, PackedDibDepths) {
    // 2 × 1 pictures of each depth, rows padded to 4 bytes.
    struct Case {
        int bits;
        std::vector<unsigned char> table, pixels;
        DWORD first, second;
    };
    const Case cases[] = {
        {8, {1, 2, 3, 0, 40, 50, 60, 0}, {1, 0, 0, 0}, 0x003C3228, 0x00030201},
        {16, {}, {0x1F, 0x00, 0x00, 0x7C}, 0x000000F8, 0x00F80000},  // 5-5-5: blue, then red
        {24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, 0x00030201, 0x00060504},
        {32, {}, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x08070605},
        {4, {}, {0x12, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> dib(40);
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = 2;
        h.biHeight = 1;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(c.bits);
        h.biClrUsed = static_cast<DWORD>(c.table.size() / 4);
        std::memcpy(dib.data(), &h, 40);
        dib.insert(dib.end(), c.table.begin(), c.table.end());
        dib.insert(dib.end(), c.pixels.begin(), c.pixels.end());
        CDIB d;
        ASSERT_TRUE(d.CreateFromPackedDIB(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()))) << c.bits;
        EXPECT_EQ(d.GetPixel(0, 0), c.first) << c.bits;
        EXPECT_EQ(d.GetPixel(1, 0), c.second) << c.bits;
    }
}

// The strong channel of a pure colour: 'r', 'g', 'b', or '?' (stretching may lose a level).
char Hue(const CDIB& d, int x, int y) {
    BYTE b, g, r;
    d.GetPixel(x, d.GetHeight() - 1 - y, &b, &g, &r);
    const int bits = (r > 200) << 2 | (g > 200) << 1 | (b > 200);
    return bits == 4 ? 'r' : bits == 2 ? 'g' : bits == 1 ? 'b' : '?';
}

TEST(DibTest, ResizeFitFillCropAndCanvas) {
    CDIB d;
    d.CreateFilled(8, 4, 0x00204060);
    d.Resize(16, 6);
    ASSERT_EQ(d.GetWidth(), 16);
    ASSERT_EQ(d.GetHeight(), 6);
    EXPECT_EQ(d.GetHeader()->biSizeImage, 16u * 6 * 4);
    for (int i = 0; i < 16 * 6; ++i) {
        BYTE b, g, r;
        d.GetPixel(i % 16, i / 16, &b, &g, &r);
        ASSERT_NEAR(b, 0x20, 1) << i;  // the stretcher may lose one level
        ASSERT_NEAR(g, 0x40, 1) << i;
        ASSERT_NEAR(r, 0x60, 1) << i;
    }

    // A 200 × 100 picture, left half red and right half blue, fitted into 100 × 100: bars of
    // the background above and below, the picture squeezed to 100 × 50 between them.
    CDIB src;
    src.CreateFilled(200, 100, 0x000000FF);
    CDIB right;
    right.CreateFilled(100, 100, 0x00FF0000);
    src.Paste(&right, nullptr, 100, 0);
    CDIB fit;
    src.CopyTo(&fit);
    fit.FitInto(100, 100, 0x0000FF00);
    EXPECT_EQ(Hue(fit, 50, 10), 'g');
    EXPECT_EQ(Hue(fit, 50, 90), 'g');
    EXPECT_EQ(Hue(fit, 10, 50), 'r');
    EXPECT_EQ(Hue(fit, 90, 50), 'b');
    EXPECT_EQ(Hue(fit, 10, 25), 'r');  // first row of the picture
    EXPECT_EQ(Hue(fit, 10, 24), 'g');

    // Filled: the picture covers 100 × 100, the middle half kept.
    CDIB fill;
    src.CopyTo(&fill);
    fill.FillInto(100, 100);
    ASSERT_EQ(fill.GetWidth(), 100);
    EXPECT_EQ(Hue(fill, 5, 5), 'r');
    EXPECT_EQ(Hue(fill, 95, 95), 'b');

    // Crop takes the middle rows, whatever `top` says.
    CDIB c;
    Coordinates(c, 6, 6);
    c.Crop(1, 0, 4, 2);
    ASSERT_EQ(c.GetWidth(), 3);
    ASSERT_EQ(c.GetHeight(), 2);
    EXPECT_EQ(At(c, 0, 0), 0x09070000u | (2 << 8) | 1);
    EXPECT_EQ(At(c, 2, 1), 0x09070000u | (3 << 8) | 3);
    c.Crop(0, 0, 10, 1);  // wider than the picture: nothing happens
    EXPECT_EQ(c.GetWidth(), 3);

    // Canvas: halves towards negative infinity.
    CDIB k;
    Coordinates(k, 3, 3);
    k.ResizeCanvas(6, 6);
    EXPECT_EQ(At(k, 1, 1), 0x00070000u);
    EXPECT_EQ(At(k, 0, 0), 0u);
    k.ResizeCanvas(2, 2);  // (2 − 6) / 2 = −2
    EXPECT_EQ(At(k, 0, 0), 0x00070101u);
    Coordinates(k, 4, 4);
    k.ResizeCanvas(1, 1);  // (1 − 4) ÷ 2 = −2 (not −1)
    EXPECT_EQ(At(k, 0, 0), 0x00070202u);
}

LOGFONTW Font(int height) {
    LOGFONTW f{};
    f.lfHeight = -height;
    f.lfWeight = 700;
    std::wcscpy(f.lfFaceName, L"Arial");
    return f;
}

// Left and right edges of the lit pixels in the top-down rows [y0, y1).
std::pair<int, int> LitColumns(const CDIB& d, int y0, int y1) {
    int left = d.GetWidth(), right = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < d.GetWidth(); ++x)
            if (At(d, x, y) & 0xFF) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST(DibTest, RenderTextAlignsLinesAndDrawsAShadow) {
    CDIB line;
    ASSERT_TRUE(line.RenderTextLine(L"Menu", Font(24)));
    ASSERT_GT(line.GetWidth(), 20);
    int lit = 0, full = 0;
    for (int i = 0; i < line.GetWidth() * line.GetHeight(); ++i) {
        const DWORD v = line.GetBits()[i * 4] | 0u;
        const BYTE* p = line.GetBits() + i * 4;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]);
        lit += v != 0;
        full += v == 255;
        EXPECT_TRUE(v == 255 || v % 4 == 0);
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(lit, full);

    const wchar_t* text = L"Wide first line\r\nab";
    int lefts[3], rights[3];
    int width = 0;
    for (int a = 0; a < 3; ++a) {
        CDIB d, shadow;
        ASSERT_TRUE(d.RenderText(text, Font(20), a, &shadow));
        width = d.GetWidth();
        EXPECT_EQ(shadow.GetWidth(), width);
        const auto second = LitColumns(d, d.GetHeight() / 2, d.GetHeight());
        lefts[a] = second.first;
        rights[a] = second.second;
        int shadowLit = 0;
        for (int i = 0; i < width * shadow.GetHeight(); ++i) shadowLit += shadow.GetBits()[i * 4] != 0;
        EXPECT_GT(shadowLit, 0);
    }
    EXPECT_LT(lefts[0], width / 4);
    EXPECT_GT(lefts[1], width / 4);
    EXPECT_LT(rights[1], width * 3 / 4);
    EXPECT_GT(rights[2], width * 3 / 4);
    CDIB bad;
    EXPECT_FALSE(bad.RenderText(L"x", Font(20), 3, nullptr));
}

TEST(DibTest, GdiBitmapAndDrawing) {
    EXPECT_EQ(CDIB::CreateHBITMAP(nullptr), nullptr);
    EXPECT_EQ(CDIB().CreateHBITMAP(), nullptr);
    CDIB d;
    Coordinates(d, 4, 3);
    HBITMAP bitmap = d.CreateHBITMAP();
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, 32);
    ASSERT_NE(info.bmBits, nullptr);
    EXPECT_EQ(0, std::memcmp(info.bmBits, d.GetBits(), 4 * 3 * 4));

    // Drawn 1:1 into a memory DC holding a 32-bit DIB section: the same pixels.
    CDIB target;
    target.Create(4, 3);
    void* bits = nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader = *target.GetHeader();
    HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    d.Draw(dc, 0, 0, 4, 3, 0, 0, 4, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<const DWORD*>(bits)[i] & 0xFFFFFF, d.GetPixel(i % 4, i / 4) & 0xFFFFFF) << i;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
    DeleteObject(bitmap);
}

// A stand-in media detector: one audio stream, then a 4 × 2 video stream whose frames are
// 24-bit DIBs with the time in the blue byte.
struct FakeDetector final : IVlMediaDet {
    virtual ~FakeDetector() = default;
    static inline int created = 0, mainConcept = -1, nullSizeCalls = 0;
    static inline double lastTime = -1;
    static inline bool hasVideo = true;
    // The frame size the video stream declares, and the block size asked for it (0: the
    // 4 × 2 frame's own); only the 4 × 2 frame is ever delivered.
    static inline long width = 4, height = 2, declared = 0;
    long refs = 1, stream = -1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const long left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_FrameRate(double*) override { return E_NOTIMPL; }
    HRESULT get_OutputStreams(long* n) override {
        *n = hasVideo ? 2 : 1;
        return S_OK;
    }
    HRESULT get_StreamLength(double*) override { return E_NOTIMPL; }
    HRESULT GetBitmapBits(double t, long* size, unsigned char* buffer, long w, long h) override {
        if (w != width || h != height) return E_INVALIDARG;
        const long need = 40 + 12 * 2;
        if (!buffer) {
            ++nullSizeCalls;
            *size = declared ? declared : need;
            return S_OK;
        }
        if (w != 4 || h != 2) return E_FAIL;
        lastTime = t;
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = 4;
        hd.biHeight = 2;
        hd.biPlanes = 1;
        hd.biBitCount = 24;
        std::memcpy(buffer, &hd, 40);
        for (int i = 0; i < 24; ++i) buffer[40 + i] = static_cast<unsigned char>(i % 3 == 0 ? t * 10 : i);
        return S_OK;
    }
    HRESULT put_CurrentStream(long s) override {
        stream = s;
        return S_OK;
    }
    HRESULT put_Filename(BSTR) override { return S_OK; }
    HRESULT get_StreamMediaType(unsigned char* p) override {
        auto* mt = reinterpret_cast<AM_MEDIA_TYPE*>(p);
        *mt = AM_MEDIA_TYPE{};
        if (stream == 0) {
            mt->majortype = MEDIATYPE_Audio;
            return S_OK;
        }
        mt->majortype = MEDIATYPE_Video;
        mt->formattype = FORMAT_VideoInfo;
        mt->cbFormat = sizeof(VIDEOINFOHEADER);
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        VIDEOINFOHEADER vih{};
        vih.bmiHeader.biWidth = width;
        vih.bmiHeader.biHeight = -height;
        std::memcpy(mt->pbFormat, &vih, sizeof(vih));
        return S_OK;
    }
    HRESULT get_StreamType(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetCallback(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetMainConceptFlag(long f) override {
        mainConcept = f;
        return S_OK;
    }
    HRESULT SetSubtype(unsigned char*) override { return E_NOTIMPL; }
    HRESULT SetKeyFrameSeeking(long) override { return E_NOTIMPL; }
    HRESULT GetSampleGrabber(ISampleGrabber**) override { return E_NOTIMPL; }
};

HRESULT MakeFake(IVlMediaDet** det) {
    ++FakeDetector::created;
    *det = new FakeDetector;
    return S_OK;
}

TEST(DibTest, FrameThroughTheMediaDetector) {
    auto old = CDIB::SetDetectorFactory(MakeFake);
    CDIB d;
    ASSERT_TRUE(d.LoadImageOrFrame(L"/videos/clip.mpg", 2.5));
    EXPECT_EQ(FakeDetector::mainConcept, 1);
    EXPECT_EQ(FakeDetector::nullSizeCalls, 1);
    EXPECT_DOUBLE_EQ(FakeDetector::lastTime, 2.5);
    ASSERT_EQ(d.GetWidth(), 4);
    ASSERT_EQ(d.GetHeight(), 2);
    EXPECT_EQ(d.GetPixel(0, 0), 0x00020119u);
    // Load sends other extensions the same way at time 0.
    ASSERT_TRUE(d.Load(L"/videos/clip.vob"));
    EXPECT_DOUBLE_EQ(FakeDetector::lastTime, 0.0);
    // Without a video stream: FALSE.
    FakeDetector::hasVideo = false;
    EXPECT_FALSE(d.LoadImageOrFrame(L"/videos/song.mp2", 0));
    FakeDetector::hasVideo = true;
    CDIB::SetDetectorFactory(old);
}

// Frame sizes that only a header declares (a 47-byte video header of 16000 × 16000, a
// detector asking for an absurd block) are refused before any block is made for them, and
// never through an exception. Where the address space can be limited (not under the address
// sanitizer), each is loaded in a child allowed 256 MB more than this process has.
TEST(DibTest, DeclaredFrameSizesAreBoundedBeforeTheFrame) {
    auto old = CDIB::SetDetectorFactory(MakeFake);
    struct Case {
        const char* what;
        long width, height, declared;
    } cases[] = {
        {"16000 x 16000 with a 24-bit frame's block", 16000, 16000, 40 + 16000L * 16000 * 3},
        {"32768 x 32768 with a block past any allocation", 32768, 32768, LONG_MAX},
        {"4 x 2 with a block past any allocation", 4, 2, LONG_MAX},
        {"wider than a picture may be", 40000, 1, 40 + 120000},
    };
    auto load = [] {
        CDIB d;
        d.CreateFilled(3, 3, 0x00ABCDEF);
        const bool loaded = d.LoadImageOrFrame(L"/videos/clip.mpg", 0);
        return !loaded && d.GetWidth() == 3 && d.GetPixel(1, 1) == 0x00EFCDABu;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDetector::width = c.width;
        FakeDetector::height = c.height;
        FakeDetector::declared = c.declared;
#if !defined(__SANITIZE_ADDRESS__)
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256ull << 20);
        const pid_t child = fork();
        if (child == 0) {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_AS, &r);
            // An exception (an allocation refused) ends the child, not the test run in it.
            int code = 2;
            try {
                code = load() ? 0 : 1;
            } catch (...) {
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the loader died within 256 MB";
        EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
        EXPECT_TRUE(load());
    }
    FakeDetector::width = 4;
    FakeDetector::height = 2;
    FakeDetector::declared = 0;
    CDIB::SetDetectorFactory(old);
}

// A PNG goes to the media detector, which decodes the whole picture to learn its size (a
// 1 MB file of 5600 x 5600 took seconds there before its size was refused): a PNG whose
// header declares a size the frame path refuses is refused before any detector is made.
// One the frame path takes still goes to the detector, and so does a file named .png that
// is not a PNG.
TEST(DibTest, PngHeaderOverTheFrameBudgetIsRefusedBeforeTheDetector) {
    auto old = CDIB::SetDetectorFactory(MakeFake);
    auto png = [](uint32_t width, uint32_t height) {
        std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (uint32_t v : {width, height})
            f.insert(f.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        f.insert(f.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool detector;
    } cases[] = {
        {"5600 x 5600", png(5600, 5600), false},
        {"40000 x 1", png(40000, 1), false},
        {"0 x 0", png(0, 0), false},
        {"4 x 2", png(4, 2), true},
        {"not a PNG", {'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '1', '6', '0', '0', '0'}, true},
    };
    const std::string path = Root() + "/header.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, c.bytes);
        const int before = FakeDetector::created;
        CDIB d;
        d.CreateFilled(3, 3, 0x00ABCDEF);
        EXPECT_EQ(d.Load(W(path).c_str()), c.detector);  // the fake delivers its 4 x 2 frame
        EXPECT_EQ(FakeDetector::created - before, c.detector ? 1 : 0);
        if (!c.detector) {
            EXPECT_EQ(d.GetPixel(1, 1), 0x00EFCDABu);
        }
    }
    CDIB::SetDetectorFactory(old);
}

// A JPEG is decoded straight into the picture: held once while it loads, where it used to
// be held by the decoder, its locked copy and the picture (a file just under 1 MB filled
// its budget with 128 MB and cost over 256 MB). A 16 x 16 JPEG whose header declares
// 4000 x 4000 (64 MB as a picture) loads in a child allowed 100 MB more than this process.
TEST(DibTest, JpegIsHeldOnceWhileItLoads) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    Gdiplus::Bitmap grey(16, 16, Gdiplus::PixelFormat24bppRGB);
    const std::string path = Root() + "/declared.jpg";
    ASSERT_EQ(grey.Save(W(path).c_str(), &CLSID_EncoderJPEG), Gdiplus::Ok);
    auto bytes = ReadAll(path);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = 4000 >> 8, bytes[i + 6] = 4000 & 0xFF, bytes[i + 7] = 4000 >> 8, bytes[i + 8] = 4000 & 0xFF;
            break;
        }
    WriteAll(path, bytes);
    auto load = [&] {
        CDIB d;
        return d.Load(W(path).c_str()) && d.GetWidth() == 4000 && d.GetHeight() == 4000 && d.GetPixel(3999, 0) >> 24 == 0;
    };
    EXPECT_TRUE(load());
#if !defined(__SANITIZE_ADDRESS__)
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (100ull << 20);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
        int code = 2;
        try {
            code = load() ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the loader died within 100 MB";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
    Gdiplus::GdiplusShutdown(token);
}

TEST(DibTest, UndecodableJpegLeavesThePicture) {
    const std::string path = Root() + "/broken.jpg";
    WriteAll(path, {0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    CDIB d;
    d.CreateFilled(2, 2, 0x00123456);
    EXPECT_FALSE(d.LoadImageOrFrame(W(path).c_str(), 0));
    EXPECT_EQ(d.GetWidth(), 2);
    EXPECT_EQ(d.GetPixel(0, 0), 0x00563412u);
    EXPECT_FALSE(d.Load(W(Root() + "/missing.JPG").c_str()));
    EXPECT_EQ(d.GetWidth(), 2);
}

}  // namespace
