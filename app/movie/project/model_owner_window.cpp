/*
 * Turns the calls a disc model makes on its owner into messages to one window, message boxes and
 * steps of a progress window. The notices all pass through Send, which drops them when there is no
 * live window, so a model can also work without one. ReadProjectSettings stands apart and gathers
 * the user's settings into one value.
 */
#include "app/movie/project/model_owner_window.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/frame/sys_settings.h"
#include "platform/gui/afx/afxwin.h"

int CModelOwnerWindow::ShowMessage(const CString& text, UINT type, ModelMessageBox box) {
    if (box == MODEL_MESSAGE_LIBRARY) return AfxMessageBox(text.GetString(), type);
    return ShowMessageDlg(text.GetString(), type);
}

void CModelOwnerWindow::ShowProgress(LPCWSTR text, int percent) {
    // A progress object whose window does not exist at the moment is passed over.
    if (!m_pProgress || !m_pProgress->m_hWnd) return;
    m_pProgress->SetCaption(text ? text : L"", FALSE);
    m_pProgress->StepAndPump(percent);
}

void CModelOwnerWindow::Send(UINT message, WPARAM w, LPARAM l) const {
    // Sent, not posted, so the window has handled the notice before the model continues.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::SendMessageW(m_hWnd, message, w, l);
}

void CModelOwnerWindow::OnProjectCreated(CDVDItem* titleRoot) {
    Send(UWM_ADD_ITEM_TO_MENU, 0, reinterpret_cast<LPARAM>(titleRoot));
}

void CModelOwnerWindow::OnEstimateChanged() { Send(UWM_RECALCULATE_USED_RATIO, 0, 0); }

void CModelOwnerWindow::OnItemLoaded(CDVDMenu* parentPage, CDVDItem* item) {
    Send(UWM_LOAD, reinterpret_cast<WPARAM>(parentPage), reinterpret_cast<LPARAM>(item));
}

void CModelOwnerWindow::OnTemplateRead(CDVDMenu* page, BOOL withPattern) {
    Send(UWM_SELECT_TEMPLATE, reinterpret_cast<WPARAM>(page), withPattern ? 1 : 0);
}

void CModelOwnerWindow::OnTemplateWanted(CDVDMenu*) { Send(UWM_CHANGE_MENU_TEMPLATE, 0, 0); }

BOOL CModelOwnerWindow::GetFont(LOGFONTW& font) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return FALSE;
    HFONT handle = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    // A null handle means the window uses the system font; the caller then gets FALSE and keeps
    // its own LOGFONTW.
    return handle && ::GetObjectW(handle, sizeof font, &font) ? TRUE : FALSE;
}

CProjectSettings ReadProjectSettings() {
    CProjectSettings s;
    CSysSettings* settings = CSysSettings::GetInstance();
    // Without a settings object the caller gets default-constructed settings and no error.
    if (!settings) return s;
    s.tvStandard = settings->m_tvStandard;
    s.languageType = settings->GetLanguageType();
    s.secretKeys = settings->m_strSecretKeys;
    s.workFolder = settings->GetWorkFolder();
    s.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
    return s;
}
