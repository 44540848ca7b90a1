// The program's side of the disc model's owner interface, for the window that owns a project,
// and the settings a project is made or loaded with.
//
// CModelOwnerWindow hands each notice of the model to its window as the registered message the
// program's windows handle, with the parameters that message carries: a new project as
// "Add Item To Menu" (0, title root), a new estimate as "Recalculate used ratio", an item read
// from a project file as "Load" (first page of the page it stands on, item), a page's template
// choice as "Select Template" (page, 1 with its pattern, 0 without) and a page drawn without a
// picture as "Change Menu Template". The model's messages are shown in the program's message
// box or the class library's, as the model asks; the window's font answers the font question;
// progress steps move the progress window set for them.
//
// Both live here, in the first folder above the model that also sees the settings and the
// dialogs, so that every window folder above can use them.
#pragma once

#include "app/model/item.h"
#include "platform/base/types.h"

class CProgressDlg;

class CModelOwnerWindow : public IModelOwner {
public:
    explicit CModelOwnerWindow(HWND window = nullptr) : m_hWnd(window) {}

    void SetWindow(HWND window) { m_hWnd = window; }
    HWND GetWindow() const { return m_hWnd; }
    // The progress window that shows saving and loading (none: progress goes nowhere).
    void SetProgressWindow(CProgressDlg* progress) { m_pProgress = progress; }

    int ShowMessage(const CString& text, UINT type, ModelMessageBox box) override;
    void ShowProgress(LPCWSTR text, int percent) override;
    void OnProjectCreated(CDVDItem* titleRoot) override;
    void OnEstimateChanged() override;
    void OnItemLoaded(CDVDMenu* parentPage, CDVDItem* item) override;
    void OnTemplateRead(CDVDMenu* page, BOOL withPattern) override;
    void OnTemplateWanted(CDVDMenu* page) override;
    BOOL GetFont(LOGFONTW& font) override;

private:
    // Sends to the window while it exists.
    void Send(UINT message, WPARAM w, LPARAM l) const;

    HWND m_hWnd = nullptr;
    CProgressDlg* m_pProgress = nullptr;
};

// The project settings as the user's settings hold them now: the TV standard, the language
// type, the secret key sequence, the work folder (made or asked for when missing) and the
// authoring library's work folder. Read once where a project is made or loaded, and where the
// user switches the TV system, and handed to the item manager.
CProjectSettings ReadProjectSettings();
