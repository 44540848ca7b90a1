// Resources of modules: string tables, bitmaps, dialog templates, menus, accelerator
// tables, raw data and version information, read from the tables each module carries in
// its descriptor (resource_table.h; module_descriptor.h). Also the user's language, the
// language of the process's user interface, which picks the Japanese or English texts, and
// MFC's resource-module handle.
//
// A null module handle means the program (GetModuleHandle(NULL)).
// Loading plat_resources installs CString's string loader, so CString::LoadString reads
// from AfxGetResourceHandle() (the program unless set otherwise).
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/module.h"
#include "platform/resources/resource_table.h"

struct HRSRC__ {
    int unused;
};
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define VS_VERSION_INFO 1

#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_JAPANESE_JAPAN 0x01
#define SORT_DEFAULT 0x0
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#endif

// VS_FIXEDFILEINFO and its values.
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT_DRV 0x00000003L

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Strings. Returns the length copied without the terminator (characters for W, bytes of the
// ANSI code page for A), cutting the text to bufferMax - 1 (never inside a character) and
// terminating it; 0 when the string is missing or empty (the buffer then holds ""). With
// bufferMax 0, LoadStringW stores a read-only pointer to the text (not terminated as far as
// Windows promises; here it is) in *(LPCWSTR*)buffer and returns its length.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    return LoadStringA(instance, id, buffer, bufferMax);
}
inline int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    return LoadStringW(instance, id, buffer, bufferMax);
}

// Finding and loading resources. Names and types are ids (MAKEINTRESOURCE) or strings
// ("#123" is id 123). The HRSRC and the data stay valid while the module stays loaded.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
BOOL FreeResource(HGLOBAL data);
inline HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) {
    return FindResourceA(module, name, type);
}
inline HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return FindResourceW(module, name, type);
}
inline HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    return FindResourceExA(module, type, name, language);
}
inline HRSRC FindResourceEx(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    return FindResourceExW(module, type, name, language);
}

// Version information of a module file (the module is loaded for the call if it is not
// already). The block that GetFileVersionInfo copies holds the VS_VERSIONINFO tree followed
// by the wide and ANSI copies of its strings that VerQueryValue hands out; it may be copied
// and moved freely. GetFileVersionInfo fails with ERROR_INSUFFICIENT_BUFFER when `length`
// is below what GetFileVersionInfoSize reported.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO (length in bytes), "\VarFileInfo\Translation" the
// language/code-page pairs (bytes), "\StringFileInfo\llllcccc\Name" a string value
// (length in characters with the terminator; bytes for the A form).
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
inline DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
    return GetFileVersionInfoSizeA(fileName, handle);
}
inline DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    return GetFileVersionInfoSizeW(fileName, handle);
}
inline BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return GetFileVersionInfoA(fileName, handle, length, data);
}
inline BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return GetFileVersionInfoW(fileName, handle, length, data);
}
inline BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    return VerQueryValueA(block, subBlock, buffer, length);
}
inline BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    return VerQueryValueW(block, subBlock, buffer, length);
}

// The user's language: 1041 (Japanese) under a Japanese locale, 1033 otherwise.
LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetSystemDefaultLCID();
LCID GetThreadLocale();
LANGID GetUserDefaultUILanguage();

// The language of the process's user interface. A program whose own texts come in one
// language names it here at start-up, so that every text the process shows speaks it: the
// texts of string tables and the resources picked by language (LoadString, FindResource), the
// common dialogs, message boxes and shell names of the window layer, and the texts the
// libraries and drive drivers loaded into the process choose by language.
// `flags` is MUI_LANGUAGE_ID (languages as hexadecimal ids, "0411") or MUI_LANGUAGE_NAME
// ("ja-JP", "en-US"); `languages` is a list of zero-terminated names ending with an empty
// one, whose first entry counts; a null or empty list goes back to the user's language.
// FALSE with ERROR_INVALID_PARAMETER for other flags or a language not understood.
#define MUI_LANGUAGE_ID 0x4
#define MUI_LANGUAGE_NAME 0x8
typedef const wchar_t* PCZZWSTR;
BOOL SetProcessPreferredUILanguages(DWORD flags, PCZZWSTR languages, PULONG count);
// The language the process's texts are shown in: the one the process named, else the
// user's (GetUserDefaultUILanguage).
LANGID GetThreadUILanguage();

// MFC's module handles: the instance is the program; the resource handle starts as the
// program and may be pointed at another module (a resource library).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
HINSTANCE AfxGetInstanceHandle();

namespace plat::res {

// The whole BMP file image of a bitmap resource (file header included), read from the
// module's table: embedded bytes, or a file found as <module folder>/assets/<file>, then
// <module folder>/../assets/<file>, then <checkout>/assets/<file>. FALSE with
// ERROR_RESOURCE_NAME_NOT_FOUND (no such bitmap) or ERROR_FILE_NOT_FOUND (file missing).
BOOL GetBitmapFile(HMODULE module, ResName name, const BYTE** data, DWORD* size);

// The dialog template of a module in the user-interface language (see resource_table.h), or null
// with ERROR_RESOURCE_NAME_NOT_FOUND.
const Dialog* FindDialog(HMODULE module, ResName name);

// The text of a string in the user-interface language as a wide string; false when missing.
bool LoadStringText(HMODULE module, UINT id, std::wstring& text);

// True when the process's user interface speaks Japanese (GetThreadUILanguage).
bool UiIsJapanese();
// One of the layer's own texts (captions of common dialogs and message boxes, shell names)
// in the language of the user interface.
inline const wchar_t* UiText(const wchar_t* japanese, const wchar_t* english) {
    return UiIsJapanese() ? japanese : english;
}
inline const char* UiText(const char* japanese, const char* english) {
    return UiIsJapanese() ? japanese : english;
}

}  // namespace plat::res
