/*
 * Two wizard pages that ask for the disc's title, one of them also for the way slide shows are
 * grouped. The title lives in the edit control and is read from there on demand; the parent window
 * is told by message when it changes and again when the page is left. Both pages hide through
 * LeaveTitlePage, which can refuse and so stop the page manager's change. The second page keeps
 * its two toggles exclusive around m_nGrouping, 0 for date and 1 for folder, and reports a switch
 * to the parent.
 */
#include "app/wizard/ez_title_dlg.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/resources/wizard_ids.h"
#include "app/wizard/ez_base_dlg.h"
#include "platform/gui/user/accessible.h"

namespace {

constexpr const wchar_t* kPageTitle = L"タイトル設定";
constexpr const wchar_t* kPageGuide = L"DVDに名前をつけます。ＤＶＤのトップメニューに表示されます。";
constexpr const wchar_t* kEnterTitle = L"タイトルを入力してください";
constexpr const wchar_t* kTitleWord = L"タイトル";

CString FontFace()
{
    CString face;
    // The face comes from the resources, with a fixed Japanese face as the fallback.
    if (!face.LoadString(IDS_EZ_FONT_FACE)) face = L"MS ゴシック";
    return face;
}

// The positive height is a cell height, unlike the negative character heights used for the page
// header. The Shift-JIS character set asks for a font with Japanese glyphs.
void MakeFont(CFont& font, int height, LPCWSTR face)
{
    font.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, FF_DONTCARE, face);
}

// Return and Escape would otherwise reach the dialog's default handling as OK and Cancel, which
// would close the page outside the page protocol.
BOOL SwallowedKey(const MSG* msg)
{
    return msg->message == WM_KEYDOWN &&
           (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE);
}

// Leaving a title page: the frame hears of the title first; forward, an empty title keeps
// the page.
BOOL LeaveTitlePage(CEZWizardSheet* page, const CString& text, int direction)
{
    // SendMessage returns after the parent has dealt with the title, so this is finished before
    // the check below, even if the page then stays.
    if (CWnd* parent = page->GetParent()) parent->SendMessage(UWM_ROOT_TITLE_CHANGED, 0, 0);
    // FORWARD and JUMP both need a title; BACK passes with an empty one. IsEmpty tests the length,
    // so a title made of blanks counts as text.
    if (direction != PAGEDIR_BACK && text.IsEmpty()) {
        ShowMessageDlg(kEnterTitle, MB_OK);
        return FALSE;
    }
    if (CEZWizardBaseDlg* frame = page->GetFrame()) frame->m_bTitleSet = 1;
    return TRUE;
}

}  // namespace

// ---- CEZWizardTitleDlg ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEZWizardTitleDlg, CEZWizardSheet)
    ON_WM_LBUTTONDOWN()
    ON_EN_CHANGE(IDC_EZT_TITLE, &CEZWizardTitleDlg::OnTitleChanged)
END_MESSAGE_MAP()

CEZWizardTitleDlg::CEZWizardTitleDlg() : CEZWizardSheet(IDD_EZ_TITLE, nullptr)
{
    m_strTitle = kPageTitle;
    m_strGuide = kPageGuide;
}

// The window goes while the fonts and the edit member still exist; the base destructor would run
// after they are gone.
CEZWizardTitleDlg::~CEZWizardTitleDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardTitleDlg::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_TITLE, frame);
}

void CEZWizardTitleDlg::DoDataExchange(CDataExchange* pDX)
{
    CEZWizardSheet::DoDataExchange(pDX);
    // Attaches the edit member to the control. Until this has run, m_titleEdit has no window and
    // GetTitleText returns an empty string.
    DDX_Control(pDX, IDC_EZT_TITLE, m_titleEdit);
    DDX_Text(pDX, IDC_EZT_TITLE, m_strTitleText);
}

BOOL CEZWizardTitleDlg::OnInitDialog()
{
    // Must come first: the base call runs DoDataExchange, which attaches m_titleEdit for the lines
    // below.
    CEZWizardSheet::OnInitDialog();
    m_titleEdit.LimitText(kMaxTitle);
    const CString face = FontFace();
    MakeFont(m_pageFont, 17, face);
    // The page header starts from the dialog's font as well, so this choice also sets the face of
    // the title bar and guide text; their heights are set there.
    SetFont(&m_pageFont);
    MakeFont(m_titleFont, 25, face);
    m_titleEdit.SetFont(&m_titleFont);
    m_titleEdit.MoveWindow(200, 175, 510, 35);
    // The page draws its label: the edit is named by it for a screen reader.
    plat::gui::SetWindowAccessibleName(m_titleEdit.m_hWnd, kTitleWord);
    return TRUE;
}

CString CEZWizardTitleDlg::GetTitleText() const
{
    CString text;
    if (m_titleEdit.m_hWnd) m_titleEdit.GetWindowText(text);
    return text;
}

BOOL CEZWizardTitleDlg::ShowPage(int direction)
{
    // The base call shows and enables the page first, because a hidden or disabled page cannot
    // take the focus.
    CEZWizardSheet::ShowPage(direction);
    if (m_titleEdit.m_hWnd) m_titleEdit.SetFocus();
    return TRUE;
}

BOOL CEZWizardTitleDlg::HidePage(int direction)
{
    // Checked before anything is hidden. FALSE makes the page manager give up the change with this
    // page still on screen.
    if (!LeaveTitlePage(this, GetTitleText(), direction)) return FALSE;
    return CEZWizardSheet::HidePage(direction);
}

void CEZWizardTitleDlg::DrawPage(CDC* dc)
{
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // The DC passed in is the memory DC of the background painter, which does not carry the
    // dialog's font by itself.
    CFont* oldFont = dc->SelectObject(&m_pageFont);
    dc->TextOut(115, 180, kTitleWord);
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
    CBitmap picture;
    CDC parts;
    // Without the bitmap or the DC the picture is left out and the rest of the page still appears.
    if (picture.LoadBitmap(IDB_EZ_TITLE_PICTURE) && parts.CreateCompatibleDC(dc)) {
        CBitmap* old = parts.SelectObject(&picture);
        dc->BitBlt(43, 420, 255, 48, &parts, 0, 0, SRCCOPY);
        parts.SelectObject(old);
    }
}

BOOL CEZWizardTitleDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

// ---- CEZWizardPicTitleDlg ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEZWizardPicTitleDlg, CEZWizardSheet)
    ON_BN_CLICKED(IDC_EZT_BY_DATE, &CEZWizardPicTitleDlg::OnByDate)
    ON_BN_CLICKED(IDC_EZT_BY_FOLDER, &CEZWizardPicTitleDlg::OnByFolder)
    ON_EN_CHANGE(IDC_EZT_TITLE, &CEZWizardPicTitleDlg::OnTitleChanged)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEZWizardPicTitleDlg::CEZWizardPicTitleDlg() : CEZWizardSheet(IDD_EZ_PIC_TITLE, nullptr)
{
    m_strTitle = kPageTitle;
    m_strGuide = kPageGuide;
    // Made in the constructor, so it is ready when OnInitDialog measures the labels and when
    // OnCtlColor selects it.
    MakeFont(m_labelFont, 20, L"MS UI Gothic");
}

CEZWizardPicTitleDlg::~CEZWizardPicTitleDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardPicTitleDlg::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_PIC_TITLE, frame);
}

void CEZWizardPicTitleDlg::DoDataExchange(CDataExchange* pDX)
{
    CEZWizardSheet::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZT_TITLE, m_titleEdit);
    DDX_Control(pDX, IDC_EZT_BY_DATE, m_byDateToggle);
    DDX_Control(pDX, IDC_EZT_BY_FOLDER, m_byFolderToggle);
}

BOOL CEZWizardPicTitleDlg::OnInitDialog()
{
    // Attaches the edit and both toggles through DoDataExchange; the calls below need their
    // windows.
    CEZWizardSheet::OnInitDialog();
    plat::gui::SetWindowAccessibleName(m_titleEdit.m_hWnd, kTitleWord);
    for (CBmpToggleButton* toggle : {&m_byDateToggle, &m_byFolderToggle})
        toggle->SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    // SWP_NOSIZE makes the two zeros for width and height count for nothing. The toggles are 40
    // pixels apart, and the labels at 322 and 362 keep the same distance, 3 pixels higher.
    m_byDateToggle.SetWindowPos(nullptr, 150, 325, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_byFolderToggle.SetWindowPos(nullptr, 150, 365, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The labels take the width of their texts in the label font.
    for (UINT id : {IDC_EZT_BY_DATE_LABEL, IDC_EZT_BY_FOLDER_LABEL}) {
        CWnd* label = GetDlgItem(id);
        if (!label) continue;
        label->SetFont(&m_labelFont);
        CString text;
        label->GetWindowText(text);
        CClientDC dc(this);
        // The extent depends on the font selected in the DC, and setting the label's font does not
        // change this DC. A text of 120 x 20 gives a label of 124 x 22.
        CFont* old = dc.SelectObject(&m_labelFont);
        const SIZE size = dc.GetTextExtent(text);
        dc.SelectObject(old);
        label->SetWindowPos(nullptr, 170, id == IDC_EZT_BY_DATE_LABEL ? 322 : 362, size.cx + 4, size.cy + 2,
                            SWP_NOZORDER | SWP_NOACTIVATE);
    }
    MakeFont(m_titleFont, 25, FontFace());
    m_titleEdit.SetFont(&m_titleFont);
    m_titleEdit.MoveWindow(200, 115, 505, 35);
    // Shows the stored choice, so a value set before the window was created is respected.
    m_byDateToggle.SetToggle(m_nGrouping == 0);
    m_byFolderToggle.SetToggle(m_nGrouping == 1);
    return TRUE;
}

CString CEZWizardPicTitleDlg::GetTitleText() const
{
    CString text;
    if (m_titleEdit.m_hWnd) m_titleEdit.GetWindowText(text);
    return text;
}

BOOL CEZWizardPicTitleDlg::ShowPage(int direction)
{
    CEZWizardSheet::ShowPage(direction);
    if (m_titleEdit.m_hWnd) m_titleEdit.SetFocus();
    return TRUE;
}

BOOL CEZWizardPicTitleDlg::HidePage(int direction)
{
    if (!LeaveTitlePage(this, GetTitleText(), direction)) return FALSE;
    return CEZWizardSheet::HidePage(direction);
}

// The second header, over the two grouping choices. Bitmap 15596 of the program's table is
// the movie editor's information panel; blitted at (220, 220) it hid this header's guide text
// and both choices' labels, so the page draws no picture there.
void CEZWizardPicTitleDlg::DrawPage(CDC* dc)
{
    // The second header goes through the same painter as the page's main one, so its guide band
    // ends at the same right margin.
    const POINT origin = {36, 219};
    DrawPageHeader(dc, &origin, L"方法選択", L"スライドショーの作成方法を選択してください");
}

void CEZWizardPicTitleDlg::OnByDate()
{
    if (m_nGrouping == 1) {
        // Stored before the message goes out, so a parent that reads the grouping while handling
        // it sees the new value. The wParam carries the same number, 0 here and 1 for folders.
        m_nGrouping = 0;
        m_byDateToggle.SetToggle(TRUE);
        m_byFolderToggle.SetToggle(FALSE);
        if (CWnd* parent = GetParent()) parent->SendMessage(UWM_UPDATE_EZSLIDE_MODE, 0, 0);
    } else {
        // The parent is not told, because the grouping has not changed.
        m_byDateToggle.SetToggle(TRUE);  // the one that is on stays on
    }
}

void CEZWizardPicTitleDlg::OnByFolder()
{
    if (m_nGrouping == 0) {
        m_nGrouping = 1;
        m_byDateToggle.SetToggle(FALSE);
        m_byFolderToggle.SetToggle(TRUE);
        if (CWnd* parent = GetParent()) parent->SendMessage(UWM_UPDATE_EZSLIDE_MODE, 1, 0);
    } else {
        m_byFolderToggle.SetToggle(TRUE);
    }
}

void CEZWizardPicTitleDlg::OnTitleChanged()
{
    // The message carries no text; the receiver has to fetch the title itself.
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_ROOT_TITLE_CHANGED, 0, 0);
}

// The two labels get a transparent text background and a null brush, so the painted page shows
// through behind them. Other controls keep the base handling.
HBRUSH CEZWizardPicTitleDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_EZT_BY_DATE_LABEL || id == IDC_EZT_BY_FOLDER_LABEL) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SelectObject(&m_labelFont);
        // A stock object, so nobody has to delete it.
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CEZWizardSheet::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CEZWizardPicTitleDlg::OnEraseBkgnd(CDC* pDC)
{
    // Runs first because it copies the finished background over the whole client area; text drawn
    // earlier would be covered. The label is therefore painted straight onto the window's DC, not
    // in DrawPage.
    CEZWizardSheet::OnEraseBkgnd(pDC);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    pDC->TextOut(115, 122, kTitleWord);
    pDC->SetBkMode(oldMode);
    return TRUE;
}

BOOL CEZWizardPicTitleDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}
