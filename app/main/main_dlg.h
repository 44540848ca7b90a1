// CVlDVDVer2Dlg: authorstudio's main window. A borderless, skinned dialog with its own title
// and bottom bars and eleven skinned buttons that shows one pane at a time (start page,
// editor, preview, start-writing page, capture page, easy wizard). SetMode is the small state
// machine that picks the pane, the navigation buttons and the window size. The window marks
// itself with a property so that a second copy of the program finds it.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/workflow/preview_dlg.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/comctl/winmenu.h"

class CDVDEditDlg;
class CWizardMainDlg;
class CStartWritingDlg;
class CEZWizardBaseDlg;

// Modes of SetMode.
enum MainMode {
    MAINMODE_START = 0,
    MAINMODE_EDITOR = 1,
    MAINMODE_PREVIEW = 2,
    MAINMODE_WRITING = 3,
    MAINMODE_SETTINGS = 5,
    MAINMODE_CAPTURE = 6,
    MAINMODE_WIZARD = 7,
    MAINMODE_NEXT = 8,
    MAINMODE_BACK = 9,
    MAINMODE_NONE = 10,
};

class CCaptureDialog;

class CVlDVDVer2Dlg : public CDialog {
public:
    static constexpr int kFullWidth = 1024;
    static constexpr int kFullHeight = 768;
    static constexpr int kWizardWidth = 800;
    static constexpr int kWizardHeight = 600;
    static constexpr RECT kStartPageRect = {5, 29, 5 + 1014, 29 + 694};
    static constexpr RECT kPaneRect = {5, 29, 5 + 1014, 29 + 739};
    static constexpr RECT kWizardRect = {4, 0, 4 + 792, 600};
    static constexpr COLORREF kBackground = RGB(41, 21, 70);
    static constexpr UINT_PTR kPreviewTimer = 0;
    static constexpr UINT kPreviewTimerMs = 500;

    // Picks the project the user opens from the start page: (owner, project folder, in/out
    // path) -> TRUE on OK. Replaceable so a caller can answer without a window; null restores
    // the project open dialog. Returns the previous chooser.
    typedef BOOL (*ProjectChooser)(CWnd* owner, const CString& folder, CString& path);
    static ProjectChooser SetProjectChooser(ProjectChooser chooser);
    // Checks the project before the preview and the writing page: 0 passes, 1 to 5 name the
    // fault. Replaceable for callers that bring no project; null restores the item manager's
    // Validate. Returns the previous check.
    typedef int (*ProjectValidator)();
    static ProjectValidator SetProjectValidator(ProjectValidator validator);

    CVlDVDVer2Dlg();
    ~CVlDVDVer2Dlg() override;

    void SetProjectFile(const CString& path) { m_strProjectPath = path; }
    void SetStartMode(int mode) { m_nStartMode = mode; }
    void EnableMainButtons(BOOL enable);
    void SetMode(int mode);
    void ShowHelp();
    BOOL ImportForeignProject(const CString& path);
    void ShowAbout();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // State for the program's other windows and for tests.
    int GetMode() const { return m_nMode; }
    int GetNavigationState() const { return m_nNavState; }
    // The mode a request resolves to from the visible pane (next and back are relative).
    int ResolveMode(int mode) const;
    // The visible pane as a mode (0, 1, 2, 3, 7; 10 for none).
    int GetVisiblePane() const;
    CDVDEditDlg* GetEditor() const { return m_pEditor; }
    CPreviewDlg* GetPreview() const { return m_pPreview; }
    CStartWritingDlg* GetWriting() const { return m_pWriting; }
    CCaptureDialog* GetCapture() const { return m_pCapture; }
    CEZWizardBaseDlg* GetWizard() const { return m_pWizard; }
    CWizardMainDlg* GetStartPage() const { return m_pStartPage; }
    const CGroupCtrl& GetButtonGroup() const { return m_group; }
    BOOL IsPreviewPending() const { return m_bPreviewPending; }
    const CString& GetPendingProjectPath() const { return m_strProjectPath; }

    // Control members, in the window's order.
    CBmpButton m_btnCenter;
    CBmpMaskTextButton m_btnSettings;
    CBmpMaskButton m_btnMinimize;
    CBmpMaskTextButton m_btnHelp;
    CBmpMaskButton m_btnClose;
    CBmpMaskTextButton m_btnNext;
    CBmpMaskTextButton m_btnBack;
    CBmpMaskTextButton m_btnMain;
    CGroupButton m_btnPreview;
    CGroupButton m_btnWrite;
    CGroupButton m_btnMenuEdit;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void SetupControls();
    void SetupTooltips();
    void SetNavigationState(int state);
    void Resize(int width, int height);
    void PlaceTitleButtons();
    // Pauses the editor, a visible preview and a visible capture page.
    void Pause();
    void HidePanesExcept(CWnd* shown);
    void DestroyEditor();
    // Lets the editor open a project file (`format` its format code) and show its title menu.
    void OpenProjectInEditor(const CString& path, int format);
    // Hides the wizard frame and retires it; DropRetiredWizard deletes a retired frame.
    void RetireWizard();
    void DropRetiredWizard();
    void DestroyPreview();
    void EnsureEditor();
    // Validation before the preview and the writing page: FALSE (with the message shown and
    // the group button put back) when the project may not go on.
    BOOL ValidateProject(UINT suffixId);
    void SelectGroupForCurrentMode();

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT OnWindowPosChanging(WPARAM, LPARAM);
    LRESULT OnDeviceChange(WPARAM, LPARAM);
    void OnClose();
    void OnTimer(UINT_PTR nIDEvent);

    void OnBnClose();
    void OnBnMinimize();
    void OnBnHelp();
    void OnBnSettings();
    void OnBnMain();
    void OnBnCenter();
    void OnBnBack();
    void OnBnNext();
    void OnBnMenuEdit();
    void OnBnPreview();
    void OnBnWrite();
    void OnShowPreview();
    void OnNothing() {}
    void OnShowSettings();
    void OnHelpContents();
    void OnAbout();

    LRESULT OnApplicationClose(WPARAM, LPARAM);
    LRESULT OnApplicationHelp(WPARAM, LPARAM);
    LRESULT OnMovieSetControl(WPARAM, LPARAM);
    LRESULT OnQueryCancelAutoPlay(WPARAM, LPARAM);
    LRESULT OnStartAuthoring(WPARAM, LPARAM);
    LRESULT OnWizardNewTitle(WPARAM, LPARAM);
    LRESULT OnWizardOpenTitle(WPARAM, LPARAM);
    LRESULT OnWizardCapture(WPARAM, LPARAM);
    LRESULT OnWizardSetting(WPARAM, LPARAM);
    LRESULT OnBackToWizardMain(WPARAM, LPARAM);
    LRESULT OnEZWizardMovie(WPARAM, LPARAM);
    LRESULT OnEZWizardDVCap(WPARAM, LPARAM);
    LRESULT OnEZWizardMusic(WPARAM, LPARAM);
    LRESULT OnEZWizardPicture(WPARAM, LPARAM);
    LRESULT OnDVDEditMode(WPARAM, LPARAM);
    LRESULT StartWizard(int kind);

    HICON m_hIcon = nullptr;
    CDVDEditDlg* m_pEditor = nullptr;
    CCaptureDialog* m_pCapture = nullptr;
    CPreviewDlg* m_pPreview = nullptr;
    CStartWritingDlg* m_pWriting = nullptr;
    CWizardMainDlg* m_pStartPage = nullptr;
    CEZWizardBaseDlg* m_pWizard = nullptr;
    // A wizard frame that asked to go (from inside one of its own handlers): hidden at once and
    // deleted at the next change of mode, when none of its code runs any more.
    CEZWizardBaseDlg* m_pRetiredWizard = nullptr;
    CGroupCtrl m_group;
    CToolTipCtrl m_tooltip;
    CMenu m_menuHelp;
    CString m_strProjectPath;
    CFont m_fontCaption;
    CFont m_fontMain;
    int m_nMode = 0;
    int m_nStartMode = 0;
    BOOL m_bPreviewPending = FALSE;
    BOOL m_bSettingFromWizard = FALSE;
    int m_nNavState = 0;
    HACCEL m_hAccel = nullptr;

    DECLARE_MESSAGE_MAP()
};
