/*
 * Paints one disc object, or the frame around a playing preview, at a fixed canvas size and then
 * scales the result to the window. Draw creates an off-screen bitmap, has ComposeCanvas fill it
 * for the TV system taken from the settings, and stretches it over the client area. ComposeCanvas
 * picks one of three cases in order: a running preview, a shown object, or the logo on black. The
 * mouse handlers are empty, so painting is the window's whole job.
 */
#include "app/ui/ez_display_wnd.h"

#include "app/frame/sys_settings.h"
#include "app/model/decoration.h"
#include "app/model/dvd_menu.h"
#include "app/model/slide.h"
#include "app/pictures/dib/dib.h"

namespace {

// The picture an object of a kind without a menu shows in the still view, or null.
const CDIB* PictureOf(CDVDItem* item)
{
    // Tested first, so an item that passes both casts gives its preview image and not m_picture.
    if (auto* show = dynamic_cast<CDVDSlide*>(item)) return show->GetPreviewImage();
    if (auto* object = dynamic_cast<CDVDObject*>(item)) return object->m_picture.IsValid() ? &object->m_picture : nullptr;
    return nullptr;
}

BOOL DrawsItself(int kind)
{
    return kind == DVDITEM_COMMONMENU || kind == DVDITEM_MUSICMENU || kind == DVDITEM_MUSICENTRY ||
           kind == DVDITEM_MOVIE_CHAPTERS;
}

}  // namespace

CEZDisplayWnd::CEZDisplayWnd() = default;

CEZDisplayWnd::~CEZDisplayWnd()
{
    // Done here, while this class's overrides are still in force; in a base destructor they would
    // already be gone.
    if (m_hWnd) DestroyWindow();
}

// The template preview is read-only: no highlight follows the mouse, clicks select nothing.
void CEZDisplayWnd::HandleMouseMove(UINT, CPoint) {}
void CEZDisplayWnd::HandleLButtonDown(UINT, CPoint) {}

CTVStandard CEZDisplayWnd::SettingsTvSystem()
{
    if (CSysSettings* settings = CSysSettings::GetInstance()) return settings->m_tvStandard.KnownOr(CTVStandard::NTSC);
    return CTVStandard::NTSC;
}

RECT CEZDisplayWnd::PreviewPictureRect(int kind, CTVStandard tv)
{
    // FillRect leaves out the right and bottom edges, so 27..453 gives 426 rows between two 27-row
    // bars, and 20..620 gives 600 columns between two 20-column bars.
    RECT area{0, 0, kCanvasWidth, kCanvasHeight};
    if (kind == DVDITEM_MOVIE_SINGLE || kind == DVDITEM_CHAPTER) {
        if (tv.IsPAL()) {
            area.left = 20;
            area.right = 620;
        } else {
            area.top = 27;
            area.bottom = 453;
        }
    }
    return area;
}

void CEZDisplayWnd::ComposeCanvas(HDC canvas, CTVStandard tv)
{
    RECT full{0, 0, kCanvasWidth, kCanvasHeight};
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    // A running preview wins over the still picture of the same object.
    if (m_pPreview) {
        // The player shows the moving picture over the black area; the bars stay white.
        const int kind = m_pShown ? m_pShown->GetKind() : DVDITEM_OTHER;
        ::FillRect(canvas, &full, white);
        const RECT area = PreviewPictureRect(kind, tv);
        ::FillRect(canvas, &area, black);
        return;
    }
    if (m_pShown) {
        if (DrawsItself(m_pShown->GetKind())) {
            if (auto* menu = dynamic_cast<CDVDMenu*>(m_pShown)) menu->DrawPage(canvas);
        } else if (!UsesTimeline(m_pShown)) {
            ::FillRect(canvas, &full, white);
            if (const CDIB* picture = PictureOf(m_pShown))
                picture->Draw(canvas, 0, 0, kCanvasWidth, kCanvasHeight, 0, 0, picture->GetWidth(), picture->GetHeight());
        }
        return;
    }
    ::FillRect(canvas, &full, black);
    CBitmap logo;
    // A 200 x 100 logo lands at (220, 190). When the bitmap cannot be loaded, the canvas stays
    // black.
    if (logo.LoadBitmap(kLogoBitmap)) {
        BITMAP info{};
        ::GetObjectW(logo.GetSafeHandle(), sizeof info, &info);
        HDC src = ::CreateCompatibleDC(canvas);
        HGDIOBJ was = ::SelectObject(src, logo.GetSafeHandle());
        ::BitBlt(canvas, (kCanvasWidth - info.bmWidth) / 2, (kCanvasHeight - info.bmHeight) / 2, info.bmWidth,
                 info.bmHeight, src, 0, 0, SRCCOPY);
        ::SelectObject(src, was);
        ::DeleteDC(src);
    }
}

void CEZDisplayWnd::Draw(CDC* pDC)
{
    HDC dc = pDC ? pDC->m_hDC : nullptr;
    if (!dc || !m_hWnd) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC mem = ::CreateCompatibleDC(dc);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would give
    // a canvas without colour.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, kCanvasWidth, kCanvasHeight);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    ComposeCanvas(mem, SettingsTvSystem());
    // The canvas is scaled onto the window the same way whether a preview plays or not.
    const int oldMode = ::SetStretchBltMode(dc, HALFTONE);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    ::StretchBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, kCanvasWidth, kCanvasHeight, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}
