// The wizard's template pages. CEZWizardSelTheme lets the user pick the menu template (the
// disc's theme) from a list of template icons beside a live preview of the project's first
// menu; CEZWizardMusicTheme does the same with the music templates for the music menu. Both
// offer the frame their templates (IEZTemplateSource), and tell it of a new choice only while
// they are shown.
#pragma once

#include <memory>

#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"

class CDVDItemManager;
class CDVDMenu;
class CEZDisplayWnd;
class CRootTemplate;
class CTemplateManager;

class CEZWizardSelTheme : public CEZWizardSheet, public IEZTemplateSource {
public:
    CEZWizardSelTheme();
    ~CEZWizardSelTheme() override;

    // Fills the list with the templates of the page's kind (loading them on first use) and
    // selects the first; returns the selected template's Index.
    virtual int LoadTemplates();
    // Shows the project's first-played object in the preview.
    virtual void UpdatePreview();
    // "Root Template Changed" to the frame, only while the page is shown.
    virtual void NotifyTemplateChanged();

    // IEZTemplateSource
    CRootTemplate* GetRootTemplate() override;
    void SelectTemplateKind(int kind) override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL CanEnterPage() override { return TRUE; }
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Selects and focuses the list entry at `position`, as a click on it does.
    void SelectEntry(int position);
    // The list position of the template with `index`, or -1.
    int FindEntry(int index) const;

    int GetSelectedIndex() const { return m_nSelectedIndex; }
    BOOL IsActive() const { return m_bActive; }
    CEZDisplayWnd* GetPreview() const { return m_pPreview; }

    CListCtrl m_templateList;

    static constexpr RECT kPreviewRect = {47, 110, 47 + 320, 110 + 240};
    static constexpr RECT kListRect = {397, 68, 397 + 360, 68 + 395};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The registered message of a changed choice.
    virtual UINT ChangeMessage() const;
    // The pattern LoadTemplates selects.
    virtual int PatternToSelect() const { return 0; }
    // Records a leaving in the frame's progress flags.
    virtual void MarkFrameFlags();

    int OnCreate(LPCREATESTRUCT create);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }

    BYTE m_bActive = 0;
    int m_nIconSpacingExtra = 0;
    BOOL m_bColumnMade = FALSE;
    std::unique_ptr<CImageList> m_pTemplateImages;
    std::unique_ptr<CRootTemplate> m_pRootTemplate;
    int m_nMusicKind = 0;
    CTemplateManager* m_pTemplates = nullptr;
    // The Index of the chosen template; -1 until the user chooses, so the first entry is
    // selected.
    int m_nSelectedIndex = -1;
    CDVDItemManager* m_pItemManager = nullptr;
    CEZDisplayWnd* m_pPreview = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CEZWizardMusicTheme : public CEZWizardSelTheme {
public:
    CEZWizardMusicTheme();
    ~CEZWizardMusicTheme() override;

    void UpdatePreview() override;
    BOOL ShowPage(int direction) override;
    // The first music menu on the pages of the project's root title menu, or null.
    CDVDMenu* FindMusicMenu() const;
    CDVDMenu* GetMusicMenu() const { return m_pMusicMenu; }

protected:
    UINT ChangeMessage() const override;
    int PatternToSelect() const override { return m_nSelectedIndex < 0 ? 0 : m_nSelectedIndex; }
    void MarkFrameFlags() override;

    CDVDMenu* m_pMusicMenu = nullptr;
};
