// The GDI+ subset: start-up, images and bitmaps read from files or streams (JPEG, PNG,
// BMP, GIF's first frame), pixel access, rotation, thumbnails, saving through encoders
// found by MIME type, EXIF properties, and drawing images onto bitmaps or surfaces.
//
// Pixels are kept as 32-bit ARGB in memory; GetPixelFormat reports the format the picture
// came in (24bppRGB for JPEG, for instance). LockBits hands out the asked format, with
// 24bppRGB laid out B, G, R as GDI+ does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/imaging/surface.h"

namespace Gdiplus {
class Bitmap;
}

namespace plat {
// A picture file decoded for showing in a box of `width` x `height` pixels (a preview, a
// thumbnail): a JPEG larger than the box is decoded scaled down by a power of two to the
// smallest size that still covers it, so its cost follows the box, not the size the file
// declares; other formats decode in full. The caller draws the result scaled to the box.
// Never null unless out of memory; check GetLastStatus.
Gdiplus::Bitmap* LoadPictureForDisplay(const WCHAR* filename, UINT width, UINT height);
// What decoding one picture from a file of `fileBytes` bytes may take, in bytes of 32-bit
// pixel store: a floor every file gets, growing with the file's size. The picture loaders
// refuse a picture over it; other readers that make a picture from a file's header (a
// video frame loaded as a picture) hold the size it declares to the same.
uint64_t PictureDecodeBudget(uint64_t fileBytes);
}  // namespace plat

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};
typedef Status GpStatus;
typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;
typedef ULONG PROPID;

constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
inline UINT GetPixelFormatSize(PixelFormat format) { return (format >> 8) & 0xFF; }
inline BOOL IsAlphaPixelFormat(PixelFormat format) { return (format & PixelFormatAlpha) != 0; }

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
    Rotate90FlipY = Rotate270FlipX,
    Rotate180FlipY = RotateNoneFlipX,
    Rotate270FlipY = Rotate90FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
    Rotate90FlipXY = Rotate270FlipNone,
    Rotate180FlipXY = RotateNoneFlipNone,
    Rotate270FlipXY = Rotate90FlipNone,
};

enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };
enum ImageType { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};
// Version 1 only (UnsupportedGdiplusVersion otherwise). Each successful start-up gives a
// token for GdiplusShutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};

class Color {
public:
    Color() : argb_(0xFF000000) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    Color(ARGB argb) : argb_(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }

private:
    ARGB argb_;
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    ::Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

// EXIF and other picture properties, as GDI+ gives them: values in this machine's byte
// order, `length` in bytes (ASCII values include their terminator).
struct PropertyItem {
    PROPID id;
    ULONG length;
    WORD type;
    VOID* value;
};
constexpr WORD PropertyTagTypeByte = 1;
constexpr WORD PropertyTagTypeASCII = 2;
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;
constexpr WORD PropertyTagTypeRational = 5;
constexpr WORD PropertyTagTypeUndefined = 7;
constexpr WORD PropertyTagTypeSLONG = 9;
constexpr WORD PropertyTagTypeSRational = 10;
constexpr PROPID PropertyTagEquipMake = 0x010F;
constexpr PROPID PropertyTagEquipModel = 0x0110;
constexpr PROPID PropertyTagOrientation = 0x0112;
constexpr PROPID PropertyTagDateTime = 0x0132;
constexpr PROPID PropertyTagExifIFD = 0x8769;
constexpr PROPID PropertyTagExifDTOrig = 0x9003;
constexpr PROPID PropertyTagExifDTDigitized = 0x9004;

// Encoders.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};
constexpr DWORD ImageCodecFlagsEncoder = 0x1;
constexpr DWORD ImageCodecFlagsDecoder = 0x2;
constexpr DWORD ImageCodecFlagsSupportBitmap = 0x4;
constexpr DWORD ImageCodecFlagsBuiltin = 0x10000;

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    VOID* Value;
};
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};
constexpr ULONG EncoderParameterValueTypeLong = 4;

// The size in bytes that GetImageEncoders fills (records, then their strings).
Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
Status GetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

typedef BOOL (*GetThumbnailImageAbort)(VOID* callbackData);

class Graphics;

namespace detail {
struct ImageData;
}

class Image {
public:
    Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // New images; null only when out of memory (check GetLastStatus).
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Image* Clone();

    Status GetLastStatus() const;
    ImageType GetType() const;
    UINT GetWidth();
    UINT GetHeight();
    PixelFormat GetPixelFormat();
    Status GetRawFormat(GUID* format);
    REAL GetHorizontalResolution();
    REAL GetVerticalResolution();
    UINT GetFlags();

    Status RotateFlip(RotateFlipType rotateFlipType);
    // A scaled copy (deleted by the caller); width or height 0 takes 120 scaled to the
    // picture's aspect, as GDI+ does.
    Image* GetThumbnailImage(UINT thumbWidth, UINT thumbHeight, GetThumbnailImageAbort callback = nullptr,
                             VOID* callbackData = nullptr);

    // Saves through the encoder with this class id (see GetImageEncoders). The JPEG
    // encoder takes EncoderQuality (0..100, default 75).
    Status Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr);
    Status Save(IStream* stream, const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr);

    UINT GetPropertyCount();
    Status GetPropertyIdList(UINT numOfProperty, PROPID* list);
    UINT GetPropertySize(PROPID propId) { return GetPropertyItemSize(propId); }
    // The size of the record plus its value; 0 when there is no such property.
    UINT GetPropertyItemSize(PROPID propId);
    // Fills the record and puts its value right after it in the same buffer.
    Status GetPropertyItem(PROPID propId, UINT propSize, PropertyItem* buffer);
    Status GetAllPropertyItems(UINT totalBufferSize, UINT numProperties, PropertyItem* allItems);
    Status GetPropertySize(UINT* totalBufferSize, UINT* numProperties);
    Status SetPropertyItem(const PropertyItem* item);
    Status RemovePropertyItem(PROPID propId);

    // The pixels as a surface (for Graphics and drawing); null for a failed image.
    const plat::Surface32* Surface() const;

protected:
    Image();
    friend class Graphics;
    friend class Bitmap;
    friend Bitmap* plat::LoadPictureForDisplay(const WCHAR*, UINT, UINT);
    std::unique_ptr<detail::ImageData> data_;
    mutable Status lastStatus_ = Ok;
    Status SetStatus(Status status) const {
        if (status != Ok) lastStatus_ = status;
        return status;
    }
};

class Bitmap : public Image {
public:
    Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
    Bitmap(IStream* stream, BOOL useIcm = FALSE);
    // A new bitmap, transparent black for formats with alpha and black otherwise.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // A copy of pixels laid out in the given format (24bppRGB, 32bppRGB or 32bppARGB).
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);

    static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE);
    static Bitmap* FromStream(IStream* stream, BOOL useIcm = FALSE);
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format);

    // Read and write access to a rectangle (null: the whole bitmap) in 24bppRGB,
    // 32bppRGB or 32bppARGB. Only one lock at a time (WrongState otherwise).
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
    Status UnlockBits(BitmapData* lockedBitmapData);
    Status GetPixel(INT x, INT y, Color* color);
    Status SetPixel(INT x, INT y, const Color& color);
    Status SetResolution(REAL xdpi, REAL ydpi);

private:
    Bitmap() = default;
    friend class Image;
};

class Graphics {
public:
    // Draws onto a bitmap's pixels.
    explicit Graphics(Image* image);
    // Draws onto a device context's surface (see plat::SetSurfaceResolver).
    explicit Graphics(HDC hdc);
    // Draws onto a surface directly.
    explicit Graphics(const plat::Surface32& surface);
    ~Graphics() = default;
    static Graphics* FromImage(Image* image) { return new Graphics(image); }
    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }

    Status GetLastStatus() const { return lastStatus_; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return mode_; }
    Status Clear(const Color& color);
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, const Rect& destRect);
    Status DrawImage(Image* image, const RectF& destRect);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                     Unit srcUnit, const void* imageAttributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);

private:
    bool Bind();
    plat::Surface32 surface_;
    RECT clip_{0, 0, 0, 0};
    bool hasClip_ = false;
    Image* target_ = nullptr;
    InterpolationMode mode_ = InterpolationModeBilinear;
    Status lastStatus_ = Ok;
};

}  // namespace Gdiplus

// Image format ids (GetRawFormat) and the built-in encoders' class ids.
DEFINE_GUID(ImageFormatMemoryBMP, 0xB96B3CAA, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatBMP, 0xB96B3CAB, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatJPEG, 0xB96B3CAE, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatPNG, 0xB96B3CAF, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatGIF, 0xB96B3CB0, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(CLSID_EncoderBMP, 0x557CF400, 0x1A04, 0x11D3, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(CLSID_EncoderJPEG, 0x557CF401, 0x1A04, 0x11D3, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(CLSID_EncoderGIF, 0x557CF402, 0x1A04, 0x11D3, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(CLSID_EncoderPNG, 0x557CF406, 0x1A04, 0x11D3, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(EncoderQuality, 0x1D5BE4B5, 0xFA4A, 0x452D, 0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB);

namespace plat {
// Decodes a picture file (as Bitmap would) straight into 32-bit rows the caller holds:
// once the size is known, `rows(width, height, &stride)` gives the top row's address and
// the bytes from one row to the next (negative for rows stored bottom-up), or null to
// refuse the size (OutOfMemory). Pixels come out B, G, R, A (A 255 where the file has no
// alpha), so a picture is held once, by the caller, while it loads. Pixels the file does
// not give (a GIF frame smaller than its screen) keep what the caller's rows held, and on
// a status other than Ok the rows may hold part of the picture.
Gdiplus::Status DecodePictureInto(const WCHAR* filename, const std::function<uint8_t*(int width, int height, int* stride)>& rows);
}  // namespace plat
