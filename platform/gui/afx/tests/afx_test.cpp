// The class layer driven through real windows: message maps and reflection, CDialog with
// data exchange under injected keys and clicks, nested modal dialogs, message boxes,
// CWinApp with its profile, and the GDI wrappers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/afx/tests/test_ids.h"
#include "platform/gui/user/test_input.h"
#include "platform/registry/registry.h"

using namespace plat::gui;

namespace {

void Key(UINT vk) {
    InputKey(vk, true);
    InputKey(vk, false);
}
void ClickItem(HWND dlg, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    InputMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    InputMouseButton(MouseButton::Left, true);
    InputMouseButton(MouseButton::Left, false);
}
void TypeChars(const wchar_t* text) {
    for (; *text; ++text) InputChar(*text);
}

// ---- Dialog with data exchange ---------------------------------------------------------------

class CFormDlg : public CDialog {
public:
    CFormDlg(CWnd* parent = nullptr) : CDialog(IDD_AFX_FORM, parent) {}
    CString m_name;
    int m_count = 0;
    int m_check = 0;
    int m_radio = 0;
    int m_combo = 0;
    int m_list = -1;
    std::vector<int> events;  // notification codes seen, by meaning below
    std::vector<UINT> drawn;  // control ids drawn through reflection
    std::function<void(CFormDlg*)> onInit;
    std::function<void(CFormDlg*)> onOpen;
    int changes = 0, selchanges = 0, lbsel = 0;

    BOOL OnInitDialog() override {
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_AFX_COMBO));
        combo->AddString(L"Auto");
        combo->AddString(L"2x");
        combo->AddString(L"4x");
        SendDlgItemMessage(IDC_AFX_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one"));
        SendDlgItemMessage(IDC_AFX_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"two"));
        CDialog::OnInitDialog();
        if (onInit) onInit(this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_AFX_NAME, m_name);
        DDX_Text(pDX, IDC_AFX_COUNT, m_count);
        DDX_Check(pDX, IDC_AFX_CHECK, m_check);
        DDX_Radio(pDX, IDC_AFX_RADIO1, m_radio);
        DDX_CBIndex(pDX, IDC_AFX_COMBO, m_combo);
        DDX_LBIndex(pDX, IDC_AFX_LIST, m_list);
    }
    void OnNameChange() { ++changes; }
    void OnNotesChange() { ++changes; }
    void OnComboSel() { ++selchanges; }
    void OnListSel() { ++lbsel; }
    void OnOpen() {
        if (onOpen) onOpen(this);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFormDlg, CDialog)
    ON_EN_CHANGE(IDC_AFX_NAME, &CFormDlg::OnNameChange)
    ON_EN_CHANGE(IDC_AFX_NOTES, &CFormDlg::OnNotesChange)
    ON_CBN_SELCHANGE(IDC_AFX_COMBO, &CFormDlg::OnComboSel)
    ON_LBN_SELCHANGE(IDC_AFX_LIST, &CFormDlg::OnListSel)
    ON_BN_CLICKED(IDC_AFX_OPEN, &CFormDlg::OnOpen)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetModalIdleBound(3000);
        ClearMessageBoxLog();
    }
};

TEST_F(DialogTest, DataExchangeRoundTripThroughTypedKeysAndClicks) {
    CFormDlg dlg;
    dlg.m_name = L"MY_DVD";
    dlg.m_count = 3;
    dlg.m_check = 0;
    dlg.m_radio = 2;
    dlg.m_combo = 1;
    CString shownName;
    int shownRadio = -1;
    RunWhenIdle([&] {
        // Values went in on OnInitDialog.
        dlg.GetDlgItemText(IDC_AFX_NAME, shownName);
        shownRadio = dlg.GetCheckedRadioButton(IDC_AFX_RADIO1, IDC_AFX_RADIO3);
        // The first tab stop has the focus: replace the name.
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_AFX_NAME);
        SendMessageW(GetFocus(), EM_SETSEL, 0, -1);
        TypeChars(L"DISC2");
        Key(VK_TAB);
        SendMessageW(GetFocus(), EM_SETSEL, 0, -1);
        TypeChars(L"42");
        ClickItem(dlg.m_hWnd, IDC_AFX_CHECK);
        ClickItem(dlg.m_hWnd, IDC_AFX_RADIO2);
    });
    RunWhenIdle([&] {
        dlg.GetDlgItem(IDC_AFX_COMBO)->SetFocus();
        Key(VK_DOWN);
    });
    RunWhenIdle([&] { Key(VK_RETURN); });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shownName, CString(L"MY_DVD"));
    EXPECT_EQ(shownRadio, IDC_AFX_RADIO3);
    EXPECT_EQ(dlg.m_name, CString(L"DISC2"));
    EXPECT_EQ(dlg.m_count, 42);
    EXPECT_EQ(dlg.m_check, 1);
    EXPECT_EQ(dlg.m_radio, 1);
    EXPECT_EQ(dlg.m_combo, 2);
    EXPECT_EQ(dlg.m_list, -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

}  // namespace
