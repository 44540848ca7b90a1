/*
 * Turns the icon and pattern bitmaps in template folders into image lists. Each builder empties or
 * creates its list, then makes a path per entry, loads the file at cell size and adds it, with a
 * blank cell where loading fails. Bitmaps pass from the loader to AddOrBlank, which deletes them
 * once the list has its own copy.
 */
#include "app/model/template_pictures.h"

#include <cstdlib>

#include "app/model/template.h"
#include "app/model/template_manager.h"
#include "platform/gui/gdi/gdi.h"

namespace {

// A width x height bitmap compatible with the screen, filled with `colour`.
HBITMAP MakeFilled(int width, int height, COLORREF colour)
{
    HDC screen = ::GetDC(nullptr);
    // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose its colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    // Either handle may have failed alone, so the one that exists is released before giving up.
    if (!bitmap || !dc) {
        if (dc) ::DeleteDC(dc);
        if (bitmap) ::DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    HBRUSH brush = ::CreateSolidBrush(colour);
    RECT rc = {0, 0, width, height};
    ::FillRect(dc, &rc, brush);
    ::DeleteObject(brush);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return bitmap;
}

// Adds `bitmap` (null: a blank image) to the list and deletes it.
void AddOrBlank(HIMAGELIST list, HBITMAP bitmap, int width, int height)
{
    // A picture that failed to load still takes a cell, so the images after it stay in step with
    // their templates or patterns.
    if (!bitmap) bitmap = MakeFilled(width, height, TEMPLATE_BLANK_COLOR);
    if (!bitmap) return;
    ::ImageList_Add(list, bitmap, nullptr);
    ::DeleteObject(bitmap);
}

HIMAGELIST Prepare(HIMAGELIST list, int width, int height)
{
    // An existing list is emptied and keeps its handle and cell size, so it must have been made
    // for the same size. Callers should keep the returned handle, since a null list is replaced by
    // a new one.
    if (!list) list = ::ImageList_Create(width, height, ILC_COLOR24, 0, 1);
    if (list) ::ImageList_SetImageCount(list, 0);
    return list;
}

}  // namespace

std::wstring GetTemplateIconPath(const CTemplate* tmpl)
{
    if (!tmpl) return std::wstring();
    std::wstring folder = tmpl->GetFolder();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + L"IconMiddle.bmp";
}

// The number goes into the name without padding: 3 gives "Pattern3.bmp".
std::wstring GetPatternPicturePath(const CTemplate* tmpl, int number)
{
    if (!tmpl) return std::wstring();
    std::wstring folder = tmpl->GetFolder();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + L"Pattern" + std::to_wstring(number) + L".bmp";
}

// The caller owns the bitmap that comes back. Null means that the file couldn't be read as a
// bitmap, or that no scaled copy could be made.
HBITMAP LoadTemplatePicture(const std::wstring& path, int width, int height)
{
    HBITMAP loaded = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!loaded) return nullptr;
    BITMAP info{};
    if (!::GetObjectW(loaded, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
        ::DeleteObject(loaded);
        return nullptr;
    }
    // ImageList_Add works out the number of images from the bitmap's width, so only an exact fit
    // may go in unscaled.
    if (info.bmWidth == width && std::abs(info.bmHeight) == height) return loaded;

    // Another size: the whole picture is scaled into the list's cell.
    HBITMAP scaled = MakeFilled(width, height, TEMPLATE_BLANK_COLOR);
    HDC screen = ::GetDC(nullptr);
    HDC src = ::CreateCompatibleDC(screen);
    HDC dst = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    // The proportions are not kept: a 200 x 100 picture for a 100 x 100 cell is squeezed to half
    // its width.
    if (scaled && src && dst) {
        HGDIOBJ oldSrc = ::SelectObject(src, loaded);
        HGDIOBJ oldDst = ::SelectObject(dst, scaled);
        ::SetStretchBltMode(dst, HALFTONE);
        ::StretchBlt(dst, 0, 0, width, height, src, 0, 0, info.bmWidth, std::abs(info.bmHeight), SRCCOPY);
        ::SelectObject(src, oldSrc);
        ::SelectObject(dst, oldDst);
    }
    if (src) ::DeleteDC(src);
    if (dst) ::DeleteDC(dst);
    ::DeleteObject(loaded);
    return scaled;
}

HIMAGELIST BuildTemplateImageList(HIMAGELIST list, const CTemplateManager* manager)
{
    list = Prepare(list, TEMPLATE_ICON_WIDTH, TEMPLATE_ICON_HEIGHT);
    // The list has been emptied by now, so a null manager gives an empty list and not the previous
    // icons.
    if (!list || !manager) return list;
    for (int i = 0; i < manager->GetCount(); ++i)
        AddOrBlank(list, LoadTemplatePicture(GetTemplateIconPath(manager->GetAt(i)), TEMPLATE_ICON_WIDTH,
                                             TEMPLATE_ICON_HEIGHT),
                   TEMPLATE_ICON_WIDTH, TEMPLATE_ICON_HEIGHT);
    return list;
}

HIMAGELIST BuildPatternImageList(HIMAGELIST list, const CTemplate* tmpl)
{
    list = Prepare(list, TEMPLATE_PATTERN_WIDTH, TEMPLATE_PATTERN_HEIGHT);
    if (!list || !tmpl || tmpl->GetType() != TEMPLATE_TYPE_MENU) return list;
    // Patterns count from 1 and images from 0, so pattern n is image n - 1.
    for (int n = 1; n <= tmpl->GetPatternCount(); ++n)
        AddOrBlank(list, LoadTemplatePicture(GetPatternPicturePath(tmpl, n), TEMPLATE_PATTERN_WIDTH,
                                             TEMPLATE_PATTERN_HEIGHT),
                   TEMPLATE_PATTERN_WIDTH, TEMPLATE_PATTERN_HEIGHT);
    return list;
}
