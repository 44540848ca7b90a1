#include "app/workflow/preview_dlg.h"

#include "app/base/registered_messages.h"
#include "app/model/titles.h"
#include "app/model/music.h"
#include "app/resources/resource_ids.h"
#include "app/ui/digit_display.h"
#include "app/ui/display_wnd.h"
#include "app/ui/skin_sheet.h"

namespace {

// Bitmaps of the panel.
constexpr UINT kBottomBand = 15719;     // 1 x 45, tiled along the bottom
constexpr UINT kBodyBand = 15750;       // 1 x 695, tiled from the top
constexpr UINT kTopBand = 15756;        // 1 x 40, over the picture's side only
constexpr UINT kCounterBackground = 15788;
constexpr UINT kGaugeStep = 15499;      // 9 x 9, one per volume level
constexpr UINT kGaugeBack = 15426;

// A remote button: its control, where it stands, its state bitmaps (normal, on, pushed,
// disabled, hover; 0 for none), its mask and its tool tip.
struct RemoteButton {
    CBmpMaskButton CPreviewDlg::*member;
    UINT id;
    RECT place;  // x, y, width, height
    UINT normal, on, pushed, disabled, hover, mask;
    UINT tip;
};

const RemoteButton kRemote[] = {
    {&CPreviewDlg::m_btnUp, IDC_PREVIEW_UP, {796, 119, 141, 61}, 15394, 0, 15395, 15391, 15392, 15393,
     IDS_PREVIEW_TIP_UP},
    {&CPreviewDlg::m_btnLeft, IDC_PREVIEW_LEFT, {760, 155, 61, 141}, 15399, 0, 15400, 15396, 15397, 15398,
     IDS_PREVIEW_TIP_LEFT},
    {&CPreviewDlg::m_btnEnter, IDC_PREVIEW_ENTER, {829, 188, 75, 75}, 15389, 0, 15390, 15386, 15387, 15388,
     IDS_PREVIEW_TIP_ENTER},
    {&CPreviewDlg::m_btnRight, IDC_PREVIEW_RIGHT, {913, 155, 61, 141}, 15409, 0, 15410, 15406, 15407, 15408,
     IDS_PREVIEW_TIP_RIGHT},
    {&CPreviewDlg::m_btnDown, IDC_PREVIEW_DOWN, {796, 271, 141, 62}, 15404, 0, 15405, 15401, 15402, 15403,
     IDS_PREVIEW_TIP_DOWN},
    {&CPreviewDlg::m_btnPrevious, IDC_PREVIEW_PREVIOUS, {771, 71, 96, 58}, 15384, 0, 15385, 15381, 15382, 15383,
     IDS_PREVIEW_TIP_PREVIOUS},
    {&CPreviewDlg::m_btnNext, IDC_PREVIEW_NEXT, {868, 71, 96, 58}, 15379, 0, 15380, 15376, 15377, 15378,
     IDS_PREVIEW_TIP_NEXT},
    {&CPreviewDlg::m_btnTop, IDC_PREVIEW_TOP, {778, 515, 81, 21}, 15374, 0, 15375, 15371, 15372, 15373,
     IDS_PREVIEW_TIP_TOP},
    {&CPreviewDlg::m_btnMenu, IDC_PREVIEW_MENU, {874, 515, 81, 21}, 15374, 0, 15375, 15371, 15372, 15373,
     IDS_PREVIEW_TIP_MENU},
    {&CPreviewDlg::m_btnPlay, IDC_PREVIEW_PLAY, {825, 342, 83, 37}, 15419, 15563, 15420, 15416, 15417, 15418,
     IDS_PREVIEW_TIP_PLAY},
    {&CPreviewDlg::m_btnPause, IDC_PREVIEW_PAUSE, {901, 313, 72, 60}, 15414, 15562, 15415, 15411, 15412, 15413,
     IDS_PREVIEW_TIP_PAUSE},
    {&CPreviewDlg::m_btnStop, IDC_PREVIEW_STOP, {761, 313, 72, 60}, 15424, 0, 15425, 15421, 15422, 15423,
     IDS_PREVIEW_TIP_STOP},
    {&CPreviewDlg::m_btnVolumeDown, IDC_PREVIEW_VOLUME_DOWN, {760, 407, 22, 52}, 15437, 0, 15431, 15427, 15428,
     15429, IDS_PREVIEW_TIP_VOLUME_DOWN},
    {&CPreviewDlg::m_btnVolumeUp, IDC_PREVIEW_VOLUME_UP, {952, 407, 22, 52}, 15435, 0, 15436, 15432, 15433, 15434,
     IDS_PREVIEW_TIP_VOLUME_UP},
};

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Draws a resource bitmap at its own size; nothing when it cannot be loaded.
void DrawResourceBitmap(CDC* dc, UINT id, int x, int y)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    BITMAP info{};
    ::GetObjectW(bitmap.GetSafeHandle(), sizeof info, &info);
    DrawBitmapAt(dc, static_cast<HBITMAP>(bitmap.GetSafeHandle()), x, y, info.bmWidth, info.bmHeight, FALSE, SRCCOPY);
}

// Repeats the first pixel column of a bitmap over the columns left to right - 1, from y.
void TileFirstColumn(CDC* dc, UINT id, int left, int right, int y)
{
    CBitmap bitmap;
    if (right <= left || !bitmap.LoadBitmap(id)) return;
    BITMAP info{};
    ::GetObjectW(bitmap.GetSafeHandle(), sizeof info, &info);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&bitmap);
    dc->StretchBlt(left, y, right - left, info.bmHeight, &mem, 0, 0, 1, info.bmHeight, SRCCOPY);
    mem.SelectObject(old);
}

void VerticalLine(CDC* dc, int x, int top, int bottom, COLORREF colour)
{
    dc->FillSolidRect(x, top, 1, bottom - top + 1, colour);
}

// A three-part bar of resource bitmaps.
void ThreePartBar(CDC* dc, const RECT& rect, UINT first, UINT middle, UINT last, BOOL horizontal)
{
    CBitmap a, m, z;
    if (!a.LoadBitmap(first) || !m.LoadBitmap(middle) || !z.LoadBitmap(last)) return;
    DrawThreePartBitmap(dc, &rect, static_cast<HBITMAP>(a.GetSafeHandle()), static_cast<HBITMAP>(m.GetSafeHandle()),
                        static_cast<HBITMAP>(z.GetSafeHandle()), horizontal, TRUE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPreviewDlg, CDialog)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_PREVIEW_UP, &CPreviewDlg::OnUp)
    ON_BN_CLICKED(IDC_PREVIEW_DOWN, &CPreviewDlg::OnDown)
    ON_BN_CLICKED(IDC_PREVIEW_LEFT, &CPreviewDlg::OnLeft)
    ON_BN_CLICKED(IDC_PREVIEW_RIGHT, &CPreviewDlg::OnRight)
    ON_BN_CLICKED(IDC_PREVIEW_ENTER, &CPreviewDlg::OnEnter)
    ON_BN_CLICKED(IDC_PREVIEW_PREVIOUS, &CPreviewDlg::OnPrevious)
    ON_BN_CLICKED(IDC_PREVIEW_NEXT, &CPreviewDlg::OnNext)
    ON_BN_CLICKED(IDC_PREVIEW_TOP, &CPreviewDlg::OnTop)
    ON_BN_CLICKED(IDC_PREVIEW_MENU, &CPreviewDlg::OnMenu)
    ON_BN_CLICKED(IDC_PREVIEW_PLAY, &CPreviewDlg::OnPlay)
    ON_BN_CLICKED(IDC_PREVIEW_PAUSE, &CPreviewDlg::OnPause)
    ON_BN_CLICKED(IDC_PREVIEW_STOP, &CPreviewDlg::OnStop)
    ON_BN_CLICKED(IDC_PREVIEW_VOLUME_UP, &CPreviewDlg::OnVolumeUp)
    ON_BN_CLICKED(IDC_PREVIEW_VOLUME_DOWN, &CPreviewDlg::OnVolumeDown)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_ACTIVE_TITLE, &CPreviewDlg::OnChangeActiveTitle)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CPreviewDlg::CPreviewDlg(CWnd* pParent) : CDialog(IDD_PREVIEW_DLG, pParent) {}

CPreviewDlg::~CPreviewDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CPreviewDlg::Create(CWnd* pParent) { return CDialog::Create(IDD_PREVIEW_DLG, pParent); }

void CPreviewDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (const RemoteButton& b : kRemote) DDX_Control(pDX, b.id, this->*b.member);
}

int CPreviewDlg::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    m_pDisplay = new CDisplayWnd;
    m_pDisplay->Create(RECT{0, 0, 640, 480}, this);
    return 0;
}

void CPreviewDlg::OnDestroy()
{
    StopCounterTimer();
    CDialog::OnDestroy();
    if (m_pDisplay) {
        if (m_pDisplay->m_hWnd) m_pDisplay->DestroyWindow();
        delete m_pDisplay;
        m_pDisplay = nullptr;
    }
}

BOOL CPreviewDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_pDisplay && m_pDisplay->m_hWnd)
        m_pDisplay->MoveWindow(kDisplayRect.left, kDisplayRect.top, kDisplayRect.right - kDisplayRect.left,
                               kDisplayRect.bottom - kDisplayRect.top);

    for (const RemoteButton& b : kRemote) {
        CBmpMaskButton& button = this->*b.member;
        if (!button.m_hWnd) continue;
        button.LoadBitmaps(b.normal, b.on, b.pushed, 0, b.disabled, b.hover);
        button.SetMaskBitmap(b.mask);
        button.MoveWindow(b.place.left, b.place.top, b.place.right, b.place.bottom);
    }

    m_tooltip.Create(this);
    for (const RemoteButton& b : kRemote)
        if ((this->*b.member).m_hWnd) m_tooltip.AddTool(&(this->*b.member), LoadText(b.tip));

    // The speaker volume the program found at start-up, applied as it is; the gauge shows
    // the whole steps it holds.
    const WORD saved = CMusic::s_savedSpeakerVolume;
    m_volume.SetSpeakerVolume(saved);
    m_nVolumeLevel = saved / kVolumeStep;
    if (m_nVolumeLevel > kMaxVolumeLevel) m_nVolumeLevel = kMaxVolumeLevel;
    return TRUE;
}

// ---- Preview -------------------------------------------------------------------------------

BOOL CPreviewDlg::StartPreview()
{
    CWaitCursor wait;
    m_pManager = CDVDItemManager::GetInstance();
    if (m_pDisplay && m_pManager) {
        CDVDItem* first = m_pManager->GetFirstMenu();
        m_pDisplay->SetDisplayObject(first, m_pManager->GetTitleRoot(), m_pManager->GetContinuousPlayMode());
    }
    m_btnPlay.SetOnState(TRUE);
    ApplyVolumeLevel(m_nVolumeLevel);
    return TRUE;
}

void CPreviewDlg::EndPreview()
{
    CWaitCursor wait;
    StopCounterTimer();
    // The manager may have gone with its project since the preview started: ask again.
    m_pManager = CDVDItemManager::GetInstance();
    if (m_pManager) m_pManager->ResetReturnTargets();
    if (m_pDisplay) m_pDisplay->StopPreview();
    m_btnPlay.SetOnState(FALSE);
    m_btnPause.SetOnState(FALSE);
}

void CPreviewDlg::Play()
{
    if (!m_pDisplay) return;
    m_pDisplay->Play();
    m_btnPause.SetOnState(FALSE);
    if (!m_pDisplay->IsMenuPageShown()) StartCounterTimer(kCounterTimerMs);
}

void CPreviewDlg::Resume()
{
    Play();
    m_btnPlay.SetOnState(TRUE);
}

void CPreviewDlg::Pause()
{
    StopCounterTimer();
    if (m_pDisplay) m_pDisplay->Pause();
    m_btnPlay.SetOnState(FALSE);
}

void CPreviewDlg::Stop()
{
    StopCounterTimer();
    if (m_pDisplay) m_pDisplay->Stop();
    m_btnPlay.SetOnState(FALSE);
    m_btnPause.SetOnState(FALSE);
    ClearCounters();
    InvalidateCounters();
}

// ---- Remote --------------------------------------------------------------------------------

void CPreviewDlg::OnUp()
{
    if (m_pDisplay) m_pDisplay->MoveHighlight(CDisplayWnd::MOVE_UP);
}

void CPreviewDlg::OnDown()
{
    if (m_pDisplay) m_pDisplay->MoveHighlight(CDisplayWnd::MOVE_DOWN);
}

void CPreviewDlg::OnLeft()
{
    if (!m_pDisplay) return;
    if (m_pDisplay->IsStillSlideShowShown()) m_pDisplay->Previous();
    else m_pDisplay->MoveHighlight(CDisplayWnd::MOVE_LEFT);
}

void CPreviewDlg::OnRight()
{
    if (!m_pDisplay) return;
    if (m_pDisplay->IsStillSlideShowShown()) m_pDisplay->Next();
    else m_pDisplay->MoveHighlight(CDisplayWnd::MOVE_RIGHT);
}

void CPreviewDlg::OnEnter()
{
    if (!m_pDisplay) return;
    if (m_pDisplay->IsStillSlideShowShown()) m_pDisplay->Next();
    else m_pDisplay->ActivateSelection();
}

void CPreviewDlg::OnPrevious()
{
    if (!m_pDisplay) return;
    m_pDisplay->Previous();
    // Paused, the counters would not move: one tick brings them up to date.
    if (m_btnPause.GetOnState()) {
        StartCounterTimer(1);
        m_bOneShot = TRUE;
    }
}

void CPreviewDlg::OnNext()
{
    if (!m_pDisplay) return;
    m_pDisplay->Next();
    if (m_btnPause.GetOnState()) {
        StartCounterTimer(1);
        m_bOneShot = TRUE;
    }
}

void CPreviewDlg::OnTop()
{
    if (!m_pDisplay || !m_btnPlay.GetOnState()) return;
    m_pDisplay->GoTop();
    m_btnPlay.SetOnState(TRUE);
    m_btnPause.SetOnState(FALSE);
}

void CPreviewDlg::OnMenu()
{
    if (!m_pDisplay || !m_btnPlay.GetOnState()) return;
    m_pDisplay->GoMenu();
    m_btnPlay.SetOnState(TRUE);
    m_btnPause.SetOnState(FALSE);
}

// ---- Volume --------------------------------------------------------------------------------

void CPreviewDlg::ApplyVolumeLevel(int level) { m_volume.SetSpeakerVolume(static_cast<WORD>(level * kVolumeStep)); }

void CPreviewDlg::OnVolumeUp()
{
    if (m_nVolumeLevel >= kMaxVolumeLevel) return;
    ApplyVolumeLevel(++m_nVolumeLevel);
    InvalidateRect(&kGaugeRect, FALSE);
    UpdateWindow();
}

void CPreviewDlg::OnVolumeDown()
{
    if (m_nVolumeLevel <= 0) return;
    ApplyVolumeLevel(--m_nVolumeLevel);
    // The step that goes must be painted over by the background.
    InvalidateRect(&kGaugeRect, TRUE);
    UpdateWindow();
}

// ---- Counters ------------------------------------------------------------------------------

void CPreviewDlg::ClearCounters() { m_nTitle = m_nChapter = m_nHours = m_nMinutes = m_nSeconds = -1; }

void CPreviewDlg::InvalidateCounters()
{
    if (m_hWnd) InvalidateRect(&kCounterRect, FALSE);
}

void CPreviewDlg::StartCounterTimer(UINT intervalMs)
{
    if (!m_hWnd) return;
    SetTimer(kCounterTimer, intervalMs, nullptr);
    m_bTimerRunning = TRUE;
}

void CPreviewDlg::StopCounterTimer()
{
    if (m_hWnd) KillTimer(kCounterTimer);
    m_bTimerRunning = FALSE;
}

void CPreviewDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kCounterTimer) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    if (m_pDisplay) {
        m_pDisplay->GetPlayTime(&m_nHours, &m_nMinutes, &m_nSeconds);
        // Without a shown object the numbers stay as they are.
        if (CDVDItem* shown = m_pDisplay->GetShownObject()) {
            const int kind = shown->GetKind();
            if (kind == DVDITEM_SLIDE) m_pDisplay->UpdateSlideNumber();
            if (kind == DVDITEM_SLIDE || kind == DVDITEM_CHAPTER) {
                if (auto* button = dynamic_cast<CDVDButton*>(shown)) {
                    m_nTitle = button->GetTitleNumber();
                    // A slide show counts its slides where a title counts chapters.
                    m_nChapter = kind == DVDITEM_SLIDE ? m_pDisplay->GetShownSlideNumber() : button->GetButtonNumber();
                }
            }
        }
    }
    InvalidateCounters();
    if (m_bOneShot) {
        StopCounterTimer();
        m_bOneShot = FALSE;
    }
}

LRESULT CPreviewDlg::OnChangeActiveTitle(WPARAM wParam, LPARAM)
{
    auto* shown = reinterpret_cast<CDVDItem*>(wParam);
    auto* button = dynamic_cast<CDVDButton*>(shown);
    switch (shown ? shown->GetKind() : DVDITEM_OTHER) {
        case DVDITEM_SLIDE:
        case DVDITEM_MOVIE_SINGLE:
            m_nTitle = button ? button->GetTitleNumber() : -1;
            m_nChapter = 1;
            StartCounterTimer(kCounterTimerMs);
            return 0;
        case DVDITEM_MUSICENTRY:
        case DVDITEM_CHAPTER:
            m_nTitle = button ? button->GetTitleNumber() : -1;
            m_nChapter = button ? button->GetButtonNumber() : -1;
            StartCounterTimer(kCounterTimerMs);
            return 0;
        case DVDITEM_COMMONMENU:
        case DVDITEM_MUSICMENU:
        case DVDITEM_MOVIE_CHAPTERS:
            ClearCounters();
            StopCounterTimer();
            InvalidateCounters();
            return 0;
        default:
            return -1;
    }
}

// ---- Painting ------------------------------------------------------------------------------

void CPreviewDlg::DrawCounters(CDC* dc)
{
    CDrawDigitalNumber digits(1);
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_BITMAP;
    digits.m_nBackgroundBitmap = kCounterBackground;
    // The title counter's box holds two 18-pixel digits with their gap; titles never pass 99.
    digits.DrawNumber(dc, 184, 623, 228, 654, 8, m_nTitle, 2);
    digits.DrawNumber(dc, 268, 623, 338, 654, 8, m_nChapter, 3);
    digits.DrawTimeCode(dc, 386, 623, 626, 654, 8, 21, m_nHours, m_nMinutes, m_nSeconds, 0, FALSE);
}

void CPreviewDlg::OnPaint()
{
    CPaintDC dc(this);
    DrawCounters(&dc);
    CBitmap step;
    if (step.LoadBitmap(kGaugeStep)) {
        const HBITMAP handle = static_cast<HBITMAP>(step.GetSafeHandle());
        for (int i = 0; i < m_nVolumeLevel; ++i)
            DrawBitmapAt(&dc, handle, kGaugeRect.left + 11 * i, kGaugeRect.top, 9, 9, FALSE, SRCCOPY);
    }
}

BOOL CPreviewDlg::OnEraseBkgnd(CDC* pDC)
{
    RECT client;
    GetClientRect(&client);
    const int W = client.right, H = client.bottom;
    RECT box{};
    if (pDC->GetClipBox(&box) == NULLREGION || box.right <= box.left || box.bottom <= box.top) box = client;

    // Everything is drawn off screen and copied in one blit.
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(pDC, W, H);
    CBitmap* old = mem.SelectObject(&canvas);
    CDC* dc = &mem;

    dc->FillSolidRect(&box, kBackground);
    TileFirstColumn(dc, kBottomBand, 0, W, H - 45);
    TileFirstColumn(dc, kBodyBand, 0, W, 0);
    VerticalLine(dc, 710, 0, 694, RGB(0x9C, 0x95, 0x7C));
    VerticalLine(dc, 711, 0, 694, RGB(0x67, 0x62, 0x52));
    VerticalLine(dc, 712, 0, 694, RGB(0xFF, 0xFD, 0xF6));
    TileFirstColumn(dc, kTopBand, 0, 710, 0);
    CMenwrDrawTools tools;
    const RECT video{19, 43, 690, 538};
    tools.DrawVideoFrame(dc, &video);
    ThreePartBar(dc, RECT{2, 544, 386, 692}, 15773, 15774, 15775, TRUE);
    ThreePartBar(dc, RECT{386, 544, 688, 691}, 15776, 15776, 15777, TRUE);
    DrawResourceBitmap(dc, 15781, 80, 595);
    // The remote's body, its caps at the bar's own left edge.
    ThreePartBar(dc, RECT{730, 14, 1004, 693}, 15784, 15761, 15760, FALSE);
    DrawResourceBitmap(dc, kGaugeBack, 782, 407);
    DrawResourceBitmap(dc, 15439, 787, 495);
    DrawResourceBitmap(dc, 15438, 875, 496);
    DrawResourceBitmap(dc, 15899, 183, 602);
    DrawResourceBitmap(dc, 15898, 270, 602);
    DrawResourceBitmap(dc, 15900, 385, 602);

    pDC->BitBlt(box.left, box.top, box.right - box.left, box.bottom - box.top, &mem, box.left, box.top, SRCCOPY);
    mem.SelectObject(old);
    return TRUE;
}

// ---- Input ---------------------------------------------------------------------------------

void CPreviewDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    // Dragging the panel's background moves the main window.
    if (CWnd* parent = GetParent()) {
        POINT screen{point.x, point.y};
        ClientToScreen(&screen);
        parent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(nFlags, point);
}

BOOL CPreviewDlg::PreTranslateMessage(MSG* pMsg)
{
    // The panel is driven by the mouse only.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}
