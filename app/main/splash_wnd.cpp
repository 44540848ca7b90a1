/*
 * Puts a borderless window the size of its bitmap on screen and takes it down again. The static
 * functions share one pointer: ShowSplashScreen sets it, and the destructor clears it once the
 * window is destroyed, so a later call can show a new splash. OnCreate builds the font and the
 * texts once, before OnPaint first needs them.
 */
#include "app/main/splash_wnd.h"

#include <cwchar>

#include "app/dialogs/version_info_dlg.h"
#include "app/resources/resource_ids.h"
#include "app/ui/app_host.h"

CSplashWnd* CSplashWnd::s_pSplashWnd = nullptr;
// ShowSplashScreen does nothing until EnableSplashScreen turns this on.
BOOL CSplashWnd::s_bShowSplashWnd = FALSE;

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd()
{
    if (s_pSplashWnd == this) s_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplashScreen(BOOL enable) { s_bShowSplashWnd = enable; }

BOOL CSplashWnd::IsSplashScreenEnabled() { return s_bShowSplashWnd; }

CString CSplashWnd::MakeVersionLine(const CString& versionTag)
{
    return CVersionInfoDlg::MakeVersionLine(versionTag);
}

void CSplashWnd::ShowSplashScreen(CWnd* pParent)
{
    if (!s_bShowSplashWnd || s_pSplashWnd) return;
    s_pSplashWnd = new CSplashWnd;
    if (!s_pSplashWnd->Create(pParent)) {
        // After a failed bitmap load no window exists whose end would delete the object, so it is
        // deleted here. If a window was made and destroyed, PostNcDestroy has already deleted the
        // object and nulled the pointer, and deleting null does nothing.
        delete s_pSplashWnd;  // the destructor clears the pointer
        s_pSplashWnd = nullptr;
        return;
    }
    s_pSplashWnd->UpdateWindow();
}

BOOL CSplashWnd::Create(CWnd* pParent)
{
    // Loaded before the window exists, because the bitmap's size becomes the window's.
    if (!m_bitmap.LoadBitmap(IDB_SPLASH)) return FALSE;
    BITMAP bm{};
    m_bitmap.GetBitmap(&bm);
    LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
    return CreateEx(0, cls, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, bm.bmWidth, bm.bmHeight,
                    pParent ? pParent->GetSafeHwnd() : nullptr, nullptr);
}

void CSplashWnd::HideSplashScreen()
{
    if (s_pSplashWnd && s_pSplashWnd->m_hWnd) s_pSplashWnd->DestroyWindow();  // deletes itself
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->UpdateWindow();
}

BOOL CSplashWnd::PreTranslateAppMessage(MSG* pMsg)
{
    if (!s_pSplashWnd || !s_pSplashWnd->m_hWnd || !pMsg) return FALSE;
    switch (pMsg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            HideSplashScreen();
            return TRUE;
        default:
            return FALSE;
    }
}

void CSplashWnd::StopTimer()
{
    if (s_pSplashWnd && s_pSplashWnd->m_hWnd) s_pSplashWnd->KillTimer(kTimerId);
}

void CSplashWnd::RestartTimer(UINT ms)
{
    // Setting a timer id that is already running replaces that timer, so the wait starts again in
    // full.
    if (s_pSplashWnd && s_pSplashWnd->m_hWnd) s_pSplashWnd->SetTimer(kTimerId, ms);
}

void CSplashWnd::PostNcDestroy() { delete this; }

int CSplashWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    CenterWindow();
    // A point font of the face, then its height forced to 12 pixels with its sign kept.
    LOGFONTW lf{};
    CFont point;
    if (point.CreatePointFont(90, L"MS UI Gothic")) point.GetLogFont(&lf);
    else wcscpy(lf.lfFaceName, L"MS UI Gothic");
    // At 120 dpi, 9 points give -15, which becomes -12, so the text keeps its size against
    // rectangles fixed in pixels. If the point font fails, the zero height becomes 12.
    lf.lfHeight = lf.lfHeight < 0 ? -12 : 12;
    m_font.CreateFontIndirect(&lf);
    m_strNotice = CVersionInfoDlg::MakeNoticeLine();
    m_strEncoder = CVersionInfoDlg::MakeEncoderCredit();
    m_strVersion = MakeVersionLine(AppGetProductVersionTag());
    SetTimer(kTimerId, kFirstTimeoutMs);
    return 0;
}

void CSplashWnd::OnPaint()
{
    CPaintDC dc(this);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    BITMAP bm{};
    m_bitmap.GetBitmap(&bm);
    CBitmap* old = mem.SelectObject(&m_bitmap);
    dc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);

    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&m_font);
    RECT r = kNoticeRect;
    dc.DrawText(m_strNotice, &r, DT_SINGLELINE | DT_NOCLIP);
    r = kVersionRect;
    dc.DrawText(m_strVersion, &r, DT_SINGLELINE | DT_NOCLIP);
    r = kEncoderRect;
    dc.DrawText(m_strEncoder, &r, DT_WORDBREAK | DT_NOCLIP);
    dc.SelectObject(oldFont);
}

void CSplashWnd::OnTimer(UINT_PTR nIDEvent)
{
    // The splash deletes itself inside this call, so no member may be touched after it.
    if (nIDEvent == kTimerId) HideSplashScreen();
}
