/*
 * Creates the panel, binds its controls to members and lays them out at fixed pixel positions,
 * then paints the panels behind them. CDialog::Create leads to OnInitDialog, whose base call runs
 * DoDataExchange, so pictures and label states can be set only once Create has succeeded. Both
 * picture setters hand the control a temporary bitmap and delete it afterwards. Mouse presses and
 * arrow keys are passed to other windows.
 */
#include "app/movie/editor/movie_item_dlg.h"

#include <cstring>

#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"

BEGIN_MESSAGE_MAP(CMovieItemDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMovieItemDialog::CMovieItemDialog() : CDialog(IDD, nullptr) {}

CMovieItemDialog::~CMovieItemDialog()
{
    // The window goes before the controls that it holds.
    if (m_hWnd) DestroyWindow();
}

BOOL CMovieItemDialog::Create(CWnd* parent)
{
    m_pParent = parent;
    return CDialog::Create(IDD, parent);
}

void CMovieItemDialog::DoDataExchange(CDataExchange* pDX)
{
    // Each DDX_Control ties a template control to its member, so the members have no window before
    // this runs.
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MITEM_IMAGE_HEADER, m_stcImageHeader);
    DDX_Control(pDX, IDC_MITEM_PICTURE, m_picture);
    DDX_Control(pDX, IDC_MITEM_FILE_HEADER, m_stcFileHeader);
    DDX_Control(pDX, IDC_MITEM_COMPLIANT, m_stcCompliant);
    DDX_Control(pDX, IDC_MITEM_REENCODE, m_stcReencode);
}

BOOL CMovieItemDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Places are client pixels matched to OnEraseBkgnd: a header at x 13 and 248 wide ends at 261,
    // the right edge of its panel.
    const struct {
        CTransparentStatic* label;
        UINT text;
        int x, y, w, h;
        COLORREF colour;
    } labels[] = {
        {&m_stcImageHeader, IDS_MITEM_IMAGE_HEADER, 13, 13, 248, 20, RGB(255, 255, 255)},
        {&m_stcFileHeader, IDS_MITEM_FILE_HEADER, 13, 227, 248, 20, RGB(255, 255, 255)},
        {&m_stcCompliant, IDS_MITEM_COMPLIANT, 22, 257, 200, 20, RGB(0, 0, 0)},
        {&m_stcReencode, IDS_EZM_COL_REENCODE, 22, 274, 200, 20, RGB(0, 0, 0)},
    };
    for (const auto& l : labels) {
        CString text;
        // A missing string gives a blank label instead of stopping the dialog.
        if (!text.LoadString(l.text)) text.Empty();
        l.label->SetWindowText(text);
        l.label->SetTextColor(l.colour);
        l.label->MoveWindow(l.x, l.y, l.w, l.h);
    }
    m_picture.MoveWindow(32, 47, 212, 159);
    return TRUE;
}

int CMovieItemDialog::SetPicture(CDIB* picture)
{
    if (!picture || !picture->IsValid()) return 0;
    // A DIB section of the picture's size holding its header and pixels; the picture control
    // draws it into a bitmap of its own, so the section goes at once.
    const BITMAPINFOHEADER* header = picture->GetHeader();
    const int width = picture->GetWidth(), height = picture->GetHeight();
    BITMAPINFO info{};
    // The copied header keeps the sign of its height, so the section has the same row order as the
    // source.
    info.bmiHeader = *header;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        if (section) ::DeleteObject(section);
        return 0;
    }
    // One block copy works because 32-bit rows have no padding: 212 x 159 pixels take 212 * 4 *
    // 159 = 134832 bytes. The source must hold 4 bytes per pixel too.
    std::memcpy(bits, picture->GetBits(), static_cast<size_t>(width) * 4 * static_cast<size_t>(height < 0 ? -height : height));
    m_picture.SetBitmap(section);
    ::DeleteObject(section);
    return 1;
}

// Unlike SetPicture, a failure here clears the picture: a null path or failed load passes a null
// bitmap on.
void CMovieItemDialog::SetPictureFile(LPCWSTR path)
{
    HBITMAP bitmap = path ? static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0,
                                                               LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE))
                          : nullptr;
    m_picture.SetBitmap(bitmap);
    if (bitmap) ::DeleteObject(bitmap);
}

void CMovieItemDialog::EnableCompliantLabel(BOOL enable) { m_stcCompliant.EnableWindow(enable); }

void CMovieItemDialog::EnableReencodeLabel(BOOL enable) { m_stcReencode.EnableWindow(enable); }

BOOL CMovieItemDialog::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CMenwrDrawTools tools;
    // Drawn from back to front, as each later shape covers part of the one before.
    tools.DrawPaneBackground(dc, client.TopLeft());
    const RECT white = {4, 4, 270, 554}, imagePanel = {13, 13, 261, 220}, filePanel = {13, 227, 261, 545};
    tools.DrawWhiteBox(dc, &white);
    tools.DrawHeaderPanel(dc, &imagePanel);
    tools.DrawHeaderPanel(dc, &filePanel);
    tools.DrawPictureFrame(dc, CPoint(32, 47));
    return TRUE;
}

void CMovieItemDialog::OnLButtonDown(UINT flags, CPoint point)
{
    // The panel drags the program's main window.
    CWnd* parent = GetParent();
    CWnd* top = parent ? parent->GetParent() : nullptr;
    // A press reported on the caption makes Windows start its move loop. Posting it lets this
    // handler finish first.
    if (top) top->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CDialog::OnLButtonDown(flags, point);
}

BOOL CMovieItemDialog::PreTranslateMessage(MSG* msg)
{
    // TRUE swallows the key, so Enter, Escape and Space reach neither the controls nor the
    // dialog's default handling.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE))
        return TRUE;
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT)) {
        // The editor passes the arrows on to the movie edit dialog, where they step the movie.
        if (CWnd* parent = m_pParent ? m_pParent : GetParent())
            parent->SendMessage(msg->message, msg->wParam, msg->lParam);
    }
    return CDialog::PreTranslateMessage(msg);
}
