// CDVDItem: the abstract root of every object of a disc project (menus and their pages,
// titles, chapters, slide shows, music entries, buttons, decorations and texts), and the part
// of the project's item manager that items use.
//
// An item knows the item manager, its parent (the object that owns it), its kind, four
// navigation links to items of the same parent (1 up, 2 down, 3 left, 4 right) and whether it
// belongs to the secret-title tree. Items are created with `new` by their owners and destroyed
// only through Delete; a parent owns its children.
#pragma once

#include "app/model/model_owner.h"
#include "app/model/project_settings.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "platform/kernel/archive.h"

class CDIB;
class CDVDItem;
class CDVDCommonMenu;
class CDVDDummyRootCommonMenu;
class CDVDChapterMenu;
class CDVDMenu;
class CPrivateProfile;
class IMediaProgress;

// What an item is; also the first field of every page and child record of a project file.
enum CDVDItemKind {
    DVDITEM_COMMONMENU = 0,      // ordinary menu, also the roots
    DVDITEM_SLIDE = 1,           // slide-show title
    DVDITEM_MUSICMENU = 2,       // music menu
    DVDITEM_MUSICENTRY = 3,      // music entry
    DVDITEM_MOVIE_SINGLE = 4,    // movie title with one chapter
    DVDITEM_MOVIE_CHAPTERS = 5,  // movie title with several chapters
    DVDITEM_CHAPTER = 6,         // chapter button
    DVDITEM_OBJECT = 7,          // decoration object
    DVDITEM_TEXT = 8,            // text
    DVDITEM_OTHER = 9,           // any other item
};

// Navigation link numbers.
enum { DVDLINK_UP = 1, DVDLINK_DOWN = 2, DVDLINK_LEFT = 3, DVDLINK_RIGHT = 4 };

// The classification of a project file being read (codes 0 to 11).
typedef int ProjectFormatCode;
// Called once per menu page while a project is stored or loaded: (status text, percent,
// context).
typedef BOOL (*ProjectProgressCallback)(LPCWSTR text, int percent, void* context);

// The project singleton as items see it. The numbering pass, the roots, validation, media
// building and the project sections belong to the rest of the manager.
class CDVDItemManager {
public:
    // The manager (null when none exists).
    static CDVDItemManager* GetInstance();
    // The manager, made when missing for `owner` (who hears everything the model tells; null:
    // nobody) and the project settings the program read for it.
    static CDVDItemManager* GetInstance(IModelOwner* owner, const CProjectSettings& settings);
    static void ReleaseInstance();

    // Process-wide counters filled by one numbering pass.
    static int MenuCounter;
    static int TitleCounter;
    static int ItemNumberCounter;
    static int MediaProgressCounter;

    IModelOwner* GetOwner() const { return m_pOwner; }
    // Another window takes over what the model tells (the editor window that shows the project).
    void SetOwner(IModelOwner* owner) { m_pOwner = owner; }
    // The settings the project works with; the program sets them anew where it makes or loads
    // a project, and when the user switches the TV system (before the items hear of it through
    // ItemCommand).
    const CProjectSettings& GetSettings() const { return m_settings; }
    void SetSettings(const CProjectSettings& settings) { m_settings = settings; }
    CTVStandard GetTVStandard() const { return m_settings.tvStandard; }
    BOOL IsModified() const { return m_bModified; }
    void SetModified(BOOL modified) { m_bModified = modified; }
    // 0: continuous play off; 1 and 2: playback goes on to the next button.
    int GetContinuousPlayMode() const { return m_nContinuousPlay; }
    void SetContinuousPlayMode(int mode) { m_nContinuousPlay = mode; }
    DWORD GetFlags() const { return m_dwFlags; }
    void SetFlags(DWORD flags) { m_dwFlags = flags; }

    // ---- The project ----
    // Runs ResetProject, deletes the manager and clears the singleton.
    static void DestroyInstance();
    // The project-wide fields at their defaults: no tree, no folder, the default options
    // and secret keys, not modified. The secret project folder stays.
    void InitProject();
    // InitProject, then stores the owner and creates the two roots.
    void Create(IModelOwner* owner);
    void Reinitialise() { Create(m_pOwner); }
    // Deletes the tree (opening movies, roots) and zeroes the counters. The tree-release
    // callbacks run first, while every item still exists.
    void ResetProject();
    // A player that keeps pointers into the tree (a display window showing its items)
    // registers a callback here; it is called with its context at the start of every
    // ResetProject (a new or loaded project, the manager's end) and must let go of every item
    // it holds. Process-wide, since players outlive managers; user-interface thread only.
    // Adding a pair twice registers it once.
    typedef void (*TreeReleaseCallback)(void* context);
    static void AddTreeReleaseCallback(TreeReleaseCallback callback, void* context);
    static void RemoveTreeReleaseCallback(TreeReleaseCallback callback, void* context);
    // A fresh project: the owner hears of it with the new title root.
    void NewProject();
    CDVDCommonMenu* GetTitleRoot() const { return m_pTitleRoot; }
    CDVDDummyRootCommonMenu* GetSecretRoot() const { return m_pSecretRoot; }
    CDVDChapterMenu* GetOpeningMovie() const { return m_pOpeningMovie; }
    // A new opening movie for the file (no parent); the previous one stays when it fails. 1 or 0.
    int SetOpeningMovie(LPCWSTR path);
    void CreateSecretRoot();
    void SetSecretTitle(BOOL on);
    BOOL GetSecretTitle() const { return m_bSecretTitle; }
    // Copies the 16 key codes; the length is the count of leading non-zero codes.
    void SetSecretCommand(const WORD codes[16]);
    const WORD* GetSecretCommand() const { return m_secretKeys; }
    int GetSecretKeyLength() const { return m_nSecretKeyLength; }
    void SetSecretProjectPath(const CString& path) {
        m_strSecretProjectPath = path;
        m_bModified = TRUE;
    }
    CString GetSecretProjectPath() const { return m_strSecretProjectPath; }
    // The folder of the secret title's project file (no modified mark).
    void SetSecretProjectFolder(const CString& folder) { m_strSecretProjectFolder = folder; }
    CString GetSecretProjectFolder() const { return m_strSecretProjectFolder; }
    BOOL IsSecretTitleActive() const { return m_pSecretRoot && m_bSecretTitle && m_nSecretKeyLength != 0; }
    void SetContinuousPlay(BOOL on, BOOL titleMenuFirst) {
        m_bContinuous = on;
        m_bTitleMenuFirst = titleMenuFirst;
        m_nContinuousPlay = on ? (titleMenuFirst ? 1 : 2) : 0;
    }
    int GetUseMpegAudio() const { return m_bMpegAudio; }
    // Stores the flag and passes it to the opening movie (when enabled), the title root and
    // the secret root.
    void SetUseMpegAudio(BOOL on);
    void ChangeTitleCount(int delta) { m_nProjectTitles += delta; }
    // The title root's and its pages' numbering with the checks: 0, or the codes 1 to 5.
    int Validate(int check);
    // Validate for a build or preview: with `opening` 0 the opening movie stays out of it.
    int ValidateWithSecret(int check, int opening);
    int ValidateSecretTree(int check);
private:
    int NumberTree(CDVDMenu* root, int check);
    // Deletes the secret tree; a current or edit root that was it lets go of it.
    void DropSecretRoot();
public:
    LONGLONG RecalcTotalSize();
    // The root the editor shows: the title root from Create on; the editor sets another.
    CDVDItem* GetCurrentRoot() const { return m_pCurrentRoot; }
    void SetCurrentRoot(CDVDItem* root) { m_pCurrentRoot = root; }
    // The secret root, from when CreateSecretRoot made it.
    CDVDItem* GetSecretEditRoot() const { return m_pSecretEditRoot; }
    // An editor action for the current root (its ItemCommand); nothing without one.
    void ForwardToCurrent(int command, int value);
    // Resolves the return targets of the tree; the opening movie when it plays first (its
    // return target is then the title root), else the title root.
    CDVDItem* GetFirstMenu();
    void ResetReturnTargets();
    BOOL AreTargetsResolved() const { return m_bTargetsResolved; }
    // The TV safe area is shown: its display switched on and not suppressed while the return
    // targets are resolved.
    BOOL IsSafeAreaShown() const { return m_bShowSafeArea && !m_bTargetsResolved; }
    // Still-menu media of the roots into `workFolder`; 1 or 0.
    int BuildMedia(const CString& workFolder, IMediaProgress* progress);
    // The "Project" section and the sections of the roots; 1 or 0. A TV system other than NTSC
    // and PAL or a language other than 0 and 1 fails before anything is written.
    int WriteProjectSection(CPrivateProfile* profile, const CString& workFolder);
    // The layer-0 capacity of the disc in the current drive, for the section's
    // "LayerBlockCount": -1 when the program has no drive manager (the section then fails), 0
    // when the disc gives none, else 1 with the blocks. The program installs it where it writes
    // discs; the model alone has no drives and writes no count.
    typedef int (*LayerCapacitySource)(DWORD* blocks);
    static LayerCapacitySource s_pLayerCapacity;

    // ---- Project files ----
    // The classification of a project file by its name's last four characters (exact case)
    // and its first header string: 0, 1, 3, 4, 5, 7, 8 or 11 (the caller applies the "U" rule).
    static ProjectFormatCode GetProjectFormat(const CString& fileName, const CString& version);
    // GetProjectFormat with the "U" rule (9).
    static ProjectFormatCode ClassifyProjectFile(const CString& fileName, const CString& version);
    // The three header strings, the first classifying as 9.
    static void WriteProjectHeader(CArchive& archive);
    static int ReadProjectHeader(CArchive& archive, CString& version);
    int SaveProject(CArchive& archive, ProjectProgressCallback callback, void* context);
    int LoadProjectV2(CArchive& archive, ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    int LoadProjectV1(CArchive& archive, ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    int LoadProjectDap(CArchive& archive, ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    int LoadSecretTitleProject(const CString& path, ProjectProgressCallback callback, void* context);
    // Saves to / opens a whole project file (header, body; the secret title's own file is
    // read behind a current-format file). 1 or 0; a damaged file answers 0. A project with no
    // project folder is not saved: its pictures would land in the root of the file system.
    int SaveProjectFile(const CString& path, ProjectProgressCallback callback, void* context);
    int OpenProjectFile(const CString& path, ProjectProgressCallback callback, void* context);

    // Removes what saves of this project that were cut short (a killed program) left in its
    // folders: the hidden temporary files of its project file and of the pictures and slide
    // thumbnails a save writes into IMAGE and TBNAIL, once no writer holds them. Files of any
    // other name (a user's, another project's file) are never touched. Every save and open
    // runs it.
    void RemoveStaleSaveFiles();

    CString m_strProjectFolder;
    // The project's own file (full path): its name names the project's slide thumbnails, so
    // that two projects in one folder never share them. SaveProjectFile and OpenProjectFile
    // set it; a caller that writes or reads the project through SaveProject or the loaders
    // sets it first.
    CString m_strProjectFile;
    CString m_strSecretProjectFolder;
    CString m_strProjectName;
    CString m_strNote1, m_strNote2;
    BOOL m_bContinuous = TRUE;
    BOOL m_bTitleMenuFirst = TRUE;
    BOOL m_bReencodeAll = FALSE;
    BOOL m_bMpegAudio = FALSE;
    BOOL m_bFlickerFilter = FALSE;
    int m_nOption4 = 0;
    int m_nVideoQuality = 1;
    BOOL m_bOpeningMovieEnabled = FALSE;
    BOOL m_bSaveAsRequired = FALSE;
    LONGLONG m_totalSize = 0;
    int m_nProjectTitles = 0;
    BOOL m_bTargetsResolved = FALSE;
    BOOL m_bShowSafeArea = FALSE;  // the editor draws the TV safe area on the canvas

    virtual ~CDVDItemManager();

protected:
    CDVDItemManager() = default;
    int LoadBodyCommon(CArchive& archive, ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    // The secret title's own project file behind its header, by its family: current files
    // (codes 7 to 10), earlier ones (3 to 6) and old-format imports (0 to 2). Each reads what
    // precedes the tree and leaves the tree to LoadSecretRoot; 1 or 0.
    int LoadSecretProjectV2(CArchive& archive, ProjectProgressCallback callback, void* context,
                            ProjectFormatCode format);
    int LoadSecretProjectV1(CArchive& archive, ProjectProgressCallback callback, void* context,
                            ProjectFormatCode format);
    int LoadSecretProjectDap(CArchive& archive, ProjectProgressCallback callback, void* context,
                             ProjectFormatCode format);
    // The counters reset and the file's leading strings and item count read, for every family.
    void ReadSecretHeader(CArchive& archive);
    // The root kind, then a new secret root read from the file; a tree without a title is
    // refused with a message and dropped.
    int LoadSecretRoot(CArchive& archive, ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    // OpenProjectFile's reading; `reset` tells whether the old project was dropped for it.
    int OpenProjectBody(const CString& path, ProjectProgressCallback callback, void* context, bool& reset);

private:
    CDVDCommonMenu* m_pTitleRoot = nullptr;
    CDVDCommonMenu* m_pSecondRoot = nullptr;
    CDVDDummyRootCommonMenu* m_pSecretRoot = nullptr;
    CDVDChapterMenu* m_pOpeningMovie = nullptr;
    CDVDChapterMenu* m_pSecretOpeningMovie = nullptr;
    CDVDItem* m_pCurrentRoot = nullptr;
    CDVDItem* m_pSecretEditRoot = nullptr;
    BOOL m_bSecretTitle = FALSE;
    CString m_strSecretProjectPath;
    WORD m_secretKeys[16] = {};  // from the settings' default sequence at Create
    int m_nSecretKeyLength = 0;
    IModelOwner* m_pOwner = nullptr;
    CProjectSettings m_settings;
    BOOL m_bModified = FALSE;
    int m_nContinuousPlay = 0;
    DWORD m_dwFlags = 0;
    static CDVDItemManager* s_pInstance;
};

class CDVDItem {
public:
    CDVDItem() = default;
    CDVDItem(const CDVDItem&) = delete;
    CDVDItem& operator=(const CDVDItem&) = delete;

    // ---- The twelve virtual operations, in order ----
    virtual void ItemCommand(int command, int value);
    virtual int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) = 0;
    virtual int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                     ProjectFormatCode format) = 0;
    virtual int LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                        ProjectFormatCode format) = 0;
    virtual void ResetReturnTarget() = 0;
    virtual void ResolveReturnTarget() = 0;
    // On the 640 × 480 menu canvas; the empty rectangle unless a class says otherwise.
    virtual RECT GetDisplayRect();
    virtual RECT GetBoundingRect() = 0;
    virtual int Render(CDIB* canvas) = 0;
    // Destroys the item with everything it owns.
    virtual void Delete() = 0;
    virtual int Init(CDVDItem* parent);
    virtual ~CDVDItem() = default;

    // Stores `target` in link 1 to 4. 0 for another number or a target of another parent.
    int SetLink(CDVDItem* target, int link);
    CDVDItem* GetLink(int link) const;
    void ClearLinks();

    CDVDItemManager* GetManager() const { return m_pManager; }
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }
    CDVDItem* GetParent() const { return m_pParent; }
    BOOL IsTargetResolved() const { return m_bTargetsResolved; }

    CDVDItemManager* m_pManager = nullptr;
    int m_nKind = DVDITEM_OTHER;
    CDVDItem* m_pParent = nullptr;
    CDVDItem* m_pLinks[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_bTargetsResolved = 0;
    int SecretTree = 0;
    // FALSE keeps the object from being shown or played: the display window takes its return
    // target instead, and the menu canvas leaves a disabled button's picture alone.
    int m_bEnabled = 1;
};

// Disc coordinates of a canvas coordinate: v × factor truncated toward zero, plus 1 when that
// value divided back (truncated) is not v again. The factors are the TV standard's canvas
// scales: 1.125 across; down 1.0 under NTSC and 1.2 under PAL.
int CanvasToDisc(int v, double factor);
RECT CanvasRectToDisc(const RECT& r, CTVStandard standard);
// The settings of the project (the item manager's; the defaults without a manager) and their
// TV standard.
const CProjectSettings& ProjectSettings();
CTVStandard ProjectTVStandard();
