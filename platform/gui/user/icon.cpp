// Icons: a colour bitmap and a mask kept by the icon, drawn through blits.
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/gui/user/winuser.h"

namespace {

struct Icon {
    HBITMAP color = nullptr;
    HBITMAP mask = nullptr;
    int width = 0;
    int height = 0;
};

std::mutex g_lock;
std::set<Icon*> g_icons;

// A copy of `source` made on a screen-compatible bitmap.
HBITMAP CopyBitmap(HBITMAP source, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP copy = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    if (copy) {
        HGDIOBJ oldFrom = SelectObject(from, source);
        HGDIOBJ oldTo = SelectObject(to, copy);
        BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

Icon* Lookup(HICON handle) {
    Icon* icon = reinterpret_cast<Icon*>(handle);
    return g_icons.count(icon) ? icon : nullptr;
}

BOOL Blit(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int w, int h, DWORD rop) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    const BOOL ok = StretchBlt(dc, x, y, cx, cy, source, 0, 0, w, h, rop);
    SelectObject(source, old);
    DeleteDC(source);
    return ok;
}

}  // namespace

HICON CreateIconIndirect(PICONINFO info) {
    if (!info || !info->hbmMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAP mask{};
    if (!GetObjectW(info->hbmMask, sizeof(mask), &mask) || mask.bmWidth <= 0 || mask.bmHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* icon = new Icon;
    icon->width = mask.bmWidth;
    icon->height = std::abs(mask.bmHeight);
    icon->mask = CopyBitmap(info->hbmMask, icon->width, icon->height);
    if (info->hbmColor) icon->color = CopyBitmap(info->hbmColor, icon->width, icon->height);
    std::lock_guard<std::mutex> lock(g_lock);
    g_icons.insert(icon);
    return reinterpret_cast<HICON>(icon);
}

BOOL DestroyIcon(HICON handle) {
    Icon* icon = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        icon = Lookup(handle);
        if (!icon) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        g_icons.erase(icon);
    }
    if (icon->color) DeleteObject(icon->color);
    if (icon->mask) DeleteObject(icon->mask);
    delete icon;
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int cx, int cy, UINT, HBRUSH, UINT flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    Icon* icon = Lookup(handle);
    if (!dc || !icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cx == 0) cx = icon->width;
    if (cy == 0) cy = icon->height;
    const bool mask = flags & DI_MASK, image = (flags & DI_IMAGE) && icon->color;
    BOOL ok = TRUE;
    if (mask) ok = Blit(dc, x, y, cx, cy, icon->mask, icon->width, icon->height, SRCAND) && ok;
    if (image) ok = Blit(dc, x, y, cx, cy, icon->color, icon->width, icon->height, mask ? SRCINVERT : SRCCOPY) && ok;
    return ok;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
