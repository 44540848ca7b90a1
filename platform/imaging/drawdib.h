// DrawDib: drawing packed DIBs (a BITMAPINFOHEADER, then the bits) with stretching.
//
// DrawDibDraw on an HDC draws on the surface the window layer resolves for it (see
// plat::SetSurfaceResolver in surface.h); DrawDibDrawSurface draws on a surface directly.
// 8-, 24- and 32-bit DIBs (BI_RGB), bottom-up or top-down, are drawn; DDF_HALFTONE
// smooths a stretched picture, otherwise pixels are repeated or dropped.
#pragma once

#include "platform/imaging/dib.h"
#include "platform/imaging/surface.h"

struct HDRAWDIB__;
typedef HDRAWDIB__* HDRAWDIB;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;

#define DDF_UPDATE 0x0002
#define DDF_SAME_HDC 0x0004
#define DDF_SAME_DRAW 0x0008
#define DDF_DONTDRAW 0x0010
#define DDF_ANIMATE 0x0020
#define DDF_BUFFER 0x0040
#define DDF_JUSTDRAWIT 0x0080
#define DDF_FULLSCREEN 0x0100
#define DDF_BACKGROUNDPAL 0x0200
#define DDF_NOTKEYFRAME 0x0400
#define DDF_HURRYUP 0x0800
#define DDF_HALFTONE 0x1000

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// The number of palette entries changed: always 0 (true-colour surfaces).
UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL fBackground);
BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi, int dxSrc, int dySrc,
                  UINT wFlags);
BOOL DrawDibEnd(HDRAWDIB hdd);
BOOL DrawDibSetPalette(HDRAWDIB hdd, HPALETTE hpal);
// dxDst/dyDst of -1 take the source size; dxSrc/dySrc of -1 take the picture's size.
// Source coordinates count from the picture's top-left corner. FALSE for a bad handle,
// a format that cannot be drawn, or a DC without a surface.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi,
                 LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT wFlags);
BOOL DrawDibDrawSurface(HDRAWDIB hdd, const plat::Surface32& surface, int xDst, int yDst, int dxDst, int dyDst,
                        LPBITMAPINFOHEADER lpbi, LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                        UINT wFlags);
