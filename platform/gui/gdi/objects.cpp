// The GDI handle table, stock objects, pens and brushes, object queries, system colours and
// metrics.
#include <cstring>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/gui/gdi/gdi_internal.h"

namespace plat::gdi {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    uintptr_t next = 0x10000;
};

Table& table() {
    static Table* t = new Table;  // outlives every static DC holder
    return *t;
}

}  // namespace

HGDIOBJ Insert(std::shared_ptr<GdiObject> object) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HGDIOBJ>(h);
}

std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return nullptr;
    return it->second;
}

bool Remove(HGDIOBJ handle) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.objects.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

std::shared_ptr<DcObj> GetDc(HDC dc) { return LookupAs<DcObj>(dc); }

namespace {

struct Stock {
    HGDIOBJ handles[DC_PEN + 1] = {};
    HGDIOBJ bitmap = nullptr;
    std::shared_ptr<BitmapObj> bitmapObj;
};

HGDIOBJ AddStock(std::shared_ptr<GdiObject> obj) {
    obj->stock = true;
    return Insert(std::move(obj));
}

std::shared_ptr<BrushObj> MakeBrush(UINT style, COLORREF color, ULONG_PTR hatch) {
    auto b = std::make_shared<BrushObj>();
    b->lb.lbStyle = style;
    b->lb.lbColor = color;
    b->lb.lbHatch = hatch;
    return b;
}

std::shared_ptr<PenObj> MakePen(UINT style, int width, COLORREF color) {
    auto p = std::make_shared<PenObj>();
    p->lp.lopnStyle = style;
    p->lp.lopnWidth = POINT{width, 0};
    p->lp.lopnColor = color;
    return p;
}

std::shared_ptr<FontObj> MakeFont(const LOGFONTW& lf) {
    auto f = std::make_shared<FontObj>();
    f->lf = lf;
    return f;
}

Stock& stock() {
    static Stock* s = [] {
        auto* st = new Stock;
        st->handles[WHITE_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(255, 255, 255), 0));
        st->handles[LTGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(192, 192, 192), 0));
        st->handles[GRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(128, 128, 128), 0));
        st->handles[DKGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(64, 64, 64), 0));
        st->handles[BLACK_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(0, 0, 0), 0));
        st->handles[NULL_BRUSH] = AddStock(MakeBrush(BS_NULL, 0, 0));
        st->handles[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
        st->handles[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
        st->handles[NULL_PEN] = AddStock(MakePen(PS_NULL, 0, 0));
        st->handles[OEM_FIXED_FONT] = AddStock(MakeFont(FixedFont()));
        st->handles[ANSI_FIXED_FONT] = AddStock(MakeFont(FixedFont()));
        LOGFONTW var = DefaultGuiFont();
        st->handles[ANSI_VAR_FONT] = AddStock(MakeFont(var));
        st->handles[SYSTEM_FONT] = AddStock(MakeFont(SystemFont()));
        st->handles[DEVICE_DEFAULT_FONT] = AddStock(MakeFont(SystemFont()));
        st->handles[SYSTEM_FIXED_FONT] = AddStock(MakeFont(FixedFont()));
        st->handles[DEFAULT_GUI_FONT] = AddStock(MakeFont(DefaultGuiFont()));
        auto dcBrush = MakeBrush(BS_SOLID, RGB(255, 255, 255), 0);
        dcBrush->dcBrush = true;
        st->handles[DC_BRUSH] = AddStock(dcBrush);
        auto dcPen = MakePen(PS_SOLID, 0, 0);
        dcPen->dcPen = true;
        st->handles[DC_PEN] = AddStock(dcPen);
        auto bmp = std::make_shared<BitmapObj>();
        bmp->width = bmp->height = 1;
        bmp->bpp = 1;
        bmp->px.assign(1, 0);
        st->bitmapObj = bmp;
        st->bitmap = AddStock(bmp);
        return st;
    }();
    return *s;
}

}  // namespace

std::shared_ptr<BitmapObj> StockBitmap() { return stock().bitmapObj; }

void InitDcDefaults(DcObj& dc) {
    Stock& s = stock();
    dc.st = DcState{};
    dc.st.penH = s.handles[BLACK_PEN];
    dc.st.pen = LookupAs<PenObj>(dc.st.penH);
    dc.st.brushH = s.handles[WHITE_BRUSH];
    dc.st.brush = LookupAs<BrushObj>(dc.st.brushH);
    dc.st.fontH = s.handles[SYSTEM_FONT];
    dc.st.font = LookupAs<FontObj>(dc.st.fontH);
    if (dc.kind == DcObj::kMemory) {
        dc.st.bitmapH = s.bitmap;
        dc.st.bitmap = s.bitmapObj;
    }
}

// ---- System colours ----------------------------------------------------------------------

namespace {

constexpr int kSysColors = 31;

struct SysColors {
    std::mutex lock;
    COLORREF colors[kSysColors];
    std::shared_ptr<BrushObj> brushes[kSysColors];
    HGDIOBJ handles[kSysColors] = {};
};

SysColors& syscolors() {
    static SysColors* s = [] {
        auto* c = new SysColors;
        // The classic Windows scheme.
        static const uint32_t rgb[kSysColors] = {
            0xD4D0C8, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000,
            0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
            0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
            0xFFFFE1, 0xB5B5B5, 0x000080, 0xA6CAF0, 0xC0C0C0, 0x0A246A, 0xD4D0C8};
        for (int i = 0; i < kSysColors; ++i) {
            c->colors[i] = ToColorref(rgb[i]);
            c->brushes[i] = MakeBrush(BS_SOLID, c->colors[i], 0);
            c->handles[i] = AddStock(c->brushes[i]);
        }
        return c;
    }();
    return *s;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

DWORD GetSysColor(int index) {
    if (index < 0 || index >= kSysColors) return 0;
    SysColors& s = syscolors();
    std::lock_guard<std::mutex> g(s.lock);
    return s.colors[index];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColors) return nullptr;
    return static_cast<HBRUSH>(syscolors().handles[index]);
}

BOOL SetSysColors(int count, const INT* elements, const COLORREF* values) {
    if (count < 0 || (count > 0 && (!elements || !values))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SysColors& s = syscolors();
    std::lock_guard<std::mutex> g(s.lock);
    for (int i = 0; i < count; ++i) {
        if (elements[i] < 0 || elements[i] >= kSysColors) continue;
        s.colors[elements[i]] = values[i] & 0xFFFFFF;
        s.brushes[elements[i]]->lb.lbColor = values[i] & 0xFFFFFF;
    }
    return TRUE;
}

int GetSystemMetrics(int index) {
    auto desk = plat::gui::GetDesktopSurface();
    int cx = desk ? desk->width : 1024, cy = desk ? desk->height : 768;
    switch (index) {
        case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: return cx;
        case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: return cy;
        case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
        case SM_CXFULLSCREEN: return cx;
        case SM_CYFULLSCREEN: return cy - 19 - 30;  // less the caption and a task bar
        case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 16;
        case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER: case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME: case SM_CYFRAME: return 4;
        case SM_CXEDGE: case SM_CYEDGE: return 2;
        case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
        case SM_CXSMICON: case SM_CYSMICON: return 16;
        case SM_CYMENU: return 19;
        case SM_CXSIZE: case SM_CYSIZE: return 18;
        case SM_CYSMCAPTION: return 15;
        case SM_CXSMSIZE: return 12;
        case SM_CYSMSIZE: return 14;
        case SM_CXMENUSIZE: case SM_CYMENUSIZE: return 18;
        case SM_CXMIN: case SM_CXMINTRACK: return 112;
        case SM_CYMIN: case SM_CYMINTRACK: return 27;
        case SM_CXMAXTRACK: return cx + 12;
        case SM_CYMAXTRACK: return cy + 12;
        case SM_CXMAXIMIZED: return cx + 8;
        case SM_CYMAXIMIZED: return cy - 30 + 8;
        case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
        case SM_CXICONSPACING: case SM_CYICONSPACING: return 75;
        case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
        case SM_CMONITORS: return 1;
        case SM_CXFOCUSBORDER: case SM_CYFOCUSBORDER: return 1;
        default: return 0;
    }
}

// ---- Stock objects, selection, deletion, queries -----------------------------------------

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index > DC_PEN) return nullptr;
    return stock().handles[index];
}

DWORD GetObjectType(HGDIOBJ handle) {
    auto obj = Lookup(handle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return obj->Type();
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = GetDc(hdc);
    if (!dc) return nullptr;
    auto obj = Lookup(object);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (obj->Type()) {
        case OBJ_PEN:
            old = dc->st.penH;
            dc->st.pen = std::static_pointer_cast<PenObj>(obj);
            dc->st.penH = object;
            return old;
        case OBJ_BRUSH:
            old = dc->st.brushH;
            dc->st.brush = std::static_pointer_cast<BrushObj>(obj);
            dc->st.brushH = object;
            return old;
        case OBJ_FONT:
            old = dc->st.fontH;
            dc->st.font = std::static_pointer_cast<FontObj>(obj);
            dc->st.fontH = object;
            return old;
        case OBJ_BITMAP:
            if (dc->kind != DcObj::kMemory) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            old = dc->st.bitmapH;
            dc->st.bitmap = std::static_pointer_cast<BitmapObj>(obj);
            dc->st.bitmapH = object;
            return old;
        case OBJ_REGION: {
            int r = SelectClipRgn(hdc, static_cast<HRGN>(object));
            return r == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = GetDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN: return dc->st.penH;
        case OBJ_BRUSH: return dc->st.brushH;
        case OBJ_FONT: return dc->st.fontH;
        case OBJ_BITMAP: return dc->kind == DcObj::kMemory ? dc->st.bitmapH : nullptr;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    auto obj = Lookup(object);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (obj->stock) return TRUE;
    if (obj->Type() == OBJ_DC || obj->Type() == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An object still selected into a DC (or held by a DC's saved state) is not deleted, as
    // on Windows. The table and this call hold the only other references.
    if (obj.use_count() > 2) return FALSE;
    Remove(object);
    return TRUE;
}

namespace {

int GetObjectCommon(HGDIOBJ handle, int size, LPVOID buffer, bool wide) {
    auto obj = Lookup(handle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto put = [&](const void* data, int n) {
        if (!buffer) return n;
        if (size < n) n = size;
        if (n <= 0) return 0;
        std::memcpy(buffer, data, n);
        return n;
    };
    switch (obj->Type()) {
        case OBJ_BITMAP: {
            auto b = std::static_pointer_cast<BitmapObj>(obj);
            DIBSECTION ds{};
            ds.dsBm.bmType = 0;
            ds.dsBm.bmWidth = b->width;
            ds.dsBm.bmHeight = b->height;
            ds.dsBm.bmPlanes = 1;
            ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bpp);
            if (b->dib) {
                ds.dsBm.bmWidthBytes = static_cast<LONG>(DibRowBytes(b->width, static_cast<WORD>(b->bpp)));
                ds.dsBm.bmBits = b->dibBits.data();
                ds.dsBmih = b->bmih;
                std::memcpy(ds.dsBitfields, b->dibMasks, sizeof(ds.dsBitfields));
                if (buffer && size >= static_cast<int>(sizeof(DIBSECTION))) return put(&ds, sizeof(DIBSECTION));
            } else {
                ds.dsBm.bmWidthBytes = ((b->width * b->bpp + 15) / 16) * 2;
            }
            return put(&ds.dsBm, sizeof(BITMAP));
        }
        case OBJ_PEN: return put(&std::static_pointer_cast<PenObj>(obj)->lp, sizeof(LOGPEN));
        case OBJ_BRUSH: return put(&std::static_pointer_cast<BrushObj>(obj)->lb, sizeof(LOGBRUSH));
        case OBJ_FONT: {
            const LOGFONTW& lf = std::static_pointer_cast<FontObj>(obj)->lf;
            if (wide) return put(&lf, sizeof(LOGFONTW));
            LOGFONTA a{};
            std::memcpy(&a, &lf, offsetof(LOGFONTA, lfFaceName));
            std::string face = plat::WideToAnsi(lf.lfFaceName);
            std::strncpy(a.lfFaceName, face.c_str(), LF_FACESIZE - 1);
            return put(&a, sizeof(LOGFONTA));
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

}  // namespace

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) { return GetObjectCommon(object, size, buffer, true); }
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) { return GetObjectCommon(object, size, buffer, false); }

// ---- Pens and brushes --------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
    int kind = style & PS_STYLE_MASK;
    if (kind > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Wide pens draw solid, as on Windows.
    if (width > 1 && kind >= PS_DASH && kind <= PS_DASHDOTDOT) style = (style & ~PS_STYLE_MASK) | PS_SOLID;
    return static_cast<HPEN>(Insert(MakePen(static_cast<UINT>(style), width < 0 ? 0 : width, color & 0xFFFFFF)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (brush->lbStyle == BS_NULL) return CreatePen(PS_NULL, 0, 0);
    return CreatePen(static_cast<int>(style & PS_STYLE_MASK), static_cast<int>(width), brush->lbColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(Insert(MakeBrush(BS_SOLID, color & 0xFFFFFF, 0)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBRUSH>(Insert(MakeBrush(BS_HATCHED, color & 0xFFFFFF, static_cast<ULONG_PTR>(hatch))));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bmp = LookupAs<BitmapObj>(bitmap);
    if (!bmp) return nullptr;
    auto copy = std::make_shared<BitmapObj>();
    copy->width = bmp->width;
    copy->height = bmp->height;
    copy->bpp = bmp->bpp == 1 ? 1 : 32;
    copy->px.resize(static_cast<size_t>(bmp->width) * bmp->height);
    bmp->Acquire();
    for (int y = 0; y < bmp->height; ++y)
        std::memcpy(copy->px.data() + static_cast<size_t>(y) * bmp->width, bmp->Row(y), bmp->width * 4);
    auto b = MakeBrush(BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap));
    b->pattern = copy;
    return static_cast<HBRUSH>(Insert(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (brush->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(brush->lbColor);
        case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_HATCHED: return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}
