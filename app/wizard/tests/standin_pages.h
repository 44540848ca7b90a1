// Plain pages for the wizard's tests, in place of a role's real page where the test is about
// the frame or another page: a page with its step's title that lets go at once, and template
// pages that offer the frame the menu or music templates with the first template chosen.
#pragma once

#include <memory>

#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"

class CRootTemplate;

class CEZStandInPage : public CEZWizardSheet {
public:
    explicit CEZStandInPage(int role);
    ~CEZStandInPage() override;
    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL CanEnterPage() override;
    void DrawPage(CDC* dc) override;
    int GetRole() const { return m_nRole; }

protected:
    void OnOK() override {}
    void OnCancel() override {}
    int m_nRole;

    DECLARE_MESSAGE_MAP()
};

class CEZStandInThemePage : public CEZStandInPage, public IEZTemplateSource {
public:
    // `menuTemplates`: the menu template page; otherwise the music template page.
    explicit CEZStandInThemePage(BOOL menuTemplates);
    ~CEZStandInThemePage() override;

    CRootTemplate* GetRootTemplate() override;
    void SelectTemplateKind(int kind) override;
    // Chooses the template with that Index and tells the frame, as the real page does.
    void ChooseTemplate(int index);
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;

private:
    std::unique_ptr<CRootTemplate> m_root;
    BOOL m_bMenu;
};
