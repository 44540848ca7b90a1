#include "app/editor/infomation_dlg.h"

#include "app/resources/resource_ids.h"

namespace {

constexpr UINT kTitleStrip = 15671;  // the title band, tiled one column at a time
constexpr COLORREF kBody = RGB(244, 244, 242);
constexpr COLORREF kInnerFrame = RGB(70, 68, 58);

void Frame(CDC* dc, int left, int top, int right, int bottom, COLORREF colour)
{
    CPen pen(PS_SOLID, 1, colour);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(left, top);
    dc->LineTo(right - 1, top);
    dc->LineTo(right - 1, bottom - 1);
    dc->LineTo(left, bottom - 1);
    dc->LineTo(left, top);
    dc->SelectObject(old);
}

}  // namespace

BEGIN_MESSAGE_MAP(CInfomationDlg, CDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CInfomationDlg::CInfomationDlg(const CString& text, CWnd* pParent)
    : CDialog(IDD_INFOMATION_DLG, pParent), m_strText(text)
{
}

CInfomationDlg::~CInfomationDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CInfomationDlg::Create(CWnd* pParent) { return CDialog::Create(IDD_INFOMATION_DLG, pParent); }

void CInfomationDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CInfomationDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

BOOL CInfomationDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(pDC) || !canvas.CreateCompatibleBitmap(pDC, rc.Width(), rc.Height())) return TRUE;
    CBitmap* oldCanvas = mem.SelectObject(&canvas);

    mem.FillSolidRect(&rc, kBody);
    Frame(&mem, rc.left, rc.top, rc.right, rc.bottom, RGB(0, 0, 0));
    Frame(&mem, rc.left + 8, rc.top + 35, rc.right - 9 + 1, rc.bottom - 9 + 1, kInnerFrame);

    CBitmap strip;
    if (strip.LoadBitmap(kTitleStrip)) {
        CDC tile;
        if (tile.CreateCompatibleDC(pDC)) {
            CBitmap* old = tile.SelectObject(&strip);
            for (int x = 0; x < rc.Width(); ++x) mem.BitBlt(x, 0, 1, 28, &tile, 0, 0, SRCCOPY);
            tile.SelectObject(old);
        }
    }

    CFont* oldFont = mem.SelectObject(GetFont());
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(0, 0, 0));
    CRect text(63, 52, rc.Width() - 73, 60);
    mem.DrawText(m_strText, &text, 0x100);
    mem.SelectObject(oldFont);

    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(oldCanvas);
    return TRUE;
}
