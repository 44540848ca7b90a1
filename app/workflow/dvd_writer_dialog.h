// CDVDWriterDialog: one whole pass of building the project and writing it. It checks the
// disc, saves the project, validates it, checks the free space, has the project model
// prepare every stream, writes the authoring script, runs the DVD-Video authoring library and
// writes the result through the drive manager (to a disc or an image file), cleans up and
// tells the user the outcome.
//
// A frameless child dialog embedded in the start-writing page (and the easy wizard's writing
// page): two status lines and two drawn bars, no button of its own; the host's Start button
// doubles as the cancel button while a run pumps messages through the bars. Everything runs
// synchronously on the user-interface thread.
#pragma once

#include <functional>

#include "app/model/dvd_menu.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"
#include "vtsauthor/vtsauthor.h"

class CSysSettings;
class CDVDItemManager;
class CWritingProgressDlg;

class CDVDWriterDialog : public CDialog, public IMediaProgress {
public:
    explicit CDVDWriterDialog(CWnd* pParent = nullptr);
    ~CDVDWriterDialog() override;

    virtual BOOL Create(CWnd* pParent);

    // ---- What the host sets before a run ----
    void SetModeFlag(int flag) { m_nModeFlag = flag; }
    void SetCompanionProjectFile(CString path) { m_strCompanionFile = path; }
    void SetImagePath(const wchar_t* path) { m_strImagePath = path ? path : L""; }
    // The disc's name, which becomes the volume's label (the wizard's title page sets it);
    // without one the project's name is taken.
    void SetDiscName(const CString& name) { m_strDiscName = name; }
    CString DiscName() const;
    // The window whose messages the bars still dispatch while they pump (the Start button).
    void SetPassThroughWindow(HWND window) { m_hPassThrough = window; }
    int IsCancelled() const { return m_bCancel; }
    void SetCancelled(int cancelled) { m_bCancel = cancelled; }

    // ---- Progress (the project model calls these too) ----
    void ResetProgress();
    void ClearProgress();
    // Each moves its bar (which pumps) and answers FALSE once the run was asked to stop.
    BOOL SetProgress(int percent) override;
    BOOL SetSubProgress(int percent) override;
    void SetStatusText(const CString& text) override;
    void SetSubStatusText(const CString& text) override;
    // Sets a status line: FALSE for a null text; a text already shown is left alone;
    // otherwise the line is cleared and its background repainted first, so transparent text
    // never prints over the old one.
    BOOL SetLineText(const wchar_t* text, int controlId);

    // The whole pass; its messages are shown here.
    void Run();

    // ---- The steps of a run (results as the comments say) ----
    // 0 done, 1 stopped or cancelled, 2 failed, 3 the computer is being shut down.
    int BuildAndWrite();
    // 0 continue, 1 stop (message shown), 2 no drive manager.
    int CheckRecorder();
    // FALSE after its message when the DVD folder's or the work folder's volume is too full
    // for the project's estimated size (given, or worked out anew).
    BOOL CheckFreeSpace();
    BOOL CheckFreeSpace(ULONGLONG size);
    // The DVD-Video layer mode by the medium: 2 for dual-layer DVD-R and DVD+R, 1 for other
    // DVDs, none for other media. Returns the mode set (0: none).
    int SelectLayerMode();
    // 0 or 2.
    int PrepareMedia();
    // 0 done, 1 cancelled, 2 failed.
    int Author();
    // 0 written, 1 not enough space, 2 failed.
    int WriteToDisc();
    // The existing-image path: the disc check, the write, the deletions and shut-down.
    void WriteExistingImage();

    // ---- Saving the project: 0 saved or nothing to do, 1 cancelled, 2 failed ----
    int AskSaveProject();
    int SaveProjectIfModified();
    int SaveProjectFile();
    int SaveProjectAs();
    int WriteProjectFile();

    // ---- Callbacks ----
    static int AuthoringCallback(int stage, int count, int index, int percent, LONG_PTR user, const wchar_t* text);
    // Moves the save-progress window; without one (the script writer during authoring) it
    // does nothing and answers that the work goes on.
    static BOOL SaveProgressCallback(const wchar_t* caption, int percent, CDVDWriterDialog* self);
    // The same in the project model's callback form.
    static BOOL SaveProgressThunk(LPCWSTR caption, int percent, void* self);
    static BOOL MediaProgressCallback(int percent, CDVDWriterDialog* self);
    static int MediaProgressThunk(int percent, void* self);

    // ---- Folders ----
    // Deletes every file of the folder (not its sub-folders); stops at the first entry that
    // cannot be deleted. TRUE when every deletion succeeded.
    static BOOL DeleteFilesInFolder(const wchar_t* folder);
    // Folders a run must never empty: the file-system root, the home folder, the program's
    // folder, and any folder that holds the work folder (or is it).
    static BOOL IsProtectedFolder(const CString& folder, const CString& workFolder);
    // What to do with the project folder an imported project file names: adopt it (absolute,
    // without "..", and missing, empty or holding a project file), ask the user first (an
    // existing folder with other contents), or refuse it (relative, "..", or protected).
    enum ImportedFolder { IMPORTED_ADOPT = 0, IMPORTED_ASK = 1, IMPORTED_REFUSE = 2 };
    static ImportedFolder JudgeImportedFolder(const CString& folder, const CString& workFolder);
    // The DVD_ERR_* name of an authoring result ("" for an unknown one).
    static const char* AuthoringErrorName(int result);

    // ---- Hooks (tests and the program replace them; null restores the default) ----
    // Shows a message (the program's message box by default); answers the button pressed.
    typedef std::function<int(const CString& text, UINT type)> MessageHook;
    static MessageHook SetMessageHook(MessageHook hook);
    // The free bytes of the volume holding a folder (the nearest existing one on its path)
    // and a number naming that volume.
    typedef std::function<BOOL(const CString& folder, ULONGLONG* freeBytes, ULONGLONG* volume)> DiskSpaceSource;
    static DiskSpaceSource SetDiskSpaceSource(DiskSpaceSource source);
    // Shuts the computer down with the given flags; the program installs its own (it saves and
    // releases the settings). The default only saves the settings.
    typedef std::function<void(int flags)> ShutDownHandler;
    static ShutDownHandler SetShutDownHandler(ShutDownHandler handler);
    // Asks where to save the project: (start folder, out project folder, out name) -> TRUE
    // for OK. The default is the project save dialog.
    typedef std::function<BOOL(const CString& startFolder, CString& folder, CString& name)> SaveAsChooser;
    static SaveAsChooser SetSaveAsChooser(SaveAsChooser chooser);
    // The authoring library's entry (AuthoringDVDFiles by default).
    typedef int (*AuthorFunction)(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user);
    static AuthorFunction SetAuthorFunction(AuthorFunction function);
    // Connects the encoding wrappers' cancel question to the writer that runs (installed once
    // by the program; a writer answers for its own runs only).
    static void InstallCancelQuery();

    // ---- Layout ----
    static constexpr RECT kUpperBar = {185, 41, -32, 79};  // right edge from the client width
    static constexpr RECT kLowerBar = {185, 118, -32, 156};

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CTransparentStatic m_stcStatus;
    CTransparentStatic m_stcSubStatus;
    CSysSettings* m_pSettings = nullptr;
    CDVDItemManager* m_pItemManager = nullptr;
    CWritingProgressDlg* m_pSaveProgress = nullptr;
    CString m_strProjectFile;
    int m_nModeFlag = 0;
    int m_bFolderAdopted = 0;
    int m_bCancel = 0;
    CString m_strCompanionFile;
    CString m_strImagePath;
    CString m_strDiscName;
    CDrawProgress m_barProgress;
    CDrawProgress m_barSubProgress;
    HWND m_hPassThrough = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);

    int ShowMessage(const CString& text, UINT type);
    int ShowMessageId(UINT id, UINT type);
    void ShutDown();
    CString DVDFolder() const;
    CString AuthorWorkFolder(BOOL create) const;
    // Adopts (or asks about) the project folder an imported project file names.
    void AdoptImportedFolder(const CString& folder);
    // Empties an existing project folder or makes a missing one; FALSE when it must not be
    // emptied or cannot be made.
    BOOL PrepareProjectFolder(const CString& folder);

    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()
};
