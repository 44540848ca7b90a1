#include "app/dialogs/message_dlg.h"

#include <algorithm>

#include "app/base/multi_util.h"
#include "app/resources/base_ids.h"
#include "app/resources/dialogs_ids.h"
#include "app/resources/main_ids.h"
#include "app/ui/app_host.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/path.h"

namespace {

constexpr COLORREF kBody = RGB(244, 244, 242);
constexpr int kButtonWidth = 95;
constexpr int kButtonHeight = 24;
constexpr int kButtonTop = 108;   // of a box of the default height
constexpr int kTextTop = 52;

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void Outline(CDC* dc, int left, int top, int right, int bottom, COLORREF colour)
{
    CPen pen(PS_SOLID, 1, colour);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(left, top);
    dc->LineTo(right, top);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->LineTo(left, top);
    dc->SelectObject(old);
}

void DrawBitmapResource(CDC* dc, UINT id, int x, int y, int w, int h, int sourceWidth)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* old = mem.SelectObject(&bitmap);
    if (sourceWidth == 1) {
        for (int i = 0; i < w; ++i) dc->BitBlt(x + i, y, 1, h, &mem, 0, 0, SRCCOPY);
    } else {
        dc->BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
    }
    mem.SelectObject(old);
}

}  // namespace

int ShowMessageDlg(const wchar_t* text, UINT type)
{
    CMessageDlg dlg(text, type, nullptr);
    return static_cast<int>(dlg.DoModal());
}

int ShowMessageDlgId(UINT stringId, UINT type)
{
    CString text = LoadText(stringId);
    return ShowMessageDlg(text, type);
}

int ShowInvalidFileDlg(const wchar_t* path)
{
    CString text = LoadText(IDS_INVALID_FILE_FORMAT);
    if (path && *path) text += (L"\n" + plat::DisplayPath(path)).c_str();
    return ShowMessageDlg(text, MB_OK);
}

BEGIN_MESSAGE_MAP(CMessageDlg, CDialog)
    ON_BN_CLICKED(IDYES, &CMessageDlg::OnBnClickedYes)
    ON_BN_CLICKED(IDNO, &CMessageDlg::OnBnClickedNo)
    ON_BN_CLICKED(IDC_MSG_CLOSE, &CMessageDlg::OnBnClickedClose)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
    ON_WM_KEYDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMessageDlg::CMessageDlg(const wchar_t* text, UINT type, CWnd* pParent)
    : CDialog(IDD_MESSAGE_DLG, pParent), m_nType(type), m_strText(text ? text : L"")
{
}

CMessageDlg::~CMessageDlg() = default;

BOOL CMessageDlg::Create(CWnd* pParent) { return CDialog::Create(IDD_MESSAGE_DLG, pParent); }

void CMessageDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MSG_CLOSE, m_btnClose);
    DDX_Control(pDX, IDYES, m_btnYes);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDNO, m_btnNo);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CMessageDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_tipClose.m_hWnd) m_tipClose.RelayEvent(pMsg);
    // Enter and Esc answer the box whichever control has the focus: Enter as the set's first
    // button, Esc as Cancel.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        EndDialog(pMsg->wParam == VK_RETURN ? EnterResult() : IDCANCEL);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

int CMessageDlg::EnterResult() const
{
    UINT set = GetButtonSet();
    return (set == 3 || set == 4) ? IDYES : IDOK;
}

BOOL CMessageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The text is drawn, not held by a control: a program driving this one from outside reads
    // it from the message-box log as it reads the system boxes.
    plat::gui::AppendMessageBoxLogFile(std::wstring(m_strText.GetString()));
    // ... and a screen reader reads it as the box's name.
    plat::gui::SetWindowAccessibleName(m_hWnd, m_strText.GetString());
    // The title strip names the program that asks, as the framework's boxes do in their
    // caption: an empty strip left the user guessing whose box it was. (The window's own text
    // stays empty: the main window is the one titled with the program's name.)
    m_strTitle = LoadText(IDS_APP_TITLE);
    m_fontTitle.CreatePointFont(110, LoadText(IDS_MAIN_FONT_FACE));

    // The box's own font measures the text: lines split at CR or LF, the widest one counts.
    LOGFONTW lf{};
    if (CFont* font = GetFont()) font->GetLogFont(&lf);
    CClientDC dc(this);
    SIZE text{0, 0};
    N_MultiUtil::MeasureText(text, dc.m_hDC, lf, m_strText);
    const int width = std::max(static_cast<int>(text.cx) + 75, kMinWidth);
    // A text running into the button row makes the box taller and moves the buttons below it.
    int buttonTop = kButtonTop;
    if (kTextTop + text.cy + 8 > kButtonTop) buttonTop = kTextTop + text.cy + 8;
    const int height = kHeight + (buttonTop - kButtonTop);

    RECT main{};
    AppGetMainWndRect(&main);
    MoveWindow(main.left + (main.right - main.left - width) / 2, main.top + (main.bottom - main.top - height) / 2,
               width, height);

    m_btnClose.LoadBitmaps(15678, 0, 15680, 0, 0, 15679);
    m_btnClose.MoveWindow(width - 22, 0, 18, 28);

    // Every caption button, shown or not, wears the same face.
    CBmpMaskTextButton* all[] = {&m_btnYes, &m_btnOK, &m_btnNo, &m_btnCancel};
    for (CBmpMaskTextButton* button : all) {
        button->LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
        button->SetMaskBitmap(15448);
    }

    const UINT set = GetButtonSet();
    CBmpMaskTextButton* shown[3] = {};
    int count = 0;
    switch (set) {
    case 0: shown[count++] = &m_btnOK; break;
    case 1: shown[count++] = &m_btnOK; shown[count++] = &m_btnCancel; break;
    case 3: shown[count++] = &m_btnYes; shown[count++] = &m_btnNo; shown[count++] = &m_btnCancel; break;
    case 4: shown[count++] = &m_btnYes; shown[count++] = &m_btnNo; break;
    default: return TRUE;   // no captions, no tool tip, no sound
    }

    m_btnOK.SetCaption(LoadText(IDS_BTN_OK));
    m_btnCancel.SetCaption(LoadText(IDS_BTN_CANCEL));
    m_btnYes.SetCaption(LoadText(IDS_BTN_YES));
    m_btnNo.SetCaption(LoadText(IDS_BTN_NO));
    for (CBmpMaskTextButton* button : all) {
        button->SetTextColor(RGB(0, 0, 0));
        button->SetHoverTextColor(RGB(0, 0, 0));
        button->SetPushedTextColor(RGB(0, 0, 0));
        button->SetTextPos(BMPBTN_PUSHED, 0, 2);
    }

    const int first = (width - (count * kButtonWidth + (count - 1) * 20)) / 2;
    for (int i = 0; i < count; ++i) {
        shown[i]->MoveWindow(first + i * 115, buttonTop, kButtonWidth, kButtonHeight);
        shown[i]->ShowWindow(SW_SHOW);
    }
    shown[0]->SetFocus();

    if (m_tipClose.Create(this)) m_tipClose.AddTool(&m_btnClose, LoadText(IDS_BTN_CLOSE_TIP));
    ::MessageBeep(MB_ICONEXCLAMATION);
    return FALSE;   // the focus is on the first button
}

void CMessageDlg::OnOK() { EndDialog(EnterResult()); }

void CMessageDlg::OnBnClickedYes() { EndDialog(IDYES); }
void CMessageDlg::OnBnClickedNo() { EndDialog(IDNO); }
void CMessageDlg::OnBnClickedClose() { EndDialog(IDCANCEL); }

void CMessageDlg::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_RETURN) EndDialog(EnterResult());
    else if (nChar == VK_ESCAPE) EndDialog(IDCANCEL);
    CDialog::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CMessageDlg::OnDestroy()
{
    CDialog::OnDestroy();
    if (CWnd* parent = GetParent()) parent->SetFocus();
}

LRESULT CMessageDlg::OnNcHitTest(CPoint point)
{
    LRESULT hit = CDialog::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

BOOL CMessageDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, kBody);
    Outline(pDC, rc.left, rc.top, rc.right - 1, rc.bottom - 1, RGB(0, 0, 0));
    Outline(pDC, 8, 35, rc.right - 9, rc.bottom - 9, RGB(70, 68, 58));
    DrawBitmapResource(pDC, IDB_TITLE_STRIP, 0, 0, rc.Width(), 28, 1);
    DrawBitmapResource(pDC, IDB_EXCLAMATION, 29, 47, 30, 29, 30);

    int oldMode = pDC->SetBkMode(TRANSPARENT);
    CFont* oldFont = pDC->SelectObject(m_fontTitle.GetSafeHandle() ? &m_fontTitle : GetFont());
    COLORREF oldColour = pDC->SetTextColor(RGB(255, 255, 255));
    CRect titleRect(15, 0, rc.right - 30, 28);
    pDC->DrawText(m_strTitle, &titleRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    pDC->SetTextColor(oldColour);

    pDC->SelectObject(GetFont());
    CRect textRect(63, kTextTop, rc.right - 73, 60);
    pDC->DrawText(m_strText, &textRect, DT_LEFT | DT_TOP | DT_NOCLIP);
    pDC->SetBkMode(oldMode);
    pDC->SelectObject(oldFont);
    return TRUE;
}
