// CTool: static helpers of the skinned controls for drawing, geometry, colours, fonts,
// numbers in dialog fields, time texts, paths and files, registry values, flags and text
// conversions. Apart from a few process-wide caches (debug flag, colour dialog custom
// colours, font dialog record, installed font names, last unique tick) it has no state.
// User-interface thread only.
#pragma once

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/registry/registry.h"

// The shared data members at the end are only declared here, so each needs one definition in a
// source file. The helpers are called as CTool::Round, without an object.
class CTool {
public:
    virtual ~CTool() = default;

    // ---- drawing and windows ----
    static void DebugText(const WCHAR* label, double value, int x, int y);
    static void DebugUInt(const WCHAR* label, unsigned value, int x, int y);
    static void DebugDouble(const WCHAR* label, double value, int x, int y);
    static void DebugInt(const WCHAR* label, int value, int x, int y);
    static BOOL BlitBitmap(HDC target, HBITMAP bitmap, const RECT* rect);
    static BOOL DrawIconIntoBitmap(HBITMAP bitmap, HICON icon, const RECT* rect);
    static void DrawLine(CDC* dc, int x1, int y1, int x2, int y2, COLORREF color, int width, int penStyle);
    static void DrawBevel(CDC* dc, const RECT* rect, int depth, COLORREF first, COLORREF second, int mode);
    static BOOL DrawRectangle(CDC* dc, const RECT* rect, COLORREF color, int width);
    static void DrawLimitedFrame(CDC* dc, RECT* frame, const RECT* limit, COLORREF color, BOOL fill);
    static void TileBitmap(CDC* dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL down);
    static void DrawFrameFromBitmap(CDC* dc, const RECT* rect, int corner, HBITMAP bitmap);
    static COLORREF GetPixelColor(HWND window, int x, int y);
    static BOOL GetBitmapHeader(HBITMAP bitmap, BITMAPINFO* info);
    // GDI allows a bitmap to be selected into one memory DC at a time, and the previous object has
    // to go back in before the DC is deleted. DrawCompatibleBitmap::End shows that order.
    static HDC SelectBitmapIntoDC(HBITMAP bitmap, HGDIOBJ* old, BITMAPINFOHEADER* copy);
    static BOOL CenterWindow(HWND window, HWND over);
    static void RedrawWindowTree(HWND window);
    static void RemoveCaption(HWND window);

    // ---- geometry, colours and fonts ----
    static BOOL PtInRectInclusive(const RECT* rect, const POINT* point);
    static RECT* InflateNormalize(RECT* rect, int dx, int dy);
    static BOOL FitRect(const RECT* area, RECT* out, int width, int height);
    // CRectSP and its fitting methods turn scaled lengths into pixels through this call, so a
    // change in rounding shifts the edges of the rectangles they produce.
    static int Round(double value);
    static COLORREF ScaleColor(COLORREF color, double kRed, double kGreen, double kBlue);
    // A COLORREF keeps red in its lowest byte and blue in the third, so red 255, green 128, blue 0
    // is the value 0x000080FF.
    static COLORREF MakeColor(int red, int green, int blue);
    static COLORREF ChooseColorDialog(HWND owner, COLORREF initial, BOOL* chosen);
    static BOOL ChooseFontDialog(HWND owner);
    static int PointsToHeight(int points);
    static int HeightToPoints(int height);
    static int GetFontNames();

    // ---- numbers, time and text ----
    static BOOL SetDlgItemDouble(HWND dialog, int id, double value, int maxDecimals);
    static double GetDlgItemDouble(HWND dialog, int id);
    static BOOL FormatTime(CString* out, UINT milliseconds, double frameRate, UINT idHundredths, UINT idSeconds,
                           UINT idFrames);
    static BOOL ClampNumberText(CString* text, int minimum, int maximum);
    static int CountChars(const WCHAR* text);
    static int HexDigitValue(WCHAR c);
    static BOOL IsDecDigit(WCHAR c);
    static BOOL IsHexDigit(WCHAR c);
    // The result is signed, so the 32-bit pattern FFFFFFFF can only appear as -1 here, while
    // ParseHexW returns a DWORD and gives 4294967295 for it.
    static int ParseHex(const WCHAR* text);
    static BOOL ParseGuidText(const WCHAR* text, GUID* guid);
    static WCHAR* ReplaceString(WCHAR** holder, const WCHAR* text);
    static int WideToAnsi(char* out, const WCHAR* text, int size);
    static int AnsiToWide(WCHAR* out, const char* text, int size);
    // ISO-2022-JP <-> Shift_JIS (byte strings). FALSE for a NULL argument.
    static BOOL JisToSjis(const char* in, CStringA* out);
    // ISO-2022-JP switches character sets with escape sequences, so a byte's meaning depends on
    // what came before it. In Shift_JIS the second byte of a character can equal an ASCII code
    // such as 0x5C. Neither kind of string can be cut or searched byte by byte.
    static BOOL SjisToJis(const char* in, CStringA* out);
    static DWORD UniqueTickCount();
    // One common bit is enough: value 4 with flag 6 gives TRUE. A test for a whole multi-bit mask
    // has to compare (value & flag) with flag instead. A flag of 0 gives FALSE for any value.
    static BOOL HasFlag(DWORD value, DWORD flag) { return (value & flag) != 0; }
    static DWORD SetFlag(DWORD value, DWORD flag, BOOL set);
    // With count 3 the indices 0, 1 and 2 pass and 3 fails. A count of zero or less rejects every
    // index, so an empty list needs no check of its own.
    static BOOL IndexInRange(int count, int index) { return index >= 0 && index < count; }
    static int MediaUsagePercent(int medium, DWORD kilobytes);

    // ---- paths, files and registry ----
    static BOOL GetSpecialFolderPath(WCHAR* out, int csidl);
    static BOOL GetFileNamePart(const WCHAR* path, WCHAR* out);
    static BOOL GetModuleFolder(WCHAR* out);
    static BOOL GetModuleFolderFile(const WCHAR* name, WCHAR* out);
    static BOOL GetModuleIniPath(WCHAR* out, const WCHAR* name);
    static BOOL GetTempFilePath(const WCHAR* name, WCHAR* out);
    static BOOL FileExists(const WCHAR* path);
    static BOOL MakeUniqueFileName(WCHAR* path);
    static BOOL ChangeExtension(WCHAR* path, const WCHAR* extension);
    // A double can hold sizes beyond the range of a DWORD and keeps whole numbers exact up to
    // 2^53.
    static double GetFreeDiskSpace(const WCHAR* folder, BOOL* ok);
    static const WCHAR* CheckFreeSpace(const WCHAR* folder, double needed);
    static BOOL PathsEqual(const WCHAR* a, const WCHAR* b);
    static BOOL PathStartsWith(const WCHAR* prefix, const WCHAR* path);
    static BOOL IsPathLengthValid(const WCHAR* path);
    static BOOL LocalSystemTimeToFileTime(const SYSTEMTIME* local, FILETIME* out);
    // The Windows registry counts string data in bytes, not characters: a buffer of 260 WCHARs is
    // 520 bytes.
    static BOOL RegReadString(WCHAR* buffer, DWORD bytes, const WCHAR* valueName, const WCHAR* subkey, HKEY root);
    static BOOL RegWriteString(const WCHAR* text, const WCHAR* valueName, const WCHAR* subkey, HKEY root);
    static BOOL RegReadDword(DWORD* out, const WCHAR* valueName, const WCHAR* subkey, HKEY root);
    static BOOL RegReadInt(int* out, const WCHAR* valueName, const WCHAR* subkey, HKEY root);
    static BOOL RegWriteDword(DWORD value, const WCHAR* valueName, const WCHAR* subkey, HKEY root);

    // Process-wide state (user-interface thread only).
    static int s_debugText;
    // The Windows colour dialog reads and writes exactly sixteen custom colours through one
    // pointer, so the array must not become shorter.
    static COLORREF s_customColors[16];
    // CHOOSEFONTW refers to its LOGFONTW by pointer, so a font record attached to it has to stay
    // alive as long as the structure is in use.
    static CHOOSEFONTW s_chooseFont;
    static LOGFONTW s_logFont;
    static CStringArray s_fontNames;
    static DWORD s_lastTick;
};
