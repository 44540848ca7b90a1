/*
 * Paints the look shared by the wizard's pages and switches from one page to another. Erasing a
 * page builds its whole background in a memory bitmap, runs the header painter and then the
 * virtual DrawPage on that bitmap, and copies the result to the window in one step. Page changes
 * run through CEZPageManager::Change, which asks both pages for permission, hides the old one,
 * shows the new one and moves the index last. The usage percentage is kept in the page, so setting
 * it and drawing the gauge are separate steps.
 */
#include "app/wizard/ez_sheet.h"

#include "app/resources/wizard_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_base_dlg.h"

namespace {

// Skin-sheet images of the page look: the pattern and the two top corners.
constexpr UINT kPatternImage = 98;
constexpr UINT kCornerLeftImage = 96;
constexpr UINT kCornerRightImage = 97;
// The gauge's bitmaps: empty gauge, normal block, over-capacity block.
constexpr UINT kGaugeEmpty = 15509;
constexpr UINT kGaugeBlock = 15510;
constexpr UINT kGaugeOver = 15581;
constexpr int kGuideRightMargin = 37;

// A null handle or a failed query gives 0 x 0, so the layout code can add up cap and bar sizes
// without testing the bitmaps first.
SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP bm{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof bm, &bm)) return {0, 0};
    return {bm.bmWidth, bm.bmHeight};
}

// The raw handle is selected without a CBitmap wrapper, so ownership stays with the caller, and it
// is selected out again before the local DC goes away.
void BlitWhole(CDC* dc, HBITMAP bitmap, int x, int y)
{
    if (!bitmap) return;
    const SIZE size = BitmapSize(bitmap);
    CDC source;
    if (!source.CreateCompatibleDC(dc)) return;
    HGDIOBJ old = ::SelectObject(source.m_hDC, bitmap);
    dc->BitBlt(x, y, size.cx, size.cy, &source, 0, 0, SRCCOPY);
    ::SelectObject(source.m_hDC, old);
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardSheet, CDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEZWizardSheet::CEZWizardSheet(UINT templateId, CWnd* parent) : CDialog(templateId, parent), m_nTemplateId(templateId) {}

// A derived page that destroys its window in its own destructor leaves m_hWnd null by the time
// this runs, so the window is not destroyed twice.
CEZWizardSheet::~CEZWizardSheet()
{
    if (m_tooltip.m_hWnd) m_tooltip.DestroyWindow();
    if (m_hWnd) DestroyWindow();
}

// Reports success even before the window exists, so a page not yet created does not block a
// change. An override returns FALSE to keep the page on screen.
BOOL CEZWizardSheet::HidePage(int)
{
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        EnableWindow(FALSE);
    }
    return TRUE;
}

BOOL CEZWizardSheet::ShowPage(int)
{
    if (m_hWnd) {
        ShowWindow(SW_SHOW);
        EnableWindow(TRUE);
    }
    return TRUE;
}

BOOL CEZWizardSheet::CanEnterPage() { return TRUE; }
BOOL CEZWizardSheet::CanLeavePage() { return TRUE; }
void CEZWizardSheet::DrawPage(CDC*) {}

BOOL CEZWizardSheet::CreatePage(CEZWizardBaseDlg* frame)
{
    // Stored before Create, because OnInitDialog runs inside that call and may ask for the frame.
    m_pFrame = frame;
    return CDialog::Create(m_nTemplateId, frame);
}

void CEZWizardSheet::DragMainWindow(CPoint point)
{
    CWnd* frame = m_pFrame;
    CWnd* main = frame && frame->m_hWnd ? frame->GetParent() : nullptr;
    if (!main || !main->m_hWnd) return;
    CPoint screen = point;
    // WM_NCLBUTTONDOWN carries screen coordinates, while the mouse handler gets client ones. The
    // message is posted, so the click handler can return before the main window starts its move
    // loop.
    ClientToScreen(&screen);
    main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

void CEZWizardSheet::OnLButtonDown(UINT flags, CPoint point)
{
    DragMainWindow(point);
    CDialog::OnLButtonDown(flags, point);
}

BOOL CEZWizardSheet::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CDC mem;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(dc) || !canvas.CreateCompatibleBitmap(dc, client.Width(), client.Height())) return TRUE;
    CBitmap* oldCanvas = mem.SelectObject(&canvas);
    // A COLORREF keeps blue in the high byte: 0xCCFBFF is red 0xFF, green 0xFB, blue 0xCC. This
    // fill stays visible when there is no pattern image.
    mem.FillSolidRect(&client, kBackground);
    if (HBITMAP pattern = g_skinSheet.GetImage(kPatternImage)) {
        // FromHandle gives a temporary wrapper that does not own the handle, so the bitmap is not
        // deleted here.
        CBitmap* wrapped = CBitmap::FromHandle(pattern);
        CBrush brush;
        if (brush.CreatePatternBrush(wrapped)) {
            ::SetBrushOrgEx(mem.m_hDC, 0, 0, nullptr);
            mem.FillRect(&client, &brush);
        }
    }
    BlitWhole(&mem, g_skinSheet.GetImage(kCornerLeftImage), 0, 0);
    if (HBITMAP right = g_skinSheet.GetImage(kCornerRightImage))
        BlitWhole(&mem, right, client.Width() - BitmapSize(right).cx, 0);
    DrawPageHeader(&mem, &kHeaderOrigin, m_strTitle, m_strGuide);
    DrawPage(&mem);
    dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, and canvas is destroyed
    // before mem, so the old bitmap goes back first.
    mem.SelectObject(oldCanvas);
    return TRUE;
}

// The title text decides the layout. With origin x 31, caps of 10 pixels and a text 80 wide, the
// bar runs from 31 to 131 and the guide band starts at 131; in a client area 770 wide the band
// ends at 733. The DC's font, text colour and background mode are put back at the end.
void CEZWizardSheet::DrawPageHeader(CDC* dc, const POINT* origin, const CString& title, const CString& guide)
{
    if (!dc || !dc->m_hDC || !origin) return;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->GetTextColor();

    CBitmap titleLeft, titleMiddle, titleRight, guideLeft, guideMiddle, guideRight;
    titleLeft.LoadBitmap(IDB_EZ_TITLE_LEFT);
    titleMiddle.LoadBitmap(IDB_EZ_TITLE_MIDDLE);
    titleRight.LoadBitmap(IDB_EZ_TITLE_RIGHT);
    guideLeft.LoadBitmap(IDB_EZ_GUIDE_LEFT);
    guideMiddle.LoadBitmap(IDB_EZ_GUIDE_MIDDLE);
    guideRight.LoadBitmap(IDB_EZ_GUIDE_RIGHT);
    const HBITMAP tl = static_cast<HBITMAP>(titleLeft.GetSafeHandle());
    const HBITMAP tr = static_cast<HBITMAP>(titleRight.GetSafeHandle());
    const int barHeight = BitmapSize(static_cast<HBITMAP>(titleMiddle.GetSafeHandle())).cy;
    const int capLeft = BitmapSize(tl).cx, capRight = BitmapSize(tr).cx;

    // The title bar, as wide as its text (in the dialog's font, bold) plus the caps.
    LOGFONTW lf{};
    if (CFont* font = GetFont()) font->GetLogFont(&lf);
    lf.lfWeight = FW_BOLD;
    // A negative height asks for a character height of 14 units, not a cell height.
    lf.lfHeight = -14;
    CFont titleFont;
    titleFont.CreateFontIndirect(&lf);
    // Selected before the text is measured, since the bar's width comes from the extent in this
    // font.
    CFont* oldFont = dc->SelectObject(&titleFont);
    SIZE text = dc->GetTextExtent(title);
    RECT titleRect = {origin->x, origin->y, origin->x + capLeft + text.cx + capRight, origin->y + barHeight};
    DrawThreePartBitmap(dc, &titleRect, tl, static_cast<HBITMAP>(titleMiddle.GetSafeHandle()), tr, TRUE, TRUE);
    RECT titleText = {titleRect.left + capLeft, titleRect.top, titleRect.right - capRight, titleRect.bottom};
    DrawTextColored(dc, title, &titleText, RGB(255, 255, 255), TRANSPARENT, DT_SINGLELINE | DT_VCENTER | DT_LEFT);

    // The guide band from the end of the title bar to 37 pixels before the right edge.
    CRect client;
    GetClientRect(&client);
    RECT guideRect = {titleRect.right, origin->y, client.right - kGuideRightMargin, origin->y + barHeight};
    // A long title can use up the whole row; the band and its text are then left out.
    if (guideRect.right > guideRect.left) {
        DrawThreePartBitmap(dc, &guideRect, static_cast<HBITMAP>(guideLeft.GetSafeHandle()),
                            static_cast<HBITMAP>(guideMiddle.GetSafeHandle()),
                            static_cast<HBITMAP>(guideRight.GetSafeHandle()), TRUE, TRUE);
        LOGFONTW glf{};
        if (CFont* font = GetFont()) font->GetLogFont(&glf);
        glf.lfHeight = -12;
        CFont guideFont;
        guideFont.CreateFontIndirect(&glf);
        dc->SelectObject(&guideFont);
        RECT guideText = {guideRect.left + 8, guideRect.top, guideRect.right - 6, guideRect.bottom};
        // One line centred in the band; two lines fill it from the top.
        const UINT format = guide.Find(L'\n') >= 0 ? DT_LEFT : (DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        // DT_VCENTER works only together with DT_SINGLELINE, so text with a line break starts one
        // pixel below the top instead.
        if (guide.Find(L'\n') >= 0) guideText.top += 1;
        DrawTextColored(dc, guide, &guideText, RGB(0, 0, 0), TRANSPARENT, format);
        // guideFont is destroyed at the end of this block and must not be selected then.
        dc->SelectObject(&titleFont);
    }
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
}

// One block stands for 5 percent, rounded down: 4 gives 0, 99 gives 19, 100 gives 20. From 101 on
// the count stays 20 and `over` becomes TRUE. Negative values give 0, and `over` may be null.
int CEZWizardSheet::GaugeBlocks(int percent, BOOL* over)
{
    if (over) *over = percent > 100;
    return percent > 100 ? 20 : (percent < 0 ? 0 : percent / 5);
}

void CEZWizardSheet::DrawUsageGauge(CDC* dc)
{
    if (!dc || !dc->m_hDC) return;
    CDC mem, parts;
    CBitmap canvas, empty, block;
    if (!mem.CreateCompatibleDC(dc) || !parts.CreateCompatibleDC(dc)) return;
    if (!canvas.CreateCompatibleBitmap(dc, 200, 18)) return;
    CBitmap* oldCanvas = mem.SelectObject(&canvas);
    if (empty.LoadBitmap(kGaugeEmpty)) {
        CBitmap* old = parts.SelectObject(&empty);
        mem.BitBlt(0, 0, 200, 18, &parts, 0, 0, SRCCOPY);
        parts.SelectObject(old);
    }
    BOOL over = FALSE;
    const int count = GaugeBlocks(m_nUsageRatio, &over);
    if (count > 0 && block.LoadBitmap(over ? kGaugeOver : kGaugeBlock)) {
        CBitmap* old = parts.SelectObject(&block);
        // Blocks are 8 wide at a pitch of 10, so the twentieth starts at 191 and ends at 198,
        // inside the 200-pixel gauge.
        for (int i = 0; i < count; ++i) mem.BitBlt(1 + 10 * i, 1, 8, 15, &parts, 0, 0, SRCCOPY);
        parts.SelectObject(old);
    }
    dc->BitBlt(kGaugeRect.left, kGaugeRect.top, 200, 18, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(oldCanvas);
}

void CEZWizardSheet::SetUsageRatio(int percent, UINT controlId)
{
    // Kept even without a window, so a gauge drawn later shows the latest value.
    m_nUsageRatio = percent;
    if (!m_hWnd) return;
    if (CWnd* control = GetDlgItem(controlId)) {
        CRect r;
        control->GetWindowRect(&r);
        // InvalidateRect takes client coordinates. UpdateWindow then repaints that area at once,
        // before the new text is set.
        ScreenToClient(&r);
        InvalidateRect(&r);
        UpdateWindow();
        CString format, text;
        format.LoadString(IDS_EZ_USAGE);
        text.Format(format, percent);
        control->SetWindowText(text);
    }
    // Outside the block above, so the gauge is refreshed even when the control does not exist.
    InvalidateRect(&kGaugeRect);
}

// ---- CEZPageManager ---------------------------------------------------------------------

CEZWizardSheet* CEZPageManager::GetPage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return nullptr;
    return m_pages[index];
}

void CEZPageManager::GoNext()
{
    // With no pages the last index is -1, so the start index 0 already stops here.
    if (m_nCurrent >= GetLastIndex()) return;
    Change(m_nCurrent + 1, PAGEDIR_FORWARD);
}

void CEZPageManager::GoBack()
{
    if (m_nCurrent <= 0) return;
    Change(m_nCurrent - 1, PAGEDIR_BACK);
}

void CEZPageManager::GoTo(int index)
{
    if (!GetPage(index)) return;
    // From page 3, index 1 goes BACK and index 5 is a JUMP; index 3 is a JUMP too and still hides
    // and shows the page.
    Change(index, index < m_nCurrent ? PAGEDIR_BACK : PAGEDIR_JUMP);
}

// m_nCurrent moves only after ShowPage succeeds, so GetCurrentPage still returns the old page
// while HidePage and ShowPage run. A refusal up to and including HidePage leaves the index and the
// new page untouched.
void CEZPageManager::Change(int target, int direction)
{
    CEZWizardSheet* oldPage = GetPage(m_nCurrent);
    CEZWizardSheet* newPage = GetPage(target);
    if (!oldPage || !newPage) return;
    if (!oldPage->CanLeavePage() || !newPage->CanEnterPage()) return;
    if (!oldPage->HidePage(direction)) return;
    if (newPage->ShowPage(direction)) {
        m_nCurrent = target;
        return;
    }
    oldPage->ShowPage(PAGEDIR_RESTORE);
}
