// Small stateless helpers of the program: drawing on device contexts (masked bitmaps, lines,
// bevelled and nine-part frames, tiles), colour and rectangle arithmetic, numbers in dialog
// items, fonts, paths beside the program, registry values, file tests, resources written to
// files, version strings, shortcuts and the formatting of byte counts and times.
//
// Every helper answers 0 (FALSE) at once when a pointer or handle it needs is null.
#pragma once

#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "platform/com/com.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/registry/registry.h"

namespace Ferrin {

class CTool {
public:
    CTool() = default;
    virtual ~CTool() = default;

    // ---- Drawing ----
    // The bitmap (from its origin) into `dest`; with a mask: mask SRCAND, then bitmap SRCPAINT.
    static BOOL DrawMaskedBitmap(HDC dc, HBITMAP bitmap, const RECT* dest, HBITMAP mask);
    // Draws the icon into the bitmap, stretched to `rect`.
    static BOOL DrawIconToBitmap(HBITMAP bitmap, HICON icon, const RECT* rect);
    static BOOL DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color, int width, int penStyle);
    // n nested one-pixel rings inwards; kind 0 raised, 1 outer half raised and inner half
    // sunken, 2 the other way round.
    static BOOL Draw3DFrame(HDC dc, const RECT* rect, int rings, COLORREF light, COLORREF dark, int kind);
    // Nine-part drawing: corners unscaled, edges and centre stretched. `bitmapSize` null reads
    // the size from the bitmap.
    static BOOL DrawStretchedFrame(HDC dc, HBITMAP bitmap, const RECT* dest, SIZE corner, const SIZE* bitmapSize);
    // A frame of width b from the bitmap's border: edges tiled, corners copied.
    static BOOL DrawBitmapFrame(HDC dc, const RECT* rect, int border, HBITMAP bitmap);
    static BOOL TileBitmap(HDC dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL down, BOOL restrict);
    static BOOL DrawRectangle(HDC dc, const RECT* rect, COLORREF color, int penWidth, int penStyle);
    // Cuts `rect`'s left and right back to `bound` (null: the rectangle itself), then fills it
    // or draws a two-pixel outline without the sides that were cut.
    static BOOL DrawBoundedRect(HDC dc, RECT* rect, const RECT* bound, COLORREF color, BOOL fill);
    static BOOL DebugDrawText(LPCWSTR label, double value, int x, int y);
    static BOOL DebugDrawUInt(UINT value, int x, int y);
    static BOOL DebugDrawDouble(double value, int x, int y);
    static BOOL DebugDrawInt(int value, int x, int y);
    static BOOL GetBitmapHeader(HBITMAP bitmap, BITMAPINFO* info);
    // A screen-compatible DC holding the bitmap (old object in `old`), or null for an empty bitmap.
    static HDC SelectBitmapIntoDC(HBITMAP bitmap, HGDIOBJ* old, BITMAPINFO* header);

    // ---- Colour and geometry ----
    static COLORREF ScaleColor(COLORREF color, double red, double green, double blue);
    static COLORREF MakeColor(int red, int green, int blue);
    static COLORREF HSVToColor(double hue, double saturation, double value);
    // The colour dialog over the kept custom colours; the initial colour when not chosen.
    static COLORREF PickColor(HWND owner, COLORREF initial, BOOL* chosen);
    static COLORREF GetWindowPixel(HWND wnd, int x, int y);
    static BOOL PtInRectInclusive(const RECT* rect, POINT point);
    static BOOL RectsOverlap(const RECT* a, const RECT* b);
    static BOOL InflateRectNormalized(RECT* rect, int dx, int dy);
    // `source` shrunk (keeping w:h) to fit, centred on it.
    static BOOL FitRect(const RECT* source, RECT* result, int width, int height);
    // The nearer integer; halves round towards zero.
    static int RoundToInt(double x);

    // ---- Text, numbers and fonts ----
    static int CountChars(LPCWSTR text);
    // The value with at most `decimals` decimals, as few as it needs.
    static BOOL SetDlgItemDouble(HWND dialog, int id, double value, int decimals);
    static double GetDlgItemDouble(HWND dialog, int id);
    static BOOL IsDigitChar(WCHAR c);
    static BOOL IsHexChar(WCHAR c);
    static int HexDigitValue(WCHAR c);
    // The value of the last run of hexadecimal digits in the text; 0 when there is none.
    static DWORD ParseHex(LPCWSTR text);
    // 32 hexadecimal digits in groups 8, 4, 4, 2 × 8; other characters are skipped.
    static BOOL ParseGuid(LPCWSTR text, GUID* guid);
    // Frees *owned (made by this helper) and stores a copy of `text` (or null); returns it.
    static LPWSTR ReplaceString(LPWSTR* owned, LPCWSTR text);
    static BOOL EnsureTrailingChar(LPWSTR text, WCHAR c);
    static int PointsToHeight(int points);
    static int HeightToPoints(int height);
    // The font dialog over the kept CHOOSEFONT record; returns the dialog's result.
    static BOOL PickFont(HWND owner);
    static LOGFONTW* GetPickedFont();
    // Fills the TrueType face-name cache on first use; returns its count.
    static int GetTrueTypeFaceNames();
    static const CStringArray& GetFaceNameCache();
    // The 16 custom colours kept between colour dialogs.
    static COLORREF* GetCustomColors();

    // ---- Paths, folders and registry (path buffers hold MAX_PATH characters) ----
    static BOOL GetSpecialFolder(LPWSTR buffer, int csidl);
    static BOOL GetFileNamePart(LPCWSTR path, LPWSTR buffer);
    static BOOL GetProgramFolder(LPWSTR buffer);
    static BOOL GetProgramFilePath(LPCWSTR name, LPWSTR buffer);
    static BOOL GetTempFilePath(LPCWSTR name, LPWSTR buffer);
    static BOOL GetProgramIniPath(LPWSTR buffer, LPCWSTR name, LPCWSTR extension);
    // When a file of that name exists: base + [infix] + counter + [suffix] + extension, with
    // the first counter from 0 that names no file.
    static BOOL MakeUniquePath(LPWSTR path, LPCWSTR infix, LPCWSTR suffix);
    static BOOL ChangeExtension(LPWSTR path, LPCWSTR extension);
    static BOOL RegReadBinary(void* buffer, DWORD size, LPCWSTR valueName, LPCWSTR keyPath, HKEY root);
    static BOOL RegReadDword(DWORD* value, LPCWSTR valueName, LPCWSTR keyPath, HKEY root);
    static BOOL RegWriteString(LPCWSTR text, LPCWSTR valueName, LPCWSTR keyPath, HKEY root);
    static BOOL RegWriteDword(DWORD value, LPCWSTR valueName, LPCWSTR keyPath, HKEY root);

    // ---- Windows, files, resources and versions ----
    static BOOL CenterWindowOn(HWND wnd, HWND reference);
    static BOOL RedrawWindowTree(HWND wnd);
    static BOOL RemoveCaption(HWND wnd);
    static BOOL FileExists(LPCWSTR path);
    static BOOL DirectoryExists(LPCWSTR path);
    static BOOL IsFileInUse(LPCWSTR path);
    static DWORD GetFileSizeLow(LPCWSTR path);
    static double GetFileSize64(LPCWSTR path);
    static double GetDiskFreeBytes(LPCWSTR folder, BOOL* ok);
    static BOOL SetFileTimes(LPCWSTR path, FILETIME time);
    static BOOL ExtractResourceToFile(LPCWSTR target, HMODULE module, LPCWSTR name, LPCWSTR type);
    static BOOL LoadTextResource(CStringA& text, HMODULE module, LPCWSTR name, LPCWSTR type);
    static BOOL GetProductVersion(LPCWSTR path, LPWSTR buffer);
    static BOOL ResolveShortcut(LPCWSTR link, LPWSTR buffer);
    // Sets the power-off-active setting (not stored in the user profile); the previous one goes
    // to `old`.
    static BOOL SetPowerOffActive(BOOL active, BOOL* old);
    static BOOL IsWindowsNT();

    // ---- Formatting ----
    // "1.5KB", "1MB", "2.0GB"; nothing for 1024^4 bytes or more.
    static BOOL FormatFileSize(double bytes, LPWSTR buffer);
    // h:mm:ss, with hundredths (rate < 0) or a frame number (rate > 0); formats from the
    // string table by id, defaults when an id is 0 or missing.
    static BOOL FormatTime(CString& text, DWORD milliseconds, double frameRate, UINT idHundredths,
                           UINT idSeconds, UINT idFrames);
};

}  // namespace Ferrin
