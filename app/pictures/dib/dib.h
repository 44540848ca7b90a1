// CDIB: the program's in-memory picture, a 32-bit-per-pixel device-independent bitmap.
//
// The picture is one block: a 40-byte BITMAPINFOHEADER followed directly by the pixels. Rows
// are stored bottom-up (the first row in memory is the bottom row of the picture), each pixel
// is four bytes blue, green, red and a fourth byte, and a row is 4 × width bytes with no
// padding. Every menu page, button, text, slide and template picture of the program is one.
//
// It loads BMP files, JPEG files and single frames of video files, converts packed DIBs of
// 8, 16 (5-5-5), 24 and 32 bits, saves 32- and 24-bit BMP files, resamples, letterboxes and
// crops, pastes through a mask with per-channel blending, blurs and renders text.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/gui/gdi/gdi.h"

struct IVlMediaDet;

class CDIB {
public:
    CDIB() = default;
    virtual ~CDIB();
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // Spare bytes allocated behind the pixels by Create; not part of the picture.
    static constexpr size_t kSpareBytes = 65536;

    void Free();
    BOOL IsValid() const { return m_pHeader && m_pBits; }
    int GetWidth() const { return m_pHeader ? m_pHeader->biWidth : -1; }
    int GetHeight() const { return m_pHeader ? m_pHeader->biHeight : -1; }
    BITMAPINFOHEADER* GetHeader() const { return m_pHeader; }
    BYTE* GetBits() const { return m_pBits; }

    // A black w × h picture (fourth bytes 0). FALSE, with the picture empty, for a size that
    // is not positive or too large to address.
    BOOL Create(int width, int height);
    // Create, then every pixel gets blue = bits 16-23, green = bits 8-15, red = bits 0-7 and
    // fourth byte = bits 24-31 of `colour`.
    BOOL CreateFilled(int width, int height, DWORD colour);
    // Converts a packed DIB (header, colour table, bits) of 8, 16 (5-5-5), 24 or 32 bits; other
    // depths give a black picture. Top-down (negative height) DIBs are flipped. The source is
    // trusted: use it only on DIBs the program made or checked.
    BOOL CreateFromPackedDIB(const BITMAPINFOHEADER* header);
    // The same for a packed DIB of `size` bytes from outside: every read is bounded by `size`
    // and impossible headers are refused (FALSE, picture unchanged).
    BOOL CreateFromPackedDIBChecked(const BYTE* data, size_t size);
    // One of the program's own bitmap resources.
    BOOL LoadFromResource(UINT id);
    // ".bmp" and ".tmp" files as BMP ("BM" or "MB"); any other file through LoadImageOrFrame
    // at time 0. An empty path frees the picture and gives FALSE.
    BOOL Load(LPCWSTR path);
    // ".jpg" and ".jpeg" files decoded as JPEG; any other file as a video, the frame at
    // `seconds` of its first video stream.
    BOOL LoadImageOrFrame(LPCWSTR path, double seconds);

    BOOL SaveBMP(LPCWSTR path) const;
    BOOL SaveBMP24(LPCWSTR path) const;
    BOOL CopyTo(CDIB* target) const;
    static HBITMAP CreateHBITMAP(const CDIB* picture);
    HBITMAP CreateHBITMAP() const { return CreateHBITMAP(this); }
    void Draw(HDC dc, int left, int top, int right, int bottom, int srcLeft, int srcTop, int srcRight,
              int srcBottom) const;

    void Resize(int width, int height);
    // A picture that a screen shows `shownAspect` wide (width over height, its pixels not
    // square) made into a 4:3 picture of square pixels and the same height that shows it in
    // that shape: bars of black above and below a wider picture, at the sides of a narrower
    // one. A picture shown within an eighth of 4:3 is left as it is (4:3 boxes stretch it that
    // little anyway); FALSE then, or without a picture or a shape.
    BOOL KeepShownShapeInFourThree(double shownAspect);
    void ResizeCanvas(int width, int height);
    void FitInto(int width, int height, DWORD background);
    void FillInto(int width, int height);
    void Crop(int left, int top, int right, int bottom);
    // Pastes `source` with its top-left pixel at (x, y), counted from this picture's top-left
    // corner, through `mask` (null: copy). Mask channels weight each colour channel; a mask
    // pixel of 0, 0, 0, or a source pixel outside the mask, leaves the destination pixel.
    void Paste(const CDIB* source, const CDIB* mask, int x, int y);
    // Kind 0: 5 × 5 kernel, 2: 21 × 21, others 11 × 11. Grey result from the blue channel;
    // pixels whose window reaches past an edge become black.
    void Blur(int kind);

    // The pixel at column x of stored row y (rows from the bottom). 0 outside the picture.
    DWORD GetPixel(int x, int y, BYTE* blue = nullptr, BYTE* green = nullptr, BYTE* red = nullptr) const;
    DWORD GetPixelBilinear(double x, double y, BYTE* blue = nullptr, BYTE* green = nullptr,
                           BYTE* red = nullptr) const;

    // White text with grey edges on black, the grey level also in the fourth byte.
    BOOL RenderTextLine(LPCWSTR text, LOGFONTW font);
    // Several lines aligned left (0), centred (1) or right (2); `shadow`, when given, receives
    // the blurred lines. FALSE for another alignment.
    BOOL RenderText(LPCWSTR text, LOGFONTW font, int alignment, CDIB* shadow);

    // The kernel of a blur kind, row by row, and its side (for tests and the benchmark).
    static const int* BlurKernel(int kind, int* side);

    // The media detector class the frame path creates; replaceable (tests). Null restores
    // the registered class.
    typedef HRESULT (*DetectorFactory)(IVlMediaDet** detector);
    static DetectorFactory SetDetectorFactory(DetectorFactory factory);

private:
    // Allocates a zeroed header and pixels (plus `spare` bytes) and makes them the picture.
    BOOL Allocate(int width, int height, size_t spare);
    void Adopt(BYTE* block);
    // Hands this picture's block to `target` (freeing the target's); this one becomes empty.
    void MoveTo(CDIB* target);
    BOOL LoadJpeg(LPCWSTR path);
    BOOL LoadFrame(LPCWSTR path, double seconds);

    BITMAPINFOHEADER* m_pHeader = nullptr;
    BYTE* m_pBits = nullptr;
};
