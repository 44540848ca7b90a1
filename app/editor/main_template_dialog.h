// CMainTemplateDialog: the editor's template pane. It shows the templates of one template list
// (0 the menu templates, 1 and 2 the music templates) as a grid of 80 x 60 thumbnails with
// their names, and owns the root template through which the whole editor asks for the
// selected template, its pattern and every template value. A template the user picks becomes
// the root template's selected one, starts with its first pattern and is reported to the
// parent with "Change Menu Template". A list without templates (or none after the templates
// failed to load) shows empty and selects nothing.
#pragma once

#include "app/model/model_owner.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CRootTemplate;
class CTemplate;
class CTemplateManager;

class CMainTemplateDialog : public CDialog {
public:
    explicit CMainTemplateDialog(CWnd* pParent = nullptr);
    ~CMainTemplateDialog() override;

    // Stores the parent and creates the pane under it.
    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Shows list 0 and selects its first template (called once after creation and placing).
    void SelectFirstTemplate();
    // Shows another template list (0, 1 or 2); nothing is selected afterwards.
    void SwitchList(int list);
    // Selects the item of the template with Index `templateIndex` (the first item when the list
    // lacks it or the template has fewer than `patternIndex` patterns).
    void ShowTemplate(int templateIndex, int patternIndex);
    // Bracket the application of a template of another list to a new object.
    void BeginTemporaryList(int list);
    void EndTemporaryList();
    // The Index of the first selected item's template; 0 when none is selected.
    int GetSelectedTemplateId();

    CListCtrl m_list;
    CImageList* m_pImageList = nullptr;
    CRootTemplate* m_pRootTemplate = nullptr;
    int m_nNotifyParam = 0;
    CTemplateManager* m_pCurList = nullptr;
    int m_nSavedTemplateIndex = 0;
    CTemplateManager* m_pSavedList = nullptr;
    int m_nSavedKind = 0;
    int m_bNotify = 0;
    int m_nItemTextHeight = 0;
    CWnd* m_pParent = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void FillList();
    void PrepareListView();
    void AddTemplateItems();
    // Makes the template at position `index` start with its first pattern.
    void SelectTemplateAt(int index);
    CTemplate* TemplateOfItem(int item) const;

    void OnLvnItemchangedList(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnEraseBkgnd(CDC* pDC);

    // What the root template tells goes to the project's owner (the program's message box
    // without one); its fallback font is the pane's dialog font.
    class CTemplateOwner : public IModelOwner {
    public:
        explicit CTemplateOwner(CMainTemplateDialog* pane) : m_pPane(pane) {}
        int ShowMessage(const CString& text, UINT type, ModelMessageBox box) override;
        BOOL GetFont(LOGFONTW& font) override;

    private:
        CMainTemplateDialog* m_pPane;
    };
    CTemplateOwner m_owner{this};

    DECLARE_MESSAGE_MAP()
};
