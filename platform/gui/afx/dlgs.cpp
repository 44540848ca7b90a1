// The MFC common dialog classes.
#include <algorithm>

#include "platform/gui/afx/afx_internal.h"
#include "platform/gui/afx/afxdlgs.h"

// Wraps the system's file, colour and font dialogs. Each constructor fills the structure that the
// system call reads, and DoModal adds the owner window, runs the call and turns its result into
// IDOK or IDCANCEL. The structures point into members of the same object, so the object must stay
// alive and in place while a dialog runs. After a file dialog, the getters take names and folders
// out of the path buffer that the system wrote. The owner is looked up in DoModal, not in the
// constructor, so it is the main window of that moment when no parent was given.
HWND CCommonDialog::OwnerWindow() const {
    if (m_pParentWnd) return SafeHwnd(m_pParentWnd);
    CWnd* main = AfxGetMainWnd();
    return main ? SafeHwnd(main) : nullptr;
}

// ---- CFileDialog ---------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
    m_ofn.lStructSize = sizeof(m_ofn);
    // The hook flag is forced on whatever the caller passes, since OnFileNameOK is reached through
    // HookProc.
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
    m_fileBuffer.assign(MAX_PATH, L'\0');
    if (lpszFileName) {
        std::wstring name = lpszFileName;
        // Copies at most MAX_PATH - 1 characters, so the last element keeps its zero and an
        // overlong name is cut but still terminated.
        std::copy_n(name.begin(), std::min<size_t>(name.size(), MAX_PATH - 1), m_fileBuffer.begin());
    }
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = MAX_PATH;
    if (lpszDefExt) {
        // The structure stores just a pointer, so the extension is copied into a member that lives
        // as long as the dialog object.
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt.GetString();
    }
    if (lpszFilter) {
        // "|" separates descriptions and patterns; the list ends with a double separator.
        for (const wchar_t* p = lpszFilter; *p; ++p) m_filter.push_back(*p == L'|' ? L'\0' : *p);
        // Two zeros are added whether or not the caller ended the list with bars: "Text|*.txt"
        // becomes Text, 0, *.txt, 0, 0. Without them the system would read past the end of the
        // vector.
        m_filter.push_back(L'\0');
        m_filter.push_back(L'\0');
        m_ofn.lpstrFilter = m_filter.data();
    }
    m_ofn.lpfnHook = &CFileDialog::HookProc;
    // Carries this object to the static HookProc, which has no other way to find it.
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
}

// Lets OnFileNameOK veto the OK button. A nonzero answer from it is stored as the dialog's message
// result and 1 is returned, which keeps the dialog open. Other messages and notifications return 0
// and get the default handling.
UINT_PTR CFileDialog::HookProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
    if (msg != WM_NOTIFY) return 0;
    auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
    if (n->hdr.code != CDN_FILEOK || !n->lpOFN) return 0;
    auto* self = reinterpret_cast<CFileDialog*>(n->lpOFN->lCustData);
    if (!self || !self->OnFileNameOK()) return 0;
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1);
    return 1;
}

// FALSE accepts the chosen name. An override returns nonzero to refuse it and keep the dialog
// open.
BOOL CFileDialog::OnFileNameOK() { return FALSE; }

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = OwnerWindow();
    BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    // A failed call and a cancelled dialog both come back as IDCANCEL.
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    // With several files the buffer starts with the folder; the single form is one path.
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const {
    std::wstring p = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
    return CString(p.substr(p.find_last_of(L'\\') == std::wstring::npos ? 0 : p.find_last_of(L'\\') + 1).c_str());
}

CString CFileDialog::GetFileExt() const {
    std::wstring n = GetFileName().GetString();
    // The last dot counts: "a.tar.gz" gives "gz" here and "a.tar" in GetFileTitle. A name without
    // a dot has an empty extension.
    size_t dot = n.rfind(L'.');
    return CString(dot == std::wstring::npos ? L"" : n.substr(dot + 1).c_str());
}

CString CFileDialog::GetFileTitle() const {
    std::wstring n = GetFileName().GetString();
    size_t dot = n.rfind(L'.');
    return CString(dot == std::wstring::npos ? n.c_str() : n.substr(0, dot).c_str());
}

CString CFileDialog::GetFolderPath() const {
    std::wstring p = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
    // With several files chosen the system puts a zero between the folder and the first name, so
    // the character before nFileOffset is a zero. With one file it is the backslash of the path.
    bool multi = m_ofn.nFileOffset > 0 && m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == L'\0';
    if (multi) return CString(p.c_str());
    size_t slash = p.find_last_of(L'\\');
    return CString(slash == std::wstring::npos ? L"" : p.substr(0, slash).c_str());
}

POSITION CFileDialog::GetStartPosition() const {
    // The position is the address of the buffer itself, which GetNextPathName recognises as the
    // start. An empty buffer gives null, so a loop over the files does not begin.
    return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

// Returns the file at pos and moves pos on, or sets it to null after the last one. For "C:\pics",
// 0, "a.bmp", 0, "b.bmp", 0, 0 the offset is 8: the first call returns C:\pics\a.bmp and leaves
// pos at index 14, the second returns C:\pics\b.bmp and finds the closing zero.
CString CFileDialog::GetNextPathName(POSITION& pos) const {
    auto* at = reinterpret_cast<const wchar_t*>(pos);
    if (!at) return CString();
    const wchar_t* buffer = m_ofn.lpstrFile;
    bool multi = m_ofn.nFileOffset > 0 && buffer[m_ofn.nFileOffset - 1] == L'\0';
    if (!multi) {
        pos = nullptr;
        return CString(buffer);
    }
    if (at == buffer) at = buffer + m_ofn.nFileOffset;  // the first name after the folder
    std::wstring folder = buffer;
    std::wstring name = at;
    const wchar_t* next = at + name.size() + 1;
    pos = *next ? reinterpret_cast<POSITION>(const_cast<wchar_t*>(next)) : nullptr;
    // A root folder such as "C:\" already ends in a backslash and must not get a second one.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return CString((folder + name).c_str());
}

// ---- CColorDialog, CFontDialog -----------------------------------------------------------

COLORREF* CColorDialog::GetSavedCustomColors() {
    // One array serves the whole process, so custom colours set in one dialog are there in the
    // next.
    static COLORREF colors[16] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
    return colors;
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
    m_cc.lStructSize = sizeof(m_cc);
    m_cc.rgbResult = clrInit;
    // Black has the value 0, so a black clrInit does not set CC_RGBINIT.
    m_cc.Flags = dwFlags | (clrInit ? CC_RGBINIT : 0);
    m_cc.lpCustColors = GetSavedCustomColors();
}

INT_PTR CColorDialog::DoModal() {
    m_cc.hwndOwner = OwnerWindow();
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

CFontDialog::CFontDialog(LPLOGFONTW lplfInitial, DWORD dwFlags, CDC*, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
    m_cf.lStructSize = sizeof(m_cf);
    m_cf.Flags = dwFlags | (lplfInitial ? CF_INITTOLOGFONTSTRUCT : 0);
    // Works on a copy, so the user's choice lands in m_lf and the caller's structure is not
    // written to.
    if (lplfInitial) m_lf = *lplfInitial;
    m_cf.lpLogFont = &m_lf;
}

INT_PTR CFontDialog::DoModal() {
    m_cf.hwndOwner = OwnerWindow();
    return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}
