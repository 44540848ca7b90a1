/*
 * Asks for one of two choices with controls made in code rather than taken from a template.
 * OnCreate makes them empty, and OnInitDialog then places them, sets fonts and texts, and joins
 * the two owner-drawn buttons into one group. The group holds the selection, and
 * IsWriteExistingChosen reads it from the button itself, so no separate copy has to be kept in
 * step.
 */
#include "app/dialogs/confirm_build_dlg.h"

#include "app/resources/dialogs_ids.h"
#include "platform/gui/user/accessible.h"

namespace {

constexpr UINT kIdMessage = 10;
constexpr UINT kIdWriteExistingLabel = 11;
constexpr UINT kIdCreateNewLabel = 12;
constexpr UINT kIdWriteExisting = 20;
constexpr UINT kIdCreateNew = 21;

// A string that cannot be loaded gives an empty text, so the label stays blank.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CConfirmBuildDlg, CAllPurposeDlg)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CConfirmBuildDlg::CConfirmBuildDlg() : CAllPurposeDlg(nullptr) {}

CConfirmBuildDlg::~CConfirmBuildDlg() = default;

BOOL CConfirmBuildDlg::IsWriteExistingChosen() const { return m_btnWriteExisting.IsSelected(); }

int CConfirmBuildDlg::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // Returning -1 makes the window creation fail, so no controls are made on a base that did not
    // come up.
    if (CAllPurposeDlg::OnCreate(lpCreateStruct) == -1) return -1;
    // The controls start with no size; OnInitDialog gives them their real places.
    const CRect none(0, 0, 0, 0);
    // Owner-drawn from the start: the window layer's creation does not pass through
    // PreSubclassWindow.
    m_btnWriteExisting.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, kIdWriteExisting);
    m_btnCreateNew.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, kIdCreateNew);
    m_stcMessage.Create(L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, none, this, kIdMessage);
    m_stcWriteExisting.Create(L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, none, this, kIdWriteExistingLabel);
    m_stcCreateNew.Create(L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, none, this, kIdCreateNewLabel);
    return 0;
}

BOOL CConfirmBuildDlg::OnInitDialog()
{
    MoveWindow(0, 0, kWidth, kHeight);
    CAllPurposeDlg::OnInitDialog();

    // The order of adding sets the index in the group: 0 writes the existing image, 1 creates a
    // new one. SelectButton(1) below depends on it.
    m_grpChoice.AddButton(&m_btnWriteExisting, 15546, 15547, 0, 0, 0, 0, 0, 15545);
    m_grpChoice.AddButton(&m_btnCreateNew, 15546, 15547, 0, 0, 0, 0, 0, 15545);
    m_stcMessage.MoveWindow(70, 54, 230, 17);
    m_btnWriteExisting.MoveWindow(50, 101, 14, 14);
    m_stcWriteExisting.MoveWindow(74, 101, 230, 17);
    m_btnCreateNew.MoveWindow(50, 125, 14, 14);
    m_stcCreateNew.MoveWindow(74, 125, 230, 17);

    // The labels: the dialog's font at 9 points.
    LOGFONTW lf{};
    // Without a dialog font the structure stays zeroed and the system picks a default face.
    if (CFont* font = GetFont()) font->GetLogFont(&lf);
    // CreatePointFontIndirect takes the height in tenths of a point, so 90 means 9 points.
    lf.lfHeight = 90;
    // The member owns the font because the labels go on using its handle after this method
    // returns; a local font would be deleted too early.
    m_fontLabel.Attach(::CreatePointFontIndirectW(&lf, nullptr));
    CColorStatic* labels[] = {&m_stcMessage, &m_stcWriteExisting, &m_stcCreateNew};
    for (CColorStatic* label : labels) {
        label->SetFont(&m_fontLabel);
        label->SetDrawTextFormat(DT_SINGLELINE | DT_VCENTER);
        label->SetBkColor(GetBkColor());
        label->SetTextColor(RGB(0, 0, 0));
    }
    m_stcMessage.SetText(LoadText(IDS_CONFIRM_BUILD_MESSAGE));
    m_stcWriteExisting.SetText(LoadText(IDS_CONFIRM_BUILD_WRITE_EXISTING));
    m_stcCreateNew.SetText(LoadText(IDS_CONFIRM_BUILD_CREATE_NEW));
    // The choices are drawn apart from their labels: each is named by its label.
    plat::gui::SetWindowAccessibleName(m_btnWriteExisting.m_hWnd, LoadText(IDS_CONFIRM_BUILD_WRITE_EXISTING).GetString());
    plat::gui::SetWindowAccessibleName(m_btnCreateNew.m_hWnd, LoadText(IDS_CONFIRM_BUILD_CREATE_NEW).GetString());

    m_grpChoice.SelectButton(1);
    ::MessageBeep(MB_ICONEXCLAMATION);
    return TRUE;
}

BOOL CConfirmBuildDlg::OnEraseBkgnd(CDC* pDC)
{
    // The base paints first, as it would otherwise cover the icon. If the picture cannot be
    // loaded, the base background stands alone.
    CAllPurposeDlg::OnEraseBkgnd(pDC);
    CBitmap icon;
    if (icon.LoadBitmap(IDB_EXCLAMATION)) {
        CDC mem;
        if (mem.CreateCompatibleDC(pDC)) {
            CBitmap* old = mem.SelectObject(&icon);
            pDC->BitBlt(29, 47, 30, 29, &mem, 0, 0, SRCCOPY);
            mem.SelectObject(old);
        }
    }
    return TRUE;
}
