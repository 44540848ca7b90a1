/*
 * Sets up and paints a picture window that carries three lines of text and ends on a left click.
 * OnInitDialog fits the window to the picture, builds the texts from string resources and makes
 * the font. OnEraseBkgnd then joins picture and texts off screen and copies the result over in one
 * step. The static text makers touch no window, so they work without a dialog.
 */
#include "app/dialogs/version_info_dlg.h"

#include <cstdlib>

#include "app/resources/dialogs_ids.h"
#include "app/ui/app_host.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CVersionInfoDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CVersionInfoDlg::CVersionInfoDlg(UINT pictureId, CWnd* pParent)
    : CDialog(IDD_VERSION_INFO, pParent), m_nPictureId(pictureId)
{
}

CVersionInfoDlg::~CVersionInfoDlg() = default;

void CVersionInfoDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

// The dot is set first because index 1 is only right while the separators are still there: "2, 3,
// 0, 0U" turns into "2. 3, 0, 0U", then "2.300U", then "2.300 ". An empty tag stays empty, and a
// single character becomes one blank.
CString CVersionInfoDlg::ShortenVersionTag(const CString& tag)
{
    CString text = tag;
    if (text.GetLength() >= 2) text.SetAt(1, L'.');
    text.Remove(L',');
    text.Remove(L' ');
    if (!text.IsEmpty()) text.SetAt(text.GetLength() - 1, L' ');
    return text;
}

CString CVersionInfoDlg::MakeVersionLine(const CString& versionTag)
{
    return LoadText(IDS_VERSION_LABEL) + L" " + ShortenVersionTag(versionTag);
}

CString CVersionInfoDlg::MakeNoticeLine()
{
    return LoadText(IDS_VERSION_NOTICE) + L" " + LoadText(IDS_VERSION_NOTICE_TAIL);
}

CString CVersionInfoDlg::MakeEncoderCredit() { return LoadText(IDS_VERSION_ENCODER_CREDIT) + L"\n"; }

BOOL CVersionInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    RECT main{};
    AppGetMainWndRect(&main);
    if (m_nPictureId) {
        CBitmap picture;
        BITMAP info{};
        if (picture.LoadBitmap(m_nPictureId) && picture.GetBitmap(&info)) {
            const int w = info.bmWidth, h = info.bmHeight;
            // With the main window from 100 to 1124 and a picture 400 wide, left is 100 + 624 / 2
            // = 412.
            MoveWindow(main.left + (main.right - w - main.left) / 2, main.top + (main.bottom - h - main.top) / 2, w, h);
        }
    }

    m_strVersion = MakeVersionLine(AppGetProductVersionTag());
    m_strNotice = MakeNoticeLine();
    m_strEncoder = MakeEncoderCredit();

    // 12 points through the screen's conversion, then forced to 12 pixels at every resolution.
    CFont pointFont;
    LOGFONTW lf{};
    if (pointFont.CreatePointFont(120, L"MS UI Gothic") && pointFont.GetLogFont(&lf)) {
        // The sign is kept because it tells the font mapper what the height measures: negative for
        // the characters, positive for the whole cell.
        lf.lfHeight = lf.lfHeight < 0 ? -12 : 12;
        m_font.CreateFontIndirect(&lf);
    }
    m_crText = RGB(255, 255, 255);
    return TRUE;
}

BOOL CVersionInfoDlg::OnEraseBkgnd(CDC* pDC)
{
    CDC mem;
    if (!mem.CreateCompatibleDC(pDC)) return TRUE;
    CRect client;
    GetClientRect(&client);
    CBitmap picture;
    // The texts are drawn straight into this bitmap, so it is loaded anew for each erase.
    if (!picture.LoadBitmap(m_nPictureId)) {
        // No picture: a plain dark face keeps the white texts readable.
        picture.CreateCompatibleBitmap(pDC, client.Width(), client.Height());
    }
    CBitmap* oldBitmap = mem.SelectObject(&picture);

    CFont* oldFont = m_font.m_hObject ? mem.SelectObject(&m_font) : nullptr;
    mem.SetBkMode(TRANSPARENT);
    COLORREF oldColour = mem.SetTextColor(m_crText);
    RECT notice = kNoticeRect, version = kVersionRect, encoder = kEncoderRect;
    mem.DrawText(m_strNotice, &notice, DT_LEFT | DT_TOP | DT_NOCLIP);
    mem.DrawText(m_strVersion, &version, DT_LEFT | DT_TOP | DT_NOCLIP);
    mem.DrawText(m_strEncoder, &encoder, DT_LEFT | DT_TOP | DT_NOCLIP | DT_WORDBREAK);
    mem.SetTextColor(oldColour);
    if (oldFont) mem.SelectObject(oldFont);

    pDC->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    // The picture is destroyed before the memory DC, so it has to be selected out first.
    mem.SelectObject(oldBitmap);
    return TRUE;
}

void CVersionInfoDlg::OnLButtonDown(UINT, CPoint) { EndDialog(IDOK); }
