#include "platform/imaging/gdiplus.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/imaging/imaging_internal.h"
#include "platform/kernel/path.h"

namespace Gdiplus {

using detail::ImageData;

// ---- Start-up ----

namespace {
std::atomic<ULONG_PTR> gNextToken{1};
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && output) *output = GdiplusStartupOutput{};
    *token = gNextToken.fetch_add(1);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

// ---- Encoders ----

namespace {

struct CodecRow {
    const GUID* clsid;
    const GUID* format;
    const wchar_t* name;
    const wchar_t* description;
    const wchar_t* extensions;
    const wchar_t* mime;
};
const CodecRow kEncoders[] = {
    {&CLSID_EncoderBMP, &ImageFormatBMP, L"Built-in BMP Codec", L"BMP", L"*.BMP;*.DIB;*.RLE", L"image/bmp"},
    {&CLSID_EncoderJPEG, &ImageFormatJPEG, L"Built-in JPEG Codec", L"JPEG", L"*.JPG;*.JPEG;*.JPE;*.JFIF",
     L"image/jpeg"},
    {&CLSID_EncoderPNG, &ImageFormatPNG, L"Built-in PNG Codec", L"PNG", L"*.PNG", L"image/png"},
};
const CodecRow kDecoders[] = {
    kEncoders[0],
    kEncoders[1],
    {&CLSID_EncoderGIF, &ImageFormatGIF, L"Built-in GIF Codec", L"GIF", L"*.GIF", L"image/gif"},
    kEncoders[2],
};

template <size_t N>
UINT CodecBytes(const CodecRow (&rows)[N]) {
    size_t bytes = N * sizeof(ImageCodecInfo);
    for (const auto& r : rows)
        bytes += (wcslen(r.name) + wcslen(r.description) + wcslen(r.extensions) + wcslen(r.mime) + 4) * sizeof(wchar_t);
    return static_cast<UINT>(bytes);
}

template <size_t N>
Status FillCodecs(const CodecRow (&rows)[N], UINT count, UINT size, ImageCodecInfo* out, DWORD flags) {
    if (!out || count != N || size < CodecBytes(rows)) return InvalidParameter;
    auto* text = reinterpret_cast<wchar_t*>(out + N);
    auto put = [&](const wchar_t* s) {
        const wchar_t* start = text;
        size_t n = wcslen(s) + 1;
        std::memcpy(text, s, n * sizeof(wchar_t));
        text += n;
        return start;
    };
    for (size_t i = 0; i < N; ++i) {
        ImageCodecInfo& c = out[i];
        std::memset(&c, 0, sizeof(c));
        c.Clsid = *rows[i].clsid;
        c.FormatID = *rows[i].format;
        c.CodecName = put(rows[i].name);
        c.DllName = nullptr;
        c.FormatDescription = put(rows[i].description);
        c.FilenameExtension = put(rows[i].extensions);
        c.MimeType = put(rows[i].mime);
        c.Flags = flags | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
        c.Version = 1;
    }
    return Ok;
}

}  // namespace

Status GetImageEncodersSize(UINT* num, UINT* size) {
    if (!num || !size) return InvalidParameter;
    *num = static_cast<UINT>(std::size(kEncoders));
    *size = CodecBytes(kEncoders);
    return Ok;
}
Status GetImageEncoders(UINT num, UINT size, ImageCodecInfo* encoders) {
    return FillCodecs(kEncoders, num, size, encoders, ImageCodecFlagsEncoder);
}
Status GetImageDecodersSize(UINT* num, UINT* size) {
    if (!num || !size) return InvalidParameter;
    *num = static_cast<UINT>(std::size(kDecoders));
    *size = CodecBytes(kDecoders);
    return Ok;
}
Status GetImageDecoders(UINT num, UINT size, ImageCodecInfo* decoders) {
    return FillCodecs(kDecoders, num, size, decoders, ImageCodecFlagsDecoder);
}

// ---- Image ----

namespace {

Status ReadFileBytes(const WCHAR* filename, std::vector<uint8_t>* bytes) {
    if (!filename) return InvalidParameter;
    std::string native = plat::ToNativePath(std::wstring_view(filename));
    if (native.empty()) return FileNotFound;
    std::ifstream in(native, std::ios::binary);
    if (!in) return FileNotFound;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Win32Error;
    return Ok;
}

Status ReadStreamBytes(IStream* stream, std::vector<uint8_t>* bytes) {
    if (!stream) return InvalidParameter;
    bytes->clear();
    uint8_t chunk[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
        if (FAILED(hr)) return Win32Error;
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (got < sizeof(chunk) || hr == S_FALSE) break;
        if (bytes->size() > (1u << 30)) return OutOfMemory;
    }
    return Ok;
}

Status Load(std::vector<uint8_t>& bytes, ImageData* data) { return detail::Decode(bytes.data(), bytes.size(), data); }

}  // namespace

Image::Image() : data_(std::make_unique<ImageData>()) {}

Image::Image(const WCHAR* filename, BOOL) : Image() {
    std::vector<uint8_t> bytes;
    Status s = ReadFileBytes(filename, &bytes);
    if (s == Ok) s = Load(bytes, data_.get());
    lastStatus_ = s;
}

Image::Image(IStream* stream, BOOL) : Image() {
    std::vector<uint8_t> bytes;
    Status s = ReadStreamBytes(stream, &bytes);
    if (s == Ok) s = Load(bytes, data_.get());
    lastStatus_ = s;
}

Image::~Image() = default;

Image* Image::FromFile(const WCHAR* filename, BOOL icm) { return new (std::nothrow) Bitmap(filename, icm); }
Image* Image::FromStream(IStream* stream, BOOL icm) { return new (std::nothrow) Bitmap(stream, icm); }

Image* Image::Clone() {
    auto* copy = new (std::nothrow) Bitmap();
    if (!copy) return nullptr;
    *copy->data_ = *data_;
    copy->data_->locked = false;
    copy->data_->lockBuffer.clear();
    copy->data_->Rebind();
    copy->lastStatus_ = data_->pixels.empty() ? lastStatus_ : Ok;
    return copy;
}

Status Image::GetLastStatus() const {
    Status s = lastStatus_;
    // Reading the status resets it, except for an image that never loaded.
    if (!data_->pixels.empty()) lastStatus_ = Ok;
    return s;
}

ImageType Image::GetType() const { return data_->pixels.empty() ? ImageTypeUnknown : ImageTypeBitmap; }
UINT Image::GetWidth() { return static_cast<UINT>(data_->width); }
UINT Image::GetHeight() { return static_cast<UINT>(data_->height); }
PixelFormat Image::GetPixelFormat() { return data_->pixels.empty() ? PixelFormatUndefined : data_->format; }

Status Image::GetRawFormat(GUID* format) {
    if (!format) return SetStatus(InvalidParameter);
    if (data_->pixels.empty()) return SetStatus(InvalidParameter);
    *format = data_->raw;
    return Ok;
}

REAL Image::GetHorizontalResolution() { return data_->dpiX; }
REAL Image::GetVerticalResolution() { return data_->dpiY; }
UINT Image::GetFlags() { return IsAlphaPixelFormat(data_->format) ? 0x2 : 0; }

const plat::Surface32* Image::Surface() const { return data_->pixels.empty() ? nullptr : &data_->surface; }

Status Image::RotateFlip(RotateFlipType type) {
    ImageData& d = *data_;
    if (d.pixels.empty()) return SetStatus(InvalidParameter);
    if (d.locked) return SetStatus(WrongState);
    if (type < RotateNoneFlipNone || type > Rotate270FlipX) return SetStatus(InvalidParameter);
    const int turns = type & 3;  // clockwise quarter turns
    const bool flipX = type >= RotateNoneFlipX;
    const int w = d.width, h = d.height;
    const int nw = (turns & 1) ? h : w, nh = (turns & 1) ? w : h;
    detail::PixelStore out(d.pixels.size());
    const auto* src = reinterpret_cast<const uint32_t*>(d.pixels.data());
    auto* dst = reinterpret_cast<uint32_t*>(out.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx, ty;
            switch (turns) {
                case 1: tx = h - 1 - y; ty = x; break;
                case 2: tx = w - 1 - x; ty = h - 1 - y; break;
                case 3: tx = y; ty = w - 1 - x; break;
                default: tx = x; ty = y; break;
            }
            if (flipX) tx = nw - 1 - tx;
            dst[static_cast<size_t>(ty) * nw + tx] = src[static_cast<size_t>(y) * w + x];
        }
    }
    d.pixels.swap(out);
    d.width = nw;
    d.height = nh;
    if (turns & 1) std::swap(d.dpiX, d.dpiY);
    d.Rebind();
    return Ok;
}

Image* Image::GetThumbnailImage(UINT thumbWidth, UINT thumbHeight, GetThumbnailImageAbort, VOID*) {
    ImageData& d = *data_;
    if (d.pixels.empty()) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    if (thumbWidth == 0 && thumbHeight == 0) {
        thumbWidth = thumbHeight = 120;
        if (d.width > d.height) thumbHeight = std::max(1u, static_cast<UINT>(120.0 * d.height / d.width));
        else thumbWidth = std::max(1u, static_cast<UINT>(120.0 * d.width / d.height));
    } else if (thumbWidth == 0) {
        thumbWidth = std::max(1u, static_cast<UINT>(static_cast<double>(thumbHeight) * d.width / d.height));
    } else if (thumbHeight == 0) {
        thumbHeight = std::max(1u, static_cast<UINT>(static_cast<double>(thumbWidth) * d.height / d.width));
    }
    auto* thumb = new (std::nothrow) Bitmap(static_cast<INT>(thumbWidth), static_cast<INT>(thumbHeight), d.format);
    if (!thumb) return nullptr;
    if (thumb->GetLastStatus() != Ok) {
        delete thumb;
        SetStatus(InvalidParameter);
        return nullptr;
    }
    plat::DrawScaled(thumb->data_->surface, 0, 0, static_cast<int>(thumbWidth), static_cast<int>(thumbHeight),
                     d.surface, 0, 0, d.width, d.height, plat::Resample::Bilinear, false);
    thumb->data_->dpiX = d.dpiX;
    thumb->data_->dpiY = d.dpiY;
    return thumb;
}

Status Image::Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params) {
    if (!filename || !encoder) return SetStatus(InvalidParameter);
    if (data_->pixels.empty() || data_->locked) return SetStatus(data_->locked ? WrongState : InvalidParameter);
    std::vector<uint8_t> bytes;
    Status s = detail::Encode(*data_, *encoder, params, &bytes);
    if (s != Ok) return SetStatus(s);
    std::string native = plat::ToNativePath(std::wstring_view(filename));
    if (native.empty()) return SetStatus(Win32Error);
    // Write beside the target and rename, so a failed save leaves the old file whole.
    const std::string temp = native + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return SetStatus(Win32Error);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return SetStatus(Win32Error);
        }
    }
    if (std::rename(temp.c_str(), native.c_str()) != 0) {
        std::remove(temp.c_str());
        return SetStatus(Win32Error);
    }
    return Ok;
}

Status Image::Save(IStream* stream, const CLSID* encoder, const EncoderParameters* params) {
    if (!stream || !encoder) return SetStatus(InvalidParameter);
    if (data_->pixels.empty() || data_->locked) return SetStatus(data_->locked ? WrongState : InvalidParameter);
    std::vector<uint8_t> bytes;
    Status s = detail::Encode(*data_, *encoder, params, &bytes);
    if (s != Ok) return SetStatus(s);
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size())
        return SetStatus(Win32Error);
    return Ok;
}

UINT Image::GetPropertyCount() { return static_cast<UINT>(data_->properties.size()); }

Status Image::GetPropertyIdList(UINT count, PROPID* list) {
    if (!list || count != data_->properties.size()) return SetStatus(InvalidParameter);
    for (UINT i = 0; i < count; ++i) list[i] = data_->properties[i].id;
    return Ok;
}

UINT Image::GetPropertyItemSize(PROPID id) {
    for (const auto& p : data_->properties)
        if (p.id == id) return static_cast<UINT>(sizeof(PropertyItem) + p.value.size());
    SetStatus(PropertyNotFound);
    return 0;
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) {
    if (!buffer) return SetStatus(InvalidParameter);
    for (const auto& p : data_->properties) {
        if (p.id != id) continue;
        if (size != sizeof(PropertyItem) + p.value.size()) return SetStatus(InvalidParameter);
        buffer->id = p.id;
        buffer->type = p.type;
        buffer->length = static_cast<ULONG>(p.value.size());
        buffer->value = buffer + 1;
        if (!p.value.empty()) std::memcpy(buffer->value, p.value.data(), p.value.size());
        return Ok;
    }
    return SetStatus(PropertyNotFound);
}

Status Image::GetPropertySize(UINT* total, UINT* count) {
    if (!total || !count) return SetStatus(InvalidParameter);
    size_t bytes = 0;
    for (const auto& p : data_->properties) bytes += sizeof(PropertyItem) + p.value.size();
    *total = static_cast<UINT>(bytes);
    *count = static_cast<UINT>(data_->properties.size());
    return Ok;
}

Status Image::GetAllPropertyItems(UINT total, UINT count, PropertyItem* items) {
    UINT needTotal = 0, needCount = 0;
    GetPropertySize(&needTotal, &needCount);
    if (!items || total != needTotal || count != needCount) return SetStatus(InvalidParameter);
    auto* value = reinterpret_cast<BYTE*>(items + count);
    for (UINT i = 0; i < count; ++i) {
        const auto& p = data_->properties[i];
        items[i].id = p.id;
        items[i].type = p.type;
        items[i].length = static_cast<ULONG>(p.value.size());
        items[i].value = value;
        if (!p.value.empty()) std::memcpy(value, p.value.data(), p.value.size());
        value += p.value.size();
    }
    return Ok;
}

Status Image::SetPropertyItem(const PropertyItem* item) {
    if (!item || (item->length && !item->value)) return SetStatus(InvalidParameter);
    detail::Property p{item->id, item->type, {}};
    p.value.assign(static_cast<const BYTE*>(item->value), static_cast<const BYTE*>(item->value) + item->length);
    for (auto& q : data_->properties) {
        if (q.id == p.id) {
            q = std::move(p);
            return Ok;
        }
    }
    data_->properties.push_back(std::move(p));
    return Ok;
}

Status Image::RemovePropertyItem(PROPID id) {
    auto& props = data_->properties;
    for (auto it = props.begin(); it != props.end(); ++it) {
        if (it->id == id) {
            props.erase(it);
            return Ok;
        }
    }
    return SetStatus(PropertyNotFound);
}

// ---- Bitmap ----

Bitmap::Bitmap(const WCHAR* filename, BOOL icm) : Image(filename, icm) {}
Bitmap::Bitmap(IStream* stream, BOOL icm) : Image(stream, icm) {}

namespace {
bool SupportedLockFormat(PixelFormat f) {
    return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB;
}
}  // namespace

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    data_ = std::make_unique<ImageData>();
    if (!data_->Allocate(width, height)) {
        lastStatus_ = InvalidParameter;
        return;
    }
    data_->format = format;
    if (!IsAlphaPixelFormat(format))
        for (size_t i = 3; i < data_->pixels.size(); i += 4) data_->pixels[i] = 255;
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) : Bitmap(width, height, format) {
    if (lastStatus_ != Ok) return;
    if (!scan0 || !SupportedLockFormat(format) || std::abs(stride) < width * static_cast<INT>(GetPixelFormatSize(format) / 8)) {
        lastStatus_ = InvalidParameter;
        data_->pixels.clear();
        data_->width = data_->height = 0;
        data_->Rebind();
        return;
    }
    for (int y = 0; y < height; ++y) {
        const BYTE* src = scan0 + static_cast<ptrdiff_t>(y) * stride;
        uint32_t* dst = data_->surface.Row(y);
        for (int x = 0; x < width; ++x) {
            if (format == PixelFormat24bppRGB) dst[x] = 0xFF000000u | src[x * 3] | src[x * 3 + 1] << 8 | src[x * 3 + 2] << 16;
            else {
                uint32_t v;
                std::memcpy(&v, src + x * 4, 4);
                dst[x] = format == PixelFormat32bppRGB ? (v | 0xFF000000u) : v;
            }
        }
    }
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) { return new (std::nothrow) Bitmap(filename, icm); }

}  // namespace Gdiplus

uint64_t plat::PictureDecodeBudget(uint64_t fileBytes) {
    return Gdiplus::detail::DecodeBudget(static_cast<size_t>(std::min<uint64_t>(fileBytes, SIZE_MAX)));
}

Gdiplus::Status plat::DecodePictureInto(const WCHAR* filename,
                                        const std::function<uint8_t*(int width, int height, int* stride)>& rows) {
    std::vector<uint8_t> bytes;
    const Gdiplus::Status s = Gdiplus::ReadFileBytes(filename, &bytes);
    if (s != Gdiplus::Ok) return s;
    Gdiplus::detail::ImageData data;
    data.rows = rows;
    return Gdiplus::detail::Decode(bytes.data(), bytes.size(), &data);
}

Gdiplus::Bitmap* plat::LoadPictureForDisplay(const WCHAR* filename, UINT width, UINT height) {
    using namespace Gdiplus;
    auto* bitmap = new (std::nothrow) Bitmap(1, 1, PixelFormat32bppARGB);
    if (!bitmap) return nullptr;
    std::vector<uint8_t> bytes;
    Status s = width && height && width <= static_cast<UINT>(detail::kMaxDimension) &&
                       height <= static_cast<UINT>(detail::kMaxDimension)
                   ? ReadFileBytes(filename, &bytes)
                   : InvalidParameter;
    if (s == Ok)
        s = detail::Decode(bytes.data(), bytes.size(), bitmap->data_.get(), static_cast<int>(width),
                           static_cast<int>(height));
    bitmap->lastStatus_ = s;
    return bitmap;
}

namespace Gdiplus {

Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) { return new (std::nothrow) Bitmap(stream, icm); }

Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
    ImageData& d = *data_;
    if (d.pixels.empty() || x < 0 || y < 0 || width <= 0 || height <= 0 || x > d.width - width ||
        y > d.height - height) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    auto* copy = new (std::nothrow) Bitmap(width, height, format);
    if (!copy) return nullptr;
    for (int row = 0; row < height; ++row) {
        std::memcpy(copy->data_->surface.Row(row), d.surface.Row(y + row) + x, static_cast<size_t>(width) * 4);
        if (!IsAlphaPixelFormat(format))
            for (int k = 0; k < width; ++k) copy->data_->surface.Row(row)[k] |= 0xFF000000u;
    }
    copy->data_->raw = d.raw;
    copy->data_->dpiX = d.dpiX;
    copy->data_->dpiY = d.dpiY;
    return copy;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked) {
    ImageData& d = *data_;
    if (!locked || d.pixels.empty()) return SetStatus(InvalidParameter);
    if (d.locked) return SetStatus(WrongState);
    if (!SupportedLockFormat(format)) return SetStatus(InvalidParameter);
    if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return SetStatus(InvalidParameter);
    Rect r = rect ? *rect : Rect(0, 0, d.width, d.height);
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > d.width - r.Width || r.Y > d.height - r.Height)
        return SetStatus(InvalidParameter);
    const int bytesPerPixel = static_cast<int>(GetPixelFormatSize(format) / 8);
    const INT stride = ((r.Width * bytesPerPixel) + 3) & ~3;
    const bool userBuffer = (flags & ImageLockModeUserInputBuf) != 0;
    if (userBuffer && (!locked->Scan0 || std::abs(locked->Stride) < r.Width * bytesPerPixel))
        return SetStatus(InvalidParameter);
    BYTE* out;
    INT outStride;
    if (userBuffer) {
        out = static_cast<BYTE*>(locked->Scan0);
        outStride = locked->Stride;
    } else {
        d.lockBuffer.assign(static_cast<size_t>(stride) * r.Height, 0);
        out = d.lockBuffer.data();
        outStride = stride;
    }
    if (flags & ImageLockModeRead) {
        for (int y = 0; y < r.Height; ++y) {
            const uint32_t* src = d.surface.Row(r.Y + y) + r.X;
            BYTE* dst = out + static_cast<ptrdiff_t>(y) * outStride;
            for (int x = 0; x < r.Width; ++x) {
                if (format == PixelFormat24bppRGB) {
                    dst[x * 3] = static_cast<BYTE>(src[x]);
                    dst[x * 3 + 1] = static_cast<BYTE>(src[x] >> 8);
                    dst[x * 3 + 2] = static_cast<BYTE>(src[x] >> 16);
                } else {
                    uint32_t v = format == PixelFormat32bppRGB ? (src[x] | 0xFF000000u) : src[x];
                    std::memcpy(dst + x * 4, &v, 4);
                }
            }
        }
    }
    locked->Width = static_cast<UINT>(r.Width);
    locked->Height = static_cast<UINT>(r.Height);
    locked->Stride = outStride;
    locked->PixelFormat = format;
    locked->Scan0 = out;
    locked->Reserved = 0;
    d.locked = true;
    d.lockRect = r;
    d.lockFlags = flags;
    d.lockFormat = format;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* locked) {
    ImageData& d = *data_;
    if (!locked) return SetStatus(InvalidParameter);
    if (!d.locked) return SetStatus(WrongState);
    if ((d.lockFlags & ImageLockModeWrite) && locked->Scan0) {
        const Rect& r = d.lockRect;
        const BYTE* in = static_cast<const BYTE*>(locked->Scan0);
        for (int y = 0; y < r.Height; ++y) {
            uint32_t* dst = d.surface.Row(r.Y + y) + r.X;
            const BYTE* src = in + static_cast<ptrdiff_t>(y) * locked->Stride;
            for (int x = 0; x < r.Width; ++x) {
                if (d.lockFormat == PixelFormat24bppRGB) {
                    dst[x] = 0xFF000000u | src[x * 3] | src[x * 3 + 1] << 8 | src[x * 3 + 2] << 16;
                } else {
                    uint32_t v;
                    std::memcpy(&v, src + x * 4, 4);
                    dst[x] = (d.lockFormat == PixelFormat32bppRGB || !IsAlphaPixelFormat(d.format)) ? (v | 0xFF000000u) : v;
                }
            }
        }
    }
    d.locked = false;
    d.lockBuffer.clear();
    d.lockBuffer.shrink_to_fit();
    return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
    ImageData& d = *data_;
    if (!color || x < 0 || y < 0 || x >= d.width || y >= d.height) return SetStatus(InvalidParameter);
    if (d.locked) return SetStatus(WrongState);
    color->SetValue(d.surface.Row(y)[x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    ImageData& d = *data_;
    if (x < 0 || y < 0 || x >= d.width || y >= d.height) return SetStatus(InvalidParameter);
    if (d.locked) return SetStatus(WrongState);
    ARGB v = color.GetValue();
    if (!IsAlphaPixelFormat(d.format)) v |= 0xFF000000u;
    d.surface.Row(y)[x] = v;
    return Ok;
}

Status Bitmap::SetResolution(REAL xdpi, REAL ydpi) {
    if (!(xdpi > 0) || !(ydpi > 0)) return SetStatus(InvalidParameter);
    data_->dpiX = xdpi;
    data_->dpiY = ydpi;
    return Ok;
}

// ---- Graphics ----

Graphics::Graphics(Image* image) : target_(image) {
    if (!image || !image->Surface()) {
        lastStatus_ = InvalidParameter;
        return;
    }
    if (image->data_->locked) {
        lastStatus_ = WrongState;
        return;
    }
    surface_ = *image->Surface();
}

Graphics::Graphics(HDC hdc) {
    RECT clip;
    if (!hdc || !plat::ResolveSurface(hdc, &surface_, &clip)) {
        lastStatus_ = InvalidParameter;
        return;
    }
    clip_ = clip;
    hasClip_ = true;
}

Graphics::Graphics(const plat::Surface32& surface) : surface_(surface) {
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0) lastStatus_ = InvalidParameter;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) return InvalidParameter;
    mode_ = mode;
    return Ok;
}

bool Graphics::Bind() {
    // A bitmap's pixels move when it is rotated; follow them.
    if (target_) {
        if (!target_->Surface() || target_->data_->locked) return false;
        surface_ = *target_->Surface();
    }
    return surface_.pixels != nullptr;
}

Status Graphics::Clear(const Color& color) {
    if (!Bind()) return InvalidParameter;
    RECT area = hasClip_ ? clip_ : RECT{0, 0, surface_.width, surface_.height};
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, surface_.width);
    area.bottom = std::min<LONG>(area.bottom, surface_.height);
    for (LONG y = area.top; y < area.bottom; ++y)
        std::fill(surface_.Row(y) + area.left, surface_.Row(y) + area.right, color.GetValue());
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    if (!image) return InvalidParameter;
    return DrawImage(image, Rect(x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight())));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, Rect(x, y, width, height));
}

Status Graphics::DrawImage(Image* image, const Rect& dest) {
    if (!image) return InvalidParameter;
    return DrawImage(image, dest, 0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()),
                     UnitPixel);
}

Status Graphics::DrawImage(Image* image, const RectF& dest) {
    return DrawImage(image, Rect(static_cast<INT>(std::lround(dest.X)), static_cast<INT>(std::lround(dest.Y)),
                                 static_cast<INT>(std::lround(dest.Width)), static_cast<INT>(std::lround(dest.Height))));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    return DrawImage(image, RectF(x, y, width, height));
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit unit,
                           const void*, void*, void*) {
    if (!Bind()) return InvalidParameter;
    if (!image || !image->Surface() || unit != UnitPixel || srcwidth <= 0 || srcheight <= 0)
        return InvalidParameter;
    if (image == target_) return InvalidParameter;  // drawing a bitmap onto itself
    if (dest.Width == 0 || dest.Height == 0) return Ok;
    plat::Resample mode = plat::Resample::Bilinear;
    if (mode_ == InterpolationModeNearestNeighbor) mode = plat::Resample::Nearest;
    else if (mode_ == InterpolationModeBicubic || mode_ == InterpolationModeHighQualityBicubic ||
             mode_ == InterpolationModeHighQuality)
        mode = plat::Resample::Bicubic;
    plat::DrawScaled(surface_, dest.X, dest.Y, dest.Width, dest.Height, *image->Surface(), srcx, srcy, srcwidth,
                     srcheight, mode, true, hasClip_ ? &clip_ : nullptr);
    return Ok;
}

}  // namespace Gdiplus
