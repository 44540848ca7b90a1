// What hostile inputs cost: each crafted input is read in a child process of its own, and
// the child's CPU time and peak resident size (or the signal that ended it) are printed.
//   badinput_bench pictures [MATCH]  crafted picture files (those whose names hold MATCH)
//   badinput_bench write DIR [MATCH] writes the crafted picture files into DIR
//   badinput_bench picturefiles F... the given picture files
//   badinput_bench dib [MATCH]       crafted files through the program's picture class
//   badinput_bench discimage K...    disc images whose root lists K overlapping directories
//   badinput_bench mediaopen N       N opens of a small media file, a fresh reader each
//   badinput_bench media             crafted streams through the media probe, the
//                                    demultiplexer and the VOB analysis
//   badinput_bench stills [MATCH]    crafted still pictures through the still encoder's grab
//                                    stage, rendered into a Video CD picture
//   badinput_bench movies [MATCH]    crafted MP4 movies (sample-index bombs, many tracks, one
//                                    key frame) through the media probe, the program's media
//                                    detector and the picture class's chapter pictures
//   badinput_bench project [MATCH]   the program's own files made hostile: a project's slide
//                                    thumbnails, a template definition, declared lengths
// A child whose case did not reach the reader it names ends NOT REACHED: its figures
// measure nothing there.
// The goal these show: no input under 1 MB costs more than 256 MB or 2 s of CPU.
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include <zlib.h>

#include "burnengine/image/fs/discreader.h"
#ifdef BADINPUT_STILLS
#include "encoder/api/media_grab.h"
#endif
#ifdef BADINPUT_PROJECT
#include "app/model/template.h"
#include "app/model/titles.h"
#include "platform/com/com.h"
#include "platform/media/qedit.h"
#include "platform/media/streams.h"
#include "platform/registry/privprofile.h"
#include "testing/crafted_files.h"
#endif
#ifdef BADINPUT_DIB
#include "app/pictures/dib/dib.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/module.h"
#include "platform/media/ffcommon.h"
#include "testing/crafted_movies.h"
#endif
#include "platform/imaging/imaging_internal.h"
#include "testing/server_call.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/media/demultiplex.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/media/media_tool.h"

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

// What a child answers when its case did not reach the reader it names (the reader refused
// what it should have taken, or took what it should have refused): its figures say nothing
// of that reader.
constexpr int kNotReached = 99;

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
    else if (WEXITSTATUS(status) == kNotReached) std::snprintf(result, sizeof result, "NOT REACHED");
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

// ---- the slowest inputs of each decoder ----

// A progressive JPEG whose last scan (an AC refinement) is repeated until the file holds 100
// scans, padded with comment segments to about `padTo` bytes.
Bytes JpegRefinementsPadded(unsigned side, size_t padTo) {
    const Bytes base = JpegManyScans(side, side, 100);
    Bytes b(base.begin(), base.begin() + 2);
    while (b.size() + 65537 + base.size() < padTo) {
        b.insert(b.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        b.insert(b.end(), 65533, 'c');
    }
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
}

// A grey side x side JPEG whose progression refines every AC coefficient bit by bit, as far
// as a valid progression goes (a first scan at 10 bits dropped, then ten refinements, for
// each component): its refinement scans are end-of-band runs over every block, each
// walking all 63 coefficients of each block. Padded with comment segments to about
// `padTo` bytes.
Bytes JpegMaxRefinements(unsigned side, size_t padTo) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = side;
    info.image_height = side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    std::vector<jpeg_scan_info> script;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c)
        for (int ah = 0; ah <= 10; ++ah) script.push_back({1, {c, 0, 0, 0}, 1, 63, ah ? 11 - ah : 0, 10 - ah});
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(side) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const Bytes base(out, out + length);
    std::free(out);
    Bytes b(base.begin(), base.begin() + 2);
    while (b.size() + 65537 + base.size() < padTo) {
        b.insert(b.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        b.insert(b.end(), 65533, 'c');
    }
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
}

// A JPEG of Exif blocks, each a big-endian TIFF of 12-byte entries whose IFDs overlap: every
// other entry carries in its last two bytes the count of an IFD that starts there and reads
// the entries after it (up to `count` of them); the entries between point at those IFDs, the
// first ones at the last IFDs, so that each IFD the first one reaches points back at all
// the IFDs read before it.
Bytes JpegOverlappingExif(int blocks, unsigned count) {
    const Bytes base = Jpeg(false, 16, 16);
    Bytes b(base.begin(), base.begin() + 2);
    constexpr size_t kTiff = 65533 - 6;
    const unsigned records = (kTiff - 14) / 12;
    for (int s = 0; s < blocks; ++s) {
        Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
        tiff.push_back(static_cast<uint8_t>(records >> 8));
        tiff.push_back(static_cast<uint8_t>(records));
        for (unsigned k = 0; k < records; ++k) {
            if (k % 2 == 0) {
                const unsigned n = std::min(count, records - k - 1);
                tiff.insert(tiff.end(), {0, 1, 0, 7, 0, 0, 0, 4, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            } else {
                const unsigned j = (records - 1 - k) & ~1u;
                tiff.insert(tiff.end(), {0x87, 0x69, 0, 4, 0, 0, 0, 1});
                Be32(tiff, 10 + 12 * j + 10);
            }
        }
        tiff.resize(kTiff, 0);
        const size_t len = tiff.size() + 6 + 2;
        b.insert(b.end(), {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        b.insert(b.end(), {'E', 'x', 'i', 'f', 0, 0});
        b.insert(b.end(), tiff.begin(), tiff.end());
    }
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
}

// LZW codes, least significant bit first, as a GIF frame's sub-blocks.
class LzwWriter {
public:
    void Code(unsigned code, int size) {
        bits_ |= static_cast<uint64_t>(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            data_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    size_t Size() const { return data_.size(); }
    void Finish(Bytes& out) {
        if (count_) data_.push_back(static_cast<uint8_t>(bits_));
        for (size_t at = 0; at < data_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data_.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data_.begin() + static_cast<long>(at), data_.begin() + static_cast<long>(at + n));
        }
        out.push_back(0);
    }

private:
    Bytes data_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// A 1 x 1 screen holding one frame of side x side pixels, whose LZW data (about `dataBytes`)
// makes runs of index 0 as long as the code table allows: each code names the string of the
// one before it and one more pixel, then the last code over and over (4,091 pixels a code).
Bytes GifHugeFrame(unsigned side, size_t dataBytes) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, 1), Le16(b, 1);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C});
    Le16(b, 0), Le16(b, 0), Le16(b, side), Le16(b, side);
    b.insert(b.end(), {0, 2});
    LzwWriter lzw;
    int size = 3;
    unsigned next = 6;
    lzw.Code(4, size);  // clear
    lzw.Code(0, size);
    while (next < 4096) {
        lzw.Code(next, size);
        ++next;
        if (next == (1u << size) && size < 12) ++size;
    }
    while (lzw.Size() < dataBytes) lzw.Code(4095, 12);
    lzw.Code(5, 12);  // end
    lzw.Finish(b);
    b.push_back(0x3B);
    return b;
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An interlaced 16-bit RGBA PNG of side x side pixels (all zero, so its data deflates as far
// as deflate goes), padded with a private ancillary chunk to about `padTo` bytes.
Bytes PngInterlaced16(unsigned side, size_t padTo) {
    Bytes idat;
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out(1 << 16);
    auto feed = [&](const uint8_t* p, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(p);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            idat.insert(idat.end(), out.data(), z.next_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in));
    };
    static const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    Bytes row;
    for (int pass = 0; pass < 7; ++pass) {
        const unsigned w = side > x0[pass] ? (side - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
        const unsigned h = side > y0[pass] ? (side - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
        if (!w || !h) continue;
        row.assign(1 + static_cast<size_t>(w) * 8, 0);
        for (unsigned y = 0; y < h; ++y) feed(row.data(), row.size(), Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, side), Be32(ihdr, side);
    ihdr.insert(ihdr.end(), {16, 6, 0, 0, 1});
    PngChunk(png, "IHDR", ihdr);
    const size_t fixed = png.size() + 12 + idat.size() + 12 + 12;
    if (padTo > fixed) PngChunk(png, "paDx", Bytes(padTo - fixed, 'p'));
    PngChunk(png, "IDAT", idat);
    PngChunk(png, "IEND", {});
    return png;
}

// Measures each crafted picture (those whose names hold `match`) decoded in full and into
// a 64 x 48 box; with `writeTo`, writes them there as files instead.
void Pictures(const std::string& match, const char* writeTo = nullptr) {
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
    // The slowest inputs of each decoder: AC refinement scans over every coefficient of a
    // picture whose coefficients fill the budget, overlapping Exif IFDs, a frame far larger
    // than its screen, an interlaced 16-bit RGBA picture filling the budget.
    cases.push_back({"jpeg-3300-100-ac-refinements", JpegManyScans(3300, 3300, 100)});
    cases.push_back({"jpeg-4600-100-ac-refinements-998KB", JpegRefinementsPadded(4600, 998000)});
    // The most refinement a valid progression holds, over the largest pictures the budget of
    // a file just under 1 MB lets in: in full (pixels and coefficients), and in a box (the
    // coefficients alone).
    cases.push_back({"jpeg-3580-11-passes-998KB", JpegMaxRefinements(3580, 998000)});
    cases.push_back({"jpeg-4600-11-passes-998KB", JpegMaxRefinements(4600, 998000)});
    cases.push_back({"jpeg-15-overlapping-exif-blocks", JpegOverlappingExif(15, 3000)});
    cases.push_back({"gif-1x1-screen-16384-frame", GifHugeFrame(16384, 969000)});
    cases.push_back({"png-interlaced-16bit-rgba-5600-1MB", PngInterlaced16(kBudgetSide, kNearMiB)});
    // The largest such picture whose rows (8 bytes a pixel) the budget of the file lets in.
    cases.push_back({"png-interlaced-16bit-rgba-4090-1MB", PngInterlaced16(4090, kNearMiB)});
    for (const Case& c : cases) {
        if (std::string(c.name).find(match) == std::string::npos) continue;
        if (writeTo) {
            std::ofstream(std::string(writeTo) + "/" + c.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
            continue;
        }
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

// ---- the program's picture class ----

#ifdef BADINPUT_DIB
// A BMP file header and info header declaring width x height at `bits` bits and nothing more.
Bytes BmpHeaderOnly(int32_t width, int32_t height, uint16_t bits) {
    Bytes b = {'B', 'M'};
    Le32(b, 54), Le32(b, 0), Le32(b, 54);
    Le32(b, 40), Le32(b, static_cast<uint32_t>(width)), Le32(b, static_cast<uint32_t>(height));
    Le16(b, 1), Le16(b, bits);
    for (int i = 0; i < 6; ++i) Le32(b, 0);
    return b;
}

HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }

// Files the picture class loads (BMP itself, JPEG through the picture library, anything
// else as a video frame through the registered media detector), each loaded alone and then
// fitted into a 640 x 480 slide.
void DibFiles(const std::string& folder, const std::string& match) {
    struct Case {
        const char* name;
        const char* file;
        Bytes data;
    };
    const std::string y4m = "YUV4MPEG2 W16000 H16000 F25:1 Ip A1:1 C420jpeg\n";
    std::vector<Case> cases;
    cases.push_back({"dib-bmp-1bit-32768", "b1.bmp", BmpHeaderOnly(32768, 32768, 1)});
    cases.push_back({"dib-bmp-4bit-16384", "b4.bmp", BmpHeaderOnly(16384, 16384, 4)});
    cases.push_back({"dib-bmp-0bit-32768", "b0.bmp", BmpHeaderOnly(32768, 32768, 0)});
    // The most pixels a BMP of just under 1 MB holds: 1 bit each.
    Bytes oneBit = BmpHeaderOnly(2880, 2880, 1);
    oneBit.resize(oneBit.size() + 8 + 2880 / 8 * 2880, 0x55);
    const uint32_t total = static_cast<uint32_t>(oneBit.size()), offset = 62;
    std::memcpy(&oneBit[2], &total, 4);
    std::memcpy(&oneBit[10], &offset, 4);
    cases.push_back({"dib-bmp-1bit-2880-1MB", "b1big.bmp", oneBit});
    cases.push_back({"dib-y4m-16000-named-png", "y4m.png", Bytes(y4m.begin(), y4m.end())});
    cases.push_back({"dib-jpeg-baseline-5600-near-1MiB", "big.jpg", JpegPadded(false)});
    cases.push_back({"dib-png-5600-near-1MiB", "big.png", PngPadded()});
    cases.push_back({"dib-gif-5600-near-1MiB", "big.gif", GifPadded()});
    if (FAILED(CoInitialize(nullptr)) || CallServer("DllRegisterServer") != S_OK) {
        std::fprintf(stderr, "the media detector could not be registered\n");
        return;
    }
    for (const Case& c : cases) {
        if (std::string(c.name).find(match) == std::string::npos) continue;
        const std::string path = folder + "/" + c.file;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
        const std::wstring wide(path.begin(), path.end());
        for (int fit = 0; fit < 2; ++fit) {
            const std::string name = std::string(c.name) + (fit ? " (fitted 640x480)" : "");
            Measure(name.c_str(), c.data.size(), [&] {
                ULONG_PTR token = 0;
                Gdiplus::GdiplusStartupInput input;
                Gdiplus::GdiplusStartup(&token, &input, nullptr);
                CDIB picture;
                if (!picture.Load(wide.c_str())) return 1;
                if (fit) picture.FitInto(640, 480, 0);
                return 0;
            });
        }
        std::remove(path.c_str());
    }
    CallServer("DllUnregisterServer");
    CoUninitialize();
}
#endif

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

// ---- media streams ----

constexpr size_t kPack = 2048;

// An MPEG-2 pack header (14 bytes) with the given clock reference in 90 kHz units.
void PackHeader(Bytes& b, uint64_t scr) {
    b.insert(b.end(), {0, 0, 1, 0xBA});
    b.push_back(static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)));
    b.push_back(static_cast<uint8_t>(scr >> 20));
    b.push_back(static_cast<uint8_t>(0x04 | ((scr >> 12) & 0xF8) | ((scr >> 13) & 3)));
    b.push_back(static_cast<uint8_t>(scr >> 5));
    b.push_back(static_cast<uint8_t>(0x04 | ((scr << 3) & 0xF8)));
    b.push_back(0x01);  // clock extension 0 and its marker bit
    b.insert(b.end(), {0x01, 0x89, 0xC3, 0xF8});
}

// A PES packet of `id` (and private sub-stream `sub` when id is 0xBD) with a time stamp.
void Pes(Bytes& b, uint8_t id, int sub, uint64_t pts, const Bytes& payload) {
    const size_t length = 3 + 5 + (sub >= 0 ? 1 : 0) + payload.size();
    b.insert(b.end(), {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x81, 0x80, 5});
    b.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    b.push_back(static_cast<uint8_t>(pts >> 22));
    b.push_back(static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
    b.push_back(static_cast<uint8_t>(pts >> 7));
    b.push_back(static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    if (sub >= 0) b.push_back(static_cast<uint8_t>(sub));
    b.insert(b.end(), payload.begin(), payload.end());
}

Bytes SequenceHeader() {
    // 720 x 480, 4:3, 29.97 frames, then a sequence extension, a GOP and an I picture.
    return {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB5, 0x14, 0x8A,
            0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
}

Bytes MpegAudioFrame() {
    // MPEG-1 Layer II, 192 kbit/s, 48 kHz, stereo: 576 bytes a frame.
    Bytes f = {0xFF, 0xFD, 0xA4, 0x00};
    f.resize(576, 0x55);
    return f;
}

// The system header a program stream opens with (its first pack's), and each navigation
// pack's: rate bound, one video, one MPEG audio, the private and navigation streams.
void SystemHeader(Bytes& b) {
    b.insert(b.end(), {0, 0, 1, 0xBB, 0, 18, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20,
                       0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02});
}

// 2048-byte packs, each holding the PES packet `fill` writes for pack i, padded with a padding
// packet; the first pack carries the system header; with `vobu` above 0 a navigation pack
// opens each group of `vobu` packs.
Bytes PackedStream(size_t bytes, int vobu, const std::function<void(Bytes&, size_t)>& fill) {
    Bytes b;
    for (size_t i = 0; b.size() + kPack <= bytes; ++i) {
        const size_t start = b.size();
        PackHeader(b, i * 300);
        if (vobu > 0 && i % static_cast<size_t>(vobu) == 0) {
            // System header, PCI and DSI: the VOBU's cell, addresses and times.
            SystemHeader(b);
            Bytes pci(0x3D4, 0), dsi(0x3FA, 0);
            pci[0] = 0;
            dsi[0] = 1;
            const uint32_t lbn = static_cast<uint32_t>(i), end = static_cast<uint32_t>(vobu - 1);
            for (int k = 0; k < 4; ++k) {
                dsi[1 + 4 + 3 - k] = static_cast<uint8_t>(lbn >> (8 * k));  // nv_pck_lbn
                dsi[1 + 8 + 3 - k] = static_cast<uint8_t>(end >> (8 * k));  // vobu_ea
            }
            dsi[1 + 24 + 1] = 1, dsi[1 + 27] = static_cast<uint8_t>(1 + i / 64);
            b.insert(b.end(), {0, 0, 1, 0xBF, 0x03, 0xD4});
            b.insert(b.end(), pci.begin(), pci.end());
            b.insert(b.end(), {0, 0, 1, 0xBF, 0x03, 0xFA});
            b.insert(b.end(), dsi.begin(), dsi.end());
        } else {
            if (i == 0) SystemHeader(b);
            fill(b, i);
            const size_t used = b.size() - start;
            if (used + 6 <= kPack) {
                const size_t pad = kPack - used - 6;
                b.insert(b.end(), {0, 0, 1, 0xBE, static_cast<uint8_t>(pad >> 8), static_cast<uint8_t>(pad)});
                b.insert(b.end(), pad, 0xFF);
            }
        }
        b.resize(start + kPack, 0xFF);
    }
    return b;
}

// A crafted stream and what its readers must make of it: the file type the probe detects,
// whether the probe opens it, the streams the probe and the demultiplexer find at least, and
// the cells the VOB analysis finds at least (-1: not analysed; kScanRefused: the scan must
// refuse the file after reading its opening pack). A program stream is also demultiplexed. A
// case whose readers do not do as stated ends NOT REACHED.
constexpr int kScanRefused = -2;

struct MediaCase {
    std::string name;
    Bytes data;
    int type;
    bool opens;
    int videos = 0, audios = 0;
    int cells = -1;
};

// A program stream's opening: a pack header and the system header, then `rest`.
Bytes AfterSystemHeader(const Bytes& rest) {
    Bytes b;
    PackHeader(b, 0);
    SystemHeader(b);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

std::vector<MediaCase> MediaCases() {
    std::vector<MediaCase> cases;
    const Bytes seq = SequenceHeader(), mpa = MpegAudioFrame();
    // A short DVD stream: the probe's everyday input, two packs of video (the probe reads
    // at least 2048 bytes of a video stream's head) and two of audio.
    cases.push_back({"ps-dvd-8KB", PackedStream(8192, 0, [&](Bytes& b, size_t i) {
                         Bytes payload = seq;
                         payload.resize(1900, 0);
                         if (i < 2) Pes(b, 0xE0, -1, 3003, payload);
                         else Pes(b, 0xC0, -1, 3003 * i, mpa);
                     }),
                     DVD_FILE_PROGRAM_STREAM, true, 1, 1});
    // A DVD stream just under 1 MiB: a navigation pack every 8 packs, video and two audio streams.
    cases.push_back({"vob-nav-video-audio-1MiB",
                     PackedStream(kNearMiB / (8 * kPack) * 8 * kPack, 8, [&](Bytes& b, size_t i) {
                         Bytes payload = seq;
                         payload.resize(1500, 0);
                         if (i % 3 == 0) Pes(b, 0xE0, -1, i * 3003, payload);
                         else if (i % 3 == 1) Pes(b, 0xC0, -1, i * 3003, mpa);
                         else Pes(b, 0xBD, 0x80, i * 3003,  // AC-3: 48 kHz, 192 kbit/s, 2/0
                                  Bytes{1, 0, 1, 0x0B, 0x77, 0, 0, 0x14, 0x40, 0x40, 0, 0, 0, 0, 0, 0, 0});
                     }),
                     DVD_FILE_PROGRAM_STREAM, true, 1, 2, 1});
    // Every pack a navigation pack whose VOBU is one pack: a cell record per pack.
    cases.push_back({"vob-all-nav-1MiB", PackedStream(kNearMiB, 1, [](Bytes&, size_t) {}),
                     DVD_FILE_PROGRAM_STREAM, true, 0, 0, 1});
    // Packs of tiny PES packets, each of another stream: every stream number a program
    // stream may hold (16 video, 32 MPEG audio, and the private sub-streams).
    cases.push_back({"ps-tiny-packets-all-streams-1MiB", [&] {
                         Bytes b;
                         uint64_t n = 0;
                         while (b.size() + kPack <= kNearMiB) {
                             const size_t start = b.size();
                             PackHeader(b, n * 10);
                             if (start == 0) SystemHeader(b);
                             while (b.size() - start + 24 <= kPack) {
                                 const unsigned k = static_cast<unsigned>(n++ % 304);
                                 if (k < 16) Pes(b, static_cast<uint8_t>(0xE0 + k), -1, n, Bytes{0, 0, 1, 0xB3});
                                 else if (k < 48) Pes(b, static_cast<uint8_t>(0xC0 + k - 16), -1, n, Bytes{0xFF, 0xFD});
                                 else Pes(b, 0xBD, static_cast<int>(k - 48), n, Bytes{1, 0, 1});
                             }
                             b.resize(start + kPack, 0xFF);
                         }
                         return b;
                     }(),
                     DVD_FILE_PROGRAM_STREAM, false, 16, 32});
    // Pack headers alone after the opening, back to back: the most packs 1 MiB holds. The VOB
    // analysis takes the opening pack for a navigation pack and refuses its VOBU, which ends
    // past the file.
    cases.push_back({"ps-pack-headers-only-1MiB", [] {
                         Bytes b = AfterSystemHeader({});
                         for (uint64_t n = 1; b.size() + 14 <= kNearMiB; ++n) PackHeader(b, n);
                         return b;
                     }(),
                     DVD_FILE_PROGRAM_STREAM, true, 0, 0, kScanRefused});
    // Start codes alone after the opening: the demultiplexer resynchronises on each; the VOB
    // analysis refuses the opening pack's VOBU as above.
    cases.push_back({"ps-start-codes-00-1MiB", [] {
                         Bytes b = AfterSystemHeader({});
                         while (b.size() + 3 <= kNearMiB) b.insert(b.end(), {0, 0, 1});
                         return b;
                     }(),
                     DVD_FILE_PROGRAM_STREAM, true, 0, 0, kScanRefused});
    // An elementary video stream of sequence headers, and one of start codes alone.
    cases.push_back({"es-sequence-headers-1MiB", [&] {
                         Bytes b;
                         while (b.size() + seq.size() <= kNearMiB) b.insert(b.end(), seq.begin(), seq.end());
                         return b;
                     }(),
                     DVD_FILE_VIDEO_ES, true, 1, 0});
    // The probe takes the first header's fields (all zero) as they are: the stream's checks
    // judge them later.
    cases.push_back({"es-start-codes-B3-1MiB", [] {
                         Bytes b;
                         while (b.size() + 4 <= kNearMiB) b.insert(b.end(), {0, 0, 1, 0xB3});
                         return b;
                     }(),
                     DVD_FILE_VIDEO_ES, true, 1, 0});
    // MPEG audio frame headers whose frames are the smallest the probe takes (MPEG-1 only), and
    // AC-3 sync words, each read as a frame header.
    cases.push_back({"mpa-smallest-frames-1MiB", [] {
                         Bytes b;
                         Bytes frame = {0xFF, 0xFF, 0x14, 0xC0};  // MPEG-1 Layer I, 32 kbit/s, 48 kHz, mono
                         frame.resize(32, 0);
                         while (b.size() + frame.size() <= kNearMiB) b.insert(b.end(), frame.begin(), frame.end());
                         return b;
                     }(),
                     DVD_FILE_MPEG_AUDIO_ES, true, 0, 1});
    cases.push_back({"ac3-sync-words-1MiB", [] {
                         Bytes b;
                         while (b.size() + 2 <= kNearMiB) b.insert(b.end(), {0x0B, 0x77});
                         return b;
                     }(),
                     DVD_FILE_AC3_ES, true, 0, 1});
    // Zeros: no type at all, refused by the probe.
    cases.push_back({"zeros-1MiB", Bytes(kNearMiB, 0), DVD_FILE_OTHER, false});
    return cases;
}

// The probe, as a case states: its type, whether it opens, and the streams it finds.
bool ProbeAsStated(const MediaCase& c, const std::wstring& path, vts::CDVDMediaTool& tool, bool* openedOut = nullptr) {
    const int type = vts::DetectDVDFileType(path.c_str());
    const bool opened = tool.Open(path.c_str()) != 0;
    if (openedOut) *openedOut = opened;
    for (int i = 0; i < tool.VideoCount(); ++i) tool.Video(i);
    for (int i = 0; i < tool.AudioCount(); ++i) tool.Audio(i);
    return type == c.type && opened == c.opens &&
           (!opened || (tool.VideoCount() >= c.videos && tool.AudioCount() >= c.audios));
}

void MediaReaders(const std::string& folder) {
    const std::vector<MediaCase> cases = MediaCases();
    {
        // The everyday probe repeated: what one costs, each probe opening the stream.
        const MediaCase& c = cases.front();
        const std::string path = folder + "/" + c.name + ".mpg";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
        const std::wstring wide(path.begin(), path.end());
        Measure((c.name + " probe x2000").c_str(), c.data.size(), [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 2000; ++i) {
                vts::CDVDMediaTool tool;
                if (!ProbeAsStated(c, wide, tool)) return kNotReached;
            }
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            std::printf("  2000 probes, each opened with %d video and %d audio: %.1f us a probe\n", c.videos, c.audios,
                        us / 2000);
            std::fflush(stdout);
            return 0;
        });
        std::remove(path.c_str());
    }
    for (const MediaCase& c : cases) {
        const std::string path = folder + "/" + c.name + ".vob";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
        const std::wstring wide(path.begin(), path.end());
        Measure((c.name + " probe").c_str(), c.data.size(), [&] {
            vts::CDVDMediaTool tool;
            bool opened = false;
            const bool stated = ProbeAsStated(c, wide, tool, &opened);
            std::printf("  probe: type %d, %s, %d video, %d audio\n", vts::DetectDVDFileType(wide.c_str()),
                        opened ? "opened" : "refused", tool.VideoCount(), tool.AudioCount());
            std::fflush(stdout);
            return stated ? 0 : kNotReached;
        });
        if (c.type == DVD_FILE_PROGRAM_STREAM) {
            Measure((c.name + " demux").c_str(), c.data.size(), [&] {
                vts::CDemultiplex demux;
                if (!demux.Open(wide.c_str())) return kNotReached;
                std::vector<uint8_t> head(64 * 1024);
                vts::StreamKey video{}, audio{};
                uint64_t heads = 0;
                for (int i = 0; i < demux.VideoCount(); ++i) {
                    demux.GetVideoKey(i, &video);
                    uint64_t got = head.size();
                    if (demux.ReadStreamHead(head.data(), &got, video)) heads += got;
                }
                for (int i = 0; i < demux.AudioCount(); ++i) {
                    demux.GetAudioKey(i, &audio);
                    uint64_t got = head.size();
                    if (demux.ReadStreamHead(head.data(), &got, audio)) heads += got;
                }
                uint64_t extracted = 0;
                bool split = true;
                if (demux.VideoCount() && demux.AudioCount()) {
                    const std::wstring v = wide + L".m2v", a = wide + L".aud", t = wide + L".tim";
                    split = demux.ExtractStreams(v.c_str(), video, a.c_str(), audio, t.c_str(), nullptr, nullptr) != 0;
                    for (const std::wstring& out : {v, a, t}) {
                        const std::string name(out.begin(), out.end());
                        std::error_code ec;
                        extracted += std::filesystem::file_size(name, ec);
                        std::remove(name.c_str());
                    }
                }
                std::printf("  demux: %d video, %d audio, heads %llu bytes, %llu bytes split out\n", demux.VideoCount(),
                            demux.AudioCount(), static_cast<unsigned long long>(heads),
                            static_cast<unsigned long long>(extracted));
                std::fflush(stdout);
                return split && demux.VideoCount() >= c.videos && demux.AudioCount() >= c.audios ? 0 : kNotReached;
            });
        }
        if (c.cells != -1) {
            Measure((c.name + " analyze").c_str(), c.data.size(), [&] {
                CAnalyzeVOB vob;
                if (!vob.AddFile(wide.c_str())) return kNotReached;
                const int scanned = vob.Scan(nullptr, nullptr);
                int vobus = 0;
                for (int i = 0; i < vob.GetCellCount(); ++i) {
                    CCellParam* cell = vob.GetCell(i);
                    int32_t a, b, s, e;
                    for (int v = 0; cell && v < cell->GetVobuCount(); ++v) vobus += cell->GetVobu(v, &a, &b, &s, &e) ? 1 : 0;
                }
                vob.ProbeVideo();
                vob.ProbeAudio();
                vob.ReadPresentationInterval();
                std::printf("  analyze: %d packs, scan %s, %d cells, %d VOBUs\n", vob.GetTotalPackCount(),
                            scanned ? "whole" : "refused", vob.GetCellCount(), vobus);
                std::fflush(stdout);
                if (c.cells == kScanRefused) return !scanned ? 0 : kNotReached;
                return scanned && vob.GetCellCount() >= c.cells ? 0 : kNotReached;
            });
        }
        std::remove(path.c_str());
    }
}

// ---- still pictures through the still encoder's grab stage ----

#ifdef BADINPUT_STILLS
// A run-length coded 8-bit bitmap declaring width x height whose runs cover its first rows
// and then end the picture: a few hundred bytes, whatever size it declares.
// `bytes` pads the file to that size after the picture's end.
Bytes RleBitmap(uint32_t width, uint32_t height, size_t bytes = 0) {
    Bytes runs;
    for (int row = 0; row < 60; ++row) runs.insert(runs.end(), {0x10, static_cast<uint8_t>(row % 4), 0, 0});
    runs.insert(runs.end(), {0, 1});
    if (bytes > 70 + runs.size()) runs.resize(bytes - 70, 0);
    const uint32_t offset = 14 + 40 + 16;
    Bytes b = {'B', 'M'};
    Le32(b, offset + static_cast<uint32_t>(runs.size()));
    Le32(b, 0);
    Le32(b, offset);
    Le32(b, 40);
    Le32(b, width);
    Le32(b, height);
    Le16(b, 1);
    Le16(b, 8);
    Le32(b, 1);
    Le32(b, static_cast<uint32_t>(runs.size()));
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, 4);
    Le32(b, 0);
    for (uint32_t c = 0; c < 4; ++c) Le32(b, 0x402010u * (c + 1));
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

// Each picture as the still encoder reads it: its timeline built from the file and its one
// frame rendered and placed into a 352 x 240 picture.
void Stills(const std::string& folder, const std::string& match) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"still-rle8-16x262156", RleBitmap(16, 262156)}, {"still-rle8-16x32768", RleBitmap(16, 32768)},
        {"still-rle8-32768x16", RleBitmap(32768, 16)},   {"still-rle8-4096x4096", RleBitmap(4096, 4096)},
        {"still-rle8-8192x8192", RleBitmap(8192, 8192)},   {"still-rle8-2896x2896", RleBitmap(2896, 2896)},
        // The largest picture a file just under 1 MB may declare.
        {"still-rle8-3223x3223-1MB", RleBitmap(3223, 3223, 1000000)},
        {"still-rle8-32768x8191", RleBitmap(32768, 8191)},
    };
    for (const Case& c : cases) {
        if (std::string(c.name).find(match) == std::string::npos) continue;
        const std::string path = folder + "/" + c.name + ".bmp";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
        const std::wstring wide(path.begin(), path.end());
        Measure(c.name, c.data.size(), [&] {
            if (FAILED(CoInitialize(nullptr))) return 1;
            CMediaGrab grab;
            IAMTimeline* timeline = nullptr;
            if (grab.BuildFileTimeline(wide.c_str(), 0, &timeline) != S_OK || !timeline) return 3;
            std::vector<BYTE> frame(352 * 240 * 4);
            long bytes = 0;
            int status = 0;
            if (grab.StartVideo(timeline, 352, 240, 352, 240, 0, 0, 30000.0 / 1001) != S_OK ||
                grab.GetSample(frame.data(), &bytes) != S_OK)
                status = 4;
            grab.Stop();
            grab.ReleaseFileTimeline(timeline);
            return status;
        });
        std::remove(path.c_str());
    }
}
#endif

// ---- crafted movies ----

#ifdef BADINPUT_DIB
// Each movie is read by the reader its name gives, in a child of its own; the child checks
// that the reader got as far as the case says (its status is 0 only then) and says what it
// found. A case refused at the door is refused by the bound named in its name.
struct MovieCase {
    std::string name;
    crafted::Bytes file;
    // The child's work: 0 when the reader reached what the case names.
    std::function<int(const std::wstring& path, const std::string& native)> read;
};

HRESULT OpenDetector(IMediaDet** det, const std::wstring& path) {
    plat::media::EnsureRegistered();
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(det))))
        return E_FAIL;
    BSTR name = SysAllocString(path.c_str());
    const HRESULT hr = (*det)->put_Filename(name);
    SysFreeString(name);
    return hr;
}

HRESULT OpenProgramDetector(IVlMediaDet** det, const std::wstring& path) {
    if (FAILED(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                reinterpret_cast<void**>(det))))
        return E_FAIL;
    BSTR name = SysAllocString(path.c_str());
    (*det)->SetMainConceptFlag(1);
    const HRESULT hr = (*det)->put_Filename(name);
    SysFreeString(name);
    return hr;
}

const char* Verdict(plat::media::MovieBoxes v) {
    return v == plat::media::MovieBoxes::kRefused ? "refused"
           : v == plat::media::MovieBoxes::kWithoutEditLists ? "allowed without edit lists" : "allowed";
}

// A refused file: the box weighing refuses it, and the probe refuses it without FFmpeg's
// reader building anything.
int ProbeRefused(const std::wstring& path, const std::string& native) {
    const plat::media::MovieBoxes v = plat::media::WeighMovieBoxes(native);
    IMediaDet* det = nullptr;
    const HRESULT hr = OpenDetector(&det, path);
    if (det) det->Release();
    std::printf("  boxes: %s; probe: 0x%08x (refused by the declared-count bound: %s)\n", Verdict(v),
                static_cast<unsigned>(hr), v == plat::media::MovieBoxes::kRefused && FAILED(hr) ? "yes" : "NO");
    return v == plat::media::MovieBoxes::kRefused && FAILED(hr) ? 0 : 1;
}

// An allowed file: the probe opens it and learns the declared length (so the MP4 reader built
// the sample index), with one stream offered.
int ProbeReached(const std::wstring& path, const std::string& native, double wantSeconds) {
    const plat::media::MovieBoxes v = plat::media::WeighMovieBoxes(native);
    IMediaDet* det = nullptr;
    HRESULT hr = OpenDetector(&det, path);
    long streams = 0;
    double length = 0;
    if (SUCCEEDED(hr)) {
        det->get_OutputStreams(&streams);
        det->get_StreamLength(&length);
    }
    if (det) det->Release();
    const bool reached = SUCCEEDED(hr) && streams == 1 && std::abs(length - wantSeconds) < 1;
    std::printf("  boxes: %s; probe: 0x%08x, %ld stream, %.0f s of %.0f declared (reached the reader: %s)\n",
                Verdict(v), static_cast<unsigned>(hr), streams, length, wantSeconds, reached ? "yes" : "NO");
    return reached ? 0 : 1;
}

// A picture grabbed by the media layer's detector at `seconds`: its answer, and whether it
// is the one the case expects.
int Grab(const std::wstring& path, double seconds, HRESULT want) {
    IMediaDet* det = nullptr;
    HRESULT hr = OpenDetector(&det, path);
    if (SUCCEEDED(hr)) {
        long size = 0;
        hr = det->GetBitmapBits(seconds, &size, nullptr, 160, 160);
        std::vector<char> picture(static_cast<size_t>(std::max(size, 0L)));
        if (SUCCEEDED(hr)) hr = det->GetBitmapBits(seconds, &size, picture.data(), 160, 160);
    }
    if (det) det->Release();
    std::printf("  grab at %.0f s: 0x%08x (%s)\n", seconds, static_cast<unsigned>(hr),
                hr == VFW_S_ESTIMATED ? "the nearest picture within the grab's bound" : hr == S_OK ? "exact" : "failed");
    return hr == want ? 0 : 1;
}

// Pictures through the program's detector (the chapter menu's and the file list's reader):
// `count` grabs spread over the first `span` seconds.
int ProgramGrabs(const std::wstring& path, int count, double span, HRESULT want) {
    IVlMediaDet* det = nullptr;
    HRESULT hr = OpenProgramDetector(&det, path);
    int estimated = 0, exact = 0;
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
        const double at = span * (i + 1) / count;
        std::vector<unsigned char> picture(sizeof(BITMAPINFOHEADER) + 160 * 160 * 3);
        long size = static_cast<long>(picture.size());
        hr = det->GetBitmapBits(at, &size, picture.data(), 160, 160);
        if (hr == VFW_S_ESTIMATED) ++estimated;
        if (hr == S_OK) ++exact;
    }
    if (det) det->Release();
    std::printf("  %d program-detector grabs: %d estimated, %d exact, last 0x%08x\n", count, estimated, exact,
                static_cast<unsigned>(hr));
    return SUCCEEDED(hr) && (want == VFW_S_ESTIMATED ? estimated > 0 : estimated == 0) ? 0 : 1;
}

void Movies(const std::string& folder, const std::string& match) {
    std::vector<MovieCase> cases;
    // 80,000,000 one-byte samples all in chunk 1 (3.2 GB and 3.2 s in FFmpeg's open).
    cases.push_back({"mp4-index-80M-samples probe", crafted::IndexBomb(80000000),
                     [](const std::wstring& p, const std::string& n) { return ProbeRefused(p, n); }});
    // The most samples a file just under 1 MB may declare: one a byte, 40 ms each.
    cases.push_back({"mp4-index-1M-samples-1MB probe", crafted::IndexBomb(1000000, 1000, 1000000),
                     [](const std::wstring& p, const std::string& n) { return ProbeReached(p, n, 40000); }});
    // A hundred tracks of 2880 x 2880 pictures sharing one stream (2.2 GB in the probe), and
    // the most tracks a file may hold.
    cases.push_back({"mp4-100-tracks-2880 probe", crafted::Movie(2880, 2880, 8, 0, 100),
                     [](const std::wstring& p, const std::string& n) { return ProbeRefused(p, n); }});
    cases.push_back({"mp4-64-tracks-2880 probe", crafted::Movie(2880, 2880, 8, 0, 64),
                     [](const std::wstring& p, const std::string& n) { return ProbeReached(p, n, 8 * 0.04); }});
    cases.push_back({"mp4-64-tracks-2880 grab", crafted::Movie(2880, 2880, 8, 0, 64),
                     [](const std::wstring& p, const std::string&) { return Grab(p, 0.1, S_OK); }});
    // 12,000 frames of 2032 x 2032 after one key frame (36 s for one chapter picture).
    cases.push_back({"mp4-one-key-12000x2032 grab", crafted::Movie(2032, 2032, 12000),
                     [](const std::wstring& p, const std::string&) { return Grab(p, 300, VFW_S_ESTIMATED); }});
    cases.push_back({"mp4-one-key-12000x2032 program-grab", crafted::Movie(2032, 2032, 12000),
                     [](const std::wstring& p, const std::string&) { return ProgramGrabs(p, 1, 300, VFW_S_ESTIMATED); }});
    cases.push_back({"mp4-one-key-12000x2032 chapter", crafted::Movie(2032, 2032, 12000),
                     [](const std::wstring& p, const std::string&) {
                         CDIB picture;  // the chapter menu's picture, as SaveFrameBitmap loads it
                         const BOOL loaded = picture.LoadImageOrFrame(p.c_str(), 300);
                         std::printf("  chapter picture at 300 s: %s, %d x %d\n", loaded ? "loaded" : "NOT loaded",
                                     picture.GetWidth(), picture.GetHeight());
                         return loaded && picture.GetWidth() == 2032 ? 0 : 1;
                     }});
    // 500 frames after one key frame: 100 pictures in order (125 s before the bound). Each
    // grab goes on from the pictures the last one decoded, well within its bound: all exact.
    cases.push_back({"mp4-one-key-500x2032 100-pictures", crafted::Movie(2032, 2032, 500),
                     [](const std::wstring& p, const std::string&) { return ProgramGrabs(p, 100, 20, S_OK); }});
    // A key frame every 8 frames: grabs within the bound, exact.
    cases.push_back({"mp4-keys-500x2032 100-pictures", crafted::Movie(2032, 2032, 500, 8),
                     [](const std::wstring& p, const std::string&) { return ProgramGrabs(p, 100, 20, S_OK); }});
    if (FAILED(CoInitialize(nullptr)) || CallServer("DllRegisterServer") != S_OK) {
        std::fprintf(stderr, "the media detector could not be registered\n");
        return;
    }
    for (const MovieCase& c : cases) {
        if (c.name.find(match) == std::string::npos) continue;
        const std::string path = folder + "/movie.mp4";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
        const std::wstring wide(path.begin(), path.end());
        Measure(c.name.c_str(), c.file.size(), [&] {
            CoInitialize(nullptr);
            const int status = c.read(wide, path);
            std::fflush(stdout);
            return status;
        });
        std::remove(path.c_str());
    }
    CallServer("DllUnregisterServer");
}
#endif

// ---- the program's own files: slide thumbnails, template definitions, declared lengths ----

#ifdef BADINPUT_PROJECT
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

CProjectSettings BenchSettings(const std::string& folder) {
    std::filesystem::create_directories(folder + "/work");
    CProjectSettings settings;
    settings.tvStandard = CTVStandard(CTVStandard::NTSC);
    settings.workFolder = Wide(folder + "/work").c_str();
    return settings;
}

// A project of one slide show of 99 slides saved by the model, whose thumbnail files are then
// all one 1-bit 2800 x 2800 BMP (986 KB; 31 MB in memory at 32 bits). Answers the project file.
std::string ThumbnailProject(const std::string& folder) {
    const std::string project = folder + "/thumbs";
    std::filesystem::create_directories(project);
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, BenchSettings(folder));
    CDIB picture;
    picture.CreateFilled(64, 48, 0x00808080);
    const std::string picturePath = folder + "/slide.bmp";
    picture.SaveBMP24(Wide(picturePath).c_str());
    CDVDSlide* show = manager->GetTitleRoot() ? manager->GetTitleRoot()->AddSlideShow() : nullptr;
    if (show) {
        show->SetMovieSlideShow(FALSE);
        for (int i = 0; i < kMaxPlainSlides; ++i) show->AddSlide(Wide(picturePath).c_str());
    }
    const std::string file = project + "/thumbs.dfp";
    manager->m_strProjectFolder = Wide(project).c_str();  // as a project saved before has it
    const bool saved = show && manager->SaveProjectFile(Wide(file).c_str(), nullptr, nullptr);
    CDVDItemManager::DestroyInstance();
    if (!saved) return std::string();
    const std::string big = folder + "/big.bmp";
    WriteFile(big, crafted::OneBitBmp(2800, 2800));
    int replaced = 0;
    for (const auto& entry : std::filesystem::directory_iterator(project + "/TBNAIL")) {
        std::filesystem::remove(entry.path());
        std::filesystem::create_hard_link(big, entry.path());
        ++replaced;
    }
    return replaced == kMaxPlainSlides ? file : std::string();
}

// A menu template folder whose Template.ini (UTF-16) defines 99 patterns and is padded with
// notes to just under 1 MiB; its pictures are empty files (only their presence is checked).
std::string LargeTemplate(const std::string& folder) {
    const std::string dir = folder + "/template";
    std::filesystem::create_directories(dir);
    for (const char* name : {"Frame.bmp", "FrameMask.bmp", "ShapeMask.bmp", "SelectMask.bmp", "Background.bmp",
                             "Return.bmp", "ReturnMask.bmp", "ReturnSelectMask.bmp", "IconMiddle.bmp"})
        WriteFile(dir + "/" + name, {});
    std::wstring ini = L"[Template]\r\nName=Large\r\nVersion=1.5\r\nIndex=1\r\n[General]\r\nSelectColor=255,0,0,128\r\n"
                       L"ActionColor=0,255,0,255\r\nPattern_num=99\r\nMovieMenu=1\r\n";
    for (const wchar_t* style : {L"MenuTitle", L"ButtonTitle"}) {
        ini += L"[" + std::wstring(style) + L"]\r\nFontColor=255\r\nFontFaceName=Gothic\r\nFontHeight=-24\r\n"
               L"FontWidth=0\r\nFontEscapement=0\r\nFontOrientation=0\r\nFontWeight=700\r\nFontItalic=0\r\n"
               L"FontUnderline=0\r\nFontStrikeOut=0\r\nFontCharSet=128\r\nFontOutPrecision=0\r\n"
               L"FontClipPrecision=0\r\nFontQuality=4\r\nFontPitchAndFamily=34\r\nAlignment=2\r\nShadow=1\r\n";
        if (std::wstring(style) == L"ButtonTitle") ini += L"ContentRect=8,8,120,88\r\n";
    }
    for (int n = 1; n <= TEMPLATE_MAX_PATTERNS; ++n) {
        WriteFile(dir + "/Pattern" + std::to_string(n) + ".bmp", {});
        ini += L"[ButtonInfo" + std::to_wstring(n) + L"]\r\nMenuTitlePos=300,60\r\nButtonTitlePos=64,100\r\n"
               L"MenuTitleBasePos=1\r\nButtonTitleBasePos=3\r\n";
        for (int r = 1; r <= 6; ++r) {
            wchar_t key[32];
            std::swprintf(key, 32, L"ButtonPos_%02d=", r);
            ini += key;
            for (int c = 0; c < r; ++c) ini += (c ? L"," : L"") + std::to_wstring(100 + 10 * c) + L"," + std::to_wstring(n);
            ini += L"\r\n";
        }
        ini += L"ReturnPos=500,400\r\n";
    }
    ini += L"[Notes]\r\n";
    for (int i = 0; ini.size() * 2 + 520 < kNearMiB; ++i) ini += L"Note" + std::to_wstring(i) + L"=" + std::wstring(240, L'n') + L"\r\n";
    Bytes bytes = {0xFF, 0xFE};
    for (wchar_t c : ini) bytes.push_back(static_cast<uint8_t>(c)), bytes.push_back(static_cast<uint8_t>(c >> 8));
    WriteFile(dir + "/Template.ini", bytes);
    return dir;
}

// The program's own files made hostile: a project's slide thumbnails, a template definition
// of 1 MiB, and Matroska files declaring 10^15 ms (past 64 bits in 100-ns units). Each child
// checks that it reached the reader it names.
void ProjectFiles(const std::string& folder, const std::string& match) {
    auto wanted = [&match](const char* name) { return std::string(name).find(match) != std::string::npos; };
    if (wanted("project-99-slide-thumbnails-2800x2800-1bit")) {
        const std::string file = ThumbnailProject(folder);
        if (file.empty()) std::fprintf(stderr, "the thumbnail project could not be made\n");
        Measure("project-99-slide-thumbnails-2800x2800-1bit open", file.empty() ? 0 : std::filesystem::file_size(file), [&] {
            CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, BenchSettings(folder));
            if (file.empty() || !manager->OpenProjectFile(Wide(file).c_str(), nullptr, nullptr)) return kNotReached;
            CDVDCommonMenu* root = manager->GetTitleRoot();
            auto* show = root && root->GetButtonCount() ? dynamic_cast<CDVDSlide*>(root->GetButton(0)) : nullptr;
            int held = 0;
            for (int i = 0; show && i < static_cast<int>(show->SlideCount); ++i) held += show->GetSlide(i)->GetThumbnail() ? 1 : 0;
            std::printf("  opened: %u slides, %d thumbnails held, %zu KB of thumbnails\n", show ? show->SlideCount : 0u,
                        held, CSlideItem::HeldThumbnailBytes() / 1024);
            std::fflush(stdout);
            return show && show->SlideCount == static_cast<uint32_t>(kMaxPlainSlides) ? 0 : kNotReached;
        });
    }
    if (wanted("template-99-patterns-1MiB")) {
        const std::string dir = LargeTemplate(folder);
        Measure("template-99-patterns-1MiB load", std::filesystem::file_size(dir + "/Template.ini"), [&] {
            const uint64_t parses = plat::ProfileFileParses();
            CTemplate t;
            if (!t.Load(TEMPLATE_TYPE_MENU, Wide(dir).c_str())) return kNotReached;
            std::printf("  loaded: %d patterns, the definition parsed %llu times\n", t.GetLoadedPatternCount(),
                        static_cast<unsigned long long>(plat::ProfileFileParses() - parses));
            std::fflush(stdout);
            return t.GetLoadedPatternCount() == TEMPLATE_MAX_PATTERNS ? 0 : kNotReached;
        });
    }
    for (bool video : {true, false}) {
        const char* name = video ? "mkv-video-declaring-1e15-ms" : "mkv-audio-declaring-1e15-ms";
        if (!wanted(name)) continue;
        const std::string path = folder + "/" + name + ".mkv";
        const Bytes bytes = crafted::MatroskaDeclaring(1e15, video);
        WriteFile(path, bytes);
        Measure((std::string(name) + (video ? " title" : " music")).c_str(), bytes.size(), [&] {
            if (FAILED(CoInitialize(nullptr))) return kNotReached;
            CDVDItemManager::GetInstance(nullptr, BenchSettings(folder));
            // The detector reads the declared length; the model must refuse it.
            IMediaDet* det = nullptr;
            double seconds = 0;
            BSTR file = SysAllocString(Wide(path).c_str());
            if (SUCCEEDED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                           reinterpret_cast<void**>(&det))) &&
                SUCCEEDED(det->put_Filename(file)) && SUCCEEDED(det->put_CurrentStream(0)))
                det->get_StreamLength(&seconds);
            SysFreeString(file);
            if (det) det->Release();
            bool refused = false;
            long long estimate = 0;
            if (video) {
                CDVDChapterMenu title(Wide(path).c_str());
                refused = !title.m_edit.accepted;
            } else {
                CMusic music;
                refused = !music.SetFile(Wide(path).c_str());
                estimate = music.EstimateDiscSize();
            }
            std::printf("  declared %.3g s; %s %s, estimate %lld bytes\n", seconds, video ? "title" : "music",
                        refused ? "refused" : "TAKEN", estimate);
            std::fflush(stdout);
            return seconds >= 1e12 && refused && estimate >= 0 ? 0 : kNotReached;
        });
        std::remove(path.c_str());
    }
}
#endif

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
        std::fprintf(stderr, "usage: %s pictures [MATCH] | write DIR [MATCH] | picturefiles FILE... | dib [MATCH] | discimage K... | media | movies [MATCH] | mediaopen N | project [MATCH]\n", argv[0]);
        return 2;
    }
    char folderTemplate[] = "/tmp/badinput_bench.XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) return 1;
    setenv("DVDSUITE_SETTINGS_ROOT", folder, 1);
    const std::string what = argv[1];
    if (what == "pictures") {
        Pictures(argc > 2 ? argv[2] : "");
    } else if (what == "write" && argc > 2) {
        Pictures(argc > 3 ? argv[3] : "", argv[2]);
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
#ifdef BADINPUT_DIB
    } else if (what == "dib") {
        DibFiles(folder, argc > 2 ? argv[2] : "");
#endif
    } else if (what == "discimage") {
        std::vector<unsigned> counts;
        for (int i = 2; i < argc; ++i) counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
        if (counts.empty()) counts = {1000, 4000, 8000};
        DiscImages(folder, counts);
    } else if (what == "media") {
        MediaReaders(folder);
#ifdef BADINPUT_STILLS
    } else if (what == "stills") {
        Stills(folder, argc > 2 ? argv[2] : "");
#endif
#ifdef BADINPUT_DIB
    } else if (what == "movies") {
        Movies(folder, argc > 2 ? argv[2] : "");
#endif
#ifdef BADINPUT_PROJECT
    } else if (what == "project") {
        ProjectFiles(folder, argc > 2 ? argv[2] : "");
#endif
    } else if (what == "mediaopen") {
        MediaOpens(folder, argc > 2 ? std::atoi(argv[2]) : 20000);
    } else {
        std::fprintf(stderr, "unknown: %s\n", argv[1]);
        std::filesystem::remove_all(folder);
        return 2;
    }
    // The settings root with all a mode left in it (the media detector's registration writes
    // its registry there).
    std::filesystem::remove_all(folder);
    return 0;
}
