// What hostile inputs cost: each crafted input is read in a child process of its own, and
// the child's CPU time and peak resident size (or the signal that ended it) are printed.
//   badinput_bench pictures          small picture files declaring huge pictures
//   badinput_bench picturefiles F... the given picture files
//   badinput_bench discimage K...    disc images whose root lists K overlapping directories
//   badinput_bench mediaopen N       N opens of a small media file, a fresh reader each
// The goal these show: no input under 1 MB costs more than 256 MB or 2 s of CPU.
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#define XMD_H
#include <jpeglib.h>

#include "burnengine/image/fs/discreader.h"
#include "platform/imaging/imaging_internal.h"
#include "vtsauthor/media/media_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Be32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Runs `work` in a child; prints its status line with CPU seconds and peak RSS.
void Measure(const char* name, size_t inputBytes, const std::function<int()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(work());
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    char result[64];
    if (WIFSIGNALED(status)) std::snprintf(result, sizeof result, "killed by signal %d", WTERMSIG(status));
    else std::snprintf(result, sizeof result, "status %d", WEXITSTATUS(status));
    const double sys = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    std::printf("%-34s %8zu bytes  %-20s cpu %6.2f s (sys %5.2f)  peak %7.1f MB\n", name, inputBytes, result, cpu,
                sys, usage.ru_maxrss / 1024.0);
}

// ---- pictures ----

Bytes Bmp58() {
    // 0x08000000 pixels a row at 32 bits: 2^32 bytes a row, which wraps in 32 bits.
    Bytes b = {'B', 'M'};
    Le32(b, 58), Le32(b, 0), Le32(b, 54);
    Le32(b, 40), Le32(b, 0x08000000u), Le32(b, 1);
    Le16(b, 1), Le16(b, 32);
    for (int i = 0; i < 6; ++i) Le32(b, 0);
    Le32(b, 0);
    return b;
}

Bytes GifCanvas() {
    // A 32768 x 8192 canvas holding one 1 x 1 frame.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, 32768), Le16(b, 8192);
    b.insert(b.end(), {0, 0, 0, 0x2C});
    Le16(b, 0), Le16(b, 0), Le16(b, 1), Le16(b, 1);
    b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return b;
}

Bytes PngCut() {
    // The header of a 32768 x 8192 RGBA picture and the first bytes of its data.
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = {'I', 'H', 'D', 'R'};
    Be32(ihdr, 32768), Be32(ihdr, 8192);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Be32(b, 13);
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t c : ihdr) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    Be32(b, ~crc);
    Be32(b, 4096);
    b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
    while (b.size() < 66) b.push_back(0);
    return b;
}

// A tiny JPEG from libjpeg, progressive or not, then given another size in its frame header.
Bytes Jpeg(bool progressive, unsigned width, unsigned height) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(16 * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes b(out, out + length);
    std::free(out);
    for (size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            b[i + 5] = static_cast<uint8_t>(height >> 8), b[i + 6] = static_cast<uint8_t>(height);
            b[i + 7] = static_cast<uint8_t>(width >> 8), b[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return b;
}

// The same with its last scan repeated until the file holds `scans` scans.
Bytes JpegManyScans(unsigned width, unsigned height, int scans) {
    Bytes b = Jpeg(true, width, height);
    size_t last = 0;
    int count = 0;
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA) last = i, ++count;
    const Bytes scan(b.begin() + static_cast<long>(last), b.end() - 2);
    for (; count < scans; ++count) b.insert(b.end() - 2, scan.begin(), scan.end());
    return b;
}

Bytes JpegManyExif(int segments) {
    // Each Exif block's entries all point at the whole block.
    const Bytes base = Jpeg(false, 16, 16);
    Bytes b(base.begin(), base.begin() + 2);
    for (int s = 0; s < segments; ++s) {
        Bytes tiff = {'I', 'I', 42, 0};
        Le32(tiff, 8);
        const unsigned entries = (65533 - 2 - 6 - 8 - 2 - 4) / 12;
        Le16(tiff, entries);
        for (unsigned e = 0; e < entries; ++e) {
            Le16(tiff, e + 1), Le16(tiff, 7), Le32(tiff, 60000), Le32(tiff, 8);
        }
        Le32(tiff, 0);
        tiff.resize(65533 - 6, 0);
        const size_t len = tiff.size() + 6 + 2;
        b.insert(b.end(), {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        b.insert(b.end(), {'E', 'x', 'i', 'f', 0, 0});
        b.insert(b.end(), tiff.begin(), tiff.end());
    }
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
}

// A file of just under 1 MiB whose picture fills the budget such a file gets: the bytes
// are made up by comment segments (JPEG), a private ancillary chunk (PNG) or comment
// extensions (GIF) in front of a small picture of the given size.
constexpr size_t kNearMiB = (1u << 20) - 4096;
constexpr unsigned kBudgetSide = 5600;  // 5600 x 5600 x 4 bytes: 120 MiB of the 128 MiB budget

Bytes JpegPadded(bool progressive) {
    const Bytes base = Jpeg(progressive, kBudgetSide, kBudgetSide);
    Bytes b(base.begin(), base.begin() + 2);
    while (b.size() + 65537 < kNearMiB - base.size()) {
        b.insert(b.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        b.insert(b.end(), 65533, 'c');
    }
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

Bytes PngPadded() {
    Gdiplus::detail::ImageData image;
    image.Allocate(kBudgetSide, kBudgetSide);
    image.format = Gdiplus::PixelFormat24bppRGB;
    Bytes png;
    Gdiplus::detail::Encode(image, CLSID_EncoderPNG, nullptr, &png);
    Bytes chunk = {'p', 'a', 'D', 'x'};
    chunk.resize(kNearMiB - png.size() - 12 + 4, 'p');
    Bytes out(png.begin(), png.begin() + 33);  // signature and header
    Be32(out, static_cast<uint32_t>(chunk.size() - 4));
    out.insert(out.end(), chunk.begin(), chunk.end());
    Be32(out, Crc32(chunk.data(), chunk.size()));
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

Bytes GifPadded() {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, kBudgetSide), Le16(b, kBudgetSide);
    b.insert(b.end(), {0, 0, 0});
    while (b.size() + 300 < kNearMiB) {
        b.insert(b.end(), {0x21, 0xFE});
        for (int i = 0; i < 4; ++i) {
            b.push_back(255);
            b.insert(b.end(), 255, 'c');
        }
        b.push_back(0);
    }
    b.push_back(0x2C);
    Le16(b, 0), Le16(b, 0), Le16(b, 1), Le16(b, 1);
    b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return b;
}

void Pictures() {
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases;
    cases.push_back({"bmp-row-wraps", Bmp58()});
    cases.push_back({"gif-huge-canvas", GifCanvas()});
    cases.push_back({"png-cut-after-header", PngCut()});
    cases.push_back({"jpeg-progressive-16384", Jpeg(true, 16384, 16384)});
    cases.push_back({"jpeg-baseline-16384", Jpeg(false, 16384, 16384)});
    cases.push_back({"jpeg-24-exif-blocks", JpegManyExif(24)});
    // The largest such pictures the budget of a small file lets through.
    cases.push_back({"jpeg-baseline-4000", Jpeg(false, 4000, 4000)});
    cases.push_back({"jpeg-progressive-2300", Jpeg(true, 2300, 2300)});
    cases.push_back({"jpeg-progressive-2300-99-scans", JpegManyScans(2300, 2300, 99)});
    cases.push_back({"jpeg-progressive-2300-5000-scans", JpegManyScans(2300, 2300, 5000)});
    // Files just under 1 MiB whose pictures fill their budget: the most such a file costs.
    cases.push_back({"jpeg-baseline-5600-near-1MiB", JpegPadded(false)});
    cases.push_back({"jpeg-progressive-5600-near-1MiB", JpegPadded(true)});
    cases.push_back({"png-5600-near-1MiB", PngPadded()});
    cases.push_back({"gif-5600-near-1MiB", GifPadded()});
    for (const Case& c : cases) {
        for (int box = 0; box < 2; ++box) {
            const std::string name = std::string(c.name) + (box ? " (64x48 box)" : "");
            Measure(name.c_str(), c.data.size(), [&] {
                Gdiplus::detail::ImageData image;
                const Gdiplus::Status s = Gdiplus::detail::Decode(c.data.data(), c.data.size(), &image,
                                                                  box ? 64 : 0, box ? 48 : 0);
                return static_cast<int>(s);
            });
        }
    }
}

// ---- disc images ----

void Both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)), p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// The root at sector 20 lists k directories at extents one sector apart, each as long as
// the whole region after the root, so every directory is read once but all overlap.
std::string OverlapImage(const std::string& folder, unsigned k) {
    constexpr size_t kSector = 2048;
    std::vector<uint8_t> root;
    auto record = [&](uint32_t extent, uint32_t size, const std::string& name) {
        std::vector<uint8_t> r(33 + name.size() + ((33 + name.size()) & 1), 0);
        r[0] = static_cast<uint8_t>(r.size());
        Both32(&r[2], extent);
        Both32(&r[10], size);
        r[18] = 100, r[19] = 1, r[20] = 1, r[25] = 0x02, r[28] = 1, r[31] = 1;
        r[32] = static_cast<uint8_t>(name.size());
        std::memcpy(&r[33], name.data(), name.size());
        return r;
    };
    const unsigned rootSectors = (68 + k * 40 + kSector - 1) / kSector;
    const uint32_t region = 20 + rootSectors, regionSectors = k + rootSectors;
    for (const auto& r : {record(20, rootSectors * kSector, std::string(1, '\0')),
                          record(20, rootSectors * kSector, std::string(1, '\1'))})
        root.insert(root.end(), r.begin(), r.end());
    for (unsigned i = 0; i < k; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%06u", i);
        const auto r = record(region + i, rootSectors * kSector, name);
        root.insert(root.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> img((region + regionSectors) * kSector, 0);
    uint8_t* pvd = &img[16 * kSector];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    Both32(pvd + 80, region + regionSectors);
    pvd[120] = 1, pvd[123] = 1, pvd[124] = 1, pvd[127] = 1, pvd[129] = 8, pvd[130] = 8;
    const auto rootRecord = record(20, rootSectors * kSector, std::string(1, '\0'));
    std::memcpy(pvd + 156, rootRecord.data(), 34);
    uint8_t* end = &img[17 * kSector];
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    std::memcpy(&img[20 * kSector], root.data(), root.size());
    const std::string path = folder + "/overlap" + std::to_string(k) + ".iso";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
    return path;
}

void DiscImages(const std::string& folder, const std::vector<unsigned>& counts) {
    for (unsigned k : counts) {
        const std::string path = OverlapImage(folder, k);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const size_t bytes = static_cast<size_t>(in.tellg());
        const std::string name = "iso-overlapping-dirs K=" + std::to_string(k);
        Measure(name.c_str(), bytes, [&] {
            DiscFsSource source{1, 0, path.c_str(), nullptr, nullptr, 0};
            CDiscFsReader reader;
            BYTE pvd[2048];
            DWORD start = 0;
            return reader.ReadTree(&source, pvd, &start) == 0 ? 0 : 1;
        });
        std::remove(path.c_str());
    }
}

// ---- media opens ----

void MediaOpens(const std::string& folder, int count) {
    const std::string path = folder + "/small.mpg";
    {
        std::vector<uint8_t> data(8192, 0);
        data[2] = 1, data[3] = 0xBA;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    const std::wstring wide(path.begin(), path.end());
    Measure("media-open (fresh reader each)", 8192, [&] {
        const auto start = std::chrono::steady_clock::now();
        uint8_t head[4096];
        for (int i = 0; i < count; ++i) {
            vts::CMediaReader reader;
            if (!reader.Open(wide.c_str()) || reader.Read(head, sizeof head) != sizeof head) return 1;
        }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %d opens: %.2f us per open and first read\n", count, us / count);
        std::fflush(stdout);
        return 0;
    });
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s pictures | picturefiles FILE... | discimage K... | mediaopen N\n", argv[0]);
        return 2;
    }
    char folderTemplate[] = "/tmp/badinput_bench.XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) return 1;
    setenv("DVDSUITE_SETTINGS_ROOT", folder, 1);
    const std::string what = argv[1];
    if (what == "pictures") {
        Pictures();
    } else if (what == "picturefiles") {
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (int box = 0; box < 2; ++box) {
                const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1).substr(0, 20) +
                                         (box ? " (64x48 box)" : "");
                Measure(name.c_str(), data.size(), [&] {
                    Gdiplus::detail::ImageData image;
                    return static_cast<int>(Gdiplus::detail::Decode(data.data(), data.size(), &image, box ? 64 : 0,
                                                                    box ? 48 : 0));
                });
            }
        }
    } else if (what == "discimage") {
        std::vector<unsigned> counts;
        for (int i = 2; i < argc; ++i) counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
        if (counts.empty()) counts = {1000, 4000, 8000};
        DiscImages(folder, counts);
    } else if (what == "mediaopen") {
        MediaOpens(folder, argc > 2 ? std::atoi(argv[2]) : 20000);
    } else {
        std::fprintf(stderr, "unknown: %s\n", argv[1]);
        return 2;
    }
    rmdir(folder);
    return 0;
}
