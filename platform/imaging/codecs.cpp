// Picture codecs: JPEG through libjpeg, PNG through libpng, BMP and GIF by hand, and the
// Exif block of JPEG files. Every length and offset read from a file is checked before
// use; a damaged file gives an error status, never a read outside the data.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>

// INT32 comes from the platform types; keep libjpeg from declaring its own.
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging_internal.h"

namespace Gdiplus::detail {

bool ImageData::Allocate(int w, int h, bool zeroed) {
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels)
        return false;
    if (rows) {
        int stride = 0;
        uint8_t* top = rows(w, h, &stride);
        if (!top || std::abs(stride) < w * 4) return false;
        width = w;
        height = h;
        surface.width = w;
        surface.height = h;
        surface.stride = stride;
        surface.pixels = top;
        return true;
    }
    // A refused allocation is a failure the loaders report, never an exception out of them.
    try {
        const size_t bytes = static_cast<size_t>(w) * h * 4;
        if (zeroed) pixels.assign(bytes, 0);
        else pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        pixels = {};
        width = height = 0;
        Rebind();
        return false;
    }
    width = w;
    height = h;
    Rebind();
    return true;
}

namespace {

uint16_t Read16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Read32(const uint8_t* p, bool little) {
    return little ? (static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                  : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// ---- Exif ----

int TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// What one picture's Exif reading has kept so far: the tags (each kept once, its first
// value) and the bytes of their values, both bounded; and the entries of the block's IFDs
// read so far, as byte ranges [start, end) by their start.
struct ExifState {
    std::map<uint32_t, uint32_t> read;
    std::vector<bool> seen = std::vector<bool>(65536);
    size_t bytes = 0;
};

// Whether [start, end) overlaps a range already read.
bool OverlapsRead(const std::map<uint32_t, uint32_t>& read, uint32_t start, uint32_t end) {
    auto after = read.lower_bound(start);
    if (after != read.end() && after->first < end) return true;
    return after != read.begin() && std::prev(after)->second > start;
}

// Reads the IFD at `offset` and the IFDs it points to. Each IFD is read once, and an IFD
// whose entries overlap those of one read before is not read at all: a block's IFDs never
// share bytes, and a block whose entries point back at their own or an earlier IFD, or
// into the middle of one, would otherwise be walked again for every such entry (a cost
// growing with the square of the entries, or exponentially with the depth). So each
// entry of a block is read at most once, and each pointer is looked up in logarithmic time.
void ReadIfd(const uint8_t* data, size_t size, bool little, uint32_t offset, std::vector<Property>* out, int depth,
             ExifState& state) {
    if (depth > 4 || offset < 8 || offset > size || size - offset < 2) return;
    const uint16_t count = Read16(data + offset, little);
    if ((size - offset - 2) / 12 < count) return;
    const uint32_t end = offset + 2 + 12u * count;
    if (OverlapsRead(state.read, offset, end)) return;
    state.read.emplace(offset, end);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + offset + 2 + i * 12;
        const uint16_t tag = Read16(entry, little);
        const uint16_t type = Read16(entry + 2, little);
        const uint32_t n = Read32(entry + 4, little);
        const int unit = TypeSize(type);
        if (!unit || n > size) continue;
        const uint64_t bytes = static_cast<uint64_t>(unit) * n;
        const uint8_t* value;
        if (bytes <= 4) {
            value = entry + 8;
        } else {
            const uint32_t at = Read32(entry + 8, little);
            if (at > size || size - at < bytes) continue;
            value = data + at;
        }
        const bool pointer = (tag == PropertyTagExifIFD || tag == 0x8825) && type == 4 && n == 1;
        // A tag met before keeps its first value; its copy is never made.
        if (state.seen[tag]) {
            if (pointer) ReadIfd(data, size, little, Read32(entry + 8, little), out, depth + 1, state);
            continue;
        }
        if (out->size() >= kMaxExifProperties) return;
        if (bytes + 1 > kMaxExifBytes - state.bytes) continue;
        state.seen[tag] = true;
        state.bytes += static_cast<size_t>(bytes) + 1;
        Property p;
        p.id = tag;
        p.type = type;
        p.value.resize(static_cast<size_t>(bytes));
        // Values come out in this machine's order, unit by unit (rationals as two longs).
        const int part = (type == 5 || type == 10) ? 4 : unit;
        for (size_t k = 0; k < bytes; k += part) {
            if (part == 2) {
                uint16_t v = Read16(value + k, little);
                std::memcpy(p.value.data() + k, &v, 2);
            } else if (part == 4) {
                uint32_t v = Read32(value + k, little);
                std::memcpy(p.value.data() + k, &v, 4);
            } else {
                p.value[k] = value[k];
            }
        }
        // GDI+ hands ASCII values out terminated.
        if (type == 2 && (p.value.empty() || p.value.back() != 0)) p.value.push_back(0);
        out->push_back(std::move(p));
        if (pointer) ReadIfd(data, size, little, Read32(entry + 8, little), out, depth + 1, state);
    }
}

}  // namespace

void ParseExif(const uint8_t* data, size_t size, std::vector<Property>* properties) {
    if (size < 8) return;
    bool little;
    if (data[0] == 'I' && data[1] == 'I') little = true;
    else if (data[0] == 'M' && data[1] == 'M') little = false;
    else return;
    if (Read16(data + 2, little) != 42) return;
    // Properties from an earlier block of the same picture count against the bounds.
    ExifState state;
    for (const Property& p : *properties) {
        if (p.id < state.seen.size()) state.seen[p.id] = true;
        state.bytes += p.value.size();
    }
    if (state.bytes > kMaxExifBytes) return;
    ReadIfd(data, size, little, Read32(data + 4, little), properties, 0, state);
}

namespace {

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// What the scans of a file have carried so far, watched from libjpeg's progress monitor.
struct JpegScans {
    jpeg_progress_mgr manager;  // first: libjpeg hands the monitor its address
    int seen = 0;               // the last scan looked at
    // Per component: whether only its DC coefficients reach the picture (decoded for a box
    // at 1/8, each block becomes one pixel of its DC alone).
    bool dcOnly[MAX_COMPONENTS] = {};
    // Per component and coefficient (zigzag order): the scans that carried it.
    uint8_t carried[MAX_COMPONENTS][DCTSIZE2] = {};
};

// The offset of the marker that ends the entropy-coded data starting at `at` (restart
// markers and stuffed bytes are part of the data), or `size` when none does.
size_t EndOfScanData(const uint8_t* p, size_t size, size_t at) {
    while (at + 1 < size &&
           !(p[at] == 0xFF && p[at + 1] != 0x00 && p[at + 1] != 0xFF && (p[at + 1] < 0xD0 || p[at + 1] > 0xD7)))
        ++at;
    return at + 1 < size ? at : size;
}

// Moves the input to the next marker: the entropy-coded data of the current scan is passed
// over (libjpeg then finds that scan empty, which costs it next to nothing a block).
void SkipScanData(jpeg_source_mgr* src) {
    const size_t skip = EndOfScanData(src->next_input_byte, src->bytes_in_buffer, 0);
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

// Walks the file's segments ahead of libjpeg (the file is in memory, the entropy-coded data
// is passed over to the next marker) and counts its scans as the progress monitor does,
// so that a file beyond the bounds is refused before libjpeg makes its buffers. Where
// the walk ends early (a cut or damaged file) libjpeg judges the rest, still watched.
bool JpegScansWithinBounds(const uint8_t* data, size_t size) {
    static_assert(kMaxJpegCoefficientScans < 255, "counted in bytes");
    std::vector<uint8_t> carried(256 * DCTSIZE2);  // by component id and coefficient
    int scans = 0;
    for (size_t pos = 2; pos + 4 <= size;) {
        const uint8_t marker = data[pos + 1];
        if (data[pos] != 0xFF || marker == 0xFF) {  // fill bytes, or garbage libjpeg skips
            ++pos;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || length > size - pos - 2) break;
        if (marker == 0xDA && length >= 3) {
            const uint8_t* header = data + pos + 4;
            const size_t components = header[0];
            if (length - 2 >= 1 + 2 * components + 3) {
                if (++scans > kMaxJpegScans) return false;
                const int ss = header[1 + 2 * components], se = std::min<int>(header[2 + 2 * components], DCTSIZE2 - 1);
                for (size_t i = 0; i < components; ++i)
                    for (int k = ss; k <= se; ++k)
                        if (++carried[header[1 + 2 * i] * DCTSIZE2 + k] > kMaxJpegCoefficientScans) return false;
            }
            pos = EndOfScanData(data, size, pos + 2 + length);
            continue;
        }
        pos += 2 + length;
    }
    return true;
}

// Called before each piece of input libjpeg takes in, so that it sees each scan after its
// header and before its data. A scan walks every block of its components once, so the
// scans are bounded: more than kMaxJpegScans in all, or a coefficient carried by more
// scans than a valid progression has (a first scan and a refinement for each bit of
// precision, kMaxJpegCoefficientScans), ends the file there as a damaged one. Decoding for
// a box at 1/8, the AC scans of a component whose DC alone reaches the picture are passed
// over unread: their work would follow the stored size, not the box.
void JpegWatchScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* scans = reinterpret_cast<JpegScans*>(info->progress);
    if (info->input_scan_number == scans->seen || info->comps_in_scan <= 0) return;
    scans->seen = info->input_scan_number;
    bool dcOnly = info->progressive_mode && info->Ss > 0;
    bool damaged = info->input_scan_number > kMaxJpegScans;
    for (int i = 0; i < info->comps_in_scan && !damaged; ++i) {
        const int c = info->cur_comp_info[i]->component_index;
        if (c < 0 || c >= MAX_COMPONENTS) continue;
        dcOnly = dcOnly && scans->dcOnly[c];
        for (int k = std::max(info->Ss, 0); k <= info->Se && k < DCTSIZE2 && !damaged; ++k)
            damaged = ++scans->carried[c][k] > kMaxJpegCoefficientScans;
    }
    if (damaged) {
        common->err->msg_code = JERR_BAD_PROGRESSION;
        common->err->error_exit(common);
    }
    if (dcOnly) SkipScanData(info->src);
}

// The product of two sizes as bytes of pixel store, four bytes a pixel.
uint64_t PixelBytes(uint64_t width, uint64_t height) { return width * height * 4; }

// A JPEG is decoded in full, or with a box to fill (fitWidth, fitHeight above 0) at the
// smallest of libjpeg's DCT scalings (1/8 to 8/8) that still covers the box: a small
// baseline file declaring a huge picture then costs what the picture shown costs. A
// progressive file keeps every coefficient of the full picture while its scans arrive,
// whatever the scaling: libjpeg's memory counts against the budget with the pixel store.
Status DecodeJpeg(const uint8_t* data, size_t size, ImageData* out, int fitWidth, int fitHeight, uint64_t budget) {
    if (!JpegScansWithinBounds(data, size)) return UnknownImageFormat;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.manager.output_message = JpegNoMessage;
    // Everything that must outlive a jump is set up before it.
    std::vector<uint8_t> row;
    JpegScans scans{};
    scans.manager.progress_monitor = JpegWatchScans;
    if (setjmp(error.jump)) {
        // libjpeg's memory over the budget (it keeps no backing store) is the budget's refusal.
        const int code = error.manager.msg_code;
        jpeg_destroy_decompress(&info);
        return code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? OutOfMemory : UnknownImageFormat;
    }
    jpeg_create_decompress(&info);
    info.progress = &scans.manager;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return UnknownImageFormat;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (fitWidth > 0 && fitHeight > 0) {
        info.scale_denom = 8;
        for (info.scale_num = 1; info.scale_num < 8; ++info.scale_num) {
            if (static_cast<uint64_t>(info.image_width) * info.scale_num >= static_cast<uint64_t>(fitWidth) * 8 &&
                static_cast<uint64_t>(info.image_height) * info.scale_num >= static_cast<uint64_t>(fitHeight) * 8)
                break;
        }
    }
    // The size is checked against the limits and the budget before libjpeg sets up its
    // buffers; what the pixel store leaves of the budget bounds libjpeg's own.
    jpeg_calc_output_dimensions(&info);
    for (int c = 0; c < info.num_components && c < MAX_COMPONENTS; ++c)
        scans.dcOnly[c] = info.comp_info[c].DCT_scaled_size == 1;
    const uint64_t pixelBytes = PixelBytes(info.output_width, info.output_height);
    // A file of several scans keeps every coefficient (64 of 2 bytes a block) of every
    // component at full size: counted before anything is allocated.
    uint64_t coefficientBytes = 0;
    if (jpeg_has_multiple_scans(&info)) {
        for (int c = 0; c < info.num_components; ++c)
            coefficientBytes += static_cast<uint64_t>(info.comp_info[c].width_in_blocks) *
                                info.comp_info[c].height_in_blocks * 128;
    }
    if (pixelBytes > budget || coefficientBytes > budget - pixelBytes ||
        !out->Allocate(static_cast<int>(info.output_width), static_cast<int>(info.output_height))) {
        jpeg_destroy_decompress(&info);
        return OutOfMemory;
    }
    info.mem->max_memory_to_use = static_cast<long>(std::max<uint64_t>(budget - pixelBytes, 1u << 20));
    jpeg_start_decompress(&info);
    row.resize(static_cast<size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        auto* dst = reinterpret_cast<uint8_t*>(out->surface.Row(static_cast<int>(y)));
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            const uint8_t* s = row.data() + x * info.output_components;
            if (cmyk) {
                // Adobe writes CMYK inverted.
                const int k = s[3];
                dst[x * 4 + 0] = static_cast<uint8_t>(s[2] * k / 255);
                dst[x * 4 + 1] = static_cast<uint8_t>(s[1] * k / 255);
                dst[x * 4 + 2] = static_cast<uint8_t>(s[0] * k / 255);
            } else {
                dst[x * 4 + 0] = s[2];
                dst[x * 4 + 1] = s[1];
                dst[x * 4 + 2] = s[0];
            }
            dst[x * 4 + 3] = 255;
        }
    }
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            ParseExif(m->data + 6, m->data_length - 6, &out->properties);
    }
    if (info.saw_JFIF_marker && info.X_density && info.Y_density) {
        if (info.density_unit == 1) {
            out->dpiX = info.X_density;
            out->dpiY = info.Y_density;
        } else if (info.density_unit == 2) {
            out->dpiX = info.X_density * 2.54f;
            out->dpiY = info.Y_density * 2.54f;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out->format = info.out_color_space == JCS_CMYK ? PixelFormat32bppRGB : PixelFormat24bppRGB;
    out->raw = ImageFormatJPEG;
    return Ok;
}

Status EncodeJpeg(const ImageData& image, int quality, std::vector<uint8_t>* out) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.manager.output_message = JpegNoMessage;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return GenericError;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(image.dpiX + 0.5f);
    info.Y_density = static_cast<UINT16>(image.dpiY + 0.5f);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(info.next_scanline) * image.width * 4;
        for (int x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 0];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->assign(buffer, buffer + length);
    std::free(buffer);
    return Ok;
}

// ---- PNG ----

// The bytes of the rows a PNG's header declares, as its data inflates to them (without
// the filter bytes).
uint64_t PngRowsBytes(const uint8_t* data) {
    const uint64_t width = Read32(data + 16, false), height = Read32(data + 20, false);
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const int colorType = data[25];
    const int channels = colorType < 7 ? kChannels[colorType] : 0;
    return (width * channels * data[24] + 7) / 8 * height;
}

// Whether the file's image data can inflate to the rows its header declares: deflate codes
// at most 258 bytes in two bits, so fewer data bytes than a 1032nd of the rows' bytes
// cannot hold them. The chunks are walked as far as the file goes; a cut chunk counts
// what it holds.
bool PngDataCanFill(const uint8_t* data, size_t size) {
    if (size < 33) return false;
    uint64_t compressed = 0;
    for (size_t pos = 8; size - pos >= 8;) {
        const uint64_t length = Read32(data + pos, false);
        const uint64_t held = std::min<uint64_t>(length, size - pos - 8);
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) compressed += held;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0 || length + 12 > size - pos) break;
        pos += static_cast<size_t>(length) + 12;
    }
    return compressed * 1032 + 1032 >= PngRowsBytes(data);
}

Status DecodePng(const uint8_t* data, size_t size, ImageData* out, uint64_t budget) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return UnknownImageFormat;
    const bool hasTransparency = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    // A file cut after its header fails once its data runs out: it is refused before the
    // rows are allocated.
    if (!PngDataCanFill(data, size)) {
        png_image_free(&image);
        return UnknownImageFormat;
    }
    // The work is inflating the rows and writing the pixels: the larger of the two answers to
    // the budget (16-bit rows are twice the pixels libpng makes of them). libpng writes every
    // row (or the read fails and the store is dropped), so the store is not zeroed first.
    if (std::max(PixelBytes(image.width, image.height), PngRowsBytes(data)) > budget ||
        !out->Allocate(static_cast<int>(image.width), static_cast<int>(image.height), false)) {
        png_image_free(&image);
        return OutOfMemory;
    }
    // libpng takes the lowest address and a negative stride for rows stored bottom-up.
    const plat::Surface32& rows = out->surface;
    void* first = rows.stride < 0 ? static_cast<void*>(rows.Row(rows.height - 1)) : rows.pixels;
    if (!png_image_finish_read(&image, nullptr, first, static_cast<png_int_32>(rows.stride), nullptr)) {
        png_image_free(&image);
        return UnknownImageFormat;
    }
    out->format = hasTransparency ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    out->raw = ImageFormatPNG;
    return Ok;
}

Status EncodePng(const ImageData& source, std::vector<uint8_t>* out) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(source.width);
    image.height = static_cast<png_uint_32>(source.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> rgb;
    const void* pixels = source.pixels.data();
    png_int_32 stride = source.width * 4;
    if (!IsAlphaPixelFormat(source.format)) {
        image.format = PNG_FORMAT_BGR;
        rgb.resize(static_cast<size_t>(source.width) * source.height * 3);
        for (size_t i = 0, n = static_cast<size_t>(source.width) * source.height; i < n; ++i)
            std::memcpy(&rgb[i * 3], &source.pixels[i * 4], 3);
        pixels = rgb.data();
        stride = source.width * 3;
    }
    png_alloc_size_t length = 0;
    if (!png_image_write_get_memory_size(image, length, 0, pixels, stride, nullptr)) return GenericError;
    out->resize(length);
    if (!png_image_write_to_memory(&image, out->data(), &length, 0, pixels, stride, nullptr)) return GenericError;
    out->resize(length);
    return Ok;
}

// ---- BMP ----

Status DecodeBmp(const uint8_t* data, size_t size, ImageData* out, uint64_t budget) {
    if (size < 14 + 12) return UnknownImageFormat;
    const uint32_t offBits = Read32(data + 10, true);
    const uint8_t* h = data + 14;
    const uint32_t headerSize = Read32(h, true);
    if (headerSize < 40 || headerSize > size - 14) return UnknownImageFormat;
    const int32_t width = static_cast<int32_t>(Read32(h + 4, true));
    const int32_t heightRaw = static_cast<int32_t>(Read32(h + 8, true));
    const uint16_t bits = Read16(h + 14, true);
    const uint32_t compression = Read32(h + 16, true);
    const int32_t xppm = static_cast<int32_t>(Read32(h + 24, true));
    const int32_t yppm = static_cast<int32_t>(Read32(h + 28, true));
    uint32_t colorsUsed = Read32(h + 32, true);
    LONG height = 0;
    bool topDown = false;
    if (width <= 0 || heightRaw == 0 || !DibRows(heightRaw, &height, &topDown)) return UnknownImageFormat;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return UnknownImageFormat;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && bits == 32)) return NotImplemented;
    // The file must hold every row the header declares before any pixel store is made for
    // them. The row's bytes are counted in 64 bits: a wide row's 32-bit count wraps (to 0
    // for 2^27 pixels at 32 bits).
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (offBits > size || (size - offBits) / rowBytes < static_cast<uint64_t>(height)) return UnknownImageFormat;
    if (PixelBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) > budget || !out->Allocate(width, height))
        return OutOfMemory;
    // The palette follows the header.
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        if (colorsUsed == 0 || colorsUsed > (1u << bits)) colorsUsed = 1u << bits;
        const size_t at = 14 + headerSize;
        if (at > size || (size - at) / 4 < colorsUsed) return UnknownImageFormat;
        for (uint32_t i = 0; i < colorsUsed; ++i) palette.push_back(Read32(data + at + i * 4, true) | 0xFF000000u);
    }
    bool alphaUsed = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = data + offBits + rowBytes * (topDown ? y : height - 1 - y);
        uint32_t* dst = out->surface.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            if (bits == 24) {
                v = 0xFF000000u | src[x * 3] | src[x * 3 + 1] << 8 | src[x * 3 + 2] << 16;
            } else if (bits == 32) {
                v = Read32(src + x * 4, true);
                if (v >> 24) alphaUsed = true;
            } else {
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (x % perByte + 1);
                const uint32_t index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
                v = index < palette.size() ? palette[index] : 0xFF000000u;
            }
            dst[x] = v;
        }
    }
    if (bits == 32 && !alphaUsed)
        for (int32_t y = 0; y < height; ++y)
            for (uint32_t *p = out->surface.Row(y), *e = p + width; p < e; ++p) *p |= 0xFF000000u;
    out->format = bits == 24 ? PixelFormat24bppRGB
                : bits == 32 ? (alphaUsed ? PixelFormat32bppARGB : PixelFormat32bppRGB)
                : bits == 8 ? PixelFormat8bppIndexed
                : bits == 4 ? PixelFormat4bppIndexed
                            : PixelFormat1bppIndexed;
    out->raw = ImageFormatBMP;
    if (xppm > 0) out->dpiX = xppm * 0.0254f;
    if (yppm > 0) out->dpiY = yppm * 0.0254f;
    return Ok;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

Status EncodeBmp(const ImageData& image, std::vector<uint8_t>* out) {
    const bool alpha = IsAlphaPixelFormat(image.format);
    const WORD bits = alpha ? 32 : 24;
    const uint32_t rowBytes = DibRowBytes(image.width, bits);
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(image.height);
    out->clear();
    out->reserve(54 + imageBytes);
    out->push_back('B');
    out->push_back('M');
    Put32(*out, 54 + imageBytes);
    Put32(*out, 0);
    Put32(*out, 54);
    Put32(*out, 40);
    Put32(*out, static_cast<uint32_t>(image.width));
    Put32(*out, static_cast<uint32_t>(image.height));  // bottom-up
    Put16(*out, 1);
    Put16(*out, bits);
    Put32(*out, BI_RGB);
    Put32(*out, imageBytes);
    Put32(*out, static_cast<uint32_t>(image.dpiX / 0.0254f + 0.5f));
    Put32(*out, static_cast<uint32_t>(image.dpiY / 0.0254f + 0.5f));
    Put32(*out, 0);
    Put32(*out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        const size_t start = out->size();
        for (int x = 0; x < image.width; ++x) {
            out->insert(out->end(), src + x * 4, src + x * 4 + 3);
            if (alpha) out->push_back(src[x * 4 + 3]);
        }
        out->resize(start + rowBytes, 0);
    }
    return Ok;
}

// ---- GIF (first frame) ----

class GifReader {
public:
    GifReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Byte(uint8_t* v) {
        if (pos_ >= size_) return false;
        *v = data_[pos_++];
        return true;
    }
    bool Word(uint16_t* v) {
        if (size_ - pos_ < 2 || pos_ > size_) return false;
        *v = Read16(data_ + pos_, true);
        pos_ += 2;
        return true;
    }
    bool Skip(size_t n) {
        if (n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    const uint8_t* Here() const { return data_ + pos_; }
    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool ReadColorTable(GifReader& r, int entries, std::vector<uint32_t>* table) {
    if (r.Left() < static_cast<size_t>(entries) * 3) return false;
    const uint8_t* p = r.Here();
    table->clear();
    for (int i = 0; i < entries; ++i) table->push_back(0xFF000000u | p[i * 3] << 16 | p[i * 3 + 1] << 8 | p[i * 3 + 2]);
    return r.Skip(static_cast<size_t>(entries) * 3);
}

Status DecodeGif(const uint8_t* data, size_t size, ImageData* out, uint64_t budget) {
    GifReader r(data, size);
    if (!r.Skip(6)) return UnknownImageFormat;
    uint16_t screenW, screenH;
    uint8_t flags, background, aspect;
    if (!r.Word(&screenW) || !r.Word(&screenH) || !r.Byte(&flags) || !r.Byte(&background) || !r.Byte(&aspect))
        return UnknownImageFormat;
    std::vector<uint32_t> global, local;
    if ((flags & 0x80) && !ReadColorTable(r, 2 << (flags & 7), &global)) return UnknownImageFormat;
    int transparent = -1;
    for (;;) {
        uint8_t block;
        if (!r.Byte(&block)) return UnknownImageFormat;
        if (block == 0x21) {  // extension
            uint8_t label, length;
            if (!r.Byte(&label)) return UnknownImageFormat;
            while (r.Byte(&length) && length) {
                if (label == 0xF9 && length >= 4 && r.Left() >= 4 && (r.Here()[0] & 1)) transparent = r.Here()[3];
                if (!r.Skip(length)) return UnknownImageFormat;
            }
            continue;
        }
        if (block != 0x2C) return UnknownImageFormat;
        uint16_t left, top, w, h;
        uint8_t imageFlags;
        if (!r.Word(&left) || !r.Word(&top) || !r.Word(&w) || !r.Word(&h) || !r.Byte(&imageFlags))
            return UnknownImageFormat;
        if ((imageFlags & 0x80) && !ReadColorTable(r, 2 << (imageFlags & 7), &local)) return UnknownImageFormat;
        const std::vector<uint32_t>& colors = (imageFlags & 0x80) ? local : global;
        const int canvasW = screenW ? screenW : w, canvasH = screenH ? screenH : h;
        // Sizes come from the file. The frame's own size answers to the same pixel limit as
        // the canvas, no more indices than it holds are decoded, and the canvas is only
        // allocated once the frame's data has been read and decoded, so a damaged or cut
        // file costs nothing however large a picture its header declares.
        const uint64_t framePixels = static_cast<uint64_t>(w) * h;
        if (framePixels > kMaxPixels || static_cast<uint64_t>(canvasW) * canvasH > kMaxPixels) return OutOfMemory;
        uint8_t minCode;
        if (!r.Byte(&minCode) || minCode < 2 || minCode > 11) return UnknownImageFormat;
        // Gather the sub-blocks, then LZW-decode them.
        std::vector<uint8_t> stream;
        uint8_t length;
        while (r.Byte(&length) && length) {
            if (r.Left() < length) return UnknownImageFormat;
            stream.insert(stream.end(), r.Here(), r.Here() + length);
            r.Skip(length);
        }
        // Only the indices up to the last one that lands on the canvas are decoded: the
        // frame's rows come top down (or pass by pass when interlaced), and rows below the
        // canvas or a frame left of it show nothing. The canvas and those indices answer to
        // the budget from the header, before any index is decoded: a frame far larger than
        // its screen costs what the screen shows.
        const bool interlaced = imageFlags & 0x40;
        std::vector<int> rowOrder;
        if (interlaced) {
            for (int pass = 0; pass < 4; ++pass) {
                static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int y = starts[pass]; y < h; y += steps[pass]) rowOrder.push_back(y);
            }
        }
        uint64_t indexLimit = 0;
        if (left < canvasW) {
            for (int sy = 0; sy < h; ++sy)
                if (top + (interlaced ? rowOrder[sy] : sy) < canvasH) indexLimit = static_cast<uint64_t>(sy + 1) * w;
        }
        const uint64_t canvasBytes = PixelBytes(canvasW, canvasH);
        if (canvasBytes > budget || indexLimit > budget - canvasBytes) return OutOfMemory;
        // Filled as decoded: the pages of indices the data never makes are never touched.
        std::unique_ptr<uint8_t[]> indexStore(new (std::nothrow) uint8_t[std::max<uint64_t>(indexLimit, 1)]);
        if (!indexStore) return OutOfMemory;
        uint8_t* const indices = indexStore.get();
        size_t decoded = 0;
        const int clear = 1 << minCode, end = clear + 1;
        std::vector<uint16_t> prefix(4096);
        std::vector<uint8_t> suffix(4096), stack;
        int codeSize = minCode + 1, next = end + 1, previous = -1;
        uint8_t first = 0;
        uint32_t bitBuffer = 0;
        int bitCount = 0;
        for (size_t i = 0; i <= stream.size() && decoded < indexLimit;) {
            while (bitCount < codeSize && i < stream.size()) {
                bitBuffer |= static_cast<uint32_t>(stream[i++]) << bitCount;
                bitCount += 8;
            }
            if (bitCount < codeSize) break;
            int code = static_cast<int>(bitBuffer & ((1u << codeSize) - 1));
            bitBuffer >>= codeSize;
            bitCount -= codeSize;
            if (code == clear) {
                codeSize = minCode + 1;
                next = end + 1;
                previous = -1;
                continue;
            }
            if (code == end) break;
            int current = code;
            stack.clear();
            if (previous < 0) {
                if (code >= clear) return UnknownImageFormat;
                indices[decoded++] = static_cast<uint8_t>(code);
                first = static_cast<uint8_t>(code);
                previous = code;
                continue;
            }
            if (code > next || code >= 4096) return UnknownImageFormat;
            if (code == next) {
                stack.push_back(first);
                current = previous;
            }
            while (current >= clear) {
                if (stack.size() > 4096) return UnknownImageFormat;
                stack.push_back(suffix[current]);
                current = prefix[current];
            }
            stack.push_back(static_cast<uint8_t>(current));
            first = static_cast<uint8_t>(current);
            // A code may expand past the frame's last pixel; the rest is dropped.
            for (auto it = stack.rbegin(); it != stack.rend() && decoded < indexLimit; ++it) indices[decoded++] = *it;
            if (next < 4096) {
                prefix[next] = static_cast<uint16_t>(previous);
                suffix[next] = first;
                ++next;
                if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
            }
            previous = code;
        }
        if (!out->Allocate(canvasW, canvasH)) return OutOfMemory;
        for (size_t k = 0; k < decoded; ++k) {
            const int sy = static_cast<int>(k / w), sx = static_cast<int>(k % w);
            const int y = top + (interlaced ? rowOrder[sy] : sy), x = left + sx;
            if (x >= canvasW || y >= canvasH) continue;
            const uint8_t index = indices[k];
            out->surface.Row(y)[x] = index == transparent ? 0u : (index < colors.size() ? colors[index] : 0xFF000000u);
        }
        out->format = PixelFormat8bppIndexed;
        out->raw = ImageFormatGIF;
        return Ok;
    }
}

}  // namespace

Status Decode(const uint8_t* data, size_t size, ImageData* out, int fitWidth, int fitHeight) {
    if (!data || size < 4) return UnknownImageFormat;
    out->properties.clear();
    const uint64_t budget = DecodeBudget(size);
    Status status;
    if (data[0] == 0xFF && data[1] == 0xD8) status = DecodeJpeg(data, size, out, fitWidth, fitHeight, budget);
    else if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) status = DecodePng(data, size, out, budget);
    else if (data[0] == 'B' && data[1] == 'M') status = DecodeBmp(data, size, out, budget);
    else if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        status = DecodeGif(data, size, out, budget);
    else status = UnknownImageFormat;
    if (status != Ok) {
        out->pixels.clear();
        out->width = out->height = 0;
        out->Rebind();
    }
    return status;
}

Status Encode(const ImageData& image, const CLSID& encoder, const EncoderParameters* params,
              std::vector<uint8_t>* out) {
    if (image.width <= 0 || image.height <= 0) return InvalidParameter;
    if (encoder == CLSID_EncoderJPEG) {
        int quality = 75;
        if (params) {
            for (UINT i = 0; i < params->Count; ++i) {
                const EncoderParameter& p = params->Parameter[i];
                if (p.Guid == EncoderQuality) {
                    if (p.NumberOfValues != 1 || p.Type != EncoderParameterValueTypeLong || !p.Value)
                        return InvalidParameter;
                    ULONG q;
                    std::memcpy(&q, p.Value, sizeof(q));
                    if (q > 100) return InvalidParameter;
                    quality = static_cast<int>(q);
                }
            }
        }
        return EncodeJpeg(image, quality, out);
    }
    if (encoder == CLSID_EncoderPNG) return EncodePng(image, out);
    if (encoder == CLSID_EncoderBMP) return EncodeBmp(image, out);
    return InvalidParameter;
}

}  // namespace Gdiplus::detail
