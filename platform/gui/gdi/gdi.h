// GDI: device contexts, bitmaps, pens, brushes, regions, fonts and text, drawn into 32-bit
// surfaces in memory. Also the handful of USER drawing helpers that are pure GDI work
// (FillRect, FrameRect, DrawEdge, DrawFocusRect, DrawText) and the system metrics and
// colours they read.
//
// GDI objects live in their own handle table (not the kernel's): a stale or foreign handle
// fails with ERROR_INVALID_HANDLE instead of touching freed memory. Stock objects are never
// deleted. Only the MM_TEXT mapping mode exists: one logical unit is one pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/imaging/dib.h"

// Each handle is a pointer to its own undefined struct, so passing an HPEN where an HBRUSH is
// wanted fails to compile and nobody can dereference one. Treat the value as a key into the handle
// table, never as an address.
struct HDC__;
typedef HDC__* HDC;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HPEN__;
typedef HPEN__* HPEN;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HFONT__;
typedef HFONT__* HFONT;
struct HRGN__;
typedef HRGN__* HRGN;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
// Typed handles convert to this implicitly, but coming back needs a cast, as with the result of
// SelectObject. The compiler can't check that cast, so the caller must know which kind of object
// it holds.
typedef void* HGDIOBJ;

// All 32 bits set can't be mistaken for a plain colour, because RGB values leave the top byte
// zero: white is 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// Going through LONG_PTR widens -1 to the full pointer size. Casting 0xFFFFFFFFu instead would
// leave the upper half zero on a 64-bit build, and comparisons with a real -1 handle would fail.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
// The WORD cast keeps the index from spilling into the tag in the top byte: index 5 gives
// 0x01000005, and 0x10003 is cut to 3, giving 0x01000003.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
// The tag 2 sits in the top byte above an ordinary colour, so (1, 2, 3) gives 0x02030201, with red
// in the lowest byte.
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

// ---- Records ---------------------------------------------------------------------------

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

// Describes a wanted font rather than an existing one. LOGFONTA has the same fields up to the face
// name, where the character size changes, so the two records can't be cast to each other.
struct LOGFONTW {
    // By GDI convention a negative height asks for the character height, a positive one for the
    // whole cell including internal leading, and zero for a default size. Losing the sign
    // therefore changes the size of the text.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    // Zero means ANSI_CHARSET here, not "no preference", which is DEFAULT_CHARSET (1). A record
    // that was only zero-filled has therefore asked for a specific character set.
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    // Pitch sits in the low bits and the FF_ family in the high four, so the two are combined with
    // OR: FIXED_PITCH | FF_MODERN is 0x31. Mask out one part before comparing it.
    BYTE lfPitchAndFamily;
    // The 32 characters include the terminating null, which leaves 31 for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW* LPLOGFONTW;
typedef LOGFONTA* LPLOGFONTA;

// tmHeight is tmAscent plus tmDescent; external leading is not part of it. With ascent 13, descent
// 3 and external leading 1, the height is 16 but successive lines are 17 apart.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    // These four are WCHAR here and BYTE in TEXTMETRICA, so the layouts part company at this point
    // and a character above 255 has no direct equivalent in the narrow record.
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRICW* LPTEXTMETRICW;
typedef TEXTMETRICA* LPTEXTMETRICA;

// The LOGFONTW comes first, so a pointer to this record is also a valid pointer to its font.
// Enumeration callbacks are typed on the inner record; casting back to this one is valid only when
// the enumerator really passed the larger record.
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};
// The metrics are a nested member, so code reads tm.tmHeight rather than tmHeight. Being first,
// the member shares the record's address, which lets the record pass as a TEXTMETRICW.
struct NEWTEXTMETRICW {
    TEXTMETRICW tm;  // the TEXTMETRICW fields, then the outline details
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};
// By the GDI contract a callback returns nonzero to continue and zero to stop. It is a plain
// function pointer, so a lambda with captures won't convert to it; pass state through lParam.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                             LPARAM lParam);
typedef int (*FONTENUMPROCA)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType,
                             LPARAM lParam);

#ifdef UNICODE
// The unsuffixed records follow UNICODE, as GetObject does, so the two agree within a build.
// Source files that exchange a LOGFONT must be built with the same setting, or they will disagree
// about its layout.
typedef LOGFONTW LOGFONT;
typedef TEXTMETRICW TEXTMETRIC;
#else
typedef LOGFONTA LOGFONT;
typedef TEXTMETRICA TEXTMETRIC;
#endif
typedef LOGFONT* LPLOGFONT;
typedef TEXTMETRIC* LPTEXTMETRIC;

// The 16-bit row padding differs from the 32-bit padding of DIB data. Three pixels at 24 bits take
// 9 bytes, which becomes 10 under this rule and 12 in a DIB, so don't use one stride for the
// other.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;  // even (rows padded to 16 bits), as the Windows record says
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // the pixels of a DIB section, else null
};
typedef BITMAP* LPBITMAP;

// BITMAP comes first, so a caller that knows only the smaller record can still read the start of
// this one. By GDI convention the size passed to GetObject decides how much is wanted.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    // The red, green and blue masks, in that order, for BI_BITFIELDS pixels.
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// The width is a POINT, but GDI uses only its x; y carries nothing.
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
// lbStyle decides how lbHatch is read: an HS_ value for BS_HATCHED, a handle for BS_PATTERN.
// lbHatch is pointer-sized because a handle stored in a UINT would be cut short on a 64-bit build.
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;  // hatch style, or the HBITMAP of a pattern brush
};
typedef LOGBRUSH* LPLOGBRUSH;

// The constant alpha scales the whole source, with 255 leaving it unchanged. AC_SRC_ALPHA adds
// per-pixel alpha and, by GDI's rule, expects colours already multiplied by it: pure red at alpha
// 128 is stored with red 128, not 255.
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// The black box is the inked area, while gmCellIncX is the distance to the next glyph. Space text
// by the increment: a blank has no ink but still advances.
struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};
typedef GLYPHMETRICS* LPGLYPHMETRICS;
// The number is value + fract / 65536. So 1.5 is value 1 with fract 0x8000, and -0.5 is value -1
// with fract 0x8000, because the fraction always adds upwards.
struct FIXED {
    WORD fract;
    SHORT value;
};
// A zero-filled matrix is not the identity: it collapses every point to the origin. The identity
// has value 1 in eM11 and eM22 and zero elsewhere.
struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

// The advance is A + B + C, where A and C may be negative to let glyphs overlap. B is unsigned, so
// the sum is unsigned too: A = -3, B = 2, C = 0 gives 4294967295 rather than -1 unless B is cast
// to int first.
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};
typedef ABC* LPABC;

// The caller sets cbSize before the call. uiLengthDrawn goes the other way and reports how many
// characters were handled.
struct DRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    UINT uiLengthDrawn;
};

// ---- Constants -------------------------------------------------------------------------

// Object types (GetObjectType).
#define OBJ_PEN 1
// A memory DC has its own type (10), so a test for "is this a DC" has to accept both OBJ_DC and
// OBJ_MEMDC.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
// These are indexes for GetStockObject, not handles. WHITE_BRUSH is 0, so zero is a valid request
// here, and 9 is not assigned.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// Unlike the fixed stock brushes, DC_BRUSH and DC_PEN take their colour from the DC they are used
// in, through SetDCBrushColor and SetDCPenColor.
#define DC_BRUSH 18
#define DC_PEN 19

// Binary raster operations (SetROP2).
#define R2_BLACK 1
// Code minus one is a four-bit truth table, with the result for pen bit P and destination bit D at
// bit 2P + D. R2_COPYPEN is 13, and 12 is binary 1100: one exactly when P is one. R2_XORPEN is 7,
// and 6 is 0110.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations (BitBlt and friends).
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are a truth table indexed by 4 x pattern + 2 x source + destination. For SRCPAINT,
// 0xEE is binary 11101110: source 1 with destination 0 reads bit 2, which is 1, while both zero
// reads bit 0, which is 0. That is an OR.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and CAPTUREBLT are flags added to an operation, so mask them off before comparing with a
// code such as SRCCOPY. They lie in the byte that MAKEROP4 uses for the background operation.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
// Shifting by 8 moves the background's operation byte to the top, and the mask drops the rest.
// MAKEROP4(SRCCOPY, DSTINVERT) is 0x55000000 | 0x00CC0020 = 0x55CC0020. MaskBlt applies the
// foreground where the mask is 1 and the background where it is 0.
#define MAKEROP4(fore, back) (DWORD)((((back) << 8) & 0xFF000000u) | (fore))

// Stretch modes.
#define BLACKONWHITE 1
// When shrinking, the first two modes merge dropped rows into kept ones: AND lets black survive,
// OR lets white survive. That suits monochrome images, but it mixes the bits of colour pixels,
// where COLORONCOLOR simply drops rows.
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Background modes.
#define TRANSPARENT 1
// Neither mode is zero, which leaves zero free as the failure result of SetBkMode.
#define OPAQUE 2

// Mapping modes (only MM_TEXT is supported).
#define MM_TEXT 1

// Polygon fill modes.
#define ALTERNATE 1
// ALTERNATE fills points enclosed an odd number of times, WINDING those with a nonzero winding
// number. The centre of a five-pointed star drawn in one stroke is wound twice, so ALTERNATE
// leaves a hole there and WINDING fills it.
#define WINDING 2

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
// Extracts the dash style: PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_DASH is 0x10201, which masks to 1.
// PS_SOLID, PS_COSMETIC and the round cap and join are all zero, so no bit test finds them; they
// are what remains when the other bits are clear.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000

// Brush styles and hatches.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Regions.
#define ERROR 0
// An empty region is a successful result, distinct from ERROR (0), so check for failure with ==
// ERROR and for emptiness with == NULLREGION. ERROR is a macro, so it also replaces any identifier
// of that name in files that include this header.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The one mode whose operand order matters: it keeps the part of the first region outside the
// second. RGN_COPY takes the first region alone.
#define RGN_DIFF 4
#define RGN_COPY 5

// Text alignment.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// The value contains the TA_RIGHT bit, just as TA_BASELINE (24) contains TA_BOTTOM (8). Mask and
// compare, as in (align & TA_CENTER) == TA_CENTER; testing for TA_RIGHT alone would also match
// centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
// Both this and ETO_OPAQUE work on the rectangle argument, so they mean nothing without one.
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_IGNORELANGUAGE 0x1000

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// By the DrawText contract, vertical centring and DT_BOTTOM take effect only together with
// DT_SINGLELINE. DT_TOP and DT_LEFT are zero, the defaults when no other alignment bit is set.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// In the plain DrawText convention the tab size travels in bits 8 to 15 of the format, where other
// flags also live. A tab size of 4 is 0x400, the same bit as DT_CALCRECT, so those flags can't be
// combined with this one.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
// Writes the shortened text back to the caller's buffer, so that buffer must be writable and have
// room for the added ellipsis. String literals must not be passed with it.
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// Font weights, character sets, qualities, pitches and families.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)
// The name is the reverse of the meaning: in GDI text metrics this bit is set for a variable-pitch
// font and clear for a fixed-pitch one.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TRUETYPE_FONTTYPE 0x0004
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// GetGlyphOutline formats.
#define GGO_METRICS 0
// The formats are numbers, not flags: GGO_GRAY4_BITMAP (5) contains the bit of GGO_BITMAP (1).
// Only GGO_GLYPH_INDEX is a flag, so remove it before comparing. GRAY8 coverage runs from 0 to 64,
// not 255; 32 means half covered.
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080

// GetDeviceCaps indexes and values.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define RASTERCAPS 38
#define SHADEBLENDCAPS 120
#define COLORRES 108
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
// A TECHNOLOGY result, unrelated to the DrawText flags that share its prefix; its value equals
// DT_CENTER.
#define DT_RASDISPLAY 1
// The RC_ values are bits within the RASTERCAPS result, and the SB_ values bits within
// SHADEBLENDCAPS. Test them with &, unlike the indexes above, which are passed to GetDeviceCaps.
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
#define SB_CONST_ALPHA 0x00000001
#define SB_PIXEL_ALPHA 0x00000002

// DIB colour tables.
#define DIB_RGB_COLORS 0
// The table then holds 16-bit palette indexes instead of four-byte colours. A 256-entry table
// shrinks from 1024 bytes to 512, so the usage argument also affects where pixels start in a
// packed DIB.
#define DIB_PAL_COLORS 1
// Tells CreateDIBitmap to fill the new bitmap from the bits argument; without it the pixels are
// not initialised from there.
#define CBM_INIT 0x04L

// AlphaBlend.
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// DrawEdge.
#define BDR_RAISEDOUTER 0x0001
// An edge is two nested lines, with one outer and one inner bit. The EDGE_ names are the four
// pairings: raised 5, sunken 10, etched 6 and bump 9.
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Asks DrawEdge to shrink the caller's rectangle to the area inside the edge, which is why that
// function takes a non-const rectangle. With two one-pixel lines on all sides, (0, 0, 100, 20)
// becomes (2, 2, 98, 18).
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// LoadImage.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
// A shared image belongs to the system under the LoadImage contract, so the caller must not delete
// it.
#define LR_SHARED 0x00008000

// System colours (GetSysColor).
#define COLOR_SCROLLBAR 0
// Indexes, not colours. Aliases name the same slot, so setting COLOR_3DFACE changes COLOR_BTNFACE
// too. Index 25 is not assigned, so a loop over the range must allow for a gap.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// System metrics (GetSystemMetrics).
#define SM_CXSCREEN 0
// Numbers are fixed by the Windows interface and neither continuous nor listed in order (34 and 35
// come after 55), so don't use them as a dense array range without handling the gaps.
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYDLGFRAME 8
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYFRAME 33
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXFOCUSBORDER 83
#define SM_CYFOCUSBORDER 84

// ---- Device contexts ---------------------------------------------------------------------

HDC CreateCompatibleDC(HDC dc);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
// Overloads choose the wide or narrow version by argument type, so both work in one build whatever
// UNICODE says. At least one string must be typed: a literal driver name settles it, while null
// for all three strings is ambiguous.
inline HDC CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData) {
    return CreateDCW(driver, device, output, initData);
}
inline HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData) {
    return CreateDCA(driver, device, output, initData);
}
BOOL DeleteDC(HDC dc);
// Levels count from 1, and zero means failure. After two saves returning 1 and 2, RestoreDC(dc,
// -1) returns to the second save, while RestoreDC(dc, 1) returns to the first and discards both.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDC);  // positive: that level; negative: relative to the top
// Returns the object that was selected before. The usual pattern keeps it and selects it back
// before deleting the new object or the DC. Regions are the exception in GDI: the result is a
// region code, with HGDI_ERROR on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
DWORD GetObjectType(HGDIOBJ object);
// The size is in bytes and must suit the kind of object. By GDI convention a null buffer asks how
// many bytes are needed.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
#ifdef UNICODE
// Selected by UNICODE and not by overload, because the untyped buffer gives the compiler nothing
// to choose from. A LOGFONTW buffer in a narrow build therefore needs an explicit GetObjectW.
inline int GetObject(HGDIOBJ object, int size, LPVOID buffer) { return GetObjectW(object, size, buffer); }
#else
inline int GetObject(HGDIOBJ object, int size, LPVOID buffer) { return GetObjectA(object, size, buffer); }
#endif
int GetDeviceCaps(HDC dc, int index);

// Attributes.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
// Like the other attribute setters, returns the previous value, so a helper can restore it before
// handing the DC back.
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetMapMode(HDC dc, int mode);  // only MM_TEXT succeeds
int GetMapMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetBrushOrgEx(HDC dc, LPPOINT org);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
// With one unit per pixel, mapping is only a shift: device = logical - window origin + viewport
// origin. Window (10, 0) and viewport (100, 50) send logical (15, 5) to (105, 55). Widths and
// heights don't change.
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT org);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL GetWindowOrgEx(HDC dc, LPPOINT org);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT pos);
// Converts the array in place, so keep a copy if the logical points are needed again. A RECT can
// be passed as two points.
BOOL LPtoDP(HDC dc, LPPOINT points, int count);
BOOL DPtoLP(HDC dc, LPPOINT points, int count);

// ---- Bitmaps -----------------------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Rows in the input bits follow the 16-bit padding of BITMAP, not the 32-bit padding of a DIB.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
// The address stored through bits belongs to the bitmap and must not be used after the bitmap is
// deleted or freed by the caller. A positive height in the info means the bottom row comes first;
// a negative one means top row first.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageW(module, name, type, cx, cy, flags);
}
inline HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageA(module, name, type, cx, cy, flags);
}

// ---- Blits -------------------------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);
// There is no source DC, so only operations whose truth table ignores the source make sense, such
// as PATCOPY, PATINVERT, DSTINVERT, BLACKNESS and WHITENESS.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, HBITMAP mask,
             int xMask, int yMask, DWORD rop);
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, UINT transparent);
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);
BOOL GdiFlush();

// ---- Pens, brushes and drawing -----------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// A COLORREF has red in its lowest byte while Surface pixels have blue there, so the two need red
// and blue swapped: RGB(255, 0, 0) is 0x000000FF here and 0x00FF0000 in a surface.
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// GDI lines stop short of the end point, then make it the current position. Joined segments thus
// don't paint a shared point twice, which matters under R2_XORPEN, where a second pass would undo
// the first.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);
BOOL Polygon(HDC dc, const POINT* points, int count);
// The points of all polygons lie end to end, and counts splits them: counts of 4 and 3 read seven
// points in total. Overlaps between the polygons follow the fill mode.
BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The slice of the ellipse in the box between two radials (from the centre through
// (xr1, yr1) and (xr2, yr2)), counter-clockwise from the first; framed by the pen along its
// arc and both radials, filled by the brush. Equal radials draw the whole ellipse.
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
// Paints with the brush passed in, not the one selected in the DC, and draws no outline, unlike
// Rectangle. The right and bottom edges are excluded: (0, 0, 10, 10) covers pixels 0 to 9.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn by XOR in GDI, so a second call with the same rectangle removes it. Keep the calls paired
// and the rectangle unchanged between them.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL InvertRgn(HDC dc, HRGN region);

// ---- Regions and clipping ----------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
// The destination must already be a valid region, as its contents are replaced and no handle is
// created. It may also be one of the sources. The result is a region code, not a BOOL.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, LPRECT box);
// GDI copies the region, so the caller still owns it and may delete it afterwards; null removes
// the clip. Clip regions are in device coordinates, while IntersectClipRect and ExcludeClipRect
// take logical ones.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
int GetClipBox(HDC dc, LPRECT rect);
int GetClipRgn(HDC dc, HRGN region);  // 1 and a copy when there is a clip, 0 when none, -1 on error
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// ---- Fonts and text ----------------------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontIndirectA(const LOGFONTA* font);
inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
inline HFONT CreateFontIndirect(const LOGFONTA* font) { return CreateFontIndirectA(font); }
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, face);
}
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, face);
}
// Point sizes in tenths of a point; the height is converted through the DC's (or the
// screen's) LOGPIXELSY.
HFONT CreatePointFontW(int pointSize, LPCWSTR face, HDC dc);
// Here lfHeight itself is in tenths of a point. Since a point is 1/72 inch, 120 (12 points) is 120
// x 96 / 720 = 16 pixels at 96 DPI and 20 pixels at 120 DPI.
HFONT CreatePointFontIndirectW(const LOGFONTW* font, HDC dc);
// Returns the number of fonts added, so zero is failure. RemoveFontResourceExW should be given the
// same name and flags to undo it.
int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
int AddFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
// One entry per family (a null family lists them all).
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM lParam);
inline int EnumFontFamilies(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
    return EnumFontFamiliesW(dc, family, proc, lParam);
}
inline int EnumFontFamilies(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM lParam) {
    return EnumFontFamiliesA(dc, family, proc, lParam);
}

// The count is in characters and the text needs no terminator. What (x, y) refers to, such as the
// top left or the baseline, depends on SetTextAlign.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
inline BOOL TextOut(HDC dc, int x, int y, LPCWSTR text, int count) { return TextOutW(dc, x, y, text, count); }
inline BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) { return TextOutA(dc, x, y, text, count); }
// When dx is given, it holds one advance per character and replaces the font's own spacing, so it
// needs at least count entries. Null uses the normal widths.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                       const INT* dx) {
    return ExtTextOutW(dc, x, y, options, rect, text, count, dx);
}
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                       const INT* dx) {
    return ExtTextOutA(dc, x, y, options, rect, text, count, dx);
}
// Returns the height of the text drawn (0 on failure); with DT_CALCRECT, sizes `rect` instead.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params);
inline int DrawText(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    return DrawTextW(dc, text, count, rect, format);
}
inline int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    return DrawTextA(dc, text, count, rect, format);
}
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
inline BOOL GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32W(dc, text, count, size);
}
inline BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32A(dc, text, count, size);
}
// dx receives running totals, not single widths, and fit the number of characters within
// maxExtent. Widths 5, 6 and 7 give totals 5, 11 and 18, so a limit of 12 fits two characters.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size);
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
inline BOOL GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) { return GetTextMetricsW(dc, metrics); }
inline BOOL GetTextMetrics(HDC dc, LPTEXTMETRICA metrics) { return GetTextMetricsA(dc, metrics); }
int GetTextFaceW(HDC dc, int count, LPWSTR face);
// Both ends of the range are included, so the array needs last - first + 1 entries: 26 for 'A' to
// 'Z'. GetCharABCWidthsW counts the same way.
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths);
// Callers usually call twice: first with no buffer to learn the size, then with one that large.
// Check for GDI_ERROR before allocating; it is unsigned, so a test for a negative result never
// fires.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);

// ---- System metrics and colours ----------------------------------------------------------
// Kept here because DrawEdge, the stock objects and the default fonts read them; the
// window layer uses these same functions.

int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
// The system owns this brush, so callers must not delete it, unlike one from CreateSolidBrush.
HBRUSH GetSysColorBrush(int index);
// The two arrays run in parallel: values[i] is the new colour of index elements[i], and both need
// count entries.
BOOL SetSysColors(int count, const INT* elements, const COLORREF* values);

// ---- Surfaces: the seam to the window layer ----------------------------------------------

namespace plat::gui {

// Pixel (x, y) is pixels[y * width + x]; in a surface 4 wide, (1, 2) is element 9. Nothing here
// ties the vector to the dimensions, so whoever sets width and height must also size it to width x
// height. A default surface is empty.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, stride = width
};

// A DC that draws into `surface` with logical (0,0) at `origin` (surface coordinates).
// `clip` (surface coordinates, copied; may be null for the whole surface) bounds every
// drawing call, beneath whatever clip region the DC's user selects.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, HRGN clip);
// Replaces the bounding clip of a surface DC (surface coordinates; null = whole surface).
BOOL SetSurfaceDCClip(HDC dc, HRGN clip);
// Moves the origin of a surface DC (surface coordinates).
BOOL SetSurfaceDCOrigin(HDC dc, POINT origin);
// The surface behind a surface DC, or null for any other DC.
std::shared_ptr<Surface> SurfaceOfDC(HDC dc);
bool SavePng(const Surface& surface, const std::string& path);

// The desktop: the surface behind CreateDC("DISPLAY") and screen DCs, and the source of
// SM_CXSCREEN/SM_CYSCREEN and HORZRES/VERTRES. Until one is set the screen is 1024x768
// with a surface made on first use.
void SetDesktopSurface(std::shared_ptr<Surface> surface);
// The returned pointer shares ownership, so it stays valid after SetDesktopSurface installs
// another surface but then refers to the old one. Ask again instead of caching it.
std::shared_ptr<Surface> GetDesktopSurface();
// A DC over the whole desktop (what GetDC(NULL) returns); release it with DeleteDC.
HDC CreateScreenDC();
// The display's logical resolution (LOGPIXELSX/LOGPIXELSY of every display DC, and the
// point-size conversion of fonts made without a DC): 96 until set, e.g. 120 for large fonts.
void SetScreenDpi(int dpi);
int GetScreenDpi();

// A bitmap from the bytes of a .bmp file (with or without its 14-byte file header, as
// resource bitmaps come without it): 1, 4, 8, 16, 24 and 32 bits, BI_RGB and BI_BITFIELDS.
HBITMAP CreateBitmapFromBmpBytes(const void* data, size_t size);

// The font file a face name maps to (for tests and diagnostics); empty when none.
std::string FontFileForFace(const std::wstring& face, bool bold);

}  // namespace plat::gui
