#include "app/pictures/dib/dib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/base/multi_util.h"
#include "pixel/stretch.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/imaging/drawdib.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/atomicfile.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/fileapi.h"
#include "platform/media/strmif.h"
#include "platform/resources/resources.h"

namespace {

// Largest side accepted from a file or a caller: keeps 4 × w × h well inside size_t and int.
constexpr int kMaxSide = 32768;
// How many copies of a video frame, each about the size of the picture it becomes, the
// frame path holds at once.
constexpr uint64_t kFrameCopies = 4;

size_t ImageBytes(int width, int height) { return static_cast<size_t>(width) * 4 * static_cast<size_t>(height); }

// The bytes of one stored row of a packed DIB, padded to 4; a depth under one bit (0, or
// a negative one) counts as one bit, so no row of pixels is free.
size_t RowBytes(int width, int bits) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(std::max(bits, 1)) + 31) / 32) * 4;
}

// The size of a file in bytes, or 0 when it cannot be read.
uint64_t FileBytes(LPCWSTR path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Whether a frame of `width` x `height` declared by a file of `fileBytes` bytes may be made
// into a picture: within the limits of a picture, and within what decoding a picture from a
// file of this size may take. The frame is held about kFrameCopies times on its way (the
// media detector's decoded, converted and grabbed frames, the frame block, the picture), so
// all of them count.
bool FrameSizeAllowed(int64_t width, int64_t height, uint64_t fileBytes) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           ImageBytes(static_cast<int>(width), static_cast<int>(height)) <=
               plat::PictureDecodeBudget(fileBytes) / kFrameCopies;
}

// The size a PNG file's header declares, or false when the file does not begin as a PNG.
bool PngDeclaredSize(LPCWSTR path, int64_t* width, int64_t* height) {
    FILE* file = _wfopen(path, L"rb");
    if (!file) return false;
    unsigned char head[24];
    const size_t got = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got < sizeof(head) || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [](const unsigned char* p) {
        return static_cast<int64_t>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    };
    *width = be32(head + 16);
    *height = be32(head + 20);
    return true;
}

// ---- Blur kernels ----------------------------------------------------------------------------
// Rings of equal weight around the centre: ring = floor(distance + 0.55), the four diagonal
// neighbours of the centre counted in ring 2. The 5 × 5 kernel takes its weights from a
// table of four, the larger ones fall by a fixed step per ring down to a floor.
int Ring(int dx, int dy) {
    dx = std::abs(dx);
    dy = std::abs(dy);
    if (dx == 1 && dy == 1) return 2;
    return static_cast<int>(std::floor(std::sqrt(static_cast<double>(dx * dx + dy * dy)) + 0.55));
}

struct Kernel {
    int side = 0;
    std::vector<int> weights;  // side × side, row by row
    int sum = 0;
};

Kernel MakeKernel(int side, int step, int floorValue, bool small) {
    Kernel k;
    k.side = side;
    const int half = side / 2;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const int ring = Ring(dx, dy);
            int w;
            if (small) {
                static const int table[4] = {255, 168, 84, 0};
                w = table[std::min(ring, 3)];
            } else {
                w = std::max(255 - step * ring, floorValue);
            }
            k.weights.push_back(w);
            k.sum += w;
        }
    return k;
}

const Kernel& KernelOf(int kind) {
    static const Kernel k5 = MakeKernel(5, 0, 0, true);
    static const Kernel k11 = MakeKernel(11, 42, 3, false);
    static const Kernel k21 = MakeKernel(21, 25, 0, false);
    return kind == 0 ? k5 : kind == 2 ? k21 : k11;
}

std::wstring LowerExtension(LPCWSTR path) {
    std::wstring p(path);
    const size_t dot = p.find_last_of(L'.');
    const size_t sep = p.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep)) return L"";
    std::wstring ext = p.substr(dot);
    for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    return ext;
}

HRESULT CreateRegisteredDetector(IVlMediaDet** detector) {
    return CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                            reinterpret_cast<void**>(detector));
}

CDIB::DetectorFactory g_detectorFactory = CreateRegisteredDetector;

// Splits the text into lines the way N_MultiUtil::MeasureText does: at the first CR, or when
// the rest holds none, at the first LF; CR LF counts as one break.
std::vector<std::wstring> SplitLines(LPCWSTR text) {
    std::vector<std::wstring> lines;
    std::wstring rest(text);
    do {
        size_t end = rest.find(L'\r');
        if (end == std::wstring::npos) end = rest.find(L'\n');
        lines.push_back(rest.substr(0, std::min(end, rest.size())));
        if (end == std::wstring::npos) {
            rest.clear();
        } else {
            const size_t next = rest[end] == L'\r' && end + 1 < rest.size() && rest[end + 1] == L'\n' ? end + 2 : end + 1;
            rest.erase(0, next);
        }
    } while (!rest.empty());
    return lines;
}

}  // namespace

CDIB::~CDIB() { Free(); }

void CDIB::Free() {
    delete[] reinterpret_cast<BYTE*>(m_pHeader);
    m_pHeader = nullptr;
    m_pBits = nullptr;
}

void CDIB::Adopt(BYTE* block) {
    Free();
    m_pHeader = reinterpret_cast<BITMAPINFOHEADER*>(block);
    m_pBits = block + m_pHeader->biSize;
}

BOOL CDIB::Allocate(int width, int height, size_t spare) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        Free();
        return FALSE;
    }
    const size_t image = ImageBytes(width, height);
    BYTE* block = new (std::nothrow) BYTE[sizeof(BITMAPINFOHEADER) + image + spare];
    if (!block) {
        Free();
        return FALSE;
    }
    std::memset(block, 0, sizeof(BITMAPINFOHEADER) + image);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = 32;
    h->biCompression = BI_RGB;
    h->biSizeImage = static_cast<DWORD>(image);
    Adopt(block);
    return TRUE;
}

BOOL CDIB::Create(int width, int height) { return Allocate(width, height, kSpareBytes); }

BOOL CDIB::CreateFilled(int width, int height, DWORD colour) {
    if (!Create(width, height)) return FALSE;
    const BYTE px[4] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour),
                        static_cast<BYTE>(colour >> 24)};
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) std::memcpy(m_pBits + i * 4, px, 4);
    return TRUE;
}

BOOL CDIB::CreateFromPackedDIB(const BITMAPINFOHEADER* header) {
    if (!header) return FALSE;
    // A trusted DIB: its own header tells how large it is.
    const int width = header->biWidth;
    const int height = std::abs(static_cast<int>(header->biHeight));
    size_t table = 0;
    if (header->biBitCount == 8) table = (header->biClrUsed ? header->biClrUsed : 256) * 4;
    else if (header->biBitCount == 16 && header->biCompression == 3) table = 12;  // bit-field masks
    const size_t row = RowBytes(std::max(width, 0), header->biBitCount);
    const size_t size = header->biSize + table + row * height;
    return CreateFromPackedDIBChecked(reinterpret_cast<const BYTE*>(header), size);
}

BOOL CDIB::CreateFromPackedDIBChecked(const BYTE* data, size_t size) {
    if (!data || size < sizeof(BITMAPINFOHEADER)) return FALSE;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof(h));
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return FALSE;
    const int width = h.biWidth;
    const bool topDown = h.biHeight < 0;
    if (h.biHeight == INT32_MIN) return FALSE;
    const int height = topDown ? -h.biHeight : h.biHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return FALSE;
    const int bits = h.biBitCount;
    size_t tableEntries = 0;
    if (bits == 8) {
        if (h.biClrUsed > 256) return FALSE;
        tableEntries = h.biClrUsed ? h.biClrUsed : 256;
    }
    // Bit-field masks of a 16-bit DIB with the small header follow it like a colour table.
    size_t extra = (bits == 16 && h.biCompression == 3 && h.biSize == sizeof(BITMAPINFOHEADER)) ? 12 : 0;
    const size_t tableOffset = h.biSize;
    const size_t pixelOffset = tableOffset + tableEntries * 4 + extra;
    const size_t row = RowBytes(width, bits);
    const bool known = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Every depth's rows must be in the data before the picture is made: a depth whose
    // pixels are not converted still makes a picture of the declared size, so a header
    // alone would otherwise cost 4 × width × height bytes.
    if (pixelOffset > size || row * height > size - pixelOffset) return FALSE;

    // The source may lie in this picture's own block (Crop); keep it alive until done.
    BITMAPINFOHEADER* oldHeader = m_pHeader;
    m_pHeader = nullptr;
    m_pBits = nullptr;
    if (!Create(width, height)) {
        delete[] reinterpret_cast<BYTE*>(oldHeader);
        return FALSE;
    }
    if (known) {
        const BYTE* table = data + tableOffset;
        const BYTE* pixels = data + pixelOffset;
        for (int y = 0; y < height; ++y) {
            const BYTE* s = pixels + row * (topDown ? height - 1 - y : y);
            BYTE* d = m_pBits + static_cast<size_t>(y) * width * 4;
            switch (bits) {
            case 8:
                for (int x = 0; x < width; ++x, d += 4) {
                    const size_t index = s[x];
                    if (index >= tableEntries) continue;  // outside the table: stays black
                    std::memcpy(d, table + index * 4, 3);
                }
                break;
            case 16:
                for (int x = 0; x < width; ++x, d += 4) {
                    const unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
                    d[0] = static_cast<BYTE>((v & 0x1F) << 3);
                    d[1] = static_cast<BYTE>(((v >> 5) & 0x1F) << 3);
                    d[2] = static_cast<BYTE>(((v >> 10) & 0x1F) << 3);
                }
                break;
            case 24:
                for (int x = 0; x < width; ++x, d += 4) std::memcpy(d, s + 3 * x, 3);
                break;
            case 32:
                std::memcpy(d, s, static_cast<size_t>(width) * 4);
                break;
            }
        }
    }
    delete[] reinterpret_cast<BYTE*>(oldHeader);
    return TRUE;
}

BOOL CDIB::LoadFromResource(UINT id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
    if (!found) return FALSE;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return FALSE;
    return CreateFromPackedDIBChecked(static_cast<const BYTE*>(data), SizeofResource(module, found));
}

BOOL CDIB::Load(LPCWSTR path) {
    if (!path || !*path) {
        Free();
        return FALSE;
    }
    const std::wstring ext = LowerExtension(path);
    if (ext != L".bmp" && ext != L".tmp") return LoadImageOrFrame(path, 0.0);
    FILE* file = _wfopen(path, L"rb");
    if (!file) return FALSE;
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    if (bytes.size() < sizeof(BITMAPFILEHEADER)) return FALSE;
    const bool signature = (bytes[0] == 'B' && bytes[1] == 'M') || (bytes[0] == 'M' && bytes[1] == 'B');
    if (!signature) return FALSE;
    // The file header's size field only ever shortens what is read; the file's own length
    // bounds every read.
    DWORD declared;
    std::memcpy(&declared, bytes.data() + 2, 4);
    size_t rest = bytes.size() - sizeof(BITMAPFILEHEADER);
    if (declared >= sizeof(BITMAPFILEHEADER) && declared - sizeof(BITMAPFILEHEADER) < rest)
        rest = declared - sizeof(BITMAPFILEHEADER);
    return CreateFromPackedDIBChecked(bytes.data() + sizeof(BITMAPFILEHEADER), rest);
}

BOOL CDIB::LoadImageOrFrame(LPCWSTR path, double seconds) {
    if (!path || !*path) {
        Free();
        return FALSE;
    }
    const std::wstring ext = LowerExtension(path);
    if (ext == L".jpg" || ext == L".jpeg") return LoadJpeg(path);
    return LoadFrame(path, seconds);
}

BOOL CDIB::LoadJpeg(LPCWSTR path) {
    // The picture is decoded straight into the new picture's rows, the top row into its last
    // stored row (a negative stride), so it is held once while it loads.
    CDIB decoded;
    const Gdiplus::Status status = plat::DecodePictureInto(path, [&decoded](int width, int height, int* stride) {
        if (!decoded.Create(width, height)) return static_cast<uint8_t*>(nullptr);
        *stride = -width * 4;
        return decoded.m_pBits + static_cast<size_t>(height - 1) * width * 4;
    });
    // A file GDI+ cannot read gives FALSE and keeps the picture: the plain TRUE with an empty
    // picture would report a failed load as success and drop the picture the caller had.
    if (status != Gdiplus::Ok || !decoded.IsValid()) return FALSE;
    // Blue, green and red come from the file; the fourth byte stays 0.
    BYTE* bits = decoded.m_pBits;
    for (size_t i = 3, end = ImageBytes(decoded.GetWidth(), decoded.GetHeight()); i < end; i += 4) bits[i] = 0;
    decoded.MoveTo(this);
    return TRUE;
}

CDIB::DetectorFactory CDIB::SetDetectorFactory(DetectorFactory factory) {
    DetectorFactory old = g_detectorFactory;
    g_detectorFactory = factory ? factory : CreateRegisteredDetector;
    return old;
}

BOOL CDIB::LoadFrame(LPCWSTR path, double seconds) {
    // A PNG's header gives its size: one the frame path would refuse is refused before the
    // media detector decodes the whole picture only to learn it (seconds for a 1 MB file).
    int64_t pngWidth = 0, pngHeight = 0;
    if (PngDeclaredSize(path, &pngWidth, &pngHeight) && !FrameSizeAllowed(pngWidth, pngHeight, FileBytes(path)))
        return FALSE;
    IVlMediaDet* det = nullptr;
    if (FAILED(g_detectorFactory(&det)) || !det) return FALSE;
    BOOL ok = FALSE;
    BSTR name = SysAllocString(path);
    long streams = 0;
    int width = 0, height = 0;
    bool video = false;
    if (SUCCEEDED(det->SetMainConceptFlag(1)) && SUCCEEDED(det->put_Filename(name)) &&
        SUCCEEDED(det->get_OutputStreams(&streams))) {
        for (long i = 0; i < streams && !video; ++i) {
            if (FAILED(det->put_CurrentStream(i))) break;
            AM_MEDIA_TYPE type{};
            if (FAILED(det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&type)))) break;
            if (type.majortype == MEDIATYPE_Video && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
                width = vih->bmiHeader.biWidth;
                height = std::abs(static_cast<int>(vih->bmiHeader.biHeight));
                video = true;
            }
            FreeMediaType(type);
        }
    }
    // The frame size is only what the file's header declares: it answers to the limits of a
    // picture, and to what decoding a picture from a file of this size may take, before the
    // frame is asked for. The block is allocated without being filled and without throwing,
    // so a frame the file never delivers costs no memory.
    if (video && FrameSizeAllowed(width, height, FileBytes(path))) {
        long size = 0;
        if (SUCCEEDED(det->GetBitmapBits(seconds, &size, nullptr, width, height)) && size > 0 &&
            static_cast<size_t>(size) <= sizeof(BITMAPINFOHEADER) + ImageBytes(width, height)) {
            const size_t allocated = static_cast<size_t>(size);
            std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[allocated]);
            if (buffer && SUCCEEDED(det->GetBitmapBits(seconds, &size, buffer.get(), width, height)) && size > 0 &&
                static_cast<size_t>(size) <= allocated)
                ok = CreateFromPackedDIBChecked(buffer.get(), static_cast<size_t>(size));
        }
    }
    SysFreeString(name);
    det->Release();
    return ok;
}

namespace {
// Appends the bytes of a record as they lie in memory (the packed file-header records).
template <class T>
void AppendRecord(std::string& out, const T& record) {
    out.append(reinterpret_cast<const char*>(&record), sizeof(T));
}
}  // namespace

// The pictures are composed in memory and replace their files whole (a temporary file renamed
// over the old one), so a save cut short never leaves a truncated picture a project refers to.
BOOL CDIB::SaveBMP(LPCWSTR path) const {
    if (!path || !IsValid()) return FALSE;
    const DWORD colours = m_pHeader->biClrUsed;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = m_pHeader->biSizeImage + colours * 4 + 40 + 14;
    fh.bfOffBits = 40 + colours * 4 + 14;
    std::string bytes;
    bytes.reserve(fh.bfSize);
    AppendRecord(bytes, fh);
    bytes.append(reinterpret_cast<const char*>(m_pHeader), 40);
    bytes.append(reinterpret_cast<const char*>(m_pBits), m_pHeader->biSizeImage);
    return plat::ReplaceFileContents(path, bytes);
}

BOOL CDIB::SaveBMP24(LPCWSTR path) const {
    if (!path || !IsValid()) return FALSE;
    const int width = GetWidth(), height = GetHeight();
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = 54;
    fh.bfSize = static_cast<DWORD>(54 + row * height);
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = static_cast<DWORD>(row * height);
    std::string bytes;
    bytes.reserve(fh.bfSize);
    AppendRecord(bytes, fh);
    AppendRecord(bytes, ih);
    std::string line(row, '\0');
    for (int y = 0; y < height; ++y) {
        const BYTE* s = m_pBits + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) std::memcpy(&line[3 * static_cast<size_t>(x)], s + 4 * x, 3);
        bytes += line;
    }
    return plat::ReplaceFileContents(path, bytes);
}

BOOL CDIB::CopyTo(CDIB* target) const {
    if (!target || !IsValid()) return FALSE;
    if (target == this) return TRUE;
    if (!target->Create(GetWidth(), GetHeight())) return FALSE;
    std::memcpy(target->m_pBits, m_pBits, m_pHeader->biSizeImage);
    return TRUE;
}

HBITMAP CDIB::CreateHBITMAP(const CDIB* picture) {
    if (!picture || !picture->IsValid()) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = *picture->m_pHeader;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::memcpy(bits, picture->m_pBits, picture->m_pHeader->biSizeImage);
    return bitmap;
}

void CDIB::Draw(HDC dc, int left, int top, int right, int bottom, int srcLeft, int srcTop, int srcRight,
                int srcBottom) const {
    if (!IsValid() || !dc) return;
    HDRAWDIB dd = DrawDibOpen();
    if (!dd) return;
    DrawDibRealize(dd, dc, TRUE);
    DrawDibDraw(dd, dc, left, top, right - left, bottom - top, m_pHeader, m_pBits, srcLeft, srcTop, srcRight - srcLeft,
                srcBottom - srcTop, DDF_HALFTONE);
    DrawDibClose(dd);
}

void CDIB::Resize(int width, int height) {
    if (!IsValid() || (width == GetWidth() && height == GetHeight())) return;
    const int oldWidth = GetWidth(), oldHeight = GetHeight();
    BITMAPINFOHEADER* oldHeader = m_pHeader;
    BYTE* oldBits = m_pBits;
    m_pHeader = nullptr;
    m_pBits = nullptr;
    if (!Allocate(width, height, 0)) {
        // Keep the old picture when the new size cannot be made.
        m_pHeader = oldHeader;
        m_pBits = oldBits;
        return;
    }
    SelectBlitRoutines();
    const RECT whole{0, 0, width, height};
    StretchIntoRect(oldBits, m_pBits, oldWidth, oldHeight, SIZE{width, height}, whole, 0, 0);
    delete[] reinterpret_cast<BYTE*>(oldHeader);
}

BOOL CDIB::KeepShownShapeInFourThree(double shownAspect) {
    if (!IsValid() || !(shownAspect > 0)) return FALSE;
    const double ratio = shownAspect / (4.0 / 3.0);
    if (ratio < 1.125 && ratio > 1 / 1.125) return FALSE;
    const int height = GetHeight();
    const double shownWidth = height * shownAspect;
    if (shownWidth < 1 || shownWidth > 65536) return FALSE;
    Resize(static_cast<int>(std::lround(shownWidth)), height);
    FitInto(static_cast<int>(std::lround(height * 4.0 / 3.0)), height, 0);
    return TRUE;
}

void CDIB::MoveTo(CDIB* target) {
    target->Free();
    target->m_pHeader = m_pHeader;
    target->m_pBits = m_pBits;
    m_pHeader = nullptr;
    m_pBits = nullptr;
}

// The operations that build a new picture from the old one set the old block aside rather
// than copying it (a large picture is not held twice), and keep it when the new size
// cannot be made.
void CDIB::ResizeCanvas(int width, int height) {
    if (!IsValid()) return;
    CDIB old;
    MoveTo(&old);
    if (!Create(width, height)) {
        old.MoveTo(this);
        return;
    }
    auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    Paste(&old, nullptr, floorHalf(width - old.GetWidth()), floorHalf(height - old.GetHeight()));
}

void CDIB::FitInto(int width, int height, DWORD background) {
    if (!IsValid()) return;
    CDIB copy;
    MoveTo(&copy);
    const int ow = copy.GetWidth(), oh = copy.GetHeight();
    if (!CreateFilled(width, height, background)) {
        copy.MoveTo(this);
        return;
    }
    const double rx = static_cast<double>(width) / ow, ry = static_cast<double>(height) / oh;
    if (rx < ry) {
        copy.Resize(width, std::max(1, static_cast<int>(rx * oh)));
        Paste(&copy, nullptr, 0, (height - copy.GetHeight()) / 2);
    } else {
        copy.Resize(std::max(1, static_cast<int>(ry * ow)), height);
        Paste(&copy, nullptr, (width - copy.GetWidth()) / 2, 0);
    }
}

void CDIB::FillInto(int width, int height) {
    if (!IsValid()) return;
    CDIB copy;
    MoveTo(&copy);
    const int ow = copy.GetWidth(), oh = copy.GetHeight();
    if (!Create(width, height)) {
        copy.MoveTo(this);
        return;
    }
    const double rx = static_cast<double>(width) / ow, ry = static_cast<double>(height) / oh;
    if (rx > ry) {
        copy.Resize(width, std::max(1, static_cast<int>(rx * oh)));
        Paste(&copy, nullptr, 0, (height - copy.GetHeight()) / 2);
    } else {
        copy.Resize(std::max(1, static_cast<int>(ry * ow)), height);
        Paste(&copy, nullptr, (width - copy.GetWidth()) / 2, 0);
    }
}

void CDIB::Crop(int left, int top, int right, int bottom) {
    if (!IsValid()) return;
    const int oldWidth = GetWidth(), oldHeight = GetHeight();
    const int width = right - left, height = bottom - top;
    // A rectangle that does not fit the picture would read outside it: nothing happens.
    if (left < 0 || width <= 0 || right > oldWidth || height <= 0 || height > oldHeight) return;
    const int firstRow = (oldHeight - height) / 2;
    std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + ImageBytes(width, height));
    BITMAPINFOHEADER h = *m_pHeader;
    h.biWidth = width;
    h.biHeight = height;
    h.biSizeImage = static_cast<DWORD>(ImageBytes(width, height));
    std::memcpy(packed.data(), &h, sizeof(h));
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + sizeof(h) + static_cast<size_t>(y) * width * 4,
                    m_pBits + (static_cast<size_t>(firstRow + y) * oldWidth + left) * 4, static_cast<size_t>(width) * 4);
    CreateFromPackedDIBChecked(packed.data(), packed.size());
}

void CDIB::Paste(const CDIB* source, const CDIB* mask, int x, int y) {
    if (!source || !source->IsValid() || !IsValid()) return;
    const int dw = GetWidth(), dh = GetHeight();
    const int sw = source->GetWidth(), sh = source->GetHeight();
    const bool masked = mask && mask->IsValid();
    const int mw = masked ? mask->GetWidth() : 0, mh = masked ? mask->GetHeight() : 0;
    // The clip is worked out in 64 bits: a position may be anywhere in the int range.
    const int c0 = static_cast<int>(std::clamp<int64_t>(-int64_t{x}, 0, sw));
    const int c1 = static_cast<int>(std::clamp<int64_t>(int64_t{dw} - x, 0, sw));
    const int r0 = static_cast<int>(std::clamp<int64_t>(-int64_t{y}, 0, sh));
    const int r1 = static_cast<int>(std::clamp<int64_t>(int64_t{dh} - y, 0, sh));
    for (int r = r0; r < r1; ++r) {  // source rows counted from the top
        const BYTE* s = source->m_pBits + static_cast<size_t>(sh - 1 - r) * sw * 4;
        BYTE* d = m_pBits + static_cast<size_t>(dh - 1 - (y + r)) * dw * 4;
        const BYTE* m = masked && r < mh ? mask->m_pBits + static_cast<size_t>(mh - 1 - r) * mw * 4 : nullptr;
        for (int c = c0; c < c1; ++c) {
            BYTE* dp = d + static_cast<size_t>(c + x) * 4;
            const BYTE* sp = s + static_cast<size_t>(c) * 4;
            unsigned mb = 255, mg = 255, mr = 255;
            if (masked) {
                if (!m || c >= mw) continue;  // outside the mask: as mask 0
                mb = m[c * 4];
                mg = m[c * 4 + 1];
                mr = m[c * 4 + 2];
            }
            if (mb == 255 && mg == 255 && mr == 255) {
                dp[0] = sp[0];
                dp[1] = sp[1];
                dp[2] = sp[2];
                dp[3] = 0;
            } else if (mb == 0 && mg == 0 && mr == 0) {
                continue;
            } else {
                dp[0] = static_cast<BYTE>((sp[0] * mb + (255 - mb) * dp[0]) / 256);
                dp[1] = static_cast<BYTE>((sp[1] * mg + (255 - mg) * dp[1]) / 256);
                dp[2] = static_cast<BYTE>((sp[2] * mr + (255 - mr) * dp[2]) / 256);
                dp[3] = 0;
            }
        }
    }
}

const int* CDIB::BlurKernel(int kind, int* side) {
    const Kernel& k = KernelOf(kind);
    if (side) *side = k.side;
    return k.weights.data();
}

void CDIB::Blur(int kind) {
    if (!IsValid()) return;
    const Kernel& k = KernelOf(kind);
    const int w = GetWidth(), h = GetHeight(), half = k.side / 2;
    std::vector<BYTE> blue(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < blue.size(); ++i) blue[i] = m_pBits[i * 4];
    // The non-zero weights with their offsets into the blue plane.
    std::vector<std::pair<ptrdiff_t, int>> taps;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const int weight = k.weights[(dy + half) * k.side + dx + half];
            if (weight) taps.emplace_back(static_cast<ptrdiff_t>(dy) * w + dx, weight);
        }
    for (int y = 0; y < h; ++y) {
        BYTE* row = m_pBits + static_cast<size_t>(y) * w * 4;
        const bool rowInside = y - half >= 0 && y + half < h;
        for (int x = 0; x < w; ++x) {
            BYTE g = 0;
            if (rowInside && x - half >= 0 && x + half < w) {
                const BYTE* centre = blue.data() + static_cast<size_t>(y) * w + x;
                int sum = 0;
                for (const auto& t : taps) sum += centre[t.first] * t.second;
                g = static_cast<BYTE>(sum / k.sum);
            }
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = g;
        }
    }
}

DWORD CDIB::GetPixel(int x, int y, BYTE* blue, BYTE* green, BYTE* red) const {
    if (!IsValid() || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
    const BYTE* p = m_pBits + (static_cast<size_t>(y) * GetWidth() + x) * 4;
    if (blue && green && red) {
        *blue = p[0];
        *green = p[1];
        *red = p[2];
    }
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

DWORD CDIB::GetPixelBilinear(double x, double y, BYTE* blue, BYTE* green, BYTE* red) const {
    if (!IsValid() || !(x >= 0) || !(y >= 0) || x >= GetWidth() || y >= GetHeight()) return 0;
    const int w = GetWidth();
    const size_t count = static_cast<size_t>(w) * GetHeight();
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const double fx = x - ix, fy = y - iy;
    // Neighbours by their place in the pixel block; past its end they fall back.
    const size_t i00 = static_cast<size_t>(iy) * w + ix;
    const size_t i10 = i00 + 1 < count ? i00 + 1 : i00;
    const size_t i01 = i00 + w < count ? i00 + w : i00;
    const size_t i11 = i00 + w + 1 < count ? i00 + w + 1 : i10;
    DWORD result = 0;
    for (int b = 0; b < 4; ++b) {
        const double p00 = m_pBits[i00 * 4 + b], p10 = m_pBits[i10 * 4 + b];
        const double p01 = m_pBits[i01 * 4 + b], p11 = m_pBits[i11 * 4 + b];
        const double v = p00 + fx * fy * (p11 + p00 - p10 - p01) + fy * (p01 - p00) + fx * (p10 - p00);
        result |= (static_cast<DWORD>(static_cast<int>(v)) & 0xFF) << (8 * b);
    }
    if (blue && green && red) {
        *blue = static_cast<BYTE>(result);
        *green = static_cast<BYTE>(result >> 8);
        *red = static_cast<BYTE>(result >> 16);
    }
    return result;
}

BOOL CDIB::RenderTextLine(LPCWSTR text, LOGFONTW font) {
    if (!text) text = L"";
    SIZE size{};
    N_MultiUtil::MeasureTextLine(size, nullptr, font, text);
    if (!Create(std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1))) return FALSE;
    const int width = GetWidth(), height = GetHeight();
    int x = 0;
    N_MultiUtil::GetHalfMaxCharWidth(nullptr, font, x);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return TRUE;
    HFONT handle = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, handle);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::vector<BYTE> glyph;
    for (const wchar_t* p = text; *p; ++p) {
        GLYPHMETRICS gm{};
        if (GetGlyphOutlineW(dc, *p, GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR) continue;
        const DWORD bytes = GetGlyphOutlineW(dc, *p, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (bytes != GDI_ERROR && bytes > 0) {
            glyph.assign(bytes, 0);
            if (GetGlyphOutlineW(dc, *p, GGO_GRAY8_BITMAP, &gm, bytes, glyph.data(), &identity) != GDI_ERROR) {
                const int boxW = static_cast<int>(gm.gmBlackBoxX), boxH = static_cast<int>(gm.gmBlackBoxY);
                const size_t stride = (static_cast<size_t>(boxW) + 3) & ~static_cast<size_t>(3);
                for (int j = 0; j < boxH; ++j) {
                    const size_t r = static_cast<size_t>(boxH - 1 - j);
                    if ((r + 1) * stride > glyph.size()) continue;
                    const int row = gm.gmptGlyphOrigin.y + metrics.tmDescent - boxH + j;
                    if (row < 0 || row >= height) continue;
                    for (int k = 0; k < boxW; ++k) {
                        const int v = glyph[r * stride + k];
                        if (!v) continue;
                        const int col = x + gm.gmptGlyphOrigin.x + k;
                        if (col < 0 || col >= width) continue;
                        const BYTE g = static_cast<BYTE>(v < 64 ? 4 * v : 255);
                        BYTE* d = m_pBits + (static_cast<size_t>(row) * width + col) * 4;
                        d[0] = d[1] = d[2] = d[3] = g;
                    }
                }
            }
        }
        x += gm.gmCellIncX;
    }
    SelectObject(dc, old);
    DeleteObject(handle);
    DeleteDC(dc);
    return TRUE;
}

BOOL CDIB::RenderText(LPCWSTR text, LOGFONTW font, int alignment, CDIB* shadow) {
    if (!text) text = L"";
    SIZE size{};
    N_MultiUtil::MeasureText(size, nullptr, font, text);
    const int width = std::max<LONG>(size.cx, 1), height = std::max<LONG>(size.cy, 1);
    if (!Create(width, height)) return FALSE;
    if (shadow) shadow->Create(width, height);
    int y = 0;
    for (const std::wstring& line : SplitLines(text)) {
        if (line.empty()) {
            SIZE empty{};
            N_MultiUtil::MeasureTextLine(empty, nullptr, font, L"");
            y += empty.cy;
            continue;
        }
        CDIB picture;
        picture.RenderTextLine(line.c_str(), font);
        int x;
        switch (alignment) {
        case 0: x = 0; break;
        case 1: x = (width - picture.GetWidth()) / 2; break;
        case 2: x = width - picture.GetWidth(); break;
        default: return FALSE;
        }
        Paste(&picture, nullptr, x, y);
        if (shadow) {
            picture.Blur(0);
            shadow->Paste(&picture, nullptr, x, y);
        }
        y += picture.GetHeight();
    }
    return TRUE;
}
