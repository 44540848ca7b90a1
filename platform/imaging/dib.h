// Device-independent bitmap records, with their Windows sizes.
#pragma once

#include "platform/base/types.h"

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;  // "BM"
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up rows; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

typedef BITMAPFILEHEADER* LPBITMAPFILEHEADER;
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
typedef BITMAPINFO* LPBITMAPINFO;

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

// Bytes in one row of a DIB: rows are padded to a multiple of four bytes.
inline DWORD DibRowBytes(LONG width, WORD bitCount) {
    return ((static_cast<DWORD>(width) * bitCount + 31) / 32) * 4;
}

// The number of rows a DIB header's height gives and their order (a negative height means
// top-down rows). False for INT_MIN, whose magnitude no LONG holds; every reader of a
// header from outside takes the height through here.
inline bool DibRows(LONG height, LONG* rows, bool* topDown) {
    if (height == static_cast<LONG>(0x80000000u)) return false;
    *topDown = height < 0;
    *rows = height < 0 ? -height : height;
    return true;
}
