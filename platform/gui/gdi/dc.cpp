// Device contexts: surface, memory and screen DCs, their attributes and saved states, the
// desktop surface and the device capabilities.
#include <atomic>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/base/codepage.h"
#include "platform/base/geometry.h"
#include "platform/base/settings.h"
#include "platform/gui/gdi/desktop_setting.h"
#include "platform/gui/gdi/gdi_internal.h"
#ifdef DVDSUITE_GDI_HAVE_IMAGING
#include "platform/imaging/surface.h"
#endif

namespace plat::gdi {

// The drawable area relative to the DC's origin. A surface of 800 x 600 bounded to (100, 50)-(300,
// 250) with its origin at (100, 50) gives (0, 0)-(200, 200). The clip held in st is not applied
// here; EffectiveClip does that.
RECT DcObj::DeviceRect() const {
    if (kind == kMemory) {
        if (!st.bitmap) return RECT{0, 0, 0, 0};
        return RECT{0, 0, st.bitmap->width, st.bitmap->height};
    }
    RECT r{0, 0, surface ? surface->width : 0, surface ? surface->height : 0};
    if (hasBound) {
        RECT b = bound.Box();
        r.left = std::max(r.left, b.left);
        r.top = std::max(r.top, b.top);
        r.right = std::min(r.right, b.right);
        r.bottom = std::min(r.bottom, b.bottom);
        // When the bound misses the surface, the inverted rectangle is collapsed to zero size, so
        // callers do not see a negative width or height.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
    }
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

// Works in surface or bitmap coordinates, unlike DeviceRect. The bound is already in those
// coordinates, while the clip in st is relative to the origin and has to be shifted. The shift is
// done on a local Region so that st.clip keeps its relative form for the next call.
Region DcObj::EffectiveClip() const {
    Region base;
    if (kind == kMemory) {
        base = st.bitmap ? Region::FromRect(0, 0, st.bitmap->width, st.bitmap->height) : Region{};
    } else {
        base = surface ? Region::FromRect(0, 0, surface->width, surface->height) : Region{};
        if (hasBound) base = Region::Combine(base, bound, RGN_AND);
    }
    if (!st.hasClip) return base;
    Region user = st.clip;
    user.Offset(origin.x, origin.y);
    return Region::Combine(base, user, RGN_AND);
}

}  // namespace plat::gdi

using namespace plat::gdi;

#ifdef DVDSUITE_GDI_HAVE_IMAGING
namespace {

// Lets the picture library (DrawDib, GDI+ Graphics on an HDC) draw straight into the pixels
// behind a DC: the surface from the DC's logical origin on, with the clip's bounding box.
// Monochrome bitmaps and DIB sections of other depths than 32 bits are not offered.
bool ResolveDcSurface(HDC hdc, plat::Surface32* out, RECT* clip) {
    // Fills in raw pointers and keeps no reference to the DC, so the result is usable only as long
    // as the bitmap or surface behind the DC stays alive and keeps its size.
    auto dc = GetDc(hdc);
    if (!dc || !out) return false;
    uint32_t* base = nullptr;
    ptrdiff_t stride = 0;
    int w = 0, h = 0;
    if (dc->kind == DcObj::kMemory) {
        auto& b = dc->st.bitmap;
        if (!b || b->bpp != 32 || !b->Direct() || b->width <= 0 || b->height <= 0) return false;
        base = b->Row(0);
        // The step is measured between two rows because it can differ from the width and is
        // negative when rows are stored bottom-up. A bitmap of one row has no second row to
        // measure.
        stride = b->height > 1 ? b->Row(1) - b->Row(0) : b->width;
        w = b->width;
        h = b->height;
    } else {
        if (!dc->surface || dc->surface->width <= 0 || dc->surface->height <= 0) return false;
        base = dc->surface->pixels.data();
        stride = dc->surface->width;
        w = dc->surface->width;
        h = dc->surface->height;
    }
    int ox = dc->origin.x + dc->DevX(), oy = dc->origin.y + dc->DevY();
    // The logical origin must fall on a real pixel, because the base pointer is moved there and
    // the remaining width and height are counted from it.
    if (ox < 0 || oy < 0 || ox >= w || oy >= h) return false;
    RECT box = dc->EffectiveClip().Box();
    // The clip box is made relative to the new first pixel. Cutting it at zero drops what lies
    // left of or above that pixel, which the caller cannot address.
    OffsetRect(&box, -ox, -oy);
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    if (box.right <= box.left || box.bottom <= box.top) return false;  // nothing visible
    out->pixels = reinterpret_cast<uint8_t*>(base + oy * stride + ox);
    out->width = w - ox;
    out->height = h - oy;
    // Row steps are counted in 32-bit pixels up to here and passed on in bytes; the sign is kept.
    out->stride = static_cast<int>(stride * 4);
    if (clip) *clip = box;
    return true;
}

// The comma expression exists for its side effect: the resolver is installed while this file's
// globals are initialized, with no explicit call needed.
const bool kResolverRegistered = (plat::SetSurfaceResolver(&ResolveDcSurface), true);

}  // namespace
#endif

// ---- The desktop ---------------------------------------------------------------------------

namespace {

// Guards g_desktop only; the depth is atomic and is read and set without this lock.
std::mutex g_deskLock;
std::shared_ptr<plat::gui::Surface> g_desktop;
std::atomic<int> g_desktopDepth{0};  // 0 until set or first read from the setting

// Callers fill in kind, surface, origin and bound first. Insert comes last, so the handle does not
// exist before the object is complete.
HDC NewDc(std::shared_ptr<DcObj> dc) {
    InitDcDefaults(*dc);
    return static_cast<HDC>(Insert(dc));
}

}  // namespace

namespace plat::gui {

// DCs created earlier hold their own reference and go on drawing to the old surface. Passing null
// makes the next GetDesktopSurface build a fresh one.
void SetDesktopSurface(std::shared_ptr<Surface> surface) {
    std::lock_guard<std::mutex> g(g_deskLock);
    g_desktop = std::move(surface);
}

// A missing file, section or key leaves the defaults of DesktopSetting in place. If a key is
// repeated, the last usable value wins.
DesktopSetting ReadDesktopSetting() {
    DesktopSetting setting;
    std::FILE* f = std::fopen(plat::SettingsPath("display.ini").c_str(), "r");
    if (!f) return setting;
    char line[256];
    bool inDesktop = false;
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        text.erase(0, start);
        if (text[0] == '[') {
            // Each section header switches the flag, so keys count only between [Desktop] and the
            // next header. Case is ignored here and in the key names.
            inDesktop = strcasecmp(text.c_str(), "[Desktop]") == 0;
            continue;
        }
        size_t eq = text.find('=');
        if (!inDesktop || eq == std::string::npos) continue;
        std::string key = text.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // atoi skips blanks after the equals sign and stops at the first non-digit, so "Width =
        // 1024" gives 1024. Text that is no number gives 0 and is dropped by the next test,
        // leaving the default.
        const int value = std::atoi(text.c_str() + eq + 1);
        if (value <= 0) continue;
        if (strcasecmp(key.c_str(), "Width") == 0) setting.width = value;
        else if (strcasecmp(key.c_str(), "Height") == 0) setting.height = value;
        else if (strcasecmp(key.c_str(), "Depth") == 0) setting.depth = value;
    }
    std::fclose(f);
    return setting;
}

const DesktopSetting& GetDesktopSetting() {
    // The file is read once, on first use, and the language makes this initialization thread-safe.
    // Later edits to the file have no effect on the running process.
    static const DesktopSetting setting = ReadDesktopSetting();
    return setting;
}

void SetDesktopDepth(int bits) {
    // Zero is reserved for "not set yet", so values that are not positive are ignored.
    if (bits > 0) g_desktopDepth = bits;
}

int GetDesktopDepth() {
    int bits = g_desktopDepth;
    if (bits == 0) {
        bits = GetDesktopSetting().depth;
        int expected = 0;
        // Stores the setting only if the depth is still unset. If another thread calls
        // SetDesktopDepth(16) after the read above, the exchange fails and the reread returns 16
        // instead of overwriting it.
        g_desktopDepth.compare_exchange_strong(expected, bits);
        bits = g_desktopDepth;
    }
    return bits;
}

std::shared_ptr<Surface> GetDesktopSurface() {
    // Fetched before the lock is taken, so the first file read does not happen while g_deskLock is
    // held.
    const DesktopSetting& setting = GetDesktopSetting();
    std::lock_guard<std::mutex> g(g_deskLock);
    if (!g_desktop) {
        g_desktop = std::make_shared<Surface>();
        g_desktop->width = setting.width;
        g_desktop->height = setting.height;
        // The size is widened before multiplying, and the whole surface starts out in one solid
        // blue.
        g_desktop->pixels.assign(static_cast<size_t>(setting.width) * setting.height, ToPixel(RGB(0x3A, 0x6E, 0xA5)));
    }
    return g_desktop;
}

HDC CreateScreenDC() {
    auto dc = std::make_shared<DcObj>();
    dc->kind = DcObj::kScreen;
    // The DC shares the desktop's pixels, so what one screen DC draws is seen by the others on the
    // same surface.
    dc->surface = GetDesktopSurface();
    return NewDc(dc);
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, HRGN clip) {
    // Drawing code indexes pixels by width and height, so the buffer must hold at least width *
    // height entries. A surface of zero size is accepted.
    if (!surface || surface->width < 0 || surface->height < 0 ||
        surface->pixels.size() < static_cast<size_t>(surface->width) * surface->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_shared<DcObj>();
    dc->kind = DcObj::kSurface;
    dc->surface = std::move(surface);
    dc->origin = origin;
    if (clip) {
        auto r = LookupAs<RegionObj>(clip);
        // Returning here drops the half-built DC; no handle has been made for it yet.
        if (!r) return nullptr;
        dc->hasBound = true;
        dc->bound = r->rgn;
    }
    return NewDc(dc);
}

namespace {
// The DC behind `hdc` when it draws on a surface (not a memory DC); null otherwise.
std::shared_ptr<DcObj> SurfaceDcOf(HDC hdc) {
    auto dc = GetDc(hdc);
    if (dc && dc->kind == DcObj::kMemory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dc;
}
}  // namespace

BOOL SetSurfaceDCClip(HDC hdc, HRGN clip) {
    auto dc = SurfaceDcOf(hdc);
    if (!dc) return FALSE;
    if (!clip) {
        // Removing the bound opens the whole surface again, still subject to the clip in st. The
        // bound lies outside st, so SaveDC and RestoreDC do not touch it.
        dc->hasBound = false;
        dc->bound = Region{};
        return TRUE;
    }
    auto r = LookupAs<RegionObj>(clip);
    if (!r) return FALSE;
    dc->hasBound = true;
    dc->bound = r->rgn;
    return TRUE;
}

BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin) {
    auto dc = SurfaceDcOf(hdc);
    if (!dc) return FALSE;
    // The bound stays where it is on the surface, while the clip in st moves along, because
    // EffectiveClip adds the origin each time.
    dc->origin = origin;
    return TRUE;
}

// Memory DCs give null, as they draw on a bitmap. The returned pointer shares ownership, so the
// surface outlives the DC if the caller keeps it.
std::shared_ptr<Surface> SurfaceOfDC(HDC hdc) {
    auto dc = GetDc(hdc);
    if (!dc || dc->kind == DcObj::kMemory) return nullptr;
    return dc->surface;
}

bool SavePng(const Surface& surface, const std::string& path) {
    if (surface.width <= 0 || surface.height <= 0 ||
        surface.pixels.size() < static_cast<size_t>(surface.width) * surface.height)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    // Allocated before setjmp so that a libpng error, which jumps back to the block below, does
    // not skip the vector's destructor.
    std::vector<uint8_t> row(static_cast<size_t>(surface.width) * 3);
    // libpng reports errors by jumping here, so the cleanup covers a failure in each png_ call
    // that follows.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, surface.width, surface.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        const uint32_t* src = surface.pixels.data() + static_cast<size_t>(y) * surface.width;
        for (int x = 0; x < surface.width; ++x) {
            // Each pixel is written as red, green, blue and its top byte is dropped: 0x003A6EA5
            // becomes 3A 6E A5.
            row[x * 3] = static_cast<uint8_t>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up here and has to
    // count as failure.
    return std::fclose(f) == 0;
}

}  // namespace plat::gui

// ---- Creating and deleting DCs -------------------------------------------------------------

HDC CreateCompatibleDC(HDC hdc) {
    // The given DC is only checked, not copied: the new one starts with default attributes. Null
    // is accepted.
    if (hdc && !GetDc(hdc)) return nullptr;
    auto dc = std::make_shared<DcObj>();
    dc->kind = DcObj::kMemory;
    return NewDc(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    auto is = [](LPCWSTR s) {
        if (!s) return false;
        std::wstring v(s);
        for (auto& c : v) c = static_cast<wchar_t>(towupper(c));
        return v == L"DISPLAY" || v == L"\\\\.\\DISPLAY1";
    };
    // Either name may identify the screen, in upper or lower case. Other devices, printers
    // included, are refused.
    if (is(driver) || is(device)) return plat::gui::CreateScreenDC();
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) {
    std::wstring d = driver ? plat::AnsiToWide(driver) : L"", v = device ? plat::AnsiToWide(device) : L"";
    std::wstring o = output ? plat::AnsiToWide(output) : L"";
    // Null arguments are passed on as null rather than as empty strings, so CreateDCW can tell an
    // absent name from an empty one.
    return CreateDCW(driver ? d.c_str() : nullptr, device ? v.c_str() : nullptr, output ? o.c_str() : nullptr, init);
}

BOOL DeleteDC(HDC hdc) {
    if (!GetDc(hdc)) return FALSE;
    Remove(hdc);
    return TRUE;
}

int SaveDC(HDC hdc) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    // Only st is saved. The returned level counts from 1 and is what RestoreDC takes.
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    int depth = static_cast<int>(dc->saved.size());
    // Negative levels count back from the newest: with 3 saved states, -1 means 3 and -3 means 1.
    // Level 0 is refused by the next test.
    if (level < 0) level = depth + 1 + level;
    if (level < 1 || level > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The state is copied before the resize, which destroys it. Restoring level 2 of 3 leaves only
    // level 1 saved, so the same level cannot be restored twice.
    dc->st = dc->saved[level - 1];
    dc->saved.resize(level - 1);
    return TRUE;
}

namespace {
std::atomic<int> g_screenDpi{96};
}

// Values that are not positive fall back to 96, so readers can divide by the result.
void plat::gui::SetScreenDpi(int dpi) { g_screenDpi = dpi > 0 ? dpi : 96; }
int plat::gui::GetScreenDpi() { return g_screenDpi; }

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    // Sizes describe the desktop even when hdc is a memory or surface DC, and this call creates
    // the desktop surface if there is none yet.
    auto desk = plat::gui::GetDesktopSurface();
    int cx = desk->width, cy = desk->height;
    bool mono = dc->Mono();
    switch (index) {
        case DRIVERVERSION: return 0x4000;
        case TECHNOLOGY: return DT_RASDISPLAY;
        // Millimetres at a fixed 96 dots per inch, 25.4 / 96 written in integers: 1920 pixels give
        // 508. SetScreenDpi does not change it.
        case HORZSIZE: return cx * 254 / 960;
        case VERTSIZE: return cy * 254 / 960;
        case HORZRES: case DESKTOPHORZRES: return cx;
        case VERTRES: case DESKTOPVERTRES: return cy;
        // Monochrome wins over the DC's kind; memory DCs otherwise report 32 bits whatever depth
        // the desktop claims.
        case BITSPIXEL: return mono ? 1 : dc->kind == DcObj::kMemory ? 32 : plat::gui::GetDesktopDepth();
        case PLANES: return 1;
        case NUMBRUSHES: case NUMPENS: case NUMCOLORS: return -1;
        case NUMFONTS: return 0;
        case ASPECTX: case ASPECTY: return 36;
        // The diagonal of the 36 by 36 aspect above, about 50.9, rounded.
        case ASPECTXY: return 51;
        case LOGPIXELSX: case LOGPIXELSY: return plat::gui::GetScreenDpi();
        case SIZEPALETTE: return 0;
        case COLORRES: return 24;
        case VREFRESH: return 60;
        case RASTERCAPS:
            return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
        default: return 0;
    }
}

// ---- Attributes ----------------------------------------------------------------------------

#define DC_ATTR(SetName, GetName, field, type, failValue)    \
    type SetName(HDC hdc, type value) {                       \
        auto dc = GetDc(hdc);                                 \
        if (!dc) return failValue;                            \
        type old = dc->st.field;                              \
        dc->st.field = value;                                 \
        return old;                                           \
    }                                                         \
    type GetName(HDC hdc) {                                   \
        auto dc = GetDc(hdc);                                 \
        return dc ? dc->st.field : failValue;                 \
    }

// The generated setters return the old value or the fail value. Colours stay distinguishable from
// CLR_INVALID because the public setters below cut them to 24 bits before storing.
DC_ATTR(SetTextColorImpl, GetTextColor, textColor, COLORREF, CLR_INVALID)
DC_ATTR(SetBkColorImpl, GetBkColor, bkColor, COLORREF, CLR_INVALID)
DC_ATTR(SetTextAlignImpl, GetTextAlign, textAlign, UINT, GDI_ERROR)
DC_ATTR(SetTextCharacterExtraImpl, GetTextCharacterExtra, charExtra, int, static_cast<int>(0x80000000))
#undef DC_ATTR

COLORREF SetTextColor(HDC dc, COLORREF c) { return SetTextColorImpl(dc, c & 0xFFFFFF); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return SetBkColorImpl(dc, c & 0xFFFFFF); }
UINT SetTextAlign(HDC dc, UINT a) { return SetTextAlignImpl(dc, a); }
int SetTextCharacterExtra(HDC dc, int e) { return SetTextCharacterExtraImpl(dc, e); }

namespace {

// Returns the old value, or 0 on failure with the field unchanged. The ranges passed below start
// at 1, so 0 cannot be mistaken for a stored mode.
int SetChecked(HDC hdc, int value, int lo, int hi, int DcState::*field) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    if (value < lo || value > hi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->st.*field;
    dc->st.*field = value;
    return old;
}

int GetField(HDC hdc, int DcState::*field) {
    auto dc = GetDc(hdc);
    return dc ? dc->st.*field : 0;
}

}  // namespace

int SetBkMode(HDC dc, int mode) { return SetChecked(dc, mode, TRANSPARENT, OPAQUE, &DcState::bkMode); }
int GetBkMode(HDC dc) { return GetField(dc, &DcState::bkMode); }
int SetROP2(HDC dc, int rop) { return SetChecked(dc, rop, R2_BLACK, R2_WHITE, &DcState::rop2); }
int GetROP2(HDC dc) { return GetField(dc, &DcState::rop2); }
int SetStretchBltMode(HDC dc, int mode) {
    return SetChecked(dc, mode, BLACKONWHITE, HALFTONE, &DcState::stretchMode);
}
int GetStretchBltMode(HDC dc) { return GetField(dc, &DcState::stretchMode); }
int SetPolyFillMode(HDC dc, int mode) { return SetChecked(dc, mode, ALTERNATE, WINDING, &DcState::polyFillMode); }
int GetPolyFillMode(HDC dc) { return GetField(dc, &DcState::polyFillMode); }

int SetMapMode(HDC hdc, int mode) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    // Only MM_TEXT is supported, so there is no mode to store and the previous mode returned is
    // MM_TEXT as well. Coordinate conversion can therefore be pure addition.
    if (mode != MM_TEXT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return MM_TEXT;
}

int GetMapMode(HDC hdc) { return GetDc(hdc) ? MM_TEXT : 0; }

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.dcBrushColor;
    // Cutting to 24 bits keeps a stored colour from equalling CLR_INVALID, the failure result.
    dc->st.dcBrushColor = color & 0xFFFFFF;
    return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.dcPenColor;
    dc->st.dcPenColor = color & 0xFFFFFF;
    return old;
}

namespace {

// The member pointer selects which origin to change, so the brush, viewport and window calls share
// this code. With relative set, x and y are added to the present value.
BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, bool relative, LPPOINT old) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    POINT& p = dc->st.*field;
    // Must come before the change, since p refers to the stored point itself.
    if (old) *old = p;
    if (relative)
        p.x += x, p.y += y;
    else
        p = POINT{x, y};
    return TRUE;
}

BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = dc->st.*field;
    return TRUE;
}

}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) { return SetPoint(dc, &DcState::brushOrg, x, y, false, old); }
BOOL GetBrushOrgEx(HDC dc, LPPOINT org) { return GetPoint(dc, &DcState::brushOrg, org); }
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetPoint(dc, &DcState::viewportOrg, x, y, false, old);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
    return SetPoint(dc, &DcState::viewportOrg, dx, dy, true, old);
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT org) { return GetPoint(dc, &DcState::viewportOrg, org); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) { return SetPoint(dc, &DcState::windowOrg, x, y, false, old); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
    return SetPoint(dc, &DcState::windowOrg, dx, dy, true, old);
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT org) { return GetPoint(dc, &DcState::windowOrg, org); }
BOOL GetCurrentPositionEx(HDC dc, LPPOINT pos) { return GetPoint(dc, &DcState::pos, pos); }

BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
    auto dc = GetDc(hdc);
    if (!dc || (!points && count > 0)) return FALSE;
    // Adds only the DC's logical offset. The surface origin is left out, so the results are
    // relative to the DC, not to the surface behind it.
    for (int i = 0; i < count; ++i) points[i].x += dc->DevX(), points[i].y += dc->DevY();
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
    auto dc = GetDc(hdc);
    if (!dc || (!points && count > 0)) return FALSE;
    // The exact inverse of LPtoDP, so converting there and back returns the same points while the
    // origins stay unchanged.
    for (int i = 0; i < count; ++i) points[i].x -= dc->DevX(), points[i].y -= dc->DevY();
    return TRUE;
}

BOOL GdiFlush() { return TRUE; }
