/*
 * Runs a start page whose buttons are driven by one table: control ids, place, skin images and the
 * message for the parent. Create leads to OnInitDialog, which binds the controls and dresses the
 * buttons from the skin sheet, so the sheet should be loaded by then. A click goes through
 * OnButton, which finds the table row and sends its message to the parent. The erase handler
 * paints the background, group lines and headings off screen and copies them in one go.
 */
#include "app/dialogs/wizard_main_dlg.h"

#include "app/base/registered_messages.h"
#include "app/resources/dialogs_ids.h"
#include "app/ui/skin_sheet.h"

// A row's index is also its button's index in m_buttons. The message is held by address and read
// when it is sent, so a value assigned after this table was built still counts. A y of -1 leaves
// the button where the dialog template put it.
const CWizardMainDlg::ButtonRow CWizardMainDlg::kButtons[7] = {
    {IDC_WIZ_NEW_TITLE, IDC_WIZ_TEXT_NEW, 67, 204, 206, &UWM_WIZARD_NEW_TITLE, 0},
    {IDC_WIZ_OPEN_TITLE, IDC_WIZ_TEXT_OPEN, 138, 200, 202, &UWM_WIZARD_OPEN_TITLE, 0},
    {IDC_WIZ_EZ_MOVIE, IDC_WIZ_TEXT_MOVIE, 264, 216, 218, &UWM_EZWIZARD_MOVIE, 0},
    {IDC_WIZ_EZ_MUSIC, IDC_WIZ_TEXT_MUSIC, 335, 212, 214, &UWM_EZWIZARD_MUSIC, 1},
    {IDC_WIZ_EZ_PICTURE, IDC_WIZ_TEXT_PICTURE, 406, 208, 210, &UWM_EZWIZARD_PICTURE, 1},
    {IDC_WIZ_CAPTURE, IDC_WIZ_TEXT_CAPTURE, 532, 224, 226, &UWM_WIZARD_CAPTURE, 1},
    {IDC_WIZ_DVCAP, IDC_WIZ_TEXT_DVCAP, -1, 220, 222, &UWM_EZWIZARD_DVCAP, 1},
};

namespace {

const UINT kStaticIds[11] = {IDC_WIZ_TEXT_EXTRA, IDC_WIZ_TEXT_OPEN,    IDC_WIZ_TEXT_NEW,    IDC_WIZ_TEXT_PICTURE,
                             IDC_WIZ_TEXT_MUSIC, IDC_WIZ_TEXT_MOVIE,   IDC_WIZ_TEXT_DVCAP,  IDC_WIZ_TEXT_CAPTURE,
                             IDC_WIZ_TEXT_EXTRA1, IDC_WIZ_TEXT_EXTRA2, IDC_WIZ_TEXT_EXTRA3};

// The three groups: vertical line from top to bottom at x 360, horizontal line at y from
// x 360 to 990, heading at (370, top).
struct Group {
    int top, bottom, rule;
    UINT heading;
};
// A heading starts at top and is 20 pixels high, so it ends just above its rule: 35 + 20 = 55
// against 56 in the first group.
const Group kGroups[3] = {{35, 195, 56, IDS_WIZ_HEADING_REGULAR},
                          {231, 463, 253, IDS_WIZ_HEADING_WIZARD},
                          {498, 589, 521, IDS_WIZ_HEADING_UTILITY}};

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

}  // namespace

// The range handler covers only ids from the first to the last one given, so a new button needs an
// id between them to reach OnButton.
BEGIN_MESSAGE_MAP(CWizardMainDlg, CDialog)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_WIZ_EZ_PICTURE, IDC_WIZ_CAPTURE, &CWizardMainDlg::OnButton)
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CWizardMainDlg::CWizardMainDlg() : CDialog(IDD_WIZARD_MAIN, nullptr)
{
    for (int i = 0; i < 3; ++i) m_strHeadings[i] = LoadText(kGroups[i].heading);
    m_fontHeading.CreateFont(20, 0, 0, 0, 600, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                             PROOF_QUALITY, FF_SWISS, L"MS UI Gothic");
}

// Destroying the window here lets it go while the buttons, statics and heading font it uses still
// exist.
CWizardMainDlg::~CWizardMainDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CWizardMainDlg::Create(CWnd* pParent)
{
    m_pParent = pParent;
    return CDialog::Create(IDD_WIZARD_MAIN, pParent);
}

void CWizardMainDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int i = 0; i < 7; ++i) DDX_Control(pDX, kButtons[i].id, m_buttons[i]);
    for (int i = 0; i < 11; ++i) DDX_Control(pDX, kStaticIds[i], m_statics[i]);
}

BOOL CWizardMainDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_buttons to their controls, so it must
    // come before the loop.
    CDialog::OnInitDialog();
    for (int i = 0; i < 7; ++i) {
        const ButtonRow& row = kButtons[i];
        CBmpMaskTopMenuButton& button = m_buttons[i];
        button.SetBitmaps(g_skinSheet.GetImage(row.normalImage), nullptr, g_skinSheet.GetImage(row.pushedImage),
                          nullptr, nullptr, nullptr);
        button.SetMaskBitmapHandle(g_skinSheet.GetImage(kMaskImage));
        // SWP_NOSIZE makes the two zeros meaningless: the button is only moved, to the x the
        // headings use.
        if (row.y >= 0) button.SetWindowPos(nullptr, 370, row.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        CString title, description;
        // The title is the button's own window text, and the description comes from the static
        // control paired with it in the table.
        button.GetWindowText(title);
        GetDlgItemText(row.descriptionId, description);
        button.SetTitle(title);
        button.SetDescription(description);
        button.SetTextColor(RGB(255, 255, 255));
    }
    // The video capture button is not offered: the page shows six buttons.
    GetDlgItem(IDC_WIZ_DVCAP)->ShowWindow(SW_HIDE);
    return TRUE;
}

void CWizardMainDlg::OnButton(UINT id)
{
    for (const ButtonRow& row : kButtons) {
        if (row.id == id) {
            // The message is sent, so the click handler returns only after the parent has dealt
            // with it. Without a parent window the click does nothing.
            if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(*row.message, row.wParam, 0);
            return;
        }
    }
}

// Enter and Escape would otherwise reach the dialog's default OK and Cancel handling, which closes
// the page, and Space would press the focused button. Returning TRUE drops the key before it is
// dispatched, also when a child control has the focus.
BOOL CWizardMainDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CWizardMainDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    // Dragging the page moves the main window (the message carries screen coordinates).
    if (m_pParent && m_pParent->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // Posting lets this handler finish before the parent starts its move loop.
        m_pParent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(nFlags, point);
}

BOOL CWizardMainDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CDC mem;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(pDC) || !canvas.CreateCompatibleBitmap(pDC, client.Width(), client.Height()))
        return TRUE;
    CBitmap* oldCanvas = mem.SelectObject(&canvas);
    mem.FillSolidRect(&client, kBackground);

    // The entry supplies the size and GetImage the bitmap. If either is missing, the plain
    // background colour remains.
    if (const CSkinBitmapSheet::Entry* entry = g_skinSheet.GetEntry(kBackgroundImage)) {
        if (HBITMAP image = g_skinSheet.GetImage(kBackgroundImage)) {
            CDC picture;
            if (picture.CreateCompatibleDC(pDC)) {
                HGDIOBJ old = ::SelectObject(picture.m_hDC, image);
                mem.BitBlt(21, 313, entry->width, entry->height, &picture, 0, 0, SRCCOPY);
                ::SelectObject(picture.m_hDC, old);
            }
        }
    }

    CPen pen(PS_SOLID, 1, kLine);
    CPen* oldPen = mem.SelectObject(&pen);
    for (const Group& group : kGroups) {
        mem.MoveTo(360, group.top);
        // LineTo leaves out its end point, so the first group's vertical line covers y 35 to 194.
        mem.LineTo(360, group.bottom);
        mem.MoveTo(360, group.rule);
        mem.LineTo(990, group.rule);
    }
    // The pen is destroyed before the memory DC, so it has to be selected out first.
    mem.SelectObject(oldPen);

    CFont* oldFont = mem.SelectObject(&m_fontHeading);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(0, 0, 0));
    for (int i = 0; i < 3; ++i) mem.TextOut(370, kGroups[i].top, m_strHeadings[i]);
    mem.SelectObject(oldFont);

    pDC->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(oldCanvas);
    return TRUE;
}
