// CDialog over the dialog manager, and dialog data exchange.
#include <cerrno>
#include <cwchar>
#include <limits>
#include <type_traits>

#include "platform/gui/afx/afx_internal.h"
#include "platform/gui/mfc/ctrl_internal.h"
#include "platform/resources/resources.h"

namespace {
// The dialog procedure of every CDialog: the object's message map handles everything
// through AfxWndProc, so the dialog manager's defaults apply to the rest.
INT_PTR AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
    m_nIDHelp = nIDTemplate;
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
    if (lpszTemplateName && !IS_INTRESOURCE(lpszTemplateName)) {
        m_templateName = lpszTemplateName;
        m_lpszTemplateName = m_templateName.c_str();
    } else {
        m_lpszTemplateName = lpszTemplateName;
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    }
}

CDialog::~CDialog() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

HWND CDialog::CreateFromTemplate(CWnd* pParentWnd) {
    if (m_hWnd || !m_lpszTemplateName) return nullptr;
    HWND parent = SafeHwnd(pParentWnd);
    if (!parent) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) parent = SafeHwnd(main);
    }
    CWnd* previous = plat::afx::BeginHookWindowCreate(this);
    HWND hwnd = ::CreateDialogParamW(AfxGetResourceHandle(), m_lpszTemplateName, parent, &AfxDlgProc, 0);
    plat::afx::EndHookWindowCreate(this, previous);
    return hwnd;
}

INT_PTR CDialog::DoModal() {
    // A modal dialog without a parent is owned, as the framework does it, by the window of
    // the program that was active last: a box raised while a dialog of the main window is up
    // belongs to that dialog, which it disables and gives the focus back to.
    CWnd* parent = m_pParentWnd;
    CWnd* main = AfxGetMainWnd();
    if (!parent && main && main != this && main->m_hWnd) {
        HWND top = main->m_hWnd;
        while (::GetWindowLongW(top, GWL_STYLE) & WS_CHILD) {
            HWND up = ::GetParent(top);
            if (!up) break;
            top = up;
        }
        parent = CWnd::FromHandle(::GetLastActivePopup(top));
    }
    HWND dlg = CreateFromTemplate(parent);
    if (!dlg) return -1;
    HWND owner = ::GetWindow(dlg, GW_OWNER);
    const std::vector<HWND> disabled = plat::gui::detail::DisableModalOwners(dlg);
    INT_PTR result = plat::gui::detail::RunModalLoop(dlg, [dlg](MSG* msg) { return AfxPreTranslateTree(dlg, msg) != FALSE; });
    plat::gui::detail::EnableModalOwners(disabled);
    if (::IsWindow(dlg)) {
        if (owner && ::IsWindow(owner) && ::GetActiveWindow() == dlg) ::SetActiveWindow(owner);
        ::DestroyWindow(dlg);
    }
    m_nModalResult = result;
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDHelp = nIDTemplate;
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    return Create(m_lpszTemplateName, pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
    if (lpszTemplateName != m_lpszTemplateName) {
        if (lpszTemplateName && !IS_INTRESOURCE(lpszTemplateName)) {
            m_templateName = lpszTemplateName;
            m_lpszTemplateName = m_templateName.c_str();
        } else {
            m_lpszTemplateName = lpszTemplateName;
        }
    }
    if (pParentWnd) m_pParentWnd = pParentWnd;
    return CreateFromTemplate(m_pParentWnd) != nullptr;
}

void CDialog::EndDialog(int nResult) {
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    RECT before{};
    ::GetWindowRect(m_hWnd, &before);
    const DWORD styleBefore = GetStyle();
    const LRESULT result = OnInitDialog();
    // As the framework does: a top-level dialog that is not shown yet and that OnInitDialog
    // did not move is centred on its owner, or on the screen without one, wherever its
    // template placed it.
    if (m_hWnd && ::IsWindow(m_hWnd) && !(styleBefore & (WS_CHILD | WS_VISIBLE)) &&
        !(GetStyle() & (WS_CHILD | WS_VISIBLE))) {
        RECT after{};
        ::GetWindowRect(m_hWnd, &after);
        if (::EqualRect(&before, &after)) CenterWindow();
    }
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) return ::IsDialogMessageW(m_hWnd, pMsg);
    return FALSE;
}

// ---- Data exchange ---------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(SafeHwnd(m_pDlgWnd), nIDC);
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    if (!h) m_bFailed = TRUE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        // The dialog may get its activation back (and with it the focus it had before a
        // validation message box) after this returns: ask again once that is done.
        if (HWND dlg = SafeHwnd(m_pDlgWnd))
            ::PostMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hWndLastControl), TRUE);
        if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    m_bFailed = TRUE;
}

namespace {
CString TextOf(HWND h) {
    int n = ::GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(h, buf.data(), n + 1);
    buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return CString(buf);
}

// Parses the whole text as a number ("%d" style: blanks around, an optional sign).
template <class T>
bool ParseNumber(const CString& text, T& value) {
    const wchar_t* s = text.GetString();
    wchar_t* end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        double v = std::wcstod(s, &end);
        if (end == s) return false;
        value = static_cast<T>(v);
    } else if constexpr (std::is_signed_v<T>) {
        long long v = std::wcstoll(s, &end, 10);
        if (end == s || errno == ERANGE || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return false;
        value = static_cast<T>(v);
    } else {
        while (*s == L' ' || *s == L'\t') ++s;
        if (*s == L'-') return false;
        unsigned long long v = std::wcstoull(s, &end, 10);
        if (end == s || errno == ERANGE || v > std::numeric_limits<T>::max()) return false;
        value = static_cast<T>(v);
    }
    while (*end == L' ' || *end == L'\t') ++end;
    return *end == 0;
}

template <class T>
void TextNumber(CDataExchange* pDX, int nIDC, T& value, const wchar_t* prompt) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        T v{};
        if (!ParseNumber(TextOf(h), v)) {
            AfxMessageBox(prompt, MB_ICONEXCLAMATION);
            pDX->Fail();
            return;
        }
        value = v;
    } else {
        wchar_t s[64];
        if constexpr (std::is_floating_point_v<T>)
            std::swprintf(s, 64, L"%.15g", static_cast<double>(value));
        else if constexpr (std::is_signed_v<T>)
            std::swprintf(s, 64, L"%lld", static_cast<long long>(value));
        else
            std::swprintf(s, 64, L"%llu", static_cast<unsigned long long>(value));
        ::SetWindowTextW(h, s);
    }
}
}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (pDX->m_bFailed || rControl.m_hWnd) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h && !rControl.SubclassWindow(h)) pDX->m_bFailed = TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        value = TextOf(h);
    else
        ::SetWindowTextW(h, value);
}

// The prompts speak the language of the process's interface.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    TextNumber(pDX, nIDC, value, plat::res::UiText(L"整数を入力してください。", L"Please enter an integer."));
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    TextNumber(pDX, nIDC, value, plat::res::UiText(L"正の整数を入力してください。", L"Please enter a positive integer."));
}
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    TextNumber(pDX, nIDC, value, plat::res::UiText(L"整数を入力してください。", L"Please enter an integer."));
}
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    TextNumber(pDX, nIDC, value, plat::res::UiText(L"数値を入力してください。", L"Please enter a number."));
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND first = pDX->PrepareCtrl(nIDC);
    if (!first) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (h != first && (::GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
        if (!(::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = TextOf(h);
    } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
               CB_ERR) {
        ::SetWindowTextW(h, value);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        int sel = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
        value.Empty();
        if (sel != LB_ERR) {
            int n = static_cast<int>(::SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0));
            std::wstring buf(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
            ::SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf.data()));
            value = buf.c_str();
        }
    } else {
        ::SendMessageW(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bFailed) return;
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString s;
            s.Format(plat::res::UiText(L"%d 文字以内で入力してください。", L"Enter no more than %d characters."), nChars);
            AfxMessageBox(s.GetString(), MB_ICONEXCLAMATION);
            pDX->Fail();
        }
    } else if (pDX->m_hWndLastControl && pDX->m_bEditLastControl) {
        ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate) return;
    if (value < minVal || value > maxVal) {
        CString s;
        s.Format(plat::res::UiText(L"%d から %d までの整数を入力してください。", L"Enter an integer between %d and %d."),
                 minVal, maxVal);
        AfxMessageBox(s.GetString(), MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
