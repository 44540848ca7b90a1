// CDVDEditDlg: the editor window in which the user composes the disc. A child dialog of the
// main window (template 10001): a 710 x 694 left area showing one editing surface (the menu
// editor, the slide-show editor or the movie editing mode) and a right column with the mode
// buttons, one side pane at a time at (730, 68), 274 x 558, the disc-usage gauge with its media
// combo, and the project button whose pop-up saves the project.
//
// The window is the editor's hub: panes, canvases and strips report what the user did with
// registered messages, and the window updates the project model and the other views.
// dvd_edit_dlg.cpp holds the frame (panes, modes, gauge, keys, message map),
// dvd_edit_objects.cpp the object editing and dvd_edit_commands.cpp the project commands
// (save, open, new, build, write).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/item.h"
#include "app/ui/bmp_button.h"
#include "app/ui/combo_boxes.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/comctl/winmenu.h"

class CDVDItemManager;
class CDVDButton;
class CDVDMenu;
class CDVDSlide;
class CDVDChapterMenu;
class CMainTemplateDialog;
class CMenuTreeDlg;
class CMainFontDialog;
class CMainExplorerDialog;
class CMainVideoStgDlg;
class CMainOpeningMovDlg;
class CMainProjectDlg;
class CMainDummyDialog;
class CMenuEditBaseDlg;
class CSlideEditDlg;
class CRootMovieDialog;
class CMovieItemDialog;
class CMovieSettingDialog;
class CProgressDlg;
class CModelOwnerWindow;
struct DVDTEXTINFO;

class CDVDEditDlg : public CDialog {
public:
    // ---- Figures of the frame ----
    enum Mode {
        MODE_TREE = 0,
        MODE_TEMPLATE = 1,
        MODE_FONT = 2,
        MODE_EXPLORER = 3,
        MODE_MOVIE_INFO = 4,
        MODE_MOVIE_SETTINGS = 5,
        MODE_PROJECT = 6,
        MODE_OPENING = 7,
        MODE_VIDEO = 8,
        MODE_SECRET = 9,
        MODE_COUNT = 10,
    };
    // The visibility flags SetMode takes, in its argument order.
    struct ModeFlags {
        BOOL tmpl, font, explorer, tree, movieInfo, movieSettings, buttonText, secret, opening, project, video;
    };
    static const ModeFlags kMenuEditorFlags;
    static const ModeFlags kSlideEditorFlags;
    static const ModeFlags kMovieEditorFlags;

    static constexpr RECT kSurfaceRect{0, 0, 710, 694};
    static constexpr RECT kPaneRect{730, 68, 730 + 274, 68 + 558};
    static constexpr RECT kGaugeRect{805, 637, 1005, 655};
    static constexpr RECT kTopArea{154, 10, 200, 39};
    static constexpr RECT kLowerArea{329, 550, 623, 592};
    static constexpr int kGaugeSegments = 20;
    static constexpr int kTitleLimit = 99;
    // Project pop-up commands.
    static constexpr UINT kCmdSave = 1002;
    static constexpr UINT kCmdSaveAs = 1003;
    // Disc capacity in megabytes by media-combo entry (0 to 3).
    static double CapacityOfMedia(int index);
    // Used ratio in percent (truncated) of `bytes` on media entry `index`.
    static int UsedRatioOf(int64_t bytes, int index);
    // Gauge segments drawn for a ratio (at most 20; above 100 the overflow bitmap).
    static int GaugeSegmentsOf(int ratio) { return ratio <= 100 ? ratio / 5 : kGaugeSegments; }
    // Font-pane position entry of a title position code, and the code of an entry.
    static int PositionEntryOfCode(int code);
    static int PositionCodeOfEntry(int entry);
    // Slide caption point of a position code under TV system 0 (NTSC) or 1 (PAL); FALSE for
    // another TV system or a code without a point.
    static BOOL CaptionPointOf(int code, int tvSystem, POINT* point);

    CDVDEditDlg();
    ~CDVDEditDlg() override;

    // Stores the parent and creates the window from template 10001 under it.
    virtual BOOL Create(CWnd* pParent);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- Frame (also used by the main window) ----
    void UpdateCurrentItemView();
    void SetCompanionProjectFile(const CString& path) { m_strCompanionProject = path; }
    // The main window's pending project path, handed over before it forwards "Start
    // Authoring": it becomes the companion project file of the build's write.
    void SetAuthoringPath(const CString& path) { SetCompanionProjectFile(path); }
    // Puts the visible editing surface back in its place and redraws its canvas, after the
    // main window moved or was resized.
    void RelayoutCanvas();
    // After the editor is shown again: the explorer pane shows the capture folder again and
    // the movie-settings pane updates its controls.
    void RefreshPanes();
    void RefreshExplorer();
    void ShowTextInFontPane(const DVDTEXTINFO* title, const DVDTEXTINFO* button, BOOL force);
    void StopPlayback();
    // Deletes the selection of the current surface: the selected slides in the slide editor, else
    // the selected button of the menu page (each after its own question).
    void DeleteSelection();
    // The project drops its tree (a new or loaded project, the manager's end): the editing
    // surfaces, the menu editor and the tree let go of every object first.
    void ReleaseProjectViews();
    void CloseSlideEditor(BOOL restore);
    void CloseMovieEditor(BOOL restore);
    void UpdateMovieSettingPane();
    void RecheckMovie();
    // Sends "Delete Movie" to the movie editor; "Resume Movie" to the opening-movie pane.
    void SendDeleteMovie();
    LRESULT SendResumeMovie();
    void SetMode(const ModeFlags& flags, int mode);
    // A click on a mode button (mode 0 to 9).
    void OnModeButton(int mode);

    // ---- Object editing ----
    int SwitchEditItem(CDVDItem* now, CDVDItem* before);
    void OpenSlideEditor(CDVDSlide* show);
    void ShowSlideShow(CDVDSlide* show);
    void OpenMovieEditor(CDVDChapterMenu* title, CDVDItem* before);
    void OpenChapterEditor(CDVDButton* chapter, CDVDItem* before);
    BOOL EnterMovieEditor(CDVDChapterMenu* title, CDVDItem* before, BOOL chapters);
    void AddItemToMenu(CDVDMenu* menu, CDVDItem* object);
    void ApplyTemplate(CDVDItem* object, BOOL patternOnly);
    CDVDChapterMenu* AddMovieFile(LPCWSTR path);
    int AddSlideShowTitle(CDVDSlide** title);
    void SetRootMenuTitle(LPCWSTR text);
    int SetRootMenuMusic(LPCWSTR path, int playLength);
    int SelectObject(CDVDItem* object, CDVDItem* before, int64_t value1, int64_t value2, int value3, int value4);

    // ---- Project commands ----
    int SaveProject();
    int SaveProjectAs();
    BOOL QuerySaveChanges();
    int LoadProject(LPCWSTR path, int formatCode);
    void ResetToEmptyProject();
    int AskSaveChanges();
    int BuildAndWrite();
    int AuthorDVDFolder();
    int WriteDVDFolder();
    int CheckDiscForWriting();
    int CheckWorkFolderSpace();
    static BOOL ProjectFileProgressCallback(LPCWSTR text, int percent, void* editor);
    static BOOL MediaBuildProgressCallback(int percent, void* editor);
    static int AuthoringProgressCallback(int stage, int count, int index, int percent, void* editor, LPCWSTR text);
    // Where the progress window's second bar stands for an authoring report: the upper half,
    // item by item; a stage that reports no items goes by its own percent.
    static int AuthoringOverallPosition(int count, int index, int percent);
    // The free-space rule of a build for a project of `size` bytes: 0 enough, 1 the DVD
    // folder's drive (or the one drive both folders share) is short, 2 the work folder's.
    static int JudgeFreeSpace(ULONGLONG size, ULONGLONG dvdFree, ULONGLONG dvdVolume, ULONGLONG workFree,
                              ULONGLONG workVolume);
    // The DVD_ERR_* name of an authoring result ("" for a result without one).
    static const char* AuthoringResultName(int result);
    // Hooks (tests replace them; null restores the default). The free bytes of the volume
    // holding a folder and a number naming that volume; the authoring library's entry
    // (AuthoringDVDFiles). Each returns the previous one.
    typedef BOOL (*DiskSpaceSource)(const CString& folder, ULONGLONG* freeBytes, ULONGLONG* volume);
    static DiskSpaceSource SetDiskSpaceSource(DiskSpaceSource source);
    typedef int (*AuthorFunction)(LPCWSTR script, int (*progress)(int, int, int, int, LONG_PTR, const wchar_t*),
                                  LONG_PTR user);
    static AuthorFunction SetAuthorFunction(AuthorFunction function);

    // ---- State for the main window and tests ----
    int GetMode() const { return m_nMode; }
    int GetUsedRatio() const { return m_nUsedRatio; }
    const CString& GetProjectPath() const { return m_strProjectPath; }
    const CString& GetCompanionProjectFile() const { return m_strCompanionProject; }
    CDVDItemManager* GetItemManager() const { return m_pItemManager; }
    CWnd* GetCurrentSurface() const { return m_pCurrentSurface; }
    CWnd* GetSavedSurface() const { return m_pSavedSurface; }
    CMenuEditBaseDlg* GetMenuEditor() const { return m_pMenuEditor; }
    CSlideEditDlg* GetSlideEditor() const { return m_pSlideEditor; }
    CRootMovieDialog* GetMovieEditor() const { return m_pMovieEditor; }
    CMainTemplateDialog* GetTemplatePane() const { return m_pTemplatePane; }
    CMenuTreeDlg* GetMenuTreePane() const { return m_pMenuTreePane; }
    CMainFontDialog* GetFontPane() const { return m_pFontPane; }
    CMainExplorerDialog* GetExplorerPane() const { return m_pExplorerPane; }
    CMainVideoStgDlg* GetVideoPane() const { return m_pVideoPane; }
    CMainOpeningMovDlg* GetOpeningPane() const { return m_pOpeningPane; }
    CMainProjectDlg* GetProjectPane() const { return m_pProjectPane; }
    CMainDummyDialog* GetSecretPane() const { return m_pSecretPane; }
    CMovieItemDialog* GetMovieInfoPane() const { return m_pMovieInfoPane; }
    CMovieSettingDialog* GetMovieSettingPane() const { return m_pMovieSettingPane; }
    // The mode's button (null for another mode) and the pane of a mode (null when not made).
    CGroupButton* GetModeButton(int mode);
    CWnd* GetModePane(int mode) const;
    CProgressDlg* GetProgressWindow() const { return m_pProgress; }
    CDVDItem* GetCurrentObject() const { return m_pCurrentObject; }

    // ---- Controls, in declaration order ----
    CTransparentStatic m_stcUsage;
    CBmpMaskTextButton m_btnProject;
    CGroupButton m_btnSecret;
    CGroupButton m_btnProjectSettings;
    CGroupButton m_btnOpening;
    CGroupButton m_btnVideo;
    CGroupButton m_btnMovieSettings;
    CGroupButton m_btnMovieInfo;
    CComboBoxCtrl m_cmbMedia;
    CGroupButton m_btnTemplate;
    CGroupButton m_btnTree;
    CGroupButton m_btnFont;
    CGroupButton m_btnExplorer;
    CMenu m_menuProject;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // ---- Frame helpers ----
    void Layout();
    void SetupToolTips();
    CWnd* EnsurePane(int mode);
    void PreparePane(int mode);
    void HideOtherPanes(int mode);
    void PlaceModeButtons(const BOOL visible[8]);
    void UpdateUsedRatio();
    void InvalidateCanvas(BOOL erase = FALSE);
    void RedrawSurfaceArea(const RECT& area);
    // The menu editor (the saved surface while the movie mode stands in for it).
    CMenuEditBaseDlg* MenuEditor() const;
    CDVDMenu* CurrentMenu() const;
    void ShowMenuTextsInFontPane(CDVDItem* object, BOOL force);
    void ShowTemplateOf(CDVDItem* object, int list);
    void SelectTree(CDVDItem* object);
    BOOL SamePageChain(CDVDItem* a, CDVDItem* b) const;
    // Deletes the pages a removal left empty behind a menu (kept alive until no view shows them).
    void DropOrphanPages();

    // ---- Message handlers: frame ----
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT OnNcHitTest(CPoint point);
    void OnMediaChanged();
    void OnBnTemplate() { OnModeButton(MODE_TEMPLATE); }
    void OnBnFont() { OnModeButton(MODE_FONT); }
    void OnBnExplorer() { OnModeButton(MODE_EXPLORER); }
    void OnBnTree() { OnModeButton(MODE_TREE); }
    void OnBnMovieInfo() { OnModeButton(MODE_MOVIE_INFO); }
    void OnBnMovieSettings() { OnModeButton(MODE_MOVIE_SETTINGS); }
    void OnBnVideo() { OnModeButton(MODE_VIDEO); }
    void OnBnOpening() { OnModeButton(MODE_OPENING); }
    void OnBnProjectSettings() { OnModeButton(MODE_PROJECT); }
    void OnBnSecret() { OnModeButton(MODE_SECRET); }
    void OnBnProject();
    LRESULT OnRecalculateUsedRatio(WPARAM, LPARAM);
    LRESULT OnSetFont(WPARAM info, LPARAM);
    LRESULT OnMovieSetControl(WPARAM enable, LPARAM);
    LRESULT OnAddDummyMenu(WPARAM, LPARAM) { return 0; }

    // ---- Message handlers: object editing ----
    LRESULT OnItemSelected(WPARAM now, LPARAM before);
    LRESULT OnChangeEditItem(WPARAM now, LPARAM before);
    LRESULT OnAddItemToMenu(WPARAM menu, LPARAM object);
    LRESULT OnLoad(WPARAM parent, LPARAM object);
    LRESULT OnDeleteItemFromMenu(WPARAM menu, LPARAM object);
    LRESULT OnSwapItems(WPARAM object, LPARAM);
    LRESULT OnChangeItemText(WPARAM object, LPARAM text);
    LRESULT OnChangeMenuTemplate(WPARAM, LPARAM);
    LRESULT OnChangePatternTemplate(WPARAM, LPARAM);
    LRESULT OnSelectTemplate(WPARAM object, LPARAM flag);
    LRESULT OnChangeMenuTitleFont(WPARAM, LPARAM);
    LRESULT OnChangeMenuButtonFont(WPARAM, LPARAM);
    LRESULT OnChangeFontPosition(WPARAM, LPARAM);
    LRESULT OnSwitchTVSafeArea(WPARAM, LPARAM);
    LRESULT OnRedrawMessage(WPARAM, LPARAM);
    LRESULT OnMovieEditClose(WPARAM title, LPARAM);
    LRESULT OnSlideEditEnd(WPARAM show, LPARAM);
    LRESULT OnMovieSettingDialogDraw(WPARAM code, LPARAM object);

    // ---- Message handlers: project commands ----
    void OnSave();
    void OnSaveAs();
    LRESULT OnCreateNewFile(WPARAM, LPARAM);
    LRESULT OnOpenFile(WPARAM, LPARAM);
    LRESULT OnStartAuthoring(WPARAM, LPARAM);
    // The parts of the commands: the project file written whatever the modified flag says
    // (0 or 2); the messages of a save's result; the progress window of a load, save or build
    // (made over the editor, one or two bars) and its end; the earlier build written again;
    // the root title menu selected in the tree; the project's DVD folder and the authoring
    // work folder without trailing separators.
    int WriteProjectFile();
    void ReportSaveResult(int result);
    CProgressDlg* OpenProgress(BOOL twoBars);
    void CloseProgress();
    void WriteExistingBuild();
    void SelectRootInTree();
    CString ProjectDVDFolder() const;
    CString AuthorWorkFolder(BOOL create) const;

    // ---- Members, in declaration order ----
    CWnd* m_pParent = nullptr;
    CDVDItemManager* m_pItemManager = nullptr;
    CString m_strProjectPath;
    CMainTemplateDialog* m_pTemplatePane = nullptr;
    CMenuTreeDlg* m_pMenuTreePane = nullptr;
    CMainFontDialog* m_pFontPane = nullptr;
    CMainExplorerDialog* m_pExplorerPane = nullptr;
    CMainVideoStgDlg* m_pVideoPane = nullptr;
    CMainOpeningMovDlg* m_pOpeningPane = nullptr;
    CMainProjectDlg* m_pProjectPane = nullptr;
    CMainDummyDialog* m_pSecretPane = nullptr;
    CWnd* m_pCurrentSurface = nullptr;
    CWnd* m_pSavedSurface = nullptr;
    CSlideEditDlg* m_pSlideEditor = nullptr;
    CRootMovieDialog* m_pMovieEditor = nullptr;
    CMovieItemDialog* m_pMovieInfoPane = nullptr;
    CMovieSettingDialog* m_pMovieSettingPane = nullptr;
    CToolTipCtrl m_toolTip;
    CGroupCtrl m_modeGroup;
    int m_nUsedRatio = 0;
    int m_nMode = MODE_TREE;
    CString m_strCompanionProject;
    CProgressDlg* m_pProgress = nullptr;

    // The menu editor the window owns (the current surface unless the movie mode stands in).
    CMenuEditBaseDlg* m_pMenuEditor = nullptr;
    // What the project model tells the window arrives as its registered messages.
    std::unique_ptr<CModelOwnerWindow> m_pModelOwner;
    // Last pages a removal unlinked from their chains, deleted once no view shows them.
    std::vector<CDVDMenu*> m_orphanPages;
    // The object last opened in an editing surface.
    CDVDItem* m_pCurrentObject = nullptr;
    // The mode buttons' caption font.
    CFont m_fontModes;

    DECLARE_MESSAGE_MAP()
};
