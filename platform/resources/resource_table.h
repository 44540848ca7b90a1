// The resource table of a module, written in C++ inside the module.
//
// One source file of the module (named RESOURCES in project_add_module) holds the tables
// and ends with DVDSUITE_RESOURCES(...). Texts are UTF-8 string literals; the loaders
// convert them to the ANSI code page or to wide strings. Every table is an ordinary array,
// any order, and every part may be left out:
//
//   #include "platform/resources/resource_table.h"
//   namespace {
//   using namespace plat::res;
//
//   constexpr StringEntry kStrings[] = {
//       {1, "GEN-7"},                                 // one text for every language
//       {101, "ドライブが見つかりません。", "No drive found."},  // Japanese, English
//       {102, nullptr, "English only"},               // falls back to English everywhere
//   };
//
//   constexpr Bitmap kBitmaps[] = {
//       {IDB_LOGO, "bitmaps/logo.bmp"},               // a file under assets/
//       {IDB_DOT, nullptr, kDotBmp, sizeof(kDotBmp)}, // embedded bytes (a BMP file image)
//   };
//
//   constexpr DialogControl kAboutControls[] = {
//       // id, class, text, style, extended style, {x, y, cx, cy} in dialog units
//       {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, {120, 60, 50, 14}},
//       {-1, "Static", "Version 1.0", WS_CHILD | WS_VISIBLE, 0, {10, 10, 100, 8}},
//   };
//   constexpr Dialog kDialogs[] = {
//       {IDD_ABOUT, DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, {0, 0, 180, 80},
//        "MS UI Gothic", 9, "About", kAboutControls},
//   };
//
//   constexpr VersionInfo kVersion = {
//       .fileVersion = {9, 5, 0, 7}, .productVersion = {9, 5, 0, 7},
//       .companyName = "...", .fileDescription = "MMC Driver", .fileVersionText = "9, 5, 0, 7",
//       ...};
//   }  // namespace
//
//   DVDSUITE_RESOURCES(.strings = kStrings, .bitmaps = kBitmaps, .dialogs = kDialogs,
//                      .version = &kVersion);
//
// The designated initialisers of DVDSUITE_RESOURCES must follow the order of the members of
// ResourceTable below.
//
// Languages: a StringEntry carries a Japanese and an English text; LoadString takes the one
// of the user-interface language (GetThreadUILanguage: the one the process named, else the
// user's) and falls back to the other. Dialogs, menus, bitmaps, accelerators and raw data
// carry an optional language (0 = neutral); FindResource prefers the user-interface
// language, then neutral, then any; FindResourceEx with a language takes that language or a
// neutral entry.
//
// What LoadResource yields (for the window layer):
//   RT_STRING      the Windows string block: 16 entries of (WORD length, UTF-16 units)
//   RT_BITMAP      the bitmap without its 14-byte file header (BITMAPINFOHEADER first), as
//                  Windows does; plat::res::GetBitmapFile gives the whole BMP file image
//   RT_DIALOG      a `const plat::res::Dialog*` (this header's structure), not a DLGTEMPLATE
//   RT_MENU        a `const plat::res::Menu*`
//   RT_ACCELERATOR an array of `plat::res::Accel` (ACCEL layout), SizeofResource bytes
//   RT_VERSION     a VS_VERSIONINFO block laid out as Windows does (UTF-16), for VerQueryValue
//   RT_RCDATA and named types: the bytes of the RawData entry
#pragma once

#include <cstddef>

#include "platform/base/types.h"

// Accelerator flags (ACCEL::fVirt) and menu item flags, for writing the tables.
#ifndef FVIRTKEY
#define FVIRTKEY TRUE
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
#endif
#ifndef MF_STRING
#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HELP 0x00004000L
#define MF_SEPARATOR 0x00000800L
#endif

namespace plat::res {

// A view of a constant array; converts implicitly from the array itself.
template <class T>
struct Table {
    const T* rows = nullptr;
    size_t count = 0;
    constexpr Table() = default;
    template <size_t N>
    constexpr Table(const T (&array)[N]) : rows(array), count(N) {}
    constexpr const T* begin() const { return rows; }
    constexpr const T* end() const { return rows + count; }
    constexpr size_t size() const { return count; }
};

// A resource name: an integer id or a string name (compared without regard to case).
struct ResName {
    UINT_PTR id = 0;
    const char* name = nullptr;
    constexpr ResName() = default;
    constexpr ResName(int value) : id(static_cast<UINT_PTR>(static_cast<WORD>(value))) {}
    constexpr ResName(unsigned value) : id(static_cast<WORD>(value)) {}
    constexpr ResName(const char* text) : name(text) {}
};

// One string-table entry. `ja` is the Japanese text (or the only text), `en` the English
// one; either may be null.
struct StringEntry {
    UINT id;
    const char* ja;
    const char* en = nullptr;
};

// A bitmap: a file under the assets folder (relative path) or embedded bytes of a BMP file.
struct Bitmap {
    ResName name;
    const char* file;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    WORD lang = 0;
};

struct DialogRect {
    short x, y, cx, cy;
};

struct DialogControl {
    int id;
    const char* className;  // "Button", "Edit", "Static", "ListBox", "ComboBox", ...
    const char* text;
    DWORD style;
    DWORD exStyle;
    DialogRect rect;        // dialog units
};

struct Dialog {
    ResName name;
    DWORD style;
    DWORD exStyle;
    DialogRect rect;        // dialog units
    const char* fontName;   // with DS_SETFONT semantics: null = the system font
    WORD fontSize;          // points
    const char* caption;
    Table<DialogControl> controls;
    WORD lang = 0;
    ResName menu = {};      // menu resource of the dialog, or none
    const char* className = nullptr;  // window class of the dialog, or null
};

struct MenuItem {
    const char* text;       // null for a separator
    UINT id;
    UINT flags;             // MF_* (MF_POPUP is implied when `popup` is not empty)
    Table<MenuItem> popup = {};  // items of a pop-up
};

struct Menu {
    ResName name;
    Table<MenuItem> items;
    WORD lang = 0;
};

// The layout of Windows' ACCEL record.
struct Accel {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
static_assert(sizeof(Accel) == 6);

struct AcceleratorTable {
    ResName name;
    Table<Accel> entries;
    WORD lang = 0;
};

struct RawData {
    ResName name;
    const void* data;
    size_t size;
    ResName type = 10;  // RT_RCDATA unless named otherwise
    WORD lang = 0;
};

struct VersionNumber {
    WORD major, minor, build, revision;
};

struct VersionString {
    const char* key;
    const char* value;
};

// Version information. The string values left null are left out of the block.
struct VersionInfo {
    VersionNumber fileVersion;
    VersionNumber productVersion;
    const char* companyName = nullptr;
    const char* fileDescription = nullptr;
    const char* fileVersionText = nullptr;     // "FileVersion"
    const char* internalName = nullptr;
    const char* originalFilename = nullptr;
    const char* productName = nullptr;
    const char* productVersionText = nullptr;  // "ProductVersion"
    const char* legalCopyright = nullptr;
    const char* comments = nullptr;
    Table<VersionString> extra = {};           // further values ("LegalTrademarks", ...)
    WORD language = 0x0411;                    // translation pair: language ...
    WORD codePage = 932;                       // ... and code page
    DWORD fileFlagsMask = 0x3F;
    DWORD fileFlags = 0;
    DWORD fileOS = 0x00040004;                 // VOS_NT_WINDOWS32
    DWORD fileType = 2;                        // VFT_DLL (1 = VFT_APP)
    DWORD fileSubtype = 0;
};

struct ResourceTable {
    Table<StringEntry> strings = {};
    Table<Bitmap> bitmaps = {};
    Table<Dialog> dialogs = {};
    Table<Menu> menus = {};
    Table<AcceleratorTable> accelerators = {};
    Table<RawData> data = {};
    const VersionInfo* version = nullptr;
};

}  // namespace plat::res

extern "C" __attribute__((visibility("hidden"))) const plat::res::ResourceTable
    dvdsuite_module_resources;

#define DVDSUITE_RESOURCES(...) \
    extern "C" const ::plat::res::ResourceTable dvdsuite_module_resources = {__VA_ARGS__}
