// CEZWizardBaseDlg: the easy wizard's frame, a child dialog of the main window (template
// 15628) that holds the pages of the chosen mode, the page list, the step panel, the Back,
// Next, Settings, Help and Project buttons and the Project menu with the save commands. It
// links the wizard to the project being built (the item manager and its root title menu),
// answers the registered messages by which pages report changes, and offers the pages its
// services: theme application, project building and saving.
#pragma once

#include <functional>

#include "app/dialogs/skin_controls.h"
#include "app/model/item.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/comctl/winmenu.h"

class CDVDCommonMenu;
class CDVDMenu;
class CDVDChapterMenu;
class CDVDMusicMenu;
class CDVDSlide;
class CDVDButton;
class CRootTemplate;
class CProgressDlg;
class CEZWizardFlowCtrlDlg;
class CEZWizardTitleDlg;
class CEZWizardPicTitleDlg;
class CEZWizardWriting;

// What a template page offers the frame: its templates (loaded on first use) and the choice
// of the template kind the next questions are about.
class IEZTemplateSource {
public:
    virtual ~IEZTemplateSource() = default;
    virtual CRootTemplate* GetRootTemplate() = 0;
    virtual void SelectTemplateKind(int kind) = 0;
};

// The pages a mode is made of.
enum EZPageRole {
    EZPAGE_TITLE = 0,
    EZPAGE_PIC_TITLE,
    EZPAGE_MOVIE,
    EZPAGE_DVCAP,
    EZPAGE_PICTURE,
    EZPAGE_MUSIC,
    EZPAGE_THEME,
    EZPAGE_MUSIC_THEME,
    EZPAGE_WRITING,
    EZPAGE_ROLE_COUNT
};

// The wizard's modes, in the order of the main window's messages.
enum EZWizardMode { EZMODE_NONE = -1, EZMODE_MOVIE = 0, EZMODE_DVCAPTURE, EZMODE_PICTURE, EZMODE_MUSIC };

class CEZWizardBaseDlg : public CDialog {
public:
    // Makes the page of a role (constructed, not created); null for a role with no page, which
    // the frame leaves out of the mode. Replaceable so that tests can bring their own pages;
    // null restores the default. Returns the previous maker.
    typedef CEZWizardSheet* (*PageMaker)(int role);
    static PageMaker SetPageMaker(PageMaker maker);
    static CEZWizardSheet* DefaultPageMaker(int role);

    // Asks for the folder and name of a project to save as: (owner, preselected folder, out
    // project folder, out project name) -> TRUE on OK. Replaceable; null restores the project
    // save dialog. Returns the previous chooser.
    typedef BOOL (*SaveAsChooser)(CWnd* owner, const CString& folder, CString& projectFolder, CString& name);
    static SaveAsChooser SetSaveAsChooser(SaveAsChooser chooser);
    static BOOL DefaultSaveAsChooser(CWnd* owner, const CString& folder, CString& projectFolder, CString& name);

    CEZWizardBaseDlg();
    ~CEZWizardBaseDlg() override;

    // Remembers the main window and creates the frame from template 15628 as its child.
    virtual BOOL CreateWizard(CWnd* mainWindow);
    // The main window's own buttons are switched with the frame's controls.
    void SetMainButtonsEnabler(std::function<void(BOOL)> enabler) { m_enableMainButtons = std::move(enabler); }

    // ---- Start operations (one per frame) ----
    void StartMovieWizard();
    void StartDVCaptureWizard();
    void StartPictureWizard();
    void StartMusicWizard();
    int GetMode() const { return m_nMode; }

    // ---- Operations for pages and the step panel ----
    void GoToPage(int index);
    void DisableControls();
    void EnableControls();
    BOOL IsProjectModified() const;
    void ReturnToMainMenu();
    BOOL SwitchToEditor();
    void BroadcastStatusChanged();
    void SetStartProjectPath(const CString& path);
    CString GetDiscTitle() const { return m_strDiscTitle; }
    void UpdateNavigation();
    void ShowFirstPage();

    // ---- Theme application ----
    void ApplyTheme(CDVDItem* object, CRootTemplate* second);
    void ApplyRootTheme();
    void ApplyRootMenuTheme();
    void ApplyMusicTheme(CDVDMenu* menu, BOOL layoutOnly);

    // ---- Project building services ----
    CDVDCommonMenu* GetRootMenu() const { return m_pRootMenu; }
    int ClearRootMenu();
    CDVDChapterMenu* AddMovieTitle(LPCWSTR path);
    // `quiet`: a chapter the program offers itself (a recording's break) is left out without a
    // message when it cannot go there; a user's own chapter is refused with one.
    BOOL AddChapter(CDVDChapterMenu* title, LONGLONG position, BOOL quiet = FALSE);
    CDVDMenu* AddSubMenu(LPCWSTR name, CDVDMenu* parent);
    CDVDMusicMenu* AddMusicMenu(LPCWSTR name);
    CDVDSlide* AddSlideShowTitle(LPCWSTR name, CDVDMenu* parent);
    CDVDSlide* AddPictureToSlideShow(LPCWSTR name, LPCWSTR picturePath, CDVDSlide* show);
    BOOL AddMusicEntry(LPCWSTR path, LPCWSTR title, LPCWSTR artist, LPCWSTR length, CDVDMusicMenu* menu);
    void SetButtonsValue(int value);
    void SetContinuousPlay(BOOL flag);
    void SetRootTitleText(const CString& text);

    // ---- Saving ----
    int SaveProject();
    int SaveProjectAs();
    static BOOL SaveProgress(LPCWSTR text, int position, void* frame);
    static BOOL DeleteFolderFiles(const CString& folder);
    const CString& GetProjectPath() const { return m_strProjectPath; }
    CProgressDlg* GetSaveProgress() const { return m_pSaveProgress; }

    // What the project tells the wizard: its messages in the program's message box. The owner
    // outlives every frame (the project goes on into the editor).
    static IModelOwner* ModelOwner();

    // ---- State for pages and tests ----
    CEZPageManager& GetPageManager() { return m_pages; }
    CEZWizardSheet* GetPageOfRole(int role) const { return role >= 0 && role < EZPAGE_ROLE_COUNT ? m_pRole[role] : nullptr; }
    CEZWizardFlowCtrlDlg* GetStepPanel() const { return m_pFlowCtrl; }
    CDVDItemManager* GetItemManager() const { return m_pManager; }
    CMenu& GetProjectMenu() { return m_menuProject; }
    CDialog* GetSettingsDialog() const { return m_pSettingsDlg; }
    void SetSettingsDialog(CDialog* dialog) { m_pSettingsDlg = dialog; }
    int GetPictureGrouping() const { return m_nPictureGrouping; }

    // The progress flags pages set as they finish.
    BYTE m_bContentCommitted = 0;
    BYTE m_bTitleSet = 0;
    BYTE m_bTemplateChanged = 0;
    BYTE m_bModeStarted = 0;

    static constexpr COLORREF kBackground = 0x461529;
    // As wide as the frame (792 pixels): a page of 793 and a step panel of 800 stuck out past
    // its right edge.
    static constexpr RECT kPageRect = {0, 67, 792, 67 + 486};
    static constexpr RECT kPanelRect = {0, 28, 792, 28 + 67};

    // Controls, in the window's order.
    CBmpMaskTextButton m_btnProject;
    CBmpMaskTextButton m_btnHelp;
    CBmpMaskTextButton m_btnSettings;
    CBmpMaskTextButton m_btnBack;
    CBmpMaskTextButton m_btnNext;
    CToolTipCtrl m_tooltip;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void AttachProject();
    void InitControls();
    // The pages of a mode built, listed and the first shown.
    void StartMode(int mode, const int* roles, int count);
    // The template source of a template page (null when the page does not exist).
    IEZTemplateSource* ThemeSource() const;
    IEZTemplateSource* MusicThemeSource() const;
    // The theme of one object with a resolved template; the recursion of ApplyTheme.
    void ApplyThemeWith(CDVDItem* object, CRootTemplate* second);
    // SaveProject from step 3 on.
    int WriteProjectFile();
    // The save's progress window (one bar) over the frame.
    virtual CProgressDlg* CreateSaveProgress();

    void OnNext();
    void OnBack();
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void ShowWizardHelp();
    void OnSettings();
    void OnProjectMenu();
    void OnSaveProject() { SaveProject(); }
    void OnSaveProjectAs() { SaveProjectAs(); }
    LRESULT OnRootTitleChanged(WPARAM, LPARAM);
    LRESULT OnUpdateSlideMode(WPARAM, LPARAM);
    LRESULT OnRootTemplateChanged(WPARAM, LPARAM);
    LRESULT OnMusicTemplateChanged(WPARAM, LPARAM);
    LRESULT OnNextPageRequest(WPARAM, LPARAM);
    LRESULT OnDeviceChange(WPARAM, LPARAM);

    CEZWizardSheet* m_pRole[EZPAGE_ROLE_COUNT] = {};
    CEZWizardFlowCtrlDlg* m_pFlowCtrl = nullptr;
    CDialog* m_pSettingsDlg = nullptr;
    CString m_strStartProjectPath;
    CMenu m_menuProject;
    CString m_strDiscTitle;
    int m_nPictureGrouping = 0;
    CDVDItemManager* m_pManager = nullptr;
    CDVDCommonMenu* m_pRootMenu = nullptr;
    CString m_strProjectPath;
    CEZPageManager m_pages;
    CWnd* m_pMainWnd = nullptr;
    CProgressDlg* m_pSaveProgress = nullptr;
    // The user stopped the running save in its progress window (the project model goes on
    // writing, so the frame remembers it and discards what was written).
    BOOL m_bSaveCancelled = FALSE;
    int m_nMode = EZMODE_NONE;
    CFont m_fontCaption;
    std::function<void(BOOL)> m_enableMainButtons;

    static PageMaker s_pageMaker;
    static SaveAsChooser s_saveAsChooser;

    DECLARE_MESSAGE_MAP()
};
