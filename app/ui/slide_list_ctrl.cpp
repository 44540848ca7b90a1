#include "app/ui/slide_list_ctrl.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/model/slide.h"

namespace {
constexpr UINT kDragGapBitmap = 15584;   // 88 x 87, painted in the dragged slide's cell
constexpr UINT kBackgroundBitmap = 15798;  // 1 x 87, the strip's vertical gradient
constexpr int kCellWidth = 86, kCellHeight = 90, kCellPitch = 88;
}  // namespace

BEGIN_MESSAGE_MAP(CSlideListCtrl, CListCtrl)
    ON_REGISTERED_MESSAGE(UWM_DRAG_FILE, &CSlideListCtrl::OnDragFile)
    ON_REGISTERED_MESSAGE(UWM_DROP_FILE, &CSlideListCtrl::OnDropFile)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CSlideListCtrl::CSlideListCtrl() : m_pDropTarget(new CMenuEditDropTarget(this))
{
    m_bmpDragGap.LoadBitmap(kDragGapBitmap);
}

CSlideListCtrl::~CSlideListCtrl()
{
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
    }
    m_bmpDragGap.DeleteObject();
    delete m_pDropTarget;
}

void CSlideListCtrl::PreSubclassWindow()
{
    if (m_pDropTarget->Register(this)) {
        m_pDropTarget->SetAcceptedTypes(DROPTYPE_PICTURE);
        m_pDropTarget->SetMultiFileTypes(TRUE, FALSE, FALSE);
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!font || !::GetObjectW(font, sizeof m_logFont, &m_logFont))
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof m_logFont, &m_logFont);
    m_logFont.lfHeight = -10;
    CListCtrl::PreSubclassWindow();
}

void CSlideListCtrl::ResetState()
{
    m_nPressedSlide = m_nDragSlide = -1;
    m_bDragging = FALSE;
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    m_nFirstVisible = 0;
    m_nScrollState = 0;
}

RECT CSlideListCtrl::CellRect(int i)
{
    const int left = 2 + kCellPitch * i;
    return RECT{left, 0, left + kCellWidth, kCellHeight};
}

RECT CSlideListCtrl::MarkBoxRect(int i)
{
    const RECT c = CellRect(i);
    return RECT{c.left + 68, c.top + 72, c.left + 82, c.top + 87};
}

UINT CSlideListCtrl::EdgeScrollPeriod(int d)
{
    if (d <= 4) return 500;
    if (d <= 9) return 400;
    if (d <= 14) return 300;
    if (d <= 19) return 200;
    return 100;
}

int CSlideListCtrl::SlideCount() const { return m_pSlideShow ? static_cast<int>(m_pSlideShow->m_slides.size()) : 0; }

int CSlideListCtrl::HitTest(int x, int y) const
{
    const int shown = std::min(SlideCount(), kCells);
    const POINT p{x, y};
    for (int i = 0; i < shown; ++i) {
        const RECT c = CellRect(i);
        if (::PtInRect(&c, p)) return i + m_nFirstVisible;
    }
    return -1;
}

void CSlideListCtrl::NotifyShift()
{
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_SHIFT_SLIDE_ITEMS, 0, 0);
}

void CSlideListCtrl::MarkModified()
{
    if (m_pSlideShow) m_pSlideShow->SetModified(TRUE);
}

void CSlideListCtrl::ScrollLeft()
{
    const int n = SlideCount();
    if (n <= kCells) {
        m_nScrollState = 0;
        NotifyShift();
        return;
    }
    if (m_nFirstVisible > 0) {
        --m_nFirstVisible;
        m_nScrollState = m_nFirstVisible == 0 ? 2 : (m_nFirstVisible + kCells < n ? 3 : 1);
        NotifyShift();
    }
    Invalidate();
}

void CSlideListCtrl::ScrollRight()
{
    const int n = SlideCount();
    if (n <= kCells) {
        m_nScrollState = 0;
        NotifyShift();
        return;
    }
    if (m_nFirstVisible + kCells != n) {
        ++m_nFirstVisible;
        m_nScrollState = m_nFirstVisible + kCells < n ? 3 : 1;
        NotifyShift();
    }
    Invalidate();
}

void CSlideListCtrl::SetFirstVisible(int slide)
{
    const int n = SlideCount();
    if (slide < 0 || slide >= n) return;
    if (n <= kCells) {
        m_nFirstVisible = 0;
        m_nScrollState = 0;
    } else if (slide + kCells < n) {
        m_nFirstVisible = slide;
        m_nScrollState = slide == 0 ? 2 : 3;
    } else {
        m_nFirstVisible = n - kCells;
        m_nScrollState = 1;
    }
    NotifyShift();
    Invalidate();
}

void CSlideListCtrl::ShowCurrentSlide()
{
    if (!m_pSlideShow) return;
    m_pSlideShow->RefreshMissingSlides();
    SetFirstVisible(m_pSlideShow->CurrentSlide >= 0 ? m_pSlideShow->CurrentSlide : 0);
}

BOOL CSlideListCtrl::SelectSlideAndShow(int slide, BOOL select)
{
    SetFirstVisible(std::max(slide - (kCells - 1), 0));
    if (m_pSlideShow) {
        if (select) {
            m_pSlideShow->DeselectAllSlides();
            m_pSlideShow->SelectSlide(slide, TRUE);
            m_pSlideShow->RefreshSlideThumbnail(slide);
        }
        MarkModified();
    }
    return TRUE;
}

BOOL CSlideListCtrl::DeleteSelectedSlides()
{
    if (!m_pSlideShow) return TRUE;
    std::vector<int> selected(m_pSlideShow->m_slides.size() + 1);
    int count = 0;
    m_pSlideShow->GetSelectedSlides(selected.data(), static_cast<int>(selected.size()), &count);
    m_pSlideShow->DeleteSlides(selected.data(), count);
    const int s = m_pSlideShow->CurrentSlide, f = m_nFirstVisible;
    if (s >= f) SetFirstVisible(s < f + kCells ? f : s - (kCells - 1));
    else SetFirstVisible(s);
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    MarkModified();
    return TRUE;
}

LRESULT CSlideListCtrl::OnDropFile(WPARAM path, LPARAM last)
{
    CWnd* parent = GetParent();
    return parent ? parent->SendMessage(UWM_ADD_SLIDE_BY_DRAG_FILE, path, last) : 0;
}

void CSlideListCtrl::RedrawCell(int slide)
{
    const int i = slide - m_nFirstVisible;
    if (i < 0 || i >= kCells || !m_hWnd) return;
    const RECT c = CellRect(i);
    RedrawWindow(&c, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CSlideListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    CWaitCursor wait;
    const int p = HitTest(point.x, point.y);
    m_nPressedSlide = m_nDragSlide = p;
    m_ptPress = point;
    SetFocus();
    if (p >= 0 && m_pSlideShow) {
        CDVDSlide* show = m_pSlideShow;
        const RECT mark = MarkBoxRect(p - m_nFirstVisible);
        if (::PtInRect(&mark, POINT{point.x, point.y})) {
            show->SetButtonImageFromSlide(p);
            MarkModified();
        }
        if (flags & MK_CONTROL) {
            std::vector<int> selected(show->m_slides.size() + 1);
            int count = 0;
            show->GetSelectedSlides(selected.data(), static_cast<int>(selected.size()), &count);
            selected.resize(static_cast<size_t>(count));
            const auto at = std::find(selected.begin(), selected.end(), p);
            if (at == selected.end()) {
                show->SelectSlide(p, TRUE);
                show->RefreshSlideThumbnail(p);
            } else if (count == 1) {
                show->RefreshSlideThumbnail(p);
            } else {
                const size_t k = static_cast<size_t>(at - selected.begin());
                const int next = k > 0 ? selected[k - 1] : selected[1];
                show->DeselectSlide(p);
                show->SelectSlide(next, TRUE);
            }
        } else if (flags & MK_SHIFT) {
            const int current = show->CurrentSlide >= 0 ? show->CurrentSlide : p;
            show->DeselectAllSlides();
            for (int i = std::min(current, p); i <= std::max(current, p); ++i) {
                show->SelectSlide(i, FALSE);
                show->RefreshSlideThumbnail(i);
            }
            show->SelectSlide(p, TRUE);
        } else {
            show->DeselectAllSlides();
            show->SelectSlide(p, TRUE);
            show->RefreshSlideThumbnail(p);
        }
        Invalidate();
        if (CWnd* parent = GetParent()) parent->SendMessage(UWM_CHANGE_SELECTED_SLIDE, 0, 0);
    }
    Default();
}

void CSlideListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_nPressedSlide < 0 || !m_pSlideShow) {
        Default();
        return;
    }
    if (!m_bDragging && (flags & MK_LBUTTON) &&
        (std::abs(point.x - m_ptPress.x) > ::GetSystemMetrics(SM_CXDRAG) ||
         std::abs(point.y - m_ptPress.y) > ::GetSystemMetrics(SM_CYDRAG))) {
        HDC dc = ::GetDC(m_hWnd);
        HIMAGELIST list = m_pSlideShow->CreateSlideDragImage(dc, m_nPressedSlide);
        ::ReleaseDC(m_hWnd, dc);
        if (list) {
            m_bDragging = TRUE;
            SetCapture();
            m_pDragImage = new CImageList;
            m_pDragImage->Attach(list);
            const RECT cell = CellRect(m_nPressedSlide - m_nFirstVisible);
            m_pDragImage->BeginDrag(0, CPoint(m_ptPress.x - cell.left, m_ptPress.y - cell.top));
            CImageList::DragEnter(this, CPoint(cell.left, cell.top));
            RedrawCell(m_nPressedSlide);
        }
    }
    if (m_bDragging) {
        RECT client;
        GetClientRect(&client);
        if (::PtInRect(&client, POINT{point.x, point.y})) SetTimer(kScrollTimer, 500);
        const int over = HitTest(point.x, point.y);
        if (over >= 0 && over != m_nDragSlide) {
            CImageList::DragShowNolock(FALSE);
            m_pSlideShow->MoveSlide(m_nDragSlide, over);
            const int from = std::min(over, m_nDragSlide), to = std::max(over, m_nDragSlide);
            m_nDragSlide = over;
            for (int s = from; s <= to; ++s) RedrawCell(s);
            MarkModified();
            CImageList::DragShowNolock(TRUE);
        }
        CImageList::DragMove(point);
    }
    Default();
}

void CSlideListCtrl::OnTimer(UINT_PTR id)
{
    if (id != kScrollTimer) {
        Default();
        return;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT window{};
    GetWindowRect(&window);
    int d = 0;
    if (cursor.x < window.left) {
        ScrollLeft();
        if (m_bDragging && m_pSlideShow && m_nDragSlide >= 0) {
            m_pSlideShow->MoveSlide(m_nDragSlide, m_nFirstVisible);
            m_nDragSlide = m_nFirstVisible;
            RedrawCell(m_nDragSlide);
        }
        d = window.left - cursor.x;
    } else if (cursor.x >= window.right) {
        ScrollRight();
        if (m_bDragging && m_pSlideShow && m_nDragSlide >= 0) {
            const int last = std::min(m_nFirstVisible + kCells - 1, SlideCount() - 1);
            m_pSlideShow->MoveSlide(m_nDragSlide, last);
            m_nDragSlide = last;
            RedrawCell(m_nDragSlide);
        }
        d = cursor.x - window.right + 1;
    }
    KillTimer(kScrollTimer);
    if (0 < m_nFirstVisible && m_nFirstVisible + kCells < SlideCount()) SetTimer(kScrollTimer, EdgeScrollPeriod(d));
}

void CSlideListCtrl::OnLButtonUp(UINT, CPoint)
{
    CWaitCursor wait;
    if (m_bDragging) {
        KillTimer(kScrollTimer);
        CImageList::DragLeave(this);
        CImageList::EndDrag();
        ::ReleaseCapture();
        if (m_pDragImage) {
            m_pDragImage->DeleteImageList();
            delete m_pDragImage;
            m_pDragImage = nullptr;
        }
        if (m_pSlideShow) {
            m_pSlideShow->DeselectAllSlides();
            m_pSlideShow->SelectSlide(m_nDragSlide, TRUE);
            m_pSlideShow->RefreshSlideThumbnail(m_nDragSlide);
        }
        if (m_hSlideCanvas) ::InvalidateRect(m_hSlideCanvas, nullptr, TRUE);
        m_nDragSlide = -1;
        m_bDragging = FALSE;
    }
    Invalidate();
    Default();
}

BOOL CSlideListCtrl::OnEraseBkgnd(CDC* pDC)
{
    HDC dc = pDC ? pDC->m_hDC : nullptr;
    if (!dc) return TRUE;
    CBitmap band;
    if (!band.LoadBitmap(kBackgroundBitmap)) return TRUE;
    RECT client;
    GetClientRect(&client);
    HDC mem = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem, band.GetSafeHandle());
    for (int x = 0; x < client.right; ++x) ::BitBlt(dc, x, 0, 1, 87, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return TRUE;
}

void CSlideListCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    HFONT font = ::CreateFontIndirectW(&m_logFont);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    ::SetBkMode(dc, TRANSPARENT);
    const int shown = std::min(SlideCount(), kCells);
    HDC mem = ::CreateCompatibleDC(dc);
    for (int i = 0; i < shown; ++i) {
        const int s = i + m_nFirstVisible;
        const RECT cell = CellRect(i);
        if (m_bDragging && s == m_nDragSlide) {
            HGDIOBJ old = ::SelectObject(mem, m_bmpDragGap.GetSafeHandle());
            ::BitBlt(dc, cell.left, cell.top, kCellWidth, kCellHeight, mem, 0, 0, SRCCOPY);
            ::SelectObject(mem, old);
            continue;
        }
        const CSlideItem* slide = m_pSlideShow->GetSlide(s);
        const CDIB* thumbnail = slide ? slide->GetThumbnail() : nullptr;
        if (thumbnail)
            m_pSlideShow->DrawSlideThumbnail(s, dc, cell, RECT{0, 0, thumbnail->GetWidth(), thumbnail->GetHeight()});
        wchar_t caption[16];
        swprintf(caption, 16, L"No. %2d", s + 1);
        ::TextOutW(dc, cell.left + 8, cell.top + 70, caption, static_cast<int>(wcslen(caption)));
    }
    ::DeleteDC(mem);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
    ::EndPaint(m_hWnd, &ps);
}
